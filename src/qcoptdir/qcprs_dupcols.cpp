/* Duplicate columns: a_j1 = r·a_j2.  With c_j1 = r·c_j2 the pair is one
 * variable z = x_j2 + r·x_j1 kept in j2; otherwise moving along
 * (x_j1, x_j2) += t·(1, -r), which keeps A·x, changes the objective by
 * t·(c_j1 - r·c_j2), so one of the two sits at a bound at every optimum:
 * it is fixed there, or the problem is dual infeasible when that bound is
 * missing.  A bound the rows imply counts as missing (and is dropped from
 * the other column first). */
#include <cfloat>
#include <cmath>

#include "cpub/spmat.h"
#include "kfac/symface.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

// Judged by key alone: a bound beyond 1e20 still counts as a side here, unlike in qcprs_finitelo.
inline bool haslo(int k) { return k == 0 || k == 2 || k >= 4; }
inline bool hasup(int k) { return k == 1 || k == 2 || k == 4 || k == 6 || k == 7; }

/* What the rows imply for one column of the pair. */
struct implied {
  // The pair tests read just the flags uf and lf, which tell whether the rows imply an upper or a
  // lower bound.
  double U, L;
  int uf = 0, lf = 0;
};

// The answer depends on the residuals in ra, so it goes stale once a bound of the pair changes and
// has to be asked for again.
void imply(int j, const qcprs_prob *prob, const int32_t *qcrole, const int32_t *rowcnt,
           const int32_t *colcnt, const qcprs_rowact *ra, implied &im) {
  int minlen, rl, ru;
  qcprs_impliedbounds(j, qcrole, rowcnt, colcnt, prob, &im.U, &im.L, &im.uf, &im.lf, &minlen, ra, 1,
                      &rl, &ru);
}

// The lower side survives: a ranged column (key 4) becomes key 0, and a column with an upper side
// alone becomes free (key 3).
void dropupper(qcprs_prob *prob, qcprs_rowact *ra, const int32_t *rowcnt, int j) {
  qcprs_setbounds(prob, ra, rowcnt, j, prob->bl[j], DBL_MAX, haslo(prob->bk[j]) ? 0 : 3);
}

void droplower(qcprs_prob *prob, qcprs_rowact *ra, const int32_t *rowcnt, int j) {
  qcprs_setbounds(prob, ra, rowcnt, j, -DBL_MAX, prob->bu[j], hasup(prob->bk[j]) ? 1 : 3);
}

}  // namespace

// Returns 0 when no column was merged or fixed, 1 when one was, 2 when memory or the reduction log
// fails, -1 when the singleton-row step finds the problem infeasible, and -2 when it is dual
// infeasible.
int qcprs_dupcols(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                  qcprs_state *st, double tolunused, double tolval, double tolbnd, double tolcost) {
  (void)tolunused;
  *badcol = -1;
  const int n = prob->n, m = prob->m;
  memman *mm = prob->memman;
  // Compaction leaves live entries sorted by row, so the first entries of two duplicate columns
  // share a row. The ratio r below is read from those two entries.
  qcprs_compress(prob, nullptr, rowcnt, colcnt);
  qcprs_rowact ra;
  if (!qcprs_makerowact(&ra, m, prob)) return 2;
  qcprs_rowactivity(prob, colcnt, rowcnt, &ra);
  // Carved into pb, pe, grp and mem of n each and 3n for work; the extra element keeps the request
  // above zero when n is 0.
  int32_t *pb = memman_callocn<int32_t>(mm, 7 * (size_t)n + 1);
  if (!pb) {
    qcprs_freerowact(&ra);
    return 2;
  }
  int32_t *pe = pb + n, *grp = pe + n, *work = grp + n, *mem = work + 3 * (size_t)n;
  auto done = [&](int r) {
    memman_free(mm, pb);
    qcprs_freerowact(&ra);
    return r;
  };
  for (int j = 0; j < n; ++j) {
    pb[j] = prob->aptr[j];
    pe[j] = prob->aptr[j + 1];
  }
  spmat *v = spmat_makewrap(mm, prob->errhdl, n, m, n, m, 0, prob->aptr[n] + 1, pb, pe, prob->asub,
                            prob->aval);
  if (!v) return done(2);
  const int found = symface_dupcols(v, n, m, grp, work, 1, 1.0e-8, mm);
  spmat_free(&v);
  if (found == 0) return done(0);

  int result = 0;
  for (int h = 0; h < n; ++h) {
    // A group's head has a negative grp, and -(h + 1) marks a column without duplicates. Empty
    // columns are passed over, having no entry to form a ratio from.
    if (colcnt[h] <= 0 || grp[h] >= 0 || grp[h] == -(h + 1)) continue;
    int g = 0;
    // The head stores its successor s as -1 - s and the others store s + 1, with 0 ending the
    // list. For the group 2, 5, 7: grp[2] = -6, grp[5] = 8, grp[7] = 0.
    for (int j = h; j >= 0; j = j == h ? -1 - grp[h] : grp[j] - 1)
      if (qcrole[j] == 0 && colcnt[j] >= 0) mem[g++] = j;
    for (int a = 0; a < g - 1; ++a) {
      const int j1 = mem[a];
      if (colcnt[j1] <= 0) continue;
      implied i1, i2;
      imply(j1, prob, qcrole, rowcnt, colcnt, &ra, i1);
      for (int b = a + 1; b < g;) {
        const int j2 = mem[b];
        if (colcnt[j2] < 0) {
          ++b;
          continue;
        }
        const double r = prob->aval[prob->aptr[j1]] / prob->aval[prob->aptr[j2]];
        // d2 equals -d1 / r, the same cost difference seen from j2: r = 2 with costs 5 and 2 gives
        // d1 = 1 and d2 = -0.5.
        const double d1 = prob->c[j1] - r * prob->c[j2], d2 = prob->c[j2] - prob->c[j1] / r;
        const int K1 = prob->bk[j1], K2 = prob->bk[j2];
        if (std::fabs(d1) <= tolcost) {
          /* one variable z = x_j2 + r·x_j1 */
          result = 1;
          bool lo, up;
          double zl = -DBL_MAX, zu = DBL_MAX;
          // The range of z is the sum of both ranges, so a side exists only if both parts have it;
          // a negative r swaps the sides of j1. With x_j1 in [0, 1] and x_j2 in [0, 3], r = 2
          // gives [0, 5] and r = -2 gives [-2, 3].
          if (r >= 0) {
            lo = haslo(K1) && haslo(K2);
            up = hasup(K1) && hasup(K2);
            if (lo) zl = prob->bl[j2] + r * prob->bl[j1];
            if (up) zu = prob->bu[j2] + r * prob->bu[j1];
          } else {
            lo = haslo(K2) && hasup(K1);
            up = hasup(K2) && haslo(K1);
            if (lo) zl = prob->bl[j2] + r * prob->bu[j1];
            if (up) zu = prob->bu[j2] + r * prob->bl[j1];
          }
          // Logged while both columns still have their old bounds and counts; if the push fails,
          // this pair has not been changed.
          if (qcprs_pushdupcol(st, prob, j1, r, j2, j2, rowcnt, colcnt[j2])) return done(2);
          for (int k = prob->aptr[j1]; k < prob->aptr[j1 + 1]; ++k) {
            const int i = prob->asub[k];
            if (i < 0 || rowcnt[i] < 0) continue;
            // The terms of j1 leave the residuals with the bounds and key they had before the
            // merge; the wider range of j2 is set afterwards.
            qcprs_moveterms(&ra, i, prob->aval[k], prob->bl[j1], prob->bu[j1], K1, -1);
            --prob->nnzact;
            --rowcnt[i];
          }
          qcprs_setbounds(prob, &ra, rowcnt, j2, zl, zu, lo && up ? 4 : lo ? 0 : up ? 1 : 3);
          --prob->ncolact;
          colcnt[j1] = -1;
          break;
        }
        imply(j2, prob, qcrole, rowcnt, colcnt, &ra, i2);
        // A side counts as open when the key lacks it or the rows already imply a bound there.
        const bool up1 = !hasup(K1) || i1.uf, lo1 = !haslo(K1) || i1.lf;
        const bool up2 = !hasup(K2) || i2.uf, lo2 = !haslo(K2) || i2.lf;
        int f = -1, drop = -1;
        bool atlower = false, dropup = true;
        // With r = 2 and d1 = 1, lowering x_j1 by 1 raises x_j2 by 2 and saves 1. If j2 is open
        // above, only the lower bound of j1 can stop this, so f = j1 and atlower is true. The next
        // branch is the same argument with j2 open below.
        if (up2 && r * d1 > 0) {
          f = j1, atlower = r > 0, drop = hasup(K2) && i2.uf ? j2 : -1;
        } else if (lo2 && r * d1 < 0) {
          f = j1, atlower = r < 0, drop = haslo(K2) && i2.lf ? j2 : -1, dropup = false;
        } else if (up1 && r < 0 && d1 < 0) {
          // Here j1 is the open column: d1 < 0 makes raising x_j1 pay until x_j2 stops, at its
          // upper bound for r < 0 and its lower bound for r > 0.
          f = j2, atlower = false, drop = hasup(K1) && i1.uf ? j1 : -1;
        } else if (up1 && r > 0 && d1 < 0) {
          f = j2, atlower = true, drop = hasup(K1) && i1.uf ? j1 : -1;
        } else if (up2 && 1.0 / r < 0 && d2 < 0) {
          f = j1, atlower = false, drop = hasup(K2) && i2.uf ? j2 : -1;
        } else if (up2 && 1.0 / r > 0 && d2 < 0) {
          f = j1, atlower = true, drop = hasup(K2) && i2.uf ? j2 : -1;
        } else if (up1 && d2 / r > 0) {
          f = j2, atlower = r > 0, drop = hasup(K1) && i1.uf ? j1 : -1;
        } else if (lo1 && d2 / r < 0) {
          // Since d2 / r < 0 means d1 > 0, lowering x_j1 pays and j1 is open below; x_j2 ends at
          // its upper bound for r > 0.
          f = j2, atlower = r < 0, drop = haslo(K1) && i1.lf ? j1 : -1, dropup = false;
        }
        if (f < 0) {
          ++b;
          continue;
        }
        const int kf = prob->bk[f];
        if (atlower ? !haslo(kf) : !hasup(kf)) return done(-2);
        result = 1;
        if (drop >= 0) {
          if (dropup) dropupper(prob, &ra, rowcnt, drop);
          else droplower(prob, &ra, rowcnt, drop);
        }
        // Saved before the overwrite, because the activity update below needs the column's former
        // bounds and key.
        const double ol = prob->bl[f], ou = prob->bu[f];
        const double x = atlower ? ol : ou;
        prob->bl[f] = prob->bu[f] = x;
        if (qcprs_pushcolremove(st, prob, f, x, rowcnt, colcnt[f], -1, -1, 0)) return done(2);
        qcprs_fixcolact(f, rowcnt, prob, ol, ou, kf, &ra);
        prob->nnzact -= colcnt[f];
        --prob->ncolact;
        colcnt[f] = -1;
        if (f == j1) break;
        // Fixing j2, and perhaps dropping a bound of j1, made the earlier answer for j1 out of
        // date.
        imply(j1, prob, qcrole, rowcnt, colcnt, &ra, i1);
        // The last member takes the place of j2 and b stays put, so that member is tested next.
        mem[b] = mem[--g];
      }
    }
    /* a lone member left may now settle its singleton rows */
    int left = 0;
    // mem can still hold merged or fixed columns, so survivors are counted by colcnt and packed to
    // the front, leaving a lone one in mem[0].
    for (int k = 0; k < g; ++k)
      if (colcnt[mem[k]] >= 0) mem[left++] = mem[k];
    if (left == 1) {
      const int rc = qcprs_singletonrows(prob, st, qcrole, rowcnt, colcnt, 1, mem, tolval, tolbnd,
                                         badcol, &ra);
      if (rc == 1) return done(2);
      if (rc == 12) return done(-1);
    }
  }
  return done(result);
}
