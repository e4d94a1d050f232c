* Every rule of the MPS semantics table, in columns that the strict,
* relaxe¿ and free layouts all read.  SETS sections may come anywhere
* and are skipped.
NAME          SEMANT
SETS
    SET       xa        1.0
ROWS
 N  obj
 G  g1
 E  e1
 E  e2
 L  l1
 G  g0
 E  e0
 N  n2
 L  lfix
 G  g2
COLUMNS
               'INT]RG'
    xi        e0        1.0
    xj        n2        1.0            lfix      1.0
    MARKER    'MARKER'                 'INTEND'
    xk        g2        1.0
    xm        g2        1.0
    xn        g2        1.0
    xp        obj       1.0
    xq        obj       1.0
    xr        obj       1.0
    xs        obj       1.0
    xt        obj       1.0
    xu        obj       1.0
    xv        obj       1.0
    xw        obj       1.0
SETS
    SET       xb        2.0
RHS
    rhs       obj       5.0            g1  inf      2.0
    rhs       e1        4.E0009        e2        7.0
    rhs       l1        10.0           lfix      2.0
    rhs       g2        1.0            n2        9.0
    rhs2      g0        99.0
RANGES
    rng       g1        3.0            e1        2.0
    rng       e2        -2.0           l1        -4.0
    rng       n2        5.0            lfix      1e-9
    rng       g2        5.0
    rng       g2        7.0
BOUNDS
 UI bnd       xj        2.5
 LI bnd       xk        2.5
 UP bnd       xm        4.0
 UP bnd       xn        4.0
 MI bnd       xn
 BV bnd       xp
 FR bnd       xq
 MI bnd       xr
 MI bnd       xs
 UP bnd       xs        3.0
 PL bnd       xs
 FX bnd       xt        2.5
 UP bnd       xu        -2.0
 MI bnd       xv
 UP bnd       xv        4.0
 UP bnd       xv        1e30
 UP bnd       xw        1e30
ENDATA
