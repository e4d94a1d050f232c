/*
 * Fixes columns whose value the rows force: either the bounds L and U implied for a column nearly
 * meet, or a row has one live column left and gives it b/a. qcprs_primalforce builds the row
 * activities once, and the fixes then update them in place through qcprs_fixcolact, which also
 * moves the value into b and cfix. A fix goes onto the record stack before counts and bounds
 * change. After it, qcprs_singletonrows follows the chain of rows left with one column.
 */
#include <cmath>
#include <cstdio>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"

namespace {

/* Moves one finite bound term of entry a out of row i's residuals. */
inline void dropterm(qcprs_rowact *ra, int i, double a, double v, bool lowerside) {
  /* a lower bound feeds the minimum for a > 0, the maximum otherwise; an
   * upper bound the other way round */
  const bool tomax = lowerside ? a <= 0.0 : a >= 0.0;
  if (tomax) {
    --ra->nup[i];
    ra->rup[i] += a * v;
  } else {
    --ra->nlo[i];
    ra->rlo[i] += a * v;
  }
  if (std::fabs(a * v) > 1.0e6) ra->rowflag[i] |= QCPRS_ROWBIG;
}

// Counterpart of dropterm: a term counted in nlo or nup has been subtracted from rlo or rup. With
// a = 2 and a lower bound 3, nlo rises by one and rlo falls by 6; with a = -2 the same bound goes
// to the maximum and rup rises by 6.
inline void addterm(qcprs_rowact *ra, int i, double a, double v, bool lowerside) {
  const bool tomax = lowerside ? a <= 0.0 : a >= 0.0;
  if (tomax) {
    ++ra->nup[i];
    ra->rup[i] -= a * v;
  } else {
    ++ra->nlo[i];
    ra->rlo[i] -= a * v;
  }
  if (std::fabs(a * v) > 1.0e6) ra->rowflag[i] |= QCPRS_ROWBIG;
}

/* The first row of column j holding nothing else, or -1. */
int firstsingleton(const qcprs_prob *prob, int j, const int32_t *rowcnt) {
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    const int i = prob->asub[k];
    if (i >= 0 && rowcnt[i] == 1) return i;
  }
  return -1;
}

/* Column j leaves the problem at the value already in bl = bu. */
void dropcol(qcprs_prob *prob, int j, int32_t *colcnt) {
  prob->nnzact -= colcnt[j];
  --prob->ncolact;
  colcnt[j] = -1;
}

}  // namespace

// A negative sign takes the column's terms out of row i, otherwise they go in. An infinite bound
// has no term and leaves counts and residuals alone.
void qcprs_moveterms(qcprs_rowact *ra, int i, double a, double l, double u, int bk, int sign) {
  if (bk == 3 || a == 0.0) return;
  if (qcprs_finitelo(bk, l)) {
    if (sign < 0) dropterm(ra, i, a, l, true);
    else addterm(ra, i, a, l, true);
  }
  if (qcprs_finiteup(bk, u)) {
    if (sign < 0) dropterm(ra, i, a, u, false);
    else addterm(ra, i, a, u, false);
  }
}

// bl[j] must already hold the value, so the old bounds come as arguments to undo their terms. With
// a = 2, old bounds [1, 4] and value 3, rlo gains 2 and rup gains 8, then both lose 6, as does b.
// ra may be null when no activities are kept.
void qcprs_fixcolact(int j, int32_t *rowcnt, qcprs_prob *prob, double oldbl, double oldbu,
                     int oldbk, qcprs_rowact *ra) {
  const double x = prob->bl[j];
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    const int i = prob->asub[k];
    if (i < 0 || rowcnt[i] <= 0) continue;
    const double a = prob->aval[k];
    if (ra && a != 0.0) {
      qcprs_moveterms(ra, i, a, oldbl, oldbu, oldbk, -1);
      ra->rup[i] -= a * x;
      ra->rlo[i] -= a * x;
      if (std::fabs(a * x) > 1.0e6) ra->rowflag[i] |= QCPRS_ROWBIG;
    }
    prob->b[i] -= a * x;
    --rowcnt[i];
  }
  prob->cfix += prob->c[j] * x;
}

void qcprs_rebound(int j, qcprs_rowact *ra, const int32_t *rowcnt, const qcprs_prob *prob,
                   double oldbl, double oldbu, int oldbk) {
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    const int i = prob->asub[k];
    if (i < 0 || rowcnt[i] <= 0) continue;
    const double a = prob->aval[k];
    qcprs_moveterms(ra, i, a, oldbl, oldbu, oldbk, -1);
    qcprs_moveterms(ra, i, a, prob->bl[j], prob->bu[j], prob->bk[j], 1);
  }
}

void qcprs_setbounds(qcprs_prob *prob, qcprs_rowact *ra, const int32_t *rowcnt, int j, double l,
                     double u, int bk) {
  // Saved first, because qcprs_rebound reads the new bounds from prob and needs the old ones to
  // take their terms out.
  const double ol = prob->bl[j], ou = prob->bu[j];
  const int ok = prob->bk[j];
  prob->bl[j] = l;
  prob->bu[j] = u;
  prob->bk[j] = bk;
  qcprs_rebound(j, ra, rowcnt, prob, ol, ou, ok);
}

// collist is a work queue: a column fixed here is appended, since its other rows may now hold one
// live column. It needs room for the starting entries plus the columns that can still leave.
// Returns 12 with badcol set when a value is refused, 1 when a record cannot be stored.
int qcprs_singletonrows(qcprs_prob *prob, qcprs_state *st, const int32_t *qcrole, int32_t *rowcnt,
                        int32_t *colcnt, int count, int32_t *collist, double tolval,
                        double tolbnd, int *badcol, qcprs_rowact *ra) {
  *badcol = -1;
  const int m = prob->m, mq = m - st->nqcrow;
  int t = 0;
  while (t < count) {
    const int c = collist[t];
    bool again = false;
    for (int kc = prob->aptr[c]; kc < prob->aptr[c + 1]; ++kc) {
      const int r = prob->asub[kc];
      if (r < 0 || rowcnt[r] != 1) continue;
      int k = -1;
      double ark = 0.0;
      for (int e = prob->atptr[r]; e < prob->atptr[r + 1]; ++e)
        if (prob->atsub[e] >= 0 && colcnt[prob->atsub[e]] >= 0) {
          k = prob->atsub[e];
          ark = prob->atval[e];
          break;
        }
      /* a zero entry cannot give the column a value */
      if (k < 0 || ark == 0.0) continue;
      const double x = prob->b[r] / ark;
      // A column of a quadratic block is taken only at a value of about zero.
      if (qcrole[k] != 0 && std::fabs(x) >= tolval) continue;
      /* a row settled before this one that gives the same value takes the
       * dual; else the row itself */
      int partner = r;
      for (int e = prob->aptr[k]; e < prob->aptr[k + 1]; ++e) {
        const int p = prob->asub[e];
        if (p < 0) continue;
        // Relies on the rows of a column standing in ascending order.
        if (p >= r) break;
        const double apk = prob->aval[e];
        if (p < mq && (rowcnt[p] == 1 || (r >= mq && rowcnt[p] >= 4)) && apk != 0.0 &&
            std::fabs(prob->b[p] / apk - x) < tolval) {
          partner = p;
          break;
        }
      }
      // The record expects k to have colcnt[k] live entries, so it comes before dropcol sets that
      // count to -1.
      if (qcprs_pushcolremove(st, prob, k, x, rowcnt, colcnt[k], partner, partner, qcrole[k]))
        return 1;
      const double oldbl = prob->bl[k], oldbu = prob->bu[k];
      const int oldbk = prob->bk[k];
      if (!qcprs_setcolvalue(prob, k, x, rowcnt, tolbnd, 0)) {
        *badcol = k;
        return 12;
      }
      if (k == c) again = true;
      else collist[count++] = k;
      prob->bl[k] = prob->bu[k] = x;
      qcprs_fixcolact(k, rowcnt, prob, oldbl, oldbu, oldbk, ra);
      dropcol(prob, k, colcnt);
      --prob->nrowact;
      // qcprs_fixcolact has just counted r down to 0; -1 marks the row as gone.
      rowcnt[r] = -1;
    }
    if (!again) ++t;
  }
  return 0;
}

int qcprs_primalforce(int *badcol, int *changes, qcprs_prob *prob, qcprs_state *st,
                      int32_t *qcrole, int32_t *colcnt, int32_t *rowcnt, double tolval,
                      double tolbnd, double tolfix, int32_t *collist) {
  *badcol = -1;
  *changes = 0;
  qcprs_rowact ra;
  if (!qcprs_makerowact(&ra, prob->m, prob)) return 1;
  qcprs_rowactivity(prob, colcnt, rowcnt, &ra);
  int nfix = 0, r = 0;
  // The second sweep runs only if the first fixed a column.
  for (int sweep = 0; sweep < 2 && r == 0; ++sweep) {
    const int before = nfix;
    for (int j = 0; j < prob->n && r == 0; ++j) {
      if (colcnt[j] < 0) continue;
      double U, L;
      int uf, lf, minlen, rowL, rowU;
      if (!qcprs_impliedbounds(j, qcrole, rowcnt, colcnt, prob, &U, &L, &uf, &lf, &minlen, &ra, 0,
                               &rowL, &rowU))
        continue;
      const int k = prob->bk[j];
      const double l = prob->bl[j], u = prob->bu[j];
      // For a column with bounds, a crossing is refused only if it is large by both tests. With
      // tolbnd 1e-6, L = 0 and U = -5e-6, the first holds but the second does not, so the column
      // may still be fixed. A free column needs the first test alone.
      const bool crossed = U < L - tolbnd * (1.0 + std::fabs(L));
      const bool strong = U <= L - 10.0 * tolbnd;
      const char *tag = nullptr;
      bool fixit = false;
      if (k == 4 || (k == 0 && uf) || (k == 1 && lf)) {
        if (crossed && strong) {
          tag = k == 4 ? "BO" : k == 0 ? "LO" : "UP";
        } else {
          // When the implied side comes within tolval of the column's own bound, that bound
          // replaces the other side, so the midpoint taken below stays within tolval of it.
          if (k == 1) {
            if (std::fabs(u - L) < tolval) U = u;
          } else if (std::fabs(U - l) < tolval) {
            L = l;
          }
          const double w = U - L;
          // The signed width counts for a range, so a crossing that was not refused above also
          // fixes the column; the other kinds need a small width either way.
          fixit = k == 4 ? w < tolfix * (1.0 + std::fabs(w))
                         : std::fabs(w) < tolfix * (1.0 + std::fabs(w));
        }
      } else if (k == 3 && uf && lf) {
        if (crossed) tag = "FR";
        else fixit = std::fabs(U - L) < tolfix * (1.0 + std::fabs(U - L));
      }
      if (tag) {
        std::printf("\n %s nub=%e nlb=%e ", tag, U, L);
        std::fflush(stdout);
        *badcol = j;
        r = 12;
        break;
      }
      const int role = qcrole[j];
      if (!fixit || !(role == 0 || role == 2 || role == 6)) continue;
      const double x = 0.5 * (L + U);
      int p = rowL, q = rowU;
      // Looked up before qcprs_fixcolact lowers the row counts, as the row would no longer show a
      // count of 1.
      if (minlen == 1) p = q = firstsingleton(prob, j, rowcnt);
      if (qcprs_pushcolremove(st, prob, j, x, rowcnt, colcnt[j], p, q, role)) {
        r = 1;
        break;
      }
      prob->bl[j] = prob->bu[j] = x;
      prob->bk[j] = 2;
      qcprs_fixcolact(j, rowcnt, prob, l, u, k, &ra);
      // Columns that qcprs_singletonrows removes are not included in changes.
      ++nfix;
      dropcol(prob, j, colcnt);
      // Taking j out of a row with two columns leaves one, whose value that row now determines.
      if (minlen <= 2) {
        collist[0] = j;
        r = qcprs_singletonrows(prob, st, qcrole, rowcnt, colcnt, 1, collist, tolval, tolbnd,
                                badcol, &ra);
      }
    }
    if (nfix == before) break;
  }
  qcprs_freerowact(&ra);
  *changes = nfix;
  return r;
}
