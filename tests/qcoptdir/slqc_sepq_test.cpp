#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "qc_support.h"
#include "support/memman_fixture.h"

namespace {

using qct::Model;
using qct::Trip;
using qct::View;

struct Blk {
  int kind, part;
  std::vector<std::pair<int, double>> sq;
  int p0, p1;
  double pval;
};

struct SepCase {
  const char *name;
  std::function<void(Model &)> make;
  int rc;
  std::vector<Blk> blocks; /* checked when rc is 0 and the part is not factored */
  int lpart;               /* -2 separable */
};

/* Five variables; the cases use x1 .. x4. */
Model base(int m) {
  Model md(m, 5);
  for (int i = 0; i < m; ++i) md.row(i, OPT_BK_UP, -qct::INF, 0.0);
  return md;
}

std::vector<SepCase> sepcases() {
  const double up = OPT_BK_UP, lo = OPT_BK_LO;
  (void)up;
  (void)lo;
  return {
      {"ObjectiveSquares",
       [](Model &md) {
         md.qobj = {{1, 1, 2.0}, {2, 2, 4.0}};
       },
       0,
       {{1, -1, {{1, 1.0}, {2, 2.0}}, 5, -1, 1.0}},
       -2},
      {"UpRowCone",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 0.0);
         md.qcon[0] = {{1, 1, 2.0}, {2, 2, 2.0}, {3, 3, -2.0}};
       },
       0,
       {{2, 0, {{1, 1.0}, {2, 1.0}}, 3, 3, 1.0}},
       -2},
      {"LoRowProduct",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_LO, 0.0, qct::INF);
         md.qcon[0] = {{1, 2, 1.0}};
       },
       0,
       {{3, 0, {}, 2, 1, 1.0}},
       -2},
      {"LoRowProductTwiceAveraged",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_LO, 0.0, qct::INF);
         md.qcon[0] = {{1, 2, 1.0}, {2, 1, 3.0}};
       },
       0,
       {{3, 0, {}, 2, 1, 2.0}},
       -2},
      {"FixedRow",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_FX, 1.0, 1.0);
         md.qcon[0] = {{1, 1, 2.0}};
       },
       18,
       {},
       -2},
      {"RangedRow",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_BO, 0.0, 1.0);
         md.qcon[0] = {{1, 1, 2.0}};
       },
       18,
       {},
       -2},
      {"RangedRowZeroMatrix",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_BO, 0.0, 1.0);
         md.qcon[0] = {{1, 1, 0.0}};
       },
       18,
       {},
       -2},
      {"ObjectiveOffDiagonalFactored",
       [](Model &md) {
         md.qobj = {{1, 1, 2.0}, {2, 1, 1.0}, {2, 2, 3.0}};
       },
       0,
       {},
       -1},
      {"ObjectiveOffDiagonalBesideQRow",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 1.0);
         md.qobj = {{2, 1, 1.0}};
         md.qcon[0] = {{3, 3, 2.0}};
       },
       18,
       {},
       -2},
      {"ObjectiveOffDiagonalBesideFreeQRow",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_FR, -qct::INF, qct::INF);
         md.qobj = {{2, 1, 1.0}};
         md.qcon[0] = {{3, 3, 2.0}};
       },
       18,
       {},
       -2},
      {"HeadProductThenSquare",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 0.0);
         md.qobj = {{4, 4, 2.0}};
         md.qcon[0] = {{1, 2, -1.0}, {1, 1, 2.0}};
       },
       0,
       {{1, -1, {{4, 1.0}}, 5, -1, 1.0}, {3, 0, {{1, 1.0}}, 2, 1, 1.0}},
       -2},
      {"HeadSquareThenProduct",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 0.0);
         md.qobj = {{4, 4, 2.0}};
         md.qcon[0] = {{1, 1, 2.0}, {1, 2, -1.0}};
       },
       18,
       {},
       -2},
      {"UpRowPositiveProduct",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 0.0);
         md.qobj = {{4, 4, 2.0}};
         md.qcon[0] = {{1, 2, 1.0}};
       },
       18,
       {},
       -2},
      {"TwoNegativeSquares",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 0.0);
         md.qcon[0] = {{1, 1, -2.0}, {2, 2, -2.0}};
       },
       18,
       {},
       -2},
      {"ConstraintFactoredAlone",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_UP, -qct::INF, 4.0);
         md.qcon[0] = {{1, 1, 2.0}, {2, 1, 1.0}, {2, 2, 2.0}, {3, 3, 2.0}};
       },
       0,
       {},
       0},
      {"FreeRowMakesNoBlock",
       [](Model &md) {
         md.resize(1, 5);
         md.row(0, OPT_BK_FR, -qct::INF, qct::INF);
         md.qcon[0] = {{1, 1, 2.0}};
       },
       0,
       {},
       -2},
      {"ZeroTripletsAreNoTerms",
       [](Model &md) {
         md.qobj = {{1, 1, 2.0}, {2, 1, 0.0}, {2, 2, 2.0}};
       },
       0,
       {{1, -1, {{1, 1.0}, {2, 1.0}}, 5, -1, 1.0}},
       -2},
  };
}

class QcSepq : public testalloc::MemmanFixture, public ::testing::WithParamInterface<SepCase> {
 protected:
  void TearDown() override {
    qpqc_free(&q);
    view.release();
    MemmanFixture::TearDown();
  }
  View view;
  qpqc *q = nullptr;
};

TEST_P(QcSepq, Table) {
  const SepCase &cs = GetParam();
  Model md = base(0);
  cs.make(md);
  view.build(md, mm);
  q = qpqc_make(mm, nullptr);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(slqc_sepqby(&view.p, q, qct::denseldl), cs.rc);
  if (cs.rc) return;
  EXPECT_EQ(q->lpart, cs.lpart);
  if (cs.lpart != -2) {
    /* one block over the new variables, and the separable squares */
    ASSERT_EQ(q->nblocks, 1);
    EXPECT_GT(q->nnew, 0);
    EXPECT_NE(q->lrows, nullptr);
    EXPECT_EQ(q->part[0], cs.lpart);
    EXPECT_EQ(q->kind[0], cs.lpart < 0 ? 1 : 0);
    if (cs.lpart < 0) {
      EXPECT_EQ(q->pair[0], md.n + q->nnew);
    }
    /* the factored part equals its squares */
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const auto &trips = cs.lpart < 0 ? md.qobj : md.qcon[cs.lpart];
    for (int t = 0; t < 20; ++t) {
      std::vector<double> x(md.n);
      for (auto &v : x) v = u(rng);
      const auto y = qct::yvalues(q, md.n, x);
      const double want = Model::quad(trips, x);
      EXPECT_NEAR(qct::squares(q, 0, md.n, x, y), want, 1e-12 * (1 + std::fabs(want)));
    }
    return;
  }
  ASSERT_EQ(q->nblocks, (int)cs.blocks.size());
  EXPECT_EQ(q->lrows, nullptr);
  EXPECT_EQ(q->nnew, 0);
  EXPECT_EQ(q->convex, 0);
  for (int b = 0; b < q->nblocks; ++b) {
    const Blk &w = cs.blocks[b];
    EXPECT_EQ(q->kind[b], w.kind) << b;
    EXPECT_EQ(q->part[b], w.part) << b;
    std::vector<std::pair<int, double>> got;
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) got.push_back({q->dsub[t], q->dval[t]});
    EXPECT_EQ(got, w.sq) << b;
    if (w.kind != 0) {
      EXPECT_EQ(q->pair[2 * b], w.p0) << b;
      EXPECT_EQ(q->pair[2 * b + 1], w.p1) << b;
      EXPECT_EQ(q->pval[b], w.pval) << b;
    }
    EXPECT_EQ(q->aux[b], 0.0);
  }
  EXPECT_EQ(q->nepi, md.qobj.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcSepq, ::testing::ValuesIn(sepcases()),
                         [](const ::testing::TestParamInfo<SepCase> &i) {
                           return std::string(i.param.name);
                         });

/* Allocation failing at every step, for a problem of separable blocks and
 * for a factored part: 1 each time, and nothing left after the free. */
TEST(QcSepqAlloc, EveryFailureGivesOneAndLeavesNothing) {
  for (const char *which :
       {"UpRowCone", "ObjectiveOffDiagonalFactored", "ConstraintFactoredAlone"}) {
    SepCase cs;
    for (auto &c : sepcases())
      if (std::string(c.name) == which) cs = c;
    Model md = base(0);
    cs.make(md);
    int failures = 0;
    for (long k = 1;; ++k) {
      testalloc::reset();
      memman *mm = memman_make(testalloc::alloc, testalloc::release);
      ASSERT_NE(mm, nullptr);
      {
        View view;
        view.build(md, mm);
        testalloc::fail_at() = testalloc::calls() + k;
        qpqc *q = qpqc_make(mm, nullptr);
        const int rc = q ? slqc_sepqby(&view.p, q, qct::denseldl) : 1;
        testalloc::fail_at() = 0;
        qpqc_free(&q);
        view.release();
        memman_delete(&mm);
        EXPECT_EQ(testalloc::live(), 0) << which << " at " << k;
        if (rc == 0) break;
        EXPECT_EQ(rc, 1) << which << " at " << k;
        ++failures;
      }
    }
    EXPECT_GE(failures, 4) << which;
  }
}

/* ---- factored parts ---- */

struct Factored {
  int rc = 0;
  qpqc *q = nullptr;
};

/* The squares and y² of a factored objective equal 1/2 x'Qx at 20 points. */
void expectrepresents(const qpqc *q, int n, const std::vector<Trip> &trips, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  ASSERT_EQ(q->nblocks, 1);
  for (int t = 0; t < 20; ++t) {
    std::vector<double> x(n);
    for (auto &v : x) v = u(rng);
    const auto y = qct::yvalues(q, n, x);
    const double want = Model::quad(trips, x);
    ASSERT_NEAR(qct::squares(q, 0, n, x, y), want, 1e-10 * (1 + std::fabs(2 * want)))
        << "point " << t;
  }
}

/* The factors the factored parts are tried with: the dense one of the
 * tests, replacing tiny pivots or keeping them, and the library's own once
 * the build has it. */
struct Factor {
  const char *name;
  qcldlfunc fn;
  int mode;
};

std::vector<Factor> factors(memman *mm) {
  std::vector<Factor> f = {{"dense, tiny pivots replaced", qct::denseldl, 0},
                           {"dense, tiny pivots kept", qct::denseldl, 1}};
  qcldl probe{};
  const int32_t i0 = 0;
  const double one = 1.0;
  if (slqc_ldlkkt(mm, nullptr, 1, 1, &i0, &i0, &one, &probe) != 18)
    f.push_back({"the library's", slqc_ldlkkt, 0});
  qcldl_free(mm, &probe);
  return f;
}

class QcQtoll : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    qpqc_free(&q);
    view.release();
    qct::ldlmode() = 0;
    MemmanFixture::TearDown();
  }
  int run(const std::vector<Trip> &qobj, int n, const Factor &f) {
    Model md(0, n);
    md.qobj = qobj;
    view.build(md, mm);
    qpqc_free(&q);
    q = qpqc_make(mm, nullptr);
    qct::ldlmode() = f.mode;
    return slqc_sepqby(&view.p, q, f.fn);
  }
  View view;
  qpqc *q = nullptr;
};

/* Q = B·B' with B of small integers and rank r: r new variables. */
TEST_F(QcQtoll, LowRankGivesRankNewVariables) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> e(-3, 3);
  for (const Factor &fac : factors(mm)) {
    for (int trial = 0; trial < 12; ++trial) {
      const int n = 6 + trial % 5, r = 1 + trial % 4;
      std::vector<int> B;
      int rank = 0;
      do { /* a B of full column rank r: its Gram determinant is nonzero */
        B.assign(n * r, 0);
        for (auto &v : B) v = e(rng);
        std::vector<double> G(r * r, 0.0);
        for (int a = 0; a < r; ++a)
          for (int b = 0; b < r; ++b)
            for (int i = 0; i < n; ++i) G[a * r + b] += (double)B[i * r + a] * B[i * r + b];
        rank = 0;
        for (int k = 0; k < r; ++k) { /* Gaussian elimination on the Gram matrix */
          if (std::fabs(G[k * r + k]) < 1e-9) break;
          ++rank;
          for (int i = k + 1; i < r; ++i) {
            const double f = G[i * r + k] / G[k * r + k];
            for (int j = k; j < r; ++j) G[i * r + j] -= f * G[k * r + j];
          }
        }
      } while (rank < r);
      std::vector<Trip> trips;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
          int s = 0;
          for (int k = 0; k < r; ++k) s += B[i * r + k] * B[j * r + k];
          if (s != 0) trips.emplace_back(i, j, (double)s);
        }
      ASSERT_EQ(run(trips, n, fac), 0);
      EXPECT_EQ(q->nnew, r) << fac.name << " trial " << trial;
      EXPECT_EQ(q->convex, 0);
      EXPECT_EQ(q->lpart, -1);
      EXPECT_EQ(q->kind[0], 1);
      EXPECT_EQ(q->pair[0], n + q->nnew);
      EXPECT_EQ(q->pair[1], -1);
      EXPECT_EQ(q->nlrows, q->lrows->nvec ? spmat_getvlen(q->lrows) : 0);
      EXPECT_EQ(spmat_getnvec(q->lrows), n + q->nnew);
      expectrepresents(q, n, trips, 11 + trial);
    }
  }
}

TEST_F(QcQtoll, NonConvexParts) {
  struct Case {
    const char *what;
    std::vector<Trip> trips;
  };
  const std::vector<Case> cases = {
      {"[[1,3],[3,1]]", {{0, 0, 2.0}, {1, 0, 6.0}, {1, 1, 2.0}}},
      {"1000 x [[1,3],[3,1]]", {{0, 0, 2000.0}, {1, 0, 6000.0}, {1, 1, 2000.0}}},
      {"x1 x2", {{1, 0, 1.0}}},
      {"a negative separable square", {{0, 0, -2.0}, {1, 1, 1.0}, {2, 1, 0.5}, {2, 2, 1.0}}},
  };
  for (const Factor &fac : factors(mm)) {
    for (auto &cs : cases) {
      ASSERT_EQ(run(cs.trips, 3, fac), 0) << cs.what;
      EXPECT_EQ(q->convex, 2) << cs.what << ", " << fac.name;
    }
    /* a PSD part with a zero pivot stays convex */
    ASSERT_EQ(run({{0, 0, 2.0}, {1, 0, -2.0}, {1, 1, 2.0}}, 2, fac), 0);
    EXPECT_EQ(q->convex, 0) << fac.name;
    EXPECT_EQ(q->nnew, 1) << fac.name;
    expectrepresents(q, 2, {{0, 0, 2.0}, {1, 0, -2.0}, {1, 1, 2.0}}, 3);
  }
}

/* Repeated entries are averaged, separable variables keep their squares,
 * a separable negative square sets convex 2 and makes no term. */
TEST_F(QcQtoll, AveragedEntriesAndSeparableVariables) {
  const Factor fac = factors(mm)[0];
  const std::vector<Trip> trips = {{1, 0, 1.0}, {0, 1, 3.0}, {0, 0, 4.0}, {1, 1, 4.0}, {3, 3, 6.0}};
  ASSERT_EQ(run(trips, 4, fac), 0);
  EXPECT_EQ(q->convex, 0);
  /* as the part means it: the pair averaged to 2 */
  expectrepresents(q, 4, {{1, 0, 2.0}, {0, 0, 4.0}, {1, 1, 4.0}, {3, 3, 6.0}}, 9);
  int sep = 0;
  for (int t = q->dstart[0]; t < q->dstart[1]; ++t)
    if (q->dsub[t] == 3) {
      ++sep;
      EXPECT_EQ(q->dval[t], 3.0);
    }
  EXPECT_EQ(sep, 1);
  ASSERT_EQ(run({{1, 0, 1.0}, {1, 1, 4.0}, {0, 0, 4.0}, {2, 2, -6.0}}, 3, fac), 0);
  EXPECT_EQ(q->convex, 2);
  for (int t = q->dstart[0]; t < q->dstart[1]; ++t) EXPECT_NE(q->dsub[t], 2);
}

/* A point with x'Mx < 0, found through an L·D·L' without pivoting: at the
 * first clearly negative pivot k (with no tiny pivot before it) the x with
 * L'x = e_k gives x'Mx = d_k.  The value is then recomputed exactly from M,
 * so only a real certificate counts. */
bool indefinite(const std::vector<Trip> &trips, int nvar) {
  /* over the variables of the part only */
  std::map<int, int> idx;
  for (auto &t : trips) {
    idx.emplace(std::get<0>(t), 0);
    idx.emplace(std::get<1>(t), 0);
  }
  int n = 0;
  for (auto &e : idx) e.second = n++;
  (void)nvar;
  std::vector<double> M((size_t)n * n, 0.0);
  double scale = 0.0;
  for (auto &t : trips) {
    const int i = idx[std::get<0>(t)], j = idx[std::get<1>(t)];
    M[(size_t)i * n + j] = M[(size_t)j * n + i] = std::get<2>(t);
    scale = std::max(scale, std::fabs(std::get<2>(t)));
  }
  /* right-looking on the lower triangle: A[i][k] becomes l_ik */
  std::vector<double> A = M, d(n, 0.0);
  int k = 0;
  for (; k < n; ++k) {
    d[k] = A[(size_t)k * n + k];
    if (std::fabs(d[k]) < 1e-12 * (1 + scale)) return false;
    if (d[k] < -1e-9 * (1 + scale)) break;
    for (int i = k + 1; i < n; ++i) A[(size_t)i * n + k] /= d[k];
    for (int i = k + 1; i < n; ++i) {
      const double f = A[(size_t)i * n + k] * d[k];
      if (f == 0.0) continue;
      for (int j = k + 1; j <= i; ++j) A[(size_t)i * n + j] -= f * A[(size_t)j * n + k];
    }
  }
  if (k == n) return false;
  auto L = [&](int i, int j) { return A[(size_t)i * n + j]; };
  std::vector<double> x(n, 0.0);
  x[k] = 1.0;
  for (int i = k - 1; i >= 0; --i) {
    long double s = 0;
    for (int j = i + 1; j <= k; ++j) s += (long double)L(j, i) * x[j];
    x[i] = (double)-s;
  }
  long double q = 0, xx = 0;
  for (int i = 0; i < n; ++i) {
    xx += (long double)x[i] * x[i];
    for (int j = 0; j < n; ++j) q += (long double)x[i] * M[(size_t)i * n + j] * x[j];
  }
  return q < -1e-9L * (1 + scale) * xx;
}

#ifdef KORVA_HAVE_LAPACK
extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda,
                       double *w, double *work, const int *lwork, int *info);
#endif

/* A PSD part with a nearly singular corner: leaf variable 0 has a tiny
 * diagonal delta (of either sign, within rounding of PSD) and a coupling g
 * to variable 1 with g²/delta = ±1, so eliminating it first gives a pivot
 * below the drop threshold whose multiplier is g/delta ≈ ±3e5.  A heavy
 * tridiagonal block coupled to variable 1 makes x'Qx large, so the miss of
 * such a dropped column hides in the quadratic form but not in row 1 of
 * Q·x.  The representation must reproduce Q·x row by row or the part must
 * be refused; it may never be handed on wrong. */
TEST_F(QcQtoll, DroppedTinyPivotWithLargeMultipliersIsNotHandedOn) {
  const Factor *lib = nullptr;
  const auto fs = factors(mm);
  for (const Factor &f : fs)
    if (f.fn == slqc_ldlkkt) lib = &f;
  if (!lib) GTEST_SKIP() << "the library's factor is not built";
  struct Case {
    const char *what;
    double delta;
    bool mayrefuse; /* a negative pivot cannot become a square */
  };
  const Case cases[] = {{"positive tiny pivot", 1e-11, false},
                        {"negative tiny pivot", -1e-11, true}};
  const int n = 42;
  for (const Case &cs : cases) {
    /* M = Q/2, lower triangle */
    std::vector<double> M((size_t)n * n, 0.0);
    auto put = [&](int i, int j, double v) { M[(size_t)i * n + j] = M[(size_t)j * n + i] = v; };
    const double g = std::sqrt(std::fabs(cs.delta));
    put(0, 0, cs.delta);
    put(1, 0, g);
    put(1, 1, 2.0);
    for (int i = 2; i < n; ++i) {
      put(i, 1, 0.1); /* variable 1 dense: the leaf goes first in any fill-reducing order */
      put(i, i, 1e6);
      if (i + 1 < n) put(i + 1, i, 1e5);
    }
    std::vector<Trip> trips;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j)
        if (M[(size_t)i * n + j] != 0.0) trips.emplace_back(i, j, 2.0 * M[(size_t)i * n + j]);
#ifdef KORVA_HAVE_LAPACK
    { /* convex within rounding: the smallest eigenvalue is about -1e-17 of the largest */
      std::vector<double> A = M, w(n);
      int info = 0, lwork = -1;
      double wq = 0;
      dsyev_("N", "L", &n, A.data(), &n, w.data(), &wq, &lwork, &info);
      lwork = (int)wq;
      std::vector<double> work((size_t)lwork);
      dsyev_("N", "L", &n, A.data(), &n, w.data(), work.data(), &lwork, &info);
      ASSERT_EQ(info, 0);
      EXPECT_GE(w[0], -1e-14 * w[n - 1]) << cs.what;
    }
#endif
    ASSERT_EQ(run(trips, n, *lib), 0) << cs.what;
    if (cs.mayrefuse && q->convex == 2) continue; /* refused: nothing wrong handed on */
    ASSERT_EQ(q->convex, 0) << cs.what;
    /* the represented function is quadratic: its central differences
     * with step 1 are its gradient exactly, to be M·x row by row */
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    auto f = [&](const std::vector<double> &x) {
      return qct::squares(q, 0, n, x, qct::yvalues(q, n, x));
    };
    for (int t = 0; t < 3; ++t) {
      std::vector<double> x(n);
      for (auto &v : x) v = u(rng);
      for (int i = 0; i < n; ++i) {
        double mx = 0.0, mabs = 0.0;
        for (int j = 0; j < n; ++j) {
          mx += M[(size_t)i * n + j] * x[j];
          mabs += std::fabs(M[(size_t)i * n + j] * x[j]);
        }
        std::vector<double> xp = x, xm = x;
        xp[i] += 1.0;
        xm[i] -= 1.0;
        const double grad = (f(xp) - f(xm)) / 4.0; /* f = x'Mx: half its gradient */
        /* 1e-5: room for the coupling g ≈ 3.2e-6 that dropping row 0 takes along */
        EXPECT_NEAR(grad, mx, 1e-6 * mabs + 1e-5) << cs.what << ", row " << i << ", point " << t;
      }
    }
  }
}

/* The off-diagonal objectives of the smaller Maros-Meszaros problems: the
 * squares represent each convex one (also where Q is singular), and a Q
 * with a point of negative curvature (VALUES) is reported not convex. */
class QcQtollMaros : public ::testing::TestWithParam<std::string> {};

TEST_P(QcQtollMaros, SquaresRepresentTheObjective) {
  const std::string file = qct::shared("maros/" + GetParam() + ".QPS.gz");
  if (!qct::exists(file)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
  ASSERT_EQ(KRV_readdata(env, task, file.c_str()), 0);
  spmat aview{};
  optprob p{};
  KRV_getoptprob(task, &aview, &p);
  std::vector<Trip> trips;
  for (int k = p.qobeg; k < p.qoend; ++k) trips.emplace_back(p.qsubi[k], p.qsubj[k], p.qval[k]);
  const bool indef = indefinite(trips, p.numvar);
  for (const Factor &fac : factors(p.memman)) {
    qpqc *q = qpqc_make(p.memman, p.errhdl);
    qct::ldlmode() = fac.mode;
    ASSERT_EQ(slqc_sepqby(&p, q, fac.fn), 0) << fac.name;
    EXPECT_EQ(q->lpart, -1);
    if (indef) {
      EXPECT_EQ(q->convex, 2) << fac.name;
    } else {
      EXPECT_EQ(q->convex, 0) << fac.name;
      expectrepresents(q, p.numvar, trips, 17);
    }
    qpqc_free(&q);
  }
  qct::ldlmode() = 0;
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

std::vector<std::string> offdiagsmall() {
  std::vector<std::string> out;
  const auto off = qct::marosnames(1);
  for (auto &s : qct::smallhalf())
    if (std::find(off.begin(), off.end(), s) != off.end()) out.push_back(s);
  if (out.empty()) out.push_back("absent");
  return out;
}

INSTANTIATE_TEST_SUITE_P(SmallHalf, QcQtollMaros, ::testing::ValuesIn(offdiagsmall()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           std::string s = i.param;
                           for (char &ch : s)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return s;
                         });

}  // namespace
