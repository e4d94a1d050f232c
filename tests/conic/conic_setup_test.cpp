/* The internal conic problem: hand-checked set-ups, and on random task
 * problems an independent forward map x -> x' (A'x' = b', classes, cones,
 * objective), the mapping back of that point with duals built from the
 * internal dual equations, and the rebuilt private copy of A. */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "conic/conic_problem.h"
#include "optimize/optconic.h"
#include "support/memman_fixture.h"

namespace {

using testalloc::MemmanFixture;

// Width at or below which a ranged variable counts as fixed, and the level up to which a cone
// head's lower bound is taken as implied by the cone. The test's own classification must use the
// same limit as the set-up, or the expected columns shift.
constexpr double EPS = 1e-8;

// A test fills tp, calls setup(), inspects p or writes an internal solution into it, maps that
// back with setupsol(), then releases p before a. The release must also rebuild a, so a has to
// outlive p, and tp must keep its bounds until p is gone because the release reads them.
class ConicSetup : public MemmanFixture {
 protected:
  void TearDown() override {
    if (p) conic_invsetup(mm, nullptr, tp.m, tp.n, tp.bkc.data(), tp.bkx.data(),
                          tp.blx.data(), tp.bux.data(), &p);
    spmat_free(&a);
    MemmanFixture::TearDown();
  }
  void setup() {
    a = makecopy(mm, tp);
    conicpar par;
    conic_setdefaults(&par);
    ASSERT_EQ(conic_setup(mm, nullptr, &par, tp.cfix, tp.m, tp.n, tp.numcone(), tp.cc.data(),
                          tp.c.data(), a, tp.bkc.data(), tp.blc.data(), tp.buc.data(),
                          tp.bkx.data(), tp.blx.data(), tp.bux.data(), tp.conebeg.data(),
                          tp.coneend.data(), tp.conetype.data(), tp.conesub.data(), &p),
              0);
    ASSERT_NE(p, nullptr);
  }
  void invsetup() {
    conic_invsetup(mm, nullptr, tp.m, tp.n, tp.bkc.data(), tp.bkx.data(), tp.blx.data(),
                   tp.bux.data(), &p);
  }
  /* Internal solution -> task form into the members below. */
  void setupsol() {
    const int m = tp.m, n = tp.n;
    // Sentinels go in first: a NaN compares unequal to everything, so an entry the mapping fails
    // to write cannot pass a later check by holding a value from an earlier call.
    skc.assign(m, -1), skx.assign(n, -1), skn.assign(tp.numcone(), -1);
    xc.assign(m, NAN), xx.assign(n, NAN), y.assign(m, NAN), slc.assign(m, NAN);
    suc.assign(m, NAN), slx.assign(n, NAN), sux.assign(n, NAN), snx.assign(n, NAN);
    conic_setupsol(nullptr, m, n, tp.numcone(), tp.cc.data(), tp.c.data(), tp.bkc.data(),
                   tp.blc.data(), tp.buc.data(), tp.bkx.data(), tp.blx.data(), tp.bux.data(),
                   tp.conebeg.data(), tp.coneend.data(), tp.conetype.data(), tp.conesub.data(),
                   &prosta, &solsta, skc.data(), skx.data(), skn.data(), xc.data(), xx.data(),
                   y.data(), slc.data(), suc.data(), slx.data(), sux.data(), snx.data(), p);
  }
  /* s' = c' - A''y' - E'yu and su = -yu for given x', y', yu. */
  void internaldual() {
    // Needs y and yu filled beforehand. The first pass gives c' - A''y'; the bound multipliers are
    // subtracted afterwards through bset.
    for (int k = 0; k < p->numvar; ++k)
      p->s[k] = p->c[k] - spmat_vecdot(p->a, k, p->y);
    // The two-sided columns are the last numbup of the numblo bounded positions in bset, and the
    // fixed cone parts are its last numbfx positions. With numblo = 5 and numbup = 2, the
    // two-sided ones sit at positions 3 and 4.
    const int bup0 = p->numblo - p->numbup, fx0 = p->numvar - p->numbfx;
    for (int u = 0; u < p->numbup; ++u) {
      p->s[p->bset[bup0 + u]] -= p->yu[u];
      p->su[u] = -p->yu[u];
    }
    // yu holds the numbup upper-bound multipliers first and the multipliers of the fixed parts
    // after them, hence the offset. Fixed parts get no su entry.
    for (int t = 0; t < p->numbfx; ++t) p->s[p->bset[fx0 + t]] -= p->yu[p->numbup + t];
  }
  int countsub(int col) const {
    int k = 0;
    for (int q = 0; q < p->coneb[p->numcone]; ++q) k += p->conesub[q] == col;
    return k;
  }

  taskprob tp;
  spmat *a = nullptr;
  conicprob *p = nullptr;
  int prosta = -1, solsta = -1;
  std::vector<int32_t> skc, skx, skn;
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
};

/* ---- hand-checked set-ups ---- */

TEST_F(ConicSetup, NearFixedRangedVariable) {
  // The widths lie on either side of the 1e-8 limit: 5e-9 removes the column, 2e-8 keeps it as a
  // two-sided variable.
  for (double width : {5e-9, 2e-8}) {
    tp = taskprob{};
    tp.resize(1, 2);
    tp.cols[0] = {{0, 1.0}};
    tp.cols[1] = {{0, 3.0}};
    tp.c = {1.5, 1.0};
    tp.bound(false, 0, KRV_BK_RA, 2.0, 2.0 + width);
    tp.bound(false, 1, KRV_BK_LO, 0.0, 1e30);
    tp.bound(true, 0, KRV_BK_FX, 4.0, 4.0);
    setup();
    if (width < EPS) {
      EXPECT_EQ(p->numvar, 1) << "the column disappears";
      EXPECT_EQ(p->cfix, 1.5 * 2.0);
      EXPECT_EQ(p->numbup, 0);
      EXPECT_EQ(p->b[0], 4.0 - 2.0) << "its share of the row";
      // The single entry of the dropped column is set aside, so that the private copy of A can be
      // rebuilt later.
      EXPECT_EQ(p->numgar, 1);
    } else {
      EXPECT_EQ(p->numvar, 2);
      EXPECT_EQ(p->numbup, 1);
      // 2.0 + width is rounded, so the bound is compared exactly with the same subtraction and
      // then loosely with 2e-8. Doubles near 2 are about 4.4e-16 apart, well inside the 1e-15
      // allowed.
      EXPECT_EQ(p->bnd[0], (2.0 + width) - 2.0);
      EXPECT_NEAR(p->bnd[0], 2e-8, 1e-15);
      EXPECT_EQ(p->bset[p->numblo - 1], 0) << "two-sided position";
    }
    invsetup();
    spmat_free(&a);
  }
}

// A lower bound of 0 on the head follows from the cone and is dropped. A bound of 1 has to stay,
// and shifting the head to x0 - 1 would spoil its cone membership, so a copy column carries the
// unshifted x0 into the cone.
TEST_F(ConicSetup, QuadraticHeadBounds) {
  for (double l : {0.0, 1.0}) {
    tp = taskprob{};
    tp.resize(1, 3);
    tp.cols[1] = {{0, 1.0}};
    tp.cols[2] = {{0, 1.0}};
    tp.bound(true, 0, KRV_BK_FX, 1.0, 1.0);
    tp.bound(false, 0, KRV_BK_LO, l, 1e30);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    setup();
    if (l == 0.0) {
      EXPECT_EQ(p->numcon, 1) << "no copy row";
      EXPECT_EQ(p->markj[0], 8);
      EXPECT_EQ(p->conemap[0], 0);
      EXPECT_EQ(p->conesub[0], 0) << "the head's own column";
    } else {
      ASSERT_EQ(p->numcon, 2);
      EXPECT_EQ(p->markj[0], 9);
      EXPECT_EQ(p->conemap[0], 1);
      // Columns 0 to 2 are the variables and the equality row needs no slack, so the copy is
      // column 3.
      EXPECT_EQ(p->conesub[0], 3) << "the copy column";
      // With x'_0 = x0 - 1 and the copy equal to x0, their difference is -1.
      EXPECT_EQ(p->b[1], -1.0) << "copy row: x'_0 - copy = -l";
      EXPECT_EQ(p->at->ptre[1] - p->at->ptrb[1], 2);
      EXPECT_EQ(p->bset[0], 0) << "the head is lower-bounded";
    }
    EXPECT_EQ(p->markj[1], 8);
    invsetup();
    spmat_free(&a);
  }
}

// Fixed tail members matter to the cone through their norm alone, so they merge into one fixed
// column: 3 and 4 give sqrt(9 + 16) = 5. A zero norm adds nothing and needs no column.
TEST_F(ConicSetup, FixedTailMembers) {
  for (double v : {3.0, 0.0}) {
    tp = taskprob{};
    tp.resize(0, 4);
    tp.bound(false, 2, KRV_BK_FX, v, v);
    tp.bound(false, 3, KRV_BK_FX, v == 0.0 ? 0.0 : 4.0, v == 0.0 ? 0.0 : 4.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2, 3});
    setup();
    EXPECT_EQ(p->markj[2], 13);
    EXPECT_EQ(p->markj[3], 13);
    if (v == 3.0) {
      ASSERT_EQ(p->numbfx, 1);
      EXPECT_EQ(p->bnd[p->numbup], 5.0);
      EXPECT_EQ(p->coneb[1], 3);
      EXPECT_EQ(p->conesub[2], p->numvar - 1) << "the fixed part comes last";
      EXPECT_EQ(p->conepair[1], p->numvar - 1);
      // In conepair, the value numvar, one past the last column, means that the part does not
      // exist.
      EXPECT_EQ(p->conepair[0], p->numvar) << "no head part";
    } else {
      EXPECT_EQ(p->numbfx, 0);
      EXPECT_EQ(p->coneb[1], 2) << "the fixed members vanish";
      EXPECT_EQ(p->conepair[1], p->numvar);
    }
    invsetup();
    spmat_free(&a);
  }
}

// With both heads fixed at 2 and 4 the cone reads 16 >= x2^2, which is the quadratic cone 4 >=
// |x2| with one fixed head.
TEST_F(ConicSetup, RotatedHeadsFixed) {
  tp.resize(0, 3);
  tp.bound(false, 0, KRV_BK_FX, 2.0, 2.0);
  tp.bound(false, 1, KRV_BK_FX, 4.0, 4.0);
  tp.addcone(KRV_CT_RQUAD, {0, 1, 2});
  setup();
  ASSERT_EQ(p->numcone, 1);
  EXPECT_EQ(p->conetype[0], 1) << "becomes quadratic";
  ASSERT_EQ(p->numbfx, 1);
  EXPECT_EQ(p->bnd[0], 4.0) << "sqrt(2*2*4)";
  EXPECT_EQ(p->conesub[0], p->conepair[0]);
  EXPECT_EQ(p->conesub[1], 0) << "the third member, kept as column 0";
  // The release must come before the bound of variable 0 changes below, since it reads the bounds
  // the record was built from.
  invsetup();

  /* a head below -1e-8 leaves an infeasible part */
  spmat_free(&a);
  tp.bound(false, 0, KRV_BK_FX, -1.0, -1.0);
  setup();
  EXPECT_EQ(p->bnd[0], -1.0);
}

// Free row 0 drops out and its entries are stored aside. Its cost 0.5 * (2 x0 - x1) is spread over
// the columns, turning c from (1, 1) into (2, 0.5).
TEST_F(ConicSetup, FreeRowStoredAndNoCones) {
  tp.resize(2, 2);
  tp.cols[0] = {{0, 2.0}, {1, 1.0}};
  tp.cols[1] = {{0, -1.0}, {1, 5.0}};
  tp.cc = {0.5, 0.0};
  tp.c = {1.0, 1.0};
  tp.bound(false, 0, KRV_BK_LO, 0.0, 1e30);
  tp.bound(false, 1, KRV_BK_LO, 0.0, 1e30);
  tp.bound(true, 1, KRV_BK_UP, -1e30, 3.0);
  setup();
  EXPECT_EQ(p->numkeptcon, 1);
  ASSERT_EQ(p->numgar, 2);
  EXPECT_EQ(p->garsub[0], 0);
  EXPECT_EQ(p->garvar[0], 0);
  EXPECT_EQ(p->garval[0], 2.0);
  EXPECT_EQ(p->garsub[1], 0);
  EXPECT_EQ(p->garval[1], -1.0);
  EXPECT_EQ(p->c[0], 1.0 + 0.5 * 2.0) << "the free row's cc moves onto its columns";
  EXPECT_EQ(p->c[1], 1.0 - 0.5);
  // Without cones these arrays are not allocated, so code that reads them has to check for cones
  // first.
  EXPECT_EQ(p->markj, nullptr);
  EXPECT_EQ(p->conemap, nullptr);
  EXPECT_EQ(p->numcone, 0);
  EXPECT_EQ(p->numconevar, 0);
  EXPECT_EQ(p->b[0], 3.0) << "upper-only row: slack u - xc, entry +1";
}

// With no shift, slack, copy or dropped entry there is nothing to change, so the record points at
// a itself. The release must then leave a alive and intact.
TEST_F(ConicSetup, PrivateCopyBecomesInternalMatrix) {
  /* equality rows and free columns: A' has the shape of A */
  tp.resize(2, 3);
  tp.cols = {{{0, 1.0}, {1, 2.0}}, {{0, -1.0}}, {{1, 4.0}}};
  tp.bound(true, 0, KRV_BK_FX, 1.0, 1.0);
  tp.bound(true, 1, KRV_BK_FX, 2.0, 2.0);
  setup();
  EXPECT_EQ(p->newa, 0);
  EXPECT_EQ(p->a, a);
  EXPECT_EQ(columns(p->a), tp.cols);
  invsetup();
  EXPECT_EQ(columns(a), tp.cols);
}

// Makes the k-th allocation inside the set-up fail for k = 1, 2, ... until a call succeeds. The
// same a serves all rounds, so each round also depends on the previous release having restored it.
TEST_F(ConicSetup, AllocationFailureLeavesAReleasableRecord) {
  tp = randomprob(9);
  a = makecopy(mm, tp);
  const auto cols = tp.cols;
  conicpar par;
  conic_setdefaults(&par);
  int r = 1, failures = 0;
  for (long k = 1; r != 0; ++k) {
    // The live count is taken before the call and the failing call number is counted from the
    // current total, so k is relative to this round.
    const long live = testalloc::live(), at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    r = conic_setup(mm, nullptr, &par, tp.cfix, tp.m, tp.n, tp.numcone(), tp.cc.data(),
                    tp.c.data(), a, tp.bkc.data(), tp.blc.data(), tp.buc.data(), tp.bkx.data(),
                    tp.blx.data(), tp.bux.data(), tp.conebeg.data(), tp.coneend.data(),
                    tp.conetype.data(), tp.conesub.data(), &p);
    testalloc::fail_at() = 0;
    // If the count never reached the chosen call, no failure was injected and the set-up has no
    // excuse to fail.
    if (testalloc::calls() < at) ASSERT_EQ(r, 0);
    ASSERT_TRUE(r == 0 || r == 1);
    failures += r;
    // Runs after failed set-ups too: a half-built record must be releasable and give back all its
    // memory.
    invsetup();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(testalloc::live(), live) << k;
    EXPECT_EQ(columns(a), cols) << k;
  }
  // Guards against a loop that ends at once because the injected failures never took effect.
  EXPECT_GT(failures, 20);
}

/* ---- random task problems ---- */

/* The test's own classification: fixed, shifted, reflected or as is. */
struct fwd {
  // Entries start as NaN, so a column of the record that the test's map does not expect shows up
  // as unset.
  std::vector<double> xp;   /* x' */
  // Within a class the variables come first and the row slacks after them, in the order bset is
  // expected to have.
  std::vector<int> onesided, twosided, freecols; /* internal columns of each class */
};

bool isfixed(const taskprob &tp, int j) {
  return tp.bkx[j] == KRV_BK_FX || (tp.bkx[j] == KRV_BK_RA && std::fabs(tp.bux[j] - tp.blx[j]) <= EPS);
}

// Lays x' out as kept variables, cone copies, row slacks, fixed cone parts. The record supplies
// just the sizes and the values of the fixed parts; the rest is derived from the task data, so it
// checks the set-up independently.
fwd forwardmap(const taskprob &tp, const conicprob *p, const std::vector<double> &x) {
  fwd f;
  const int n = tp.n, m = tp.m;
  std::vector<int> incone(n, 0), head(n, 0);
  for (int k = 0; k < tp.numcone(); ++k)
    for (int q = tp.conebeg[k]; q < tp.coneend[k]; ++q) {
      incone[tp.conesub[q]] = 1;
      // A quadratic cone has one head, a rotated one has two.
      head[tp.conesub[q]] = q - tp.conebeg[k] < (tp.conetype[k] == KRV_CT_RQUAD ? 2 : 1);
    }
  std::vector<double> copies;
  std::vector<int> copycol(n, -1);
  int kept = 0;
  std::vector<int> col(n, -1);
  // Fixed variables get no column and the rest close up: with variable 1 of 4 fixed, col becomes
  // 0, -1, 1, 2. This loop must finish before copies are numbered, because they start at the final
  // kept.
  for (int j = 0; j < n; ++j)
    if (!isfixed(tp, j)) col[j] = kept++;
  for (int k = 0; k < tp.numcone(); ++k)
    for (int q = tp.conebeg[k]; q < tp.coneend[k]; ++q) {
      const int j = tp.conesub[q];
      if (isfixed(tp, j)) continue;
      // A head's lower bound at or below EPS does not count, as the cone already keeps the head
      // nonnegative.
      const bool lo = (tp.bkx[j] == KRV_BK_LO || tp.bkx[j] == KRV_BK_RA) &&
                      !(head[j] && tp.blx[j] <= EPS);
      const bool up = tp.bkx[j] == KRV_BK_UP || tp.bkx[j] == KRV_BK_RA;
      // Any remaining bound shifts or reflects the member's own column, so the cone needs a copy
      // holding plain x. Copies are numbered in cone order, not variable order.
      if (lo || up) copycol[j] = kept + (int)copies.size(), copies.push_back(x[j]);
    }
  f.xp.assign(p->numvar, NAN);
  for (int j = 0; j < n; ++j) {
    if (col[j] < 0) continue;
    const int k = col[j];
    bool lo = tp.bkx[j] == KRV_BK_LO || tp.bkx[j] == KRV_BK_RA;
    const bool up = tp.bkx[j] == KRV_BK_UP || tp.bkx[j] == KRV_BK_RA;
    if (incone[j] && head[j] && tp.blx[j] <= EPS) lo = false;
    // A two-sided variable is measured from the bound of smaller magnitude. For -10 <= x <= 1 that
    // is the upper one, so x' = 1 - x runs from 0 to 11.
    const bool refl = (up && !lo) || (lo && up && std::fabs(tp.blx[j]) > std::fabs(tp.bux[j]));
    f.xp[k] = refl ? tp.bux[j] - x[j] : lo ? x[j] - tp.blx[j] : x[j];
    if (lo && up) f.twosided.push_back(k);
    else if (lo || up) f.onesided.push_back(k);
    else if (!incone[j]) f.freecols.push_back(k);
  }
  for (size_t t = 0; t < copies.size(); ++t) f.xp[kept + t] = copies[t];
  const std::vector<double> xc = tp.activity(x);
  int s = kept + (int)copies.size();
  std::vector<int> sone, stwo;
  for (int i = 0; i < m; ++i) {
    const int bk = tp.bkc[i];
    // Free rows vanish and equality rows have no slack, so neither uses up a column.
    if (bk == KRV_BK_FR || bk == KRV_BK_FX) continue;
    const bool refl = bk == KRV_BK_UP || (bk == KRV_BK_RA && std::fabs(tp.blc[i]) > std::fabs(tp.buc[i]));
    f.xp[s] = refl ? tp.buc[i] - xc[i] : xc[i] - tp.blc[i];
    (bk == KRV_BK_RA ? stwo : sone).push_back(s);
    ++s;
  }
  f.onesided.insert(f.onesided.end(), sone.begin(), sone.end());
  f.twosided.insert(f.twosided.end(), stwo.begin(), stwo.end());
  // The norms of the fixed parts are taken from the record and not recomputed, so their
  // correctness rests on the hand-checked tests.
  for (int t = 0; t < p->numbfx; ++t) f.xp[s + t] = p->bnd[p->numbup + t];
  return f;
}

// Head minus the norm of the tail, which is nonnegative exactly when the point lies in the cone.
// Takes the internal type numbers, where 2 is the rotated cone.
double conemargin(int type, const std::vector<double> &v) {
  double sq = 0.0, head;
  size_t first = type == 2 ? 2 : 1;
  if (type == 2) {
    // A 45 degree rotation makes the cone quadratic, because (v0 + v1)^2 / 2 - (v0 - v1)^2 / 2 = 2
    // v0 v1. For (2, 4, 3) the head is 4.243 and the tail norm sqrt(2 + 9) = 3.317, a margin of
    // 0.926.
    head = (v[0] + v[1]) / std::sqrt(2.0);
    sq = (v[0] - v[1]) * (v[0] - v[1]) / 2.0;
  } else {
    head = v[0];
  }
  for (size_t q = first; q < v.size(); ++q) sq += v[q] * v[q];
  return head - std::sqrt(sq);
}

TEST_F(ConicSetup, RandomForwardMap) {
  std::set<int> kinds, modes;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    tp = randomprob(seed);
    setup();
    kinds.insert(p->markj, p->markj + tp.n);
    // 0 means the record uses a itself, 1 a separate matrix sharing a's index array, 2 storage of
    // its own.
    modes.insert(p->newa == 0 ? 0 : p->a->sub == a->sub ? 1 : 2);
    const fwd f = forwardmap(tp, p, tp.x);
    const int nv = p->numvar, nc = p->numcon;
    for (int k = 0; k < nv; ++k) ASSERT_FALSE(std::isnan(f.xp[k])) << k;

    /* A'x' = b', also by rows */
    std::vector<double> r(nc, 0.0), rt(nc, 0.0), scale(nc, 1.0);
    for (int k = 0; k < nv; ++k)
      for (int q = p->a->ptrb[k]; q < p->a->ptre[k]; ++q) {
        r[p->a->sub[q]] += p->a->val[q] * f.xp[k];
        // Collects the magnitude of the terms, so that the tolerance grows with the numbers that
        // cancel in a row and not with their possibly small sum.
        scale[p->a->sub[q]] += std::fabs(p->a->val[q] * f.xp[k]);
      }
    for (int i = 0; i < nc; ++i) {
      for (int q = p->at->ptrb[i]; q < p->at->ptre[i]; ++q) rt[i] += p->at->val[q] * f.xp[p->at->sub[q]];
      EXPECT_NEAR(r[i], p->b[i], 1e-12 * (scale[i] + std::fabs(p->b[i]))) << "row " << i;
      EXPECT_NEAR(rt[i], p->b[i], 1e-12 * (scale[i] + std::fabs(p->b[i]))) << "row " << i;
    }

    /* the classes in bset order */
    const int lo0 = 0, bup0 = p->numblo - p->numbup, fr0 = p->numblo,
              cv0 = p->numblo + p->numbfr, fx0 = nv - p->numbfx;
    EXPECT_EQ(std::vector<int>(p->bset + lo0, p->bset + bup0), f.onesided);
    EXPECT_EQ(std::vector<int>(p->bset + bup0, p->bset + fr0), f.twosided);
    EXPECT_EQ(std::vector<int>(p->bset + fr0, p->bset + cv0), f.freecols);
    for (int q = lo0; q < fr0; ++q) EXPECT_GE(f.xp[p->bset[q]], -1e-12);
    for (int u = 0; u < p->numbup; ++u)
      EXPECT_LE(f.xp[p->bset[bup0 + u]], p->bnd[u] + 1e-12);
    std::vector<int> conic;
    // Columns from fx0 on are the fixed parts; they sit in the cones but form a class of their
    // own.
    for (int q = 0; q < p->coneb[p->numcone]; ++q)
      if (p->conesub[q] < fx0) conic.push_back(p->conesub[q]);
    EXPECT_EQ(std::vector<int>(p->bset + cv0, p->bset + fx0), conic);
    for (int t = 0; t < p->numbfx; ++t) EXPECT_EQ(p->bset[fx0 + t], fx0 + t);
    // Sorted, bset must read 0, 1, ..., nv - 1, so each column belongs to exactly one class.
    std::vector<int> all(p->bset, p->bset + nv);
    std::sort(all.begin(), all.end());
    for (int k = 0; k < nv; ++k) ASSERT_EQ(all[k], k);

    /* x' in the internal cones */
    for (int c = 0; c < p->numcone; ++c) {
      std::vector<double> v;
      for (int q = p->coneb[c]; q < p->coneb[c + 1]; ++q) v.push_back(f.xp[p->conesub[q]]);
      EXPECT_GE(conemargin(p->conetype[c], v), -1e-9) << "cone " << c;
    }

    /* equal objectives */
    const std::vector<double> xc = tp.activity(tp.x);
    double task = tp.cfix, inner = p->cfix, mag = std::fabs(tp.cfix);
    for (int j = 0; j < tp.n; ++j) task += tp.c[j] * tp.x[j], mag += std::fabs(tp.c[j] * tp.x[j]);
    for (int i = 0; i < tp.m; ++i) task += tp.cc[i] * xc[i], mag += std::fabs(tp.cc[i] * xc[i]);
    // The internal objective has no row term: the costs cc have been folded into c' and cfix, so
    // the two sums must agree.
    for (int k = 0; k < nv; ++k) inner += p->c[k] * f.xp[k];
    EXPECT_NEAR(inner, task, 1e-12 * mag);

    /* the private copy comes back exactly, also from a spoiled one */
    spmat_clear(a);
    // a was emptied just before, so the columns can come back only from what the record holds.
    invsetup();
    EXPECT_EQ(columns(a), tp.cols);
    EXPECT_EQ(p, nullptr);
    spmat_free(&a);
  }
  // Checks the generator rather than the set-up: if these seeds stopped producing some kind, the
  // loop above would pass without testing it.
  EXPECT_EQ(kinds, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})) << "every kind met";
  EXPECT_TRUE(modes.count(1) && modes.count(2)) << "A' in the copy's storage and in new storage";
}

// The multipliers are random and s is computed from them, so the point is not optimal. The task
// dual equations are linear and must still hold after mapping back, whatever the multipliers.
TEST_F(ConicSetup, RandomRoundTrip) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    tp = randomprob(seed);
    setup();
    const fwd f = forwardmap(tp, p, tp.x);
    std::mt19937 g(seed + 1000);
    std::uniform_real_distribution<double> uni(-2.0, 2.0);
    for (int k = 0; k < p->numvar; ++k) p->x[k] = f.xp[k], p->skx[k] = KRV_SK_SUPBAS;
    for (int i = 0; i < p->numcon; ++i) p->y[i] = uni(g);
    for (int u = 0; u < p->numbup + p->numbfx; ++u) p->yu[u] = uni(g);
    // Must follow the filling of y and yu, which it reads.
    internaldual();
    p->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    p->solsta = KRV_SOL_STA_OPTIMAL;
    setupsol();
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
    for (int j = 0; j < tp.n; ++j) EXPECT_NEAR(xx[j], tp.x[j], 1e-12 * (1 + std::fabs(tp.x[j])));
    /* task equations, dense */
    const std::vector<double> act = tp.activity(xx);
    for (int i = 0; i < tp.m; ++i) {
      EXPECT_NEAR(act[i], xc[i], 1e-12 * (1 + std::fabs(xc[i]))) << "row " << i;
      EXPECT_NEAR(tp.cc[i] + y[i] - slc[i] + suc[i], 0.0, 1e-12) << "row " << i;
    }
    std::vector<double> aty(tp.n, 0.0);
    for (int j = 0; j < tp.n; ++j)
      for (auto [i, v] : tp.cols[j]) aty[j] += v * y[i];
    /* a free column outside cones keeps its internal reduced cost */
    std::map<int, double> freeres;
    // k counts internal columns and skips fixed variables, matching the numbering in forwardmap.
    for (int j = 0, k = 0; j < tp.n; ++j) {
      if (isfixed(tp, j)) continue;
      if (std::find(f.freecols.begin(), f.freecols.end(), k) != f.freecols.end())
        freeres[j] = p->s[k];
      ++k;
    }
    for (int j = 0; j < tp.n; ++j) {
      // A free column outside the cones has no bound or cone dual to absorb its reduced cost, so
      // with random y it remains as the residual. Elsewhere the residual must be zero.
      const double want = freeres.count(j) ? freeres[j] : 0.0;
      EXPECT_NEAR(tp.c[j] - aty[j] - slx[j] + sux[j] - snx[j], want,
                  1e-12 * (1 + std::fabs(aty[j]) + std::fabs(tp.c[j])))
          << "column " << j;
    }
    invsetup();
    spmat_free(&a);
  }
}

/* ---- mapping back: hand-checked fixtures ---- */

TEST_F(ConicSetup, ReflectedVariableKeys) {
  tp.resize(0, 1);
  tp.bound(false, 0, KRV_BK_RA, -10.0, 1.0);
  setup();
  ASSERT_EQ(p->numbup, 1);
  p->prosta = 1, p->solsta = 1;
  /* at its internal bound 0: x = u */
  p->x[0] = 0.0, p->skx[0] = KRV_SK_LOW, p->skup[0] = 0, p->s[0] = 0.5, p->yu[0] = 0.0;
  setupsol();
  // The column stores x' = 1 - x, so being at its lower bound 0 means x is at its upper bound 1,
  // and s turns into the upper dual.
  EXPECT_EQ(skx[0], KRV_SK_UPR);
  EXPECT_EQ(xx[0], 1.0);
  EXPECT_EQ(sux[0], 0.5);
  /* at u' = 11: x = l */
  p->x[0] = 11.0, p->skx[0] = KRV_SK_SUPBAS, p->skup[0] = KRV_SK_LOW, p->s[0] = 0.0,
  p->yu[0] = -0.25;
  setupsol();
  EXPECT_EQ(skx[0], KRV_SK_LOW);
  EXPECT_EQ(xx[0], -10.0);
  // su = -yu = 0.25 belongs to the upper bound of x', which is the lower bound of x.
  EXPECT_EQ(slx[0], 0.25);
}

TEST_F(ConicSetup, RangedRowBothActive) {
  tp.resize(1, 1);
  tp.cols[0] = {{0, 1.0}};
  tp.bound(false, 0, KRV_BK_FR, -1e30, 1e30);
  tp.bound(true, 0, KRV_BK_RA, 1.0, 1.0 + 1e-9);
  setup();
  const int s = 1;
  ASSERT_EQ(p->bset[p->numblo - 1], s);
  p->prosta = 1, p->solsta = 1;
  p->skx[s] = KRV_SK_LOW, p->skup[0] = KRV_SK_LOW;
  p->y[0] = 0.75, p->s[s] = 2.0, p->yu[0] = -0.5; /* slc 2.0, suc 0.5 */
  setupsol();
  EXPECT_EQ(skc[0], KRV_SK_LOW);
  EXPECT_EQ(slc[0], 1.5);
  EXPECT_EQ(suc[0], 0.0);
  p->s[s] = 0.25, p->yu[0] = -1.0; /* slc 0.25 < suc 1.0 */
  setupsol();
  EXPECT_EQ(skc[0], KRV_SK_UPR);
  EXPECT_EQ(slc[0], 0.0);
  EXPECT_EQ(suc[0], 0.75);
}

TEST_F(ConicSetup, ConeDualsOfFixedAndCopiedMembers) {
  /* x0 >= ||(x1, x2, x3)||, x2 = 3, x3 = 4 fixed; 2 x4 x5 >= x6^2 with
   * x5 <= 9 (a copy) */
  tp.resize(0, 7);
  tp.bound(false, 2, KRV_BK_FX, 3.0, 3.0);
  tp.bound(false, 3, KRV_BK_FX, 4.0, 4.0);
  tp.bound(false, 5, KRV_BK_UP, -1e30, 9.0);
  tp.c = {0.0, 0.0, 1.0, -2.0, 0.0, 0.0, 0.0};
  tp.addcone(KRV_CT_QUAD, {0, 1, 2, 3});
  tp.addcone(KRV_CT_RQUAD, {4, 5, 6});
  setup();
  // The column holding the merged tail of the first cone, with value sqrt(9 + 16) = 5.
  const int g = p->conepair[1];
  ASSERT_NE(g, p->numvar);
  ASSERT_EQ(p->conemap[5], 1);
  p->prosta = 1, p->solsta = 1;
  p->s[g] = 10.0, p->yu[p->numbup + 0] = -10.0;
  // Copy rows follow the kept task rows, and conemap counts copies from 1, so copy 1 has offset 0.
  const int copyrow = p->numkeptcon + 0;
  p->y[copyrow] = 0.375;
  setupsol();
  // The dual of the merged column is shared out in proportion to the members: 10 * 3 / 5 = 6 and
  // 10 * 4 / 5 = 8.
  EXPECT_DOUBLE_EQ(snx[2], 10.0 * 3.0 / 5.0);
  EXPECT_DOUBLE_EQ(snx[3], 10.0 * 4.0 / 5.0);
  EXPECT_EQ(snx[5], 0.375) << "the second head's dual from its copy row";
  /* fixed members: slx - sux + snx = c */
  EXPECT_DOUBLE_EQ(slx[2] - sux[2] + snx[2], 1.0);
  EXPECT_DOUBLE_EQ(slx[3] - sux[3] + snx[3], -2.0);
  EXPECT_EQ(skx[2], KRV_SK_FIX);
}

// Variable 0 has no internal column, so its dual must be rebuilt from c - y'a, with the sign
// choosing the side. As its key is ranged, it reports that side and not the fixed status.
TEST_F(ConicSetup, FixedVariableDualAndCertificate) {
  tp.resize(1, 2);
  tp.cols[0] = {{0, 2.0}};
  tp.cols[1] = {{0, 1.0}};
  tp.c = {1.0, 0.0};
  tp.bound(false, 0, KRV_BK_RA, 3.0, 3.0);
  tp.bound(false, 1, KRV_BK_LO, 1.0, 1e30);
  tp.bound(true, 0, KRV_BK_LO, 0.0, 1e30);
  setup();
  p->prosta = 1, p->solsta = 1;
  p->y[0] = 2.0;
  // The column stores x1 - 1, so 4 stands for 5.
  p->x[0] = 4.0; /* x1 = 5 */
  setupsol();
  /* sigma c - y'a = 1 - 4 < 0: at upper */
  EXPECT_EQ(slx[0], 0.0);
  EXPECT_EQ(sux[0], 3.0);
  EXPECT_EQ(skx[0], KRV_SK_UPR);
  EXPECT_EQ(xx[0], 3.0);
  EXPECT_EQ(xx[1], 5.0);
  // The row value is its lower bound plus the slack, which is the last column here as there are no
  // fixed cone parts.
  EXPECT_EQ(xc[0], 0.0 + p->x[p->numvar - 1]);

  /* a certificate: sigma = 0, no shifts */
  p->prosta = KRV_PRO_STA_PRIM_INFEAS, p->solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
  setupsol();
  EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(xx[0], 0.0);
  // A certificate is a direction, so the raw 4 comes back without the bound 1 added, and the fixed
  // variable gives 0 instead of 3.
  EXPECT_EQ(xx[1], 4.0);
  EXPECT_EQ(sux[0], 4.0) << "0*c - y'a";
}

}  // namespace
