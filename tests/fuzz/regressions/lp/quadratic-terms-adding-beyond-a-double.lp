min
 obj: x + [ 1e308 x * y + 1e308 y * x ]
st
 c: x + y >= 1
end
