min
 obj: 1e308 x + 1e308 x
st
 c: x + y >= 1
end
