\ every construct of the format
maximize
 profit: 2 x + 3.5y - z + 1e-3 w + [ x ^ 2 + 2 x * y - 0.5 y^2 ] + "a b" + 0 spare
subject to
 c1: x + y <= 4
 c2: x - y >= -1
 - 3 z + 2 w = 7.25
 c4: x + [ y * z + x^2 ] <= 10
 rng: x + y + z >= 1
 big: 1.5e+05 x + .5 y + 2.5E-7 w > 0
bounds
 x <= 3
 -infinity <= y <= 5
 0 <= z <= 1e30
 w free
 "a b" = 2
 -5 <= spare
 1 <= q <= +inf
general
 w
binary
 z
end
