/*
 * Solves dense systems with the factors and with their transpose, using the row copy of U and the
 * eta file that shares its arrays. lu_ftran applies the etas in the order they were made and then
 * back-substitutes by pivot position; lu_btran works the other way round, U first and then the
 * etas from last to first. Both use up the right-hand side as workspace, and both return 15 when
 * isfac is not set.
 */
#include "cpub/rvector.h"
#include "lu/lu.h"

/* Dense solves.  A row without pivot (a rank-deficient factor that was not
 * completed) contributes nothing and its pivot-less column gets 0.  Most
 * rows and etas of a basis are short: those are done in place, longer ones
 * by the vector kernels. */

namespace {

constexpr int SHORT = 8;

inline double gdot(int first, int last, const double *val, const int *idx, const double *x) {
  if (last - first > SHORT) return rvec_gatherdotrange(first, last, val, idx, x);
  double s = 0.0;
  for (int k = first; k < last; ++k) s += val[k] * x[idx[k]];
  return s;
}

inline void saxpy(int first, int last, double a, const double *val, const int *idx, double *y) {
  if (last - first > SHORT) {
    rvec_scatteraxpyrange(first, last, a, val, idx, y);
    return;
  }
  for (int k = first; k < last; ++k) y[idx[k]] += a * val[k];
}

}  // namespace

int lu_ftran(lufactor *lf, double *b, double *x) {
  if (!lf->isfac) return 15;
  ++lf->stat.ndl;
  ++lf->stat.ndu;
  const int nrow = lf->nrow, wsze = lf->wsze;
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  int end = wsze;
  for (int k = 0; k < lf->lupds; ++k) {
    // Etas grow downward from wsze, so eta k ends where eta k - 1 starts; the starts sit at the
    // top of posc, that of eta 0 in posc[wsze - 1].
    int start = lf->posc[wsze - 1 - k], r = lf->lrow[k];
    if (lf->lkind[k] == 0) {
      double br = b[r];
      if (br != 0.0) saxpy(start, end, br, valr, subj, b);
    } else {
      b[r] += gdot(start, end, valr, subj, b);
    }
    end = start;
  }
  if (lf->stpf + lf->stpb < nrow) rvec_zero(lf->ncol, x);
  const int bk = nrow - lf->stpb;
  for (int pos = nrow - 1; pos >= 0; --pos) {
    int r = lf->p[pos];
    double v = b[r];
    b[r] = 0.0;
    if ((pos >= lf->stpf && pos < bk) || lf->uuser[r] == 0) continue;
    int f = lf->ufirr[r];
    // The pivot is the row's first entry and its other columns are already solved or 0. With v =
    // 10, pivot 2 and one entry 4 whose x is 1, the result is (10 - 4) / 2 = 3.
    v -= gdot(f + 1, f + lf->uuser[r], valr, subj, x);
    x[subj[f]] = v / valr[f];
  }
  return 0;
}

int lu_btran(lufactor *lf, double *c, double *y) {
  if (!lf->isfac) return 15;
  ++lf->stat.ndl;
  ++lf->stat.ndu;
  const int nrow = lf->nrow, wsze = lf->wsze;
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  const int bk = nrow - lf->stpb;
  for (int pos = 0; pos < nrow; ++pos) {
    int r = lf->p[pos];
    if ((pos >= lf->stpf && pos < bk) || lf->uuser[r] == 0) {
      y[r] = 0.0;
      continue;
    }
    int f = lf->ufirr[r], j = subj[f];
    double yr = c[j] / valr[f];
    c[j] = 0.0;
    y[r] = yr;
    if (yr != 0.0) saxpy(f + 1, f + lf->uuser[r], -yr, valr, subj, c);
  }
  if (lf->stpf + lf->stpb < nrow)
    for (int j = 0; j < lf->ncol; ++j)
      if (lf->invq[j] == nrow) c[j] = 0.0;
  for (int k = lf->lupds - 1; k >= 0; --k) {
    int start = lf->posc[wsze - 1 - k], end = k == 0 ? wsze : lf->posc[wsze - k];
    int r = lf->lrow[k];
    // Transposed, a row eta scatters y[r] and a column eta gathers into it, the opposite of
    // lu_ftran.
    if (lf->lkind[k] == 1) {
      double yr = y[r];
      if (yr != 0.0) saxpy(start, end, yr, valr, subj, y);
    } else {
      y[r] += gdot(start, end, valr, subj, y);
    }
  }
  return 0;
}
