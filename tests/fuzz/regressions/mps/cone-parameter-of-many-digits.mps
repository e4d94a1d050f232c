NAME
ROWS
 N  obj
 G  r1
COLUMNS
    x         r1        1
    y         r1        1
    z         r1        1
CSECTION      k1        0.1            QUAD
    x
    y
ENDATA
