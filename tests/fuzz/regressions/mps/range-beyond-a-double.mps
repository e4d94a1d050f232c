NAME
ROWS
 N  obj
 G  r1
COLUMNS
    x         r1        1
RHS
    rhs       r1        1e308
RANGES
    rng       r1        1e308
ENDATA
