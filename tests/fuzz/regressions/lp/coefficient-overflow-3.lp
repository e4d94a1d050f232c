\ Created by KORVA
minimize
 obj: + x + 1 y + C-infFIXVAR
st
 c1: + x + y -1e999 RAc1 = 1
 Ac1 <= 3
 CFIXVAR = 4.5
end
