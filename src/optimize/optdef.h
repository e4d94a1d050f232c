/* Codes of the optimizer layer.  They are the optimizers' own and differ
 * in part from the interface's constants: bound keys 0 to 4 coincide with
 * the interface's KRV_BK_* (so the task's key arrays serve directly), keys
 * 5 to 7 exist only here; status keys 0 to 6 coincide with KRV_SK_*, 7 is
 * the optimizers' own. */
#ifndef KORVA_OPTIMIZE_OPTDEF_H
#define KORVA_OPTIMIZE_OPTDEF_H

/* Bound keys. */
enum {
  OPT_BK_LO = 0, /* lower bound only */
  OPT_BK_UP = 1, /* upper bound only */
  OPT_BK_FX = 2, /* fixed: lower = upper */
  OPT_BK_FR = 3, /* free */
  OPT_BK_BO = 4, /* both bounds */
  OPT_BK_LI = 5, /* lower bound only */
  OPT_BK_UI = 6, /* both bounds */
  OPT_BK_BV = 7  /* both bounds */
};

/* Status keys. */
enum {
  OPT_SK_UNK = 0,    /* unknown */
  OPT_SK_BAS = 1,    /* basic */
  OPT_SK_SUPBAS = 2, /* super-basic */
  OPT_SK_LOW = 3,    /* at lower */
  OPT_SK_UPR = 4,    /* at upper */
  OPT_SK_FIX = 5,    /* fixed */
  OPT_SK_INF = 6,    /* infeasible */
  OPT_SK_FREEZERO = 7 /* free at zero */
};

/* Problem statuses. */
enum {
  OPT_PRO_UNK = 0,
  OPT_PRO_PDFEAS = 1,
  OPT_PRO_PFEAS = 2,
  OPT_PRO_DFEAS = 3,
  OPT_PRO_PINFEAS = 4,
  OPT_PRO_DINFEAS = 5,
  OPT_PRO_PDINFEAS = 6,
  OPT_PRO_ILLPOSED = 7
};

/* Solution statuses. */
enum {
  OPT_SOL_UNK = 0,
  OPT_SOL_OPTIMAL = 1,
  OPT_SOL_PFEAS = 2,
  OPT_SOL_DFEAS = 3,
  OPT_SOL_PINFCER = 5, /* primal infeasibility certificate */
  OPT_SOL_DINFCER = 6  /* dual infeasibility certificate */
};

/* Kinds of a prepared problem. */
enum { OPT_PT_LP = 1, OPT_PT_QP = 2, OPT_PT_QCQP = 3, OPT_PT_LCCP = 4, OPT_PT_GCCP = 5 };

/* Basis record kinds. */
enum { OPT_BAS_CON = 0, OPT_BAS_VAR = 1, OPT_BAS_ART = 2 };

/* The key sets through which every bound test goes. */
constexpr bool opt_haslower(int bk) {
  return bk == 0 || bk == 2 || bk == 4 || bk == 5 || bk == 6 || bk == 7;
}
constexpr bool opt_hasupper(int bk) {
  return bk == 1 || bk == 2 || bk == 4 || bk == 6 || bk == 7;
}
constexpr bool opt_twosided(int bk) { return bk == 2 || bk == 4 || bk == 6 || bk == 7; }

#endif
