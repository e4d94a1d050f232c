\ Created by KORVA
minimize
 obj: + 0e+00 x1 + 0e+00 x4 + 0e+00 x7 + 0e+00 x10 + 0e+00 x13 + 0e+00 x16 
st
 c1: + x2 - x3 - x5 - x6 = 0e+00
 c2: + x5 - x6 - x8 - x9 = 0e+00
 c3: + x8 - x9 - x11 - x12 = 0e+00
 c4: + x11 - x12 - x14 - x15 = 0e+00
 c5: + x14 - x15 - x17 - x18 = 0e+00
 c6: + x17 - x18 = 0e+00
 c7: + 0e+00 x1 = 0e+00
 c8: + 0e+00 x1 = 0e+00
 c9: + 0e+00 x1 = 0e+00
 c10: + 0e+00 x1 = 0e+00
 c11: + 0e+00 x1 = 0e+00
 c12: + 0e+00 x1 = 0e+00
 c13: + 0e+00 x1 = 0e+00
bounds
 x1 free
 x2 free
 x3 free
 x4 free
 x5 free
 x6 free
 x7 free
 x8 free
 x9 free
 x10 free
 x11 free
 x12 free
 x13 free
 x14 free
 x15 free
 x16 free
 x17 free
 x18 free
end

