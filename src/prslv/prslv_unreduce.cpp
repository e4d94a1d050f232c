/* The restore of the problem data: every record undone on the arrays it
 * changed, from the newest to the oldest.  The two snapshots, the oldest
 * records, put the constraint bounds and the objective back last; keys,
 * column bounds and the objective constant come from the records
 * themselves. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "prslv/prslv.h"

namespace {

#define UNRED_FATAL(pd, ...) sys_fatal((pd)->errhdl, "unreduce", "prslv_unreduce", __LINE__, __VA_ARGS__)
#define UNRED_ASSERT(pd, cond) \
  syserr_assert((pd)->errhdl, "unreduce", "prslv_unreduce", __LINE__, (cond) ? 1 : 0)

/* The replay's state: the data and the size of the constant's terms. */
struct undo {
  prsdat *pd;
  double cscale; /* largest |term| that entered or left cfix */
  // Changes of the constant go through here so that cscale can set the tolerance of the final
  // check.
  void addcfix(double v) {
    pd->cfix += v;
    cscale = std::max(cscale, std::fabs(v));
  }
  // Moves only the sides the row's current key has, so a row's key must be restored before its
  // sides are shifted.
  void shift(int r, double s) {
    if (prslv_haslo(pd->bkc[r])) pd->blc[r] += s;
    if (prslv_hasup(pd->bkc[r])) pd->buc[r] += s;
  }
  void setcon(int i, int key, double bl, double bu) {
    pd->bkc[i] = key;
    pd->blc[i] = bl;
    pd->buc[i] = bu;
  }
  void setvar(int j, int key, double bl, double bu) {
    pd->bkx[j] = key;
    pd->blx[j] = bl;
    pd->bux[j] = bu;
  }
};

void confree(undo &u, const int32_t *I, const double *D, int n) {
  prsdat *pd = u.pd;
  const int i = I[0];
  u.setcon(i, I[1], D[0], D[1]);
  // Takes the row's cost share cc[i]*a back out of each column's cost.
  for (int t = 0; t < n; ++t) pd->cx[I[2 + t]] += -pd->cc[i] * D[2 + t];
}

void consin(undo &u, const int32_t *I, const double *D) {
  prsdat *pd = u.pd;
  const int i = I[0], j = I[1];
  u.setcon(i, I[3], D[0], D[1]);
  u.setvar(j, I[4], D[2], D[3]);
  pd->cx[j] += -D[4] * pd->cc[i];
}

// A forcing row had pushed each of its columns to a bound. The row and the column bounds are
// restored first, because the constant and the values x below are read from them.
void conforce(undo &u, const int32_t *I, const double *D) {
  prsdat *pd = u.pd;
  const int nv = I[0], side = I[1], i = I[2];
  u.setcon(i, I[3], D[0], D[1]);
  // A nonzero side means the row was tight at its lower side, so that side times cc[i] leaves the
  // constant; otherwise the upper side does.
  u.addcfix(-pd->cc[i] * (side ? pd->blc[i] : pd->buc[i]));
  for (int t = 0; t < nv; ++t) u.setvar(I[4 + 3 * t], I[6 + 3 * t], D[2 + 2 * t], D[3 + 2 * t]);
  const int32_t *rows = I + 4 + 3 * nv;
  const double *vals = D + 2 + 2 * nv;
  for (int t = 0, off = 0; t < nv; ++t) {
    const int j = I[4 + 3 * t], len = I[5 + 3 * t];
    // The first entry of each column's list is its coefficient in the forcing row. It only selects
    // the bound: with side set, a = 2 gives bux and a = -3 gives blx, the largest activity.
    const double a = len > 0 ? vals[off] : 0.0;
    /* the bound the row pushed x_j to */
    const double x = side ? (a > 0.0 ? pd->bux[j] : pd->blx[j]) : (a > 0.0 ? pd->blx[j] : pd->bux[j]);
    // Starts at 1 because setcon has already restored the forcing row. With x = 4 and a
    // coefficient 3, the sides of another row move up by 12.
    for (int l = 1; l < len; ++l) u.shift(rows[off + l], x * vals[off + l]);
    off += len;
  }
}

// Undoes the fix of one column. The value x is read before the old bounds overwrite it, and it
// equals the amount per unit coefficient that the fix took from the row sides.
void varfix(undo &u, int type, const int32_t *I, const double *D, int n) {
  prsdat *pd = u.pd;
  const int j = I[0];
  double x;
  const double *vals = D + 1;
  switch (type) {
    case RT_VARFIX:
      x = pd->blx[j];
      u.setvar(j, I[1], D[0], D[1]);
      // This record keeps two old bounds ahead of the coefficients, while the other fix types have
      // one double there.
      vals = D + 2;
      break;
    case RT_VARFIXLO:
      // The column was fixed at its own lower bound, so blx is already right and only the key and
      // the upper bound come back.
      x = pd->blx[j];
      pd->bkx[j] = I[1];
      pd->bux[j] = D[0];
      break;
    case RT_VARFIXUP:
      x = pd->bux[j];
      pd->bkx[j] = I[1];
      pd->blx[j] = D[0];
      break;
    default:
      // A free column was fixed at 0, so no row side moves and the loop matters only for the cost
      // shares of free rows.
      x = 0.0;
      u.setvar(j, OPT_BK_FR, -PRSLV_INF, PRSLV_INF);
      break;
  }
  for (int t = 0; t < n; ++t) {
    const int r = I[2 + t];
    const double a = vals[t];
    u.shift(r, x * a);
    // Reverses the cost share that takeout added to cx[j] for a free row.
    if (pd->bkc[r] == OPT_BK_FR) pd->cx[j] -= pd->cc[r] * a;
  }
}

void blkfix(undo &u, const int32_t *I, const double *D) {
  prsdat *pd = u.pd;
  const int nb = I[0];
  const int32_t *rp = I + 1, *ct = I + 1 + 2 * nb, *rows = I + 1 + 5 * nb;
  const double *ct2 = D + nb, *vals = D + 4 * nb;
  for (int t = 0; t < nb; ++t) {
    const int i = rp[2 * t];
    pd->bkc[i] = rp[2 * t + 1];
    u.addcfix(-pd->cc[i] * D[t]);
    // The block rows start from zero and the shifts below rebuild their sides: coefficients 2 and
    // 3 with column values 1 and 4 give 14.
    pd->blc[i] = pd->buc[i] = 0.0;
  }
  for (int t = 0; t < nb; ++t) u.setvar(ct[3 * t], ct[3 * t + 1], ct2[3 * t], ct2[3 * t + 1]);
  for (int t = 0, off = 0; t < nb; ++t) {
    const int len = ct[3 * t + 2];
    const double x = ct2[3 * t + 2];
    for (int l = off; l < off + len; ++l) u.shift(rows[l], vals[l] * x);
    off += len;
  }
}

// Brings back column j and row i, which had been used to substitute j out. For 2*x_j + 4*x_k = 6
// with cost c = 10, y is 5, so cx[k] regains 20, the constant loses 30 plus cc[i]*6, and the other
// rows of column j regain 3 times their coefficient.
void elimination(undo &u, const int32_t *I, const double *D) {
  prsdat *pd = u.pd;
  const int i = I[0], j = I[1], p = I[2], q = I[3];
  pd->cc[i] = D[0];
  u.setcon(i, I[5], D[1], D[2]);
  const double c = D[3];
  u.setvar(j, I[6], D[4], D[5]);
  const int32_t *rc = I + 7, *cr = I + 7 + p;
  const double *rv = D + 6, *cv = D + 6 + p;
  double a = 0.0;
  for (int t = 0; t < p; ++t)
    if (rc[t] == j) a = rv[t];
  // The coefficient of j is the divisor for everything below; it stays 0 if the row list lacks j.
  UNRED_ASSERT(pd, a != 0.0);
  const double y = c / a;
  // Columns that are fixed at this point of the replay keep their cost. The test sees the key of j
  // just restored by setvar.
  for (int t = 0; t < p; ++t)
    if (pd->bkx[rc[t]] != OPT_BK_FX) pd->cx[rc[t]] += rv[t] * y;
  double fl = 0.0, fu = 0.0;
  if (pd->bkc[i] == OPT_BK_FX) {
    u.addcfix(-(y * pd->blc[i] + pd->cc[i] * pd->blc[i]));
    fl = pd->blc[i] / a;
    fu = pd->buc[i] / a;
  } else {
    // Without an equality there is no constant or side shift, and the cost is set exactly instead
    // of being left to the sum above.
    pd->cx[j] = c;
  }
  for (int t = 0; t < q - 1; ++t) {
    const int r = cr[t];
    if (prslv_haslo(pd->bkc[r])) pd->blc[r] += fl * cv[t];
    if (prslv_hasup(pd->bkc[r])) pd->buc[r] += fu * cv[t];
  }
}

void dupvar(undo &u, const int32_t *I, const double *D, int n) {
  prsdat *pd = u.pd;
  const int j1 = I[0], j2 = I[2];
  // The key of the merged column must be read before j1 gets its own key back.
  const int K = pd->bkx[j1];
  pd->bkx[j1] = I[1];
  pd->bkx[j2] = I[3];
  pd->cx[j1] = D[1];
  pd->blx[j1] = D[2];
  pd->bux[j1] = D[3];
  pd->blx[j2] = D[4];
  pd->bux[j2] = D[5];
  // Only a merged column that was free carried a shift. It is the anchor of j2 times D[0] plus the
  // anchor of j1, an anchor being the lower bound, else the upper, else 0: with D[0] = 2, anchors
  // 3 and 5 give d = 11.
  double d = 0.0;
  if (K == OPT_BK_FR) {
    auto side = [](int bk, double bl, double bu) {
      return prslv_haslo(bk) ? bl : prslv_hasup(bk) ? bu : 0.0;
    };
    d = side(pd->bkx[j2], pd->blx[j2], pd->bux[j2]) * D[0] +
        side(pd->bkx[j1], pd->blx[j1], pd->bux[j1]);
  }
  for (int t = 0; t < n; ++t) {
    const int r = I[4 + t];
    UNRED_ASSERT(pd, pd->bkc[r] != OPT_BK_FR);
    if (d != 0.0) u.shift(r, d * D[6 + t]);
  }
}

void dupconandvar(undo &u, const int32_t *I, const double *D, int n) {
  prsdat *pd = u.pd;
  const int i = I[0], j = I[2];
  pd->bkc[i] = I[1];
  pd->bkx[j] = I[3];
  pd->blc[i] = D[0];
  pd->buc[i] = D[1];
  pd->cx[j] = D[2];
  pd->blx[j] = D[4];
  pd->bux[j] = D[5];
  // The row's cost share leaves the cost of every listed column, using the cc[i] in force at this
  // point.
  for (int t = 0; t < n; ++t) pd->cx[I[4 + t]] += -pd->cc[i] * D[6 + t];
}

bool twosided(int bk) { return bk == OPT_BK_BO || bk == OPT_BK_UI || bk == OPT_BK_BV; }

void conbounds(undo &u, const int32_t *I, const double *D, int e) {
  prsdat *pd = u.pd;
  const int m = pd->numcon;
  // Gives every finite side 0 first, since the snapshot leaves out zeros of one-sided and fixed
  // rows. The keys are not in the snapshot, so the newer records must already have restored them.
  for (int i = 0; i < m; ++i) {
    const int bk = pd->bkc[i];
    if (bk == OPT_BK_FX) {
      pd->blc[i] = pd->buc[i] = 0.0;
    } else {
      pd->blc[i] = prslv_haslo(bk) ? 0.0 : -PRSLV_INF;
      pd->buc[i] = prslv_hasup(bk) ? 0.0 : PRSLV_INF;
    }
  }
  int v = 0;
  for (int p = 0; p < e; ++p) {
    const int i = I[p];
    if (i < 0 || i >= m) UNRED_FATAL(pd, "p=%d i=%d numcon=%d\n", p, i, m);
    const int bk = pd->bkc[i];
    if (bk == OPT_BK_FX) {
      pd->blc[i] = pd->buc[i] = D[v++];
    } else if (twosided(bk)) {
      UNRED_ASSERT(pd, p + 1 < e && I[p + 1] == i);
      pd->blc[i] = D[v++];
      pd->buc[i] = D[v++];
      // Skips the second entry of the pair; v has already moved by two, so both stay in step.
      p += 1;
    } else {
      if (prslv_haslo(bk)) pd->blc[i] = D[v++];
      if (prslv_hasup(bk)) pd->buc[i] = D[v++];
    }
  }
}

void objective(undo &u, const int32_t *I, const double *D, int e) {
  prsdat *pd = u.pd;
  const int m = pd->numcon;
  rvec_zero(m, pd->cc);
  rvec_zero(pd->numvar, pd->cx);
  for (int p = 0; p < e; ++p) {
    // Indices from m on are columns: with m = 10, entry 13 is cx[3].
    if (I[p] < m)
      pd->cc[I[p]] = D[p];
    else
      pd->cx[I[p] - m] = D[p];
  }
}

/* An open side as the task stores it. */
void taskform(int n, double *lo, double *up) {
  for (int k = 0; k < n; ++k) {
    if (lo[k] == -PRSLV_INF) lo[k] = -KRV_INFINITY;
    if (up[k] == PRSLV_INF) up[k] = KRV_INFINITY;
  }
}

}  // namespace

// Replays the stack on local cursors and leaves it empty. Each undo relies on the state that the
// newer records have restored, so the order cannot change.
void prslv_unreduce(prsdat *pd) {
  undo u{pd, 0.0};
  int icur = pd->istktop, rcur = pd->rstktop;
  for (int k = 0; k < pd->numrec; ++k) {
    const int32_t *I = nullptr;
    const double *D = nullptr;
    int n = 0;
    const int type = prslv_popstks(pd, k, &icur, &I, &rcur, &D, &n);
    switch (type) {
      case RT_CONFIX: u.setcon(I[0], I[1], D[0], D[1]); break;
      case RT_CONFREE: confree(u, I, D, n); break;
      case RT_CONSIN: consin(u, I, D); break;
      case RT_CONFORCE: conforce(u, I, D); break;
      case RT_VARFIX:
      case RT_VARFIXLO:
      case RT_VARFIXUP:
      case RT_VARFIXFREE: varfix(u, type, I, D, n); break;
      case RT_BLKFIX: blkfix(u, I, D); break;
      case RT_ELIMINATION: elimination(u, I, D); break;
      case RT_CONFIXLO:
        pd->bkc[I[0]] = I[1];
        pd->blc[I[0]] = D[0];
        break;
      case RT_CONFIXUP:
        pd->bkc[I[0]] = I[1];
        pd->buc[I[0]] = D[0];
        break;
      case RT_VARRELAXLO:
        pd->bkx[I[0]] = I[1];
        pd->blx[I[0]] = D[0];
        break;
      case RT_VARRELAXUP:
        pd->bkx[I[0]] = I[1];
        pd->bux[I[0]] = D[0];
        break;
      case RT_VARRELAX: u.setvar(I[0], I[1], D[0], D[1]); break;
      case RT_DUPVAR: dupvar(u, I, D, n); break;
      case RT_DUPCON:
        // D[0] is not needed for the bounds; the old sides of the two rows start at D[1].
        u.setcon(I[0], I[1], D[1], D[2]);
        u.setcon(I[2], I[3], D[3], D[4]);
        break;
      case RT_DUPCONANDVAR: dupconandvar(u, I, D, n); break;
      case RT_CONBOUNDS: conbounds(u, I, D, n); break;
      case RT_OBJECTIVE: objective(u, I, D, n); break;
      default: break;
    }
  }
  pd->numrec = 0;
  pd->istktop = icur;
  pd->rstktop = rcur;
  // Both cursors must end at the bottom, or the record lengths did not match what was pushed.
  if (icur != 0 || rcur != 0) UNRED_FATAL(pd, "icur=%d rcur=%d", icur, rcur);
  // Comes after the replay because the undo steps write open sides as PRSLV_INF.
  taskform(pd->numcon, pd->blc, pd->buc);
  taskform(pd->numvar, pd->blx, pd->bux);
  // NaN means that no constant was given, and the replayed one then stays.
  if (!std::isnan(pd->cfixin)) {
#ifndef NDEBUG
    /* the replayed constant, up to the rounding of its terms */
    const double tol = 1e-9 * std::max({1.0, std::fabs(pd->cfixin), u.cscale});
    if (!(std::fabs(pd->cfix - pd->cfixin) <= tol))
      UNRED_FATAL(pd, "cfix=%.17g given=%.17g", pd->cfix, pd->cfixin);
#endif
    // Puts back the given value itself, so that no rounding from the replay remains.
    pd->cfix = pd->cfixin;
  }
}
