NAME free_layout
ROWS
 N cost
 L phi[1]
 G phi[2]
COLUMNS
 x[1] cost 1 phi[1] 1
 x[1] phi[2] 1
 x[2] cost 2 phi[1] 1
 x[2] phi[2] 2
RHS
 rhs phi[1] 4 phi[2] 1
BOUNDS
 UP bnd x[1] 3
ENDATA
