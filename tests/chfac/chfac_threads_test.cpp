/* The threaded factorization against the serial one: the same L, D and
 * pivot flags for every team size on grids, disjoint grids (a balanced
 * schedule) and normal equations; repeated factorizations; no region with
 * one thread; a symbolic factorization for four threads factored and
 * solved with two, and the fatal report for a team above it. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"
#include "openmp/kthread.h"

using namespace chtest;

namespace {

struct Snapshot {
  std::vector<double> L, D;
  std::vector<unsigned char> flags;
};

Snapshot snap(const symface *f) {
  Snapshot s;
  std::vector<double> v(f->n + 1);
  for (int j = 0; j < f->n; ++j) {
    double d;
    int cnt;
    symface_getcol(f, j, &d, &cnt, nullptr, v.data());
    s.L.insert(s.L.end(), v.begin(), v.begin() + cnt);
    s.D.push_back(d);
    s.flags.push_back(f->pivflag[j]);
  }
  return s;
}

double maxabs(const std::vector<double> &a) {
  double m = 0.0;
  for (double x : a) m = std::max(m, std::fabs(x));
  return m;
}

double maxdiff(const std::vector<double> &a, const std::vector<double> &b) {
  double e = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) e = std::max(e, std::fabs(a[i] - b[i]));
  return e;
}

/* max |a - b| relative to max |b|, for L and D; equal flags.  noise: the
 * rounding spread of L the problem shows between two serial summation
 * orders; where it exceeds the relative bound (rank-deficient normal
 * equations, whose tiny pivots turn rounding into entries of L) no
 * threaded order can do better, and ten times it is allowed. */
void same(const Snapshot &a, const Snapshot &b, const std::string &what, double noise = 0.0) {
  ASSERT_EQ(a.L.size(), b.L.size()) << what;
  ASSERT_EQ(a.D.size(), b.D.size()) << what;
  EXPECT_LE(maxdiff(a.L, b.L), std::max(1e-10 * maxabs(b.L), 10.0 * noise)) << what << " L";
  EXPECT_LE(maxdiff(a.D, b.D), 1e-10 * maxabs(b.D)) << what << " D";
  EXPECT_TRUE(a.flags == b.flags) << what << " pivot flags";
}


struct Problem {
  std::string name;
  SymMat M;
};

void add(std::vector<Problem> *ps, const char *name) {
  mpstest::ColMat A = netlib(name);
  if (A.m > 0) ps->push_back({name, adat(A, 7)});
}

/* Factors M at every team size of threads and compares with one thread;
 * the threaded factors must also reconstruct M. */
void agree(const Problem &p, const std::vector<int> &threads, int repeats = 1) {
  const std::vector<int> perm = ndorder(p.M);
  ASSERT_EQ((int)perm.size(), p.M.n) << p.name;
  Snapshot serial[2];
  for (int variant : {0, 1}) {
    Options o;
    o.variant = variant;
    o.perm = perm;
    Factor F(p.M, o);
    ASSERT_TRUE(F.ok()) << p.name;
    ASSERT_EQ(F.numfac(), 0);
    serial[variant] = snap(F.f);
  }
  const double noise = maxdiff(serial[0].L, serial[1].L);
  for (int variant : {0, 1}) {
    Options o;
    o.variant = variant;
    o.perm = perm;
    for (int t : threads) {
      if (t == 1) continue;
      o.threads = t;
      Factor F(p.M, o);
      ASSERT_TRUE(F.ok()) << p.name;
      for (int r = 0; r < repeats; ++r) {
        if (r > 0) F.load();
        ASSERT_EQ(F.numfac(), 0);
        const std::string what = p.name + " variant " + std::to_string(variant) + " threads " +
                                 std::to_string(t) + " repeat " + std::to_string(r);
        same(snap(F.f), serial[variant], what, noise);
        if (r == 0) {
          EXPECT_LE(recon(F.f, F.M), 1e-12) << what;
        }
      }
    }
  }
}

TEST(ChfacThreads, GridsAgreeWithSerial) {
  std::vector<Problem> ps;
  if (sanitized) {
    ps.push_back({"grid2_40", spd(sordtest::grid2(40, 40), 1)});
    ps.push_back({"grid3_10", spd(sordtest::grid3(10), 2)});
    ps.push_back({"disjoint16_10", spd(disjoint(16, 10), 3)});
  } else {
    ps.push_back({"grid2_200", spd(sordtest::grid2(200, 200), 1)});
    ps.push_back({"grid3_15", spd(sordtest::grid3(15), 2)});
    ps.push_back({"disjoint16_40", spd(disjoint(16, 40), 3)});
  }
  const std::vector<int> threads = sanitized ? std::vector<int>{1, 4} : std::vector<int>{1, 2, 3, 4, 8, 15};
  for (auto &p : ps) agree(p, threads);
}

TEST(ChfacThreads, NormalEquationsAgreeWithSerial) {
  std::vector<Problem> ps;
  add(&ps, "pds-06");
  if (!sanitized) add(&ps, "ken-11");
  const std::vector<int> threads = sanitized ? std::vector<int>{1, 4} : std::vector<int>{1, 2, 3, 4, 8, 15};
  for (auto &p : ps) agree(p, threads);
}

/* Repeated factorizations of one object (pds-06 at 8 threads; 50 times
 * under the lpfull label). */
TEST(ChfacThreads, RepeatedFactorizations) {
  std::vector<Problem> ps;
  add(&ps, "pds-06");
  if (ps.empty()) GTEST_SKIP() << "pds-06 not found";
  if (sanitized) ps[0] = {"grid2_30", spd(sordtest::grid2(30, 30), 5)};
  const int t = sanitized ? 4 : 8;
  agree(ps[0], {t}, sanitized ? 5 : 10);
}

TEST(ChfacThreadsLpFull, RepeatedFactorizations) {
  std::vector<Problem> ps;
  add(&ps, "pds-06");
  if (ps.empty()) GTEST_SKIP() << "pds-06 not found";
  agree(ps[0], {8}, 50);
}

TEST(ChfacThreadsLpFull, Grid3AgreesWithSerial) {
  agree({"grid3_30", spd(sordtest::grid3(30), 2)}, {1, 2, 3, 4, 8, 15});
}

TEST(ChfacThreadsLpFull, LargeNormalEquationsAgreeWithSerial) {
  std::vector<Problem> ps;
  add(&ps, "dfl001");
  add(&ps, "qap15");
  for (auto &p : ps) agree(p, {1, 8});
}

/* With a team of one thread, from a schedule for four, no region opens. */
TEST(ChfacThreads, NoRegionWithOneThread) {
  const SymMat M = spd(sordtest::grid2(30, 30), 6);
  Options o;
  o.threads = 4;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  ASSERT_GT(F.f->nthreads, 1);
  kopenmp_setnumthreads(4);
  ompc_set_num_threads(1);
  const int64_t before = kthread_regioncount();
  EXPECT_EQ(chfac_numfac(F.f), 0);
  std::vector<double> x(M.n, 1.0);
  chfac_solve(F.f, x.data(), nullptr);
  EXPECT_EQ(kthread_regioncount(), before);
  kopenmp_setnumthreads(1);
  EXPECT_LE(recon(F.f, F.M), 1e-12);
}

/* A symbolic factorization for four threads, factored and solved with
 * two: the serial walks with threaded kernels, the serial result. */
TEST(ChfacThreads, SmallerTeamThanTheSchedule) {
  const SymMat M = spd(sordtest::grid2(sanitized ? 30 : 60, sanitized ? 30 : 60), 7);
  const std::vector<int> perm = ndorder(M);
  std::vector<double> b(M.n), x(M.n), y(M.n);
  for (int i = 0; i < M.n; ++i) b[i] = std::sin(1.0 + i);
  x = b;
  y = b;
  Options o;
  o.perm = perm;
  Snapshot serial;
  { /* one counting allocator at a time */
    Factor S(M, o);
    ASSERT_EQ(S.numfac(), 0);
    chfac_solve(S.f, y.data(), nullptr);
    serial = snap(S.f);
  }
  o.threads = 4;
  Factor F(M, o);
  kopenmp_setnumthreads(2);
  EXPECT_EQ(chfac_numfac(F.f), 0);
  std::vector<double> w(3 * M.n);
  chfac_solve(F.f, x.data(), w.data());
  kopenmp_setnumthreads(1);
  same(snap(F.f), serial, "four for two");
  for (int i = 0; i < M.n; ++i) EXPECT_NEAR(x[i], y[i], 1e-10 * (1.0 + std::fabs(y[i]))) << i;
}

TEST(ChfacThreadsDeath, TeamAboveTheScheduleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SymMat M = spd(sordtest::grid2(20, 20), 8);
  Options o;
  o.threads = 4;
  Factor F(M, o);
  ASSERT_EQ(F.numfac(), 0);
  std::vector<double> x(M.n, 1.0), w(8 * M.n);
  EXPECT_EXIT(
      {
        kopenmp_setnumthreads(8);
        chfac_numfac(F.f);
      },
      ::testing::ExitedWithCode(1), "\n Fatal fault: wrong size buffer parallel");
  EXPECT_EXIT(
      {
        kopenmp_setnumthreads(8);
        chfac_solve(F.f, x.data(), w.data());
      },
      ::testing::ExitedWithCode(1), "\n Fatal fault: wrong size buffer parallel");
}

}  // namespace
