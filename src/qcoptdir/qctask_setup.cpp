/*
 * Takes the task from presolve to a problem ready for the interior point. qctask_setup runs the
 * presolve, orders the rows through the symbolic factor, renumbers the data to match, then lets
 * qctask_allocwork size and carve the work memory. The order matters: renumbering needs the
 * factor's permutation, and the sizes need the reduced counts. When no columns remain, only the
 * timing, information record and callback steps follow the presolve.
 */
#include <algorithm>

#include "cpub/timeext.h"
#include "kfac/kktfac.h"
#include "kfac/symface.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qpfacb.h"

namespace {

/* Rows of A, b and the presolve's row map by the factor's order. */
int renumber(qctask *t) {
  const int32_t *p = symface_getiperm(t->symf);
  const int m = t->nrow;
  double *tmp = memman_allocn<double>(t->memman, (size_t)m);
  if (!tmp) return 1;
  // p gives the new position of each old row: with p = {2, 0, 1}, b = {7, 8, 9} becomes {8, 9, 7}.
  for (int i = 0; i < m; ++i) tmp[p[i]] = t->b[i];
  std::copy(tmp, tmp + m, t->b);
  memman_free(t->memman, tmp);
  qcprs_state *st = &t->prs;
  const int nrowx = st->ncon + st->nqlin + st->nqcrow;
  // Negative entries are not row numbers and stay as they are; using them would index before p.
  for (int r = 0; r < nrowx; ++r)
    if (st->rowmap[r] >= 0) st->rowmap[r] = p[st->rowmap[r]];
  spmat *a = t->a;
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) a->sub[k] = p[a->sub[k]];
  return 0;
}

}  // namespace

int qctask_allocwork(qctask *t) {
  memman *mm = t->memman;
  const int64_t n = t->ncol, m = t->nrow, q = t->nqc, g0 = t->ngrp0, g1 = t->ngrp1,
                g2 = t->ngrp2, g3 = t->ngrp3, R = t->nrange, F = t->nfree;
  const int64_t T = std::max(1, t->nthreads), r0 = g0 + R + F, tt = g3 + g1;
  const int64_t u = t->corrmode <= 3 ? m + 2 * n + r0 + 2 * tt : 0;
  int64_t iw = 0, rw = 0;
  if (t->kkt) {
    int i1, r1, i2, r2;
    kktfac_getwsze(t->kkt, &i1, &r1);
    kktfac_getwszet(t->kkt, &i2, &r2);
    iw = std::max(i1, i2);
    rw = n + std::max(r1, r2);
  }
  const int64_t w = std::max({rw, n + 2 * m, 2 * n + T * m,
                              q == 0 || g0 > 0 ? 2 * n + 2 * m : m + 2 * n});
  // With n = 10, m = 4, T = 2, no KKT object, no groups and some one-bound columns, w is 28 and e
  // is 10, so rd starts at rwork + 28.
  const int64_t e = q != g0 || t->nbound != 0 ? n : 0;
  t->rd = nullptr;
  if (m > 0 && t->symf && !symface_allocnum(t->symf)) return 1;
  memman_freep(mm, &t->wblk1);
  memman_freep(mm, &t->hdiag);
  memman_freep(mm, &t->iwork);
  memman_freep(mm, &t->rwork);
  memman_freep(mm, &t->wblk3);
  /* the carving's own count wins where it asks for more */
  int64_t need[3];
  qcip_worksizes(t, need);
  t->lwblk1 = std::max(need[0], 3 * m + 4 * n + 2 * (q + R + F) + 2 * r0 + 4 * g3 + 8 * g1 +
                                    4 * g2 + u);
  t->lwblk2 = std::max(need[1], r0 + 2 * n + 3 * tt + g2);
  const int64_t ni = std::max({iw, 2 * m * T, 2 * n * T, m + 2 * n});
  t->wblk1 = memman_callocn<double>(mm, (size_t)t->lwblk1 + 1);
  t->hdiag = memman_callocn<double>(mm, (size_t)t->lwblk2 + 1);
  t->iwork = memman_callocn<int32_t>(mm, (size_t)ni + 1);
  t->rwork = memman_callocn<double>(mm, (size_t)(w + e) + 1);
  // Blocks already obtained stay in the task, where qctask_free releases them.
  if (!t->wblk1 || !t->hdiag || !t->iwork || !t->rwork) return 1;
  t->niwork = (int32_t)ni;
  t->nrwork = (int32_t)w;
  t->lrtail = (int32_t)e;
  if (e > 0) t->rd = t->rwork + w;
  t->lwblk3 = std::max(need[2], m + 2 * n + r0 + 4 * g1 + 3 * g3 + 2 * g2);
  t->wblk3 = memman_callocn<double>(mm, (size_t)t->lwblk3 + 1);
  // The best-point store is optional, so a failed allocation only sets its length to 0.
  if (!t->wblk3) t->lwblk3 = 0;
  return qcip_carve(t, need);
}

int qctask_setup(qctask *t, qpqc *q, const optprob *p) {
  cputimer t0;
  timeext_start(&t0);
  int r = qcprs_presolve(t, q, p);
  if (r) return r;
  if (t->ncol > 0) {
    spmat *tmp = nullptr;
    if (!spmat_transpose(t->a, nullptr, 0, 0, &tmp)) return 1;
    spmat_transpose(tmp, nullptr, 0, 1, &t->a);
    spmat_free(&tmp);
    r = qpfacb_symbolic(t, t->ordmeth, 0);
    if (r) return r;
    if (t->nrow > 0 && renumber(t)) return 1;
    // Renumbering left at in the old row order and the indices of a unsorted; at is rebuilt, and
    // the repeated transposes put both in increasing order.
    spmat_free(&t->at);
    if (!spmat_transpose(t->a, nullptr, 0, 0, &t->at)) return 1;
    spmat_transpose(t->at, nullptr, 0, 1, &t->a);
    spmat_transpose(t->a, nullptr, 0, 1, &t->at);
    t->cfix0 = t->cfix;
    r = qctask_allocwork(t);
    if (r) return r;
  }
  timeext_addelapsed(&t->tsetup, nullptr, &t0);
  qctask_putinfo(t, 1);
  // A nonzero answer stops the run: the status becomes 5 and the answer itself is returned.
  r = qctask_callback(t, 28);
  if (r) t->status = 5;
  return r;
}
