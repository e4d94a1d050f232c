/* The dependency check of presolve on the equality rows of the Netlib and
 * Kennington LPs (over their non-fixed columns; lindep_check1 alone is
 * timed, not the copies of A it is given), beside three other ways
 * to the same rank and the cost it is measured against:
 *   - LAPACK's dgesdd on the dense rows (me·nc <= 6e7; "-" above, or when
 *     the singular values show no gap between 1e-5 and 1e-12 of the
 *     largest, the rank counted at 1e-9);
 *   - the landed LU on the rows padded with empty rows or columns to a
 *     square matrix (its rank, the pivots it found);
 *   - the interior-point method's first factorization of A·D·Aᵀ, D = I,
 *     over every row of A with a slack column per row (the KKT object's
 *     set-up with ordering and symbolic factorization, then its numeric
 *     factorization, forming included).
 * ratio = check time / first factorization time; the target is <= 0.2 on
 * each problem.  Times are the best of reps (3) in processor time of the
 * running thread, one thread (OpenBLAS too).
 *   bench_lindep_bench [reps] [problem ...] */
#define KORVA_HAVE_LAPACK 1

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ata_problems.h"
#include "cpub/memman.h"
#include "kfac/kktfac.h"
#include "lu/lu.h"
#include "pivot/lindep_lp.h"
#include "support/lu_testmat.h"

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

/* The equality rows, dense (column-major, me x nc), in the order the
 * check numbers them. */
void equalities(const eqrows::Lp &lp, std::vector<int> *rowidx, std::vector<int> *colidx) {
  rowidx->assign(lp.m, -1);
  colidx->assign(lp.n, -1);
  int me = 0, nc = 0;
  for (int i = 0; i < lp.m; ++i)
    if (lp.bkc[i] == KRV_BK_FX) (*rowidx)[i] = me++;
  for (int j = 0; j < lp.n; ++j)
    if (lp.bkx[j] != KRV_BK_FX) (*colidx)[j] = nc++;
}

/* Singular values of the dense rows: the rank at a gap, else counted at
 * 1e-9 of the largest (second value 0 then). */
std::pair<int, int> svdrank(int me, int nc, const std::vector<double> &a) {
  int k = std::min(me, nc), lda = std::max(1, me), one = 1, info = 0, lwork = -1;
  if (k == 0) return {0, 1};
  std::vector<double> s(k), copy(a);
  std::vector<int> iwork(8 * k);
  double wq = 0, du = 0, dv = 0;
  dgesdd_("N", &me, &nc, copy.data(), &lda, s.data(), &du, &one, &dv, &one, &wq, &lwork,
          iwork.data(), &info);
  lwork = (int)wq + 1;
  std::vector<double> work(lwork);
  dgesdd_("N", &me, &nc, copy.data(), &lda, s.data(), &du, &one, &dv, &one, work.data(), &lwork,
          iwork.data(), &info);
  if (info != 0 || s[0] == 0.0) return {info != 0 ? -1 : 0, 1};
  const int gap = eqrows::svd_rank(me, nc, a);
  if (gap >= 0) return {gap, 1};
  int r = 0;
  while (r < k && s[r] >= 1e-9 * s[0]) ++r;
  return {r, 0};
}

}  // namespace

int main(int argc, char **argv) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::vector<std::string> names;
  for (int k = 2; k < argc; ++k) names.push_back(argv[k]);
  if (names.empty()) names = atabench::netlib_names();
  std::vector<std::string> paths;
  for (const std::string &name : names)
    for (const char *sub : {"", "kennington/"}) {
      const std::string p = std::string(KORVA_SHARED_DATA) + "/netlib/" + sub + name + ".mps.gz";
      if (std::ifstream(p)) {
        paths.push_back(p);
        break;
      }
    }
  memman *mm = memman_make(malloc, free);
  printf("%-10s %6s %6s %6s %9s | %6s %9s | %6s %9s | %9s %9s | %6s\n", "problem", "me", "nc",
         "numdep", "check ms", "svd dep", "svd ms", "lu dep", "lu ms", "setup ms", "numfac ms",
         "ratio");
  int over = 0, counted = 0;
  double logsum = 0.0;
  for (const std::string &path : paths) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    eqrows::Lp lp;
    if (!eqrows::read_lp(path, &lp)) {
      printf("%-10s read failed\n", name.c_str());
      continue;
    }
    /* the dependency check */
    double tcheck = 1e300;
    eqrows::Result res;
    for (int k = 0; k < reps; ++k) {
      double ms = 0.0;
      res = eqrows::check_equalities(mm, lp, nullptr, &ms);
      tcheck = std::min(tcheck, ms);
    }
    std::vector<int> ri, ci;
    equalities(lp, &ri, &ci);
    const int me = res.me, nc = res.nc;
    /* the dense decomposition */
    char svd[32] = "-", svdms[32] = "-";
    if ((long)me * nc <= 60000000L) {
      std::vector<double> a((size_t)me * nc, 0.0);
      for (int j = 0; j < lp.n; ++j)
        if (ci[j] >= 0)
          for (int q = lp.ptr[j]; q < lp.ptr[j + 1]; ++q)
            if (ri[lp.sub[q]] >= 0) a[(size_t)ci[j] * me + ri[lp.sub[q]]] = lp.val[q];
      const double t0 = atabench::thread_ms();
      const std::pair<int, int> rk = svdrank(me, nc, a);
      snprintf(svdms, sizeof svdms, "%.1f", atabench::thread_ms() - t0);
      if (rk.first >= 0) snprintf(svd, sizeof svd, rk.second ? "%d" : "%d~", me - rk.first);
    }
    /* the LU of the padded square matrix */
    const int N = std::max(std::max(me, nc), 1);
    lutest::Mat B(N);
    for (int j = 0; j < lp.n; ++j)
      if (ci[j] >= 0)
        for (int q = lp.ptr[j]; q < lp.ptr[j + 1]; ++q)
          if (ri[lp.sub[q]] >= 0) B.col[ci[j]].push_back({ri[lp.sub[q]], lp.val[q]});
    double tlu = 1e300;
    int lurank = -1;
    {
      long nnz = 0;
      for (auto &c : B.col) nnz += (long)c.size();
      lutest::Lu lu(mm, N, (int)std::min(4 * nnz + 1000, 2000000000L));
      for (int k = 0; k < reps && lu.lf; ++k) {
        const double t0 = atabench::thread_ms();
        if (lu.factor(B) != 0) break;
        tlu = std::min(tlu, atabench::thread_ms() - t0);
        lu_getrank(lu.lf, &lurank);
      }
    }
    /* the first factorization of A·Aᵀ with a slack per row */
    const int m = lp.m, n = lp.n + lp.m;
    std::vector<int> ptrb(n), ptre(n), sub(lp.sub);
    std::vector<double> val(lp.val);
    for (int j = 0; j < lp.n; ++j) ptrb[j] = lp.ptr[j], ptre[j] = lp.ptr[j + 1];
    for (int i = 0; i < m; ++i) {
      ptrb[lp.n + i] = (int)sub.size();
      sub.push_back(i);
      val.push_back(1.0);
      ptre[lp.n + i] = (int)sub.size();
    }
    std::vector<double> D(n, 1.0);
    double tsetup = 1e300, tnum = 1e300;
    for (int k = 0; k < reps; ++k) {
      std::vector<int> s2(sub);
      std::vector<double> v2(val);
      std::vector<int> b2(ptrb), e2(ptre);
      spmat *acol = spmat_makewrap(mm, nullptr, n, std::max(m, 1), n, m, 0, (int)s2.size(),
                                   b2.data(), e2.data(), s2.data(), v2.data());
      kktfac *kk = kktfac_make(mm, nullptr, m, n, 1);
      kktfac_putdense(kk, 40);
      int out = 0;
      double t0 = atabench::thread_ms();
      const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, 1, acol, nullptr,
                                      nullptr, nullptr, &out);
      tsetup = std::min(tsetup, atabench::thread_ms() - t0);
      if (rc == 0 && kk->sf) {
        int il = 0, rl = 0;
        kktfac_getwsze(kk, &il, &rl);
        std::vector<int> iw(il);
        std::vector<double> rw(rl);
        t0 = atabench::thread_ms();
        kktfac_numfac(kk, nullptr, D.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, acol, nullptr, il,
                      iw.data(), rl, rw.data());
        tnum = std::min(tnum, atabench::thread_ms() - t0);
      }
      kktfac_free(&kk);
      spmat_free(&acol);
    }
    const double first = tsetup + (tnum < 1e299 ? tnum : 0.0);
    const double ratio = first > 0.0 ? tcheck / first : 0.0;
    if (first > 0.0 && tcheck > 0.0) {
      logsum += std::log(ratio);
      counted += 1;
    }
    over += ratio > 0.2;
    char lu[32] = "-", luts[32] = "-";
    if (lurank >= 0) {
      snprintf(lu, sizeof lu, "%d", me - std::min(lurank, me));
      snprintf(luts, sizeof luts, "%.1f", tlu);
    }
    printf("%-10s %6d %6d %6d %9.2f | %6s %9s | %6s %9s | %9.2f %9.2f | %6.3f%s\n", name.c_str(),
           me, nc, res.numdep, tcheck, svd, svdms, lu, luts, tsetup, tnum, ratio,
           ratio > 0.2 ? " *" : "");
    fflush(stdout);
  }
  if (counted > 0)
    printf("geometric mean of the ratio over %d problems: %.3f; %d above 0.2 (marked *)\n",
           counted, std::exp(logsum / counted), over);
  printf("(svd dep: me - rank, ~ where the singular values show no gap; lu dep: me less the "
         "pivots the LU found on the padded matrix)\n");
  memman_delete(&mm);
  return 0;
}
