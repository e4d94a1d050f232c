\ Created by KORVA
minimize
 obj: + 0e+00 x8 + 0e+00 x9 + 0e+00 x10 + 0e+00 x11 + 0e+00 x12 + 0e+00 x13 
   + 0e+00 x14 + 0e+00 x15 + 0e+00 x16 + 0e+00 x17 + 0e+00 x18 
st
 c1: + x1 = -1
 c2: - x1 = -1
 c3: - 2 x2 = -30
 c4: + 0e+00 x1 >= -1
 c5: + x3 = -1
 c6: - x3 = -1
 c7: - 2 x4 = -6
 c8: + 0e+00 x1 >= -1
 c9: + x5 = -1
 c10: - x5 = -1
 c11: - 2 x6 = -260
 c12: + 0e+00 x1 >= -1
 c13: + x7 = -1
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

