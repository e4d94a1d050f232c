NAME          CRE-C
ROWS
 G  TC0115
 G  FF0115
 G  TC0204
 G  TC0210
 G  TC0211
 G  TC0219
 G  FF0219
 G  TC0319
 G  FF0319
 G  TC0402
 G  TC0510
 G  TC0511
 G  TC0515
 G  TC0619
 N  COST
COLUMNS
    X0012     COST      0
    X0012     FF0319    1.
    X0012     COST      18920.
    X0014     COST      0
    X0014     FF0319    1.
    X0014     COST      82721.
    X0015     COST      0
    X0015     FF0319    1.
    X0015     COST      36345.
    X0022     COST      0
    X0022     FF0319    1.
    X0022     COST      54340.
    X0024     COST      0
    X0024     FF0319    1.
    X0024     COST      237583.
    X0025     COST      0
    X0025     FF0319    1.
    X0025     COST      104387.
    X0032     COST      0
    X0032     FF0319    1.
    X0032     COST      42680.
    X0034     COST      0
    X0034     FF0319    1.
    X0034     COST      186603.
    X0035     COST      0
    X0035     FF0319    1.
    X0035     COST      81988.
    X0042     COST      0
    X0042     FF0319    1.
    X0042     COST      46640.
    X0044     COST      0
    X0044     FF0319    1.
    X0044     COST      203917.
    X0045     COST      0
    X0045     FF0319    1.
    X0045     COST      89595.
    X0052     COST      0
    X0052     FF0319    1.
    X0052     COST      34540.
    X0054     COST      0
    X0054     FF0319    1.
    X0054     COST      151014.
    X0055     COST      0
    X0055     FF0319    1.
    X0055     COST      66351.
    X0062     FF0115    1.
    X0062     COST      18260.
    X0064     FF0115    1.
    X0064     COST      79836.
    X0065     FF0115    1.
    X0065     COST      35077.
RHS
    DEMAND    TC0115    608.
    DEMAND    FF0115    15.
    DEMAND    TC0204    91.
    DEMAND    TC0210    1806.
    DEMAND    TC0211    2159.
    DEMAND    TC0219    560.
    DEMAND    FF0219    8.
    DEMAND    TC0319    1013.
    DEMAND    FF0319    16.
    DEMAND    TC0402    128.
    DEMAND    TC0510    226.
    DEMAND    TC0511    171.
    DEMAND    TC0515    274.
    DEMAND    TC0619    487.
ENDATA
