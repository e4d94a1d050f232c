\ A small production plan: chairs, tables and desks made from wood and
\ labour, tables made whole.
maximize
 profit: 3 chairs + 5 tables + 4 desks
subject to
 wood: 2 chairs + 6 tables + 4 desks <= 120
 labour: chairs + 2 tables + 3 desks <= 60
 orders: chairs + tables + desks >= 10
bounds
 0 <= chairs <= 40
general
 tables
end
