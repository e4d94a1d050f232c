/* The threaded A·Aᵀ passes and the hand-over to them, against the serial
 * passes and a bitset boolean product.  SymfaceThreads holds the small
 * cases that also run under ThreadSanitizer. */
#include <gtest/gtest.h>

#include <vector>

#include "kfac/symface_support.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/psymface.h"

namespace {

using symtest::AatRef;
using symtest::AatWork;
using symtest::ColMatrix;
using symtest::CountingMM;
using symtest::SpMat;

// Compares the row counts, sole values and stored pattern of A·Aᵀ with a reference product
// computed from the same columns. A helper runs count, starts and build on one set of work arrays
// for a list of team sizes, and the tests feed it random, hand-made, partly left-out and Netlib
// matrices. The build takes over arrays the count has written, so the order of the three calls
// matters. A counting allocator shows at the end of a test that everything drawn from it was given
// back.
struct PoolGuard {
  // Runs on early returns from a failed ASSERT too, so the pool does not outlive the test.
  ~PoolGuard() { kthread_stop(); }
};

// Goes through one thread before asking for a larger team: for t = 4 the setting is 1, then 4, and
// the last check reads 4 back.
void use_threads(int t) {
  ASSERT_EQ(kopenmp_setnumthreads(1), 1);
  if (t > 1) {
    ASSERT_EQ(kopenmp_setnumthreads(t), t);
  }
  ASSERT_EQ(kopenmp_numthreads(), t);
}

/* The threaded count and build with t threads (t = 1 without a pool),
 * directly and through the serial entries. */
void checkthreads(const ColMatrix &a, const std::vector<int> &ts, memman *mm,
                  const std::string &what, const std::vector<int> &slot = {},
                  const std::vector<int> &excl = {}) {
  const int m = a.m, c = (int)a.cols.size();
  std::vector<char> skip(c, 0);
  // A column is left out by a slot of 0 or more or by a nonzero excl; a slot of -1 keeps it.
  for (int j = 0; j < c; ++j)
    skip[j] = (!slot.empty() && slot[j] >= 0) || (!excl.empty() && excl[j] != 0);
  const AatRef ref = symtest::aatref(a, skip);
  // A and At still hold the left-out columns, so the passes themselves have to ignore them to
  // match ref.
  SpMat A(a.cols, m, mm), At(symtest::transpose(a), c, mm);
  const int *sl = slot.empty() ? nullptr : slot.data();
  const int *ex = excl.empty() ? nullptr : excl.data();
  for (int t : ts) {
    use_threads(t);
    // Entry 0 calls the psymface passes directly; entry 1 takes the symface entries, which also
    // need the head array.
    for (int entry = 0; entry < 2; ++entry) {
      symface *f = symtest::make(m, mm);
      ASSERT_NE(f, nullptr);
      // Fresh work for every run, so no result can lean on what another entry or team size left
      // behind.
      AatWork w(m, c, 0, t);
      int64_t total;
      if (entry == 0)
        total = psymface_aatcount(f, A.a, At.a, w.sole.data(), w.pos.data(), w.next.data(),
                                  w.seen.data(), sl, w.list.data(), 1, ex != nullptr, ex);
      else
        total = symface_aatcount(f, A.a, At.a, nullptr, w.sole.data(), w.pos.data(), w.next.data(),
                                 w.head.data(), w.seen.data(), sl, w.list.data(), 0, 1,
                                 ex != nullptr, ex, nullptr);
      EXPECT_EQ(total, ref.total) << what << " t " << t;
      for (int r = 0; r < m; ++r)
        ASSERT_EQ(f->pat.cnt[r], (int)ref.rows[r].size()) << what << " t " << t << " row " << r;
      for (int j = 0; j < c; ++j)
        EXPECT_EQ(w.sole[j], skip[j] ? 0 : ref.sole[j]) << what << " " << j;
      // Has to sit between the passes: the counts are final here and the build has yet to store
      // its rows.
      ASSERT_EQ(symface_patstarts(f, nullptr), 0);
      if (entry == 0)
        total = psymface_aatpattern(f, A.a, At.a, w.next.data(), w.pos.data(), w.list.data(), sl,
                                    w.seen.data(), ex != nullptr, ex);
      else
        total =
            symface_aatpattern(f, A.a, At.a, nullptr, w.head.data(), w.next.data(), w.pos.data(),
                               w.list.data(), sl, w.seen.data(), ex != nullptr, 0, ex, nullptr);
      EXPECT_EQ(total, ref.total) << what;
      for (int r = 0; r < m; ++r)
        ASSERT_EQ(symtest::patcol(f, r), ref.rows[r]) << what << " t " << t << " row " << r;
      symface_free(&f);
    }
  }
  use_threads(1);
}

TEST(SymfaceThreads, SmallMatricesAgreeWithTheBooleanProduct) {
  // Declared before cm and so destroyed after it.
  PoolGuard guard;
  CountingMM cm;
  for (int k = 0; k < 6; ++k) {
    // Sizes run from 40 (k = 0) to 790 (k = 5).
    const int m = 40 + 150 * k;
    ColMatrix a = sordtest::randomA(m, 2 * m, 3, 12, 900 + k, 2, 0.2);
    checkthreads(a, {1, 2, 4}, cm.mm, "random " + std::to_string(k));
  }
  ColMatrix one;
  one.m = 12;
  // The first column couples five rows, the second gives row 5 its diagonal alone, and the empty
  // one adds nothing. Rows 1, 2, 6, 8, 9 and 10 are in no column.
  one.cols = {{0, 3, 4, 7, 11}, {5}, {}};
  checkthreads(one, {1, 2, 4}, cm.mm, "one column");
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceThreads, LeftOutColumnsChangeNothing) {
  PoolGuard guard;
  CountingMM cm;
  const int m = 300;
  ColMatrix a = sordtest::randomA(m, 900, 4, 30, 77, 3, 0.3);
  const int c = (int)a.cols.size();
  std::vector<int> slot(c, -1), excl(c, 0);
  for (int j = 0; j < c; j += 3) slot[j] = 0;
  // The two strides overlap: column 6 has both a slot and an exclusion, column 3 just a slot,
  // column 1 just an exclusion.
  for (int j = 1; j < c; j += 5) excl[j] = 1;
  checkthreads(a, {1, 2, 4}, cm.mm, "left out", slot, excl);
  EXPECT_EQ(cm.outstanding(), 0);
}

/* Large cases: more threads than the sanitizer step runs. */
TEST(SymfaceAatNetlib, NetlibMatricesAllPassesAllThreads) {
  PoolGuard guard;
  CountingMM cm;
  for (const char *name : {"25fv47", "pilot87", "dfl001", "ken-11", "pds-06"}) {
    ColMatrix a = symtest::netlibA(name);
    if (a.m == 0) {
      ADD_FAILURE() << name << " cannot be read";
      // An unreadable matrix fails the test, but the remaining names still run.
      continue;
    }
    /* serial linked-list and row-wise passes */
    {
      SpMat A(a.cols, a.m, cm.mm), At(symtest::transpose(a), (int)a.cols.size(), cm.mm);
      const AatRef ref = symtest::aatref(a);
      // Method 0 builds without the transpose (linked lists), method 1 with it (row-wise); the
      // count before it gets no transpose in either case.
      for (int method = 0; method < 2; ++method) {
        symface *f = symtest::make(a.m, cm.mm);
        ASSERT_NE(f, nullptr);
        AatWork w(a.m, (int)a.cols.size(), 0);
        EXPECT_EQ(symface_aatcount(f, A.a, nullptr, nullptr, w.sole.data(), w.pos.data(),
                                   w.next.data(), w.head.data(), w.seen.data(), nullptr,
                                   w.list.data(), 0, 1, 0, nullptr, nullptr),
                  ref.total)
            << name;
        // The work array is one element longer than the reference, so its last element is dropped.
        EXPECT_EQ(std::vector<int>(w.sole.begin(), w.sole.end() - 1), ref.sole) << name;
        ASSERT_EQ(symface_patstarts(f, nullptr), 0);
        symface_aatpattern(f, A.a, method ? At.a : nullptr, nullptr, w.head.data(), w.next.data(),
                           w.pos.data(), w.list.data(), nullptr, w.seen.data(), 0, 0, nullptr,
                           nullptr);
        for (int r = 0; r < a.m; ++r)
          ASSERT_EQ(symtest::patcol(f, r), ref.rows[r]) << name << " method " << method;
        symface_free(&f);
      }
    }
    checkthreads(a, {1, 2, 4, 8}, cm.mm, name);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
