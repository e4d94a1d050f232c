\ A production plan: three products made from two resources, with an
\ order of at least ten units in all.  The best plan earns 156.
maximize
 profit: 3 x1 + 5 x2 + 4 x3
subject to
 resource1: 2 x1 + 6 x2 + 4 x3 <= 120
 resource2: x1 + 2 x2 + 3 x3 <= 60
 orders: x1 + x2 + x3 >= 10
bounds
 0 <= x1 <= 40
end
