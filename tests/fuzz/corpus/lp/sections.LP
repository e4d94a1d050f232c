MINIMIZE
 cost: 3 a + 2 b + [ a*b ]
SUBJECT TO
 c: a + b >= 2
 d: a - b <= 1
 e: [ a ^2 ] + b <= 8
BOUNDS
 a <= 10
 -inf <= b <= 4
 0 <= c <= 1
GENERAL
 a
BINARIES
 b
END
