min
 obj: x1 + x2
st
 r1: x1 + x2 >= 1
end
