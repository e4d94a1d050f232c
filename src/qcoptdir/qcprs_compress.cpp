#include "qcoptdir/qcprs.h"

void qcprs_compress(qcprs_prob *prob, const qcprs_fillin *fill, const int32_t *rowcnt,
                    const int32_t *colcnt) {
  const int n = prob->n, m = prob->m;
  int32_t *aptr = prob->aptr, *asub = prob->asub;
  double *aval = prob->aval;
  const int subcol = fill ? fill->subcol : -1;
  auto keep = [&](int i, double a) { return i >= 0 && rowcnt[i] >= 0 && a != 0.0; };

  /* forward: keep the live entries, packed from 0 */
  int out = 0, src = aptr[0];
  for (int j = 0; j < n; ++j) {
    const int send = aptr[j + 1];
    aptr[j] = out;
    if (colcnt[j] >= 0 && j != subcol) {
      for (int k = src; k < send; ++k) {
        if (!keep(asub[k], aval[k])) continue;
        asub[out] = asub[k];
        aval[out++] = aval[k];
      }
    }
    src = send;
  }
  aptr[n] = out;

  if (fill) {
    /* the final total from what is written, not from the caller's counts,
     * so that no entry is overwritten before it moves */
    int64_t total = out;
    for (int j = 0; j < n; ++j) {
      if (colcnt[j] < 0) continue;
      if (j == subcol) {
        for (int i = 0; i < m; ++i) total += rowcnt[i] >= 0 && fill->dense[i] != 0.0;
      } else {
        for (int e = fill->head[j]; e >= 0; e = fill->next[e])
          total += keep(fill->fsub[e], fill->fval[e]);
      }
    }
    if (total > prob->nzmax)
      SYS_FATAL(prob->errhdl, "fill-in of %lld entries passes the capacity %d", (long long)total,
                prob->nzmax);
    /* backward: each column's fill below its kept entries, moved towards
     * the end */
    int pos = (int)total;
    for (int j = n - 1; j >= 0; --j) {
      const int kbeg = aptr[j], kend = aptr[j + 1];
      aptr[j + 1] = pos;
      if (colcnt[j] < 0) continue;
      if (j == subcol) {
        for (int i = m - 1; i >= 0; --i) {
          if (rowcnt[i] < 0 || fill->dense[i] == 0.0) continue;
          asub[--pos] = i;
          aval[pos] = fill->dense[i];
        }
        continue;
      }
      for (int k = kend - 1; k >= kbeg; --k) {
        asub[--pos] = asub[k];
        aval[pos] = aval[k];
      }
      for (int e = fill->head[j]; e >= 0; e = fill->next[e]) {
        if (!keep(fill->fsub[e], fill->fval[e])) continue;
        asub[--pos] = fill->fsub[e];
        aval[pos] = fill->fval[e];
      }
    }
    aptr[0] = 0;
    out = (int)total;
  }
  prob->nzfree = prob->nzmax - out;

  /* both orientations sorted: by rows, then back by columns */
  qcprs_transpose(aptr, asub, aval, n, prob->atptr, prob->atsub, prob->atval, m);
  qcprs_transpose(prob->atptr, prob->atsub, prob->atval, m, aptr, asub, aval, n);
}
