/* The solution file writer and its row filters. */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cpub/strext.h"
#include "cpub/timeext.h"
#include "korva/korvaio_sol.h"
#include "korva/korvasys.h"

namespace {

// Output state shared by the functions that write the file. err is sticky: once a write has
// failed, put drops everything after it, so the callers can write a whole line without checking
// each piece. puttable also looks at err to stop its loop, and KRV_writesolution returns it at the
// end.
struct solout {
  sysfile *file;
  int err; /* 1054 after the first failed write */
};

void put(solout *o, const char *text) {
  if (!o->err && KRV_fputs(o->file, text)) o->err = KRV_RES_ERR_FILE_WRITE;
}

/* A formatted piece without names: numbers, keys and fixed texts. */
void putf(solout *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void putf(solout *o, const char *fmt, ...) {
  // A piece is cut at 255 characters here. Item names, the task name and the objective name can be
  // longer, so they go through put or putname instead.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  put(o, text);
}

/* name left-justified in width columns ("%-*s" for names of any length). */
void putname(solout *o, const char *name, int width) {
  put(o, name);
  static const char blanks[] = "                                ";
  // The padding goes out in runs of at most 32 blanks, each a tail of the array. Width 40 and name
  // "x1" give pad 38: first all 32 blanks, then the tail from offset 26, which is 6 blanks. A name
  // at or above the width gets no padding.
  for (int pad = width - (int)strlen(name); pad > 0; pad -= 32)
    put(o, blanks + (pad >= 32 ? 0 : 32 - pad));
}

bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

struct filter {
  int mode;
  double t;
};

// A row must pass both filters. A relative filter leaves an item without that bound alone; with bl
// = 2 and a lower threshold of 0.5, x must be at least 2.5. The comparisons are negated so that a
// NaN activity fails them.
bool passes(const filter &lo, const filter &up, int bk, double bl, double bu, double x) {
  if (lo.mode == KRV_SOLFILTER_ABS && !(x >= lo.t)) return false;
  if (lo.mode == KRV_SOLFILTER_REL && haslower(bk) && !(x >= bl + lo.t)) return false;
  if (up.mode == KRV_SOLFILTER_ABS && !(x <= up.t)) return false;
  if (up.mode == KRV_SOLFILTER_REL && hasupper(bk) && !(x <= bu - up.t)) return false;
  return true;
}

/* Name of item i as written. */
const char *itemname(const krvtask *task, int kind, int i, char *gen) {
  // The result points either at the task's own name or into gen, so gen must have 24 bytes and
  // outlive the use of the result.
  const char *s = KRV_nameof(task, kind, i);
  return s[0] ? s : KRV_solgenericname(kind, i, gen);
}

/* One table: rows of kind (constraints or variables) that pass the filters. */
struct table {
  int kind, count;
  const int32_t *bk;
  const double *bl, *bu;
  const int *sk;
  const double *x;
  const double *duals[3]; /* written after the limits, NULL ends the list */
  filter lo, up;
};

void puttable(krvtask *task, solout *o, const table &tb, int width, int keepbas) {
  char gen[24], key[8];
  for (int i = 0; i < tb.count && !o->err; ++i) {
    const int bk = tb.bk[i];
    const double x = tb.x[i];
    // With keepbas set, a basic item is written whatever the filters say.
    if (!(keepbas && tb.sk[i] == KRV_SK_BAS) && !passes(tb.lo, tb.up, bk, tb.bl[i], tb.bu[i], x))
      continue;
    // A key without a text does not stop the table; its row goes out with "UN".
    if (KRV_sktostr(task->env, tb.sk[i], key)) strcpy(key, "UN");
    // The index is the item's position in the task, not a count of rows written, so filtered
    // tables have gaps. The reader needs it to find an unnamed item, whose generic name it accepts
    // only at that index.
    putf(o, "%-6d ", i + 1);
    putname(o, itemname(task, tb.kind, i, gen), width);
    putf(o, " %-2s %-18.8e", key, x);
    // An open side still fills its column with "NONE". The reader splits a row at blanks and
    // counts the fields, so a column left out would shift the duals into the wrong places.
    if (haslower(bk)) putf(o, " %-18.8e", tb.bl[i]);
    else putf(o, " %-18s", "NONE");
    if (hasupper(bk)) putf(o, " %-18.8e", tb.bu[i]);
    else putf(o, " %-18s", "NONE");
    for (int d = 0; d < 3 && tb.duals[d]; ++d) putf(o, " %-18.8e", tb.duals[d][i]);
    put(o, "\n");
  }
}

// The widths here must stay equal to those in puttable, or the titles no longer stand over their
// columns. The titles must also stay on one line, since the reader drops just one line after a
// table's heading.
void putcolumns(solout *o, int width, bool duals, bool conic) {
  putf(o, "%-6s ", "INDEX");
  putname(o, "NAME", width);
  putf(o, " %-2s %-18s %-18s %-18s", "AT", "ACTIVITY", "LOWER LIMIT", "UPPER LIMIT");
  if (duals) putf(o, " %-18s %-18s", "DUAL LOWER", "DUAL UPPER");
  if (conic) putf(o, " %-18s", "DUAL CONIC");
  put(o, "\n");
}

void putheader(krvtask *task, solout *o, int whichsol, int prosta, int solsta) {
  krvenv *env = task->env;
  char text[KRV_MAX_STR_LEN];
  putf(o, "%-20s: ", "NAME");
  put(o, task->taskname ? task->taskname : "");
  put(o, "\n");
  // A status that has no text leaves the value empty, but its line is still written.
  if (KRV_prostatostr(env, prosta, text)) text[0] = '\0';
  putf(o, "%-20s: %s\n", "PROBLEM STATUS", text);
  if (KRV_solstatostr(env, solsta, text)) text[0] = '\0';
  putf(o, "%-20s: %s\n", "SOLUTION STATUS", text);
  putf(o, "%-20s: ", "OBJECTIVE NAME");
  put(o, task->namebuf ? task->namebuf + task->objname : "");
  put(o, "\n");
  /* a measure that cannot be made is written as 0 */
  double pobj = 0.0, dobj = 0.0;
  if (KRV_getprimalobj(env, task, whichsol, &pobj)) pobj = 0.0;
  putf(o, "%-20s: %-18.8e\n", "PRIMAL OBJECTIVE", pobj);
  if (whichsol == KRV_SOL_INT) return;
  if (KRV_getdualobj(env, task, whichsol, &dobj)) dobj = 0.0;
  putf(o, "%-20s: %-18.8e\n", "DUAL OBJECTIVE", dobj);
}

/* The width of the name column: 16 or the longest name written. */
int namewidth(const krvtask *task) {
  size_t w = 16;
  char gen[24];
  // Items that the filters will leave out count too, and both tables share the result. If the
  // longest name has 20 characters the width is 20; if it has 5, the width is 16.
  for (int kind : {KRV_PI_CON, KRV_PI_VAR}) {
    const int count = kind == KRV_PI_CON ? task->numcon : task->numvar;
    for (int i = 0; i < count; ++i) {
      const size_t len = strlen(itemname(task, kind, i, gen));
      if (len > w) w = len;
    }
  }
  return w > (size_t)INT32_MAX ? INT32_MAX : (int)w;
}

/* The file's parts as the switches and filters of whichsol say: 0, or the
 * code of the solution lookup. */
int putsolution(krvtask *task, solout *o, int whichsol) {
  // These three tables are indexed by whichsol, so their entries must keep the order of the
  // solution numbers. The range check is made in KRV_writesolution.
  static const int head[KRV_NUMSOL] = {KRV_IPAR_WRITE_SOL_HEAD, KRV_IPAR_WRITE_BAS_HEAD,
                                       KRV_IPAR_WRITE_INT_HEAD};
  static const int cons[KRV_NUMSOL] = {KRV_IPAR_WRITE_SOL_CONSTRAINTS,
                                       KRV_IPAR_WRITE_BAS_CONSTRAINTS,
                                       KRV_IPAR_WRITE_INT_CONSTRAINTS};
  static const int vars[KRV_NUMSOL] = {KRV_IPAR_WRITE_SOL_VARIABLES, KRV_IPAR_WRITE_BAS_VARIABLES,
                                       KRV_IPAR_WRITE_INT_VARIABLES};
  krvenv *env = task->env;
  const int32_t *ip = task->iparval;
  filter f[4];
  static const int fpar[4] = {KRV_SPAR_SOL_FILTER_XC_LOW, KRV_SPAR_SOL_FILTER_XC_UPR,
                              KRV_SPAR_SOL_FILTER_XX_LOW, KRV_SPAR_SOL_FILTER_XX_UPR};
  // Even k are the lower filters and odd k the upper ones: f[0] and f[1] serve the constraints,
  // f[2] and f[3] the variables. All four are parsed even when a table is switched off, so a bad
  // text is warned about in either case.
  for (int k = 0; k < 4; ++k)
    KRV_parsesolfilter(env, task, k % 2 == 0, task->sparval[fpar[k]], &f[k].mode, &f[k].t);

  int prosta = 0, solsta = 0, *skc = nullptr, *skx = nullptr;
  double *xc = nullptr, *xx = nullptr, *slc = nullptr, *suc = nullptr, *slx = nullptr,
         *sux = nullptr, *snx = nullptr;
  const int r = KRV_getsolptrs(task, whichsol, &prosta, &solsta, &skc, &skx, nullptr, &xc, &xx,
                               nullptr, &slc, &suc, &slx, &sux, &snx);
  if (r) return r;
  const int width = namewidth(task);
  const bool duals = whichsol != KRV_SOL_INT;
  const bool conic = whichsol == KRV_SOL_ITR && task->numcone > 0;
  if (ip[head[whichsol]]) putheader(task, o, whichsol, prosta, solsta);
  if (ip[cons[whichsol]]) {
    // The heading must start its line, because the reader compares the beginning of the line with
    // the word.
    put(o, "\nCONSTRAINTS\n");
    putcolumns(o, width, duals, false);
    table tb{KRV_PI_CON, task->numcon, task->bkc, task->blc, task->buc, skc, xc,
             {duals ? slc : nullptr, duals ? suc : nullptr, nullptr}, f[0], f[1]};
    puttable(task, o, tb, width, ip[KRV_IPAR_FILTER_KEEP_SK_BAS]);
  }
  if (ip[vars[whichsol]]) {
    put(o, "\nVARIABLES\n");
    // The integer solution gets an empty line in place of the titles. Without it the reader would
    // take the first variable's row for the header and skip it.
    if (duals) putcolumns(o, width, true, conic);
    else put(o, "\n");
    table tb{KRV_PI_VAR, task->numvar, task->bkx, task->blx, task->bux, skx, xx,
             {duals ? slx : nullptr, duals ? sux : nullptr, conic ? snx : nullptr}, f[2], f[3]};
    puttable(task, o, tb, width, ip[KRV_IPAR_FILTER_KEEP_SK_BAS]);
  }
  return KRV_RES_OK;
}

}  // namespace

const char *KRV_solgenericname(int whichitem, int i, char *buf) {
  // Item 0 becomes "c1" or "x1". The letter, at most ten digits and the end mark fit well within
  // 24 bytes.
  snprintf(buf, 24, "%c%d", whichitem == KRV_PI_CON ? 'c' : 'x', i + 1);
  return buf;
}

const char *KRV_solfilename(krvtask *task, int whichsol, const char *filename,
                            const char *verb) {
  static const int namepar[KRV_NUMSOL] = {KRV_SPAR_ITR_SOL_FILE_NAME, KRV_SPAR_BAS_SOL_FILE_NAME,
                                          KRV_SPAR_INT_SOL_FILE_NAME};
  // The pointer returned is the caller's own string or the task's parameter, not a copy, so it is
  // good only as long as they are.
  const char *name = filename && filename[0] ? filename : task->sparval[namepar[whichsol]];
  if (!name) name = "";
  /* the name goes out as plain text, never as a format */
  KRV_echo(task->env, KRV_STREAM_MSG, "%s solution file - ", verb);
  KRV_echo(task->env, KRV_STREAM_MSG, "%s", name);
  KRV_echo(task->env, KRV_STREAM_MSG, "%s", "\n");
  return name;
}

int KRV_parsesolfilter(krvenv *env, krvtask *task, int lower, const char *text, int *mode,
                       double *threshold) {
  const char *given = text ? text : "";
  const char *s = given + strspn(given, " ");
  *threshold = 0.0;
  if (!s[0]) {
    *mode = KRV_SOLFILTER_OFF;
    return KRV_RES_OK;
  }
  // Only the sign that belongs to the side makes the filter relative. For a lower filter "+0.5" is
  // relative with 0.5, while "-3" is absolute with -3.
  const bool rel = s[0] == (lower ? '+' : '-');
  *mode = rel ? KRV_SOLFILTER_REL : KRV_SOLFILTER_ABS;
  if (!strext_todouble(rel ? s + 1 : s, threshold))
    KRV_echocode(env, task, KRV_RES_WRN_SOL_FILTER, given);
  return KRV_RES_OK;
}

int KRV_writesolution(KRVenv_t, KRVtask_t task, int whichsol, const char *filename) {
  int r = KRV_checktask(task);
  if (r) return r;
  cputimer start;
  timeext_start(&start);
  krvenv *env = task->env;
  if (whichsol < KRV_SOL_ITR || whichsol > KRV_SOL_INT) {
    KRV_echocodetask(task, KRV_RES_ERR_WHICHSOL, whichsol);
    return KRV_RES_ERR_WHICHSOL;
  }
  // The code of the lookup is not looked at; isdef starts at 0 so that a lookup which sets nothing
  // counts as undefined.
  int isdef = 0;
  KRV_solutiondef(env, task, whichsol, &isdef);
  if (!isdef) {
    KRV_echocodetask(task, KRV_RES_ERR_UNDEF_SOLUTION, whichsol);
    return KRV_RES_ERR_UNDEF_SOLUTION;
  }
  const char *name = KRV_solfilename(task, whichsol, filename, "Writing");
  // No name at all means that no file is wanted, which counts as success.
  if (!name[0]) return KRV_RES_OK;
  solout o{nullptr, 0};
  r = KRV_fopen(task, name, 1, 0, -1, &o.file);
  if (r == 0) {
    r = putsolution(task, &o, whichsol);
    if (!r) r = o.err;
  }
  // The close is reached after a failed open too, with o.file starting as NULL. Its code is
  // returned only when nothing failed earlier, so the first error wins.
  const int rc = KRV_fclose(&o.file);
  if (!r) r = rc;
  KRV_echotask(task, KRV_STREAM_MSG, "done writing. Time: %.2f\n\n", timeext_secsince(&start));
  return r;
}
