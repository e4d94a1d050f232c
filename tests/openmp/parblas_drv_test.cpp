/* The serial-or-threaded drivers on the pool: agreement with the serial
 * kernels at every team size, routing counted in parallel regions, and the
 * work splits of the threaded twins. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kfac/dchblas_drvcases.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

using namespace drvtest;

namespace {

struct PoolGuard {
  ~PoolGuard() { kthread_stop(); }
};

/* A running pool whose team is t (t = 1: a pool lowered to one thread). */
void team_of(int t) {
  ASSERT_EQ(kopenmp_setnumthreads(t < 2 ? 2 : t), t < 2 ? 2 : t);
  if (t == 1) ompc_set_num_threads(1);
  ASSERT_EQ(kopenmp_numthreads(), t);
}

/* ---- agreement ------------------------------------------------------------ */

class ParDrvTeam : public ::testing::TestWithParam<int> {};

TEST_P(ParDrvTeam, EveryDriverGivesTheSerialKernelsResult) {
  PoolGuard guard;
  int t = GetParam();
  team_of(t);
  std::vector<DCase> tb = table();
  /* the sanitizer builds take every fifth or third case, each family still
   * in full spread */
#if defined(__SANITIZE_THREAD__)
  const size_t stride = 5;
#elif defined(__SANITIZE_ADDRESS__)
  const size_t stride = 3;
#else
  const size_t stride = 1;
#endif
  int64_t regions = kthread_regioncount();
  uint64_t seed = 1000 * (uint64_t)t;
  for (size_t i = t % stride; i < tb.size(); i += stride)
    for (int dk = 0; dk < 2; ++dk) {
      Data data = dk ? Data::Random : Data::Integer;
      Guard gd = dk ? Guard::Finite : Guard::NaN;
      bool exact = t == 1 && exact_at_one_thread(tb[i]);
      std::string err = agree(tb[i], seed++, data, gd, exact);
      ASSERT_TRUE(err.empty()) << "t=" << t << " " << describe(tb[i]) << " data=" << dk << ": " << err;
    }
  /* the threaded paths really ran, and only with more than one thread */
  if (t == 1)
    EXPECT_EQ(kthread_regioncount(), regions);
  else
    EXPECT_GT(kthread_regioncount(), regions + 100);
  kthread_stop();
}

INSTANTIATE_TEST_SUITE_P(ParTeams, ParDrvTeam, ::testing::Values(1, 2, 3, 4, 8));

/* ---- routing -------------------------------------------------------------- */

/* Columns of rows entries each, filled with small values, and their pointer
 * arrays. */
struct Block {
  std::vector<std::vector<double>> cols;
  std::vector<double *> p;
  Block(int ncol, int rows) : cols(ncol, std::vector<double>(rows > 0 ? rows : 1)), p(ncol) {
    for (int j = 0; j < ncol; ++j) {
      for (size_t i = 0; i < cols[j].size(); ++i) cols[j][i] = 0.25 * (double)((i + 3 * j) % 5) - 0.5;
      p[j] = cols[j].data();
    }
  }
  const double *const *c() const { return p.data(); }
  double *const *w() { return p.data(); }
};

/* Regions opened by f. */
template <class F>
int64_t regions_of(F f) {
  int64_t before = kthread_regioncount();
  f();
  return kthread_regioncount() - before;
}

TEST(ParRoute, RankOneAndColumnUpdatesAtTwoThreads) {
  PoolGuard guard;
  team_of(2);
  std::vector<double> work(2048 * 2);
  {
    /* ndst*nrow = 100 stays serial, 101 is threaded */
    Block v(1, 101), T(10, 101);
    EXPECT_EQ(regions_of([&] { dchblas_syr1_drv(10, v.p[0], T.w(), 0.5, 10); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_syr1_drv(1, v.p[0], T.w(), 0.5, 101); }), 1);
    EXPECT_EQ(regions_of([&] { dchblas_ger1_drv(10, v.p[0], T.w(), 0.5, 20, 10); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_ger1_drv(1, v.p[0], T.w(), 0.5, 101, 101); }), 1);
  }
  {
    /* nrow > 50 goes threaded even with one source column */
    Block A(1, 51), y(1, 51);
    std::vector<double> x = {1.5};
    EXPECT_EQ(regions_of([&] { dchblas_gemv_drv(1, A.c(), y.p[0], x.data(), 50, 0); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_gemv_drv(1, A.c(), y.p[0], x.data(), 51, 0); }), 1);
  }
  {
    /* column updates: nsrc*nrow = 100 serial, 101 threaded, one row of a
     * threaded column update is a dot product on the caller */
    Block L(101, 101), c(1, 101);
    std::vector<double> d(101, 0.5);
    EXPECT_EQ(regions_of([&] { dchblas_ldlcol_drv(10, L.c(), c.p[0], d.data(), 10); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_ldlcol_drv(1, L.c(), c.p[0], d.data(), 101); }), 1);
    EXPECT_EQ(regions_of([&] { dchblas_ldlcolx_drv(101, L.c(), c.p[0], d.data(), 1, 3, 2); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_ldlcolx_drv(101, L.c(), c.p[0], d.data(), 2, 3, 2); }), 1);
  }
  {
    /* transposed products: (10, 10) serial, (10, 11) threaded, one target
     * never; several vectors by count*m*n */
    Block C(10, 11), x(6, 11), y(6, 10);
    std::vector<const double *> X(x.p.begin(), x.p.end());
    EXPECT_EQ(regions_of([&] { dchblas_gemvt_drv(C.c(), X[0], y.p[0], 10, 10); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_gemvt_drv(C.c(), X[0], y.p[0], 10, 11); }), 1);
    EXPECT_EQ(regions_of([&] { dchblas_gemvt_drv(C.c(), X[0], y.p[0], 1, 11); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_gemvtm_drv(C.c(), X.data(), y.w(), 5, 2, 10); }), 0);
    EXPECT_EQ(regions_of([&] { dchblas_gemvtm_drv(C.c(), X.data(), y.w(), 6, 2, 10); }), 1);
    EXPECT_EQ(regions_of([&] { dchblas_gemvtm_drv(C.c(), X.data(), y.w(), 1, 10, 11); }), 1);
  }
  kthread_stop();
}

TEST(ParRoute, BlockUpdatesAtTwoThreads) {
  PoolGuard guard;
  team_of(2);
  std::vector<double> work(2048 * 2);
  Block A(600, 40), B(600, 600), C(600, 40);
  /* nrow*nsrc = 100 is threaded (100 included), 99 and 99 are not, one row
   * is inline whatever the size, zero counts return at once */
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(10, 1, A.c(), B.c(), C.w(), 10, work.data()); }), 1);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(1, 10, A.c(), B.c(), C.w(), 10, work.data()); }), 1);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(11, 11, A.c(), B.c(), C.w(), 9, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(500, 500, A.c(), B.c(), C.w(), 1, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(0, 30, A.c(), B.c(), C.w(), 30, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(30, 0, A.c(), B.c(), C.w(), 30, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_gemm_drv(30, 30, A.c(), B.c(), C.w(), 0, work.data()); }), 0);
  kthread_stop();
}

TEST(ParRoute, DiagonalBlockUpdateWholeOrByColumnOrByParts) {
  PoolGuard guard;
  team_of(2);
  std::vector<double> work(2048 * 2);
  Block S(48, 40), T(20, 40);
  std::vector<double> d(48, 0.5);
  /* 24 sources (parts 16 and 8): 30 rows in one region, 20 rows column by
   * column, threaded while (20 - j)*24 > 100, that is for j = 0..15 */
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(24, 5, S.c(), T.w(), d.data(), 30, 0, work.data()); }), 1);
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(24, 20, S.c(), T.w(), d.data(), 20, 0, work.data()); }), 16);
  /* 16, 32 and 48 sources are one part each: one region of its driver */
  for (int k : {16, 32, 48})
    EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(k, 20, S.c(), T.w(), d.data(), 20, 0, work.data()); }), 1)
        << "nsrc " << k;
  /* 9 = 8 + 1 is a whole update too: 10 rows column by column, all serial
   * (at most 10*9 = 90), 30 rows in one region */
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(9, 5, S.c(), T.w(), d.data(), 10, 0, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(9, 20, S.c(), T.w(), d.data(), 30, 0, work.data()); }), 1);
  /* one target column is the column update with both offsets at off */
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(24, 1, S.c(), T.w(), d.data(), 4, 2, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_drv(24, 1, S.c(), T.w(), d.data(), 5, 2, work.data()); }), 1);
  /* part drivers: nrow*nsrc > 50 or ndst*nrow > 100 */
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_rem_drv(5, 10, S.c(), T.w(), d.data(), 10, 0); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_rem_drv(5, 10, S.c(), T.w(), d.data(), 11, 0); }), 1);
  EXPECT_EQ(regions_of([&] { dchblas_ldlsyrk_u8_drv(8, 1, S.c(), T.w(), d.data(), 7, 0); }), 1);
  kthread_stop();
}

TEST(ParRoute, WeightedBlockUpdateAtFourThreads) {
  PoolGuard guard;
  team_of(4);
  std::vector<double> work(2048 * 4);
  Block A(24, 101), B(24, 60), C(60, 101);
  std::vector<double> d(24, 0.5);
  /* 24 sources: the row split is one region, the column split one region
   * per part (16 and 8) */
  EXPECT_EQ(regions_of([&] { dchblas_ldlgemm_drv(24, 5, A.c(), B.c(), C.w(), d.data(), 101, work.data()); }), 1);
  EXPECT_EQ(regions_of([&] { dchblas_ldlgemm_drv(24, 51, A.c(), B.c(), C.w(), d.data(), 100, work.data()); }), 2);
  EXPECT_EQ(regions_of([&] { dchblas_ldlgemm_drv(24, 50, A.c(), B.c(), C.w(), d.data(), 100, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_ldlgemm_drv(24, 51, A.c(), B.c(), C.w(), d.data(), 10, work.data()); }), 0);
  EXPECT_EQ(regions_of([&] { dchblas_ldlgemm_drv(24, 60, A.c(), B.c(), C.w(), d.data(), 1, work.data()); }), 0);
  kthread_stop();
}

TEST(ParRoute, BlockedScatterThreadedAboveThirtyTwoColumns) {
  PoolGuard guard;
  team_of(2);
  /* one source column and an accumulator of one column: the serial groups
   * are single columns whose updates stay serial, so every region counted
   * is the launcher's own */
  const int nrow = 40;
  Block S(1, nrow), T(33, 2 * nrow + 2);
  std::vector<int> q(nrow);
  for (int i = 0; i < nrow; ++i) q[i] = 2 * i;
  std::vector<double> d = {0.5}, acc(2 * nrow), work(2048 * 2);
  EXPECT_EQ(regions_of([&] {
              parblas_ldlscat_blk(1, 32, S.c(), T.w(), d.data(), q.data(), nrow, nrow, acc.data(), work.data());
            }),
            0);
  EXPECT_EQ(regions_of([&] {
              parblas_ldlscat_blk(1, 33, S.c(), T.w(), d.data(), q.data(), nrow, nrow, acc.data(), work.data());
            }),
            1);
  kthread_stop();
}

TEST(ParRoute, ScatteredFormsSettleSmallCasesOnTheCaller) {
  PoolGuard guard;
  team_of(2);
  Block A(200, 30), y(1, 200);
  std::vector<double> x(200, 0.5), work(2048 * 2);
  std::vector<int> gaps(30), run(30);
  for (int i = 0; i < 30; ++i) {
    gaps[i] = 2 * i;
    run[i] = 5 + i;
  }
  /* one row, and a contiguous run too small for the column update's twin */
  EXPECT_EQ(regions_of([&] { parblas_gemvscat(200, A.c(), y.p[0], x.data(), gaps.data(), 1, nullptr); }), 0);
  EXPECT_EQ(regions_of([&] { parblas_gemvscat(1, A.c(), y.p[0], x.data(), run.data(), 30, nullptr); }), 0);
  /* rows with gaps: one region of its own */
  EXPECT_EQ(regions_of([&] { parblas_gemvscat(5, A.c(), y.p[0], x.data(), gaps.data(), 30, nullptr); }), 1);
  /* the rank-1 scatter: only the columns before the run open a region; a
   * run short enough stays serial */
  Block v(1, 12), T(5, 40);
  std::vector<int> q = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(regions_of([&] { parblas_syr1scat(5, v.p[0], T.w(), 0.5, q.data(), 12); }), 1);
  EXPECT_EQ(regions_of([&] { parblas_syr1scat(5, v.p[0], T.w(), 0.5, run.data(), 12); }), 0);
  kthread_stop();
}

/* ---- work splits ------------------------------------------------------------ */

TEST(ParSplit, StaticShares) {
  int32_t first;
  EXPECT_EQ(parblas_share(5, 2, 0, &first), 2);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(parblas_share(5, 2, 1, &first), 3);
  EXPECT_EQ(first, 2);
  /* more threads than items: the last ones take them */
  const int32_t want_cnt[4] = {0, 0, 1, 1}, want_first[4] = {0, 0, 0, 1};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parblas_share(2, 4, i, &first), want_cnt[i]) << "thread " << i;
    if (want_cnt[i] > 0) {
      EXPECT_EQ(first, want_first[i]) << "thread " << i;
    }
  }
}

TEST(ParSplit, ChunkRules) {
  /* half rule, n = 10, t = 2 */
  std::vector<int32_t> got;
  for (int32_t next = 0; next < 10;) {
    int32_t c = parblas_half(10, next, 2);
    got.push_back(c);
    next += c;
  }
  EXPECT_EQ(got, (std::vector<int32_t>{3, 2, 2, 1, 1, 1}));
  /* capped half rule */
  EXPECT_EQ(parblas_halfcap(100, 0, 2, 10), 10);
  EXPECT_EQ(parblas_halfcap(100, 96, 2, 10), 2);
  EXPECT_EQ(parblas_halfcap(100, 97, 2, 10), 1);
  /* panel rule: a quarter while more than 100 rows per thread remain, then
   * half; above 32 cut to whole panels */
  EXPECT_EQ(parblas_panel(400, 2000, 0, 2), 32);  /* 400/8 + 1 = 51 */
  EXPECT_EQ(parblas_panel(400, 200, 0, 2), 96);   /* 400/4 + 1 = 101 */
  EXPECT_EQ(parblas_panel(400, 201, 0, 2), 32);
  EXPECT_EQ(parblas_panel(40, 2000, 0, 2), 6);
  EXPECT_EQ(parblas_panel(400, 2000, 399, 2), 1);
  /* row bound of the diagonal-block part twins */
  EXPECT_EQ(parblas_ntop(4, 3, 100), 3);
  EXPECT_EQ(parblas_ntop(2, 20, 300), 20);
  EXPECT_EQ(parblas_ntop(2, 20, 200), 200);
  EXPECT_EQ(parblas_ntop(2, 40, 1000), 1000);
  EXPECT_EQ(parblas_ntop(2, 32, 321), 32);
}

TEST(ParSplit, CounterChunksDrawnOnTheCallerFollowTheRule) {
  PoolGuard guard;
  team_of(2);
  std::atomic<int32_t> counter{0};
  std::vector<int32_t> got, firsts;
  int32_t b, c;
  while ((c = parblas_draw(2, &counter, 10, [](int32_t next) { return parblas_half(10, next, 2); }, &b)) > 0) {
    got.push_back(c);
    firsts.push_back(b);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{3, 2, 2, 1, 1, 1}));
  EXPECT_EQ(firsts, (std::vector<int32_t>{0, 3, 5, 7, 8, 9}));
  EXPECT_EQ(counter.load(), 10);
  kthread_stop();
}

/* Every item of a counter split is drawn by exactly one thread. */
TEST(ParSplit, CounterChunksCoverEveryColumnOnceOnATeam) {
  PoolGuard guard;
  for (int t : {2, 3, 8}) {
    team_of(t);
    for (int32_t n : {1, 7, 33, 400}) {
      std::vector<std::atomic<int>> seen(n);
      for (auto &s : seen) s = 0;
      std::atomic<int32_t> counter{0};
      std::atomic<int> members{0};
      auto body = [&](int32_t) {
        members++;
        int32_t b, c;
        auto rule = [&](int32_t next) { return parblas_panel(n, 2000, next, t); };
        while ((c = parblas_draw(t, &counter, n, rule, &b)) > 0)
          for (int32_t j = b; j < b + c; ++j) seen[j]++;
      };
      parblas_region(t, body);
      EXPECT_EQ(members.load(), t);
      for (int32_t j = 0; j < n; ++j) ASSERT_EQ(seen[j].load(), 1) << "t " << t << " n " << n << " item " << j;
    }
    kthread_stop();
  }
}

/* A region asked for more threads than can be gathered (here: from inside a
 * region, where every worker is busy) ends the process. */
class ParRegionDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void nop_body(void *) {}
void nested_body(void *) {
  if (kopenmp_threadnum() == 0) kthread_parallel(nop_body, nullptr);
}

TEST_F(ParRegionDeath, TeamShortOfThreads) {
  EXPECT_EXIT(
      {
        kopenmp_setnumthreads(2);
        kthread_parallel(nested_body, nullptr);
      },
      ::testing::ExitedWithCode(1), "region short of threads");
}

}  // namespace
