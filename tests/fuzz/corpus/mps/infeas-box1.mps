NAME          BOX1
ROWS
 N  OBJECT
 E  P0000000
 E  P0000001
 E  P0000002
 E  P0001000
 E  P0001001
 E  P0001002
 E  P0002000
 E  P0002001
 E  P0002002
 E  P0003000
 E  P0003001
 E  P0003002
 E  P0004000
COLUMNS
    E0000     OBJECT    1.
    E0000     P0000002  -1.
    E0001     OBJECT    1.
    E0001     P0000001  -1.
    E0002     OBJECT    1.
    E0002     P0000000  -1.
    E0003     OBJECT    1.
    E0003     P0000000  1.
    E0003     P0000001  1.
    E0003     P0000002  1.
    E0004     OBJECT    1.
    E0004     P0001002  -1.
    E0005     OBJECT    1.
    E0005     P0001001  -1.
    E0006     OBJECT    1.
    E0006     P0001000  -1.
    E0007     OBJECT    1.
    E0007     P0001000  1.
    E0007     P0001001  1.
    E0007     P0001002  1.
    E0008     OBJECT    1.
    E0008     P0002002  -1.
    E0009     OBJECT    1.
    E0009     P0002001  -1.
    E0010     OBJECT    1.
    E0010     P0002000  -1.
    E0011     OBJECT    1.
    E0011     P0002000  1.
    E0011     P0002001  1.
    E0011     P0002002  1.
    E0012     OBJECT    1.
    E0012     P0003002  -1.
    E0013     OBJECT    1.
    E0013     P0003001  -1.
    E0014     OBJECT    1.
    E0014     P0003000  -1.
    E0015     OBJECT    1.
    E0015     P0003000  1.
    E0015     P0003001  1.
    E0015     P0003002  1.
    E0016     OBJECT    1.
    E0017     OBJECT    1.
RHS
BOUNDS
 LO BNDSET    E0000               1.
 LO BNDSET    E0001               1.
 LO BNDSET    E0002               1.
 LO BNDSET    E0003               1.
 LO BNDSET    E0004               1.
 LO BNDSET    E0005               1.
 LO BNDSET    E0006               1.
 LO BNDSET    E0007               1.
 LO BNDSET    E0008               1.
 LO BNDSET    E0009               1.
 LO BNDSET    E0010               1.
 LO BNDSET    E0011               1.
 LO BNDSET    E0012               1.
 LO BNDSET    E0013               1.
 LO BNDSET    E0014               1.
 LO BNDSET    E0015               1.
 LO BNDSET    E0016               1.
 LO BNDSET    E0017               1.
ENDATA
