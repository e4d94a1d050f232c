/* Singleton and forcing rows. */
#include <utility>

#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "misc/depri.h"
#include "optimize/optext.h"
#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

#define LOG_FATAL(pd, proc, ...) sys_fatal((pd)->errhdl, "prlog", proc, __LINE__, __VA_ARGS__)
#define LOG_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

/* The sides of implied bounds (K, L, U) that do not tighten x_j's own
 * (within tol) are dropped; true when one was. */
bool dropsides(const prsdat *pd, int j, double tol, int *K, double L, double U) {
  const int bkx = pd->bkx[j];
  bool dropped = false;
  // For x_j in [0, 10] and implied bounds [-1, 4], the lower side goes and K becomes OPT_BK_UP. L
  // itself is left as it was, so callers must read it through K.
  if (prslv_haslo(*K) && prslv_haslo(bkx) && L <= pd->blx[j] + tol) {
    *K = prslv_hasup(*K) ? OPT_BK_UP : OPT_BK_FR;
    dropped = true;
  }
  // This reads the K left by the test above, so losing both sides ends in OPT_BK_FR.
  if (prslv_hasup(*K) && prslv_hasup(bkx) && U >= pd->bux[j] - tol) {
    *K = prslv_haslo(*K) ? OPT_BK_LO : OPT_BK_FR;
    dropped = true;
  }
  return dropped;
}

}  // namespace

// Turns a row with one active entry a*x_j into bounds on x_j. rows and vals are column j, not row
// i. The row ends in one of four ways: infeasible with a certificate, freed because it adds
// nothing, merged into the bounds of x_j, or merged so that x_j becomes fixed. Infeasibility also
// returns 0, so the return value does not tell it apart.
int prslv_consin(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                 const int32_t *conlin, const int32_t *varlin, int32_t *connz, int32_t *varnz,
                 int i, int j, int nz, const int32_t *rows, const double *vals,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nfix,
                 int *newsing, int *count, int32_t *list, int32_t *inlist) {
  const char *proc = "prslv_consin";
  const double tol = par->tolx;
  LOG_ASSERT(pd, proc, connz[i] == 1);
  if (nfix) *nfix = 0;
  if (newsing) *newsing = 0;
  const int at = ivec_find(nz, i, rows);
  if (at == nz) {
    depri_ivec("subj", nz, rows);
    LOG_FATAL(pd, proc, "i=%d", i);
  }
  const double a = vals[at];
  int K = OPT_BK_FR;
  double L = -PRSLV_INF, U = PRSLV_INF;
  prslv_impliedbounds(par, pd, ncilax, nciuax, lax, uax, i, j, a, &K, &L, &U);

  const int bkx = pd->bkx[j];
  // If the row says 2*x_j <= 3, then U = 1.5, and a lower bound of 2 on x_j contradicts it. cb is
  // tested only without ca, so a single conflicting side is reported.
  const bool ca = prslv_hasup(K) && prslv_haslo(bkx) && U < pd->blx[j] - tol;
  const bool cb = !ca && prslv_haslo(K) && prslv_hasup(bkx) && L > pd->bux[j] + tol;
  if (ca || cb) {
    prslv_printcon(par, pd, 3, PRSLV_LBL_SINGLETON, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
    prslv_printvar(par, pd, 3, PRSLV_LBL_CURRENT, j, bkx, pd->blx[j], pd->bux[j]);
    if (ca)
      prslv_printvar(par, pd, 1, PRSLV_LBL_INFEASIBLE, j, OPT_BK_FX, pd->blx[j], U);
    else
      prslv_printvar(par, pd, 1, PRSLV_LBL_INFEASIBLE, j, OPT_BK_FX, L, pd->bux[j]);
    prslv_consincert(par, pd, sol, st, varlin, i, j, a, K, U);
    return 0;
  }

  dropsides(pd, j, tol, &K, L, U);
  if (K == OPT_BK_FR) {
    /* the row repeats bounds x_j has */
    const int32_t col[1] = {j};
    const double val[1] = {a};
    return prslv_confree(par, pd, conlin, connz, varnz, i, 1, col, val, nullptr, nullptr,
                         nullptr, nullptr);
  }
  // Tested after the redundant case, so a row that merely repeats the bounds of such a variable
  // can still be freed.
  if (bkx == OPT_BK_FX || prslv_intkey(bkx)) LOG_FATAL(pd, proc, "Integer variable");
  /* room for the fix that may follow, so that it cannot fail */
  const int nj = varnz[j];
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_CONSIN, 5, 5, nj + 3, nj + 2, &ints, &dbls)) return 1;
  // The first pass left only sides that tighten x_j, so finding another one to drop is an
  // inconsistency.
  if (K != OPT_BK_FX) {
    int K2 = K;
    if (dropsides(pd, j, tol, &K2, L, U)) LOG_FATAL(pd, proc, "%s", "");
  }
  prslv_printcon(par, pd, 5, PRSLV_LBL_SINGLETON, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, bkx, pd->blx[j], pd->bux[j]);
  // The record takes K as the row implied it, and must be filled before prslv_newvarbounds
  // rewrites K, L and U.
  ints[0] = i;
  ints[1] = j;
  ints[2] = K;
  ints[3] = pd->bkc[i];
  ints[4] = bkx;
  dbls[0] = pd->blc[i];
  dbls[1] = pd->buc[i];
  dbls[2] = pd->blx[j];
  dbls[3] = pd->bux[j];
  dbls[4] = a;

  prslv_openrow(pd, i);
  prslv_newvarbounds(par, pd, j, &K, &L, &U);
  // The row's cost applies to a*x_j, so it moves to x_j: cc[i] = 3 and a = 2 add 6.
  pd->cx[j] += pd->cc[i] * a;
  connz[i] = 0;
  varnz[j] -= 1;
  if (varnz[j] == 1 && K != OPT_BK_FX && newsing) *newsing = 1;
  // The new bounds go in as arguments while pd still holds the old ones; storing them first would
  // lose the old contribution.
  prslv_updactbnds(par, pd, ncilax, nciuax, lax, uax, j, nz, rows, vals, K, L, U, count, list,
                   inlist);
  pd->bkx[j] = K;
  pd->blx[j] = L;
  pd->bux[j] = U;
  if (K == OPT_BK_FX) {
    if (nfix) *nfix = 1;
    const int r = prslv_varfix(par, pd, j, nz, rows, vals, L, 0, connz, varnz, ncilax, nciuax,
                               lax, uax);
    // The record's push already reserved nj + 3 ints and nj + 2 doubles for this fix, so running
    // out here is fatal rather than returned.
    if (r == 1) LOG_FATAL(pd, proc, "Out of stack space");
    return r;
  }
  prslv_printvar(par, pd, 5, PRSLV_LBL_MODIFIED, j, K, L, U);
  return 0;
}

// Fixes the active columns of a row whose extreme activity just reaches one of its bounds, which
// leaves them no other values. One record covers the row and the fixed columns. A return of 1
// comes before any bound or count changes.
int prslv_conforce(const prslvpar *par, prsdat *pd, const spmat *at, const int32_t *conlin,
                   int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                   double *lax, double *uax, int i, int atlower, int *nact, int *count,
                   int32_t *list, int32_t *inlist) {
  const char *proc = "prslv_conforce";
  if (conlin[i] == 0) LOG_FATAL(pd, proc, "Constraint is not linear");
  if (nact) *nact = 0;
  const int rb = at->ptrb[i], re = at->ptre[i];
  /* the columns it fixes: active, with a coefficient */
  auto forced = [&](int k) {
    return !prslv_isfixed(pd, varnz, at->sub[k]) && at->val[k] != 0.0;
  };
  int c = 0;
  int64_t S = 0;
  for (int k = rb; k < re; ++k) {
    if (!forced(k)) continue;
    const int j = at->sub[k];
    if (prslv_intkey(pd->bkx[j])) LOG_FATAL(pd, proc, "%s", "");
    c += 1;
    S += varnz[j];
  }
  if (nact) *nact = c;
  // The sum is kept in 64 bits so that an oversized record is refused before the sizes are
  // narrowed to int.
  if (S + 3 * (int64_t)c + 5 > INT32_MAX) return 1;
  // With two columns of 3 and 4 entries, S = 7 and c = 2. That gives 18 ints (4 header, 6 for the
  // triples, 7 rows, 1 length) and 13 doubles (2 row bounds, 4 column bounds, 7 coefficients).
  const int nint = (int)S + 3 * c + 5, ndbl = (int)S + 2 * c + 2;
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_CONFORCE, nint, ndbl, 0, 0, &ints, &dbls)) return 1;
  const int bkc = pd->bkc[i];
  if (atlower ? !prslv_haslo(bkc) : !prslv_hasup(bkc)) LOG_FATAL(pd, proc, "%s", "");
  const double b = atlower ? pd->blc[i] : pd->buc[i];
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, bkc, pd->blc[i], pd->buc[i]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_FORCING, i, OPT_BK_FX, b, b);
  /* the row's activity is the constant b from now on */
  pd->cfix += pd->cc[i] * b;

  ints[0] = c;
  ints[1] = atlower ? 1 : 0;
  ints[2] = i;
  ints[3] = bkc;
  ints[nint - 1] = nint;
  dbls[0] = pd->blc[i];
  dbls[1] = pd->buc[i];
  int32_t *trip = ints + 4, *rl = ints + 4 + 3 * c;
  double *bnd = dbls + 2, *vl = dbls + 2 + 2 * c;
  int t = 0;
  // This pass comes before the fixing loop because fixing changes the keys, bounds and counts
  // being saved.
  for (int k = rb; k < re; ++k) {
    if (!forced(k)) continue;
    const int j = at->sub[k];
    trip[3 * t] = j;
    trip[3 * t + 1] = varnz[j];
    trip[3 * t + 2] = pd->bkx[j];
    bnd[2 * t] = pd->blx[j];
    bnd[2 * t + 1] = pd->bux[j];
    t += 1;
  }

  spmat *a = pd->a;
  int off = 0;
  for (int k = rb; k < re; ++k) {
    /* a zero coefficient: the entry leaves the counts with the row */
    const int j = at->sub[k];
    if (!prslv_isfixed(pd, varnz, j) && at->val[k] == 0.0) {
      connz[i] -= 1;
      varnz[j] -= 1;
      continue;
    }
    if (!forced(k)) continue;
    const int cb = a->ptrb[j], len = a->ptre[j] - cb;
    const int32_t *rows = a->sub + cb;
    const double *vals = a->val + cb;
    const int p = ivec_find(len, i, rows);
    if (p == len) LOG_FATAL(pd, proc, "%s", "");
    const double aij = vals[p];
    const int bk = pd->bkx[j];
    // For 2x - y >= 4 with x in [0, 2] and y in [0, 3], the largest activity is 4. So atlower puts
    // x at its upper bound 2 and y at its lower bound 0.
    const bool up = (atlower && aij > 0.0) || (!atlower && aij < 0.0);
    if (up ? !prslv_hasup(bk) : !prslv_haslo(bk)) {
      opt_printvar("", (unsigned)j, 0.0, bk, pd->blx[j], pd->bux[j]);
      LOG_FATAL(pd, proc, up ? "No upper bound bkx[%d]=%d aij=%e" : "No lower bound bkx[%d]=%d aij=%e",
                j, bk, aij);
    }
    const double v = up ? pd->bux[j] : pd->blx[j];
    if (par->loglevel > 8) {
      prslv_printvar(par, pd, 0, PRSLV_LBL_CURRENT, j, bk, pd->blx[j], pd->bux[j]);
      prslv_printvar(par, pd, 0, PRSLV_LBL_FIXING, j, OPT_BK_FX, v, v);
    }
    /* the column's rows that are not free, in its order, row i exchanged
     * with the first */
    int blk = 0, ipos = -1;
    for (int q = 0; q < len; ++q) {
      if (pd->bkc[rows[q]] == OPT_BK_FR) continue;
      if (q == p) ipos = blk;
      // The guard keeps a wrong count from writing past the room of this column, while blk goes on
      // counting for the check below.
      if (blk < varnz[j]) {
        rl[off + blk] = rows[q];
        vl[off + blk] = vals[q];
      }
      blk += 1;
    }
    // With rows 2, 5, 7 and i = 7 the stored order becomes 7, 5, 2, so row i is found at the start
    // of the block.
    if (blk == varnz[j] && ipos > 0) {
      std::swap(rl[off], rl[off + ipos]);
      std::swap(vl[off], vl[off + ipos]);
    }
    if (blk != varnz[j] || blk < 1 || rl[off] != i)
      LOG_FATAL(pd, proc, "varnz=%d nz=%d", varnz[j], blk);
    off += blk;
    prslv_fixvarandupdateactbounds(par, pd, v, connz, varnz, ncilax, nciuax, lax, uax, j, len,
                                   rows, vals, count, list, inlist);
    // Must stay last, since rows and vals point into the storage of column j.
    spmat_vresize(a, j, 0);
  }
  // Opened only after the loop: the copy above skips free rows, so opening row i earlier would
  // drop it from the blocks and fail the rl[off] != i test.
  prslv_openrow(pd, i);
  if (connz[i] != 0) {
    syspri_printf(nullptr, "connz[%d]=%d resp=%d\n", i, connz[i], 0);
    LOG_FATAL(pd, proc, "%s", "");
  }
  return 0;
}
