\ quoted names and comments
max "the objective": "x y" + 2 "1st" + e.g \ a comment
s.t.
 "row one": "x y" + "1st" <= 3 \ more
 "row:two": 2 "x y" - 1 "1st" = 0
st2: 1 e.g >= -1e+30
bound
 "x y" <= 1e2
 0 <= "1st" <= 7
end
