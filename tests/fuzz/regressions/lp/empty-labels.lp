min
 "": x + y
st
 "": x + y >= 1
 c0: x - y <= 2
 "": x <= 4
end
