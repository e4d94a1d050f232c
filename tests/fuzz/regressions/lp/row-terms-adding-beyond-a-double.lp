min
 obj: x
st
 c: 1e308 x + 1e308 x >= 1
end
