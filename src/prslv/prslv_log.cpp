/*
 * Formats presolve's log and its diagnostic dumps. The one-line reports of constraints and columns
 * pass a level test and are then assembled from pieces by a shared helper, which sends each piece
 * through the bounded printf. The two dumps skip that test and write to the null stream; while
 * listing a row or column they recount its entries and infinite bound contributions, and stop
 * fatally when the incrementally kept counts disagree.
 */
#include <cstdarg>
#include <cstring>

#include "cpub/syspri.h"
#include "optimize/optext.h"
#include "prslv/prslv.h"

namespace {

// Indexed by the label code, so the order is part of the interface: code 2 prints "fixing", code 5
// "freeing".
const char *const LABELS[] = {"",         "current",   "fixing", "infeasible",
                              "modified", "freeing",   "singleton", "forcing",
                              "eliminate", "empty",    "relaxing"};

/* The first 16 characters of the name of item index (kind 0 a constraint,
 * 1 a column), or "" without a name source. */
void name16(const prsdat *pd, int kind, int index, char *buf) {
  buf[0] = '\0';
  if (!pd->namefunc) return;
  const char *s = pd->namefunc(pd->namehandle, kind, index);
  if (!s) return;
  std::strncpy(buf, s, 16);
  // strncpy writes no terminator when the name has 16 characters or more, so buf must hold 17
  // bytes.
  buf[16] = '\0';
}

void printline(const prslvpar *par, const prsdat *pd, char kind, int label, int index, int bk,
               double bl, double bu, char *bktext) {
  char name[17];
  name16(pd, kind == 'C' ? 0 : 1, index, name);
  // Only the printed number is shifted by indexbase; the name lookup takes the internal index.
  // Level 0 suffices here because the callers have already tested their own level.
  prslv_printf(par, pd, 0, "%-6d %c %-6d %16s %-10s", pd->numrec, kind, index + par->indexbase,
               name, prslv_labeltext(label));
  opt_bktostr(bk, bktext);
  prslv_printf(par, pd, 0, " bk: %-2s bl: ", bktext);
  if (prslv_haslo(bk))
    prslv_printf(par, pd, 0, "%-18.6f", bl);
  else
    prslv_printf(par, pd, 0, "%-18s", "NONE");
  prslv_printf(par, pd, 0, " bu: ");
  if (prslv_hasup(bk))
    prslv_printf(par, pd, 0, "%-18.6f", bu);
  else
    prslv_printf(par, pd, 0, "%-18s ", "NONE");
  prslv_printf(par, pd, 0, "\n");
}

/* Contributions of x_j to the lower and upper activity bound of a row
 * through coefficient a: each side infinite (counted) or finite. */
void contribution(int bk, double a, int *infl, int *infu) {
  *infl = *infu = 0;
  // A negative coefficient swaps the roles of the bounds. With a = -2 and a column bounded only
  // below, the row's lower activity is infinite (infl = 1) and its upper one finite (infu = 0). A
  // zero coefficient counts on neither side.
  if (a > 0.0) {
    *infl = !prslv_haslo(bk);
    *infu = !prslv_hasup(bk);
  } else if (a < 0.0) {
    *infl = !prslv_hasup(bk);
    *infu = !prslv_haslo(bk);
  }
}

}  // namespace

const char *prslv_labeltext(int lbl) {
  return lbl >= 0 && lbl < (int)(sizeof LABELS / sizeof LABELS[0]) ? LABELS[lbl] : "";
}

void prslv_printf(const prslvpar *par, const prsdat *pd, int level, const char *fmt, ...) {
  (void)pd;
  // A message of level 0 needs a loglevel of at least 1.
  if (par->loglevel <= level) return;
  char buf[1025];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The finished text goes through "%s" so that a percent sign in a name is not read as a format
  // again. Text beyond 1024 characters is cut.
  syspri_printf(par->stream, "%s", buf);
}

void prslv_printcon(const prslvpar *par, const prsdat *pd, int level, int label, int i, int bk,
                    double bl, double bu) {
  if (par->loglevel <= level) return;
  char bktext[8];
  printline(par, pd, 'C', label, i, bk, bl, bu, bktext);
  // Tested after the line is out, so the log shows the offending constraint before the fatal
  // report.
  if (std::strcmp(bktext, "--") == 0)
    sys_fatal(pd->errhdl, "prlog", "prslv_printcon", __LINE__, "bkc=%d\n", bk);
}

void prslv_printvar(const prslvpar *par, const prsdat *pd, int level, int label, int j, int bk,
                    double bl, double bu) {
  if (par->loglevel <= level) return;
  char bktext[8];
  printline(par, pd, 'V', label, j, bk, bl, bu, bktext);
}

void prslv_printci(const prsdat *pd, const spmat *at, const int32_t *connz,
                   const int32_t *varnz, int i, const int32_t *ncilax, const int32_t *nciuax,
                   const double *lax, const double *uax) {
  syspri_printf(nullptr,
                "Constraint: %d  connz: %d  ncilax: %d  nciuax: %d  lax: %-12.2e uax: %-12.2e\n",
                i, connz[i], ncilax[i], nciuax[i], lax[i], uax[i]);
  opt_printvar("xc", (unsigned)i, 0.0, pd->bkc[i], pd->blc[i], pd->buc[i]);
  int cnt = 0, nl = 0, nu = 0;
  for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
    const int j = at->sub[k];
    const double a = at->val[k];
    syspri_printf(nullptr, "cx=%12.4e aij=%12.4e varnz=%d\n", pd->cx[j], a, varnz[j]);
    opt_printvar("xx", (unsigned)j, 0.0, pd->bkx[j], pd->blx[j], pd->bux[j]);
    // Fixed columns are listed but not counted, since connz, ncilax and nciuax cover the remaining
    // columns only.
    if (prslv_isfixed(pd, varnz, j)) continue;
    int il, iu;
    contribution(pd->bkx[j], a, &il, &iu);
    cnt += 1;
    nl += il;
    nu += iu;
  }
  // The counts of a freed row are not compared.
  if (pd->bkc[i] != OPT_BK_FR && (cnt != connz[i] || nl != ncilax[i] || nu != nciuax[i]))
    sys_fatal(pd->errhdl, "prlog", "prslv_printci", __LINE__,
              "connz error itemp=%d ncil: %d nciu: %d\n", cnt, nl, nu);
}

void prslv_printvj(const prsdat *pd, const int32_t *varnz, int j) {
  const spmat *a = pd->a;
  syspri_printf(nullptr, "Variable: j=%d varnz=%d\n", j, varnz[j]);
  opt_printvar("xx", (unsigned)j, 0.0, pd->bkx[j], pd->blx[j], pd->bux[j]);
  int cnt = 0;
  for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
    const int i = a->sub[k];
    syspri_printf(nullptr, "cc=%12.4e aij=%12.4e\n", pd->cc[i], a->val[k]);
    opt_printvar("xc", (unsigned)i, 0.0, pd->bkc[i], pd->blc[i], pd->buc[i]);
    // Entries in freed rows do not belong to varnz.
    if (pd->bkc[i] != OPT_BK_FR) cnt += 1;
  }
  /* a column presolve fixed has left its rows */
  if (!prslv_isfixed(pd, varnz, j) && cnt != varnz[j])
    sys_fatal(pd->errhdl, "prlog", "prslv_printvj", __LINE__, "varnz error itemp=%d\n", cnt);
}
