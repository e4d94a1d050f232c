/*
 * Computes for each row the right-hand side less the smallest and less the largest activity that
 * the column bounds allow, and counts the finite terms in each. qcprs_makerowact allocates the
 * arrays, qcprs_rowactivity refills them from scratch on every call, and qcprs_freerowact releases
 * them. When a count falls short of the row's live entries, that side of the activity is
 * unbounded.
 */
#include <cmath>

#include "qcoptdir/qcprs.h"

int qcprs_makerowact(qcprs_rowact *ra, int m, const qcprs_prob *prob) {
  *ra = qcprs_rowact{};
  if (m < 0) m = 0;
  memman *mm = prob->memman;
  const size_t mm3 = 3 * (size_t)m;
  // Three int arrays of length m and then m flag bytes, rounded up to whole ints: m = 5 takes 15 +
  // 2 + 1.
  ra->ibuf = memman_callocn<int32_t>(mm, mm3 + ((size_t)m + 3) / 4 + 1);
  if (!ra->ibuf) return 0;
  ra->rup = memman_callocn<double>(mm, mm3 + 3);
  if (!ra->rup) {
    memman_freep(mm, &ra->ibuf);
    return 0;
  }
  ra->nlo = ra->ibuf + m;
  ra->nup = ra->nlo + m;
  ra->rowflag = reinterpret_cast<uint8_t *>(ra->nup + m);
  ra->rlo = ra->rup + m;
  ra->amax = ra->rlo + m;
  ra->m = m;
  ra->memman = mm;
  ra->errhdl = prob->errhdl;
  return 1;
}

void qcprs_freerowact(qcprs_rowact *ra) {
  // memman is set only once both allocations succeeded, so a failed or already freed object is
  // merely reset.
  if (ra->memman) {
    memman_freep(ra->memman, &ra->ibuf);
    memman_freep(ra->memman, &ra->rup);
  }
  *ra = qcprs_rowact{};
}

void qcprs_rowactivity(const qcprs_prob *prob, const int32_t *colcnt, const int32_t *rowcnt,
                       qcprs_rowact *ra) {
  const int m = prob->m, n = prob->n;
  for (int i = 0; i < m; ++i) {
    ra->nlo[i] = ra->nup[i] = 0;
    ra->rlo[i] = ra->rup[i] = prob->b[i];
    if (ra->amax) ra->amax[i] = 0.0;
  }
  for (int j = 0; j < n; ++j) {
    // Removed columns add nothing, so b must already carry their contribution.
    if (colcnt[j] < 0) continue;
    const int beg = prob->aptr[j], end = prob->aptr[j + 1];
    if (ra->amax) {
      for (int k = beg; k < end; ++k) {
        const int i = prob->asub[k];
        const double a = std::fabs(prob->aval[k]);
        if (i >= 0 && rowcnt[i] >= 0 && a > ra->amax[i]) ra->amax[i] = a;
      }
    }
    /* dead entries and exact zeros are no terms: they would count as
     * finite terms without being entries of the row */
    if (qcprs_finitelo(prob->bk[j], prob->bl[j])) {
      const double l = prob->bl[j];
      for (int k = beg; k < end; ++k) {
        const int i = prob->asub[k];
        const double a = prob->aval[k];
        if (i < 0 || a == 0.0) continue;
        // For 2x - y = 5 with x in [1,4] and y in [0,3], rlo ends at 5 - (2 - 3) = 6 and rup at 5
        // - (8 - 0) = -3.
        if (a > 0) {
          ++ra->nlo[i];
          ra->rlo[i] -= a * l;
        } else {
          ++ra->nup[i];
          ra->rup[i] -= a * l;
        }
      }
    }
    if (qcprs_finiteup(prob->bk[j], prob->bu[j])) {
      const double u = prob->bu[j];
      for (int k = beg; k < end; ++k) {
        const int i = prob->asub[k];
        const double a = prob->aval[k];
        if (i < 0 || a == 0.0) continue;
        if (a >= 0) {
          ++ra->nup[i];
          ra->rup[i] -= a * u;
        } else {
          ++ra->nlo[i];
          ra->rlo[i] -= a * u;
        }
      }
    }
  }
}
