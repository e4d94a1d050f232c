/* Records of the interface layer: the environment and the task.
 *
 * The environment owns the memory manager, its error handler, the parameter
 * definitions (names, defaults, bound kinds and bounds), the four output
 * streams with their line buffers, the host's break and exit functions and
 * the entry table of the outside branch-and-bound library.  Parameter values
 * live in the tasks. */
#ifndef KORVA_KORVA_INT_H
#define KORVA_KORVA_INT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "korva.h"
#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "homo/intpnt.h"
#include "korva/korva_stat.h"
#include "optimize/optslv.h"

constexpr int KRV_PARNAME_LEN = 80; /* name buffers of the definitions */
constexpr int KRV_LINEBUF_LEN = 1024; /* characters of a stream line */

/* Bound kinds of a parameter definition. */
enum { KRV_PARKIND_LOW = 0, KRV_PARKIND_UPR = 1, KRV_PARKIND_NONE = 3, KRV_PARKIND_BOTH = 4 };

struct krvstream {
  FILE *file;         /* linked text file, or NULL */
  void *handle;       /* first argument of func */
  KRVstreamfunc func; /* host function, or NULL */
};

struct globallib; /* entry table of the outside branch-and-bound library */

struct krvenv;
struct krvtask;
struct optpar;
struct optprob;
struct optitrsol;
struct optbassol;

/* The optimizers behind the continuous driver and KRV_optimize, one entry
 * each; a NULL entry is an optimizer that is not in the library, and the
 * driver refuses the tasks that would go to it.  Argument lists:
 *   intpnt (option record, problem view, interior solution, information
 *          record, basic solution or NULL when basis identification is not
 *          asked, name handle and function for presolve traces, progress
 *          function and handle, basis-identification progress function and
 *          handle): the interior-point pipeline;
 *   primsim (option record, problem view, basic solution, information
 *          record, the task's LU object, progress handle and function, four
 *          (size, array) pairs of work: two int, two double): the primal
 *          simplex;
 *   conic (task, the request's CPU and wall timer) -> response code: the
 *          conic optimizer, with its own bookkeeping;
 *   optcone: the conic interior point that conic runs call;
 *   qcone (memory manager, error handler, option record, problem view,
 *          interior solution, information record, progress function and
 *          handle): the quadratically constrained optimizer;
 *   mixint (environment, task, the request's CPU and wall timer) ->
 *          response code: the road of tasks with integer variables.
 * The optimizers leave their termination code and figures in the
 * information record and say there which solutions they wrote. */
struct krvoptroads {
  void (*intpnt)(optpar *, optprob *, optitrsol *, optinf *, optbassol *, void *, optnamefunc,
                 optprogfunc, void *, optprogfunc, void *);
  void (*primsim)(optpar *, optprob *, optbassol *, optinf *, lufactor *, void *, optprogfunc,
                  int32_t, int32_t *, int32_t, int32_t *, int32_t, double *, int32_t, double *);
  int (*conic)(krvtask *, cputimer *, walltimer *);
  void (*qcone)(memman *, errhdl *, optpar *, optprob *, optitrsol *, optinf *, optprogfunc,
                void *);
  int (*mixint)(krvenv *, krvtask *, cputimer *, walltimer *);
  intpnt_optconefunc optcone;
};

struct krvenv {
  char dparnam[KRV_DPAR_MAX][KRV_PARNAME_LEN];
  char iparnam[KRV_IPAR_MAX][KRV_PARNAME_LEN]; /* "" for the unused slots */
  char sparnam[KRV_SPAR_MAX][KRV_PARNAME_LEN];
  int32_t ipardef[KRV_IPAR_MAX], iparkind[KRV_IPAR_MAX];
  int32_t iparlow[KRV_IPAR_MAX], iparupr[KRV_IPAR_MAX];
  double dpardef[KRV_DPAR_MAX], dparkind[KRV_DPAR_MAX];
  double dparlow[KRV_DPAR_MAX], dparupr[KRV_DPAR_MAX];
  char *spardef[KRV_SPAR_MAX];           /* owned copies of "" */
  krvstream stream[KRV_STREAM_MAX];      /* log, message, error, warning */
  int32_t linelen[KRV_STREAM_MAX];       /* characters waiting per stream */
  char linebuf[KRV_STREAM_MAX][KRV_LINEBUF_LEN + 1];
  int32_t ctrlcset;                      /* break handler installed */
  void *ctrlchandle;
  KRVctrlcfunc ctrlcfunc;
  memman *mm;                            /* owned; released last */
  struct errhdl *errhdl;                        /* owned; callback KRV_envfatal */
  void *exithandle;
  KRVexitfunc exitfunc;
  struct globallib *globallib;                  /* NULL when not loaded */
  krvoptroads roads;                            /* the optimizers; tests replace them */
};

struct hashtabl;
struct bufpool;

/* Host function whose argument list is fixed by the part that calls it
 * (nonlinear structure and value functions, progress function). */
typedef void (*krvhostfunc)(void);

constexpr int KRV_NUMSOL = 3;    /* interior, basic, integer */

/* A task: one optimization problem with its data, names, parameter values,
 * three solutions, information items and scratch pools.
 *
 *   minimize  cc'xc + c'xx + 1/2 xx'Q0 xx + cfix
 *   subject to  xc = A xx (+ 1/2 xx'Qi xx per constraint i),
 *               blc <= xc <= buc,  blx <= xx <= bux,  xx in the cones,
 *
 * with m = numcon constraints and n = numvar variables in use out of the
 * capacities maxnumcon and maxnumvar.  Entries of per-item arrays beyond
 * the counts are kept initialized (0, empty ranges, no name, no cone).
 * Every array is owned and comes from the environment's memory manager. */
struct krvtask {
  /* identity */
  krvenv *env;
  krvenv *env2;           /* always env */
  char *taskname;         /* owned; NULL while the task has no name */
  void *usrdata;          /* host word of KRV_maketask, never read */

  /* sizes: count <= capacity */
  int32_t maxnumvar, maxnumcon, maxnumcone;
  int32_t numvar, numcon, numcone;

  /* host nonlinear functions; NULL when none */
  void *nlhandle;
  krvhostfunc nlstructfunc;
  krvhostfunc nlvaluefunc;

  /* objective */
  double *cc;             /* cc[maxnumcon]: objective coefficients of the constraint activities */
  double *c;              /* c[maxnumvar]: objective coefficients of the variables */
  double cfix;            /* objective constant */

  /* quadratic terms: one store of triplets (qsubi, qsubj, qval) for the
   * objective run [qobeg, qoend) and one run per constraint */
  int32_t qobeg, qoend;
  int32_t *qcbeg, *qcend; /* [maxnumcon]: run of each constraint; NULL while no constraint has one */
  int32_t maxnumqnz;      /* capacity of the store */
  int32_t surpqnz;        /* free slots at its end */
  int32_t *qsubi, *qsubj; /* [maxnumqnz] */
  double *qval;           /* [maxnumqnz] */

  /* A by columns: column j is slots [aptrb[j], aptre[j]) of asub/aval */
  int32_t maxnumanz;      /* element slots (host capacity + maxnumcon) */
  int32_t asurpnz;        /* free slots at the end of the element store */
  int32_t *aptrb, *aptre; /* [maxnumcon + maxnumvar]: column begin and end */
  int32_t *asub;          /* asub[maxnumanz]: row index of each element */
  double *aval;           /* aval[maxnumanz]: value of each element */

  /* bounds: keys KRV_BK_*, infinite sides stored as -+1e30 */
  int32_t *bkc;           /* bkc[maxnumcon] */
  double *blc, *buc;      /* [maxnumcon] */
  int32_t *bkx;           /* bkx[maxnumvar] */
  double *blx, *bux;      /* [maxnumvar] */

  /* cones: cone k holds the variables conemem[conebeg[k] .. coneend[k]) */
  int32_t conesurp;       /* free slots at the end of conemem */
  int32_t *conebeg, *coneend; /* [maxnumcone] */
  int32_t *conetype;      /* conetype[maxnumcone]: KRV_CT_QUAD or KRV_CT_RQUAD */
  double *conepar;        /* conepar[maxnumcone]: stored and returned unchanged */
  int32_t *conemem;       /* conemem[maxnumvar]: member store; NULL while maxnumcone is 0 */
  int32_t *varcone;       /* varcone[maxnumvar]: 1 + cone of the variable, 0 for none; with conemem */

  /* variable types */
  int32_t numintvar;      /* entries of vartype equal to 1 */
  int32_t *vartype;       /* vartype[maxnumvar]: 0 continuous, 1 integer; NULL until a type is set */

  /* names: zero-terminated strings in namebuf; offset 0 is the empty name */
  int32_t objname;        /* offset of the objective name */
  int32_t *nameidx[KRV_PI_MAX];       /* per kind (variables, constraints, cones), of the
                                       * kind's capacity: offset of each item's name */
  struct hashtabl *namemaps[KRV_PI_MAX]; /* name map of each kind over nameidx; NULL until built */
  int32_t namebufsize;    /* bytes of namebuf */
  int32_t namesurp;       /* free bytes at its end */
  char *namebuf;          /* namebuf[namebufsize]; namebuf[0] is always 0 */

  /* parameter values */
  int32_t iparval[KRV_IPAR_MAX];
  double dparval[KRV_DPAR_MAX];
  char *sparval[KRV_SPAR_MAX];     /* owned; NULL reads as "" */

  /* solutions 0 interior, 1 basic, 2 integer; layout in korvasol_store.cpp */
  int32_t prosta[KRV_NUMSOL];
  int32_t solsta[KRV_NUMSOL];
  int32_t soldef[KRV_NUMSOL];      /* 1 when the solution holds a result */
  int32_t *solsk[KRV_NUMSOL];      /* status keys, or NULL */
  double *solval[KRV_NUMSOL];      /* values, or NULL */

  /* simplex support */
  int32_t lustate;                 /* basis indicator; 0 whenever the factorization is invalid */
  struct lufactor *lu;             /* NULL until the simplex path makes it */

  /* pools and log */
  struct bufpool *bufpool;
  int32_t logheader;               /* 1 once the log header of the current run is printed */
  int32_t warncount;               /* warnings echoed for this task, never reset */

  /* information items and run statistics */
  int32_t iinf[KRV_IINF_MAX];
  int32_t istat[KRV_ISTAT_COUNT];  /* run statistics, korva_stat.h */
  double dinf[KRV_DINF_MAX];
  double dstat[KRV_DSTAT_COUNT];

  /* progress and result */
  void *callbackhandle;
  KRVcallbackfunc callbackfunc;    /* host progress function, or NULL */
  int32_t rescode;                 /* response code a run stopped with (4003 after a break);
                                    * cleared when a request starts */
  double reqstart;                 /* monotonic clock (timeext_monotonic) at the start of the
                                    * current request */
  struct errhdl *errhdl;           /* owned; callback KRV_taskfatal */
};

/* ---- environment (korva_env.cpp) ---- */
void *KRV_stdmalloc(size_t bytes);
void KRV_stdfree(void *block);

/* ---- mixed-integer bridge: library loading (korva_global.cpp) ---- */
int KRV_loadglobaloptimizer(krvenv *env);
int KRV_unloadglobaloptimizer(krvenv *env);

/* ---- streams and echo (korvaio_echo.cpp) ---- */
int KRV_vecho(krvenv *env, int whichstream, const char *format, va_list ap);
/* Echoes a response code with its message filled by the arguments. */
int KRV_echocode(krvenv *env, krvtask *task, int code, ...);
int KRV_vechocode(krvenv *env, krvtask *task, int code, va_list ap);
/* Formats the echo line of a code into out (1024 characters). */
void KRV_formatcode(char *out, size_t outlen, int code, const char *msg);
void KRV_findnocase(const char *text, const char *pattern, int *found);
/* Unlinks the file of stream s as KRV_linkfiletostream does with no name. */
void KRV_unlinkfile(krvenv *env, int s);

/* ---- response codes (korvadef_codes.cpp) ---- */
int KRV_codemsg(int code, char *buf);
int KRV_optrestocode(krvtask *task, int trmcode);

/* ---- fatal reports (korvasys_fatal.cpp) ---- */
[[noreturn]] void KRV_fatalerror(krvenv *env, krvtask *task, const char *module,
                                 const char *procname, int32_t line, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
void KRV_assert(krvenv *env, krvtask *task, const char *module, const char *procname,
                int32_t line, int condition);
int KRV_memerror(void *env, const char *where, int32_t line, const char *msg, int32_t code);
int32_t KRV_envfatal(void *env, const char *where, int32_t line, const char *msg, int32_t code);
int32_t KRV_taskfatal(void *task, const char *where, int32_t line, const char *msg,
                      int32_t code);
void KRV_auxnop(void *handle);

/* ---- parameters (korva_param.cpp) ---- */
/* Sets parameter index of partype (KRV_PAR_*_TYPE) from the text value as
 * KRV_putparam does: a string parameter takes the text as it is; a number
 * is the whole text but its outer blanks, or the value of a symbolic
 * constant.  A text that is no value is echoed as 1217 with name; the
 * setter's code otherwise. */
int KRV_putparamtext(krvenv *env, krvtask *task, int partype, int index, const char *name,
                     const char *value);

/* ---- tasks (korva_task.cpp) ---- */
/* Releases every problem array, the names, the pooled buffers, the
 * solutions and the LU object; counts and capacities become 0. */
void KRV_freeprobdata(krvenv *env, krvtask *task);

/* ---- element stores (korvadat_compact.cpp) ---- */
/* Compacts the columns of A from slot 0 in column order and makes room for
 * at least extra more elements; 0 or 1051 (echoed, nothing changed). */
int KRV_expandanz(krvtask *task, int32_t extra);
/* Walks A once, counting rows and classing values; changes nothing, 0. */
int KRV_checka(krvtask *task);
/* Compacts the Q store, objective run first.  grow: room for size more
 * triplets; otherwise capacity exactly size (1243 below the triplets in use).
 * 0, 1243 or 1051 (nothing changed). */
int KRV_resizeqnz(krvtask *task, int grow, int32_t size);
/* Rebuilds namebuf compactly and drops the name maps.  grow: room for size
 * more bytes; otherwise the buffer gets exactly size bytes.  0 or 1051. */
int KRV_chgnamespc(krvtask *task, int grow, int32_t size);

/* ---- problem data (korva_bound.cpp, korva_counts.cpp) ---- */
/* Stores key bk and the bounds it implies (open sides -+KRV_INFINITY, FX
 * takes bl for both sides) for constraint (accmode 1) or variable (accmode
 * 0) i, then normalizes the key.  0, or 1256 / 1257 (not echoed, nothing
 * stored) for an invalid key.  No index check. */
int KRV_storebound(krvtask *task, int accmode, int i, int bk, double bl, double bu);
/* Elements stored in the columns 0 .. numvar-1 of A. */
int64_t KRV_numanz(const krvtask *task);

/* ---- optimizer views (korva_view.cpp) ---- */
struct spmat;
/* Fills the caller's zeroed record *a as a view of the task's A (numvar
 * columns of length numcon over aptrb, aptre, asub, aval; nothing owned).
 * 0 or 1061. */
int KRV_getaview(krvenv *env, krvtask *task, spmat *a);
/* *at = a new row-wise copy of the view a (each row lists its columns in
 * ascending order); release it with spmat_free.  0, or 1051 with *at NULL. */
int KRV_transposea(const spmat *a, spmat **at);

/* ---- cones (korvadat_cone.cpp) ---- */
/* Validates nummem members submem[] for a cone of conetype that is to
 * become cone k.  Success: 0, and every member is flagged in varcone with
 * numcone + 1.  Failure: 1301, 1302, 1303, 1305, 1203 or 1204 (echoed), and
 * no flag of this check is left. */
int KRV_checkcone(krvenv *env, krvtask *task, int k, int conetype, double conepar, int nummem,
                  const int *submem);

/* ---- argument checks (korva_check.cpp) ---- */
int KRV_checkenv(krvenv *env);
int KRV_checktask(krvtask *task);
/* index of item kind 0 variables, 1 constraints, 2 cones against its count:
 * 0, 1203, 1204 (echoed with index and argname), or 1281 for another kind. */
int KRV_chkindex(krvtask *task, const char *argname, int kind, int index);
/* Every indexes[k], k < count, in [first, last): 0, 1203 or 1204 (echoed). */
int KRV_chkindexlist(krvtask *task, const char *argname, int first, int last, int count,
                     const int *indexes);
/* Variable index v at position k of the triplet array argname, against
 * [0, numvar): 0, 1221 or 1222 (echoed). */
int KRV_chktripindex(krvtask *task, const char *argname, int k, int v);
/* keys[k], k < count, each a bound key: 0, or 1256 (accmode 1) / 1257 (accmode 0) echoed. */
int KRV_chkboundkeys(krvtask *task, const char *argname, int accmode, int count,
                     const int *keys);
/* Rewrites *key for infinite sides: 1, or 0 for an invalid key. */
int KRV_normboundkey(int *key, int loinf, int upinf);
/* Normalizes the stored key of constraint (accmode 1) or variable (accmode 0)
 * index: 0, or 1256 / 1257 (not echoed) for an invalid stored key. */
int KRV_normbound(krvtask *task, int accmode, int index);

/* ---- buffer pools (korvabuf_pool.cpp) ---- */
int KRV_makebuffers(krvtask *task);
/* *buf = a lent buffer of at least count elements of size bytes (size < 9),
 * all zero when clean; NULL when *err is nonzero or count*size is 0.
 * Out of memory: *err = 1051, *buf NULL. */
void KRV_getbuf(krvtask *task, int32_t count, int size, int clean, void **buf, int *err);
/* Returns the buffer *buf (not changed) to the pool of its size; clean
 * promises that all its elements are zero.  0. */
int KRV_putbuf(krvtask *task, int size, int clean, void **buf);
/* Releases the pooled buffers; lent ones are released when they return. 0. */
int KRV_releasebuffers(krvtask *task);
/* Releases the pools (fatal when a buffer is still lent); bufpool NULL. 0. */
int KRV_deletebuffers(krvtask *task);

/* ---- names (korvanam_names.cpp) ---- */
/* (Re)builds the name map of kind whichitem: 0, 1280, 1051, or 1071 when two
 * items of the kind share a name (no map is left then). */
int KRV_makenamemap(krvtask *task, int whichitem);
int KRV_dropnamemap(krvtask *task, int whichitem);
/* *bytes: name space worth reserving when namebuf must grow. */
int KRV_namespcneed(krvtask *task, int *bytes);
/* Name of item i of kind whichitem ("" when unnamed); no checks. */
const char *KRV_nameof(const krvtask *task, int whichitem, int i);

/* ---- solutions (korvasol_store.cpp, korvasol_host.cpp) ---- */
int KRV_havesolution(krvtask *task, int whichsol, int *exists);
int KRV_makesolution(krvtask *task, int whichsol);
/* Moves every existing solution to arrays for the new capacities; 0, or
 * 1051 with every solution left as it was. */
int KRV_resizesolution(krvtask *task, int32_t maxnumcon, int32_t maxnumvar, int32_t maxnumcone);
int KRV_freesolution(krvtask *task, int whichsol);
int KRV_freesolutions(krvtask *task);
int KRV_freelu(krvtask *task);
/* Status values and pointers to the sections of a solution; NULL outputs
 * are skipped, sections the solution lacks are NULL. */
int KRV_getsolptrs(krvtask *task, int whichsol, int *prosta, int *solsta, int **skc,
                   int **skx, int **skn, double **xc, double **xx, double **y, double **slc,
                   double **suc, double **slx, double **sux, double **snx);
int KRV_undefsolutions(krvtask *task, int itr, int bas, int basis);
/* Status downgrade of the defined interior and basic solutions after a
 * change of primal (A, bounds) and/or dual (c) data. */
void KRV_downgradesolutions(krvtask *task, int primal, int dual);
int KRV_checksolitem(krvenv *env, krvtask *task, int whichsol, int solitem);
/* Objective value and primal infeasibility of solution whichsol of a
 * quadratic problem (xc and xx): *primalobj = cc'xc + 1/2 xx'Q0 xx + s cfix +
 * c'xx; *maxconinf = max |A xx + 1/2 xx'Qi xx - xc|; *maxbndinf = the largest
 * bound violation (bounds scaled by s), s = 0 for a dual infeasibility
 * certificate, else 1.  Outputs may be NULL.  0, 1236, 1265 (no arrays) or
 * 1051. */
int KRV_chkqosol(krvtask *task, int whichsol, double *primalobj, double *maxbndinf,
                 double *maxconinf);

/* ---- streams (korvaio_echo.cpp) ---- */
/* KRV_echocode through the task's environment; 1061 for a NULL task. */
int KRV_echocodetask(krvtask *task, int code, ...);

/* ---- symbolic constants (korvadef_sym.cpp) ---- */
constexpr int KRV_SYMBCON_NUM = 207;

#endif
