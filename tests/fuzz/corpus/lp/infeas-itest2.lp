\ Created by KORVA
minimize
 OBJ10: + 0e+00 X1 
st
 ROW1: - 5e-01 X1 + X2 >= 5e-01
 ROW2: + 2 X1 - X2 >= 3
 ROW3: + 3 X1 + X2 <= 6
 ROW4: + X5 <= 2
 ROW5: + 3 X4 - X5 <= 2
 ROW6: + X4 >= 5
 ROW7: + X1 + X5 <= 10
 ROW8: + X1 + 2 X2 + X4 <= 14
 ROW9: + X2 + X4 >= 1
bounds
end

