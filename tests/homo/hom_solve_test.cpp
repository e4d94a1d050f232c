/* The reduced Newton system against the unreduced one solved densely by
 * LAPACK, on random problems and on Netlib LPs at random interior points:
 * scalings from hom_inititer, the KKT object factored at D1, the rank-one
 * data of the free columns from hom_initfree. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "hom_fixture.h"
#include "hom_prep.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "support/memman_fixture.h"

#ifdef KORVA_HAVE_LAPACK
// The Fortran interface takes each argument by address and expects column-major storage. It
// overwrites a with the factors and b with the solution.
extern "C" void dgesv_(int *n, int *nrhs, double *a, int *lda, int *ipiv, double *b, int *ldb,
                       int *info);
/* one thread for the dense reference: its spinning threads would only
 * compete with the machine's other work */
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
#endif

namespace {

/* The scalings and factor of one iterate. */
struct Newton {
  // Borrowed from the caller, who must keep the record and its KKT object alive while this struct
  // is in use.
  homlp *hl = nullptr;
  double xf = 0, sf = 0, qa = 0, qb = 0, theta = 0, kt = 0, tm2 = 0, t2 = 0, cc = 0, cen = 0;
  double d = 0;
  std::vector<double> d1, d2, wz, h, g, rw;
  std::vector<int32_t> iw;

  /* hom_inititer, the numeric factorization at D1 and hom_initfree */
  void prepare(homlp *rec, double xfv, double sfv) {
    // The KKT object must already have had its symbolic set-up. The steps depend on each other:
    // hom_inititer writes d1, the factorization reads it, and hom_initfree needs the factor. A
    // failed assertion leaves only this function, so a caller that goes on must test for it.
    hl = rec;
    xf = xfv;
    sf = sfv;
    const int m = hl->m, n = hl->n;
    d1.assign(n, 0.0);
    d2.assign(n, 0.0);
    // The extra entry keeps the arrays non-empty when a count is zero. In h it is also real data:
    // entry 0 is the head of the cone and the free columns follow from 1.
    wz.assign(hl->nupp + 1, 0.0);
    h.assign(hl->nfree + 1, 0.0);
    g.assign(m + 1, 0.0);
    int iwn = 0, rwn = 0, iw2 = 0, rw2 = 0;
    kktfac_getwsze(hl->kkt, &iwn, &rwn);
    kktfac_getwszet(hl->kkt, &iw2, &rw2);
    iw.assign(std::max(iwn, iw2) + 1, 0);
    // One buffer serves the factorization and the solves, so it takes the larger KKT demand plus
    // room for the vectors of the hom routines. With m = 6, n = 14 and nupp = 2 that adds 12 + 28
    // + 4 + 1 = 45.
    rw.assign(std::max(rwn, rw2) + 2 * m + 2 * n + 2 * hl->nupp + 1, 0.0);
    // The second argument counts the complementarity pairs, where all free columns together add
    // one. With nlow = 113, nupp = 15 and 7 free columns it is 113 + 15 + 1 + 1 = 130.
    hom_inititer(hl, hl->nlow + hl->nupp + 1.0 + (hl->nfree > 0), &xf, &sf, &qa, &qb, &theta, 1,
                 d1.data(), d2.data(), wz.data(), &kt, &tm2, &t2, &cc, h.data(), 0, &cen,
                 (int)rw.size(), rw.data());
    ASSERT_EQ(kktfac_numfac(hl->kkt, nullptr, d1.data(), nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            hl->acol, hl->arow, (int)iw.size(), iw.data(), (int)rw.size(),
                            rw.data()),
              0);
    if (hl->nfree > 0)
      hom_initfree(hl, &qa, &qb, d1.data(), &cc, h.data(), &d, g.data(), (int)iw.size(),
                   iw.data(), (int)rw.size(), rw.data());
  }

  /* Solves for (rx, rxu, rf, ry, ru) in place. */
  void solve(std::vector<double> &rx, std::vector<double> &rxu, double &rf,
             std::vector<double> &ry, std::vector<double> &ru) {
    // hom_solve wants the address of each pointer, hence these locals. Callers read the results
    // from the vectors themselves, so the solve has to work in place.
    double *px = rx.data(), *pxu = rxu.data(), *pf = &rf, *py = ry.data(), *pu = ru.data();
    hom_solve(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &px,
              &pxu, &pf, &py, &pu, 1, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  }

  /* The unreduced system as a dense matrix (column-major) over
   * (dx (n), dxf (1 when free columns), dy (m), dxu, q), its right-hand
   * side for (rx, rxu, rf, ry, ru). */
  int order() const { return hl->n + (hl->nfree > 0) + hl->m + 2 * hl->nupp; }
  void dense(std::vector<double> *K, std::vector<double> *rhs, const std::vector<double> &rx,
             const std::vector<double> &rxu, double rf, const std::vector<double> &ry,
             const std::vector<double> &ru) const {
    const int m = hl->m, n = hl->n, nu = hl->nupp, nf = hl->nfree, N = order();
    // Offsets of the blocks of unknowns, used for rows and columns alike. With n = 120, 7 free
    // columns, m = 40 and nu = 15 they are cf = 120, cy = 121, cu = 161 and cq = 176, and N is
    // 191.
    const int cf = n, cy = n + (nf > 0), cu = cy + m, cq = cu + nu;
    K->assign((size_t)N * N, 0.0);
    rhs->assign(N, 0.0);
    auto at = [&](int r, int c) -> double & { return (*K)[(size_t)c * N + r]; };
    // Inverse maps from a column to its place among the free or the upper bounded columns, with -1
    // for none.
    std::vector<int> isfree(n, -1), ubound(n, -1);
    for (int i = 0; i < nf; ++i) isfree[hl->varlist[hl->nlow + i]] = i;
    for (int k = 0; k < nu; ++k) ubound[hl->varlist[hl->nlow - nu + k]] = k;
    /* rows 0..n-1: the dual rows of the columns (cone rows use row n for the head) */
    for (int j = 0; j < n; ++j) {
      if (isfree[j] >= 0) continue;
      // The row is A'dy - (s/x) dx + q = rx multiplied by -1, which is why rx enters the
      // right-hand side negated.
      at(j, j) = hl->s[j] / hl->x[j];
      if (ubound[j] >= 0) at(j, cq + ubound[j]) = -1.0;
      (*rhs)[j] = -rx[j];
    }
    const spmat *a = hl->acol;
    for (int j = 0; j < n; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
        // Free columns are included here, so their rows need only the cone block added below.
        at(j, cy + a->sub[k]) -= a->val[k];    /* -A'dy */
        at(cy + a->sub[k], j) += a->val[k];    /* A dx */
      }
    if (nf > 0) {
      /* theta^2 X^-1 = theta^2 (J h h' J / cc - J) over (head, free body) */
      std::vector<int> pos(nf + 1);
      pos[0] = cf;
      for (int i = 0; i < nf; ++i) pos[1 + i] = hl->varlist[hl->nlow + i];
      // jh becomes J h, with J = diag(1, -1, ..., -1). For one free column, h = (2, 1), cc = 1 and
      // t2 = 1, the block has 4 - 1 = 3 for the head, 1 + 1 = 2 for the column and -2 off the
      // diagonal.
      std::vector<double> jh(h);
      for (int i = 1; i <= nf; ++i) jh[i] = -jh[i];
      for (int r = 0; r <= nf; ++r)
        for (int c = 0; c <= nf; ++c)
          at(pos[r], pos[c]) = t2 * (jh[r] * jh[c] / cc - (r == c ? (r == 0 ? 1.0 : -1.0) : 0.0));
      (*rhs)[cf] = -rf;
      for (int i = 0; i < nf; ++i) (*rhs)[pos[1 + i]] = -rx[pos[1 + i]];
    }
    for (int i = 0; i < m; ++i) (*rhs)[cy + i] = ry[i];
    for (int k = 0; k < nu; ++k) {
      const int j = hl->varlist[hl->nlow - nu + k];
      // The two rows of a bound say dx + dxu = ru and q - wz dxu = rxu. With ru = 1, dx = 0.25, wz
      // = 2 and rxu = 0.5 they give dxu = 0.75 and q = 2.
      at(cu + k, j) = 1.0;
      at(cu + k, cu + k) = 1.0;
      (*rhs)[cu + k] = ru[k];
      at(cq + k, cq + k) = 1.0;
      at(cq + k, cu + k) = -wz[k];
      (*rhs)[cq + k] = rxu[k];
    }
  }
};

/* Random right-hand side, the reduced solve, and both checks. */
void checkSolve(Newton &nt, unsigned seed) {
  homlp *hl = nt.hl;
  const int m = hl->m, n = hl->n, nu = hl->nupp, nf = hl->nfree, N = nt.order();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> v(-1, 1);
  std::vector<double> rx(n), rxu(nu + 1), ry(m + 1), ru(nu + 1);
  for (auto &e : rx) e = v(rng);
  for (auto &e : rxu) e = v(rng);
  for (auto &e : ry) e = v(rng);
  for (auto &e : ru) e = v(rng);
  double rf = nf > 0 ? v(rng) : 0.0;
  std::vector<double> K, rhs;
  nt.dense(&K, &rhs, rx, rxu, rf, ry, ru);
  // The solve overwrites its input, so it gets copies and the dense right-hand side is built
  // before it. Mind the pairing: the slot of rxu returns dxu, and the slot of ru returns q.
  std::vector<double> dx = rx, dxu = rxu, dy = ry, q = ru;
  double dxf = rf;
  nt.solve(dx, dxu, dxf, dy, q);
  if (nf == 0) {
    EXPECT_EQ(dxf, 0.0);
  }
  std::vector<double> z(N);
  const int cf = n, cy = n + (nf > 0), cu = cy + m, cq = cu + nu;
  for (int j = 0; j < n; ++j) z[j] = dx[j];
  if (nf > 0) z[cf] = dxf;
  for (int i = 0; i < m; ++i) z[cy + i] = dy[i];
  for (int k = 0; k < nu; ++k) {
    z[cu + k] = dxu[k];
    z[cq + k] = q[k];
  }
  /* the five equation groups, each relative to its terms */
  std::vector<double> lhs(N, 0.0), mag(N, 0.0);
  // mag keeps the largest single term of each row, so that cancellation between large terms is not
  // counted as an error of the solve.
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < N; ++r) {
      lhs[r] += K[(size_t)c * N + r] * z[c];
      mag[r] = std::max(mag[r], std::fabs(K[(size_t)c * N + r] * z[c]));
    }
  // Only the first four ranges are checked: the dual rows together with the cone head, the primal
  // rows, the bound sums and the bound duals. An empty range leaves err at 0 and passes.
  const int groups[6] = {0, cy, cu, cq, N, N};
  for (int gi = 0; gi < 4; ++gi) {
    double err = 0, scale = 1.0;
    for (int r = groups[gi]; r < groups[gi + 1]; ++r) {
      err = std::max(err, std::fabs(lhs[r] - rhs[r]));
      scale = std::max({scale, mag[r], std::fabs(rhs[r])});
    }
    EXPECT_LE(err, 1e-9 * scale) << "group " << gi;
  }
#ifdef KORVA_HAVE_LAPACK
  std::vector<double> A = K, b = rhs;
  std::vector<int> ipiv(N);
  int nn = N, one = 1, info = 0;
  // The symbol is weak, so its address is null when another LAPACK is linked and the call has to
  // be guarded.
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (N > 0) dgesv_(&nn, &one, A.data(), &nn, ipiv.data(), b.data(), &nn, &info);
  ASSERT_EQ(info, 0);
  double zmax = 1.0, diff = 0.0;
  for (int k = 0; k < N; ++k) {
    zmax = std::max(zmax, std::fabs(b[k]));
    diff = std::max(diff, std::fabs(b[k] - z[k]));
  }
  // Looser than the residual test, because the error of a solution also grows with the condition
  // of the matrix.
  EXPECT_LE(diff, 1e-8 * zmax);
#endif
  /* a zero right-hand side gives exact zeros */
  std::fill(rx.begin(), rx.end(), 0.0);
  std::fill(rxu.begin(), rxu.end(), 0.0);
  std::fill(ry.begin(), ry.end(), 0.0);
  std::fill(ru.begin(), ru.end(), 0.0);
  rf = 0.0;
  // The work arrays still hold values from the first solve, so exact zeros also show that none of
  // them leak into the result.
  nt.solve(rx, rxu, rf, ry, ru);
  for (double e : rx) EXPECT_EQ(e, 0.0);
  for (int k = 0; k < nu; ++k) {
    EXPECT_EQ(rxu[k], 0.0);
    EXPECT_EQ(ru[k], 0.0);
  }
  for (int i = 0; i < m; ++i) EXPECT_EQ(ry[i], 0.0);
  EXPECT_EQ(rf, 0.0);
}

class HomSolveRandom : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    // The KKT object took its memory from mm, so it goes before the base fixture finishes with mm.
    kktfac_free(&p.hl.kkt);
    p.release();
    testalloc::MemmanFixture::TearDown();
  }
  // Leaves a problem with its factor ready for checkSolve. The problem and KKT object of an
  // earlier call must be released first, and a loop has to test HasFatalFailure, since an
  // assertion here returns only from make.
  void make(int m, int n, int nupp, int nfree, unsigned seed) {
    double xf = 0, sf = 0;
    homfix::randomProblem(&p, m, n, nupp, nfree, seed, &xf, &sf);
    p.build(mm);
    p.hl.tau = 0.9;
    p.hl.kappa = 0.4;
    p.hl.kkt = kktfac_make(mm, nullptr, m, n, 1);
    ASSERT_NE(p.hl.kkt, nullptr);
    int out = 0;
    ASSERT_EQ(kktfac_autosetup(p.hl.kkt, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 0, p.acol, p.arow, nullptr, nullptr,
                               &out),
              0);
    nt.prepare(&p.hl, xf, sf);
  }
  homfix::Problem p;
  Newton nt;
};

TEST_F(HomSolveRandom, AgainstTheUnreducedSystem) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  // Each shape is m, n, nupp, nfree: both kinds of special columns, no free ones, no upper bounds,
  // and no rows at all. The seed follows the shape, for example 1000 + 150 + 7 = 1157 for the
  // first.
  const int shapes[][4] = {{40, 120, 15, 7}, {40, 120, 15, 0}, {40, 120, 0, 7}, {0, 12, 4, 0}};
  for (auto &s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << " " << s[1] << " " << s[2] << " " << s[3]);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(s[0], s[1], s[2], s[3], 1000 + s[2] * 10 + s[3]);
    if (HasFatalFailure()) return;
    checkSolve(nt, 7 + s[3]);
  }
}

TEST_F(HomSolveRandom, ShortWorkIsFatal) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  make(6, 14, 2, 2, 3);
  std::vector<double> rx(14, 1.0), rxu(2, 1.0), ry(6, 1.0), ru(2, 1.0);
  double rf = 1.0;
  double *px = rx.data(), *pxu = rxu.data(), *pf = &rf, *py = ry.data(), *pu = ru.data();
  // EXPECT_DEATH runs the block in a child process and matches its standard error, so descriptor 1
  // is pointed there. The real work length of 19 is one short of the demand, which tests the check
  // at its edge.
  EXPECT_DEATH(
      {
        dup2(2, 1); /* the report goes to standard output */
        hom_solve(&p.hl, &nt.qa, &nt.qb, nt.d, nt.d1.data(), nt.d2.data(), nt.wz.data(), &nt.cc,
                  nt.h.data(), nt.g.data(), &px, &pxu, &pf, &py, &pu, 1, 0, nullptr, 19,
                  nt.rw.data());
      },
      "Out of internal workspce of type \\([0-9]+\\) real\\.(.|\n)*Demand *: 20(.|\n)*Supply *: 19");
}

class HomSolveNetlib : public homprep::Prepared, public ::testing::WithParamInterface<const char *> {};

TEST_P(HomSolveNetlib, AgainstTheUnreducedSystem) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  read(std::string("netlib/") + GetParam() + ".mps.gz");
  setup();
  ASSERT_EQ(res.trmcode, 0);
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> pos(0.2, 2.0), val(-1, 1);
  for (int j = 0; j < hl.n; ++j) {
    hl.x[j] = pos(rng);
    hl.s[j] = pos(rng);
  }
  for (int i = 0; i < hl.m; ++i) hl.y[i] = val(rng);
  for (int k = 0; k < hl.nupp; ++k) {
    hl.xu[k] = pos(rng);
    hl.su[k] = pos(rng);
  }
  // Starting the sums at 1 puts the heads strictly inside the cone. Free values 0.6 and 0.8 give
  // xf = 2, and the head 1.414 exceeds their norm of 1.
  double xf = 1.0, sf = 1.0;
  for (int i = 0; i < hl.nfree; ++i) {
    const int j = hl.varlist[hl.nlow + i];
    hl.x[j] = val(rng);
    hl.s[j] = val(rng);
    xf += hl.x[j] * hl.x[j];
    sf += hl.s[j] * hl.s[j];
  }
  hl.tau = hl.kappa = 1.0;
  Newton nt;
  nt.prepare(&hl, std::sqrt(xf), std::sqrt(sf));
  checkSolve(nt, 5);
  unsetup();
}

INSTANTIATE_TEST_SUITE_P(Netlib, HomSolveNetlib,
                         ::testing::Values("afiro", "sc50a", "adlittle", "share1b"));

}  // namespace

namespace {

#ifdef KORVA_HAVE_LAPACK
TEST_F(HomSolveRandom, InitfreeAgainstDenseNormalEquations) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  make(25, 70, 6, 5, 77);
  const int m = p.m, nf = p.nfree;
  /* v = -(qa/qb)^(1/4)/sqrt(cc) sum_i h_i a_{F_i}, M0 = A diag(D2) A' */
  std::vector<double> v(m, 0.0), M((size_t)m * m, 0.0);
  const double sc = std::pow(nt.qa / nt.qb, 0.25) / std::sqrt(nt.cc);
  for (int i = 0; i < nf; ++i) {
    const int j = p.varlist[p.nlow + i];
    for (auto &e : p.trip)
      if (std::get<1>(e) == j) v[std::get<0>(e)] -= sc * nt.h[1 + i] * std::get<2>(e);
  }
  // Two entries in the same column k add a_ik d2_k a_jk to M. The work is quadratic in the number
  // of entries, which suits only small problems like this one.
  for (auto &e1 : p.trip)
    for (auto &e2 : p.trip)
      if (std::get<1>(e1) == std::get<1>(e2))
        M[(size_t)std::get<0>(e2) * m + std::get<0>(e1)] +=
            std::get<2>(e1) * nt.d2[std::get<1>(e1)] * std::get<2>(e2);
  // dgesv_ overwrites its right-hand side, and v is needed again for the product v'g.
  std::vector<double> gref = v;
  std::vector<int> ipiv(m);
  int nn = m, one = 1, info = 0;
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  dgesv_(&nn, &one, M.data(), &nn, ipiv.data(), gref.data(), &nn, &info);
  ASSERT_EQ(info, 0);
  double gmax = 1.0, vg = 0.0;
  for (int i = 0; i < m; ++i) {
    gmax = std::max(gmax, std::fabs(gref[i]));
    vg += v[i] * gref[i];
  }
  for (int i = 0; i < m; ++i) EXPECT_NEAR(nt.g[i], gref[i], 1e-10 * gmax) << i;
  // This is the denominator of the Sherman-Morrison formula for the matrix plus vv': v'g = 3 gives
  // d = 4. The next check makes sure the cut at zero was not what decided the value.
  EXPECT_NEAR(nt.d, 1.0 + std::max(0.0, vg), 1e-10 * (1.0 + std::fabs(vg)));
  EXPECT_GT(vg, 0.0);
}
#endif

}  // namespace

namespace {

/* The solve and the ratio tests on 1, 2, 4 and 8 threads agree with the
 * serial run (the pool splits the KKT object's work and the long vector
 * kernels; the work sizes follow the thread count). */
TEST_F(HomSolveRandom, ThreadsAgreeWithSerial) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  // The destructor brings the pool down on every way out of the test, including the returns inside
  // failed assertions.
  struct Stop {
    ~Stop() {
      kopenmp_setnumthreads(1);
      kthread_stop();
    }
  } stop;
  std::vector<double> ref;
  double refp = 0, refd = 0;
  for (int t : {1, 2, 4, 8}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(kopenmp_setnumthreads(1), 1);
    if (t > 1) {
      ASSERT_EQ(kopenmp_setnumthreads(t), t);
    }
    // The problem is rebuilt from the same seed after the thread count is set, because prepare
    // asks for the work sizes and these depend on it.
    kktfac_free(&p.hl.kkt);
    p.release();
    make(300, 6000, 400, 20, 99);
    if (HasFatalFailure()) return;
    // Seeded anew on each pass, so every thread count gets the same right-hand side and direction.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-1, 1);
    std::vector<double> rx(p.n), rxu(p.nupp), ry(p.m), ru(p.nupp), dir(p.n);
    for (auto &e : rx) e = v(rng);
    for (auto &e : rxu) e = v(rng);
    for (auto &e : ry) e = v(rng);
    for (auto &e : ru) e = v(rng);
    for (auto &e : dir) e = v(rng);
    double rf = v(rng);
    nt.solve(rx, rxu, rf, ry, ru);
    std::vector<double> out = rx;
    out.insert(out.end(), rxu.begin(), rxu.end());
    out.insert(out.end(), ry.begin(), ry.end());
    out.insert(out.end(), ru.begin(), ru.end());
    out.push_back(rf);
    double ap, ad, qa1, qa2, qb1, qb2, dxf = -0.1, dsf = -0.2;
    std::vector<double> du(p.nupp, -0.5);
    hom_steplp(&p.hl, &nt.xf, &nt.sf, -0.1, &nt.qa, &nt.qb, dir.data(), &dxf, du.data(),
               dir.data(), &dsf, du.data(), -0.1, &qa1, &qa2, &qb1, &qb2, &ap, &ad);
    if (t == 1) {
      ref = out;
      refp = ap;
      refd = ad;
      continue;
    }
    // The step lengths come from ratio tests, and a minimum does not depend on how the entries are
    // split. The solve adds numbers in an order that can change with the threads, so it gets a
    // tolerance instead.
    EXPECT_EQ(ap, refp);
    EXPECT_EQ(ad, refd);
    double scale = 1.0, diff = 0.0;
    for (size_t k = 0; k < out.size(); ++k) {
      scale = std::max(scale, std::fabs(ref[k]));
      diff = std::max(diff, std::fabs(out[k] - ref[k]));
    }
    EXPECT_LE(diff, 1e-10 * scale);
  }
}

}  // namespace

namespace {

/* The solve residual's two measures on a solution z whose right side r is
 * formed in the test from the unreduced equations (no free columns): the
 * row-relative one, and the normwise one by equation group that decides
 * whether solves without free columns miss. */
class HomSolveResid : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    p.release();
    testalloc::MemmanFixture::TearDown();
  }
  homfix::Problem p;
};

TEST_F(HomSolveResid, NormwiseMeasureIgnoresRowsAtRoundingLevel) {
  homfix::randomProblem(&p, 30, 80, 12, 0, 91);
  p.build(mm);
  homlp *hl = &p.hl;
  const int m = p.m, n = p.n, nu = p.nupp;
  const int64_t len = homblocks::len(hl);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> v(-1, 1), pos(0.5, 2.0);
  std::vector<double> wz(nu + 1), zb(len), rb(len), eb(len), ay(m);
  for (auto &w : wz) w = pos(rng);
  // Z and R are views into zb and rb: writing through one changes the other, and the vectors must
  // not be reallocated while the views are in use.
  const homblocks Z(hl, zb.data()), R(hl, rb.data());
  std::vector<int> bound(n, -1);
  for (int k = 0; k < nu; ++k) bound[p.ucol(k)] = k;
  /* r = L z, summed in long double */
  auto form = [&]() {
    // The extra precision keeps the rounding of r itself small, so that the exact case can be held
    // to 1e-15.
    std::vector<long double> ax(m, 0.0L), aty(n, 0.0L);
    for (auto &t : p.trip) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      ax[i] += (long double)std::get<2>(t) * Z.x[j];
      aty[j] += (long double)std::get<2>(t) * Z.y[i];
    }
    for (int i = 0; i < m; ++i) R.y[i] = (double)ax[i];
    for (int j = 0; j < n; ++j) {
      const int k = bound[j];
      long double rx = aty[j] - (long double)p.s[j] / p.x[j] * Z.x[j];
      if (k >= 0) {
        rx += Z.u[k];
        R.u[k] = (double)((long double)Z.x[j] + Z.xu[k]);
        R.xu[k] = (double)((long double)Z.u[k] - (long double)wz[k] * Z.xu[k]);
      }
      R.x[j] = (double)rx;
    }
    *R.f = 0.0;
  };
  // Without free columns the first four are mere fillers. The two measures start at -1, so one
  // that was not written would fail its lower bound of 0.
  double qa = 1.0, qb = 1.0, cc = 1.0, h = 0.0, nw = -1.0, row = -1.0;
  auto measure = [&]() {
    row = hom_solveresid(hl, &qa, &qb, wz.data(), &cc, &h, rb.data(), zb.data(), eb.data(),
                         ay.data(), &nw);
  };
  for (auto &e : zb) e = v(rng);
  *Z.f = 0.0;
  form();
  const std::vector<double> r0 = rb;
  const int i0 = std::get<0>(p.trip[0]);
  struct Case {
    const char *what;
    double *at;  /* entry of r changed, or NULL */
    double rowlo, nwlo, nwhi;
  };
  const Case cases[] = {
      {"exact", nullptr, 0.0, 0.0, 1e-15},
      {"primal row missed", R.y + (i0 + 1) % m, 1e-4, 1e-5, 1e-2},
      {"dual row missed", R.x + 3, 1e-4, 1e-5, 1e-2},
      {"bound sum missed", R.u + 1, 1e-4, 1e-5, 1e-2},
      {"bound dual missed", R.xu + 2, 1e-4, 1e-5, 1e-2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rb = r0;
    // Changing r rather than z spoils a single equation, whereas an entry of z would disturb
    // several. With terms of size 5 the miss is 1e-3 / 5 = 2e-4, inside the expected bounds.
    if (c.at) *c.at += 1e-3;
    measure();
    EXPECT_GE(row, c.rowlo);
    EXPECT_GE(nw, c.nwlo);
    EXPECT_LE(nw, c.nwhi);
  }
  /* row i0 keeps one column, at rounding level, and its right side is 0:
   * missed entirely by the row's own terms, rounding for its group */
  int j0 = -1;
  // The first entry found in row i0 names the column that is kept, and the others have their x
  // cleared. Since i0 came from an entry, j0 is sure to be found.
  for (auto &t : p.trip)
    if (std::get<0>(t) == i0) {
      if (j0 < 0)
        j0 = std::get<1>(t);
      else
        Z.x[std::get<1>(t)] = 0.0;
    }
  Z.x[j0] = 1e-17;
  form();
  // The row's product is about 1e-17 against a right side of 0, so relative to its own terms the
  // error is 1. Against the other primal rows, with terms near 1, it vanishes. r had to be formed
  // again first, because z changed.
  R.y[i0] = 0.0;
  measure();
  EXPECT_GE(row, 0.99);
  EXPECT_LE(nw, 1e-15);
}

}  // namespace
