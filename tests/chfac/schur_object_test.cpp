/* The Schur object: creation and release, the layout of its arrays. */
#include <gtest/gtest.h>

#include <vector>

#include "chfac/chfac_support.h"
#include "kfac/symschur.h"

namespace {

using chtest::CountingMM;

TEST(SchurObject, LayoutAndRelease) {
  CountingMM cm;
  int32_t *cols = static_cast<int32_t *>(memman_calloc(cm.mm, 3, sizeof(int32_t)));
  int32_t *mark = static_cast<int32_t *>(memman_calloc(cm.mm, 5, sizeof(int32_t)));
  symschur *s = symschur_make(100, 3, 4, cols, mark, cm.mm);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->maxcol, 7);
  EXPECT_EQ(s->maxdef, 4);
  EXPECT_EQ(s->ncol, 0);
  EXPECT_EQ(s->ndef, 0);
  EXPECT_EQ(s->nent, 0);
  EXPECT_EQ(s->addcnt, 0);
  EXPECT_GE(s->nthreads, 1);
  EXPECT_EQ(s->cols, cols);
  EXPECT_EQ(s->colmark, mark);
  /* packed triangle: column i holds maxcol - i entries */
  for (int i = 1; i < 7; ++i) EXPECT_EQ(s->scol[i] - s->scol[i - 1], 7 - (i - 1));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(s->col[i].cnt, 0);
    EXPECT_EQ(s->schurlink[i], 0);
    EXPECT_EQ(s->scol[i][0], 0.0);
  }
  for (int j = 0; j < 100; ++j) EXPECT_EQ(s->defslot[j], 0);
  EXPECT_EQ(s->schurcorr, nullptr);
  /* every array can be written to its end */
  for (int j = 0; j < 100; ++j) s->xwork[j] = s->marker[j] = s->defslot[j] = 1;
  for (int i = 0; i < 4; ++i) s->defval[i] = s->defcol[i] = 1;
  for (int i = 0; i < 7 * s->nthreads; ++i) s->sptr[i] = nullptr, s->thrpos[i] = 1;
  symschur_free(&s);
  EXPECT_EQ(s, nullptr);
  symschur_free(&s);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SchurObject, MakeFailsAtEveryAllocation) {
  CountingMM cm;
  int failures = 0;
  for (long k = 1;; ++k) {
    int32_t *cols = static_cast<int32_t *>(memman_calloc(cm.mm, 3, sizeof(int32_t)));
    int32_t *mark = static_cast<int32_t *>(memman_calloc(cm.mm, 5, sizeof(int32_t)));
    const long base = cm.outstanding();
    cm.failat(k);
    symschur *s = symschur_make(50, 3, 2, cols, mark, cm.mm);
    const bool failed = cm.failed();
    cm.failat(0);
    if (!failed) {
      ASSERT_NE(s, nullptr);
      symschur_free(&s);
      EXPECT_EQ(cm.outstanding(), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(cm.outstanding(), base);
    memman_free(cm.mm, cols);
    memman_free(cm.mm, mark);
  }
  EXPECT_GE(failures, 7);
}

}  // namespace
