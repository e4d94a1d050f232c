/* The set-up entry's checks and type choice, the structural entries, the
 * extra vectors of the normal equations and the fatal reports. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_support.h"
#include "support/capture.h"

namespace {

using kkttest::Amat;
using kkttest::Extra;
using kkttest::Sp;
using kkttest::Vecs;
using symtest::CountingMM;

/* 3 rows, 5 columns. */
Amat smallA() {
  Amat A;
  // Each inner list is one column, as (row, value) pairs: row 0 is 1 2 0 0 1, row 1 is 0 1 3 0 0,
  // row 2 is 0 0 1 0 -1. Column 3 is left empty, so the set-up also meets a column without
  // entries.
  A.m = 3;
  A.n = 5;
  A.cols = {{{0, 1.0}}, {{0, 2.0}, {1, 1.0}}, {{1, 3.0}, {2, 1.0}}, {}, {{0, 1.0}, {2, -1.0}}};
  return A;
}

// Type 0 given to kktfac_make leaves the choice to kktfac_autosetup. It takes type 1 only when
// there is no R and each triple is diagonal; in the third case (2, 1) alone is enough to force
// type 2, and in the last one R does so beside a diagonal triple.
TEST(KktfacAutosetup, TypeChoice) {
  const Amat A = smallA();
  struct Case {
    std::vector<int> qi, qj;
    bool withR;
    int ktpe;
  } cases[] = {
      {{}, {}, false, 1},
      {{0, 3, 4}, {0, 3, 4}, false, 1},
      {{0, 3, 2}, {0, 3, 1}, false, 2},
      {{1}, {4}, false, 2},
      {{}, {}, true, 2},
      {{2}, {2}, true, 2},
  };
  for (const Case &c : cases) {
    CountingMM cm;
    Extra x;
    x.qi = c.qi;
    x.qj = c.qj;
    // R is given by rows, as (column, value). Its entry (0, 4) falls on an entry of A and (2, 0)
    // on none, so both kinds of overlap are met.
    if (c.withR) x.R = {{{4, 1.0}}, {}, {{0, 1.0}}};
    kkttest::Setup s(A, x, cm.mm);
    // Taken after the matrices are made but before kk, so the balance at the end proves that
    // kktfac_free gives back all that kk and its set-up hold.
    const long before = cm.outstanding();
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 0);
    ASSERT_NE(kk, nullptr);
    int out = -1;
    const int rc = kktfac_autosetup(kk, nullptr, (int)x.qi.size(), x.qi.data(), x.qj.data(),
                                    nullptr, nullptr, nullptr, nullptr,
                                    c.withR ? s.R.a : nullptr, nullptr, 0, s.acol.a, s.arow.a,
                                    nullptr, nullptr, &out);
    EXPECT_EQ(kk->ktpe, c.ktpe);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(kk->stat.nq, (int)x.qi.size());
    // Type 1 factors a system of m = 3 rows; type 2 one of m + n = 8.
    EXPECT_EQ(kk->stat.order, c.ktpe == 1 ? A.m : A.m + A.n);
    if (c.ktpe == 2) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(kk->sf, nullptr);
    }
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), before);
  }
}

/* A triple out of range prints its line and answers 3 before anything is
 * counted or made, for every type. */
TEST(KktfacAutosetup, TripleOutOfRange) {
  const Amat A = smallA();
  // Both indices must lie in 0..4. The pair (7, 7) shows that a diagonal triple is range-checked
  // like the others.
  struct Case {
    int i, j;
    const char *line;
  } cases[] = {
      {0, 5, "i=0 j=5  ncol=5\n"},
      {-1, 2, "i=-1 j=2  ncol=5\n"},
      {7, 7, "i=7 j=7  ncol=5\n"},
      {5, 0, "i=5 j=0  ncol=5\n"},
  };
  for (int type : {0, 1, 2, 4})
    for (const Case &c : cases) {
      CountingMM cm;
      kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, type);
      ASSERT_NE(kk, nullptr);
      kkttest::Setup s(A, Extra{}, cm.mm);
      /* a good triple first */
      const int qi[] = {1, c.i}, qj[] = {0, c.j};
      // kk and the matrices already count here, so an equal number after the call means the
      // refused set-up kept no memory.
      const long before = cm.outstanding();
      int rc = -1;
      const std::string printed = captured([&] {
        rc = kktfac_autosetup(kk, nullptr, 2, qi, qj, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, s.acol.a, s.arow.a, nullptr, nullptr, nullptr);
      });
      EXPECT_EQ(rc, 3) << type << " " << c.i << " " << c.j;
      EXPECT_EQ(printed, c.line);
      EXPECT_EQ(kk->sf, nullptr);
      EXPECT_EQ(kk->lu, nullptr);
      EXPECT_EQ(cm.outstanding(), before);
      kktfac_free(&kk);
    }
}

// A, its row copy and R are checked both for the number of vectors and for their length, and hp1
// and hp2 must have equally many vectors. Each mismatch answers 4, whichever type was asked for.
TEST(KktfacAutosetup, MatrixWithTheWrongNumberOfVectors) {
  const Amat A = smallA();
  CountingMM cm;
  Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm);
  // The last argument cuts the number of vectors: shortcol has 4 columns instead of 5, shortrow 2
  // rows instead of 3. The next line keeps the number and makes the vectors one too long.
  Sp shortcol(A.cols, A.m, cm.mm, A.n - 1), shortrow(A.rows(), A.n, cm.mm, A.m - 1);
  Sp widerow(A.rows(), A.n + 1, cm.mm), tallcol(A.cols, A.m + 1, cm.mm);
  Sp R({{{1, 1.0}}, {}, {}}, A.n, cm.mm), shortR({{{1, 1.0}}}, A.n, cm.mm, A.m - 1);
  Vecs h1 = {{{0, 1.0}}, {{1, 1.0}}}, h2 = {{{2, 1.0}}};
  Sp hp1(h1, A.n, cm.mm), hp2(h2, A.n, cm.mm);
  struct Case {
    spmat *acol, *arow, *R, *hp1, *hp2;
  } cases[] = {
      {shortcol.a, nullptr, nullptr, nullptr, nullptr},
      {shortcol.a, arow.a, nullptr, nullptr, nullptr},
      {acol.a, shortrow.a, nullptr, nullptr, nullptr},
      {acol.a, widerow.a, nullptr, nullptr, nullptr},
      {tallcol.a, nullptr, nullptr, nullptr, nullptr},
      {acol.a, arow.a, shortR.a, nullptr, nullptr},
      {acol.a, arow.a, nullptr, hp1.a, hp2.a},
  };
  for (int type : {0, 1, 2}) {
    int k = 0;
    for (const Case &c : cases) {
      kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, type);
      const long before = cm.outstanding();
      EXPECT_EQ(kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, c.hp1, c.hp2, nullptr,
                                 c.R, nullptr, 0, c.acol, c.arow, nullptr, nullptr, nullptr),
                4)
          << type << " case " << k;
      EXPECT_EQ(kk->sf, nullptr);
      EXPECT_EQ(cm.outstanding(), before);
      kktfac_free(&kk);
      ++k;
    }
  }
  /* kktfac_inamat itself */
  kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
  // One count for each of the n + m = 8 columns of the system. Entries of A lie below the first
  // five, so the last three need no room.
  const int counts[8] = {3, 3, 3, 3, 3, 0, 0, 0};
  ASSERT_EQ(kktfac_mkfactor(kk, counts), 0);
  // m + 4n = 23 integers are what the row walk over A and R asks for, so the 4 below comes from
  // the matrix and not from short work space.
  std::vector<int> iw(A.m + 4 * A.n);
  EXPECT_EQ(kktfac_inamat(kk, nullptr, shortcol.a, nullptr, nullptr, nullptr, 0, nullptr, 0,
                          nullptr),
            4);
  EXPECT_EQ(kktfac_inamat(kk, shortR.a, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                          nullptr),
            4);
  EXPECT_EQ(kktfac_inamat(kk, R.a, shortcol.a, nullptr, nullptr, nullptr, (int)iw.size(),
                          iw.data(), 0, nullptr),
            4);
  // The checks come before the first entry is filed, so a refused matrix leaves the pattern empty.
  // With neither R nor A the call has nothing to file and answers 0.
  EXPECT_EQ(kk->sf->pat.used, 0);
  EXPECT_EQ(kktfac_inamat(kk, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                          nullptr),
            0);
  kktfac_free(&kk);
}

TEST(KktfacInput, EntriesOutOfRange) {
  const Amat A = smallA();
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
  const int counts[8] = {2, 2, 2, 2, 2, 0, 0, 0};
  ASSERT_EQ(kktfac_mkfactor(kk, counts), 0);
  ASSERT_EQ(kktfac_inaij(kk, 1, 2), 0);
  ASSERT_EQ(kktfac_inqij(kk, 4, 2), 0);
  // A diagonal entry is accepted but takes no place in the pattern: three calls succeed and only
  // two entries are used.
  ASSERT_EQ(kktfac_inqij(kk, 3, 3), 0);
  EXPECT_EQ(kk->sf->pat.used, 2);
  // The copy spans the whole capacity and not just the used part, so a refused entry that wrote
  // into a free place would show as well.
  const std::vector<int32_t> store(kk->sf->pat.sub, kk->sf->pat.sub + kk->sf->pat.cap);
  const int bad[][2] = {{A.m, 0}, {-1, 0}, {0, A.n}, {0, -1}, {A.m + 7, A.n + 7}};
  for (auto &b : bad) {
    EXPECT_EQ(kktfac_inaij(kk, b[0], b[1]), 3) << b[0] << " " << b[1];
    // Same argument order as the callback of the row walk, where a nonzero answer ends the walk;
    // the callback therefore has to pass on the 3.
    EXPECT_EQ(kktfac_inaijcb(kk, 1.0, b[0], b[1]), 3);
  }
  EXPECT_EQ(captured([&] { EXPECT_EQ(kktfac_inqij(kk, 0, 5), 3); }), "i=0 j=5  ncol=5\n");
  EXPECT_EQ(captured([&] { EXPECT_EQ(kktfac_inqij(kk, -2, 1), 3); }), "i=-2 j=1  ncol=5\n");
  EXPECT_EQ(kk->sf->pat.used, 2);
  EXPECT_EQ(std::vector<int32_t>(kk->sf->pat.sub, kk->sf->pat.sub + kk->sf->pat.cap), store);
  /* entry (1, 2) of A is position (5+1, 2), filed under column 2 */
  EXPECT_EQ(kk->sf->pat.cnt[2], 2);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), 0);
}

// C lists the vectors of h first, then for each k the union of vector k of hp1 and of hp2. A union
// is needed only when both are given.
TEST(KktfacExtra, SecondKindVectorsAreUnions) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 2, 9, 1);
  Vecs hv = {{{4, 1.0}, {1, 1.0}}, {}};
  Vecs p1 = {{{2, 1.0}, {5, 1.0}}, {{8, 1.0}, {3, 1.0}}, {}, {{0, 1.0}}};
  Vecs p2 = {{{5, 1.0}, {0, 1.0}, {7, 1.0}}, {{3, 1.0}, {8, 1.0}}, {{6, 1.0}}, {}};
  Sp h(hv, 9, cm.mm), hp1(p1, 9, cm.mm), hp2(p2, 9, cm.mm), hp2short(p2, 9, cm.mm, 3);
  spmat *C = nullptr;
  int32_t *csub = nullptr;
  /* either of the pair alone: C is h */
  ASSERT_EQ(kktfac_mkextra(kk, h.a, hp1.a, nullptr, &C, &csub), 0);
  // C is h itself here and not a copy, so it must not be freed as a result; the null csub goes
  // with this case.
  EXPECT_EQ(C, h.a);
  EXPECT_EQ(csub, nullptr);
  ASSERT_EQ(kktfac_mkextra(kk, nullptr, nullptr, hp2.a, &C, &csub), 0);
  EXPECT_EQ(C, nullptr);
  EXPECT_EQ(kktfac_mkextra(kk, h.a, hp1.a, hp2short.a, &C, &csub), 4);
  EXPECT_EQ(csub, nullptr);

  const long before = cm.outstanding();
  ASSERT_EQ(kktfac_mkextra(kk, h.a, hp1.a, hp2.a, &C, &csub), 0);
  ASSERT_NE(C, nullptr);
  // Two vectors from h and four unions. Only the pattern is built, hence no values.
  EXPECT_EQ(spmat_getnvec(C), 6);
  EXPECT_EQ(spmat_getvlen(C), 9);
  EXPECT_EQ(C->val, nullptr);
  std::vector<std::vector<int>> got;
  // Traced: {2, 5} with {5, 0, 7} gains entries and comes out sorted as 0 2 5 7, while {8, 3} with
  // {3, 8} gains none and keeps its order.
  for (int k = 0; k < 6; ++k) got.emplace_back(C->sub + C->ptrb[k], C->sub + C->ptre[k]);
  /* h copied as it is; hp1 kept in its order unless something was added */
  const std::vector<std::vector<int>> want = {{4, 1}, {}, {0, 2, 5, 7}, {8, 3}, {6}, {0}};
  EXPECT_EQ(got, want);
  // The caller owns both results, and csub needs its own release because spmat_free does not take
  // it along.
  spmat_free(&C);
  memman_free(cm.mm, csub);
  EXPECT_EQ(cm.outstanding(), before);
  // Fails the first allocation, then the second and so on, until a run gets through without
  // reaching the failing one. Each failure must answer 1 and leave nothing allocated.
  for (long k = 1; k < 10; ++k) {
    cm.failat(k);
    const int rc = kktfac_mkextra(kk, h.a, hp1.a, hp2.a, &C, &csub);
    // Read before failat(0) switches the forced failure off again.
    const bool failed = cm.failed();
    cm.failat(0);
    EXPECT_EQ(rc, failed ? 1 : 0);
    if (rc == 0) {
      spmat_free(&C);
      memman_free(cm.mm, csub);
    }
    EXPECT_EQ(cm.outstanding(), before);
    if (!failed) break;
  }
  kktfac_free(&kk);
}

/* The set-up hands the normal equations the merged extra vectors and
 * releases them on return. */
TEST(KktfacAutosetup, NormalEquationsHandOver) {
  const Amat A = smallA();
  CountingMM cm;
  Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm);
  Vecs p1 = {{{2, 1.0}}}, p2 = {{{1, 1.0}}};
  Sp hp1(p1, A.n, cm.mm), hp2(p2, A.n, cm.mm);
  kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 0);
  const long before = cm.outstanding();
  const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, hp1.a, hp2.a, nullptr,
                                  nullptr, nullptr, 1, acol.a, arow.a, nullptr, nullptr, nullptr);
  EXPECT_EQ(kk->ktpe, 1);
  EXPECT_EQ(kk->stat.order, A.m);
  // After a success kk holds its factor, so the count may rightly be higher; only a failed set-up
  // has to be back at the starting level.
  if (rc != 0) {
    EXPECT_EQ(cm.outstanding(), before);
  }
  kktfac_free(&kk);
}

/* Fatal reports name the module and the procedure. */
TEST(KktfacDeath, FatalReports) {
  const Amat A = smallA();
  CountingMM cm;
  Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm), h({{{1, 1.0}}}, A.n, cm.mm);
  auto setup = [&](int type, const spmat *hm) {
    // Death tests match what the child process writes to stderr, so stdout is pointed there first.
    // The child ends in the fatal exit, which is why kk is not freed.
    dup2(2, 1);
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, type);
    kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, hm, nullptr, nullptr, nullptr, nullptr,
                     nullptr, 0, acol.a, arow.a, nullptr, nullptr, nullptr);
  };
  // Used as a regular expression; the line number is matched as any digits, so the reports may
  // move within their source.
  const std::string head = "Modul: kktfac\nProc.: ";
  // The type is refused only after the triples are checked: with a triple out of range, type 4
  // answers 3 instead of ending the process.
  EXPECT_EXIT(setup(4, nullptr), ::testing::ExitedWithCode(1),
              head + "kktfac_autosetup\nLine : [0-9]+\nMes. : Death");
  EXPECT_EXIT(setup(2, h.a), ::testing::ExitedWithCode(1),
              head + "kktfac_autosetup\nLine : [0-9]+\nMes. : h!=NULL in SQDT");
  auto direct = [&](int type, const spmat *hm) {
    dup2(2, 1);
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, type);
    kktfac_setup(kk, nullptr, 0, nullptr, nullptr, hm, nullptr, nullptr, nullptr, nullptr,
                 nullptr, 0, acol.a, arow.a, nullptr, nullptr, nullptr);
  };
  // kktfac_setup does not take type 1, which kktfac_autosetup handles itself.
  EXPECT_EXIT(direct(1, nullptr), ::testing::ExitedWithCode(1),
              head + "kktfac_setup\nLine : [0-9]+\nMes. : ADAT in proc");
  EXPECT_EXIT(direct(4, h.a), ::testing::ExitedWithCode(1),
              head + "kktfac_setup\nLine : [0-9]+\nMes. : h!=NULL in LUT");
  EXPECT_EXIT(direct(2, h.a), ::testing::ExitedWithCode(1),
              head + "kktfac_setup\nLine : [0-9]+\nMes. : h!=NULL in SQDT");
  auto hentry = [&](int type) {
    dup2(2, 1);
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, type);
    // (1, 0) is in range, so it is the state of kk that is refused: types 1 and 4 as such, type 2
    // because no factor was made yet.
    kktfac_inqij(kk, 1, 0);
  };
  // The message is a bare digit, so the pattern is tied to the end of the output; otherwise a
  // longer number starting with 1 would match too.
  EXPECT_EXIT(hentry(1), ::testing::ExitedWithCode(1),
              head + "kktfac_inqij\nLine : [0-9]+\nMes. : 1\n?$");
  EXPECT_EXIT(hentry(4), ::testing::ExitedWithCode(1),
              head + "kktfac_inqij\nLine : [0-9]+\nMes. : 3\n?$");
  EXPECT_EXIT(hentry(2), ::testing::ExitedWithCode(1),
              head + "kktfac_inqij\nLine : [0-9]+\nMes. : 2\n?$");
  /* an entry beyond the counts laid out */
  auto beyond = [&] {
    dup2(2, 1);
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
    // Column 0 has room for one entry. (0, 0) fills it, and (1, 0) is in range but finds no place,
    // which is fatal, unlike an index out of range, which answers 3.
    const int counts[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    kktfac_mkfactor(kk, counts);
    kktfac_inaij(kk, 0, 0);
    kktfac_inaij(kk, 1, 0);
  };
  EXPECT_EXIT(beyond(), ::testing::ExitedWithCode(1),
              head + "kktfac_inaij\nLine : [0-9]+\nMes. : the factor refused entry \\(1,0\\) of A");
}

}  // namespace
