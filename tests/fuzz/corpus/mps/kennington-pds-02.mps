NAME          PDS-02
ROWS
 E  R00001
 E  R00002
 E  R00003
 E  R00004
 E  R00005
 E  R00006
 E  R00007
 E  R00008
 E  R00009
 E  R00010
 E  R00011
 E  R00012
 E  R00013
 E  R00014
 N  C
COLUMNS
    C000001   R00001    1.
    C000002   C         0
    C000003   C         0
    C000004   C         0
    C000005   C         0
    C000006   C         0
    C000007   C         0
    C000008   C         0
    C000009   C         0
    C000010   C         0
    C000011   C         0
    C000012   C         0
    C000013   C         0
    C000014   C         0
    C000015   C         0
    C000016   C         0
    C000017   C         0
    C000018   C         0
RHS
    B         R00001    24450.
    B         R00002    -24450.
BOUNDS
 UP U         C000001           351.
 UP U         C000002            96.
 UP U         C000003           513.
 UP U         C000004          1104.
 UP U         C000005           372.
 UP U         C000006           114.
 UP U         C000007            39.
 UP U         C000008            57.
 UP U         C000009            90.
 UP U         C000010           243.
 UP U         C000011            21.
ENDATA
