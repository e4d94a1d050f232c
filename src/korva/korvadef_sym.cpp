/* Symbolic constants, converters between codes and texts, version, exit
 * function and the interface allocation functions. */
#include <array>
#include <cstdlib>
#include <cstring>

#include "korva/korva_int.h"

namespace {

// Integer and double constants share this row: text is null for an integer, whose value counts,
// and set for a double. The field listed must be 0 or 1, because count_listed adds it up.
struct symrow {
  const char *name;
  int value;
  const char *text; /* value text of the double constant, else NULL */
  int listed;       /* offered to hosts by index */
};

// Double constants get listed 0, so they can be found by name but never by index.
constexpr symrow symvaltab[] = {
#define KRV_SYMI(n, l) {#n, n, nullptr, l},
#define KRV_SYMD(n, t) {#n, 0, t, 0},
#include "korva/korvadef_symtab.inc"
};

// The reduced form of a listed constant that is sorted and served by index.
struct symcon {
  const char *name;
  int value;
};

// Compares like strcmp but can run at compile time, which the sort of the table needs. The
// unsigned casts give byte order; for ab against abc the result is 0 - 99, so the shorter name
// comes first.
constexpr int cstr_cmp(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

constexpr int cstr_len(const char *a) {
  int n = 0;
  while (a[n]) ++n;
  return n;
}

constexpr int count_listed() {
  int n = 0;
  for (const symrow &r : symvaltab) n += r.listed;
  return n;
}
// The array below has exactly this many slots: more listed rows would overrun it and fewer would
// leave entries with a null name.
static_assert(count_listed() == KRV_SYMBCON_NUM, "the listed constants are 207");

/* The listed constants sorted by name in byte order. */
constexpr std::array<symcon, KRV_SYMBCON_NUM> make_symbcontab() {
  std::array<symcon, KRV_SYMBCON_NUM> t{};
  int k = 0;
  for (const symrow &r : symvaltab)
    if (r.listed) t[k++] = symcon{r.name, r.value};
  // Insertion sort: larger names move up one slot until x fits. With B, D, A the last step moves D
  // and B up and puts A in slot 0.
  for (int i = 1; i < KRV_SYMBCON_NUM; ++i) {
    symcon x = t[i];
    int j = i - 1;
    while (j >= 0 && cstr_cmp(t[j].name, x.name) > 0) {
      t[j + 1] = t[j];
      --j;
    }
    t[j + 1] = x;
  }
  return t;
}
// Hosts address constants by their position here, so a newly listed name shifts the index of every
// name that sorts after it.
constexpr std::array<symcon, KRV_SYMBCON_NUM> symbcontab = make_symbcontab();

// The length leaves out the terminator, so a host needs one byte more than this for the longest
// name.
constexpr int symbcon_maxlen() {
  int m = 0;
  for (const symcon &c : symbcontab) m = cstr_len(c.name) > m ? cstr_len(c.name) : m;
  return m;
}
static_assert(symbcon_maxlen() == 35, "longest listed name has 35 characters");

/* Value names of enumerated integer parameters. */
struct valname {
  int param;
  int value;
  const char *name;
};

// The operand of # is not macro-expanded, so the text is the constant's name and not its number.
#define VN(p, v) {p, v, #v}
// The key is the pair of parameter and value, since the same constant can serve several
// parameters: KRV_OPTIMIZER_FREE appears under three of them.
constexpr valname ipar_valnames[] = {
    VN(KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_FREE),
    VN(KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT),
    VN(KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE),
    VN(KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX),
    VN(KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_CONIC),
    VN(KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MIN),
    VN(KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX),
    VN(KRV_IPAR_INTPNT_STARTING_POINT, KRV_STARTING_POINT_FREE),
    VN(KRV_IPAR_INTPNT_STARTING_POINT, KRV_STARTING_POINT_CONSTANT),
    VN(KRV_IPAR_INTPNT_SCALING, KRV_SCALING_FREE),
    VN(KRV_IPAR_INTPNT_SCALING, KRV_SCALING_NONE),
    VN(KRV_IPAR_INTPNT_SCALING, KRV_SCALING_MODERATE),
    VN(KRV_IPAR_INTPNT_SCALING, KRV_SCALING_AGGRESIVE),
    VN(KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_FREE),
    VN(KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL),
    VN(KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_DUAL),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_FREE),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_APPMINLOC1),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_APPMINLOC2),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_GRAPHPAR),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_EXTERNAL),
    VN(KRV_IPAR_INTPNT_ORDER_METHOD, KRV_ORDER_METHOD_NONE),
    VN(KRV_IPAR_SIM_PRIMAL_SELECTION, KRV_SIM_SELECTION_FREE),
    VN(KRV_IPAR_SIM_PRIMAL_SELECTION, KRV_SIM_SELECTION_FULL),
    VN(KRV_IPAR_SIM_PRIMAL_SELECTION, KRV_SIM_SELECTION_ASE),
    VN(KRV_IPAR_MIO_MODE, KRV_MIO_MODE_IGNORED),
    VN(KRV_IPAR_MIO_MODE, KRV_MIO_MODE_SATISFIED),
    VN(KRV_IPAR_MIO_MODE, KRV_MIO_MODE_LAZY),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_FREE),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_FIRST),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_BEST),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_WORST),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_HYBRID),
    VN(KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_PSEUDO),
    VN(KRV_IPAR_MIO_BRANCH_DIR, KRV_MIO_BRANCH_FREE),
    VN(KRV_IPAR_MIO_BRANCH_DIR, KRV_MIO_BRANCH_UP),
    VN(KRV_IPAR_MIO_BRANCH_DIR, KRV_MIO_BRANCH_DOWN),
    VN(KRV_IPAR_MIO_ROOT_OPTIMIZER, KRV_OPTIMIZER_FREE),
    VN(KRV_IPAR_MIO_ROOT_OPTIMIZER, KRV_OPTIMIZER_INTPNT),
    VN(KRV_IPAR_MIO_ROOT_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX),
    VN(KRV_IPAR_MIO_ROOT_OPTIMIZER, KRV_OPTIMIZER_DUAL_SIMPLEX),
    VN(KRV_IPAR_MIO_NODE_OPTIMIZER, KRV_OPTIMIZER_FREE),
    VN(KRV_IPAR_MIO_NODE_OPTIMIZER, KRV_OPTIMIZER_INTPNT),
    VN(KRV_IPAR_MIO_NODE_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX),
    VN(KRV_IPAR_MIO_NODE_OPTIMIZER, KRV_OPTIMIZER_DUAL_SIMPLEX),
    VN(KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_NONE),
    VN(KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_ROOT),
    VN(KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_INT),
    VN(KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_INT_REL),
    VN(KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_EXTENSION),
    VN(KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS),
    VN(KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_LP),
    VN(KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_KBT),
    VN(KRV_IPAR_WRITE_DATA_FORMAT, KRV_DATA_FORMAT_EXTENSION),
    VN(KRV_IPAR_WRITE_DATA_FORMAT, KRV_DATA_FORMAT_MPS),
    VN(KRV_IPAR_WRITE_DATA_FORMAT, KRV_DATA_FORMAT_LP),
    VN(KRV_IPAR_WRITE_DATA_FORMAT, KRV_DATA_FORMAT_KBT),
    VN(KRV_IPAR_READ_Q_MODE, KRV_Q_READ_ADD),
    VN(KRV_IPAR_READ_Q_MODE, KRV_Q_READ_DROP_LOWER),
    VN(KRV_IPAR_READ_Q_MODE, KRV_Q_READ_DROP_UPPER),
    VN(KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_STRICT),
    VN(KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_RELAXED),
    VN(KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_FREE),
};
#undef VN

/* Parameters whose values are KRV_OFF and KRV_ON. */
constexpr int ipar_switches[] = {
    KRV_IPAR_CHECK_CTRL_C,           KRV_IPAR_INTPNT_DIFF_STEP,
    KRV_IPAR_INTPNT_BASIS,           KRV_IPAR_PRESOLVE_USE,
    KRV_IPAR_PRESOLVE_CHECK_LINDEP,  KRV_IPAR_PRESOLVE_ELIMINATOR,
    KRV_IPAR_SIM_CRASH,              KRV_IPAR_MIO_KEEP_BASIS,
    KRV_IPAR_READ_DATA_COMPRESSED,   KRV_IPAR_READ_KEEP_FREE_CON,
    KRV_IPAR_MPS_READ_RELAX,         KRV_IPAR_MPS_READ_FAST,
    KRV_IPAR_MPS_READ_KEEP_INT,      KRV_IPAR_WRITE_DATA_PARAM,
    KRV_IPAR_WRITE_FREE_CON,         KRV_IPAR_WRITE_GENERIC_NAMES,
    KRV_IPAR_WRITE_STRICT_MPS,       KRV_IPAR_WRITE_INT_MPS,
    KRV_IPAR_LP_WRITE_STRICT_FORMAT, KRV_IPAR_LP_WRITE_QUOTED_NAMES,
    KRV_IPAR_WRITE_SOL_HEAD,         KRV_IPAR_WRITE_SOL_CONSTRAINTS,
    KRV_IPAR_WRITE_SOL_VARIABLES,    KRV_IPAR_WRITE_BAS_HEAD,
    KRV_IPAR_WRITE_BAS_CONSTRAINTS,  KRV_IPAR_WRITE_BAS_VARIABLES,
    KRV_IPAR_WRITE_INT_HEAD,         KRV_IPAR_WRITE_INT_CONSTRAINTS,
    KRV_IPAR_WRITE_INT_VARIABLES,    KRV_IPAR_INFEAS_REPORT_AUTO,
    KRV_IPAR_FILTER_KEEP_SK_BAS,     KRV_IPAR_FILTER_KEEP_RANGED,
};

// In this and the following text tables the position is the code, so an entry may not be moved,
// and a new one belongs at the end unless the codes change with it.
const char *const probtype_text[] = {
    "LO (linear optimization problem)",
    "QO (quadratic optimization problem)",
    "QCQO (quadratically constrained optimization problem)",
    "GECO (general convex optimization problem)",
    "CONIC (conic optimization problem)",
    "MIXED (mixed nonlinear and conic optimization problem)"};
const char *const prosta_text[] = {"UNKNOWN",
                                   "PRIMAL_AND_DUAL_FEASIBLE",
                                   "PRIMAL_FEASIBLE",
                                   "DUAL_FEASIBLE",
                                   "PRIMAL_INFEASIBLE",
                                   "DUAL_INFEASIBLE",
                                   "PRIMAL_AND_DUAL_INFEASIBLE",
                                   "ILL_POSED",
                                   "NEAR_PRIMAL_AND_DUAL_FEASIBLE",
                                   "NEAR_PRIMAL_FEASIBLE",
                                   "NEAR_DUAL_FEASIBLE"};
// Entry 7 is written with a blank where the other compound texts have underscores; code that
// compares these texts must keep to that.
const char *const solsta_text[] = {"UNKNOWN",
                                   "OPTIMAL",
                                   "PRIMAL_FEASIBLE",
                                   "DUAL_FEASIBLE",
                                   "PRIMAL_AND_DUAL_FEASIBLE",
                                   "PRIMAL_INFEASIBLE",
                                   "DUAL_INFEASIBLE",
                                   "INTEGER OPTIMAL",
                                   "NEAR_OPTIMAL",
                                   "NEAR_PRIMAL_FEASIBLE",
                                   "NEAR_DUAL_FEASIBLE",
                                   "NEAR_PRIMAL_AND_DUAL_FEASIBLE"};
const char *const bk_text[] = {"LO", "UP", "FX", "FR", "RA"};
// Used in both directions, by KRV_sktostr and KRV_strtosk, so the texts must stay distinct.
const char *const sk_text[] = {"UN", "BS", "SB", "LL", "UL", "EQ", "**"};
// KRV_strtoconetype matches these as prefixes, so no entry may be the beginning of a later one.
const char *const conetype_text[] = {"KRV_CT_QUAD", "KRV_CT_RQUAD"};

template <size_t N>
constexpr int count(const char *const (&)[N]) {
  // The length is deduced from the array type, so the range checks follow the tables when they
  // grow, and a plain pointer does not compile.
  return (int)N;
}

}  // namespace

// Returns 1 when the name is known and 0 otherwise, and writes the value as text. Unlisted
// constants are found too, since the search runs over symvaltab.
int KRV_symnamtovalue(const char *name, char *value) {
  // Cleared before the name is tested, so an unknown or null name leaves an empty text.
  if (value) value[0] = '\0';
  if (!name) return 0;
  // These rows keep the order of the included table, not name order, hence the linear search.
  for (const symrow &r : symvaltab)
    if (strcmp(r.name, name) == 0) {
      if (value) {
        if (r.text)
          strcpy(value, r.text);
        else
          snprintf(value, KRV_MAX_STR_LEN, "%d", r.value);
      }
      return 1;
    }
  return 0;
}

// Both outputs are zeroed before the environment is tested, so a host that ignores the error reads
// 0 and not garbage.
int KRV_getsymbcondim(KRVenv_t env, int *num, int *maxlen) {
  if (num) *num = 0;
  if (maxlen) *maxlen = 0;
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (num) *num = KRV_SYMBCON_NUM;
  if (maxlen) *maxlen = symbcon_maxlen();
  return KRV_RES_OK;
}

/* Through the task when there is one (its warning count applies), else
 * through the environment. */
static void symbcon_echo(krvenv *env, krvtask *task, int code, ...) {
  va_list ap;
  va_start(ap, code);
  // With a task its own environment is used, and the env argument is not consulted.
  KRV_vechocode(task ? task->env : env, task, code, ap);
  va_end(ap);
}

// Serves entry i of the sorted table. A name that does not fit is cut and reported with a warning,
// while an index out of range is an error that leaves name and value untouched.
int KRV_getsymbcon(KRVenv_t env, KRVtask_t task, int i, int maxlen, char *name, int *value) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (i < 0) {
    symbcon_echo(env, task, KRV_RES_ERR_INDEX_IS_TOO_SMALL, i, "i");
    return KRV_RES_ERR_INDEX_IS_TOO_SMALL;
  }
  if (i >= KRV_SYMBCON_NUM) {
    symbcon_echo(env, task, KRV_RES_ERR_INDEX_IS_TOO_LARGE, i, "i");
    return KRV_RES_ERR_INDEX_IS_TOO_LARGE;
  }
  const symcon &c = symbcontab[i];
  // Set before the length test, so the value is valid even when the warning is returned.
  if (value) *value = c.value;
  int len = (int)strlen(c.name);
  if (name && maxlen > 0) {
    strncpy(name, c.name, (size_t)maxlen);
    // strncpy leaves no terminator when it fills the buffer. For a name of 35 characters, maxlen
    // 10 puts the terminator at 9 and keeps 9 characters, while maxlen 40 puts it at 35.
    name[maxlen - 1 < len ? maxlen - 1 : len] = '\0';
  }
  // Only maxlen is tested, so a call with a null name and maxlen 0 also gets the warning.
  if (maxlen < len + 1) {
    symbcon_echo(env, task, KRV_RES_WRN_NAME_MAX_LEN, len, maxlen);
    return KRV_RES_WRN_NAME_MAX_LEN;
  }
  return KRV_RES_OK;
}

// Tries the enumerated parameters first, then the switches. A pair found in neither leaves an
// empty text and still returns KRV_RES_OK, so callers must test the text.
int KRV_iparvaltosymnam(KRVenv_t, int param, int value, char *symbolicname) {
  if (!symbolicname) return KRV_RES_OK;
  symbolicname[0] = '\0';
  for (const valname &v : ipar_valnames)
    if (v.param == param && v.value == value) {
      strcpy(symbolicname, v.name);
      return KRV_RES_OK;
    }
  // A switch with a value other than KRV_OFF and KRV_ON falls through to the empty text.
  for (int p : ipar_switches)
    if (p == param && (value == KRV_OFF || value == KRV_ON)) {
      strcpy(symbolicname, value == KRV_ON ? "KRV_ON" : "KRV_OFF");
      return KRV_RES_OK;
    }
  return KRV_RES_OK;
}

// A code out of range is reported in the text alone; the return value stays KRV_RES_OK.
int KRV_probtypetostr(KRVenv_t env, int probtype, char *str) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (str)
    strcpy(str, probtype >= 0 && probtype < count(probtype_text) ? probtype_text[probtype]
                                                                  : "INVALID");
  return KRV_RES_OK;
}

// Accepts a null environment, unlike KRV_probtypetostr. An unknown status is printed with its
// number, so 42 gives INVALID CODE(42).
int KRV_prostatostr(KRVenv_t, int prosta, char *str) {
  if (!str) return KRV_RES_OK;
  if (prosta >= 0 && prosta < count(prosta_text))
    strcpy(str, prosta_text[prosta]);
  else
    snprintf(str, KRV_MAX_STR_LEN, "INVALID CODE(%d)", prosta);
  return KRV_RES_OK;
}

int KRV_solstatostr(KRVenv_t, int solsta, char *str) {
  if (!str) return KRV_RES_OK;
  if (solsta >= 0 && solsta < count(solsta_text))
    strcpy(str, solsta_text[solsta]);
  else
    snprintf(str, KRV_MAX_STR_LEN, "INVALID code(%d)", solsta);
  return KRV_RES_OK;
}

// An invalid key gives both an empty text and an error code. The check also works with a null str,
// which makes the call a plain validity test.
int KRV_bktostr(KRVenv_t env, int bk, char *str) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  bool ok = bk >= 0 && bk < count(bk_text);
  if (str) strcpy(str, ok ? bk_text[bk] : "");
  return ok ? KRV_RES_OK : KRV_RES_ERR_INV_BK;
}

int KRV_sktostr(KRVenv_t env, int sk, char *str) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  bool ok = sk >= 0 && sk < count(sk_text);
  if (str) strcpy(str, ok ? sk_text[sk] : "");
  return ok ? KRV_RES_OK : KRV_RES_ERR_INV_SK;
}

// The text must match in full: LL gives 3. A miss stores the table length, 7, in sk along with the
// error, so sk must not be used as an index unless the call succeeded.
int KRV_strtosk(KRVenv_t env, const char *str, int *sk) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  int k = 0;
  while (k < count(sk_text) && !(str && strcmp(str, sk_text[k]) == 0)) ++k;
  // A null str never matches, so it ends here with the same 7.
  if (sk) *sk = k;
  return k < count(sk_text) ? KRV_RES_OK : KRV_RES_ERR_INV_SK_STR;
}

// An invalid type returns before str is written, whereas KRV_bktostr empties the text.
int KRV_conetypetostr(KRVenv_t env, int conetype, char *str) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (conetype < 0 || conetype >= count(conetype_text)) return KRV_RES_ERR_CONE_TYPE;
  if (str) strcpy(str, conetype_text[conetype]);
  return KRV_RES_OK;
}

// Only the beginning of str is compared, so text after the type name is accepted. On a miss
// conetype keeps its old value.
int KRV_strtoconetype(KRVenv_t env, const char *str, int *conetype) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  for (int k = 0; str && k < count(conetype_text); ++k)
    if (strncmp(str, conetype_text[k], strlen(conetype_text[k])) == 0) {
      if (conetype) *conetype = k;
      return KRV_RES_OK;
    }
  return KRV_RES_ERR_CONE_TYPE_STR;
}

int KRV_getversion(KRVenv_t, int *major, int *minor, int *revision, int *build) {
  if (major) *major = 2;
  if (minor) *minor = 1;
  if (revision) *revision = 18;
  if (build) *build = 4;
  return KRV_RES_OK;
}

// The function and its handle are replaced together; the call only stores them.
int KRV_putexitfunc(KRVenv_t env, KRVexitfunc exitfunc, void *handle) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  env->exitfunc = exitfunc;
  env->exithandle = handle;
  return KRV_RES_OK;
}

// Without an environment there is no allocator to use, so the interface allocation functions print
// their name and end the process.
[[noreturn]] static void nullenv_exit(const char *who) {
  printf("%s\n", who);
  fflush(stdout);
  exit(SYS_FATAL_STATUS);
}

void *KRV_calloc(KRVenv_t env, int num, int size) {
  if (!env) nullenv_exit("KRV_calloc");
  // Besides giving null for an empty request, this keeps a negative count from becoming a huge
  // size_t in the casts below.
  if (num <= 0 || size <= 0) return nullptr;
  return memman_calloc(env->mm, (size_t)num, (size_t)size);
}

// A null str gives null, and so does a failed allocation, so a caller that passes text must still
// test the result.
char *KRV_strdup(KRVenv_t env, const char *str) {
  if (!env) nullenv_exit("KRV_strdup");
  if (!str) return nullptr;
  // The terminator is counted, so the memcpy below brings it along.
  size_t n = strlen(str) + 1;
  char *p = static_cast<char *>(memman_calloc(env->mm, n, 1));
  if (p) memcpy(p, str, n);
  return p;
}

// The block goes back to the allocator of env, so it must be the environment that KRV_calloc or
// KRV_strdup was given.
void KRV_free(KRVenv_t env, void *block) {
  if (!env) nullenv_exit("KRV_free");
  memman_free(env->mm, block);
}

// The new extension comes without a dot: data/run.mps with sol becomes data/run.sol. The change is
// made in place, so the buffer must have room for the longer name, a possible added dot and the
// terminator.
void KRV_replacefileext(KRVenv_t, char *filename, const char *newextension) {
  if (!filename || !newextension) return;
  size_t n = strlen(filename);
  /* the extension can only follow the last directory separator */
  size_t base = 0;
  // Both kinds of separator count on every platform. In a.b/run the dot belongs to the directory,
  // so the result is a.b/run.sol.
  for (size_t k = 0; k < n; ++k)
    if (filename[k] == '/' || filename[k] == '\\') base = k + 1;
  // Walks back to just behind the last dot of the file name, or to base when there is none. A name
  // ending in a dot stops at once and gets the extension appended.
  size_t k = n;
  while (k > base && filename[k - 1] != '.') --k;
  if (k > base) {
    strcpy(filename + k, newextension);
  } else {
    // The dot overwrites the terminator, and the strcpy behind it supplies a new one.
    filename[n] = '.';
    strcpy(filename + n + 1, newextension);
  }
}
