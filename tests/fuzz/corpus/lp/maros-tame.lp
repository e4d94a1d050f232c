\ Created by KORVA
minimize
 OBJ.FUNC: 
   + [ + 2 "C------1" ^ 2 - 2 "C------1" * "C------2" + 2 "C------2" ^ 2 ] 
st
 "R------1": + "C------1" + "C------2" = 1
bounds
end

