/* Linear front end of the homogeneous method and the callbacks that the
 * front ends share. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homqp.h"
#include "kfac/kktfac.h"

// Copies the figures one by one into the result record while the KKT object exists. Without one,
// res->kkt keeps its last values, which is why hs_optrun collects them before it takes the problem
// down and clears cb.kkt.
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

// Stores the measures of the current iterate first, then the time and solver statistics, so that
// the user's function sees a complete record. Its answer goes back to the caller unchanged, and 0
// stands for having no function.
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

// Entries of size up to this count as zero in the scan, and a derived bound may exceed u by as
// much and still make u redundant.
constexpr double TINY = 1e-12;

/* The scan of hs_dropub on allocated work: neg/pos flags, lo/hi sums per
 * row, flag per column. */
int dropscan(int m, int nlow, int nupp, int nfree, int32_t *varlist, const spmat *A,
             const double *b, double *u, int32_t *neg, int32_t *pos, double *lo, double *hi,
             int32_t *flag) {
  // The two-sided columns are the last nupp of the first nlow entries of varlist. With nlow = 5
  // and nupp = 2, ufirst is 3, so u[0] and u[1] belong to varlist[3] and varlist[4].
  const int ufirst = nlow - nupp;
  for (int i = 0; i < m; ++i) {
    // pos[i] stays 1 while the positive terms of row i have a finite maximum, hi[i], and neg[i]
    // while its negative terms have a finite minimum, lo[i].
    neg[i] = pos[i] = 1;
    lo[i] = hi[i] = 0.0;
  }
  // A column without an upper bound can grow without limit, so a positive entry spoils the maximum
  // of its row and a negative one the minimum.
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
  // The order matters, because each drop weakens the rows for the bounds after it. For x1 - x2 = 0
  // with both bounds 4, lo = -4 gives x1 <= (0 + 4) / 1 = 4, so the first bound goes. That clears
  // pos, and the second bound stays, since the two would otherwise justify each other.
  for (int q = 0; q < nupp; ++q) {
    const int j = varlist[ufirst + q];
    flag[q] = 0;
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const int i = A->sub[k];
      const double a = A->val[k];
      // For a > 0 the other terms are at least lo[i], so the row itself gives x <= (b[i] - lo[i])
      // / a. In x1 + x2 = 3 with bounds 5 this yields 3, and the bound 5 is redundant.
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
  // Moves the dropped bounds to the front of the two-sided range, with varlist and u in step. The
  // caller can then cut them off by advancing its pointers. The order of the kept bounds may
  // change.
  for (int q = 0; q < nupp; ++q)
    if (flag[q]) {
      std::swap(varlist[ufirst + front], varlist[ufirst + q]);
      std::swap(u[front], u[q]);
      ++front;
    }
  return nd;
}

}  // namespace

// Dropping bounds is optional: when an allocation fails, *ndrop stays 0 and varlist and u keep
// their order.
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
  // Kind 1 lets hs_optrun scan for redundant bounds, and the quadratic and nonlinear arguments are
  // empty.
  hs_optrun(mm, eh, par, 1, hom_optlp, m, n, nlow, nupp, nfree, varlist, slackcol, nullptr, 0,
            nullptr, nullptr, nullptr, nullptr, c, cfix, arow, acol, b, u, xkey, ukey, x, y, yu,
            s, su, res, cbhandle, cbfunc);
}
