\ The infeasible set's ex72a as presolve leaves it: eight equations in
\ nineteen columns of at least 1 (the constant -32 left out); infeasible.
minimize
 obj: 8 x0 + 8 x1 + 4 x2 + 12 x3 + 2 x4 + 4 x5 + 10 x6 + 2 x7 + 2 x8 + 8 x9 + 8 x10 + 4 x11 + 24 x12 + 10 x13 + 22 x14 + 4 x15 + 5 x16 + 14 x17 + 2 x18
subject to
 r0: -x1 - x2 + x3 + x6 = -1
 r1: x4 - x5 - x6 = -2
 r2: -x3 + x5 + x6 - x7 = 1
 r3: -x8 + x9 + x10 = 4
 r4: -x10 - x11 + x12 + x13 + x14 = 0
 r5: x12 - x13 - x15 + x16 + x17 = -1
 r6: -x12 + x13 + x15 - x17 = 1
 r7: x0 + x1 - x12 - x14 - x17 - x18 = 2
bounds
 1 <= x0
 1 <= x1
 1 <= x2
 1 <= x3
 1 <= x4
 1 <= x5
 1 <= x6
 1 <= x7
 1 <= x8
 1 <= x9
 1 <= x10
 1 <= x11
 1 <= x12
 1 <= x13
 1 <= x14
 1 <= x15
 1 <= x16
 1 <= x17
 1 <= x18
end
