/*
 * Solves with sparse right-hand sides, touching as little of the factors as the nonzero pattern
 * allows. lu_ftranl and lu_btranl run through the etas and extend the caller's list and marks as
 * entries fill in; lu_ftranu and lu_btranu solve with U, and lu_btrans chains the two transposed
 * steps. Results are written only where a nonzero is found, so the output vectors must be zero and
 * the marks clear on entry, apart from the entries already listed. The U solves empty their
 * right-hand side as they go.
 */
#include <cmath>

#include "lu/lu.h"

namespace {

inline bool has_pivot_at(const lufactor *lf, int pos, int r) {
  // Pivots fill the positions from both ends, so the stretch from stpf up to nrow - stpb has none;
  // a row in pivot position may still be empty.
  return (pos < lf->stpf || pos >= lf->nrow - lf->stpb) && lf->uuser[r] > 0;
}

/* First slot in [t, end) whose index is marked, or end; steps over
 * unmarked entries four at a time. */
inline int first_marked(const int *subj, const int *mark, int t, int end) {
  for (; t + 4 <= end; t += 4)
    if (mark[subj[t]] | mark[subj[t + 1]] | mark[subj[t + 2]] | mark[subj[t + 3]]) break;
  for (; t < end; ++t)
    if (mark[subj[t]]) return t;
  return end;
}

/* Marks index i; a new one is appended at list[*n] when there is a list. */
inline void mark_index(int i, int *mark, int *list, int *n) {
  if (!mark[i]) {
    mark[i] = 1;
    if (list) list[(*n)++] = i;
  }
}

/* x[subj[t]] += valr[t] * a for t in [start, end), each index marked. */
inline void scatter_marked(int start, int end, const double *valr, const int *subj, double a,
                           double *x, int *mark, int *list, int *n) {
  for (int t = start; t < end; ++t) {
    const int i = subj[t];
    x[i] += valr[t] * a;
    mark_index(i, mark, list, n);
  }
}

}  // namespace

int lu_ftranl(lufactor *lf, int *nz, double *x, int *list, int *mark) {
  if (!lf->isfac) return 15;
  ++lf->stat.nsl;
  const int wsze = lf->wsze;
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  int n = *nz, end = wsze;
  for (int k = 0; k < lf->lupds; ++k) {
    int start = lf->posc[wsze - 1 - k], r = lf->lrow[k];
    if (lf->lkind[k] == 0) {
      // A column eta acts only through x[r], so it is skipped whole when that is zero; this is
      // where the sparse solve saves its work.
      if (mark[r] && x[r] != 0.0) {
        double xr = x[r];
        scatter_marked(start, end, valr, subj, xr, x, mark, list, &n);
      }
    } else {
      // A row eta changes x[r] only if one of its operands is marked; the scan finds the first
      // such slot and the sum starts there.
      int t = first_marked(subj, mark, start, end);
      if (t < end) {
        double s = 0.0;
        for (; t < end; ++t)
          if (mark[subj[t]]) s += valr[t] * x[subj[t]];
        x[r] += s;
        mark_index(r, mark, list, &n);
      }
    }
    end = start;
  }
  *nz = n;
  return 0;
}

int lu_ftranu(double tin, double tout, lufactor *lf, int nz, double *x, const int *list,
              int *nzout, double *y, int *ylist) {
  if (!lf->isfac) return 15;
  if (!ylist) syserr_invalidarg(lf->errhdl, "lutran", __func__, "xsub");
  ++lf->stat.nsu;
  int last = lf->nrow - 1;
  if (list) {
    // Back substitution can start at the highest position that holds a nonzero, since later rows
    // stay zero. An empty list leaves last at -1 and the loop below does not run.
    last = -1;
    for (int k = 0; k < nz; ++k) {
      int i = list[k];
      if (std::fabs(x[i]) <= tin)
        x[i] = 0.0;
      else if (lf->invp[i] > last)
        last = lf->invp[i];
    }
  }
  int nout = 0;
  for (int pos = last; pos >= 0; --pos) {
    int r = lf->p[pos];
    double v = x[r];
    x[r] = 0.0;
    if (std::fabs(v) <= tin || !has_pivot_at(lf, pos, r)) continue;
    // The column copy is used here, with the pivot in its first slot, so that a zero result costs
    // no access to the column's other entries.
    int j = lf->subj[lf->ufirr[r]], s0 = lf->ufirc[j];
    v /= lf->valc[s0];
    // A result within tout is neither stored nor passed on to the other rows.
    if (std::fabs(v) <= tout) continue;
    y[j] = v;
    ylist[nout++] = j;
    for (int s = s0 + 1, e = s0 + lf->uusec[j]; s < e; ++s) x[lf->subi[s]] -= v * lf->valc[s];
  }
  *nzout = nout;
  return 0;
}

int lu_btranu(lufactor *lf, int nz, double *c, const int *list, int *nzout, double *y,
              int *ylist, int *mark) {
  if (!lf->isfac) return 15;
  ++lf->stat.nsu;
  const int nrow = lf->nrow;
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  int nout = 0;
  int start = 0;
  if (list) {
    if (nz == 0) {
      *nzout = 0;
      return 0;
    }
    // Forward substitution begins at the lowest pivot position among the listed columns. Columns
    // without pivot (invq equal to nrow) do not count, and if there are no others start stays nrow
    // and nothing is solved.
    start = nrow;
    for (int k = 0; k < nz; ++k) {
      int r = lf->invq[list[k]];
      if (r != nrow && lf->invp[r] < start) start = lf->invp[r];
    }
  }
  if (list && nz == 1 && start < nrow) {
    /* One nonzero: follow the rows with a single off-diagonal entry. */
    int t = lf->p[start];
    if (has_pivot_at(lf, start, t)) {
      int f = lf->ufirr[t];
      double cc = c[subj[f]];
      c[subj[f]] = 0.0;
      // The single nonzero is carried in cc rather than in c. With cc = 6, pivot 2 and
      // off-diagonal entry 4, yt is 3 and the next column receives -12. The chain ends at a row
      // with its pivot alone or at a column without pivot.
      for (;;) {
        f = lf->ufirr[t];
        double u = valr[f];
        int n = lf->uuser[t];
        if (n == 2) {
          double yt = cc / u;
          y[t] = yt;
          mark_index(t, mark, ylist, &nout);
          int jn = subj[f + 1], tn = lf->invq[jn];
          cc = -yt * valr[f + 1];
          if (tn == nrow || !has_pivot_at(lf, lf->invp[tn], tn)) {
            c[jn] = cc; /* a column without pivot keeps its remainder */
            *nzout = nout;
            return 0;
          }
          t = tn;
          continue;
        }
        if (n == 1) {
          y[t] = cc / u;
          mark_index(t, mark, ylist, &nout);
          *nzout = nout;
          return 0;
        }
        // This row has several off-diagonal entries: put the carried value back into c and let the
        // general loop go on from here.
        c[subj[f]] = cc;
        start = lf->invp[t];
        break;
      }
    }
  }
  for (int pos = start; pos < nrow; ++pos) {
    int r = lf->p[pos];
    if (!has_pivot_at(lf, pos, r)) continue;
    int f = lf->ufirr[r], j = subj[f];
    double v = c[j];
    c[j] = 0.0;
    // Testing the value skips untouched rows, and also those whose entries have cancelled to
    // exactly zero.
    if (v == 0.0) continue;
    mark_index(r, mark, ylist, &nout);
    double yr = v / valr[f];
    y[r] = yr;
    for (int t = f + 1, e = f + lf->uuser[r]; t < e; ++t) c[subj[t]] -= yr * valr[t];
  }
  *nzout = nout;
  return 0;
}

int lu_btranl(lufactor *lf, int *nz, double *y, int *ylist, int *mark) {
  if (!lf->isfac) return 15;
  ++lf->stat.nsl;
  const int wsze = lf->wsze;
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  int n = *nz;
  for (int k = lf->lupds - 1; k >= 0; --k) {
    int start = lf->posc[wsze - 1 - k], end = k == 0 ? wsze : lf->posc[wsze - k];
    int r = lf->lrow[k];
    if (lf->lkind[k] == 1) {
      if (mark[r] && y[r] != 0.0) {
        double yr = y[r];
        scatter_marked(start, end, valr, subj, yr, y, mark, ylist, &n);
      }
    } else {
      int t = first_marked(subj, mark, start, end);
      if (t < end) {
        mark_index(r, mark, ylist, &n);
        double s = 0.0;
        // From the first marked slot on, all entries are summed without looking at their marks,
        // which relies on y being 0 at unmarked rows.
        for (; t < end; ++t) s += valr[t] * y[subj[t]];
        y[r] += s;
      }
    }
  }
  *nz = n;
  return 0;
}

int lu_btrans(lufactor *lf, int nz, double *c, const int *list, int *nzout, double *y,
              int *ylist, int *mark) {
  if (!lf->isfac) return 15;
  int n = 0;
  // Both steps can return nonzero only for a missing factorization, which is ruled out above, so
  // their codes need no test. The count n and the marks set by the first step are the input of the
  // second.
  lu_btranu(lf, nz, c, list, &n, y, ylist, mark);
  lu_btranl(lf, &n, y, ylist, mark);
  *nzout = n;
  return 0;
}
