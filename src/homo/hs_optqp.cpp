/* Quadratic front end of the homogeneous method and the result steps that
 * the front ends share. */
#include <algorithm>

#include "cpub/rvector.h"
#include "homo/homqp.h"

namespace {

/* The loop's figures into res. */
void loopresult(const homlp *hl, homcb *cb, homres *res) {
  // Also runs when setup stopped early; fields that setup did not write then hold the zeros hl
  // started with.
  res->iter = hl->iter;
  res->pfeas0 = hl->pfeas0;
  res->pfeas = hl->pfeas;
  res->dfeas0 = hl->dfeas0;
  res->dfeas = hl->dfeas;
  res->rpfeas = hl->rpfeas;
  res->rdfeas = hl->rdfeas;
  res->kapovtau = hl->kapovtau;
  res->kapovtau2 = hl->kapovtau2;
  res->mu0 = hl->mu0;
  res->mu = hl->mu;
  res->ntrial = hl->ntrial;
  res->maxncor = hl->maxncor;
  res->ncorsolve = hl->ncorsolve;
  hs_kktstat(cb);
}

/* The iterate divided by tau, or by max(1, kappa) for a certificate. */
void scaleback(const homlp *hl, int m, int n, int nupp, double *x, double *y, double *yu,
               double *s, double *su) {
  /* only an iterate that the loop made has a tau to divide by */
  if (!(hl->tau > 0.0)) return;
  // For a certificate tau may be close to zero, so kappa sets the scale instead. The maximum keeps
  // a small kappa from enlarging the vectors: kappa = 50 gives the factor 0.02, kappa = 0.3 gives
  // 1.
  const bool cert = hl->prosta == 4 || hl->prosta == 5 || hl->prosta == 6;
  const double f = cert ? 1.0 / std::max(hl->kappa, 1.0) : 1.0 / hl->tau;
  rvec_scale(n, f, x);
  rvec_scale(n, f, s);
  rvec_scale(m, f, y);
  rvec_scale(nupp, f, yu);
  rvec_scale(nupp, f, su);
}

}  // namespace

// Drops redundant bounds, sets up, runs the loop, collects the results and takes the problem down.
// A setup that fails skips only the loop and the scaling back, so the teardown and the final
// timing run on every path.
void hs_optrun(memman *mm, errhdl *eh, const hompar *par, int kind, hom_loop loop, int m,
               int n, int nlow, int nupp, int nfree, int32_t *varlist, int32_t *slackcol,
               optnleval *nleval, int hnum, int32_t *hsub1, int32_t *hsub2, double *hval,
               spmat *jrow, double *c, double cfix, spmat *arow, spmat *acol, double *b,
               double *u, int32_t *xkey, int32_t *ukey, double *x, double *y, double *yu,
               double *s, double *su, homres *res, void *cbhandle, hom_progfunc cbfunc) {
  // Zeroed so that the result steps can read it after a failed setup.
  homlp hl{};
  homcb cb{};
  cb.prtlev = par->prtlev;
  cb.cbhandle = cbhandle;
  cb.cbfunc = cbfunc;
  cb.res = res;
  timeext_start(&cb.tstart);
  SYS_ASSERT(eh, nupp == 0 || yu != nullptr);

  int k = 0;
  /* nonlinear rows imply no bounds the linear scan could see */
  if (kind <= 2) hs_dropub(mm, m, n, nlow, nupp, nfree, varlist, acol, b, u, &k);
  if (k > 0) {
    // The loop never sees a dropped bound, so its key and its zero duals must be written here,
    // before the pointers move past them.
    for (int q = 0; q < k; ++q) {
      ukey[q] = 2;
      yu[q] = su[q] = 0.0;
    }
    // Shifts every array indexed by upper bound, while nlow stays. With nlow = 5, nupp = 2 and k =
    // 1, nupp becomes 1, the dropped column at position 3 now counts as lower-bounded only, and
    // u[0] belongs to position 4. Arrays indexed by column need no shift.
    ukey += k;
    yu += k;
    su += k;
    u += k;
    nupp -= k;
  }

  // Cleared before setup, because the test after it reads any nonzero code as a reason to skip the
  // loop.
  res->trmcode = 0;
  double objscale = 1.0, *rowscale = nullptr, *colscale = nullptr;
  cputimer t0;
  timeext_start(&t0);
  hs_setup(mm, eh, par, m, n, nlow, nupp, nfree, varlist, slackcol, kind, nleval, hnum, hsub1,
           hsub2, hval, jrow, c, cfix, arow, acol, b, u, xkey, ukey, x, y, yu, s, su, res, &hl,
           &objscale, &rowscale, &colscale, &cb);
  timeext_elapsed(&res->tsetup, nullptr, &t0);
  bool ran = false;
  if (res->trmcode == 0) {
    timeext_start(&t0);
    loop(&hl, &cb, hs_progress);
    timeext_elapsed(&res->tsolve, nullptr, &t0);
    res->trmcode = hl.trmcode;
    /* a factorization stopped by the break hook ends with the hook's answer */
    if (res->trmcode == 6 && cb.lastbreak != 0) res->trmcode = cb.lastbreak;
    // Code 1 counts as no run: both statuses become 0 and the vectors are not divided by tau or
    // kappa.
    ran = res->trmcode != 1;
  }
  // Must come before the teardown, while cb.kkt can still supply the solver statistics.
  loopresult(&hl, &cb, res);
  if (!ran) {
    res->prosta = res->solsta = 0;
  } else {
    res->prosta = hl.prosta;
    res->solsta = hl.solsta;
    scaleback(&hl, m, n, nupp, x, y, yu, s, su);
  }
  hs_unsetup(&hl, objscale, &rowscale, &colscale, arow);
  // From here on hs_kktstat finds no object to read.
  cb.kkt = nullptr;
  for (int q = nlow; q < nlow + nfree; ++q)
    if (xkey[varlist[q]] == 7) xkey[varlist[q]] = 2;
  timeext_elapsed(&res->ttotal, nullptr, &cb.tstart);
}

// The constraints are still linear with kind 2, so the bound scan applies as it does for a linear
// problem; the Hessian triplets plays no part in it.
void hom_optqp(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
               int nfree, int32_t *varlist, int32_t *slackcol, int hnum, int32_t *hsub1,
               int32_t *hsub2, double *hval, double *c, double cfix, spmat *arow, spmat *acol,
               double *b, double *u, int32_t *xkey, int32_t *ukey, double *x, double *y,
               double *yu, double *s, double *su, homres *res, void *cbhandle,
               hom_progfunc cbfunc) {
  hs_optrun(mm, eh, par, 2, hom_qploop, m, n, nlow, nupp, nfree, varlist, slackcol, nullptr,
            hnum, hsub1, hsub2, hval, nullptr, c, cfix, arow, acol, b, u, xkey, ukey, x, y, yu,
            s, su, res, cbhandle, cbfunc);
}
