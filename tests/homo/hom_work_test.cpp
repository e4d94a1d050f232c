/* The LP loop's work blocks: lengths by the size rule, the vectors
 * tiling the blocks in order, and the failure answers. */
#include <gtest/gtest.h>

#include <climits>

#include "hom_fixture.h"
#include "kfac/kktfac.h"
#include "support/memman_fixture.h"

namespace {

// Checks how the integer and the double work block are sized, divided and zeroed. hom_allocworksz
// takes two pairs of sizes, and each block's scratch part must hold the larger need, with the
// double size of the second pair first enlarged by room for extra vectors. The named vectors come
// first in each block and the scratch part ends it. hom_allocwork must reach the same lengths with
// the pairs read from the KKT object.
class HomWork : public testalloc::MemmanFixture {};

TEST_F(HomWork, BlocksTileInOrder) {
  struct Case {
    int m, n, nupp, nfree, iw, rw, iw2, rw2;
  };
  // The first case lets the first double size win (100 against 7 + 18 + 45 = 70), the second lets
  // the second pair win in both blocks, and the third has no rows and asks for no scratch at all.
  const Case cases[] = {{3, 5, 0, 0, 40, 100, 0, 7}, {10, 30, 4, 3, 12, 50, 30, 500},
                        {0, 4, 1, 0, 0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    homlp h{};
    h.memman = mm;
    h.m = c.m;
    h.n = c.n;
    h.nupp = c.nupp;
    h.nfree = c.nfree;
    h.nlow = c.n - c.nfree;
    // Nonzero values and non-null pointers go in beforehand, so the zeros and nulls expected below
    // prove that the call resets these fields. The pointers are only compared, not followed.
    h.trmcode = h.solsta = h.prosta = h.maxncor = 9;
    h.gvec = h.hvec = h.bvec = reinterpret_cast<double *>(&h);
    h.relstep = 2.0; /* clamped on the way */
    int32_t *iwork = nullptr, *irest = nullptr;
    double *rwork = nullptr, *rrest = nullptr;
    int isz = -1, rsz = -1;
    homwork w;
    hom_allocworksz(&h, c.iw, c.rw, c.iw2, c.rw2, &iwork, &rwork, &isz, &irest, &rsz, &rrest,
                    &w);
    EXPECT_EQ(h.trmcode, 0);
    EXPECT_EQ(h.solsta, 0);
    EXPECT_EQ(h.prosta, 0);
    EXPECT_EQ(h.maxncor, 0);
    EXPECT_EQ(h.gvec, nullptr);
    EXPECT_EQ(h.hvec, nullptr);
    EXPECT_EQ(h.bvec, nullptr);
    EXPECT_EQ(h.relstep, 0.999995);
    const int m = c.m, n = c.n, nu = c.nupp, f = c.nfree > 0 ? c.nfree + 2 : 0;
    EXPECT_EQ(isz, std::max(c.iw, c.iw2));
    // In the second case this is max(50, 500 + 60 + 270 + 44) = 874.
    EXPECT_EQ(rsz, std::max(c.rw, c.rw2 + 6 * m + 9 * n + 11 * nu));
    ASSERT_NE(iwork, nullptr);
    ASSERT_NE(rwork, nullptr);
    EXPECT_EQ(w.xkey, iwork);
    EXPECT_EQ(w.ukey, w.xkey + n);
    EXPECT_EQ(w.part, w.ukey + nu);
    EXPECT_EQ(irest, w.part + n);
    EXPECT_EQ(irest + isz - iwork, isz + nu + 2 * n);
    EXPECT_EQ(w.x, rwork);
    EXPECT_EQ(w.xu, w.x + n);
    EXPECT_EQ(w.y, w.xu + nu);
    EXPECT_EQ(w.yu, w.y + m);
    EXPECT_EQ(w.s, w.yu + nu);
    EXPECT_EQ(w.su, w.s + n);
    EXPECT_EQ(w.d1, w.su + nu);
    EXPECT_EQ(w.d2, w.d1 + n);
    EXPECT_EQ(w.wz, w.d2 + n);
    // Without free columns h takes no room: the pointer is null and mvec follows wz directly.
    if (f > 0)
      EXPECT_EQ(w.h, w.wz + nu);
    else
      EXPECT_EQ(w.h, nullptr);
    EXPECT_EQ(w.mvec, w.wz + nu + f);
    EXPECT_EQ(rrest, w.mvec + m);
    // For the second case the whole block is 874 + 20 + 120 + 16 + 5 = 1035 doubles.
    EXPECT_EQ(rrest + rsz - rwork, rsz + 2 * m + 4 * n + 4 * nu + f);
    /* zero-filled, and every slot writable (the sanitizer build checks) */
    for (int k = 0; k < isz + nu + 2 * n; ++k) {
      EXPECT_EQ(iwork[k], 0);
      iwork[k] = k;
    }
    for (int k = 0; k < rsz + 2 * m + 4 * n + 4 * nu + f; ++k) {
      EXPECT_EQ(rwork[k], 0.0);
      rwork[k] = k;
    }
    // Only the two block starts are freed; the vectors and both rest pointers lie inside these
    // blocks.
    memman_freep(mm, &iwork);
    memman_freep(mm, &rwork);
  }
}

TEST_F(HomWork, FailuresGiveTrmcodeOne) {
  homlp h{};
  h.memman = mm;
  h.m = 10;
  h.n = 30;
  h.nupp = 4;
  h.nfree = 3;
  h.nlow = 27;
  int32_t *iwork = nullptr, *irest = nullptr;
  double *rwork = nullptr, *rrest = nullptr;
  int isz, rsz;
  homwork w;
  const long base = testalloc::live();
  /* beyond the int range, in either block */
  hom_allocworksz(&h, 10, INT_MAX - 100, 0, 0, &iwork, &rwork, &isz, &irest, &rsz, &rrest, &w);
  // The double scratch alone fits an int, but the vectors add 20 + 120 + 16 + 5 = 161, which
  // passes the limit.
  EXPECT_EQ(h.trmcode, 1);
  EXPECT_EQ(rwork, nullptr);
  EXPECT_EQ(iwork, nullptr);
  // Here the integer block overflows: 4 + 60 more entries on top of INT_MAX - 20.
  hom_allocworksz(&h, 10, 10, INT_MAX - 20, 0, &iwork, &rwork, &isz, &irest, &rsz, &rrest, &w);
  EXPECT_EQ(h.trmcode, 1);
  EXPECT_EQ(iwork, nullptr);
  EXPECT_EQ(testalloc::live(), base);
  // With k = 2 the first allocation succeeds and the second fails, so the live count shows whether
  // the block already obtained was given back.
  for (int k = 1; k <= 2; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    hom_allocworksz(&h, 10, 10, 0, 0, &iwork, &rwork, &isz, &irest, &rsz, &rrest, &w);
    // Switched off before the checks so that no later allocation is made to fail.
    testalloc::fail_at() = 0;
    EXPECT_EQ(h.trmcode, 1);
    EXPECT_EQ(iwork, nullptr);
    EXPECT_EQ(rwork, nullptr);
    EXPECT_EQ(testalloc::live(), base);
  }
}

}  // namespace

namespace {

/* The sizes come from the KKT object of the record. */
TEST_F(HomWork, SizesFromTheKktObject) {
  const int shapes[][4] = {{3, 5, 0, 0}, {10, 30, 4, 3}};
  for (auto &s : shapes) {
    homlp h{};
    h.memman = mm;
    h.m = s[0];
    h.n = s[1];
    h.nupp = s[2];
    h.nfree = s[3];
    h.nlow = s[1] - s[3];
    h.kkt = kktfac_make(mm, nullptr, h.m, h.n, 1);
    ASSERT_NE(h.kkt, nullptr);
    int iw, rw, iw2, rw2;
    // These two pairs take the places of iw, rw and iw2, rw2 in hom_allocworksz; only rw2 gets the
    // extra vector room.
    kktfac_getwsze(h.kkt, &iw, &rw);
    kktfac_getwszet(h.kkt, &iw2, &rw2);
    int32_t *iwork = nullptr, *irest = nullptr;
    double *rwork = nullptr, *rrest = nullptr;
    int isz = -1, rsz = -1;
    homwork w;
    hom_allocwork(&h, &iwork, &rwork, &isz, &irest, &rsz, &rrest, &w);
    EXPECT_EQ(h.trmcode, 0);
    EXPECT_EQ(isz, std::max(iw, iw2));
    EXPECT_EQ(rsz, std::max(rw, rw2 + 6 * h.m + 9 * h.n + 11 * h.nupp));
    EXPECT_EQ(irest + isz - iwork, isz + h.nupp + 2 * h.n);
    EXPECT_EQ(rrest + rsz - rwork,
              rsz + 2 * h.m + 4 * h.n + 4 * h.nupp + (h.nfree > 0 ? h.nfree + 2 : 0));
    memman_freep(mm, &iwork);
    memman_freep(mm, &rwork);
    kktfac_free(&h.kkt);
  }
}

}  // namespace
