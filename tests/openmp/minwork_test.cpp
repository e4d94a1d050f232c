/* The least work of a region.  The other tests of this program run with it
 * at 0, so that their small cases take the threaded paths the routes allow;
 * the cases here restore the default: small calls stay on the caller, large
 * ones share, with the same result either way; a serial section
 * answers one thread; idle workers that went to sleep wake for the next
 * region. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <random>
#include <vector>

#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_prvector.h"
#include "openmp/parblas.h"

/* for the whole program: see above */
static const int64_t kOpenmpTestsMinwork = kopenmp_setminwork(0);

namespace {

struct DefaultMinwork {
  int64_t prev;
  DefaultMinwork() : prev(kopenmp_setminwork(-1)) {}
  ~DefaultMinwork() { kopenmp_setminwork(prev); }
};

struct Pool {
  explicit Pool(int t) { EXPECT_EQ(kopenmp_setnumthreads(t), t); }
  ~Pool() { kthread_stop(); }
};

/* Columns of an nsrc-by-ndst block (column j holds nsrc entries), x, y. */
struct Gemvt {
  std::vector<std::vector<double>> col;
  std::vector<const double *> p;
  std::vector<double> x, y;
  Gemvt(int ndst, int nsrc, unsigned seed) : col(ndst), p(ndst), x(nsrc), y(ndst) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < ndst; ++j) {
      col[j].resize(nsrc);
      for (double &v : col[j]) v = u(g);
      p[j] = col[j].data();
      y[j] = u(g);
    }
    for (double &v : x) v = u(g);
  }
};

TEST(Minwork, SmallCallsStayOnTheCallerLargeOnesShare) {
  Pool pool(4);
  DefaultMinwork dflt;
  ASSERT_EQ(kopenmp_minwork(), KOPENMP_MINWORK);
  /* below 4·32768 multiply-adds: no region; at or above: one */
  struct Row {
    int ndst, nsrc;
    int64_t regions;
  } rows[] = {{100, 100, 0}, {256, 511, 0}, {256, 512, 1}, {1000, 600, 1}};
  for (const Row &r : rows) {
    Gemvt a(r.ndst, r.nsrc, 7), b(r.ndst, r.nsrc, 7);
    const int64_t before = kthread_regioncount();
    parblas_gemvt(a.p.data(), a.x.data(), a.y.data(), r.ndst, r.nsrc);
    EXPECT_EQ(kthread_regioncount() - before, r.regions) << r.ndst << "x" << r.nsrc;
    {
      kopenmp_serial one(true);
      parblas_gemvt(b.p.data(), b.x.data(), b.y.data(), r.ndst, r.nsrc);
    }
    /* each target's sum runs in the same order on either route */
    for (int j = 0; j < r.ndst; ++j) ASSERT_EQ(a.y[j], b.y[j]) << r.ndst << "x" << r.nsrc << " target " << j;
    /* and it is the serial kernel's up to rounding */
    Gemvt c(r.ndst, r.nsrc, 7);
    dchblas_gemvt(c.p.data(), c.x.data(), c.y.data(), r.ndst, r.nsrc);
    for (int j = 0; j < r.ndst; ++j) ASSERT_NEAR(a.y[j], c.y[j], 1e-12 * r.nsrc) << r.ndst << "x" << r.nsrc;
  }
  /* at 0 the small call shares again */
  kopenmp_setminwork(0);
  Gemvt a(100, 100, 7);
  const int64_t before = kthread_regioncount();
  parblas_gemvt(a.p.data(), a.x.data(), a.y.data(), 100, 100);
  EXPECT_EQ(kthread_regioncount() - before, 1);
}

/* The gather product: nvec columns of four entries each, below and above
 * 4·32768 entries. */
TEST(Minwork, SmallSparseProductsStayOnTheCaller) {
  Pool pool(4);
  DefaultMinwork dflt;
  for (int nvec : {1000, 32767, 32768, 40000}) {
    const int vlen = 5000;
    std::vector<int32_t> ptrb(nvec), ptre(nvec), sub(4 * (size_t)nvec);
    std::vector<double> val(4 * (size_t)nvec), x(vlen), y(nvec), z(nvec);
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < nvec; ++j) {
      ptrb[j] = 4 * j;
      ptre[j] = 4 * j + 4;
      for (int k = 4 * j; k < 4 * j + 4; ++k) sub[k] = (int32_t)(g() % vlen), val[k] = u(g);
      y[j] = z[j] = u(g);
    }
    for (double &v : x) v = u(g);
    const int64_t before = kthread_regioncount();
    par_rmat_spmv(1, 2.0, nvec, vlen, ptrb.data(), ptre.data(), sub.data(), val.data(), x.data(), 0.5,
                  y.data());
    EXPECT_EQ(kthread_regioncount() - before, nvec >= 32768 ? 1 : 0) << "nvec " << nvec;
    {
      kopenmp_serial one(true);
      par_rmat_spmv(1, 2.0, nvec, vlen, ptrb.data(), ptre.data(), sub.data(), val.data(), x.data(), 0.5,
                    z.data());
    }
    for (int j = 0; j < nvec; ++j) ASSERT_EQ(y[j], z[j]) << "nvec " << nvec << " column " << j;
  }
}

TEST(Minwork, SerialSectionsAnswerOneThreadAndNest) {
  Pool pool(4);
  ASSERT_EQ(kopenmp_numthreads(), 4);
  {
    kopenmp_serial outer(true);
    EXPECT_EQ(kopenmp_numthreads(), 1);
    {
      kopenmp_serial inner(true);
      EXPECT_EQ(kopenmp_numthreads(), 1);
    }
    EXPECT_EQ(kopenmp_numthreads(), 1);
    Gemvt a(1000, 600, 3);
    const int64_t before = kthread_regioncount();
    parblas_gemvt(a.p.data(), a.x.data(), a.y.data(), 1000, 600);
    EXPECT_EQ(kthread_regioncount(), before);
  }
  {
    kopenmp_serial closed(false);
    EXPECT_EQ(kopenmp_numthreads(), 4);
  }
  EXPECT_EQ(kopenmp_numthreads(), 4);
}

/* Workers idle longer than their spin sleep; each region still has all its
 * members, woken by the hand-out. */
TEST(Minwork, SleepingWorkersWakeForTheNextRegion) {
  for (int t : {2, 4, 8}) {
    Pool pool(t);
    for (int round = 0; round < 6; ++round) {
      usleep(round % 2 ? 20000 : 200);
      std::atomic<int> ran{0};
      std::atomic<int> seen[8] = {};
      struct Arg {
        std::atomic<int> *ran, *seen;
      } arg{&ran, seen};
      kthread_parallel(
          [](void *p) {
            Arg *a = static_cast<Arg *>(p);
            a->ran->fetch_add(1);
            a->seen[kopenmp_threadnum()].fetch_add(1);
          },
          &arg);
      EXPECT_EQ(ran.load(), t) << "t " << t << " round " << round;
      for (int i = 0; i < t; ++i) EXPECT_EQ(seen[i].load(), 1) << "t " << t << " member " << i;
    }
  }
}

}  // namespace
