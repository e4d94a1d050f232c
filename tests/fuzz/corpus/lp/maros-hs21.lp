\ Created by KORVA
minimize
 OBJ.FUNC: 
   + [ + 2e-02 "C------1" ^ 2 + 2 "C------2" ^ 2 ] + CFIXVAR 
st
 "R------1": + 10 "C------1" - "C------2" >= 10
bounds
 2 <= "C------1" <= 50
 -50 <= "C------2" <= 50
 CFIXVAR = -100
end

