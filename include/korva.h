/* KORVA: mathematical optimization library, public C interface.
 *
 * A host makes an environment, makes tasks in it, loads a problem into a
 * task, optimizes it and reads back solutions, statuses and information
 * items.  Every function returns a response code (KRV_RES_OK on success)
 * unless its description says otherwise. */
#ifndef KORVA_H
#define KORVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(KORVA_BUILD)
#define KRVAPI __attribute__((visibility("default")))
#else
#define KRVAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Symbolic constants
 * ====================================================================== */

/* ---- Response codes ---- */
#define KRV_RES_OK                             0
#define KRV_RES_WRN_OPEN_PARAM_FILE            50
#define KRV_RES_WRN_LARGE_BOUND                51
#define KRV_RES_WRN_LARGE_LO_BOUND             52
#define KRV_RES_WRN_LARGE_UP_BOUND             53
#define KRV_RES_WRN_LARGE_AIJ                  54
#define KRV_RES_WRN_ZERO_AIJ                   55
#define KRV_RES_WRN_NAME_MAX_LEN               56
#define KRV_RES_WRN_SPAR_MAX_LEN               57
#define KRV_RES_WRN_NZ_IN_UPR_TRI              200
#define KRV_RES_WRN_DROPPED_NZ_QOBJ            201
#define KRV_RES_WRN_IGNORE_INTEGER             250
#define KRV_RES_WRN_NO_GLOBAL_OPTIMIZER        251
#define KRV_RES_WRN_SOL_FILTER                 300
#define KRV_RES_WRN_UNDEF_SOL_FILE_NAME        350
#define KRV_FIRST_ERR_CODE                     1000
#define KRV_RES_ERR_LINK_FILE_DLL              1049
#define KRV_RES_ERR_UNKNOWN                    1050
#define KRV_RES_ERR_SPACE                      1051
#define KRV_RES_ERR_FILE_OPEN                  1052
#define KRV_RES_ERR_FILE_READ                  1053
#define KRV_RES_ERR_FILE_WRITE                 1054
#define KRV_RES_ERR_DATA_FILE_EXT              1055
#define KRV_RES_ERR_NULL_ENV                   1060
#define KRV_RES_ERR_NULL_TASK                  1061
#define KRV_RES_ERR_INVALID_STREAM             1062
#define KRV_RES_ERR_NULL_NAME                  1070
#define KRV_RES_ERR_DUP_NAME                   1071
#define KRV_RES_ERR_MPS_FILE                   1100
#define KRV_RES_ERR_MPS_INV_FIELD              1101
#define KRV_RES_ERR_MPS_INV_MARKER             1102
#define KRV_RES_ERR_MPS_NULL_CON_NAME          1103
#define KRV_RES_ERR_MPS_NULL_VAR_NAME          1104
#define KRV_RES_ERR_MPS_UNDEF_CON_NAME         1105
#define KRV_RES_ERR_MPS_UNDEF_VAR_NAME         1106
#define KRV_RES_ERR_MPS_INV_CON_KEY            1107
#define KRV_RES_ERR_MPS_INV_BOUND_KEY          1108
#define KRV_RES_ERR_MPS_INV_SEC_NAME           1109
#define KRV_RES_ERR_MPS_NO_OBJECTIVE           1110
#define KRV_RES_ERR_MPS_SPLITTED_VAR           1111
#define KRV_RES_ERR_MPS_MUL_CON_NAME           1112
#define KRV_RES_ERR_MPS_MUL_QSEC               1113
#define KRV_RES_ERR_MPS_MUL_QOBJ               1114
#define KRV_RES_ERR_MPS_INV_SEC_ORDER          1115
#define KRV_RES_ERR_MPS_MUL_CSEC               1116
#define KRV_RES_ERR_MPS_CONE_TYPE              1117
#define KRV_RES_ERR_MPS_CONE_OVERLAP           1118
#define KRV_RES_ERR_MPS_CONE_REPEAT            1119
#define KRV_RES_ERR_LP_INCOMPATIBLE            1150
#define KRV_RES_ERR_LP_INVALID_VAR_NAME        1151
#define KRV_RES_ERR_LP_DUP_SLACK_NAME          1152
#define KRV_RES_ERR_LP_FORMAT                  1153
#define KRV_RES_ERR_IN_ARGUMENT                1200
#define KRV_RES_ERR_ARGUMENT_DIMENSION         1201
#define KRV_RES_ERR_INDEX_IS_TOO_SMALL         1203
#define KRV_RES_ERR_INDEX_IS_TOO_LARGE         1204
#define KRV_RES_ERR_PARAM_NAME                 1205
#define KRV_RES_ERR_PARAM_NAME_DOU             1206
#define KRV_RES_ERR_PARAM_NAME_INT             1207
#define KRV_RES_ERR_PARAM_NAME_STR             1208
#define KRV_RES_ERR_PARAM_INDEX                1210
#define KRV_RES_ERR_PARAM_IS_TOO_LARGE         1215
#define KRV_RES_ERR_PARAM_IS_TOO_SMALL         1216
#define KRV_RES_ERR_PARAM_VALUE_STR            1217
#define KRV_RES_ERR_PARAM_TYPE                 1218
#define KRV_RES_ERR_INF_DOU_INDEX              1219
#define KRV_RES_ERR_INF_INT_INDEX              1220
#define KRV_RES_ERR_INDEX_ARR_IS_TOO_SMALL     1221
#define KRV_RES_ERR_INDEX_ARR_IS_TOO_LARGE     1222
#define KRV_RES_ERR_INF_DOU_NAME               1230
#define KRV_RES_ERR_INF_INT_NAME               1231
#define KRV_RES_ERR_INF_TYPE                   1232
#define KRV_RES_ERR_INDEX                      1235
#define KRV_RES_ERR_WHICHSOL                   1236
#define KRV_RES_ERR_SOLITEM                    1237
#define KRV_RES_ERR_WHICHITEM_NOT_ALLOWED      1238
#define KRV_RES_ERR_MAXNUMCON                  1240
#define KRV_RES_ERR_MAXNUMVAR                  1241
#define KRV_RES_ERR_MAXNUMANZ                  1242
#define KRV_RES_ERR_MAXNUMQNZ                  1243
#define KRV_RES_ERR_NUMCONLIM                  1250
#define KRV_RES_ERR_NUMVARLIM                  1251
#define KRV_RES_ERR_TOO_SMALL_MAXNUMANZ        1252
#define KRV_RES_ERR_INV_APTRE                  1253
#define KRV_RES_ERR_MUL_A_ELEMENT              1254
#define KRV_RES_ERR_INV_BK                     1255
#define KRV_RES_ERR_INV_BKC                    1256
#define KRV_RES_ERR_INV_BKX                    1257
#define KRV_RES_ERR_INV_VAR_TYPE               1258
#define KRV_RES_ERR_SOLVER_PROBTYPE            1259
#define KRV_RES_ERR_OBJECTIVE_RANGE            1260
#define KRV_RES_ERR_FIRST                      1261
#define KRV_RES_ERR_LAST                       1262
#define KRV_RES_ERR_NEGATIVE_SURPLUS           1263
#define KRV_RES_ERR_UNDEF_SOLUTION             1265
#define KRV_RES_ERR_BASIS                      1266
#define KRV_RES_ERR_INV_SKC                    1267
#define KRV_RES_ERR_INV_SKX                    1268
#define KRV_RES_ERR_INV_SK_STR                 1269
#define KRV_RES_ERR_INV_SK                     1270
#define KRV_RES_ERR_INV_CONE_TYPE_STR          1271
#define KRV_RES_ERR_INV_CONE_TYPE              1272
#define KRV_RES_ERR_INV_SKN                    1274
#define KRV_RES_ERR_INV_NAME_ITEM              1280
#define KRV_RES_ERR_PRO_ITEM                   1281
#define KRV_RES_ERR_CONE_INDEX                 1300
#define KRV_RES_ERR_CONE_SIZE                  1301
#define KRV_RES_ERR_CONE_OVERLAP               1302
#define KRV_RES_ERR_CONE_REP_VAR               1303
#define KRV_RES_ERR_MAXNUMCONE                 1304
#define KRV_RES_ERR_CONE_TYPE                  1305
#define KRV_RES_ERR_CONE_TYPE_STR              1306
#define KRV_RES_ERR_SOL_FILE_NUMBER            1350
#define KRV_RES_ERR_INFINITE_BOUND             1400
#define KRV_RES_ERR_INV_QOBJ_SUBI              1401
#define KRV_RES_ERR_INV_QOBJ_SUBJ              1402
#define KRV_RES_ERR_INV_QOBJ_VAL               1403
#define KRV_RES_ERR_INV_QCON_SUBK              1404
#define KRV_RES_ERR_INV_QCON_SUBI              1405
#define KRV_RES_ERR_INV_QCON_SUBJ              1406
#define KRV_RES_ERR_INV_QCON_VAL               1407
#define KRV_RES_ERR_USER_FUNC_RET              1410
#define KRV_RES_ERR_USER_FUNC_RET_DATA         1411
#define KRV_RES_ERR_USER_NLO_FUNC              1412
#define KRV_RES_ERR_INV_PROBLEM                1500
#define KRV_RES_ERR_MIXED_PROBLEM              1501
#define KRV_RES_ERR_INV_OPTIMIZER              1550
#define KRV_RES_ERR_MIO_NO_OPTIMIZER           1551
#define KRV_RES_ERR_NO_OPTIMIZER_VAR_TYPE      1552
#define KRV_RES_ERR_INTERNAL                   3000
#define KRV_RES_LAST_ERR_CODE                  3000
#define KRV_RES_TRM_MAX_ITERATIONS             4000
#define KRV_RES_TRM_MAX_TIME                   4001
#define KRV_RES_TRM_OBJECTIVE_RANGE            4002
#define KRV_RES_TRM_USER_BREAK                 4003
#define KRV_RES_TRM_STALL                      4004
#define KRV_RES_TRM_USER_CALLBACK              4005

/* ---- Bound keys ---- */
#define KRV_BK_LO                              0
#define KRV_BK_UP                              1
#define KRV_BK_FX                              2
#define KRV_BK_FR                              3
#define KRV_BK_RA                              4
#define KRV_BK_MAX                             5

/* ---- Status keys ---- */
#define KRV_SK_UNK                             0
#define KRV_SK_BAS                             1
#define KRV_SK_SUPBAS                          2
#define KRV_SK_LOW                             3
#define KRV_SK_UPR                             4
#define KRV_SK_FIX                             5
#define KRV_SK_INF                             6

/* ---- Problem status ---- */
#define KRV_PRO_STA_UNKNOWN                    0
#define KRV_PRO_STA_PRIM_AND_DUAL_FEAS         1
#define KRV_PRO_STA_PRIM_FEAS                  2
#define KRV_PRO_STA_DUAL_FEAS                  3
#define KRV_PRO_STA_PRIM_INFEAS                4
#define KRV_PRO_STA_DUAL_INFEAS                5
#define KRV_PRO_STA_PRIM_AND_DUAL_INFEAS       6
#define KRV_PRO_STA_ILL_POSED                  7
#define KRV_PRO_STA_NEAR_PRIM_AND_DUAL_FEAS    8
#define KRV_PRO_STA_NEAR_PRIM_FEAS             9
#define KRV_PRO_STA_NEAR_DUAL_FEAS             10
#define KRV_PRO_STA_MAX                        11

/* ---- Solution status ---- */
#define KRV_SOL_STA_UNKNOWN                    0
#define KRV_SOL_STA_OPTIMAL                    1
#define KRV_SOL_STA_PRIM_FEAS                  2
#define KRV_SOL_STA_DUAL_FEAS                  3
#define KRV_SOL_STA_PRIM_AND_DUAL_FEAS         4
#define KRV_SOL_STA_PRIM_INFEAS_CER            5
#define KRV_SOL_STA_DUAL_INFEAS_CER            6
#define KRV_SOL_STA_INTEGER_OPTIMAL            7
#define KRV_SOL_STA_NEAR_OPTIMAL               8
#define KRV_SOL_STA_NEAR_PRIM_FEAS             9
#define KRV_SOL_STA_NEAR_DUAL_FEAS             10
#define KRV_SOL_STA_NEAR_PRIM_AND_DUAL_FEAS    11
#define KRV_SOL_STA_MAX                        12

/* ---- Solution items ---- */
#define KRV_SOL_ITEM_XC                        0
#define KRV_SOL_ITEM_XX                        1
#define KRV_SOL_ITEM_Y                         2
#define KRV_SOL_ITEM_SLC                       3
#define KRV_SOL_ITEM_SUC                       4
#define KRV_SOL_ITEM_SLX                       5
#define KRV_SOL_ITEM_SUX                       6
#define KRV_SOL_ITEM_SNX                       7
#define KRV_SOL_ITEM_MAX                       8

/* ---- Problem types ---- */
#define KRV_PROBTYPE_LO                        0
#define KRV_PROBTYPE_QO                        1
#define KRV_PROBTYPE_QCQO                      2
#define KRV_PROBTYPE_GECO                      3
#define KRV_PROBTYPE_CONIC                     4
#define KRV_PROBTYPE_MIXED                     5

/* ---- Limits ---- */
#define KRV_MAX_STR_LEN                        1024
#define KRV_MAX_SK_STR_LEN                     3
#define KRV_INFINITY                           1.0e30

/* ---- Double parameters ---- */
#define KRV_DPAR_DATA_TOL_AIJ                  0
#define KRV_DPAR_DATA_TOL_AIJ_LARGE            1
#define KRV_DPAR_DATA_TOL_BOUND_INF            2
#define KRV_DPAR_DATA_TOL_BOUND_WRN            3
#define KRV_DPAR_DATA_TOL_QIJ                  4
#define KRV_DPAR_DATA_TOL_X                    5
#define KRV_DPAR_OPTIMIZER_MAX_TIME            6
#define KRV_DPAR_LOWER_OBJ_CUT                 7
#define KRV_DPAR_UPPER_OBJ_CUT                 8
#define KRV_DPAR_INTPNT_TOL_REL_GAP            9
#define KRV_DPAR_INTPNT_NL_TOL_REL_GAP         10
#define KRV_DPAR_INTPNT_TOL_REL_STEP           11
#define KRV_DPAR_INTPNT_NL_TOL_REL_STEP        12
#define KRV_DPAR_INTPNT_NL_MERIT_BAL           13
#define KRV_DPAR_INTPNT_TOL_PATH               14
#define KRV_DPAR_INTPNT_TOL_PFEAS              15
#define KRV_DPAR_INTPNT_TOL_DFEAS              16
#define KRV_DPAR_INTPNT_TOL_MU_RED             17
#define KRV_DPAR_INTPNT_NL_TOL_PFEAS           18
#define KRV_DPAR_INTPNT_NL_TOL_DFEAS           19
#define KRV_DPAR_INTPNT_NL_TOL_MU_RED          20
#define KRV_DPAR_INTPNT_TOL_INFEAS             21
#define KRV_DPAR_INTPNT_CO_TOL_REL_GAP         22
#define KRV_DPAR_INTPNT_CO_TOL_PFEAS           23
#define KRV_DPAR_INTPNT_CO_TOL_DFEAS           24
#define KRV_DPAR_INTPNT_CO_TOL_MU_RED          25
#define KRV_DPAR_INTPNT_CO_TOL_NEAR_REL        26
#define KRV_DPAR_INTPNT_CO_TOL_INFEAS          27
#define KRV_DPAR_INTPNT_TOL_PSAFE              28
#define KRV_DPAR_INTPNT_TOL_DSAFE              29
#define KRV_DPAR_MIO_MAX_TIME                  30
#define KRV_DPAR_MIO_MAX_TIME_APRX_OPT         31
#define KRV_DPAR_MIO_TOL_REL_GAP               32
#define KRV_DPAR_MIO_TOL_ABS_GAP               33
#define KRV_DPAR_MIO_TOL_REL_RELAX_INT         34
#define KRV_DPAR_MIO_TOL_ABS_RELAX_INT         35
#define KRV_DPAR_MIO_ADD_CUT_PER               36
#define KRV_DPAR_BASIS_TOL_X                   37
#define KRV_DPAR_BASIS_TOL_S                   38
#define KRV_DPAR_BASIS_REL_TOL_S               39
#define KRV_DPAR_PRESOLVE_TOL_X                40
#define KRV_DPAR_PRESOLVE_TOL_S                41
#define KRV_DPAR_PRESOLVE_TOL_LIN_DEP          42
#define KRV_DPAR_CALLBACK_FREQ                 43
#define KRV_DPAR_MAX                           44

/* ---- Integer parameters (indices 97 to 99 are unused) ---- */
#define KRV_IPAR_NUM_PROCESSORS                0
#define KRV_IPAR_CACHE_SIZE_L1                 1
#define KRV_IPAR_CACHE_SIZE_L2                 2
#define KRV_IPAR_CHECK_CTRL_C                  3
#define KRV_IPAR_MAX_NUM_WARNINGS              4
#define KRV_IPAR_WARNING_LEVEL                 5
#define KRV_IPAR_OPTIMIZER                     6
#define KRV_IPAR_OBJECTIVE_SENSE               7
#define KRV_IPAR_BI_MAX_ITERATIONS             8
#define KRV_IPAR_BI_PRINT_LEVEL                9
#define KRV_IPAR_INTPNT_STARTING_POINT         10
#define KRV_IPAR_INTPNT_DIFF_STEP              11
#define KRV_IPAR_INTPNT_SCALING                12
#define KRV_IPAR_INTPNT_SOLVE_FORM             13
#define KRV_IPAR_INTPNT_PRINT_LEVEL            14
#define KRV_IPAR_INTPNT_MAX_ITERATIONS         15
#define KRV_IPAR_INTPNT_OFF_COL_TRH            16
#define KRV_IPAR_INTPNT_ORDER_METHOD           17
#define KRV_IPAR_INTPNT_BASIS                  18
#define KRV_IPAR_PRESOLVE_USE                  19
#define KRV_IPAR_PRESOLVE_PRINT_LEVEL          20
#define KRV_IPAR_PRESOLVE_CHECK_LINDEP         21
#define KRV_IPAR_PRESOLVE_ELIMINATOR           22
#define KRV_IPAR_PRESOLVE_ELIM_FILL            23
#define KRV_IPAR_SIM_CRASH                     24
#define KRV_IPAR_SIM_PRINT_LEVEL               25
#define KRV_IPAR_SIM_LOG_FREQ                  26
#define KRV_IPAR_SIM_PRIMAL_SELECTION          27
#define KRV_IPAR_SIM_MAX_ITERATIONS            28
#define KRV_IPAR_SIM_REFACTOR_FREQ             29
#define KRV_IPAR_MIO_MODE                      30
#define KRV_IPAR_MIO_PRINT_LEVEL               31
#define KRV_IPAR_MIO_PRINT_FREQ                32
#define KRV_IPAR_MIO_MAX_ITERATIONS            33
#define KRV_IPAR_MIO_PRESOLVE_LEVEL            34
#define KRV_IPAR_MIO_NODE_SELECTION            35
#define KRV_IPAR_MIO_CUT_LEVEL                 36
#define KRV_IPAR_MIO_HEURISTIC_LEVEL           37
#define KRV_IPAR_MIO_STRONG_BRANCH             38
#define KRV_IPAR_MIO_BRANCH_DIR                39
#define KRV_IPAR_MIO_ROOT_OPTIMIZER            40
#define KRV_IPAR_MIO_NODE_OPTIMIZER            41
#define KRV_IPAR_MIO_SOLVER_TYPE               42
#define KRV_IPAR_MIO_KEEP_BASIS                43
#define KRV_IPAR_MIO_CONT_SOL                  44
#define KRV_IPAR_ALLOC_ADD_CON                 45
#define KRV_IPAR_ALLOC_ADD_VAR                 46
#define KRV_IPAR_ALLOC_ADD_ANZ                 47
#define KRV_IPAR_ALLOC_ADD_QNZ                 48
#define KRV_IPAR_ALLOC_ADD_CONE                49
#define KRV_IPAR_READ_DATA_FORMAT              50
#define KRV_IPAR_READ_DATA_COMPRESSED          51
#define KRV_IPAR_READ_KEEP_FREE_CON            52
#define KRV_IPAR_READ_Q_MODE                   53
#define KRV_IPAR_READ_MPS_FORMAT               54
#define KRV_IPAR_READ_MPS_WIDTH                55
#define KRV_IPAR_MPS_READ_RELAX                56
#define KRV_IPAR_MPS_READ_FAST                 57
#define KRV_IPAR_READ_CON                      58
#define KRV_IPAR_READ_VAR                      59
#define KRV_IPAR_READ_ANZ                      60
#define KRV_IPAR_READ_QNZ                      61
#define KRV_IPAR_READ_CONE                     62
#define KRV_IPAR_MPS_READ_KEEP_INT             63
#define KRV_IPAR_LP_READ_QUOTED_NAMES          64
#define KRV_IPAR_LP_READ_LINE_WIDTH            65
#define KRV_IPAR_READ_ADD_CON                  66
#define KRV_IPAR_READ_ADD_VAR                  67
#define KRV_IPAR_READ_ADD_ANZ                  68
#define KRV_IPAR_READ_ADD_QNZ                  69
#define KRV_IPAR_READ_ADD_CONE                 70
#define KRV_IPAR_WRITE_DATA_FORMAT             71
#define KRV_IPAR_WRITE_DATA_PARAM              72
#define KRV_IPAR_WRITE_FREE_CON                73
#define KRV_IPAR_WRITE_GENERIC_NAMES           74
#define KRV_IPAR_WRITE_DATA_COMPRESSED         75
#define KRV_IPAR_WRITE_STRICT_MPS              76
#define KRV_IPAR_WRITE_INT_MPS                 77
#define KRV_IPAR_LP_WRITE_STRICT_FORMAT        78
#define KRV_IPAR_LP_WRITE_QUOTED_NAMES         79
#define KRV_IPAR_LP_WRITE_LINE_WIDTH           80
#define KRV_IPAR_LP_TERMS_PER_OBJ_LINE         81
#define KRV_IPAR_LP_TERMS_PER_CON_LINE         82
#define KRV_IPAR_WRITE_PRECISION               83
#define KRV_IPAR_WRITE_SOL_HEAD                84
#define KRV_IPAR_WRITE_SOL_CONSTRAINTS         85
#define KRV_IPAR_WRITE_SOL_VARIABLES           86
#define KRV_IPAR_WRITE_BAS_HEAD                87
#define KRV_IPAR_WRITE_BAS_CONSTRAINTS         88
#define KRV_IPAR_WRITE_BAS_VARIABLES           89
#define KRV_IPAR_WRITE_INT_HEAD                90
#define KRV_IPAR_WRITE_INT_CONSTRAINTS         91
#define KRV_IPAR_WRITE_INT_VARIABLES           92
#define KRV_IPAR_SOL_NAME_WIDTH                93
#define KRV_IPAR_READ_SOL_WIDTH                94
#define KRV_IPAR_INFEAS_REPORT_AUTO            95
#define KRV_IPAR_INFEAS_REPORT_LEVEL           96
#define KRV_IPAR_FILTER_KEEP_SK_BAS            100
#define KRV_IPAR_FILTER_KEEP_RANGED            101
#define KRV_IPAR_WRITE_TASK_INC_SOL            102
#define KRV_IPAR_MAX                           103

/* ---- String parameters ---- */
#define KRV_SPAR_DATA_FILE_NAME                0
#define KRV_SPAR_PARAM_READ_FILE_NAME          1
#define KRV_SPAR_PARAM_WRITE_FILE_NAME         2
#define KRV_SPAR_DEBUG_FILE_NAME               3
#define KRV_SPAR_BAS_SOL_FILE_NAME             4
#define KRV_SPAR_ITR_SOL_FILE_NAME             5
#define KRV_SPAR_INT_SOL_FILE_NAME             6
#define KRV_SPAR_STAT_FILE_NAME                7
#define KRV_SPAR_SOL_FILTER_XC_LOW             8
#define KRV_SPAR_SOL_FILTER_XC_UPR             9
#define KRV_SPAR_SOL_FILTER_XX_LOW             10
#define KRV_SPAR_SOL_FILTER_XX_UPR             11
#define KRV_SPAR_MAX                           12

/* ---- Problem items ---- */
#define KRV_PI_VAR                             0
#define KRV_PI_CON                             1
#define KRV_PI_CONE                            2
#define KRV_PI_MAX                             3

/* ---- Variable types ---- */
#define KRV_VAR_TYPE_CONT                      0
#define KRV_VAR_TYPE_INT                       1

/* ---- Cone types ---- */
#define KRV_CT_QUAD                            0
#define KRV_CT_RQUAD                           1
#define KRV_CT_MAX                             2

/* ---- Solutions ---- */
#define KRV_SOL_ITR                            0
#define KRV_SOL_BAS                            1
#define KRV_SOL_INT                            2
#define KRV_SOL_MAX                            3

/* ---- Information types ---- */
#define KRV_INF_DOU_TYPE                       0
#define KRV_INF_INT_TYPE                       1

/* ---- Solve form ---- */
#define KRV_SOLVE_FREE                         0
#define KRV_SOLVE_PRIMAL                       1
#define KRV_SOLVE_DUAL                         2
#define KRV_SOLVE_MAX                          3

/* ---- Ordering methods ---- */
#define KRV_ORDER_METHOD_FREE                  0
#define KRV_ORDER_METHOD_APPMINLOC1            1
#define KRV_ORDER_METHOD_APPMINLOC2            2
#define KRV_ORDER_METHOD_GRAPHPAR              3
#define KRV_ORDER_METHOD_EXTERNAL              4
#define KRV_ORDER_METHOD_NONE                  5
#define KRV_ORDER_METHOD_MAX                   6

/* ---- Optimizers ---- */
#define KRV_OPTIMIZER_FREE                     0
#define KRV_OPTIMIZER_INTPNT                   1
#define KRV_OPTIMIZER_QCONE                    2
#define KRV_OPTIMIZER_PRIMAL_SIMPLEX           3
#define KRV_OPTIMIZER_CONIC                    4
#define KRV_OPTIMIZER_DUAL_SIMPLEX             5
#define KRV_OPTIMIZER_MIXED_INT                6
#define KRV_OPTIMIZER_MAX                      5

/* ---- Integer-variable handling ---- */
#define KRV_MIO_MODE_IGNORED                   0
#define KRV_MIO_MODE_SATISFIED                 1
#define KRV_MIO_MODE_LAZY                      2
#define KRV_MIO_MODE_MAX                       3

/* ---- Continuous solution of integer runs ---- */
#define KRV_MIO_CONT_SOL_NONE                  0
#define KRV_MIO_CONT_SOL_ROOT                  1
#define KRV_MIO_CONT_SOL_INT                   2
#define KRV_MIO_CONT_SOL_INT_REL               3
#define KRV_MIO_CONT_SOL_MAX                   4

/* ---- Branching direction ---- */
#define KRV_MIO_BRANCH_FREE                    0
#define KRV_MIO_BRANCH_UP                      1
#define KRV_MIO_BRANCH_DOWN                    2
#define KRV_MIO_BRANCH_MAX                     3

/* ---- Parameter types ---- */
#define KRV_PAR_INVALID_TYPE                   0
#define KRV_PAR_DOU_TYPE                       1
#define KRV_PAR_INT_TYPE                       2
#define KRV_PAR_STR_TYPE                       3

/* ---- Objective sense ---- */
#define KRV_OBJECTIVE_SENSE_MIN                0
#define KRV_OBJECTIVE_SENSE_MAX                1

/* ---- MPS reading form ---- */
#define KRV_MPS_FORMAT_STRICT                  0
#define KRV_MPS_FORMAT_RELAXED                 1
#define KRV_MPS_FORMAT_FREE                    2
#define KRV_MPS_FORMAT_MAX                     3

/* ---- Data file formats ---- */
#define KRV_DATA_FORMAT_EXTENSION              0
#define KRV_DATA_FORMAT_MPS                    1
#define KRV_DATA_FORMAT_LP                     2
#define KRV_DATA_FORMAT_KBT                    3
#define KRV_DATA_FORMAT_MAX                    4

/* ---- Reading of Q terms ---- */
#define KRV_Q_READ_ADD                         0
#define KRV_Q_READ_DROP_LOWER                  1
#define KRV_Q_READ_DROP_UPPER                  2
#define KRV_Q_READ_DROP_MAX                    3

/* ---- Simplex pricing ---- */
#define KRV_SIM_SELECTION_FREE                 0
#define KRV_SIM_SELECTION_FULL                 1
#define KRV_SIM_SELECTION_ASE                  2
#define KRV_SIM_SELECTION_MAX                  3

/* ---- Node selection ---- */
#define KRV_MIO_NODE_SELECTION_FREE            0
#define KRV_MIO_NODE_SELECTION_FIRST           1
#define KRV_MIO_NODE_SELECTION_BEST            2
#define KRV_MIO_NODE_SELECTION_WORST           3
#define KRV_MIO_NODE_SELECTION_HYBRID          4
#define KRV_MIO_NODE_SELECTION_PSEUDO          5
#define KRV_MIO_NODE_SELECTION_MAX             6

/* ---- Switches ---- */
#define KRV_ON                                 1
#define KRV_OFF                                0

/* ---- Scaling ---- */
#define KRV_SCALING_FREE                       0
#define KRV_SCALING_NONE                       1
#define KRV_SCALING_MODERATE                   2
#define KRV_SCALING_AGGRESIVE                  3
#define KRV_SCALING_MAX                        4

/* ---- Starting point ---- */
#define KRV_STARTING_POINT_FREE                0
#define KRV_STARTING_POINT_CONSTANT            1
#define KRV_STARTING_POINT_MAX                 2

/* ---- Streams ---- */
#define KRV_STREAM_LOG                         0
#define KRV_STREAM_MSG                         1
#define KRV_STREAM_ERR                         2
#define KRV_STREAM_WRN                         3
#define KRV_STREAM_MAX                         4

/* ---- Double information items ---- */
#define KRV_DINF_BI_CPUTIME                    0
#define KRV_DINF_INTPNT_CPUTIME                1
#define KRV_DINF_INTPNT_REALTIME               2
#define KRV_DINF_INTPNT_ORDTIME                3
#define KRV_DINF_INTPNT_PRIMAL_OBJ             4
#define KRV_DINF_INTPNT_DUAL_OBJ               5
#define KRV_DINF_INTPNT_PRIMAL_FEAS            6
#define KRV_DINF_INTPNT_DUAL_FEAS              7
#define KRV_DINF_INTPNT_KAP_DIV_TAU            8
#define KRV_DINF_SIM_CPUTIME                   9
#define KRV_DINF_SIM_OBJ                       10
#define KRV_DINF_SIM_FEAS                      11
#define KRV_DINF_MIO_CPUTIME                   12
#define KRV_DINF_MIO_OBJ_INT                   13
#define KRV_DINF_MIO_OBJ_BOUND                 14
#define KRV_DINF_OPTIMIZER_CPUTIME             15
#define KRV_DINF_OPTIMIZER_REALTIME            16
#define KRV_DINF_RD_CPUTIME                    17
#define KRV_DINF_MAX                           18

/* ---- Integer information items ---- */
#define KRV_IINF_BI_ITER                       0
#define KRV_IINF_INTPNT_ITER                   1
#define KRV_IINF_INTPNT_NUMFACNZ               2
#define KRV_IINF_INTPNT_NUMOFFCOL              3
#define KRV_IINF_INTPNT_SOLVE_DUAL             4
#define KRV_IINF_MIO_NUMCON                    5
#define KRV_IINF_MIO_NUMVAR                    6
#define KRV_IINF_MIO_NUMINT                    7
#define KRV_IINF_MIO_NUM_INT_SOLUTIONS         8
#define KRV_IINF_MIO_NUM_RELAX                 9
#define KRV_IINF_MIO_NUM_BRANCH                10
#define KRV_IINF_RD_PROTYPE                    11
#define KRV_IINF_RD_NUMCON                     12
#define KRV_IINF_RD_NUMVAR                     13
#define KRV_IINF_RD_NUMINTVAR                  14
#define KRV_IINF_RD_NUMANZ                     15
#define KRV_IINF_RD_NUMQSEC                    16
#define KRV_IINF_RD_NUMQNZ                     17
#define KRV_IINF_SIM_ITER                      18
#define KRV_IINF_SIM_DEG_ITER                  19
#define KRV_IINF_NUM_PROCESSORS                20
#define KRV_IINF_MAX                           21

/* ---- Progress codes ---- */
#define KRV_CALLBACK_BEGIN_PRESOLVE            0
#define KRV_CALLBACK_IM_PRESOLVE               1
#define KRV_CALLBACK_END_PRESOLVE              2
#define KRV_CALLBACK_BEGIN_INTPNT              3
#define KRV_CALLBACK_INTPNT                    4
#define KRV_CALLBACK_IM_INTPNT                 5
#define KRV_CALLBACK_END_INTPNT                6
#define KRV_CALLBACK_BEGIN_CONIC               7
#define KRV_CALLBACK_CONIC                     8
#define KRV_CALLBACK_IM_CONIC                  9
#define KRV_CALLBACK_END_CONIC                 10
#define KRV_CALLBACK_PRIMAL_SIMPLEX            11
#define KRV_CALLBACK_DUAL_SIMPLEX              12
#define KRV_CALLBACK_QCONE                     13
#define KRV_CALLBACK_BEGIN_BI                  14
#define KRV_CALLBACK_IM_BI                     15
#define KRV_CALLBACK_END_BI                    16
#define KRV_CALLBACK_BEGIN_SIMPLEX_BI          17
#define KRV_CALLBACK_IM_SIMPLEX_BI             18
#define KRV_CALLBACK_UPDATE_SIMPLEX_BI         19
#define KRV_CALLBACK_END_SIMPLEX_BI            20
#define KRV_CALLBACK_BEGIN_MIO                 21
#define KRV_CALLBACK_IM_MIO                    22
#define KRV_CALLBACK_NEW_INT_MIO               23
#define KRV_CALLBACK_END_MIO                   24
#define KRV_CALLBACK_BEGIN_SIMPLEX             25
#define KRV_CALLBACK_IM_PRIMAL_SIMPLEX         26
#define KRV_CALLBACK_IM_DUAL_SIMPLEX           27
#define KRV_CALLBACK_END_SIMPLEX               28
#define KRV_CALLBACK_MAX                       28

/* ======================================================================
 * Types
 * ====================================================================== */

typedef struct krvenv *KRVenv_t;
typedef struct krvtask *KRVtask_t;

/* Host allocation and release of the environment's memory manager. */
typedef void *(*KRVmallocfunc)(size_t bytes);
typedef void (*KRVfreefunc)(void *block);
/* Receives every completed line of a stream; the result is ignored. */
typedef int (*KRVstreamfunc)(void *handle, const char *line);
/* Called by a fatal report before the process ends. */
typedef void (*KRVexitfunc)(void *handle);
/* Host progress function: receives the progress code (KRV_CALLBACK_*) of
 * every optimizer event; a nonzero answer stops the optimizer, which then
 * ends with KRV_RES_TRM_USER_CALLBACK. */
typedef int (*KRVcallbackfunc)(KRVenv_t env, KRVtask_t task, void *handle, int code);
/* Host break function, asked during a run when KRV_IPAR_CHECK_CTRL_C is
 * on; nonzero means break (KRV_RES_TRM_USER_BREAK). */
typedef int (*KRVctrlcfunc)(void *handle);

/* ======================================================================
 * Environment
 * ====================================================================== */

/* Makes an environment.  reserved is not read.  The log and error functions
 * (either may be NULL) are linked to the log and error streams.  When
 * mallocf or freef is NULL the standard malloc and free are used.
 * 0, or 1051 with *env NULL. */
KRVAPI int KRV_makeenv(KRVenv_t *env, void *reserved, void *loghandle, KRVstreamfunc logfunc,
                       void *errhandle, KRVstreamfunc errfunc, KRVmallocfunc mallocf,
                       KRVfreefunc freef);
/* Deletes an environment (its tasks must be deleted first); *env becomes NULL. */
KRVAPI int KRV_deleteenv(KRVenv_t *env);
KRVAPI int KRV_getenv(KRVtask_t task, KRVenv_t *env);

/* ======================================================================
 * Tasks and capacities
 * ====================================================================== */

/* Makes a task with room for maxnumcon constraints and maxnumvar variables
 * and the environment's parameter defaults.  usrdata is stored, not read.
 * 0, or a code with *task NULL. */
KRVAPI int KRV_maketask(KRVenv_t env, void *usrdata, int maxnumcon, int maxnumvar,
                        KRVtask_t *task);
/* Drops all problem data and sizes the task anew (maxnumanz and maxnumqnz
 * are the element capacities of A and of the quadratic terms). */
KRVAPI int KRV_resizetask(KRVenv_t env, KRVtask_t task, int maxnumcon, int maxnumvar,
                          int maxnumcone, int maxnumanz, int maxnumqnz);
/* Deletes the task; *task becomes NULL. */
KRVAPI int KRV_deletetask(KRVenv_t env, KRVtask_t *task);
/* Capacity setters; the stored data are kept. */
KRVAPI int KRV_putmaxnumcon(KRVenv_t env, KRVtask_t task, int maxnumcon);
KRVAPI int KRV_putmaxnumvar(KRVenv_t env, KRVtask_t task, int maxnumvar);
KRVAPI int KRV_putmaxnumcone(KRVenv_t env, KRVtask_t task, int maxnumcone);
KRVAPI int KRV_putmaxnumanz(KRVenv_t env, KRVtask_t task, int maxnumanz);
KRVAPI int KRV_putmaxnumqnz(KRVenv_t env, KRVtask_t task, int maxnumqnz);
/* Appends num free constraints (accmode 1) or num variables fixed at 0
 * (accmode 0). */
KRVAPI int KRV_append(KRVenv_t env, KRVtask_t task, int accmode, int num);
/* Type of variable j: KRV_VAR_TYPE_CONT or KRV_VAR_TYPE_INT. */
KRVAPI int KRV_putvartype(KRVenv_t env, KRVtask_t task, int j, int vartype);

/* ======================================================================
 * Problem data
 *
 * accmode selects constraints (rows, 1) or variables (columns, 0).  Slice
 * queries write by the surplus convention: the output arrays hold maxnumnz
 * entries, *surp of them still free at their end; each vector is written
 * from position maxnumnz - *surp on and *surp drops by its length, so that
 * several calls can fill one array from the front (1263 when a vector does
 * not fit).
 * ====================================================================== */

/* Host nonlinear functions, answering 0 on success.  The structure function
 * reports the sparsity of the gradients and of the Hessian of the
 * Lagrangian; the value function evaluates them at xx with the objective
 * weight yo and the constraint multipliers yc. */
typedef int (*KRVnlstructfunc)(void *nlhandle, int *numgrdobjnz, int *grdobjsub, int i,
                               int *convali, int *grdconinz, int *grdconisub, int yo,
                               int numycnz, const int *ycsub, int maxnumhesnz, int *numhesnz,
                               int *hessubi, int *hessubj);
typedef int (*KRVnlvaluefunc)(void *nlhandle, const double *xx, double yo, const double *yc,
                              double *objval, int *numgrdobjnz, int *grdobjsub,
                              double *grdobjval, int numi, const int *subi, double *conval,
                              const int *grdconptrb, const int *grdconptre, int *grdconsub,
                              double *grdconval, double *grdlag, int maxnumhesnz,
                              int *numhesnz, int *hessubi, int *hessubj, double *hesval);

/* Replaces the whole problem: numcon constraints and numvar variables, A by
 * columns (column j is asub/aval[aptrb[j] .. aptre[j]-1]), c, cfix and the
 * bounds.  Capacities below the counts are raised to the counts.  A bad
 * column leaves the task unchanged. */
KRVAPI int KRV_inputdata(KRVenv_t env, KRVtask_t task, int maxnumcon, int maxnumvar, int numcon,
                         int numvar, const double *c, double cfix, const int *aptrb,
                         const int *aptre, const int *asub, const double *aval, const int *bkc,
                         const double *blc, const double *buc, const int *bkx,
                         const double *blx, const double *bux);
KRVAPI int KRV_getnumcon(KRVenv_t env, KRVtask_t task, int *numcon);
KRVAPI int KRV_getnumvar(KRVenv_t env, KRVtask_t task, int *numvar);
KRVAPI int KRV_getmaxnumcon(KRVenv_t env, KRVtask_t task, int *maxnumcon);
KRVAPI int KRV_getmaxnumvar(KRVenv_t env, KRVtask_t task, int *maxnumvar);
/* Element slots of A, including the room of one element per constraint. */
KRVAPI int KRV_getmaxnumanz(KRVenv_t env, KRVtask_t task, int *maxnumanz);
KRVAPI int KRV_getnumanz(KRVenv_t env, KRVtask_t task, int *numanz);

KRVAPI int KRV_putcfix(KRVenv_t env, KRVtask_t task, double cfix);
KRVAPI int KRV_getcfix(KRVenv_t env, KRVtask_t task, double *cfix);
/* c[subj[k]] = cj[k] in order, up to the first bad index. */
KRVAPI int KRV_putclist(KRVenv_t env, KRVtask_t task, int num, const int *subj, const double *cj);
/* c[0 .. last-first) = coefficients of variables first .. last-1. */
KRVAPI int KRV_getcslice(KRVenv_t env, KRVtask_t task, int first, int last, double *c);
KRVAPI int KRV_getc(KRVenv_t env, KRVtask_t task, double *c);

/* a_ij = aij; a value at or below KRV_DPAR_DATA_TOL_AIJ removes the element. */
KRVAPI int KRV_putaij(KRVenv_t env, KRVtask_t task, int i, int j, double aij);
/* KRV_putaij for k = num-1 down to 0, up to the first error. */
KRVAPI int KRV_putaijlist(KRVenv_t env, KRVtask_t task, int num, const int *subi,
                          const int *subj, const double *valij);
/* Replaces rows (accmode 1) or columns (accmode 0) sub[k] by the entries
 * asub/aval[ptrb[k] .. ptre[k]-1]; repeated indices within a vector are
 * summed.  A replaced row holds exactly the given entries afterwards. */
KRVAPI int KRV_putajlist(KRVenv_t env, KRVtask_t task, int accmode, int num, const int *sub,
                         const int *ptrb, const int *ptre, const int *asub, const double *aval);
/* One row or column (accmode) i with nzi entries, by KRV_putajlist. */
KRVAPI int KRV_putaj(KRVtask_t task, int accmode, int i, int nzi, const int *asubi,
                     const double *avali);
KRVAPI int KRV_getaij(KRVenv_t env, KRVtask_t task, int i, int j, double *aij);
/* Rows or columns first .. last-1 compressed: vector first+t is
 * sub/val[ptrb[t] .. ptre[t]-1]. */
KRVAPI int KRV_getaslice(KRVenv_t env, KRVtask_t task, int accmode, int first, int last,
                         int maxnumnz, int *surp, int *ptrb, int *ptre, int *sub, double *val);
/* The elements of rows or columns first .. last-1 as triplets. */
KRVAPI int KRV_getaslicetrip(KRVenv_t env, KRVtask_t task, int accmode, int first, int last,
                             int maxnumnz, int *surp, int *subi, int *subj, double *val);

/* Bound key bk (KRV_BK_*) and bounds of one constraint or variable; sides
 * the key leaves open are stored as -+KRV_INFINITY. */
KRVAPI int KRV_putbound(KRVenv_t env, KRVtask_t task, int accmode, int i, int bk, double bl,
                        double bu);
KRVAPI int KRV_putboundlist(KRVenv_t env, KRVtask_t task, int accmode, int num, const int *sub,
                            const int *bk, const double *bl, const double *bu);
/* Changes the lower (lower = 1) or upper side of item i to value, or opens
 * it (finite = 0), and adapts the key. */
KRVAPI int KRV_chgbound(KRVenv_t env, KRVtask_t task, int accmode, int i, int lower, int finite,
                        double value);
KRVAPI int KRV_getboundslice(KRVenv_t env, KRVtask_t task, int accmode, int first, int last,
                             int *bk, double *bl, double *bu);

/* *probtype = KRV_PROBTYPE_*. */
KRVAPI int KRV_getprobtype(KRVenv_t env, KRVtask_t task, int *probtype);

/* Quadratic terms: triplets (i, j, v); one with i != j stands for both
 * q_ij and q_ji. */
KRVAPI int KRV_getnumqobjnz(KRVenv_t env, KRVtask_t task, int *numqonz);
KRVAPI int KRV_getnumqconnz(KRVenv_t env, KRVtask_t task, int k, int *numqcnz);
/* Sum of the objective triplets (i, j) and (j, i). */
KRVAPI int KRV_getqobjij(KRVenv_t env, KRVtask_t task, int i, int j, double *qoij);
KRVAPI int KRV_getqobj(KRVenv_t env, KRVtask_t task, int maxnumqonz, int *qonzsurp,
                       int *numqonz, int *qosubi, int *qosubj, double *qoval);
KRVAPI int KRV_getqconk(KRVenv_t env, KRVtask_t task, int k, int maxnumqcnz, int *qcsurp,
                        int *numqcnz, int *qcsubi, int *qcsubj, double *qcval);
KRVAPI int KRV_putqobj(KRVenv_t env, KRVtask_t task, int numqonz, const int *qosubi,
                       const int *qosubj, const double *qoval);
KRVAPI int KRV_putqobjij(KRVenv_t env, KRVtask_t task, int i, int j, double qoij);
/* Replaces the terms of all constraints: triplet t belongs to constraint qcsubk[t]. */
KRVAPI int KRV_putqcon(KRVenv_t env, KRVtask_t task, int numqcnz, const int *qcsubk,
                       const int *qcsubi, const int *qcsubj, const double *qcval);
KRVAPI int KRV_putqconk(KRVenv_t env, KRVtask_t task, int k, int numqcnz, const int *qcsubi,
                        const int *qcsubj, const double *qcval);

KRVAPI int KRV_putvartypelist(KRVenv_t env, KRVtask_t task, int num, const int *subj,
                              const int *vartype);
KRVAPI int KRV_getvartype(KRVenv_t env, KRVtask_t task, int j, int *vartype);
KRVAPI int KRV_getvartypelist(KRVenv_t env, KRVtask_t task, int num, const int *subj,
                              int *vartype);
KRVAPI int KRV_getnumintvar(KRVenv_t env, KRVtask_t task, int *numintvar);

/* Cones of type KRV_CT_QUAD or KRV_CT_RQUAD; a variable belongs to at most
 * one cone; conepar is stored and returned unchanged. */
KRVAPI int KRV_getnumcone(KRVenv_t env, KRVtask_t task, int *numcone);
KRVAPI int KRV_appendcone(KRVenv_t env, KRVtask_t task, int conetype, double conepar,
                          int nummem, const int *submem);
KRVAPI int KRV_putcone(KRVenv_t env, KRVtask_t task, int k, int conetype, double conepar,
                       int nummem, const int *submem);
KRVAPI int KRV_getnumconemem(KRVenv_t env, KRVtask_t task, int k, int *nummem);
/* Every output may be NULL. */
KRVAPI int KRV_getcone(KRVenv_t env, KRVtask_t task, int k, int *conetype, double *conepar,
                       int *nummem, int *submem);
KRVAPI int KRV_getconeinfo(KRVenv_t env, KRVtask_t task, int k, int *conetype,
                           double *conepar, int *nummem);

/* Stores the host's nonlinear functions and their handle (NULL functions
 * remove them). */
KRVAPI int KRV_putnlfunc(KRVenv_t env, KRVtask_t task, void *nlhandle,
                         KRVnlstructfunc nlstructfunc, KRVnlvaluefunc nlvaluefunc);

/* ======================================================================
 * Parameters and information items
 * ====================================================================== */

/* Resets every parameter of the task to the environment's default. */
KRVAPI int KRV_setdefaults(KRVenv_t env, KRVtask_t task);
KRVAPI int KRV_getintparam(KRVenv_t env, KRVtask_t task, int param, int *parvalue);
KRVAPI int KRV_getdouparam(KRVenv_t env, KRVtask_t task, int param, double *parvalue);
/* *len (may be NULL) = length of the value; parvalue (may be NULL) gets at
 * most maxlen characters, always terminated; 57 when the value was cut. */
KRVAPI int KRV_getstrparam(KRVenv_t env, KRVtask_t task, int param, int maxlen, int *len,
                           char *parvalue);
/* *value = a copy with room for extra more characters; release it with KRV_free. */
KRVAPI int KRV_getstrparamal(KRVenv_t env, KRVtask_t task, int param, int extra, char **value);
KRVAPI int KRV_putintparam(KRVenv_t env, KRVtask_t task, int param, int parvalue);
KRVAPI int KRV_putdouparam(KRVenv_t env, KRVtask_t task, int param, double parvalue);
KRVAPI int KRV_putstrparam(KRVenv_t env, KRVtask_t task, int param, const char *parvalue);
/* *param = index of the named parameter, or the count of its type when none. */
KRVAPI int KRV_isintparname(KRVenv_t env, const char *parname, int *param);
KRVAPI int KRV_isdouparname(KRVenv_t env, const char *parname, int *param);
KRVAPI int KRV_isstrparname(KRVenv_t env, const char *parname, int *param);
/* *partype = KRV_PAR_DOU_TYPE, KRV_PAR_INT_TYPE, KRV_PAR_STR_TYPE, or
 * KRV_PAR_INVALID_TYPE for an unknown name. */
KRVAPI int KRV_whichparam(KRVenv_t env, const char *parname, int *partype, int *param);
KRVAPI int KRV_getnaintparam(KRVenv_t env, KRVtask_t task, const char *parname, int *parvalue);
KRVAPI int KRV_getnadouparam(KRVenv_t env, KRVtask_t task, const char *parname,
                             double *parvalue);
KRVAPI int KRV_getnastrparam(KRVenv_t env, KRVtask_t task, const char *parname, int maxlen,
                             int *len, char *parvalue);
KRVAPI int KRV_putnaintparam(KRVenv_t env, KRVtask_t task, const char *parname, int parvalue);
KRVAPI int KRV_putnadouparam(KRVenv_t env, KRVtask_t task, const char *parname,
                             double parvalue);
KRVAPI int KRV_putnastrparam(KRVenv_t env, KRVtask_t task, const char *parname,
                             const char *parvalue);
/* Sets a parameter given as two texts; the value may be a number or a
 * symbolic constant such as KRV_ON. */
KRVAPI int KRV_putparam(KRVenv_t env, KRVtask_t task, const char *parname, const char *parvalue);
/* parname: 80 characters. */
KRVAPI int KRV_getparamname(KRVenv_t env, KRVtask_t task, int partype, int param,
                            char *parname);
KRVAPI int KRV_getnumparam(KRVenv_t env, KRVtask_t task, int partype, int *numparam);
KRVAPI int KRV_getdouinf(KRVenv_t env, KRVtask_t task, int whichdinf, double *dvalue);
KRVAPI int KRV_getintinf(KRVenv_t env, KRVtask_t task, int whichiinf, int *ivalue);
KRVAPI int KRV_getnadouinf(KRVenv_t env, KRVtask_t task, const char *infitemname,
                           double *dvalue);
KRVAPI int KRV_getnaintinf(KRVenv_t env, KRVtask_t task, const char *infitemname, int *ivalue);
/* inftype: KRV_INF_DOU_TYPE or KRV_INF_INT_TYPE. */
KRVAPI int KRV_getinfindex(KRVenv_t env, KRVtask_t task, int inftype, const char *infname,
                           int *infindex);
/* infname: KRV_MAX_STR_LEN characters. */
KRVAPI int KRV_getinfname(KRVenv_t env, KRVtask_t task, int inftype, int whichinf,
                          char *infname);
KRVAPI int KRV_getnuminf(KRVenv_t env, KRVtask_t task, int inftype, int *numinf);

/* ======================================================================
 * Names
 * ====================================================================== */

/* whichitem: KRV_PI_VAR, KRV_PI_CON or KRV_PI_CONE.  Names are unique
 * within a kind; "" removes a name. */
KRVAPI int KRV_putname(KRVenv_t env, KRVtask_t task, int whichitem, int i, const char *name);
KRVAPI int KRV_putobjname(KRVenv_t env, KRVtask_t task, const char *objname);
KRVAPI int KRV_puttaskname(KRVenv_t env, KRVtask_t task, const char *taskname);
/* *asgn = 1 and *index = the item named name, or *asgn = 0 and *index =
 * the kind's capacity.  Either output may be NULL. */
KRVAPI int KRV_getnameindex(KRVenv_t env, KRVtask_t task, int whichitem, const char *name,
                            int *asgn, int *index);
/* maxlen is the size of the buffer (terminator included); a longer name is
 * cut to maxlen - 1 characters with warning 56.  len and the buffer may be
 * NULL. */
KRVAPI int KRV_getname(KRVenv_t env, KRVtask_t task, int whichitem, int i, int maxlen, int *len,
                       char *name);
KRVAPI int KRV_getobjname(KRVenv_t env, KRVtask_t task, int maxlen, int *len, char *objname);
KRVAPI int KRV_gettaskname(KRVenv_t env, KRVtask_t task, int maxlen, int *len, char *taskname);
KRVAPI int KRV_getmaxnamelen(KRVenv_t env, KRVtask_t task, int *maxlen);

/* ======================================================================
 * Files
 * ====================================================================== */

/* Writes the whole task (capacities, problem, names, parameters and, with
 * KRV_IPAR_WRITE_TASK_INC_SOL, its defined solutions) as a binary task file
 * named filename with its extension replaced by "kbt". */
KRVAPI int KRV_writetask(KRVtask_t task, const char *filename);
/* Reads a binary task file (filename as given) into the task, replacing
 * what it held; a failed read leaves the task without problem data. */
KRVAPI int KRV_readtask(KRVtask_t task, const char *filename);

/* ======================================================================
 * Solutions
 * ====================================================================== */

/* whichsol: KRV_SOL_ITR, KRV_SOL_BAS or KRV_SOL_INT. */
KRVAPI int KRV_solutiondef(KRVenv_t env, KRVtask_t task, int whichsol, int *isdef);
/* Copies the parts of a defined solution; every output may be NULL. */
KRVAPI int KRV_getsolution(KRVenv_t env, KRVtask_t task, int whichsol, int *prosta,
                           int *solsta, int *skc, int *skx, int *skn, double *xc, double *xx,
                           double *y, double *slc, double *suc, double *slx, double *sux,
                           double *snx);
/* values[0 .. last-first) = entries first .. last-1 of item solitem (KRV_SOL_ITEM_*). */
KRVAPI int KRV_getsolutionslice(KRVenv_t env, KRVtask_t task, int whichsol, int solitem,
                                int first, int last, double *values);
/* Stores a solution given by status keys and values; NULL value arrays
 * read as zeros. */
KRVAPI int KRV_putsolution(KRVenv_t env, KRVtask_t task, int whichsol, const int *skc,
                           const int *skx, const int *skn, const double *xc, const double *xx,
                           const double *y, const double *slc, const double *suc,
                           const double *slx, const double *sux, const double *snx);

/* ======================================================================
 * Optimization
 * ====================================================================== */

/* Solves the task's problem and stores the solutions it finds.  The
 * optimizer follows KRV_IPAR_OPTIMIZER and the problem type; tasks with
 * integer variables follow KRV_IPAR_MIO_MODE. */
KRVAPI int KRV_optimize(KRVenv_t env, KRVtask_t task);
/* Statuses, objective values and largest violations of a defined solution:
 * primal bound, cone, equality and integrality, dual bound, cone and
 * equality.  Every output may be NULL. */
KRVAPI int KRV_getsolutioninf(KRVenv_t env, KRVtask_t task, int whichsol, int *prosta,
                              int *solsta, double *primalobj, double *maxpbi, double *maxpcni,
                              double *maxpeqi, double *maxinti, double *dualobj, double *maxdbi,
                              double *maxdcni, double *maxdeqi);
KRVAPI int KRV_getprimalobj(KRVenv_t env, KRVtask_t task, int whichsol, double *primalobj);
KRVAPI int KRV_getdualobj(KRVenv_t env, KRVtask_t task, int whichsol, double *dualobj);
/* The task's progress function and its handle; NULL switches it off. */
KRVAPI int KRV_putcallbackfunc(KRVenv_t env, KRVtask_t task, KRVcallbackfunc func, void *handle);
KRVAPI int KRV_getcallbackfunc(KRVenv_t env, KRVtask_t task, KRVcallbackfunc *func,
                               void **handle);
/* The environment's break function; without one the console interrupt is
 * the break. */
KRVAPI int KRV_putctrlcfunc(KRVenv_t env, KRVctrlcfunc ctrlcfunc, void *handle);
/* Prints the statuses and measures of every defined solution and the
 * iteration counts and times of the last run on a stream. */
KRVAPI int KRV_solutionsummary(KRVenv_t env, KRVtask_t task, int whichstream);

/* ======================================================================
 * Streams and messages
 * ====================================================================== */

KRVAPI int KRV_echo(KRVenv_t env, int whichstream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
KRVAPI int KRV_echointro(KRVenv_t env, int longver);
/* Links a file to a stream (NULL or "" only closes the linked one). */
KRVAPI int KRV_linkfiletostream(KRVenv_t env, int whichstream, const char *filename, int append);
KRVAPI int KRV_linkfunctostream(KRVenv_t env, int whichstream, void *handle, KRVstreamfunc func);
/* Formats the text and writes it to a stream of the task's environment. */
KRVAPI int KRV_echotask(KRVtask_t task, int whichstream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Flushes the file linked to a stream; the pending line stays pending. */
KRVAPI int KRV_flushstream(KRVtask_t task, int whichstream);

/* ======================================================================
 * Response codes, symbolic constants and converters
 * ====================================================================== */

/* symname and description (each NULL or KRV_MAX_STR_LEN characters). */
KRVAPI int KRV_getcodedisc(int code, char *symname, char *description);
/* 1 with the value text when name is a symbolic constant, else 0 and "". */
KRVAPI int KRV_symnamtovalue(const char *name, char *value);
KRVAPI int KRV_getsymbcondim(KRVenv_t env, int *num, int *maxlen);
KRVAPI int KRV_getsymbcon(KRVenv_t env, KRVtask_t task, int i, int maxlen, char *name,
                          int *value);
KRVAPI int KRV_iparvaltosymnam(KRVenv_t env, int param, int value, char *symbolicname);
KRVAPI int KRV_probtypetostr(KRVenv_t env, int probtype, char *str);
KRVAPI int KRV_prostatostr(KRVenv_t env, int prosta, char *str);
KRVAPI int KRV_solstatostr(KRVenv_t env, int solsta, char *str);
KRVAPI int KRV_bktostr(KRVenv_t env, int bk, char *str);
KRVAPI int KRV_sktostr(KRVenv_t env, int sk, char *str);
KRVAPI int KRV_strtosk(KRVenv_t env, const char *str, int *sk);
KRVAPI int KRV_conetypetostr(KRVenv_t env, int conetype, char *str);
KRVAPI int KRV_strtoconetype(KRVenv_t env, const char *str, int *conetype);
KRVAPI int KRV_getversion(KRVenv_t env, int *major, int *minor, int *revision, int *build);
KRVAPI int KRV_putexitfunc(KRVenv_t env, KRVexitfunc exitfunc, void *handle);
/* Memory from the environment's manager; release with KRV_free. */
KRVAPI void *KRV_calloc(KRVenv_t env, int num, int size);
KRVAPI char *KRV_strdup(KRVenv_t env, const char *str);
KRVAPI void KRV_free(KRVenv_t env, void *block);
/* Replaces or appends the extension of filename in place (no response code). */
KRVAPI void KRV_replacefileext(KRVenv_t env, char *filename, const char *newextension);

/* ======================================================================
 * Problem and parameter files
 * ====================================================================== */

/* Reads a problem into the task from filename (or, when it is NULL or "",
 * from KRV_SPAR_DATA_FILE_NAME): MPS, LP or a binary task file, chosen by
 * KRV_IPAR_READ_DATA_FORMAT or else by ".mps", ".kbt" or ".lp" in the file
 * name; a name holding ".gz" is read as a gzip stream.  env is not used. */
KRVAPI int KRV_readdata(KRVenv_t env, KRVtask_t task, const char *filename);
/* Writes the task's problem to filename (or KRV_SPAR_DATA_FILE_NAME) in the
 * format of KRV_IPAR_WRITE_DATA_FORMAT or of the file name; compressed
 * when KRV_IPAR_WRITE_DATA_COMPRESSED is set or the name holds ".gz" (".gz"
 * is then added to a name without it).  env is not used. */
KRVAPI int KRV_writedata(KRVenv_t env, KRVtask_t task, const char *filename);
/* Sets the parameters named in the file KRV_SPAR_PARAM_READ_FILE_NAME
 * (lines "name value" between "BEGIN KORVA" and "END KORVA"); warning 50
 * when it cannot be opened. */
KRVAPI int KRV_readparamfile(KRVenv_t env, KRVtask_t task);
/* Writes every parameter of the task to filename (or, when it is NULL or
 * "", to KRV_SPAR_PARAM_WRITE_FILE_NAME). */
KRVAPI int KRV_writeparamfile(KRVenv_t env, KRVtask_t task, const char *filename);
/* Writes solution whichsol as a text table to filename (or, when it is NULL
 * or "", to KRV_SPAR_ITR_SOL_FILE_NAME, _BAS_ or _INT_ by whichsol; no name
 * at all writes nothing): a header, the constraints and the variables, each
 * part switched by KRV_IPAR_WRITE_SOL_*, _BAS_*, _INT_* and the rows chosen
 * by the KRV_SPAR_SOL_FILTER_* parameters.  1265 for an undefined
 * solution; 1052 when the file cannot be opened; 1054 when writing fails.
 * env is not used. */
KRVAPI int KRV_writesolution(KRVenv_t env, KRVtask_t task, int whichsol, const char *filename);
/* Reads solution whichsol from a file in the layout KRV_writesolution
 * writes (filename, or the solution's file-name parameter), plain or gzip
 * compressed.  Rows are matched by name (KRV_IPAR_SOL_NAME_WIDTH >= 0 reads
 * names of that width, blanks included); items the file does not list get
 * values from their bounds.  On success the solution is defined and its
 * statuses are kept; on failure (1350 a bad number, 1269 a bad status key,
 * 1052, 1053, 1051) it is left as it was.  Unknown names give warning 350. */
KRVAPI int KRV_readsolution(KRVenv_t env, KRVtask_t task, int whichsol, const char *filename);
/* Prints what the last read of a data file found on a stream. */
KRVAPI int KRV_readsummary(KRVenv_t env, KRVtask_t task, int whichstream);
/* Prints constraints [firsti, lasti), variables [firstj, lastj) and cones
 * [firstk, lastk) of the task on a stream (ranges clamped to the counts),
 * with the columns of A and the quadratic terms in those ranges.  c adds
 * the objective coefficients, bc the constraint bounds, bx the variable
 * bounds, vartype the variable types, cones the cones; qo, a and qc have
 * no effect. */
KRVAPI int KRV_printdata(KRVenv_t env, KRVtask_t task, int whichstream, int firsti, int lasti,
                         int firstj, int lastj, int firstk, int lastk, int c, int qo, int a,
                         int qc, int bc, int bx, int vartype, int cones);
/* Prints every parameter of the task with its value and bounds on the
 * message stream.  env is not used. */
KRVAPI int KRV_printparam(KRVenv_t env, KRVtask_t task);

#ifdef __cplusplus
}
#endif

#endif /* KORVA_H */
