NAME
ROWS
 N  obj
 G  r1
COLUMNS
    x         r1        1
    y         r1        1
QUADOBJ
    x         y         1e308
    y         x         1e308
ENDATA
