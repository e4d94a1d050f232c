/* Entry of the quadratically constrained optimizer: the quadratic parts
 * turned into cone blocks, presolve and set-up, the interior point, the
 * postsolve, and the outcome mapped to the termination code and the
 * problem status. */
#include <algorithm>
#include <cmath>

#include "cpub/timeext.h"
#include "math/symmat.h"
#include "optimize/optdef.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Duplicate triplets add, each part in normal form (as on every road).
 * 0, or 1 when the work cannot be had. */
int normalize(memman *mm, errhdl *eh, optprob *p) {
  if (!p->qsubi) return 0;
  const int n = p->numvar;
  int32_t *iw = memman_callocn<int32_t>(mm, 4 * (size_t)n + 1);
  double *rw = memman_callocn<double>(mm, (size_t)n + 1);
  if (!iw || !rw) {
    memman_freep(mm, &iw);
    memman_freep(mm, &rw);
    return 1;
  }
  auto one = [&](int b, int32_t *e) {
    if (*e <= b) return;
    int ne = *e;
    symmat_adddupoandsort(eh, n, b, *e, &ne, p->qsubi, p->qsubj, p->qval, 3 * n, iw, n, iw + 3 * n,
                          n, rw);
    *e = ne;
  };
  one(p->qobeg, &p->qoend);
  if (p->qcbeg)
    for (int k = 0; k < p->numcon; ++k) one(p->qcbeg[k], &p->qcend[k]);
  memman_free(mm, iw);
  memman_free(mm, rw);
  return 0;
}

/* A cone head (t of t² >= ||w||², u and v of u·v >= ||w||²) must carry
 * its own lower bound >= 0: the cone reading imposes it. */
bool headsbounded(const qpqc *q, const optprob *p) {
  for (int b = 0; b < q->nblocks; ++b) {
    if (q->kind[b] != 2 && q->kind[b] != 3) continue;
    for (int e = 0; e < 2; ++e) {
      const int v = q->pair[2 * b + e];
      if (v < 0 || v >= p->numvar) continue;
      const int bk = p->bkx[v];
      const bool lo = bk == OPT_BK_LO || bk == OPT_BK_FX || bk == OPT_BK_BO;
      if (!lo || p->blx[v] < 0.0) return false;
    }
  }
  return true;
}

}  // namespace

void slqc_optimize(memman *mm, errhdl *eh, optpar *par, optprob *p, optitrsol *sol, optinf *inf,
                   optprogfunc cb, void *cbhandle) {
  cputimer t0;
  timeext_start(&t0);
  qpqc *q = qpqc_make(mm, eh);
  qctask *t = qctask_make(mm, eh);
  if (!q || !t) {
    qpqc_free(&q);
    qctask_free(&t);
    inf->trmcode = 1;
    timeext_addelapsed(&inf->cputime, nullptr, &t0);
    return;
  }
  qctask_putparam(t, par, inf, cb, cbhandle);
  int r = cb ? cb(cbhandle, 4, inf) : 0;
  if (r == 0) r = normalize(mm, eh, p);
  if (r == 0) r = slqc_sepq(p, q);
  if (r == 0 && (q->convex == 2 || !headsbounded(q, p))) r = 18;
  if (q->nblocks == 0) t->steplen = std::min(0.9995, par->tolrelstep);
  if (r == 0) r = qctask_setup(t, q, p);
  /* a status the presolve settled: its statuses with zero values */
  const bool settled = r == 12;
  if (settled) r = qcprs_postsolve(t, p, sol, 1);
  if (r == 0 && !settled) {
    /* status 0 here: the presolve solved it, and its values count */
    if (t->status != 4 && t->status != 0) {
      r = qcprs_postsolve(t, p, sol, 1);
    } else if (t->ncol == 0) {
      r = qcprs_postsolve(t, p, sol, 0);
    } else {
      /* the kind-0 uppers hold the bound on the sum of squares, U² */
      for (int i = 0; i < t->ngrp0; ++i) t->ubnd[i] = std::sqrt(t->ubnd[i]);
      r = qcip_optimize(t);
      if (r == 0) {
        if (t->maxiter == 0) t->status = 3;
        r = qcprs_postsolve(t, p, sol, t->maxiter == 0);
      }
    }
  }
  if (r == 12) r = 0;
  inf->trmcode = r;
  if (r == 0) {
    if (t->status == -1) sol->prosta = 4;
    if (t->status == 1) sol->prosta = 5;
    if (t->status == 2) inf->trmcode = 8;
    if (t->status == 3) inf->trmcode = 4;
  }
  if (cb) cb(cbhandle, 7, inf);
  qpqc_free(&q);
  qctask_free(&t);
  timeext_addelapsed(&inf->cputime, nullptr, &t0);
}
