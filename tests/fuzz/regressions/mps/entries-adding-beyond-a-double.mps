NAME
ROWS
 N  obj
 G  r1
COLUMNS
    x         r1        1e308          r1        1e308
ENDATA
