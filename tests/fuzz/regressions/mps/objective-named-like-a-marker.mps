NAME
ROWS
 N  'MARKER'
 G  r1
COLUMNS
    x         r1        1
    y         r1        0
ENDATA
