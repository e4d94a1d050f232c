\ Created by KORVA
minimize
 obj: + x + 2 y + CFIXVAR
st
 c1: + x + y - RAc1 = 1
 c2: + x - y >= -1e+30
 c3: + x = 0
bounds
 y <= 10
 0e+00 <= RAc1 <= 3
 CFIXVAR = 4.5
end
