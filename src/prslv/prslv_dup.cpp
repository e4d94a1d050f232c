/* Dropped implied bounds, duplicate rows and columns, and a column
 * singleton merged into its row. */
#include <cmath>

#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

#define LOG_FATAL(pd, proc, ...) sys_fatal((pd)->errhdl, "prlog", proc, __LINE__, __VA_ARGS__)
#define LOG_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

/* The bound a merged free pair is placed at: the lower side of a key that
 * has one, else the upper, else 0 (never an open side). */
double sidevalue(int bk, double bl, double bu) {
  // A range [2, 5] gives 2, an upper bound of 5 alone gives 5, and a free key gives 0.
  return prslv_haslo(bk) ? bl : prslv_hasup(bk) ? bu : 0.0;
}

}  // namespace

// Drops the requested sides from the key of x_j and leaves the numbers in blx and bux alone. A
// request that changes nothing is fatal, and a failed push returns 1 before any change.
int prslv_varrelax(const prslvpar *par, prsdat *pd, int32_t *ncilax, int32_t *nciuax,
                   double *lax, double *uax, int j, int len, const int32_t *rows,
                   const double *vals, int relaxlower, int relaxupper) {
  const int K = pd->bkx[j];
  int Kn = K;
  if (relaxlower && prslv_haslo(K)) Kn = prslv_hasup(K) ? OPT_BK_UP : OPT_BK_FR;
  // Works on the result of the line before, so a two-sided key with both requests goes to
  // OPT_BK_UP and then to OPT_BK_FR.
  if (relaxupper && prslv_hasup(Kn)) Kn = prslv_haslo(Kn) ? OPT_BK_LO : OPT_BK_FR;
  if (Kn == K) LOG_FATAL(pd, "prslv_varrelax", "No relaxing");
  // The type follows the request, not the sides actually lost, and fixes how many doubles there
  // are: the lower bound first, then the upper.
  const int type = relaxlower && relaxupper ? RT_VARRELAX
                   : relaxlower             ? RT_VARRELAXLO
                                            : RT_VARRELAXUP;
  const int ndbl = type == RT_VARRELAX ? 2 : 1;
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, type, 2, ndbl, 0, 0, &ints, &dbls)) return 1;
  ints[0] = j;
  ints[1] = K;
  int t = 0;
  if (relaxlower) dbls[t++] = pd->blx[j];
  if (relaxupper) dbls[t++] = pd->bux[j];
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, K, pd->blx[j], pd->bux[j]);
  prslv_printvar(par, pd, 5, PRSLV_LBL_RELAXING, j, Kn, pd->blx[j], pd->bux[j]);
  // Runs while bkx[j] still has the old key, so the side being dropped can be told from the new
  // one.
  prslv_updactbnds(par, pd, ncilax, nciuax, lax, uax, j, len, rows, vals, Kn, pd->blx[j],
                   pd->bux[j], nullptr, nullptr, nullptr);
  pd->bkx[j] = Kn;
  return 0;
}

void prslv_printdup(const prslvpar *par, const prsdat *pd, int level, int isrow, int k1, int k2,
                    double factor) {
  prslv_printf(par, pd, level,
               isrow ? "Constraint %d and constraint %d are duplicate. Multiplier: %e\n"
                     : "Variable %d and variable %d are duplicate. Multiplier: %e\n",
               k1 + par->indexbase, k2 + par->indexbase, factor);
}

// Merges two duplicate rows, where K, L, U is the range compared with that of row i1. If this
// range is at least as tight, row i1 is freed and i2 stays. Otherwise i1 takes the intersection
// and i2 is opened.
int prslv_dupcon(const prslvpar *par, prsdat *pd, prsstat *st, const spmat *at,
                 const int32_t *conlin, int32_t *connz, int32_t *varnz, int i1, int i2,
                 double factor, int K, double L, double U, int *nsing) {
  const char *proc = "prslv_dupcon";
  const double t = par->tolx;
  const int k1 = pd->bkc[i1];
  auto lines = [&]() {
    prslv_printdup(par, pd, 3, 1, i1, i2, factor);
    prslv_printcon(par, pd, 3, PRSLV_LBL_CURRENT, i1, k1, pd->blc[i1], pd->buc[i1]);
    prslv_printcon(par, pd, 3, PRSLV_LBL_CURRENT, i2, pd->bkc[i2], pd->blc[i2], pd->buc[i2]);
  };
  // With row i1 in [0, 10] and a given range of [2, 8], both sides are covered and i1 can go. A
  // side that i1 does not have is covered by default.
  const bool lok = !prslv_haslo(k1) || (prslv_haslo(K) && L >= pd->blc[i1] - t);
  const bool uok = !prslv_hasup(k1) || (prslv_hasup(K) && U <= pd->buc[i1] + t);
  if (lok && uok) {
    /* row i2 alone holds everything row i1 asks */
    lines();
    const int b = at->ptrb[i1];
    return prslv_confree(par, pd, conlin, connz, varnz, i1, at->ptre[i1] - b, at->sub + b,
                         at->val + b, nsing, nullptr, nullptr, nullptr);
  }
  // After the test above, so a redundant row is still freed when a problem status is already set,
  // while the merge is not begun.
  if (st->prosta != 0) return 0;
  const int n = connz[i2];
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_DUPCON, n + 5, n + 5, 0, 0, &ints, &dbls)) return 1;
  if (nsing) *nsing = 0;
  lines();
  ints[0] = i1;
  ints[1] = k1;
  ints[2] = i2;
  ints[3] = pd->bkc[i2];
  ints[n + 4] = n;
  dbls[0] = factor;
  dbls[1] = pd->blc[i1];
  dbls[2] = pd->buc[i1];
  dbls[3] = pd->blc[i2];
  dbls[4] = pd->buc[i2];

  /* row i1 takes the intersection of the two ranges */
  if (prslv_haslo(K)) {
    // OPT_BK_BO is right here because a free i1 would have been freed above, so a row without a
    // lower side has an upper one. The same reasoning covers the upper side below. For example,
    // [0, 10] met by [4, 20] becomes [4, 10].
    if (!prslv_haslo(pd->bkc[i1])) {
      pd->bkc[i1] = OPT_BK_BO;
      pd->blc[i1] = L;
    } else if (L >= pd->blc[i1] + t) {
      pd->blc[i1] = L;
    }
  }
  if (prslv_hasup(K)) {
    if (!prslv_hasup(pd->bkc[i1])) {
      pd->bkc[i1] = OPT_BK_BO;
      pd->buc[i1] = U;
    } else if (U < pd->buc[i1] - t) {
      pd->buc[i1] = U;
    }
  }
  const int kn = pd->bkc[i1];
  // Bounds that meet within the tolerance turn the row into an equality by its key; the two
  // numbers stay as they are.
  if (opt_twosided(kn) && kn != OPT_BK_FX && std::fabs(pd->buc[i1] - pd->blc[i1]) <= t)
    pd->bkc[i1] = OPT_BK_FX;

  /* row i2 leaves */
  int cnt = 0;
  for (int k = at->ptrb[i2]; k < at->ptre[i2]; ++k) {
    const int j = at->sub[k];
    if (prslv_isfixed(pd, varnz, j)) continue;
    // Writes stop at the n reserved entries while cnt runs on, so a wrong count reaches the fatal
    // report instead of overrunning the record.
    if (cnt < n) {
      ints[4 + cnt] = j;
      dbls[5 + cnt] = at->val[k];
    }
    cnt += 1;
    LOG_ASSERT(pd, proc, varnz[j] > 0);
    varnz[j] -= 1;
    if (varnz[j] == 1 && nsing) *nsing += 1;
  }
  if (cnt != n) LOG_FATAL(pd, proc, "connz[%d]=%d nz=%d", i2, n, cnt);
  connz[i2] = 0;
  prslv_openrow(pd, i2);
  prslv_printcon(par, pd, 3, PRSLV_LBL_CURRENT, i1, pd->bkc[i1], pd->blc[i1], pd->buc[i1]);
  prslv_printcon(par, pd, 3, PRSLV_LBL_FREEING, i2, OPT_BK_FR, -PRSLV_INF, PRSLV_INF);
  return 0;
}

// Merges column j2 into j1: j2 is fixed at d and j1 takes over the range K, L, U. The old cost,
// keys and bounds and the active entries of j2 are recorded before either variable changes.
int prslv_dupvar(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int j1, int j2,
                 double factor, int K, double L, double U) {
  const char *proc = "prslv_dupvar";
  const int n = varnz[j2];
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_DUPVAR, n + 5, n + 6, 0, 0, &ints, &dbls)) return 1;
  prslv_printdup(par, pd, 3, 0, j1, j2, factor);
  prslv_printvar(par, pd, 3, PRSLV_LBL_CURRENT, j1, pd->bkx[j1], pd->blx[j1], pd->bux[j1]);
  prslv_printvar(par, pd, 3, PRSLV_LBL_CURRENT, j2, pd->bkx[j2], pd->blx[j2], pd->bux[j2]);
  ints[0] = j1;
  ints[1] = pd->bkx[j1];
  ints[2] = j2;
  ints[3] = pd->bkx[j2];
  ints[n + 4] = n;
  dbls[0] = factor;
  dbls[1] = pd->cx[j1];
  dbls[2] = pd->blx[j1];
  dbls[3] = pd->bux[j1];
  dbls[4] = pd->blx[j2];
  dbls[5] = pd->bux[j2];
  double d = 0.0;
  // d stays 0 unless the merged range is free. With factor 2, x_j2 >= 1 and x_j1 <= 5 it is 2 * 1
  // + 5 = 7.
  if (K == OPT_BK_FR)
    d = factor * sidevalue(pd->bkx[j2], pd->blx[j2], pd->bux[j2]) +
        sidevalue(pd->bkx[j1], pd->blx[j1], pd->bux[j1]);
  prslv_printvar(par, pd, 3, PRSLV_LBL_FIXING, j2, OPT_BK_FX, d, d);
  prslv_printvar(par, pd, 3, PRSLV_LBL_CURRENT, j1, K, L, U);

  const spmat *a = pd->a;
  const int b2 = a->ptrb[j2], len2 = a->ptre[j2] - b2;
  int cnt = 0;
  for (int k = b2; k < b2 + len2; ++k) {
    // Free rows are not counted in varnz, so skipping them is what makes cnt agree with n.
    if (pd->bkc[a->sub[k]] == OPT_BK_FR) continue;
    if (cnt < n) {
      ints[4 + cnt] = a->sub[k];
      dbls[6 + cnt] = a->val[k];
    }
    cnt += 1;
  }
  LOG_ASSERT(pd, proc, cnt == n && ints[n + 4] == n);
  prslv_fixvarandupdateactbounds(par, pd, d, connz, varnz, ncilax, nciuax, lax, uax, j2, len2,
                                 a->sub + b2, a->val + b2, nullptr, nullptr, nullptr);
  const int b1 = a->ptrb[j1];
  // Uses the stored bounds of j1 as the old ones, so it has to come before the three assignments
  // below.
  prslv_updactbnds(par, pd, ncilax, nciuax, lax, uax, j1, a->ptre[j1] - b1, a->sub + b1,
                   a->val + b1, K, L, U, nullptr, nullptr, nullptr);
  pd->bkx[j1] = K;
  pd->blx[j1] = L;
  pd->bux[j1] = U;
  return 0;
}

// Removes a column with a single entry by letting its row absorb it as a slack. x_j is fixed at 0
// and the row's range is widened by what a*x_j could contribute. If no side is left the row is
// freed as well, and its cost moves to the remaining columns.
int prslv_dupconandvar(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                       int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int i, int j,
                       double a, int rlen, const int32_t *rcols, const double *rvals, int clen,
                       const int32_t *crows, const double *cvals, int *nsing, int *count,
                       int32_t *list, int32_t *inlist) {
  const char *proc = "prslv_dupconandvar";
  LOG_ASSERT(pd, proc, i >= 0 && i < pd->numcon && j >= 0 && j < pd->numvar);
  /* x_j's whole cost is then the row's: the merge is exact */
  LOG_ASSERT(pd, proc, std::fabs(pd->cx[j] + pd->cc[i] * a) <= par->tols);
  LOG_ASSERT(pd, proc, varnz[j] == 1);
  const int bkc = pd->bkc[i], bkx = pd->bkx[j];
  if (bkc == OPT_BK_FR) LOG_FATAL(pd, proc, "Constraint is free already");

  /* the row's range widened by a*x_j over x_j's range; a side x_j can
   * move without limit is lost */
  double Ln = pd->blc[i], Un = pd->buc[i];
  int Kn = bkc;
  const bool xlo = prslv_haslo(bkx), xup = prslv_hasup(bkx);
  const bool two = prslv_haslo(bkc) && prslv_hasup(bkc);
  /* the bound of x_j that widens the lower and the upper side */
  const bool lside = a < 0.0 ? xlo : xup, uside = a < 0.0 ? xup : xlo;
  const double lval = a < 0.0 ? pd->blx[j] : pd->bux[j];
  const double uval = a < 0.0 ? pd->bux[j] : pd->blx[j];
  // For 2*x_j + r in [4, 10] with x_j in [0, 3], the upper side stays at 10 - 2 * 0 = 10 and the
  // lower one becomes 4 - 2 * 3 = -2, so r lies in [-2, 10]. A negative a swaps the two bounds of
  // x_j.
  if (prslv_hasup(bkc)) {
    if (uside)
      Un -= a * uval;
    else
      Kn = two ? OPT_BK_LO : OPT_BK_FR;
  }
  // Tests the key the upper side left behind: if that side was lost, losing this one as well frees
  // the row.
  if (Kn != OPT_BK_FR && prslv_haslo(bkc)) {
    if (lside)
      Ln -= a * lval;
    else
      Kn = prslv_haslo(Kn) && prslv_hasup(Kn) ? OPT_BK_UP : OPT_BK_FR;
  }
  /* an equality whose slack has a range is an equality no longer */
  if (Kn == OPT_BK_FX && Ln != Un) Kn = OPT_BK_BO;

  if (nsing) *nsing = 0;
  const bool freed = Kn == OPT_BK_FR;
  // The other columns are recorded only when the row goes away; x_j is named in the header, hence
  // one less than connz[i].
  const int n = freed ? connz[i] - 1 : 0;
  if (freed) LOG_ASSERT(pd, proc, connz[i] > 0);
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_DUPCONANDVAR, n + 5, n + 6, 0, 0, &ints, &dbls)) return 1;
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, bkc, pd->blc[i], pd->buc[i]);
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, bkx, pd->blx[j], pd->bux[j]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_RELAXING, i, Kn, Ln, Un);
  prslv_printvar(par, pd, 5, PRSLV_LBL_FIXING, j, OPT_BK_FX, 0.0, 0.0);
  ints[0] = i;
  ints[1] = bkc;
  ints[2] = j;
  ints[3] = bkx;
  ints[n + 4] = n;
  dbls[0] = pd->blc[i];
  dbls[1] = pd->buc[i];
  dbls[2] = pd->cx[j];
  dbls[3] = a;
  dbls[4] = pd->blx[j];
  dbls[5] = pd->bux[j];

  // Replaces the contribution of x_j by that of a variable fixed at 0, while pd still holds its
  // old bounds.
  prslv_updactbnds(par, pd, ncilax, nciuax, lax, uax, j, clen, crows, cvals, OPT_BK_FX, 0.0, 0.0,
                   nullptr, nullptr, nullptr);
  connz[i] -= 1;
  varnz[j] = 0;
  // The cost of x_j cancels against cc[i] * a, as asserted at the start, so nothing has to move to
  // another term.
  pd->cx[j] = 0.0;
  pd->bkx[j] = OPT_BK_FX;
  pd->blx[j] = pd->bux[j] = 0.0;
  if (!freed) {
    pd->bkc[i] = Kn;
    pd->blc[i] = Ln;
    pd->buc[i] = Un;
    return 0;
  }
  prslv_openrow(pd, i);
  const double c = pd->cc[i];
  int cnt = 0;
  for (int k = 0; k < rlen; ++k) {
    const int v = rcols[k];
    // x_j was fixed above and is passed over here, so cnt can match connz[i], which has already
    // been lowered by one.
    if (prslv_isfixed(pd, varnz, v)) continue;
    if (cnt < n) {
      ints[4 + cnt] = v;
      dbls[6 + cnt] = rvals[k];
    }
    cnt += 1;
    LOG_ASSERT(pd, proc, varnz[v] > 0);
    varnz[v] -= 1;
    // The freed row no longer carries a cost, so each remaining column takes its share: c = 2 and
    // a coefficient of 3 add 6.
    pd->cx[v] += c * rvals[k];
    if (varnz[v] == 1) {
      if (nsing) *nsing += 1;
      prslv_queue(v, count, list, inlist);
    }
  }
  if (cnt != connz[i]) LOG_FATAL(pd, proc, "connz[%d](%d)!=nz(%d)", i, connz[i], cnt);
  connz[i] = 0;
  return 0;
}
