/* Normal equations M = A·D⁻¹·Aᵀ of Netlib and Kennington LPs: the KKT
 * object's forming, factorization and solve beside SuiteSparse CHOLMOD on
 * the same matrix, one thread each (OpenBLAS too).
 *   bench_kkt_ne [reps] [problem ...]     (default: every LP of the data)
 * A gets a slack column per row (full row rank, as the interior-point
 * form has).  D = I and D = 10^U(-4,4) (fixed seed).  Ours: kktfac_autosetup (type 1,
 * dense threshold 40; its time printed, not compared), then timed
 * kktfac_numfac (forming included) + kktfac_adasolve.  CHOLMOD: analysis
 * with our permutation (CHOLMOD_GIVEN, supernodal, no postorder), not
 * timed; timed: the scaled copy A·D^{-1/2}, cholmod_aat, its lower
 * triangle, cholmod_factorize and cholmod_solve.
 * KKT_THREADS=t (default 1) runs ours on a team of t threads, timed on
 * the wall clock then (CHOLMOD stays on one thread, processor time).
 * Best of reps (5) in processor time of the running thread; both
 * ρ = ‖Mx − b‖∞ / (‖M‖∞‖x‖∞ + ‖b‖∞) with M applied matrix-free. */
#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ata_problems.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/kktfac.h"
#include "openmp/kopenmp.h"

extern "C" char *openblas_get_corename(void);

namespace {

/* our team size (KKT_THREADS) and its clock: the running thread's
 * processor time alone, a team's on the wall */
int ourteam() {
  const char *e = getenv("KKT_THREADS");
  return e ? std::max(1, atoi(e)) : 1;
}
double ours_ms() {
  if (ourteam() == 1) return atabench::thread_ms();
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

/* y = M·x with M = A·D⁻¹·Aᵀ (|A|, |x| with absolute); rows without entries
 * carry a unit diagonal as in our factor */
void apply(const atabench::Cols &a, const std::vector<double> &D, const double *x, double *y,
           bool absolute, const std::vector<int> &empty) {
  std::fill(y, y + a.m, 0.0);
  for (int j = 0; j < a.n; ++j) {
    double s = 0.0;
    for (int q = a.ptr[j]; q < a.ptr[j + 1]; ++q)
      s += (absolute ? std::fabs(a.val[q]) : a.val[q]) * x[a.sub[q]];
    s /= D[j];
    for (int q = a.ptr[j]; q < a.ptr[j + 1]; ++q)
      y[a.sub[q]] += (absolute ? std::fabs(a.val[q]) : a.val[q]) * s;
  }
  for (int i = 0; i < a.m; ++i)
    if (empty[i]) y[i] += x[i];
}

double rho(const atabench::Cols &a, const std::vector<double> &D, const std::vector<double> &x,
           const std::vector<double> &b, const std::vector<int> &empty) {
  std::vector<double> r(a.m), one(a.m, 1.0), mn(a.m);
  apply(a, D, x.data(), r.data(), false, empty);
  apply(a, D, one.data(), mn.data(), true, empty);
  double rn = 0.0, mm = 0.0, xn = 0.0, bn = 0.0;
  for (int i = 0; i < a.m; ++i) {
    rn = std::max(rn, std::fabs(r[i] - b[i]));
    mm = std::max(mm, mn[i]);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return rn / (mm * xn + bn);
}

struct Row {
  double setup = 0.0, ours = 1e300, peer = 1e300, rours = -1.0, rpeer = -1.0;
  long nzl = 0;
  int ndense = 0;
  bool ok = false, peerok = false;
};

Row run(const atabench::Cols &a, const std::vector<double> &D, int reps, memman *mm) {
  Row r;
  const int m = a.m, n = a.n;
  std::vector<int> empty(m, 1);
  for (int s : a.sub) empty[s] = 0;
  std::vector<int> ptrb(a.ptr.begin(), a.ptr.end() - 1), ptre(a.ptr.begin() + 1, a.ptr.end());
  std::vector<int> sub = a.sub;
  std::vector<double> val = a.val;
  if (sub.empty()) sub.push_back(0), val.push_back(0.0);
  spmat *acol = spmat_makewrap(mm, nullptr, std::max(n, 1), std::max(m, 1), n, m, 0,
                               (int)sub.size(), ptrb.data(), ptre.data(), sub.data(), val.data());
  kktfac *kk = kktfac_make(mm, nullptr, m, n, 1);
  kktfac_putdense(kk, 40);
  int out = 0;
  double t0 = atabench::thread_ms();
  const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 1, acol, nullptr, nullptr, nullptr,
                                  &out);
  r.setup = atabench::thread_ms() - t0;
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(m), x(m, 0.0);
  for (double &v : b) v = u(g);
  if (rc == 0 && kk->sf) {
    int il = 0, rl = 0;
    kktfac_getwsze(kk, &il, &rl);
    std::vector<int> iw(il);
    std::vector<double> rw(rl);
    int ilt = 0, rlt = 0;
    kktfac_getwszet(kk, &ilt, &rlt);
    std::vector<double> rwt(rlt + 1);
    bool ok = true;
    for (int k = 0; ok && k < reps; ++k) {
      t0 = ours_ms();
      ok = kktfac_numfac(kk, nullptr, D.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, acol, nullptr, il,
                         iw.data(), rl, rw.data()) == 0 &&
           kktfac_adasolve(kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, b.data(), x.data(), nullptr, nullptr, rlt,
                           rwt.data()) == 0;
      r.ours = std::min(r.ours, ours_ms() - t0);
    }
    r.ok = ok;
    /* acol now lists its rows in factor order: the products need A as read */
    if (ok) r.rours = rho(a, D, x, b, empty);
    r.nzl = (long)symface_getnzl(kk->sf);
    r.ndense = symface_getndense(kk->sf);
  }

  /* the peer, with our permutation */
  if (r.ok) {
    std::vector<int> perm(symface_getperm(kk->sf), symface_getperm(kk->sf) + m);
    cholmod_common c;
    cholmod_start(&c);
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    c.postorder = 0;
    c.supernodal = CHOLMOD_SUPERNODAL;
    cholmod_sparse *As = cholmod_allocate_sparse(m, n, a.sub.size(), 1, 1, 0, CHOLMOD_REAL, &c);
    std::copy(a.ptr.begin(), a.ptr.end(), static_cast<int *>(As->p));
    std::copy(a.sub.begin(), a.sub.end(), static_cast<int *>(As->i));
    double *ax = static_cast<double *>(As->x);
    auto form = [&]() -> cholmod_sparse * {
      for (int j = 0; j < n; ++j) {
        const double s = 1.0 / std::sqrt(D[j]);
        for (int q = a.ptr[j]; q < a.ptr[j + 1]; ++q) ax[q] = a.val[q] * s;
      }
      cholmod_sparse *F = cholmod_aat(As, nullptr, 0, 1, &c);
      cholmod_sparse *S = F ? cholmod_copy(F, -1, 1, &c) : nullptr;
      cholmod_free_sparse(&F, &c);
      return S;
    };
    cholmod_sparse *S0 = form();
    cholmod_factor *L = S0 ? cholmod_analyze_p(S0, perm.data(), nullptr, 0, &c) : nullptr;
    cholmod_free_sparse(&S0, &c);
    cholmod_dense *B = cholmod_allocate_dense(m, 1, m, CHOLMOD_REAL, &c);
    std::copy(b.begin(), b.end(), static_cast<double *>(B->x));
    std::vector<double> xp(m);
    bool ok = L != nullptr && B != nullptr;
    for (int k = 0; ok && k < reps; ++k) {
      t0 = atabench::thread_ms();
      cholmod_sparse *S = form();
      ok = S && cholmod_factorize(S, L, &c) && c.status == CHOLMOD_OK;
      cholmod_dense *X = ok ? cholmod_solve(CHOLMOD_A, L, B, &c) : nullptr;
      r.peer = std::min(r.peer, atabench::thread_ms() - t0);
      ok = ok && X;
      if (X) std::copy(static_cast<double *>(X->x), static_cast<double *>(X->x) + m, xp.begin());
      cholmod_free_dense(&X, &c);
      cholmod_free_sparse(&S, &c);
    }
    r.peerok = ok;
    if (ok) r.rpeer = rho(a, D, xp, b, empty);
    cholmod_free_dense(&B, &c);
    cholmod_free_factor(&L, &c);
    cholmod_free_sparse(&As, &c);
    cholmod_finish(&c);
  }
  kktfac_free(&kk);
  spmat_free(&acol);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  const int reps = atabench::arguments(argc, argv, "scripts/bench-kkt", &names);
  if (argc <= 2) names = atabench::netlib_names();
  const int nrep = argc > 1 ? reps : 5;
  memman *mm = memman_make(malloc, free);
  if (ourteam() > 1) kopenmp_setnumthreads(ourteam());
  printf("OpenBLAS core: %s; best of %d; ours on %d thread(s)\n", openblas_get_corename(), nrep,
         ourteam());
  printf("%-10s %2s %7s %9s %4s | %9s | %9s %9s %6s | %8s %8s\n", "problem", "D", "m", "nnz(L)",
         "nd", "setup ms", "ours ms", "cholmod", "ratio", "rho ours", "rho chm");
  double sours = 0.0, speer = 0.0, sbig_o = 0.0, sbig_p = 0.0;
  int worse = 0;
  for (auto &name : names) {
    atabench::Cols a;
    if (!atabench::readA(name, &a)) {
      printf("%-10s skipped\n", name.c_str());
      continue;
    }
    /* a slack per row, as the interior-point method's form has: full row
     * rank, so that M is positive definite for both */
    for (int i = 0; i < a.m; ++i) {
      a.sub.push_back(i);
      a.val.push_back(1.0);
      a.ptr.push_back((int)a.sub.size());
    }
    a.n += a.m;
    for (int dk = 0; dk < 2; ++dk) {
      std::vector<double> D(a.n, 1.0);
      if (dk) {
        std::mt19937 g(11);
        std::uniform_real_distribution<double> u(-4.0, 4.0);
        for (double &d : D) d = std::pow(10.0, u(g));
      }
      const Row r = run(a, D, nrep, mm);
      if (!r.ok) {
        printf("%-10s %2s failed\n", name.c_str(), dk ? "U" : "I");
        continue;
      }
      if (!r.peerok) {
        printf("%-10s %2s %7d %9ld %4d | %9.2f | %9.2f %9s %6s | %8.1e %8s\n", name.c_str(),
               dk ? "U" : "I", a.m, r.nzl, r.ndense, r.setup, r.ours, "failed", "", r.rours, "");
        continue;
      }
      printf("%-10s %2s %7d %9ld %4d | %9.2f | %9.2f %9.2f %6.2f | %8.1e %8.1e\n", name.c_str(),
             dk ? "U" : "I", a.m, r.nzl, r.ndense, r.setup, r.ours, r.peer, r.ours / r.peer,
             r.rours, r.rpeer);
      fflush(stdout);
      sours += r.ours;
      speer += r.peer;
      if (r.peer >= 10.0) {
        sbig_o += r.ours;
        sbig_p += r.peer;
        if (r.ours > 1.2 * r.peer) ++worse;
      }
    }
  }
  printf("sum: ours %.1f ms, cholmod %.1f ms, ratio %.2f (target <= 1.2)\n", sours, speer,
         speer > 0 ? sours / speer : 0.0);
  printf("runs where cholmod takes >= 10 ms: ours %.1f, cholmod %.1f, ratio %.2f; above 1.2x: %d\n",
         sbig_o, sbig_p, sbig_p > 0 ? sbig_o / sbig_p : 0.0, worse);
  memman_delete(&mm);
  return 0;
}
