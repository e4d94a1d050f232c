/* What the mixed-integer bridge expects of the outside branch-and-bound
 * library: its twenty entry points with their argument lists, the two
 * callback types, and the numbers of the items, parameters, codes and
 * statuses the bridge uses.  The library solves
 *
 *   minimize or maximize  c'x + 1/2 x'Q0 x + cfix
 *   subject to            a_i'x + 1/2 x'Qi x  (>=, <=, =)  rhs_i,
 *                         lb <= x <= ub,  x_j integer for the columns 'I',
 *
 * with A given by columns.  Handles are opaque; counts, numbers and codes
 * are int, values double; infinite bounds are -+1e30.  Nothing here is
 * called directly: the bridge reaches every entry point through the
 * environment's entry table. */
#ifndef KORVA_KORVA_KORVAGLB_LIB_H
#define KORVA_KORVA_KORVAGLB_LIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback (model, a number the bridge ignores, user pointer):
 * 0 goes on, -1 asks the search to stop (it then ends with code 29). */
typedef int (*glb_cbfunc)(void *model, int where, void *user);
/* New-integer-solution callback (model, user pointer, its objective, a
 * pointer the bridge ignores); the answer is not looked at. */
typedef int (*glb_mipcbfunc)(void *model, void *user, double obj, void *reserved);

/* A new library environment; *code 0 on success. */
void *LScreateEnv(int *code);
/* A new model in env; *code 0 on success. */
void *LScreateModel(void *env, int *code);
/* Release what the create functions returned (also NULL). */
int LSdeleteEnv(void *env);
int LSdeleteModel(void *model);
/* Branch and bound on the loaded model; reserved is NULL. */
int LSbnbSolve(void *model, const char *reserved);
/* Status of the search (GLB_STA_*) through status, the values of all
 * columns through x (ncols); either may be NULL; reserved is NULL. */
int LSgetMIPSolutionStatus(void *model, void *reserved, double *x, int *status);
/* Per row rhs_i minus the row's activity at the solution (numcon). */
int LSgetMIPSlacks(void *model, double *slacks);
int LSsetModelDouParameter(void *model, int number, double value);
int LSsetModelIntParameter(void *model, int number, int value);
int LSsetEnvDouParameter(void *env, int number, double value);
int LSsetEnvIntParameter(void *env, int number, int value);
/* The linear part: sense +1 minimize, -1 maximize; rowtype[numcon] 'G',
 * 'L' or 'E'; column j holds entries colbeg[j] .. colbeg[j+1]-1 of val
 * and rowidx (colbeg[ncols] = nz); collen is NULL. */
int LSloadLPData(void *model, int numcon, int ncols, int sense, double cfix, const double *c,
                 const double *rhs, const char *rowtype, int nz, const int *colbeg,
                 const int *collen, const double *val, const int *rowidx, const double *lb,
                 const double *ub);
/* qnz quadratic terms (constraint, first, second index, value) of the
 * lower triangles of the Q above; constraint -1 is the objective. */
int LSloadQCData(void *model, int qnz, const int *qcon, const int *qsubi, const int *qsubj,
                 const double *qval);
/* coltype[ncols]: 'C' continuous, 'I' integer. */
int LSloadMIPData(void *model, const char *coltype);
int LSloadVarPriorities(void *model, const int *priority);
/* A starting point of ncols values. */
int LSloadVarStartPoint(void *model, const double *x);
int LSsetCallback(void *model, glb_cbfunc func, void *user);
int LSsetMIPCallback(void *model, glb_mipcbfunc func, void *user);
int LSgetCallbackInfo(void *model, int item, void *value);
/* Item GLB_ITEM_* of the running search into *value (a double or an int
 * by the item); 0 on success. */
int LSgetMIPCallbackInfo(void *model, int item, void *value);

#ifdef __cplusplus
}
#endif

/* Items of LSgetMIPCallbackInfo. */
enum {
  GLB_ITEM_OBJBOUND = 5,  /* double: bound on the objective */
  GLB_ITEM_BRANCHES = 6,  /* int: branches made */
  GLB_ITEM_HASINT = 7,    /* int: 1 or 2 once an integer solution exists */
  GLB_ITEM_NEWINT = 8,    /* int: 1 when a new integer solution is to be announced */
  GLB_ITEM_RELAXS = 9,    /* int: relaxations solved */
  GLB_ITEM_OBJINT = 10    /* double: objective of the best integer solution */
};

/* Codes of the entry points. */
enum {
  GLB_OK = 0,
  GLB_NOMEMORY = 1,
  GLB_ITERLIMIT = 19,
  GLB_TIMELIMIT = 20,
  GLB_APRXTIMELIMIT = 28, /* the time limit once an integer solution exists */
  GLB_STOPPED = 29        /* a progress callback answered -1 */
};

/* Search statuses of LSgetMIPSolutionStatus. */
enum { GLB_STA_NONE = 0, GLB_STA_OPTIMAL = 1, GLB_STA_FEASIBLE = 2, GLB_STA_INFEASIBLE = 3 };

/* Parameter numbers: model integers and doubles, then the environment's. */
enum {
  GLB_IPAR_KEEP_BASIS = 14,
  GLB_IPAR_MAX_TIME = 17,      /* seconds; code 20 beyond */
  GLB_IPAR_APRX_TIME = 18,     /* seconds; code 28 beyond, with an integer solution */
  GLB_IPAR_PRESOLVE = 19,
  GLB_IPAR_NODE_SELECTION = 20,
  GLB_DPAR_ABS_RELAX_INT = 21, /* integrality tolerance */
  GLB_DPAR_REL_RELAX_INT = 22,
  GLB_DPAR_ABS_GAP = 23,
  GLB_DPAR_REL_GAP = 24,
  GLB_DPAR_ADD_CUT_PER = 26,
  GLB_IPAR_CUT_LEVEL = 27,
  GLB_IPAR_HEURISTIC = 28,
  GLB_IPAR_STRONG_BRANCH = 32,
  GLB_IPAR_BRANCH_DIR = 33,
  GLB_IPAR_ROOT_OPTIMIZER = 34,
  GLB_IPAR_NODE_OPTIMIZER = 35,
  GLB_ENV_DPAR_52 = 52, /* set to 0.1 */
  GLB_ENV_IPAR_63 = 63  /* set to 0 */
};

#endif
