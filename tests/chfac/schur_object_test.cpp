/* The Schur object: creation and release, the layout of its arrays. */
#include <gtest/gtest.h>

#include <vector>

#include "chfac/chfac_support.h"
#include "chfac/schur_support.h"
#include "kfac/symschur.h"

namespace {

using chtest::CountingMM;
using chtest::Graph;

/* The stored structure of L with random values, and L⁻¹·b by a dense
 * forward substitution: its nonzero set is the reach of b's. */
struct RandomL {
  int n;
  // rows[k] lists the stored row positions of column k without its diagonal, and vals[k] runs
  // parallel to it.
  std::vector<std::vector<int>> rows;
  std::vector<std::vector<double>> vals;
  RandomL(const symface *f, unsigned seed) : n(f->n), rows(f->n), vals(f->n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    for (int k = 0; k < n; ++k) {
      rows[k] = symtest::storedcol(f, k);
      // Magnitudes lie between 0.5 and 1.5 with either sign, so no stored entry is zero and an
      // entry of x spreads to every row of its column.
      for (size_t q = 0; q < rows[k].size(); ++q) vals[k].push_back(rng() % 2 ? u(rng) : -u(rng));
    }
  }
  // Takes x by value, as the substitution overwrites it. Columns before `from` are not eliminated,
  // so x must be zero there for the result to be L⁻¹·x.
  std::vector<int> nonzeros(std::vector<double> x, int from) const {
    for (int k = from; k < n; ++k) {
      if (x[k] == 0.0) continue;
      for (size_t q = 0; q < rows[k].size(); ++q) x[rows[k][q]] -= vals[k][q] * x[k];
    }
    std::vector<int> nz;
    for (int k = 0; k < n; ++k)
      if (x[k] != 0.0) nz.push_back(k);
    return nz;
  }
};

// Ascending positions with a nonzero mark, the same form as RandomL::nonzeros, so the two compare
// directly.
std::vector<int> marked(const std::vector<int32_t> &mark) {
  std::vector<int> r;
  for (int k = 0; k < (int)mark.size(); ++k)
    if (mark[k]) r.push_back(k);
  return r;
}

/* For each j of js: the reach of e_j, and of e_j with two more positions,
 * inside column j's structure or not. */
void reachcheck(const symface *f, const std::vector<int> &js, const std::string &what) {
  const int n = f->n;
  RandomL L(f, 7);
  std::mt19937 rng(3);
  std::vector<int32_t> mark(n, 0);
  // Counts the cases by expected flag, index 0 for 0 and index 1 for 1.
  int flags[2] = {0, 0};
  for (int j : js) {
    std::fill(mark.begin(), mark.end(), 0);
    mark[j] = 1;
    // Starts at a value that is neither 0 nor 1, so the check below fails if the call leaves the
    // flag unwritten.
    int flag = -1;
    symface_reach(f, mark.data(), j, &flag);
    std::vector<double> x(n, 0.0);
    x[j] = 1.0;
    ASSERT_EQ(marked(mark), L.nonzeros(x, j)) << what << " j " << j;
    EXPECT_EQ(flag, 1) << what << " j " << j;
    /* two more marks below j: in column j's structure, or anywhere */
    for (int inside = 0; inside < 2; ++inside) {
      // The last position has nothing below it, and the modulus n - j - 1 further down would be
      // zero.
      if (j + 1 >= n) break;
      std::vector<int> more;
      const auto &sc = L.rows[j];
      if (inside && sc.size() >= 2) {
        // Both draws may give the same position; the mark and the value are then just set twice.
        more = {sc[rng() % sc.size()], sc[rng() % sc.size()]};
      } else {
        // Draws from j + 1 to n - 1: with n = 10 and j = 7 the remainder is 0 or 1, giving 8 or 9.
        more = {j + 1 + (int)(rng() % (n - j - 1)), j + 1 + (int)(rng() % (n - j - 1))};
      }
      std::fill(mark.begin(), mark.end(), 0);
      std::fill(x.begin(), x.end(), 0.0);
      mark[j] = 1;
      x[j] = 1.0;
      for (int q : more) mark[q] = 1, x[q] = 2.0 + q;
      // The flag must be 1 when the extra marks add nothing to column j's own structure. That
      // holds for any j in the dense part, whose columns reach every later position, and otherwise
      // needs each mark among the stored rows. The binary search relies on these being ascending.
      const bool within =
          j >= f->nsparse || std::all_of(more.begin(), more.end(), [&](int q) {
            return std::binary_search(sc.begin(), sc.end(), q);
          });
      symface_reach(f, mark.data(), j, &flag);
      ASSERT_EQ(marked(mark), L.nonzeros(x, j)) << what << " j " << j;
      EXPECT_EQ(flag, within ? 1 : 0) << what << " j " << j;
      flags[within] += 1;
    }
  }
  // Both outcomes must have occurred, or the flag comparison above would have tested one side
  // only.
  EXPECT_GT(flags[0], 0) << what;
  EXPECT_GT(flags[1], 0) << what;
}

TEST(SchurObject, ReachOnGrids) {
  struct Case {
    const char *what;
    Graph g;
  };
  const std::vector<Case> cases = {{"grid 30x30", sordtest::grid2(30, 30)},
                                   {"grid 10x10x10", sordtest::grid3(10)},
                                   {"grid 7x40", sordtest::grid2(7, 40)}};
  for (const Case &c : cases) {
    chtest::Options o;
    chtest::Factor fac(chtest::spd(c.g, 1), o);
    ASSERT_TRUE(fac.ok());
    std::vector<int> js(c.g.n);
    for (int j = 0; j < c.g.n; ++j) js[j] = j;
    reachcheck(fac.f, js, c.what);
  }
}

TEST(SchurObject, ReachOnPds06) {
  const mpstest::ColMat A = chtest::netlib("pds-06");
  if (A.m == 0) GTEST_SKIP() << "pds-06 not found";
  chtest::Options o;
  chtest::Factor fac(chtest::adat(A, 1), o);
  ASSERT_TRUE(fac.ok());
  const int n = fac.f->n, step = chtest::sanitized ? 997 : 61;
  std::vector<int> js;
  for (int j = 0; j < n; j += step) js.push_back(j);
  // Five positions around the border between sparse and dense part, which the stride could miss:
  // nsparse = 100 adds 97 to 101. Repeating one already listed does no harm.
  for (int j = fac.f->nsparse - 3; j < fac.f->nsparse + 2; ++j)
    if (j >= 0 && j < n) js.push_back(j);
  reachcheck(fac.f, js, "pds-06");
}

/* Two grids without a common edge: the first one's reaches stay in the
 * sparse part. */
struct SchurDeferrals : ::testing::Test {
  std::unique_ptr<chtest::Factor> fac;
  symschur *s = nullptr;
  symface *f = nullptr;
  // sparsej is a position whose reach leaves out the last one; densej is the second position of
  // the dense part.
  int sparsej = -1, densej = -1;
  void SetUp() override {
    Graph g(2 * 64);
    const Graph a = sordtest::grid2(8, 8);
    for (int v = 0; v < 64; ++v)
      for (int w : a.adj[v])
        if (w > v) g.edge(v, w), g.edge(64 + v, 64 + w);
    chtest::Options o;
    fac.reset(new chtest::Factor(chtest::spd(g, 2), o));
    ASSERT_TRUE(fac->ok());
    f = fac->f;
    // Guarantees that densej = nsparse + 1 is still a valid position.
    ASSERT_LT(f->nsparse, f->n - 1);
    std::vector<int32_t> mark(f->n);
    for (int j = 0; j < f->nsparse && sparsej < 0; ++j) {
      std::fill(mark.begin(), mark.end(), 0);
      mark[j] = 1;
      int flag;
      symface_reach(f, mark.data(), j, &flag);
      // The first j whose reach misses position n - 1 ends the search.
      if (!mark[f->n - 1]) sparsej = j;
    }
    ASSERT_GE(sparsej, 0);
    densej = f->nsparse + 1;
  }
  void TearDown() override {
    // The object goes first, since its blocks come from the memory manager inside fac.
    symschur_free(&s);
    fac.reset();
  }
  // No dense columns, hence null arrays for them: every slot of the object is a deferral.
  void make(int maxdef) { s = symschur_make(f->n, 0, maxdef, nullptr, nullptr, fac->cm.mm); }
};

TEST_F(SchurDeferrals, ListsAndRunStarts) {
  make(4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(symschur_addcol(f, s, sparsej, 2.5), 1);
  EXPECT_EQ(symschur_addcol(f, s, densej, -0.5), 1);
  EXPECT_EQ(s->ncol, 2);
  EXPECT_EQ(s->ndef, 2);
  EXPECT_EQ(s->addcnt, 2);
  std::vector<int32_t> mark(f->n, 0);
  mark[sparsej] = 1;
  int flag;
  symface_reach(f, mark.data(), sparsej, &flag);
  const schurcol &a = s->col[0], &b = s->col[1];
  EXPECT_EQ(std::vector<int>(a.idx, a.idx + a.cnt), marked(mark));
  // runstart is the index in the list from which the positions run consecutively up to n - 1. This
  // list does not contain n - 1, so there is no such run and it equals the count; the dense list
  // is one run from index 0.
  EXPECT_EQ(s->runstart[0], a.cnt);
  ASSERT_EQ(b.cnt, f->n - densej);
  for (int k = 0; k < b.cnt; ++k) EXPECT_EQ(b.idx[k], densej + k);
  EXPECT_EQ(s->runstart[1], 0);
  EXPECT_EQ(s->nent, a.cnt + b.cnt);
  // defslot holds the slot plus one, so that 0 can mean not deferred.
  EXPECT_EQ(s->defslot[sparsej], 1);
  EXPECT_EQ(s->defslot[densej], 2);
  EXPECT_EQ(symschur_getdiag(s, densej), -0.5);
  EXPECT_EQ(symschur_getdiag(nullptr, densej), 0.0);
  EXPECT_EQ(symschur_isdeferred(s, sparsej), 1);
  EXPECT_EQ(symschur_isdeferred(s, sparsej + 1), 0);
  std::vector<double> dg(f->n, 0.0);
  symschur_adddiag(s, dg.data());
  EXPECT_EQ(dg[sparsej], 2.5);
  EXPECT_EQ(dg[densej], -0.5);
  /* a slot recorded without its list, as the locked add leaves it */
  const int j = densej - 1;
  // The negative form -1 - j tells an unbuilt slot from a finished one even for j = 0, which
  // becomes -1. symschur_makelists turns it back into j and builds the list.
  s->defcol[s->ndef] = -1 - j;
  s->defslot[j] = s->ndef + 1;
  s->defval[s->ndef] = 1.0;
  s->ndef += 1;
  s->ncol += 1;
  symschur_makelists(f, s);
  EXPECT_EQ(s->defcol[2], j);
  EXPECT_EQ(s->col[2].cnt, f->n - j);
  EXPECT_EQ(s->col[2].idx[0], j);
  EXPECT_EQ(s->nent, a.cnt + b.cnt + f->n - j);
}

TEST_F(SchurDeferrals, AddsToASlotWhateverTheState) {
  make(2);
  EXPECT_EQ(symschur_addcol(f, s, 3, 1.0), 1);
  EXPECT_EQ(symschur_addcol(f, s, 5, 1.0), 1);
  EXPECT_EQ(s->ndef, s->maxdef);
  EXPECT_EQ(symschur_addcol(f, s, 7, 1.0), 0); /* full */
  // Only a new position needs a free slot; a present one takes the shift, here 1.0 + 0.5 = 1.5.
  EXPECT_EQ(symschur_addcol(f, s, 3, 0.5), 1); /* full, present */
  EXPECT_EQ(s->defval[0], 1.5);
  // A counter of -1 closes the object to new positions, but a present slot still accepts shifts
  // and the counter stays put. A shift that sums to 0.0 does not remove the slot.
  s->addcnt = -1;
  EXPECT_EQ(symschur_addcol(f, s, 5, -1.0), 1);
  EXPECT_EQ(s->defval[1], 0.0);
  EXPECT_EQ(s->addcnt, -1);
  EXPECT_EQ(s->ncol, 2);
}

TEST_F(SchurDeferrals, ReleaseAtTheNextFactorization) {
  make(6);
  // Deliberately not ascending: slots follow the order of the adds, not that of the positions.
  const int js[4] = {2, sparsej, densej, 9};
  auto fill = [&]() {
    // The shift 1.0 + j identifies its position after slots have moved.
    for (int j : js) EXPECT_EQ(symschur_addcol(f, s, j, 1.0 + j), 1);
  };
  fill();
  const int64_t nent = s->nent;
  /* none marked: every slot kept in its order */
  symschur_dropadded(s);
  EXPECT_EQ(s->ndef, 4);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(s->defcol[q], js[q]);
    EXPECT_EQ(s->defslot[js[q]], q + 1);
    EXPECT_EQ(s->col[q].idx[0], js[q]);
  }
  EXPECT_EQ(s->nent, nent);
  /* the second and the fourth marked: the others move down */
  s->drop[1] = s->drop[3] = 1;
  // Read before the call, because slot 2 becomes slot 1 once slot 1 is dropped.
  const int cnt2 = s->col[2].cnt, rs2 = s->runstart[2];
  symschur_dropadded(s);
  EXPECT_EQ(s->ndef, 2);
  EXPECT_EQ(s->ncol, 2);
  EXPECT_EQ(s->defcol[1], densej);
  EXPECT_EQ(s->defval[1], 1.0 + densej);
  EXPECT_EQ(s->col[1].cnt, cnt2);
  EXPECT_EQ(s->runstart[1], rs2);
  // A vacated slot is left with an empty list.
  EXPECT_EQ(s->col[2].cnt, 0);
  EXPECT_EQ(s->defslot[sparsej], 0);
  EXPECT_EQ(s->defslot[9], 0);
  EXPECT_EQ(s->defslot[densej], 2);
  EXPECT_EQ(s->nent, s->col[0].cnt + s->col[1].cnt);
  /* all marked */
  s->drop[0] = s->drop[1] = 1;
  symschur_dropadded(s);
  EXPECT_EQ(s->ndef, 0);
  EXPECT_EQ(s->ncol, 0);
  EXPECT_EQ(s->nent, 0);
}

TEST_F(SchurDeferrals, AttemptCounter) {
  /* an object for deferrals alone stays open before its first attempt */
  make(6);
  symschur_dropadded(s);
  EXPECT_EQ(s->addcnt, 0);
  // Four slots with 11 attempts reset the counter to 0, while 12 close the object with -1.
  for (int attempts : {11, 12}) {
    symschur_free(&s);
    make(6);
    const int js[4] = {2, sparsej, densej, 9};
    for (int j : js) symschur_addcol(f, s, j, 1.0);
    // The first four attempts made the slots; these repeats raise addcnt but leave ncol at 4.
    for (int k = 4; k < attempts; ++k) symschur_addcol(f, s, js[k % 4], 0.25);
    EXPECT_EQ(s->addcnt, attempts);
    EXPECT_EQ(s->ncol, 4);
    symschur_dropadded(s);
    if (attempts == 11) {
      EXPECT_EQ(s->addcnt, 0);
      EXPECT_EQ(symschur_addcol(f, s, 11, 1.0), 1);
      continue;
    }
    EXPECT_EQ(s->addcnt, -1);
    // Closed: the new position 11 is refused, while position 2, which has a slot, is still
    // accepted.
    EXPECT_EQ(symschur_addcol(f, s, 11, 1.0), 0);
    EXPECT_EQ(symschur_addcol(f, s, 2, 1.0), 1);
    symschur_dropadded(s);
    EXPECT_EQ(s->addcnt, -1);
    // Empties all the slots but does not reopen the object, so position 11 is refused again below.
    symschur_dropextra(s);
    EXPECT_EQ(s->addcnt, -1);
    EXPECT_EQ(s->ndef, 0);
    EXPECT_EQ(s->ncol, 0);
    EXPECT_EQ(s->defslot[2], 0);
    EXPECT_EQ(symschur_addcol(f, s, 11, 1.0), 0);
  }
}

TEST(SchurObject, LayoutAndRelease) {
  CountingMM cm;
  // Both arrays come from the object's own manager because symschur_free releases them along with
  // the object.
  int32_t *cols = static_cast<int32_t *>(memman_calloc(cm.mm, 3, sizeof(int32_t)));
  int32_t *mark = static_cast<int32_t *>(memman_calloc(cm.mm, 5, sizeof(int32_t)));
  symschur *s = symschur_make(100, 3, 4, cols, mark, cm.mm);
  ASSERT_NE(s, nullptr);
  // Three dense columns plus room for four deferrals.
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
  // These two tables hold maxcol entries for each thread.
  for (int i = 0; i < 7 * s->nthreads; ++i) s->sptr[i] = nullptr, s->thrpos[i] = 1;
  symschur_free(&s);
  EXPECT_EQ(s, nullptr);
  // The first call nulled the pointer, and a second one must do nothing.
  symschur_free(&s);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SchurObject, MakeFailsAtEveryAllocation) {
  CountingMM cm;
  int failures = 0;
  // Makes the k-th allocation fail, for k = 1, 2, and so on, until a call completes without
  // reaching the failure.
  for (long k = 1;; ++k) {
    int32_t *cols = static_cast<int32_t *>(memman_calloc(cm.mm, 3, sizeof(int32_t)));
    int32_t *mark = static_cast<int32_t *>(memman_calloc(cm.mm, 5, sizeof(int32_t)));
    // Taken after the caller's two arrays exist, so it includes them.
    const long base = cm.outstanding();
    cm.failat(k);
    symschur *s = symschur_make(50, 3, 2, cols, mark, cm.mm);
    const bool failed = cm.failed();
    // Switched off before anything else can allocate.
    cm.failat(0);
    if (!failed) {
      ASSERT_NE(s, nullptr);
      symschur_free(&s);
      EXPECT_EQ(cm.outstanding(), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(s, nullptr);
    // A failed make gives back its own blocks but leaves cols and mark to the caller, who frees
    // them here; only success passes them to the object.
    EXPECT_EQ(cm.outstanding(), base);
    memman_free(cm.mm, cols);
    memman_free(cm.mm, mark);
  }
  // Keeps the loop from passing after hardly any failures were provoked.
  EXPECT_GE(failures, 7);
}

}  // namespace
