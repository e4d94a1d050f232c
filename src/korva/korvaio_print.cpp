/* Printouts of a task on a stream: a range of its problem data as tables,
 * and every parameter with its value and bounds. */
#include <cstdarg>

#include "korva/korva_int.h"

namespace {

// Free and upper-only keys have no lower bound, so whatever number the bound array holds for them
// is not shown.
bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Names may be longer than a formatted line: the echo takes any length. */
struct printer {
  krvenv *env;
  int stream;
  // The format attribute counts the implicit object as argument 1, so fmt is 2 and the variadic
  // arguments start at 3.
  void operator()(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Both branches fill one space plus 16 characters, which keeps the columns aligned: 1.5 prints
  // as 1.500000e+00 padded to 16, a missing bound as NONE padded likewise.
  void bound(bool has, double v) const {
    if (has) (*this)(" %-16.6e", v);
    else (*this)(" %-16s", "NONE");
  }
};

void printer::operator()(const char *fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  KRV_vecho(env, stream, fmt, ap);
  va_end(ap);
}

/* [first, last) within [0, count]: a first index below 1 becomes 0, a
 * last one at or above count becomes count. */
void clamp(int count, int *first, int *last) {
  // With count 5, the range -2 to 9 becomes [0, 5). A first index past the end is left alone: 7 to
  // 9 becomes 7 to 5, and the callers' loops then run zero times.
  if (*first < 1) *first = 0;
  if (*last >= count) *last = count;
}

// Prints the triplets as stored, without sorting or merging. Both indices must lie in the variable
// range, so with the range [0, 3) an entry at (4, 1) is left out.
void printquad(const printer &p, const krvtask *t, int beg, int end, int firstj, int lastj) {
  for (int k = beg; k < end; ++k) {
    const int i = t->qsubi[k], j = t->qsubj[k];
    if (i >= firstj && i < lastj && j >= firstj && j < lastj) p(" %e[%d,%d]\n", t->qval[k], i, j);
  }
}

}  // namespace

// Index ranges are half-open. The environment argument and the three unnamed flags are ignored;
// output goes through the task's own environment, which is read only after the task check has
// passed.
int KRV_printdata(KRVenv_t, KRVtask_t task, int whichstream, int firsti, int lasti, int firstj,
                  int lastj, int firstk, int lastk, int c, int, int, int, int bc, int bx,
                  int vartype, int cones) {
  int r = KRV_checktask(task);
  if (r) return r;
  krvenv *env = task->env;
  const printer p{env, whichstream};
  clamp(task->numcon, &firsti, &lasti);
  clamp(task->numvar, &firstj, &lastj);
  if (firstk < 0) firstk = 0;
  if (lastk > task->numcone) lastk = task->numcone;
  // Shared by the bound key and cone type texts, so each use must fill or blank it before
  // printing.
  char text[KRV_MAX_STR_LEN];

  p("\nName: %s  numcon: %d  numvar: %d  numcone: %d\n", task->taskname ? task->taskname : "",
    task->numcon, task->numvar, task->numcone);
  p("Objective name: %s\n", task->namebuf ? task->namebuf + task->objname : "");

  p("Constraints\n");
  p("%-6s %-16s", "Index", "Name");
  // These widths must match those of the row loop below, or headings and values drift apart. A
  // name over 16 characters shifts its row but is not cut.
  if (bc) p(" %-16s %-16s", "blc", "buc");
  p("\n");
  for (int i = firsti; i < lasti; ++i) {
    p("%-6d %-16s", i, KRV_nameof(task, KRV_PI_CON, i));
    if (bc) {
      p.bound(haslower(task->bkc[i]), task->blc[i]);
      p.bound(hasupper(task->bkc[i]), task->buc[i]);
    }
    p("\n");
  }

  p("\nVariables\n");
  p("%-6s %-16s", "Index", "Name");
  if (c) p(" %-16s", "c");
  if (bx) p(" %-2s %-16s %-16s", "bk", "blx", "bux");
  if (vartype) p(" %-7s", "vartype");
  p("\n");
  for (int j = firstj; j < lastj; ++j) {
    p("%-6d %-16s", j, KRV_nameof(task, KRV_PI_VAR, j));
    if (c) p(" %-16.6e", task->c[j]);
    if (bx) {
      const int bk = task->bkx[j];
      // A nonzero result blanks the text, so that the previous row's key is not printed again.
      if (KRV_bktostr(env, bk, text)) text[0] = '\0';
      p(" %-2s", text);
      p.bound(haslower(bk), task->blx[j]);
      p.bound(hasupper(bk), task->bux[j]);
    }
    if (vartype) {
      // A task without a type array has every variable shown as continuous.
      const int type = task->vartype ? task->vartype[j] : KRV_VAR_TYPE_CONT;
      p(" %-7s", type == KRV_VAR_TYPE_CONT ? "CONT" : type == KRV_VAR_TYPE_INT ? "INT" : "UNKNOWN");
    }
    p("\n");
  }

  p("\nA(columnwise) firsti: %d lasti: %d\n", firsti, lasti);
  for (int j = firstj; j < lastj; ++j) {
    // The bracketed number counts the whole column, not just the rows in range: a column with 4
    // entries, 2 of them in range, prints [4] followed by two entries.
    p("%-4d[%d]:", j, task->aptre[j] - task->aptrb[j]);
    for (int k = task->aptrb[j]; k < task->aptre[j]; ++k)
      if (task->asub[k] >= firsti && task->asub[k] < lasti)
        p(" %e[%d]", task->aval[k], task->asub[k]);
    p("\n");
  }

  if (task->maxnumqnz > 0) {
    p("\nQ - Objective\n");
    printquad(p, task, task->qobeg, task->qoend, firstj, lastj);
    if (task->qcbeg)
      for (int i = firsti; i < lasti; ++i) {
        // Rows without quadratic terms get no heading. A row whose terms all fall outside the
        // variable range still gets one.
        if (task->qcend[i] <= task->qcbeg[i]) continue;
        p("\nQ in constraint %d\n", i);
        printquad(p, task, task->qcbeg[i], task->qcend[i], firstj, lastj);
      }
  }

  if (cones) {
    p("\nCones\n");
    for (int k = firstk; k < lastk; ++k) {
      int type = 0, nummem = 0;
      double par = 0.0;
      KRV_getconeinfo(env, task, k, &type, &par, &nummem);
      if (KRV_conetypetostr(env, type, text)) text[0] = '\0';
      p("Cone: '%s' (%d) Type: %s Parameter: %e Dimension: %-d\n",
        KRV_nameof(task, KRV_PI_CONE, k), k, text, par, nummem);
      p("%-6s %-16s\n", "Index", "Name");
      // Members are listed in full, whatever variable range was asked for.
      for (int q = task->conebeg[k]; q < task->coneend[k]; ++q)
        p("%-6d %-s\n", task->conemem[q], KRV_nameof(task, KRV_PI_VAR, task->conemem[q]));
    }
  }
  return KRV_RES_OK;
}

// Values come from the task, while names, kinds and bounds come from its environment; the same
// index addresses both.
int KRV_printparam(KRVenv_t, KRVtask_t task) {
  int r = KRV_checktask(task);
  if (r) return r;
  const krvenv *e = task->env;
  const printer p{task->env, KRV_STREAM_MSG};
  auto haslow = [](int kind) { return kind == KRV_PARKIND_LOW || kind == KRV_PARKIND_BOTH; };
  auto hasupr = [](int kind) { return kind == KRV_PARKIND_UPR || kind == KRV_PARKIND_BOTH; };
  /* unnamed slots are no parameters */
  p("Integer parameters\n");
  for (int i = 0; i < KRV_IPAR_MAX; ++i) {
    if (!e->iparnam[i][0]) continue;
    p("%-3d %-33s: %-18d", i, e->iparnam[i], task->iparval[i]);
    const int kind = e->iparkind[i];
    // The kind decides whether a limit exists, so the stored limit is printed only when the kind
    // includes that side.
    if (haslow(kind)) p("   %-18d", e->iparlow[i]);
    else p("   %-18s", "NONE");
    if (hasupr(kind)) p("   %-18d", e->iparupr[i]);
    else p("   %-18s", "NONE");
    p("\n");
  }
  p("\nDouble parameters\n");
  for (int i = 0; i < KRV_DPAR_MAX; ++i) {
    if (!e->dparnam[i][0]) continue;
    p("%-3d %-33s: %-18.8e", i, e->dparnam[i], task->dparval[i]);
    const int kind = (int)e->dparkind[i];
    if (haslow(kind)) p("   %-18.8e", e->dparlow[i]);
    else p("   %-18s", "NONE");
    if (hasupr(kind)) p("   %-18.8e", e->dparupr[i]);
    else p("   %-18s", "NONE");
    p("\n");
  }
  p("\nString parameters\n");
  for (int i = 0; i < KRV_SPAR_MAX; ++i) {
    if (!e->sparnam[i][0]) continue;
    // An unset string is a null pointer and prints as empty text.
    p("%-3d %-33s: %-s\n", i, e->sparnam[i], task->sparval[i] ? task->sparval[i] : "");
  }
  return KRV_RES_OK;
}
