NAME          SAMBAL
ROWS
 N  obj
 E  c1
 E  c2
 E  c3
 G  c4
 E  c5
 E  c6
 E  c7
 G  c8
 E  c9
 E  c10
 E  c11
 G  c12
 E  c13
COLUMNS
    x1        c1        1.0
    x1        c2        -1.0
    x2        c3        -2.0
    x3        c5        1.0
    x3        c6        -1.0
    x4        c7        -2.0
    x5        c9        1.0
    x5        c10       -1.0
    x6        c11       -2.0
    x7        c13       1.0
    x8        obj       0
    x9        obj       0
    x10       obj       0
    x11       obj       0
    x12       obj       0
    x13       obj       0
    x14       obj       0
    x15       obj       0
    x16       obj       0
    x17       obj       0
    x18       obj       0
RHS
    rhs       c1        -1.0
    rhs       c2        -1.0
    rhs       c3        -30.0
    rhs       c4        -1.0
    rhs       c5        -1.0
    rhs       c6        -1.0
    rhs       c7        -6.0
    rhs       c8        -1.0
    rhs       c9        -1.0
    rhs       c10       -1.0
    rhs       c11       -260.0
    rhs       c12       -1.0
    rhs       c13       -1.0
BOUNDS
 FR BND       x1
 FR BND       x2
 FR BND       x3
 FR BND       x4
 FR BND       x5
 FR BND       x6
 FR BND       x7
 FR BND       x8
 FR BND       x9
 FR BND       x10
 FR BND       x11
 FR BND       x12
 FR BND       x13
 FR BND       x14
 FR BND       x15
 FR BND       x16
 FR BND       x17
 FR BND       x18
ENDATA
