/* The pattern of A·Aᵀ by linked column lists and row-wise, against a
 * bitset boolean product. */
#include <gtest/gtest.h>

#include <vector>

#include "kfac/symface_support.h"

namespace {

using symtest::AatRef;
using symtest::AatWork;
using symtest::ColMatrix;
using symtest::CountingMM;
using symtest::SpMat;

// The optional inputs of the two calls under test; the defaults keep every column of A. In the
// tests slot[j] is -1 for a column that takes part and 0 or more for one left out, and a nonzero
// excl[j] leaves a column out as well, but only while useexcl is set. With a B, both arrays run
// over the columns of A and then over those of B.
struct Options {
  const int *slot = nullptr, *excl = nullptr, *member = nullptr;
  int useexcl = 0, byfirst = 0;
  const spmat *B = nullptr;
  int c2 = 0;
};

// Sizes the rows of the pattern into f->pat.cnt and fills w.sole, so it has to run before build()
// on the same f with the same options.
int64_t count(symface *f, const SpMat &A, const SpMat *At, AatWork &w, const Options &o,
              bool sole = true) {
  return symface_aatcount(f, A.a, At ? At->a : nullptr, o.B, sole ? w.sole.data() : nullptr,
                          w.pos.data(), w.next.data(), w.head.data(), w.seen.data(), o.slot,
                          w.list.data(), o.byfirst, 1, o.useexcl, o.excl, o.member);
}

// Fills the rows that count() sized, after symface_patstarts. The arguments do not follow
// count()'s order: head comes before pos, and useexcl before byfirst. A null At selects the linked
// column lists, a given one the row-wise method.
int64_t build(symface *f, const SpMat &A, const SpMat *At, AatWork &w, const Options &o) {
  EXPECT_EQ(symface_patstarts(f, nullptr), 0);
  return symface_aatpattern(f, A.a, At ? At->a : nullptr, o.B, w.head.data(), w.next.data(),
                            w.pos.data(), w.list.data(), o.slot, w.seen.data(), o.useexcl,
                            o.byfirst, o.excl, o.member);
}

::testing::AssertionResult matches(const symface *f, const AatRef &ref) {
  // The total is summed from pat.cnt and not from the reference rows, so it also ties the stored
  // counts to the reference.
  int64_t total = 0;
  for (int r = 0; r < f->pat.n; ++r) {
    if (symtest::patcol(f, r) != ref.rows[r])
      return ::testing::AssertionFailure() << "row " << r << " differs";
    total += f->pat.cnt[r];
  }
  if (total != ref.total) return ::testing::AssertionFailure() << "total " << total;
  return ::testing::AssertionSuccess();
}

// Used on w.seen, which count() and build() share without the test clearing it in between: each
// call has to hand the marks back as zeros.
bool allzero(const std::vector<int> &v) {
  for (int x : v)
    if (x) return false;
  return true;
}

/* Counts, solecnt and the rows of both building methods for A. */
void checkall(const ColMatrix &a, memman *mm, const std::string &what) {
  // At holds the rows of A as its columns, hence a.m columns over c rows.
  SpMat A(a.cols, a.m, mm), At(symtest::transpose(a), (int)a.cols.size(), mm);
  const AatRef ref = symtest::aatref(a);
  const int c = (int)a.cols.size();
  // Each method starts from a new object and new work arrays, so nothing left by the list method
  // can help the row-wise one. The count is made without At in both passes.
  for (int method = 0; method < 2; ++method) {
    symface *f = symtest::make(a.m, mm);
    ASSERT_NE(f, nullptr);
    AatWork w(a.m, c, 0);
    Options o;
    EXPECT_EQ(count(f, A, nullptr, w, o), ref.total) << what;
    for (int r = 0; r < a.m; ++r)
      ASSERT_EQ(f->pat.cnt[r], (int)ref.rows[r].size()) << what << " row " << r;
    // Only the first c entries are compared, one for each column of A.
    EXPECT_EQ(std::vector<int>(w.sole.begin(), w.sole.begin() + c), ref.sole) << what;
    EXPECT_TRUE(allzero(w.seen)) << what;
    EXPECT_EQ(build(f, A, method ? &At : nullptr, w, o), ref.total) << what;
    EXPECT_TRUE(matches(f, ref)) << what << (method ? " row-wise" : " lists");
    EXPECT_TRUE(allzero(w.seen)) << what;
    symface_free(&f);
  }
}

// Small enough to check by hand. The columns give the pairs 0-2, 1-2 and 0-1, each kept under its
// smaller row, so the counts are 2, 1 and 0. Pairs 0-2 and 1-2 occur in two columns each; only 0-1
// belongs to a single one, the third, so sole is 0, 0, 1.
TEST(SymfaceAat, ThreeColumns) {
  CountingMM cm;
  ColMatrix a;
  a.m = 3;
  a.cols = {{0, 2}, {1, 2}, {0, 1, 2}};
  {
    // The inner scope releases A before checkall() and the final count of outstanding blocks.
    SpMat A(a.cols, 3, cm.mm);
    symface *f = symtest::make(3, cm.mm);
    ASSERT_NE(f, nullptr);
    AatWork w(3, 3, 0);
    EXPECT_EQ(count(f, A, nullptr, w, Options()), 3);
    EXPECT_EQ(f->pat.cnt[0], 2);
    EXPECT_EQ(f->pat.cnt[1], 1);
    EXPECT_EQ(f->pat.cnt[2], 0);
    EXPECT_EQ(w.sole[0], 0);
    EXPECT_EQ(w.sole[1], 0);
    EXPECT_EQ(w.sole[2], 1);
    symface_free(&f);
  }
  checkall(a, cm.mm, "three columns");
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceAat, RandomMatricesAgreeWithTheBooleanProduct) {
  CountingMM cm;
  for (int t = 0; t < 50; ++t) {
    // m never drops below 5, because randomA draws up to 5 distinct rows for a short column and
    // would loop forever on fewer. The long columns are capped at m for the same reason.
    const int m = 5 + t * 7 % 90;
    ColMatrix a = sordtest::randomA(m, 2 * m, t % 4, std::min(m, 12), 100 + t, t % 3, 0.3);
    if (t % 5 == 0) a.cols.push_back({m - 1}); /* single entries add nothing */
    // An empty column has equal start and end pointers. At t = 0 and t = 35 it follows a
    // single-entry column in the same matrix.
    if (t % 7 == 0) a.cols.push_back({});
    checkall(a, cm.mm, "random " + std::to_string(t));
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

// A column of k rows gives k(k-1)/2 pairs, for example 136 for k = 17 and none for k = 1. With no
// second column to share them, sole equals the total. The rows start at 1, so row 0 stays empty.
TEST(SymfaceAat, OneColumnGivesItsClique) {
  CountingMM cm;
  for (int k : {1, 2, 5, 17}) {
    ColMatrix a;
    a.m = 20;
    std::vector<int> col;
    for (int i = 0; i < k; ++i) col.push_back(i + 1);
    a.cols = {col};
    SpMat A(a.cols, 20, cm.mm);
    symface *f = symtest::make(20, cm.mm);
    ASSERT_NE(f, nullptr);
    AatWork w(20, 1, 0);
    EXPECT_EQ(count(f, A, nullptr, w, Options()), k * (k - 1) / 2);
    EXPECT_EQ(w.sole[0], k * (k - 1) / 2);
    symface_free(&f);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceAat, LeftOutColumnsChangeNothing) {
  CountingMM cm;
  for (int t = 0; t < 10; ++t) {
    const int m = 30 + 5 * t;
    ColMatrix a = sordtest::randomA(m, 3 * m, 2, 10, 300 + t);
    const int c = (int)a.cols.size();
    std::vector<int> slot(c, -1), excl(c, 0);
    std::vector<char> skip(c, 0);
    for (int j = 0; j < c; ++j) {
      // j % 5 == 1 implies j >= 1, so j - 1 is never negative and cannot be taken for the -1 of a
      // kept column.
      if (j % 5 == 1) slot[j] = j - 1, skip[j] = 1;
      // The flag is 2 for j = 3 and 1 for j = 10, so both values must leave a column out. Some
      // columns, such as j = 31, are left out by slot and excl together.
      if (j % 7 == 3) excl[j] = 1 + j % 2, skip[j] = 1;
    }
    const AatRef ref = symtest::aatref(a, skip);
    SpMat A(a.cols, m, cm.mm), At(symtest::transpose(a), c, cm.mm);
    for (int at = 0; at < 2; ++at) {
      symface *f = symtest::make(m, cm.mm);
      ASSERT_NE(f, nullptr);
      AatWork w(m, c, 0);
      Options o;
      o.slot = slot.data();
      o.excl = excl.data();
      o.useexcl = 1;
      EXPECT_EQ(count(f, A, at ? &At : nullptr, w, o), ref.total);
      // A left-out column must report 0 and not a stale or partial count.
      for (int j = 0; j < c; ++j) EXPECT_EQ(w.sole[j], skip[j] ? 0 : ref.sole[j]);
      build(f, A, at ? &At : nullptr, w, o);
      EXPECT_TRUE(matches(f, ref)) << t;
      /* the flags count only with useexcl */
      o.useexcl = 0;
      // With both ways of leaving columns out disabled, the same f and work arrays must give the
      // full product again, although excl is still passed.
      o.slot = nullptr;
      EXPECT_EQ(count(f, A, nullptr, w, o), symtest::aatref(a).total);
      symface_free(&f);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceAat, MergedColumnsAreTheirMembersUnion) {
  CountingMM cm;
  for (int t = 0; t < 12; ++t) {
    const int m = 25 + 3 * t;
    ColMatrix a = sordtest::randomA(m, 2 * m, 1, 8, 500 + t);
    const int c = (int)a.cols.size();
    std::mt19937 rng(t);
    /* merged columns of 1..4 members, members distinct */
    std::vector<int> colsperm(c);
    for (int j = 0; j < c; ++j) colsperm[j] = j;
    std::shuffle(colsperm.begin(), colsperm.end(), rng);
    std::vector<std::vector<int>> bcols;
    std::vector<int> member(c, 0);
    int at = 0;
    // A merged column takes at most 4 members, so at + 4 < c keeps the slice inside colsperm. As
    // at only advances, no column of A joins two merged ones.
    for (int k = 0; k < 8 && at + 4 < c; ++k) {
      const int len = 1 + (int)(rng() % 4);
      std::vector<int> b(colsperm.begin() + at, colsperm.begin() + at + len);
      at += len;
      // The first member carries k + 1 and the others -(k + 1); 0 marks a column that stands
      // alone. For k = 0 and b = {9, 4, 12}, member[9] is 1 and member[4] and member[12] are -1.
      for (size_t q = 0; q < b.size(); ++q) member[b[q]] = q == 0 ? k + 1 : -(k + 1);
      bcols.push_back(b);
    }
    bcols.push_back({}); /* an empty merged column */
    const int c2 = (int)bcols.size();
    // Merged column k has index c + k in both arrays.
    std::vector<int> slot(c + c2, -1), excl(c + c2, 0);
    excl[c + 2] = 1; /* merged column 2 left out */
    /* the reference: members replaced by their unions */
    ColMatrix ref;
    ref.m = m;
    std::vector<int> refid; /* the column of A a reference column counts under, or -1 */
    for (int j = 0; j < c; ++j)
      if (member[j] == 0) {
        ref.cols.push_back(a.cols[j]);
        refid.push_back(j);
      }
    const size_t nplain = ref.cols.size();
    for (int k = 0; k < c2; ++k) {
      // Members were already kept out of the plain columns above, so leaving out merged column 2
      // removes its members' pairs too, unless another column has them.
      if (k == 2 || bcols[k].empty()) continue;
      std::set<int> u;
      for (int j : bcols[k]) u.insert(a.cols[j].begin(), a.cols[j].end());
      ref.cols.push_back(std::vector<int>(u.begin(), u.end()));
      refid.push_back(bcols[k][0]);
    }
    const AatRef r = symtest::aatref(ref);
    // The entries of B are column numbers of A, so B has c rows.
    SpMat A(a.cols, m, cm.mm), B(bcols, c, cm.mm);
    for (int byfirst = 0; byfirst < 2; ++byfirst) {
      symface *f = symtest::make(m, cm.mm);
      ASSERT_NE(f, nullptr);
      AatWork w(m, c, c2);
      Options o;
      o.B = B.a;
      o.member = member.data();
      o.slot = slot.data();
      o.excl = excl.data();
      o.useexcl = 1;
      o.byfirst = byfirst;
      EXPECT_EQ(count(f, A, nullptr, w, o), r.total) << t;
      std::vector<int> sole(c, 0);
      // Reference columns from nplain on are unions. Their sole pairs are credited to the first
      // member when byfirst is set and to no column otherwise.
      for (size_t q = 0; q < ref.cols.size(); ++q)
        if (q < nplain || byfirst) sole[refid[q]] += r.sole[q];
      EXPECT_EQ(std::vector<int>(w.sole.begin(), w.sole.begin() + c), sole) << t;
      EXPECT_TRUE(allzero(w.seen));
      build(f, A, nullptr, w, o);
      EXPECT_TRUE(matches(f, r)) << t << " byfirst " << byfirst;
      symface_free(&f);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
