* Quadratic terms of the objective and of a constraint, and two cones.
NAME          QC
ROWS
 N  cost
 L  c1
 G  c2
 E  c3
COLUMNS
    x1        cost      1.0            c1        1.0
    x2        cost      2.0            c2        1.0
    x3        c3        1.0
    x4        c3        1.0
    x5        c1        1.0
    x6        c2        1.0
    x7        c3        1.0
RHS
    rhs       c1        4.0            c2        1.0
BOUNDS
 FR bnd       x1
 FR bnd       x2
 FR bnd       x3
QUADOBJ
    x1        x1        2.0
    x2        x1        0.5            x2        1.0
QSECTION      c1
    x1        x1        1.0
    x3        x2        -0.25
CSECTION      k1        0.0            QUAD
    x3
    x4
    x5
CSECTION      kr        1.5            RQUAD
    x6
    x7
    x2
ENDATA
