/* One run of the QC road on a problem record with a chosen set of
 * presolve passes: presolve, interior point, postsolve, as the QC entry
 * runs them.  Shared by the pass tests and the pass benchmark. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_MASKRUN_H
#define KORVA_TESTS_QCOPTDIR_QC_MASKRUN_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace qct {

struct MaskSolve {
  int rc = -1, status = -99, nrow = -1, ncol = -1;
  std::vector<double> x;              /* the postsolved values */
  std::vector<double> xc, y, slc, suc, slx, sux; /* and the rest of the solution */
  double pobj = NAN, dobj = NAN;      /* the optimizer's, through the presolve's constant */
  int32_t passcols[QCPRS_NPASS] = {}; /* what each pass removed */
  int32_t passrows[QCPRS_NPASS] = {};
  int32_t passbnds[QCPRS_NPASS] = {};
};

/* p is a problem without duplicate quadratic triplets; inspect (when set)
 * sees the task once the presolve is done, prepare before it starts. */
inline MaskSolve solveprob(const optprob &p, uint32_t mask, memman *mm,
                           const std::function<void(const qctask *)> &inspect = {},
                           const std::function<void(qctask *)> &prepare = {}) {
  MaskSolve res;
  qpqc *q = qpqc_make(mm, nullptr);
  qctask *t = qctask_make(mm, nullptr);
  optpar par{};
  opt_putdefparam(&par);
  optinf inf{};
  optitrsol *sol = optitrsol_make(&p);
  if (q && t && sol) {
    qctask_putparam(t, &par, &inf, nullptr, nullptr);
    t->passmask = mask;
    if (prepare) prepare(t);
    int r = slqc_sepq(&p, q);
    if (q->nblocks == 0) t->steplen = std::min(0.9995, par.tolrelstep);
    if (r == 0) r = qctask_setup(t, q, &p);
    if (r == 0) {
      if (inspect) inspect(t);
      res.nrow = t->nrow;
      res.ncol = t->ncol;
      for (int k = 0; k < QCPRS_NPASS; ++k) {
        res.passcols[k] = t->passcols[k];
        res.passrows[k] = t->passrows[k];
        res.passbnds[k] = t->passbnds[k];
      }
      if (t->status != 4 && t->status != 0) {
        r = qcprs_postsolve(t, &p, sol, 1);
      } else if (t->ncol == 0) {
        r = qcprs_postsolve(t, &p, sol, 0);
      } else {
        for (int i = 0; i < t->ngrp0; ++i) t->ubnd[i] = std::sqrt(t->ubnd[i]);
        r = qcip_optimize(t);
        if (r == 0) r = qcprs_postsolve(t, &p, sol, t->maxiter == 0);
      }
    }
    res.rc = r;
    res.status = t->status;
    res.pobj = t->pobj;
    res.dobj = t->dobj;
    if (r == 0) {
      const int n = p.numvar, m = p.numcon;
      res.x.assign(sol->xx, sol->xx + n);
      res.slx.assign(sol->slx, sol->slx + n);
      res.sux.assign(sol->sux, sol->sux + n);
      res.xc.assign(sol->xc, sol->xc + m);
      res.y.assign(sol->y, sol->y + m);
      res.slc.assign(sol->slc, sol->slc + m);
      res.suc.assign(sol->suc, sol->suc + m);
    }
  }
  optitrsol_free(&sol);
  qctask_free(&t);
  qpqc_free(&q);
  return res;
}

}  // namespace qct

#endif
