/*
 * Removes equality rows that depend linearly on others. The matrix is compacted first, because the
 * dependency check reads the raw column and row ranges; live rows and columns are then ordered to
 * the front and handed over with the right-hand side. A dependent row with a small residual is
 * redundant and is taken out of the counts, while a large residual means a contradiction and ends
 * the loop with badrow set. The result is 1 in both cases, so a caller has to look at badrow as
 * well.
 */
#include <cmath>
#include <cstdio>

#include "pivot/lindep.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

/* Live items first in index order, the others from the end downwards:
 * pos[i] the position of item i, list[p] the item at p.  The count of live
 * items. */
int orderitems(int k, const int32_t *cnt, int *pos, int *list) {
  // A count of 0 is not live here: counts 2, 0, 1 give list 0, 2, 1 and the result 2.
  int front = 0, back = k - 1;
  for (int i = 0; i < k; ++i) {
    const int p = cnt[i] >= 1 ? front++ : back--;
    pos[i] = p;
    list[p] = i;
  }
  return front;
}

}  // namespace

int qcprs_deprows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt, double tolinc,
                  double tolaij, double tolapiv) {
  *badrow = -1;
  const int m = prob->m, n = prob->n;
  memman *mm = prob->memman;
  qcprs_compress(prob, nullptr, rowcnt, colcnt); /* also sets the free room */

  const int w = lindep_iwsze(m, n);
  // Four arrays of n, five of m and the w ints of the check share this block; the doubles are
  // three arrays of m plus n + 2m of work space.
  int *iw = memman_callocn<int>(mm, (size_t)5 * m + 4 * (size_t)n + w);
  double *dw = memman_callocn<double>(mm, (size_t)5 * m + n);
  basis *bas = memman_callocn<basis>(mm, (size_t)m + 1);
  spmat *acol = nullptr, *arow = nullptr;
  int rc = 0;
  if (!iw || !dw || !bas) goto done;
  {
    // The enclosing braces end the scope of these variables before the label, as C++ forbids a
    // goto past their initialisation.
    int *cb = iw, *ce = cb + n, *rb = ce + n, *re = rb + m, *rowpos = re + m, *rowlist = rowpos + m;
    int *colpos = rowlist + m, *collist = colpos + n, *deplist = collist + n, *iwork = deplist + m;
    double *rhs = dw, *resid = rhs + m, *yd = resid + m, *dwork = yd + m;
    int nr = orderitems(m, rowcnt, rowpos, rowlist);
    int nc = orderitems(n, colcnt, colpos, collist);
    for (int j = 0; j < n; ++j) {
      cb[j] = prob->aptr[j];
      ce[j] = prob->aptr[j + 1];
    }
    for (int i = 0; i < m; ++i) {
      rb[i] = prob->atptr[i];
      re[i] = prob->atptr[i + 1];
      rhs[i] = rowcnt[i] >= 1 ? prob->b[i] : 0.0;
      bas[i] = basis{PIV_ART, i};
    }
    acol = spmat_makewrap(mm, prob->errhdl, n, m, n, m, 0, prob->nzmax, cb, ce, prob->asub,
                          prob->aval);
    arow = spmat_makewrap(mm, prob->errhdl, m, n, m, n, 0, prob->nzmax, rb, re, prob->atsub,
                          prob->atval);
    if (!acol || !arow) goto done;
    int ndep = 0;
    if (lindep_check1(mm, prob->errhdl, 0, tolaij, tolapiv, tolinc, m, n, &nr, &nc, rowpos,
                      rowlist, colpos, collist, arow, acol, rhs, bas, resid, yd, &ndep, deplist,
                      nullptr, w, iwork, n + 2 * m, dwork) != 0 ||
        ndep == 0)
      goto done;
    rc = 1;
    for (int t = 0; t < ndep; ++t) {
      const int i = deplist[t];
      if (bas[i].vt != PIV_ART || bas[i].j != i)
        std::printf("\ni=%d  basis[i].vt=%d  basis[i].j=%d", i, bas[i].vt, bas[i].j);
      // Rows such as x + y = 1 and 2x + 2y = 3 contradict each other. Dependent rows handled
      // earlier in the loop stay removed.
      if (std::fabs(resid[i]) > tolinc) {
        *badrow = i;
        goto done;
      }
      for (int k = prob->atptr[i]; k < prob->atptr[i + 1]; ++k) {
        const int j = prob->atsub[k];
        if (colcnt[j] >= 0) --colcnt[j];
      }
      // Must precede the -1 below, which overwrites the entry count. The entries themselves stay
      // in the arrays.
      prob->nnzact -= rowcnt[i];
      --prob->nrowact;
      rowcnt[i] = -1;
    }
  }
done:
  spmat_free(&acol);
  spmat_free(&arow);
  memman_freep(mm, &iw);
  memman_freep(mm, &dw);
  memman_freep(mm, &bas);
  return rc;
}
