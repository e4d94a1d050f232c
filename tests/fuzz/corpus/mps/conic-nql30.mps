NAME          NQL30
ROWS
 N  obj
 E  c1
 E  c2
 E  c3
 E  c4
 E  c5
 E  c6
 E  c7
 E  c8
 E  c9
 E  c10
 E  c11
 E  c12
 E  c13
COLUMNS
    x1        obj       0
    x2        c1        1.0
    x3        c1        -1.0
    x4        obj       0
    x5        c1        -1.0
    x5        c2        1.0
    x6        c1        -1.0
    x6        c2        -1.0
    x7        obj       0
    x8        c2        -1.0
    x8        c3        1.0
    x9        c2        -1.0
    x9        c3        -1.0
    x10       obj       0
    x11       c3        -1.0
    x11       c4        1.0
    x12       c3        -1.0
    x12       c4        -1.0
    x13       obj       0
    x14       c4        -1.0
    x14       c5        1.0
    x15       c4        -1.0
    x15       c5        -1.0
    x16       obj       0
    x17       c5        -1.0
    x17       c6        1.0
    x18       c5        -1.0
    x18       c6        -1.0
RHS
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
