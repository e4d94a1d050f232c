/* Dominated columns: bounds on the duals y_i of the equality rows from
 * column singletons (d_j = c_j - a y_i has the sign its bound demands),
 * then every column whose reduced cost c_j - a_j'y has a fixed sign over
 * that box goes to the bound the sign picks, or proves the problem dual
 * infeasible when that bound is missing. */
#include <cmath>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

/* Sides by key alone. */
inline bool haslo(int k) { return k == 0 || k == 2 || k >= 4; }
inline bool hasup(int k) { return k == 1 || k == 2 || k == 4 || k == 6 || k == 7; }
inline bool ylo_side(int s) { return s == 0 || s == 2 || s == 4; }
inline bool yup_side(int s) { return s == 1 || s == 2 || s == 4; }

}  // namespace

int qcprs_dominatedcols(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt,
                        int32_t *qcrole, qcprs_state *st, double tolval, double tolbnd) {
  *badcol = -1;
  const int n = prob->n, m = prob->m;
  memman *mm = prob->memman;
  int32_t *ystat = memman_callocn<int32_t>(mm, (size_t)m + (size_t)n + 1);
  double *ylo = memman_callocn<double>(mm, 2 * (size_t)m + 1);
  if (!ystat || !ylo) {
    memman_free(mm, ystat);
    memman_free(mm, ylo);
    return 2;
  }
  int32_t *issing = ystat + m;
  double *yup = ylo + m;
  for (int i = 0; i < m; ++i) ystat[i] = 3;
  auto done = [&](int r) {
    memman_free(mm, ystat);
    memman_free(mm, ylo);
    return r;
  };

  /* phase 1: dual bounds from singleton columns */
  bool found = false;
  for (int j = 0; j < n; ++j) {
    if (colcnt[j] != 1 || qcrole[j] != 0) continue;
    issing[j] = 1;
    int i = -1;
    double a = 0.0;
    for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k)
      if (prob->asub[k] >= 0 && rowcnt[prob->asub[k]] >= 1) {
        i = prob->asub[k];
        a = prob->aval[k];
        break;
      }
    if (i < 0 || a == 0.0) continue;
    const double r = prob->c[j] / a;
    const int bk = prob->bk[j];
    const bool lo = haslo(bk), up = hasup(bk);
    if (!lo && !up) {
      if ((ylo_side(ystat[i]) && r < ylo[i] - tolbnd) || (yup_side(ystat[i]) && r > yup[i] + tolbnd)) {
        *badcol = j;
        return done(-2);
      }
      ylo[i] = yup[i] = r;
      ystat[i] = 2;
      found = true;
      continue;
    }
    if (lo && up) continue;
    found = true;
    const double s = lo ? 1.0 : -1.0;
    if (s * a < 0.0) {
      /* y_i >= r */
      if (!ylo_side(ystat[i]) && r <= ylo[i]) {
        ylo[i] = r;
        if (yup_side(ystat[i])) ystat[i] = std::fabs(yup[i] - r) >= tolval ? 4 : 2;
        else ystat[i] = 0;
      }
    } else if (!yup_side(ystat[i]) && r >= yup[i]) {
      /* y_i <= r */
      yup[i] = r;
      if (ylo_side(ystat[i])) ystat[i] = std::fabs(r - ylo[i]) >= tolval ? 4 : 2;
      else ystat[i] = 1;
    }
  }
  if (!found) return done(0);

  /* phase 2: columns whose reduced cost has a sign over the box */
  int result = 0;
  for (int j = 0; j < n; ++j) {
    if (colcnt[j] <= 0 || qcrole[j] != 0) continue;
    double smax = 0.0, smin = 0.0;
    bool maxok = true, minok = true;
    for (int k = prob->aptr[j]; k < prob->aptr[j + 1] && (maxok || minok); ++k) {
      const int i = prob->asub[k];
      const double a = prob->aval[k];
      if (i < 0 || rowcnt[i] <= 0 || a == 0.0) continue;
      const bool yl = ylo_side(ystat[i]), yu = yup_side(ystat[i]);
      if (a > 0) {
        smax += a * yup[i];
        smin += a * ylo[i];
        maxok = maxok && yu;
        minok = minok && yl;
      } else {
        smax += a * ylo[i];
        smin += a * yup[i];
        maxok = maxok && yl;
        minok = minok && yu;
      }
    }
    if (!maxok && !minok) continue;
    const int bk = prob->bk[j];
    const double dmin = prob->c[j] - smax, dmax = prob->c[j] - smin;
    bool fix = false;
    double v = 0.0;
    /* a singleton's own reduced cost set its dual bound within tolbnd:
     * only a larger one proves dual infeasibility */
    const double tolinf = issing[j] ? tolbnd : tolval;
    if (maxok && (dmin > tolval || (dmin >= -tolval && !issing[j]))) {
      if (haslo(bk)) {
        fix = true;
        v = prob->bl[j];
      } else if (dmin > tolinf) {
        *badcol = j;
        return done(-2);
      }
    }
    if (!fix && minok && (dmax < -tolval || (dmax < tolval && !issing[j]))) {
      if (hasup(bk)) {
        fix = true;
        v = prob->bu[j];
      } else if (dmax < -tolinf) {
        *badcol = j;
        return done(-2);
      }
    }
    if (!fix) continue;
    result = 1;
    const double ol = prob->bl[j], ou = prob->bu[j];
    prob->bl[j] = prob->bu[j] = v;
    prob->bk[j] = 2;
    int p = -1;
    for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k)
      if (prob->asub[k] >= 0 && rowcnt[prob->asub[k]] == 1) {
        p = prob->asub[k];
        break;
      }
    if (qcprs_pushcolremove(st, prob, j, v, rowcnt, colcnt[j], p, p, 0)) return done(2);
    qcprs_fixcolact(j, rowcnt, prob, ol, ou, bk, nullptr);
    prob->nnzact -= colcnt[j];
    --prob->ncolact;
    colcnt[j] = -1;
  }
  return done(result);
}
