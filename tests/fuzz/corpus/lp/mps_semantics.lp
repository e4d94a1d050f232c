\ Created by KORVA
minimize
 obj: + xa - 2.5 xc + 0e+00 xe + xp + xq + xr + xs + xt + xu + xv + xw 
   + CFIXVAR 
st
 g1: + 3 xa  - RAg1 = 2
 "e1": + xb  - RAe1 = 4
 "e2": + 0e+00 xa  - RAe2 = 5
 l1: + 5e-01 xc  - RAl1 = 6
 g0: - xd >= 0e+00
 "e0": + xi = 0e+00
 lfix: + xj = 2
 g2: + xk + xm + xn  - RAg2 = 1
bounds
 0e+00 <= xi <= 1
 0e+00 <= xj <= 2
 3 <= xk
 0e+00 <= xm <= 4
 xn <= 4
 0e+00 <= xp <= 1
 xq free
 xr free
 xs free
 xt = 2.5
 0e+00 <= xu <= -2
 xv free
 0e+00 <= RAg1 <= 3
 0e+00 <= RAe1 <= 2
 0e+00 <= RAe2 <= 2
 0e+00 <= RAl1 <= 4
 0e+00 <= RAg2 <= 5
 CFIXVAR = -5
general
 xi
 xj
 xk
 xp
end

