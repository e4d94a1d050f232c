/* Linear front end of the homogeneous method and the callbacks that the
 * front ends share. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"

void hs_kktstat(homcb *cb) {
  if (!cb->kkt) return;
  const kktfacstat *st = kktfac_getstat(cb->kkt);
  homkktstat *k = &cb->res->kkt;
  k->altord = st->altord;
  k->order = st->order;
  k->rsv1 = st->rsv1;
  k->rsv2 = st->rsv2;
  k->nzin = st->nzin;
  k->nzl = st->nzl;
  k->ndense = st->ndense;
  k->nnumfac = st->nnumfac;
  k->nsolve = st->nsolve;
  k->facflops = st->facflops;
  k->altflopdiff = st->altflopdiff;
  k->altnzdiff = st->altnzdiff;
  k->tord = st->tord;
  k->tnd = st->tnd;
  k->tnum = st->tnum;
  k->tsolve = st->tsolve;
}

int hs_progress(void *handle, int iter, double pobj, double dobj, double kapovtau, double pfeas,
                double dfeas, double cmpl) {
  homcb *cb = static_cast<homcb *>(handle);
  homres *r = cb->res;
  r->iter = iter;
  r->pobj = pobj;
  r->dobj = dobj;
  r->pfeas = pfeas;
  r->dfeas = dfeas;
  r->kapovtau2 = kapovtau;
  r->cmpl = cmpl;
  timeext_elapsed(&r->ttotal, nullptr, &cb->tstart);
  hs_kktstat(cb);
  return cb->cbfunc ? cb->cbfunc(cb->cbhandle, r) : 0;
}

namespace {

constexpr double TINY = 1e-12;

/* The scan of hs_dropub on allocated work: neg/pos flags, lo/hi sums per
 * row, flag per column. */
int dropscan(int m, int nlow, int nupp, int nfree, int32_t *varlist, const spmat *A,
             const double *b, double *u, int32_t *neg, int32_t *pos, double *lo, double *hi,
             int32_t *flag) {
  const int ufirst = nlow - nupp;
  for (int i = 0; i < m; ++i) {
    neg[i] = pos[i] = 1;
    lo[i] = hi[i] = 0.0;
  }
  for (int q = 0; q < ufirst; ++q) {
    const int j = varlist[q];
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      if (A->val[k] > TINY) pos[A->sub[k]] = 0;
      if (A->val[k] < -TINY) neg[A->sub[k]] = 0;
    }
  }
  for (int q = 0; q < nupp; ++q) {
    const int j = varlist[ufirst + q];
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const int i = A->sub[k];
      if (A->val[k] > TINY && pos[i]) hi[i] += A->val[k] * u[q];
      if (A->val[k] < -TINY && neg[i]) lo[i] += A->val[k] * u[q];
    }
  }
  for (int q = nlow; q < nlow + nfree; ++q) {
    const int j = varlist[q];
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k)
      if (std::fabs(A->val[k]) > TINY) neg[A->sub[k]] = pos[A->sub[k]] = 0;
  }
  int nd = 0;
  for (int q = 0; q < nupp; ++q) {
    const int j = varlist[ufirst + q];
    flag[q] = 0;
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const int i = A->sub[k];
      const double a = A->val[k];
      if ((a > TINY && neg[i] && (b[i] - lo[i]) / a <= u[q] + TINY) ||
          (a < -TINY && pos[i] && (b[i] - hi[i]) / a <= u[q] + TINY)) {
        flag[q] = 1;
        break;
      }
    }
    if (flag[q]) {
      ++nd;
      for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
        if (A->val[k] > TINY) pos[A->sub[k]] = 0;
        if (A->val[k] < -TINY) neg[A->sub[k]] = 0;
      }
    }
  }
  int front = 0;
  for (int q = 0; q < nupp; ++q)
    if (flag[q]) {
      std::swap(varlist[ufirst + front], varlist[ufirst + q]);
      std::swap(u[front], u[q]);
      ++front;
    }
  return nd;
}

}  // namespace

void hs_dropub(memman *mm, int m, int n, int nlow, int nupp, int nfree, int32_t *varlist,
               const spmat *acol, const double *b, double *u, int *ndrop) {
  *ndrop = 0;
  if (nupp == 0 || m == 0) return;
  int32_t *neg = nullptr, *pos = nullptr, *flag = nullptr;
  double *lo = nullptr, *hi = nullptr;
  if (memman_alloc0(mm, &neg, m) && memman_alloc0(mm, &pos, m) && memman_alloc0(mm, &lo, m) &&
      memman_alloc0(mm, &hi, m) && memman_alloc0(mm, &flag, std::max(n, 1)))
    *ndrop = dropscan(m, nlow, nupp, nfree, varlist, acol, b, u, neg, pos, lo, hi, flag);
  memman_freep(mm, &neg);
  memman_freep(mm, &pos);
  memman_freep(mm, &lo);
  memman_freep(mm, &hi);
  memman_freep(mm, &flag);
}

void hs_optlp(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
              int nfree, int32_t *varlist, int32_t *slackcol, double *c, double cfix,
              spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey, int32_t *ukey,
              double *x, double *y, double *yu, double *s, double *su, homres *res,
              void *cbhandle, hom_progfunc cbfunc) {
  homlp hl{};
  homcb cb{};
  cb.prtlev = par->prtlev;
  cb.cbhandle = cbhandle;
  cb.cbfunc = cbfunc;
  cb.res = res;
  timeext_start(&cb.tstart);

  int k = 0;
  hs_dropub(mm, m, n, nlow, nupp, nfree, varlist, acol, b, u, &k);
  if (k > 0) {
    for (int q = 0; q < k; ++q) {
      ukey[q] = 2;
      yu[q] = su[q] = 0.0;
    }
    ukey += k;
    yu += k;
    su += k;
    u += k;
    nupp -= k;
  }

  res->trmcode = 0;
  double objscale = 1.0, *rowscale = nullptr, *colscale = nullptr;
  cputimer t0;
  timeext_start(&t0);
  hs_setup(mm, eh, par, m, n, nlow, nupp, nfree, varlist, slackcol, 1, nullptr, 0, nullptr,
           nullptr, nullptr, nullptr, c, cfix, arow, acol, b, u, xkey, ukey, x, y, yu, s, su, res,
           &hl, &objscale, &rowscale, &colscale, &cb);
  timeext_elapsed(&res->tsetup, nullptr, &t0);
  if (res->trmcode == 0) {
    timeext_start(&t0);
    hom_optlp(&hl, &cb, hs_progress);
    timeext_elapsed(&res->tsolve, nullptr, &t0);
    res->trmcode = hl.trmcode;
    /* a factorization stopped by the break hook ends with the hook's answer */
    if (res->trmcode == 6 && cb.lastbreak != 0) res->trmcode = cb.lastbreak;
  }
  res->iter = hl.iter;
  res->pfeas0 = hl.pfeas0;
  res->pfeas = hl.pfeas;
  res->dfeas0 = hl.dfeas0;
  res->dfeas = hl.dfeas;
  res->rpfeas = hl.rpfeas;
  res->rdfeas = hl.rdfeas;
  res->kapovtau = hl.kapovtau;
  res->kapovtau2 = hl.kapovtau2;
  res->mu0 = hl.mu0;
  res->mu = hl.mu;
  res->ntrial = hl.ntrial;
  res->maxncor = hl.maxncor;
  res->ncorsolve = hl.ncorsolve;
  hs_kktstat(&cb);

  if (res->trmcode == 1) {
    res->prosta = res->solsta = 0;
  } else {
    res->prosta = hl.prosta;
    res->solsta = hl.solsta;
    /* only an iterate that the loop made has a tau to divide by */
    if (hl.tau > 0.0) {
      const bool cert = hl.prosta == 4 || hl.prosta == 5 || hl.prosta == 6;
      const double f = cert ? 1.0 / std::max(hl.kappa, 1.0) : 1.0 / hl.tau;
      rvec_scale(n, f, x);
      rvec_scale(n, f, s);
      rvec_scale(m, f, y);
      rvec_scale(nupp, f, yu);
      rvec_scale(nupp, f, su);
    }
  }
  hs_unsetup(&hl, objscale, &rowscale, &colscale, arow);
  cb.kkt = nullptr;
  for (int q = nlow; q < nlow + nfree; ++q)
    if (xkey[varlist[q]] == 7) xkey[varlist[q]] = 2;
  timeext_elapsed(&res->ttotal, nullptr, &cb.tstart);
}
