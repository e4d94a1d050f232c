/* The equality rows of an LP read from a file, over its non-fixed
 * columns, as the dependency check takes them (right-hand sides less the
 * fixed columns' part), and the rank of their dense copy by a singular
 * value decomposition. */
#ifndef KORVA_TESTS_PIVOT_LINDEP_LP_H
#define KORVA_TESTS_PIVOT_LINDEP_LP_H

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "korva.h"
#include "pivot/lindep.h"
#include "pivot/pivot_helpers.h"

#ifdef KORVA_HAVE_LAPACK
// Compares two views of one submatrix, the equality rows over the non-fixed columns. read_lp fills
// an Lp column by column from a file; check_equalities orders its rows and columns so that this
// submatrix comes first, runs lindep_check1 on it and can copy it to a dense array. svd_rank takes
// that array, so that me less the rank can be held against numdep. It answers -1 when the singular
// values do not settle the rank, and a caller then needs another source for the count.
extern "C" void dgesdd_(const char *jobz, const int *m, const int *n, double *a, const int *lda,
                        double *s, double *u, const int *ldu, double *vt, const int *ldvt,
                        double *work, const int *lwork, int *iwork, int *info);
#endif

namespace eqrows {

// Column j holds the entries ptr[j] to ptr[j+1]-1 of sub and val. Only lower bounds are kept: a
// fixed row or column has equal bounds, so the lower one gives its value.
struct Lp {
  int m = 0, n = 0;
  std::vector<int> bkc, bkx, ptr, sub;
  std::vector<double> blc, blx, val;
};

inline bool read_lp(const std::string &path, Lp *lp) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return false;
  // Each step runs only if ok still holds, so the first failure skips the later calls but still
  // reaches the cleanup.
  bool ok = KRV_maketask(env, nullptr, 0, 0, &task) == 0 &&
            KRV_readdata(env, task, path.c_str()) == 0;
  int nz = 0;
  ok = ok && KRV_getnumcon(env, task, &lp->m) == 0 && KRV_getnumvar(env, task, &lp->n) == 0 &&
       KRV_getnumanz(env, task, &nz) == 0;
  const int m = lp->m, n = lp->n;
  // Scratch for the upper bounds of both calls below, hence the larger of the two sizes.
  std::vector<double> bu(std::max(m, n));
  lp->bkc.resize(m);
  lp->blc.resize(m);
  lp->bkx.resize(n);
  lp->blx.resize(n);
  std::vector<int> pb(n), pe(n);
  lp->sub.resize(nz);
  lp->val.resize(nz);
  ok = ok && (m == 0 || KRV_getboundslice(env, task, 1, 0, m, lp->bkc.data(), lp->blc.data(),
                                          bu.data()) == 0);
  ok = ok && (n == 0 || KRV_getboundslice(env, task, 0, 0, n, lp->bkx.data(), lp->blx.data(),
                                          bu.data()) == 0);
  int surp = nz;
  ok = ok && (n == 0 || KRV_getaslice(env, task, 0, 0, n, nz, &surp, pb.data(), pe.data(),
                                      lp->sub.data(), lp->val.data()) == 0);
  // Both handles are released before the packing test, so its early return leaves nothing open.
  // The task goes before its environment.
  if (task) KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  lp->ptr.assign(n + 1, 0);
  // With pb = {0, 2} and pe = {2, 5}, ptr becomes {0, 2, 5}; a gap, such as pb[1] = 3, makes the
  // read fail.
  for (int j = 0; j < n && ok; ++j) {
    if (pb[j] != lp->ptr[j]) return false; /* packed in column order */
    lp->ptr[j + 1] = pe[j];
  }
  return ok;
}

/* Rank of the dense me x nc matrix (column-major) when the singular values
 * show a clear gap; -1 otherwise or without LAPACK. */
inline int svd_rank(int me, int nc, std::vector<double> a) {
#ifdef KORVA_HAVE_LAPACK
  // LAPACK wants a leading dimension of at least 1 even for no rows; lwork = -1 turns the first
  // call into a workspace query.
  int k = std::min(me, nc), lda = std::max(1, me), one = 1, info = 0, lwork = -1;
  std::vector<double> s(k);
  std::vector<int> iwork(8 * k);
  double wq = 0, du = 0, dv = 0;
  // Job "N" computes singular values only, so u and vt are never referenced and single dummies do.
  dgesdd_("N", &me, &nc, a.data(), &lda, s.data(), &du, &one, &dv, &one, &wq, &lwork,
          iwork.data(), &info);
  lwork = (int)wq + 1;
  std::vector<double> work(lwork);
  dgesdd_("N", &me, &nc, a.data(), &lda, s.data(), &du, &one, &dv, &one, work.data(), &lwork,
          iwork.data(), &info);
  if (info != 0) return -1;
  // k is tested first, since s[0] does not exist for an empty matrix.
  if (k == 0 || s[0] == 0.0) return 0;
  // The values come in descending order. For s = {4, 1, 1e-14} the count stops at 2 and the rest
  // lies below 4e-12, so the rank is 2; a third value of 1e-7 falls between the limits and gives
  // -1.
  int r = 0;
  while (r < k && s[r] >= 1e-5 * s[0]) ++r;
  if (r < k && s[r] > 1e-12 * s[0]) return -1;
  return r;
#else
  (void)me, (void)nc, (void)a;
  return -1;
#endif
}

struct Result {
  int me = 0, nc = 0, numdep = 0, rc = -1;
  double maxres = 0;
};

/* The check on the equality rows over the non-fixed columns, with the
 * right-hand sides less the fixed columns' part. */
inline Result check_equalities(memman *mm, const Lp &lp, std::vector<double> *dense,
                               double *checkms = nullptr) {
  Result res;
  const int m = lp.m, n = lp.n;
  mpstest::ColMat A;
  A.m = m;
  A.n = n;
  A.ptr = lp.ptr;
  A.sub = lp.sub;
  A.val = lp.val;
  spmat *acol = pivtest::make_spmat(mm, A), *arow = nullptr;
  spmat_transpose(acol, nullptr, 0, 0, &arow);
  std::vector<int> rowpos(m), rowlist(m), colpos(n), collist(n), deplist(m);
  std::vector<double> rhs(m, 0.0), xb(m), yd(m);
  // Equality rows fill rowlist from the front, the others from the back. With row 1 the only
  // equality of three, rowlist is {1, 2, 0} and nr is 1.
  int nr = 0, nc = 0, back = m;
  for (int i = 0; i < m; ++i) {
    if (lp.bkc[i] == KRV_BK_FX) rowlist[nr++] = i;
    else rowlist[--back] = i;
    rhs[i] = lp.blc[i];
  }
  back = n;
  for (int j = 0; j < n; ++j) {
    if (lp.bkx[j] != KRV_BK_FX) {
      collist[nc++] = j;
    } else {
      collist[--back] = j;
      // A fixed column moves to the right-hand side: x0 + 2 x1 = 5 with x1 fixed at 2 leaves 1.
      for (int k = lp.ptr[j]; k < lp.ptr[j + 1]; ++k) rhs[lp.sub[k]] -= lp.val[k] * lp.blx[j];
    }
  }
  // The position arrays are the inverses of the lists: rowlist {1, 2, 0} gives rowpos {2, 0, 1}.
  for (int k = 0; k < m; ++k) rowpos[rowlist[k]] = k;
  for (int k = 0; k < n; ++k) colpos[collist[k]] = k;
  // Taken before the check, which gets nr and nc by address.
  res.me = nr;
  res.nc = nc;
  if (dense) {
    dense->assign((size_t)nr * nc, 0.0);
    for (int q = 0; q < nc; ++q) {
      int j = collist[q];
      for (int k = lp.ptr[j]; k < lp.ptr[j + 1]; ++k)
        if (rowpos[lp.sub[k]] < nr) (*dense)[(size_t)q * nr + rowpos[lp.sub[k]]] = lp.val[k];
    }
  }
  std::vector<basis> bas(m);
  std::vector<int> iw(lindep_iwsze(m, n));
  std::vector<double> dw(n + 2 * m);
  timespec t0, t1;
  // CPU time of this thread, so waiting is not counted, nor is the setup above.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  res.rc = lindep_check1(mm, nullptr, 0, 1e-9, 1e-6, 1e-6, m, n, &nr, &nc, rowpos.data(),
                         rowlist.data(), colpos.data(), collist.data(), arow, acol, rhs.data(),
                         bas.data(), xb.data(), yd.data(), &res.numdep, deplist.data(), nullptr,
                         (int)iw.size(), iw.data(), (int)dw.size(), dw.data());
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  if (checkms) *checkms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) * 1e-6;
  for (int d = 0; d < res.numdep; ++d)
    res.maxres = std::max(res.maxres, std::fabs(xb[deplist[d]]) / (1.0 + std::fabs(rhs[deplist[d]])));
  spmat_free(&acol);
  spmat_free(&arow);
  return res;
}

}  // namespace eqrows

#endif
