/* The driver around the factorization: progress callback and its clock,
 * tolerances, the diagonal spread, the per-thread buffer check, quasi-
 * definite systems with expected pivot signs, and zero rows. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"

using namespace chtest;

namespace {

// The fake clock's state, shared by the tests. A read first adds clockstep, so a step of 0 freezes
// the time and lets a test set clocknow by hand, while a step of 10 makes successive reads lie 10
// apart.
double clocknow = 0.0;
double clockstep = 0.0;
double fakeclock() {
  clocknow += clockstep;
  return clocknow;
}

// The handle given to symface_setcallback comes back as the void pointer. calls counts the
// invocations and answer is what the factorization gets back: 1 stops it, 0 lets it go on.
struct Callback {
  int calls = 0, answer = 0;
};
int callback(void *h) {
  Callback *c = static_cast<Callback *>(h);
  c->calls += 1;
  return c->answer;
}

struct ChfacDriver : ::testing::Test {
  void SetUp() override {
    clocknow = 0.0;
    clockstep = 0.0;
    chfac_putwallclock(fakeclock);
  }
  // The clock is set outside any factor object, so it has to be taken out again or later tests
  // would go on reading the fake one.
  void TearDown() override { chfac_putwallclock(nullptr); }
};

TEST_F(ChfacDriver, CallbackStopsTheFactorization) {
  for (int variant : {0, 1}) {
    Options o;
    o.variant = variant;
    Factor F(spd(sordtest::grid2(20, 20), 1), o);
    ASSERT_TRUE(F.ok());
    // With a single supernode a stop after the first one could not be told from a finished run.
    ASSERT_GE(F.f->nsuper, 2);
    Callback cb;
    cb.answer = 1;
    clockstep = 10.0; /* every check finds the interval passed */
    symface_setcallback(F.f, 0.0, &cb, callback);
    EXPECT_EQ(F.numfac(), CHFAC_STOPPED);
    EXPECT_EQ(F.f->status, CHFAC_STOPPED);
    /* after the first supernode; variant 0 checks once more after the
     * update of the dense block */
    EXPECT_EQ(cb.calls, variant == 0 ? 2 : 1);
    // A stopped run leaves tnumfac at 0, although the fake clock has moved by 10 at every read.
    EXPECT_EQ(F.f->tnumfac, 0);
  }
  Factor F(spd(sordtest::grid2(20, 20), 1), Options());
  Callback cb;
  clockstep = 10.0;
  /* answering 0 lets it run to the end */
  symface_setcallback(F.f, 0.0, &cb, callback);
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_GT(cb.calls, 1);
  EXPECT_LE(recon(F.f, F.M), 1e-12);
  /* a negative interval never calls */
  cb.calls = 0;
  symface_setcallback(F.f, -1.0, &cb, callback);
  // numfac works on the loaded values, so M is loaded again before the second run.
  F.load();
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_EQ(cb.calls, 0);
}

TEST_F(ChfacDriver, CallbackIntervalInWholeSeconds) {
  Factor F(spd(sordtest::path(5), 2), Options());
  ASSERT_TRUE(F.ok());
  Callback cb;
  // A call needs strictly more elapsed time than the interval cut to whole seconds, and at least
  // one second: 0.3 and 1.0 are still quiet at 1.0, and 2.7 counts as 2, quiet at 2.0 and called
  // at 2.001. The case -0.5 must stay off even though cutting it would give 0; its called = -1
  // only skips the second half.
  struct Case {
    double interval, quiet, called;
  } cases[] = {{0.3, 1.0, 1.001}, {1.0, 1.0, 1.5}, {2.7, 2.0, 2.001}, {-0.5, 1e9, -1.0}};
  for (const Case &c : cases) {
    symface_setcallback(F.f, c.interval, &cb, callback);
    cb.calls = 0;
    F.f->cbstart = 100.0;
    clocknow = 100.0 + c.quiet;
    chfac_chkprogress(F.f);
    EXPECT_EQ(cb.calls, 0) << c.interval;
    if (c.called < 0) continue;
    clocknow = 100.0 + c.called;
    chfac_chkprogress(F.f);
    EXPECT_EQ(cb.calls, 1) << c.interval;
    // The call restarts the interval, so the next one is measured from this call and not from the
    // start of the run.
    EXPECT_EQ(F.f->cbstart, clocknow);
  }
}

TEST_F(ChfacDriver, PivotToleranceFloor) {
  for (double tol : {0.0, 1e-17, 1e-10}) {
    Options o;
    o.pivtol = tol;
    Factor F(spd(sordtest::path(5), 3), o);
    ASSERT_TRUE(F.ok());
    EXPECT_EQ(F.numfac(), 0);
    // 0 and 1e-17 lie below the floor and are both raised to it, while 1e-10 passes unchanged. The
    // square root has to come from the raised value, not from the option.
    const double want = tol > 2.2204460492503132e-17 ? tol : 2.2204460492503132e-17;
    EXPECT_EQ(F.f->pivtolx, want);
    EXPECT_EQ(F.f->pivtolsqrt, std::sqrt(want));
  }
}

TEST_F(ChfacDriver, DiagonalSpread) {
  const int n = 6;
  struct Case {
    std::vector<double> d;
    // The expected values are the square of the largest |d| over the mean |d|. For the single 5
    // the mean is 5/6, giving 6² = 36; for five ones and a 7 the mean is 2, giving 3.5² = 12.25.
    // With all zeros the quotient is undefined and 1 is expected.
    double spread;
  } cases[] = {{{3, -3, 3, -3, 3, 3}, 1.0}, {{0, 0, 5, 0, 0, 0}, 36.0}, {{0, 0, 0, 0, 0, 0}, 1.0},
               {{1, 1, 1, 1, 1, 7}, 12.25}};
  for (const Case &c : cases) {
    SymMat M(n);
    for (int i = 0; i < n; ++i) M.add(i, i, c.d[i]);
    Factor F(M, Options());
    ASSERT_TRUE(F.ok());
    EXPECT_EQ(F.numfac(), 0);
    EXPECT_DOUBLE_EQ(F.f->diagspread, c.spread);
  }
}

/* t = 2 with the buffers short by one or a team larger than the layout's */
TEST(ChfacDriverDeath, WrongBufferSizesAreFatal) {
  // The threadsafe style runs the test binary anew for the dying statement instead of relying on a
  // bare fork, which matters once a thread pool exists.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SymMat M = spd(sordtest::grid2(6, 6), 4);
  const int n = M.n;
  Options o;
  o.threads = 2;
  // Cases 0 and 1 declare the second or first buffer one entry short for a layout of two threads.
  // Cases 2 and 3 have full buffers but a layout made for one thread, which the run then exceeds
  // with two.
  for (int which = 0; which < 4; ++which) {
    Options p = o;
    if (which >= 2) p.threads = 1;
    Factor F(M, p);
    ASSERT_TRUE(F.ok());
    if (which == 3) { /* buffers for two threads, pointer arrays for one */
      symface_freenum(F.f);
      kopenmp_setnumthreads(2);
      ASSERT_EQ(symface_allocnum(F.f), 1);
      kopenmp_setnumthreads(1);
      ASSERT_EQ(F.f->thrbufsize, 4096);
      F.load();
    }
    // Two threads need n doubles and 2n integers each, here 72 and 144 for n = 36. The vectors
    // keep their full size; only the length passed on is cut, to 71 or 143.
    std::vector<double> b1(2 * n);
    std::vector<int32_t> b2(4 * n);
    symface_setbuf1(F.f, b1.data(), which == 1 ? 2 * n - 1 : 2 * n);
    symface_setbuf2(F.f, b2.data(), which == 0 ? 4 * n - 1 : 4 * n);
    // The thread count is raised inside the statement, hence in the child process, and the
    // parent's setting stays as it was for the next case.
    EXPECT_EXIT(
        {
          kopenmp_setnumthreads(2);
          chfac_numfac(F.f);
        },
        ::testing::ExitedWithCode(1), "\n Fatal fault: wrong size buffer parallel")
        << which;
  }
  /* exact sizes are enough */
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface_setbuf1(F.f, F.buf1.data(), 2 * n);
  symface_setbuf2(F.f, F.buf2.data(), 4 * n);
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_LE(recon(F.f, F.M), 1e-12);
}

TEST_F(ChfacDriver, FactorizationAllocatesNothing) {
  for (int threads : {1, 4}) {
    Options o;
    o.threads = threads;
    Factor F(spd(sordtest::grid3(8), 5), o);
    ASSERT_TRUE(F.ok());
    // The counters are read after the setup and compared before recon, so just numfac is measured.
    // calls also catches memory that is allocated and freed again within the run, which live alone
    // would miss.
    const long calls = testalloc::calls(), live = testalloc::live();
    EXPECT_EQ(F.numfac(), 0);
    EXPECT_EQ(testalloc::calls(), calls);
    EXPECT_EQ(testalloc::live(), live);
    EXPECT_LE(recon(F.f, F.M), 1e-12);
  }
}

/* [[H + I, Aᵀ], [A, -1e-8·I]]: positive pivots on H's positions, negative
 * on A's rows, with the classes ordering H's block first. */
TEST_F(ChfacDriver, QuasiDefiniteSystem) {
  const int n = 300, m = 200;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  SymMat K(n + m);
  Graph g = sordtest::random(n, 4.0, 9);
  std::vector<double> rowsum(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i : g.adj[j])
      if (i > j) {
        // Each edge is entered once, in the lower triangle, but its size counts for both end rows.
        // With the diagonal rowsum + 1 the block is strictly diagonally dominant: off-diagonals
        // 0.5 and -0.25 give 1.75 against 0.75.
        const double v = u(rng);
        K.add(i, j, v);
        rowsum[i] += std::fabs(v);
        rowsum[j] += std::fabs(v);
      }
  for (int j = 0; j < n; ++j) K.add(j, j, rowsum[j] + 1.0); /* H PSD, plus I */
  // The small negative diagonal keeps the Schur complement -1e-8·I - A·(H + I)⁻¹·Aᵀ negative
  // definite whatever the rank of A, so the random columns may repeat within a row.
  for (int r = 0; r < m; ++r) {
    for (int q = 0; q < 4; ++q) K.add(n + r, col(rng), u(rng));
    K.add(n + r, n + r, -1e-8);
  }
  Options o;
  o.flags.assign(n + m, PF_POS);
  o.classes.assign(n + m, 0);
  for (int r = 0; r < m; ++r) {
    o.flags[n + r] = PF_NEG;
    o.classes[n + r] = 1;
  }
  for (int variant : {0, 1}) {
    o.variant = variant;
    Factor F(K, o);
    ASSERT_TRUE(F.ok());
    EXPECT_EQ(F.numfac(), 0);
    for (int k = 0; k < n + m; ++k) {
      // diag is in factor order while the expected sign belongs to the original index, so perm
      // translates the position first.
      if (F.f->perm[k] < n)
        EXPECT_GT(F.f->diag[k], 0.0) << k;
      else
        EXPECT_LT(F.f->diag[k], 0.0) << k;
    }
    EXPECT_FALSE(anyrepl(F.f));
    EXPECT_LE(recon(F.f, F.M), 1e-10);
  }
}

/* Row and column k of M zero (their pattern kept): a unit column at k and
 * L·D·Lᵀ = P·M·Pᵀ + e_k·e_kᵀ; a nonsingular M afterwards clears the flag. */
void zerocolumn(Factor &F, int pos) {
  // pos is a position in the factor and k the original index there: M is changed at k, flags and D
  // are checked at pos.
  const int k = F.f->perm[pos];
  const SymMat full = F.M;
  SymMat Z(full.n), Zk(full.n);
  for (int j = 0; j < full.n; ++j)
    for (auto &e : full.col[j]) {
      // The zeros are added as explicit entries to keep the pattern the factor was built for. Zk
      // carries an extra 1 at (k, k), because the replaced column contributes exactly e_k·e_kᵀ
      // with its pivot of 1.
      const double v = (e.first == k || j == k) ? 0.0 : e.second;
      Z.add(e.first, j, v);
      Zk.add(e.first, j, v + (e.first == k && j == k ? 1.0 : 0.0));
    }
  F.M = Z.merged();
  F.load();
  EXPECT_EQ(F.numfac(), 0);
  for (int q = 0; q < full.n; ++q) EXPECT_EQ((F.f->pivflag[q] & PF_REPL) != 0, q == pos) << q;
  EXPECT_EQ(F.f->diag[pos], 1.0);
  int cnt;
  std::vector<double> vals(full.n);
  // vals[0] is the diagonal entry, so the check for zeros starts at 1.
  symface_getcol(F.f, pos, nullptr, &cnt, nullptr, vals.data());
  for (int e = 1; e < cnt; ++e) EXPECT_EQ(vals[e], 0.0) << e;
  EXPECT_LE(recon(F.f, Zk), 1e-12);
  F.M = full;
  F.load();
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_FALSE(anyrepl(F.f));
  EXPECT_LE(recon(F.f, full), 1e-12);
}

TEST_F(ChfacDriver, ZeroRowInASupernode) {
  for (int variant : {0, 1}) {
    Options o;
    o.variant = variant;
    Factor F(spd(sordtest::grid2(20, 20), 10), o);
    ASSERT_TRUE(F.ok());
    /* a column inside a supernode of several columns, not its first */
    int pos = -1;
    // The second column of a supernode at least three wide has neighbours on both sides: one
    // starting at 10 gives position 11.
    for (int s = 0; s < F.f->nsuper && pos < 0; ++s)
      if (F.f->swidth[s] >= 3) pos = F.f->sfirst[s] + 1;
    ASSERT_GE(pos, 0);
    zerocolumn(F, pos);
  }
}

TEST_F(ChfacDriver, ZeroRowFirstInTheDenseBlock) {
  /* a sparse part joined to a clique of 100 */
  const int n = 300, nd = 100;
  Graph g = sordtest::random(n, 3.0, 11);
  for (int i = n - nd; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.edge(i, j);
  for (int v = 0; v < n - nd; v += 3) g.edge(v, n - nd + v % nd);
  Options o;
  // The given order keeps the clique last, where it can become the dense block; the assertion on
  // densesize confirms that it did before its first position is zeroed.
  o.identity = true;
  o.reorder = 0;
  Factor F(spd(g, 12), o);
  ASSERT_TRUE(F.ok());
  ASSERT_GE(F.f->densesize, 64);
  zerocolumn(F, F.f->nsparse);
}

/* The cases of the serial reconstruction with four threads in symbolic
 * and numeric factorization. */
TEST(ChfacNumfacThreads, ReconstructsWithFourThreads) {
  std::vector<std::pair<std::string, SymMat>> cases;
  cases.push_back({"grid2_30", spd(sordtest::grid2(30, 30), 1)});
  if (!sanitized) cases.push_back({"grid3_15", spd(sordtest::grid3(15), 3)});
  cases.push_back({"random_2000", spd(sordtest::random(2000, 3.0, 4), 4)});
  for (const char *name : {"25fv47", "pilot87"}) {
    if (sanitized && std::string(name) == "pilot87") continue;
    mpstest::ColMat A = netlib(name);
    // A problem that comes back with no rows is left out instead of failing the test.
    if (A.m > 0) cases.push_back({name, adat(A, 7)});
  }
  for (auto &c : cases) {
    const std::vector<int> perm = ndorder(c.second);
    for (int variant : {0, 1}) {
      Options o;
      o.threads = 4;
      o.variant = variant;
      o.perm = perm;
      Factor F(c.second, o);
      ASSERT_TRUE(F.ok()) << c.first;
      EXPECT_EQ(F.f->nthreads, 4);
      EXPECT_EQ(F.numfac(), 0) << c.first;
      EXPECT_LE(recon(F.f, F.M), 1e-12) << c.first << " variant " << variant;
      EXPECT_FALSE(anyrepl(F.f)) << c.first;
    }
  }
}

}  // namespace

namespace {

/* Small cases for the thread sanitizer: D for t = 2, 4, 8 agrees with the
 * serial D, and every factor reproduces M. */
TEST(ChfacThreads, SmallCasesAgreeWithSerial) {
  const int nd = 70;
  Graph g = sordtest::random(160, 3.0, 13);
  for (int i = 160 - nd; i < 160; ++i)
    for (int j = i + 1; j < 160; ++j) g.edge(i, j);
  for (int v = 0; v < 160 - nd; v += 4) g.edge(v, 160 - nd + v % nd);
  const std::vector<SymMat> cases = {spd(sordtest::grid2(12, 12), 14), spd(g, 15)};
  for (const SymMat &M : cases)
    for (int variant : {0, 1}) {
      std::vector<double> serial;
      // The single thread must come first, since its D is the reference for the other team sizes.
      for (int t : {1, 2, 4, 8}) {
        Options o;
        o.threads = t;
        o.variant = variant;
        // The comparison is by address and works because M is a reference into cases; a copy in
        // the loop would turn the identity order off for the clique matrix.
        o.identity = &M == &cases[1];
        Factor F(M, o);
        ASSERT_TRUE(F.ok());
        EXPECT_EQ(F.numfac(), 0);
        EXPECT_LE(recon(F.f, F.M), 1e-12) << t;
        std::vector<double> d(F.f->diag, F.f->diag + F.f->n);
        if (t == 1) {
          serial = d;
          continue;
        }
        // Comparing entry by entry presumes the same pivot order for every team size, and the
        // tolerance is relative to the serial pivot.
        for (int k = 0; k < F.f->n; ++k) EXPECT_NEAR(d[k], serial[k], 1e-10 * std::fabs(serial[k])) << t;
      }
    }
}

}  // namespace
