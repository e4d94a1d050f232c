/* One substitution of the eliminator: the acceptance tests, the record,
 * and the linked matrix, counts, activity bounds and queues after it. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "prslv/prslv_act.h"
#include "prslv/prslv_eliminator.h"

namespace {

#define PIV_FATAL(pd, ...) sys_fatal((pd)->errhdl, "elimin", "prslv_dopivot", __LINE__, __VA_ARGS__)
#define PIV_ASSERT(pd, cond) \
  syserr_assert((pd)->errhdl, "elimin", "prslv_dopivot", __LINE__, (cond) ? 1 : 0)

/* A produced value v of row r that does not vanish: moderate, or small but
 * clear of the coefficient tolerance and within four times the row's
 * largest entry (ge: the square may equal the tolerance). */
bool acceptable(double v, double tolaij, double rowmax, bool ge) {
  const double a = std::fabs(v);
  // Values from 0.01 to 100 pass whatever the row looks like.
  if (a >= 0.01 && a <= 100.0) return true;
  // The tolerance is set against the square: with tolaij = 1e-12, v = 1e-5 is clear because 1e-10
  // is larger. A large value meets the row test: 500 passes with rowmax 200, since 4 * 200 = 800,
  // but not with rowmax 100.
  const bool clear = ge ? a * a >= tolaij : a * a > tolaij;
  return clear && a <= 4.0 * rowmax;
}

// Borrowed, read-only view of one candidate pivot, shared by both fill tests. It is filled by
// position in eli_pivotfits, so a reordered member can compile and still receive the wrong array.
struct pivot {
  const prslvpar *par;
  const prsdat *pd;
  const int32_t *varnz, *oldvarnz, *connz;
  const double *rowmax;
  const matlnk *ml;
  int nR, nK;
  const int32_t *R, *K;    /* rows of column j (i first), columns of row i (j first) */
  const double *Rv, *Kv;   /* a_rj, a_ik */
  double a;                /* a_ij */
  bool eqdbl;
  int S, rowfloor, T, freeslots;
  double D;
};

/* Column by column: the fill of each column of the pivot row. */
bool bycolumns(const pivot &P, int32_t *mark, double *scat, int removed) {
  // mark must be zero on entry and is zero again on return. scat needs no clearing, because it is
  // read only where mark is set.
  const double tol = P.par->tolaij;
  const matlnk *ml = P.ml;
  const int Sp = std::max(P.S, P.nR / 2), nil = ml->cap;
  int64_t fill = 0;
  bool ok = true;
  for (int t = 1; t < P.nK && ok; ++t) {
    const int k = P.K[t];
    const double f = -P.Kv[t] / P.a;
    for (int e = ml->colhead[k]; e != nil; e = ml->colnext[e]) {
      mark[ml->rowidx[e]] = 1;
      scat[ml->rowidx[e]] = ml->val[e];
    }
    int fillk = 0;
    for (int s = 1; s < P.nR && ok; ++s) {
      const int r = P.R[s];
      const bool has = mark[r] != 0;
      // With a = 2, a_ik = 4, a_rj = 1 and an old entry of 3, f is -2 and the new value is 1.
      const double v = (has ? scat[r] : 0.0) + f * P.Rv[s];
      // A result that vanishes is no fill. If an entry stood there, its slot is credited to
      // removed.
      if (std::fabs(v) <= tol) {
        removed += has;
        continue;
      }
      if (!acceptable(v, tol, P.rowmax[r], false)) ok = false;
      fillk += !has;
    }
    // Done before the break, so that a rejected pivot also leaves mark clean.
    for (int e = ml->colhead[k]; e != nil; e = ml->colnext[e]) mark[ml->rowidx[e]] = 0;
    if (!ok) break;
    fill += fillk;
    if (!P.eqdbl) {
      if (fill > P.T + removed) ok = false;
      // The column may grow to D times its old count or by Sp - 1. With varnz 5, Sp 3, oldvarnz 4
      // and D 1.5 the limit is max(6, 7) = 7. Three fills give 5 + 3 - 1 = 7 and pass, four do
      // not. The -1 is the entry of row i, which leaves.
      const int64_t grow = std::max((int64_t)std::floor(P.D * P.oldvarnz[k]),
                                    (int64_t)P.varnz[k] + Sp - 1);
      if ((int64_t)P.varnz[k] + fillk - 1 > grow) ok = false;
    }
    // This holds for equality doubletons as well, since the slots must exist whatever growth is
    // allowed.
    if (fill > P.freeslots) ok = false;
  }
  return ok;
}

/* Row by row: the fill of each row of the pivot column.  pos[n] holds
 * K positions + 1, delta[n] the change of each column's count, seen[n]
 * marks the columns of the row at hand. */
bool byrows(const pivot &P, int32_t *pos, int32_t *delta, double *seen, int removed) {
  const double tol = P.par->tolaij;
  const matlnk *ml = P.ml;
  const int nil = ml->cap;
  /* seen shares its doubles with the column count's scatter */
  for (int t = 1; t < P.nK; ++t) pos[P.K[t]] = t + 1, seen[P.K[t]] = 0.0;
  int64_t fill = 0;
  bool ok = true;
  for (int s = 1; s < P.nR && ok; ++s) {
    const int r = P.R[s];
    const double f = -P.Rv[s] / P.a;
    int kept = 0;
    for (int e = ml->rowhead[r]; e != nil && ok; e = ml->rownext[e]) {
      const int k = ml->colidx[e];
      // Column j has no position either, as the numbering starts at t = 1, so its entry in row r
      // is passed over along with the columns outside the pivot row.
      if (pos[k] == 0) continue;
      seen[k] = 1.0;
      const double v = ml->val[e] + f * P.Kv[pos[k] - 1];
      if (std::fabs(v) <= tol) {
        delta[k] -= 1;
        removed += 1;
        continue;
      }
      if (!acceptable(v, tol, P.rowmax[r], false)) ok = false;
      kept += 1;
    }
    // An upper bound on the fill: an entry that cancelled still counts as missing, offset by the 1
    // added to removed, and products too small to be stored are not taken off.
    const int fillr = P.nK - 1 - kept;
    fill += fillr;
    if (ok && fillr > 0) {
      if (!P.eqdbl && fill > P.T + removed) ok = false;
      if (fill > P.freeslots) ok = false;
      for (int t = 1; t < P.nK && ok; ++t) {
        const int k = P.K[t];
        // Cancelled entries are marked as seen too, so they are not taken for fill.
        if (seen[k] != 0.0) continue;
        const double v = f * P.Kv[t];
        if (std::fabs(v) <= tol) continue;
        delta[k] += 1;
        if (!acceptable(v, tol, P.rowmax[r], true)) ok = false;
      }
    }
    for (int t = 1; t < P.nK; ++t) seen[P.K[t]] = 0.0;
  }
  if (ok && !P.eqdbl)
    for (int t = 1; t < P.nK && ok; ++t) {
      const int k = P.K[t];
      // Four allowances, the widest wins. With oldvarnz 4, D 1.5, S 3, varnz 5, rowfloor 2 and nR
      // 4 they are 6, 7, 9 and 5, so the column may gain 4 entries.
      const int64_t grow = std::max(
          std::max((int64_t)std::floor(P.D * P.oldvarnz[k]), (int64_t)P.S + P.oldvarnz[k]),
          std::max((int64_t)P.varnz[k] + 4, (int64_t)P.rowfloor + P.nR - 1));
      if ((int64_t)P.varnz[k] + delta[k] > grow) ok = false;
    }
  // Cleared on rejection as well, because the same scratch serves the next candidate.
  for (int t = 1; t < P.nK; ++t) pos[P.K[t]] = delta[P.K[t]] = 0;
  return ok;
}

}  // namespace

// Decides whether the substitution keeps fill and coefficients within limits, without changing the
// matrix. R[0] and K[0] must be the pivot's row and column. method 0 walks the columns of the
// pivot row, any other value the rows of the pivot column. scratch must come in as zeros.
int eli_pivotfits(const prslvpar *par, const prsdat *pd, const int32_t *connz,
                  const int32_t *varnz, const int32_t *oldvarnz, const double *rowmax,
                  const matlnk *ml, int S, int rowfloor, double D, int T, int nR,
                  const int32_t *R, const double *Rv, int nK, const int32_t *K, const double *Kv,
                  int method, int32_t *scratch, double *scat) {
  // Without other rows in column j nothing is substituted, so there is no fill to test.
  if (nR <= 1) return 1;
  const int i = R[0];
  const bool eqdbl = pd->bkc[i] == OPT_BK_FX && connz[i] == 2;
  const pivot P{par,   pd, varnz, oldvarnz, connz,    rowmax,           ml, nR, nK, R, K, Rv, Kv,
                Rv[0], eqdbl, S,     rowfloor, T, matlnk_avail(ml), D};
  // Entries that leave with the pivot. For nK = 3 and nR = 4 an equality frees 3 + 3 = 6, while a
  // ranged row frees 3, as column j is filled again with that row's activity.
  const int removed = nK + (pd->bkc[i] == OPT_BK_FX ? nR - 1 : 0);
  return (method == 0 ? bycolumns(P, scratch, scat, removed)
                      : byrows(P, scratch, scratch + pd->numvar, scat, removed))
             ? 1
             : 0;
}

// Tries to eliminate x_j through row i. A rejected pivot also returns 0, and nelim shows whether
// one took place. The cheap tests come first, then the fill test, and the linked matrix is first
// changed after prslv_elimination has succeeded.
int prslv_dopivot(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *concal,
                  int32_t *varcla, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                  int32_t *nciuax, double *lax, double *uax, const int32_t *oldvarnz,
                  const double *rowmax, matlnk *ml, int S, int rowfloor, double D, int T, int i,
                  int j, prque *rowq, prque *colq, int *nelim, int *newdbl, int *skipped,
                  int scrsz, int32_t *scratch, int irestsz, int32_t *irest, int drestsz,
                  double *drest) {
  const int m = pd->numcon, n = pd->numvar, nil = ml->cap;
  errhdl *eh = pd->errhdl;
  if (irestsz < (int64_t)m + n) syserr_workspace(eh, "elimin", "prslv_dopivot", 1, 0, (int64_t)m + n, irestsz);
  if (scrsz < std::max(2 * n, m)) syserr_workspace(eh, "elimin", "prslv_dopivot", 1, 0, std::max(2 * n, m), scrsz);
  // drest holds Rv in its first m places, Kv in the next n, and the scatter in the last max(m, n),
  // which is indexed by row or by column depending on the method.
  const int64_t dneed = (int64_t)std::max(m, n) + m + n;
  if (drestsz < dneed) syserr_workspace(eh, "elimin", "prslv_dopivot", 0, 1, dneed, drestsz);
  if (pd->bkc[i] == OPT_BK_FR || concal[i] == 0) PIV_FATAL(pd, "%s", "");
  if (varcla[j] == 0) PIV_FATAL(pd, "Is not linear varcla[%d]: %d", j, varcla[j]);
  if (prslv_intkey(pd->bkx[j])) PIV_FATAL(pd, "Is integer bkx[%d]=%d", j, pd->bkx[j]);

  const bool eqdbl = pd->bkc[i] == OPT_BK_FX && connz[i] == 2;
  // The product bounds the possible fill. With T = 10, a column of 6 and a row of 17 entries give
  // 5 * 16 = 80 and are turned away before any gathering.
  if (!eqdbl && (int64_t)(varnz[j] - 1) * (connz[i] - 1) >= 8 * (int64_t)T) return 0;

  int32_t *R = irest, *K = irest + m;
  double *Rv = drest, *Kv = drest + m, *scat = drest + m + n;
  int nR = eli_gathercol(ml, j, R, Rv);
  for (int s = 0; s < nR; ++s)
    if (R[s] == i) {
      std::swap(R[0], R[s]);
      std::swap(Rv[0], Rv[s]);
      break;
    }
  double amax = 0.0, run = 0.0;
  int64_t costcol = 0;
  for (int s = 1; s < nR; ++s) {
    const double v = std::fabs(Rv[s]);
    amax = std::max(amax, v);
    // Sums the lengths of rows whose coefficient is at least as large as those before it.
    // Magnitudes 1, 3, 2, 3 with lengths 4, 5, 6, 7 give 4 + 5 + 7 = 16. This estimate steers the
    // choice of method and does not affect correctness.
    if (v >= run) {
      run = v;
      costcol += connz[R[s]];
    }
  }
  const double a = nR > 0 ? Rv[0] : 0.0;
  // A pivot small beside the rest of its column would give large multipliers: with tolelimpiv 0.1
  // and amax 50, |a| must be at least 5.
  if (!eqdbl && std::fabs(a) < par->tolelimpiv * amax) return 0;
  const int nK = eli_gatherrow(ml, i, K, Kv);
  for (int t = 0; t < nK; ++t)
    if (K[t] == j) {
      std::swap(K[0], K[t]);
      std::swap(Kv[0], Kv[t]);
      break;
    }
  int64_t costrow = 0;
  for (int t = 1; t < nK; ++t) costrow += varnz[K[t]];
  PIV_ASSERT(pd, nK == connz[i]);
  PIV_ASSERT(pd, nK > 0 && K[0] == j);
  if (nR != varnz[j] || nR == 0 || R[0] != i)
    PIV_FATAL(pd, "nzpivj=%d varnz[%d]=%d subpivj[0]=%d  pivi=%d pivj=%d", nR, j, varnz[j],
              nR > 0 ? R[0] : -1, i, j);

  // The estimates pick the walk that looks shorter. skipped counts only the pivots refused here,
  // not those refused by the tests above.
  if (!eli_pivotfits(par, pd, connz, varnz, oldvarnz, rowmax, ml, S, rowfloor, D, T, nR, R, Rv,
                     nK, K, Kv, costcol >= costrow ? 0 : 1, scratch, scat)) {
    *skipped += 1;
    return 0;
  }

  // Copied before prslv_elimination gets pd, because the updates below need the bounds that x_j
  // and row i had until now.
  const int obkc = pd->bkc[i], obkx = pd->bkx[j];
  const double oblc = pd->blc[i], obuc = pd->buc[i], oblx = pd->blx[j], obux = pd->bux[j];
  // An equality doubleton whose x_j has bounds keeps its row, to hold those bounds in terms of the
  // other column.
  const int keep = eqdbl && obkx != OPT_BK_FR ? 1 : 0;
  int result = prslv_elimination(par, pd, concal, varcla, connz, varnz, keep, i, j, nK, K, Kv, nR,
                                 R, Rv);
  if (result != 0) return result;
  *nelim += 1;

  /* column j and row i leave */
  for (int e = ml->colhead[j]; e != nil;) {
    const int next = ml->colnext[e], r = ml->rowidx[e];
    connz[r] -= 1;
    varnz[j] -= 1;
    // Contributions are withdrawn with the old bounds of x_j. Row i is left out, as its activity
    // is not adjusted entry by entry.
    if (r != i) prslv_contrib(-1, obkx, oblx, obux, ml->val[e], r, ncilax, nciuax, lax, uax);
    matlnk_remove(ml, e);
    e = next;
  }
  for (int e = ml->rowhead[i]; e != nil;) {
    const int next = ml->rownext[e];
    varnz[ml->colidx[e]] -= 1;
    connz[i] -= 1;
    matlnk_remove(ml, e);
    e = next;
  }
  /* row r - (a_rj/a) row i on the other columns of row i */
  int32_t *pos = scratch;
  for (int s = 1; s < nR; ++s) {
    const int r = R[s];
    const double f = Rv[s] / a;
    // Stores the element index + 1, so that 0 can stand for no entry.
    for (int e = ml->rowhead[r]; e != nil; e = ml->rownext[e]) pos[ml->colidx[e]] = e + 1;
    for (int t = 1; t < nK; ++t) {
      const int k = K[t];
      const int bk = pd->bkx[k];
      const double bl = pd->blx[k], bu = pd->bux[k];
      if (pos[k] != 0) {
        const int e = pos[k] - 1;
        const double old = ml->val[e], v = old - f * Kv[t];
        // The old contribution goes out before the new value is known to stay, so a cancelled
        // entry leaves nothing behind.
        prslv_contrib(-1, bk, bl, bu, old, r, ncilax, nciuax, lax, uax);
        if (std::fabs(v) <= par->tolaij) {
          matlnk_remove(ml, e);
          connz[r] -= 1;
          varnz[k] -= 1;
        } else {
          ml->val[e] = v;
          prslv_contrib(1, bk, bl, bu, v, r, ncilax, nciuax, lax, uax);
        }
      } else {
        const double v = -f * Kv[t];
        if (std::fabs(v) <= par->tolaij) continue;
        if (!matlnk_insert(ml, r, k, v)) PIV_FATAL(pd, "Cannot insert");
        connz[r] += 1;
        varnz[k] += 1;
        prslv_contrib(1, bk, bl, bu, v, r, ncilax, nciuax, lax, uax);
      }
    }
    // Both loops are needed: entries just removed are no longer linked in row r, and its other
    // columns are not in K.
    for (int t = 1; t < nK; ++t) pos[K[t]] = 0;
    for (int e = ml->rowhead[r]; e != nil; e = ml->rownext[e]) pos[ml->colidx[e]] = 0;
    if (concal[r] != 0 && (ncilax[r] < 0 || nciuax[r] < 0)) PIV_FATAL(pd, "%s", "");
  }
  if (keep) {
    /* the doubleton's row stays on its other column */
    const int k = K[1];
    // From 2*x_j + 4*x_k = 6 follows x_j = 3 - 2*x_k, so the row keeps x_k with coefficient -2.
    const double v = -Kv[1] / a;
    if (!matlnk_insert(ml, i, k, v)) PIV_FATAL(pd, "%s", "");
    connz[i] = 1;
    varnz[k] += 1;
    // The entries of row i were unlinked without withdrawing their contributions, so its activity
    // starts again from zero.
    ncilax[i] = nciuax[i] = 0;
    lax[i] = uax[i] = 0.0;
    prslv_contrib(1, pd->bkx[k], pd->blx[k], pd->bux[k], v, i, ncilax, nciuax, lax, uax);
  } else if (obkc != OPT_BK_FX) {
    /* x_j now stands for row i's activity in the other rows */
    if (varnz[j] != 0) PIV_FATAL(pd, "%s", "");
    // For a_rj = 3 and a = 2, row r gets 1.5 times the new x_j. Its contribution uses the old
    // range of row i, which is now the range of x_j.
    for (int s = 1; s < nR; ++s) {
      const int r = R[s];
      const double v = Rv[s] / a;
      if (std::fabs(v) <= par->tolaij) continue;
      if (!matlnk_insert(ml, r, j, v)) PIV_FATAL(pd, "%s", "");
      connz[r] += 1;
      varnz[j] += 1;
      prslv_contrib(1, obkc, oblc, obuc, v, r, ncilax, nciuax, lax, uax);
    }
  }

  /* queues: what is queued follows its count, short lists come back */
  const int q = std::max(2 * std::min(nK, nR) - 2, 4);
  pq_remove(colq, j);
  for (int t = 1; t < nK; ++t) {
    const int k = K[t];
    if (pd->bkx[k] == OPT_BK_FX || varcla[k] == 0) continue;
    if (varnz[k] <= q || eli_queued(colq, k)) pq_putp(colq, k, varnz[k]);
  }
  pq_remove(rowq, i);
  for (int s = 1; s < nR; ++s) {
    const int r = R[s];
    if (pd->bkc[r] == OPT_BK_FR || concal[r] == 0) continue;
    const int p = eli_rowprio(pd, connz, r);
    if (p <= q || eli_queued(rowq, r)) pq_putp(rowq, r, p);
  }

  /* the rows of column j again: doubletons, infeasible and redundant rows */
  for (int s = 0; s < nR && result == 0 && st->prosta == 0; ++s) {
    const int r = R[s];
    if (pd->bkc[r] == OPT_BK_FR) continue;
    if (connz[r] == 2 && pd->bkc[r] == OPT_BK_FX) *newdbl += 1;
    int lower = 0;
    if (!prslv_chkconact(par, pd, ncilax, nciuax, lax, uax, r, &lower)) {
      PIV_ASSERT(pd, irestsz - m >= n && drestsz - m >= n);
      // K and Kv may be overwritten now that the pivot row is no longer needed. R has to survive,
      // since this loop still walks it.
      const int len = eli_gatherrow(ml, r, K, Kv);
      result = prslv_coninfeasax(par, pd, sol, st, varcla, lower, len, K, Kv, r);
    } else if (concal[r] != 0 && eli_redundant(par, pd, ncilax, nciuax, lax, uax, r)) {
      *nelim += 1;
      int freed = 0;
      result = eli_freerow(par, pd, concal, varcla, connz, varnz, ml, rowq, colq, r, K, Kv, &freed);
    }
  }
  return result;
}
