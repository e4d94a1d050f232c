NAME          ZECEVIC2  
ROWS
  N OBJ.FUNC
  L R------1
  L R------2
COLUMNS
    C------1  OBJ.FUNC  -.200000e+01   R------1  0.100000e+01
    C------1  R------2  0.100000e+01
    C------2  OBJ.FUNC  -.300000e+01   R------1  0.100000e+01
    C------2  R------2  0.400000e+01
RHS
    RHS       R------1  0.200000e+01
    RHS       R------2  0.400000e+01
RANGES
BOUNDS
 UP BOUNDS    C------1  0.100000e+02
 UP BOUNDS    C------2  0.100000e+02
QUADOBJ
    C------2  C------2  0.400000e+01
ENDATA
