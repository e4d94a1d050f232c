/*
 * Exercises the routines that sort, merge, multiply, renumber, print and convexity-test sparse
 * symmetric matrices held as triples over a half-open range. Test inputs are built as triples, and
 * a plain dense expansion of the same range supplies the expected sums and products. Normalization
 * rewrites the triples in place and reports a new end, so expectations are computed before the
 * call and the tail behind the new end is ignored or cut off. The random tests use fixed seeds and
 * can be repeated. The comparison with eigenvalues needs LAPACK and is skipped without it.
 */
#include "math/symmat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef KORVA_HAVE_LAPACK
// The Fortran routine is declared by hand: its arguments are passed by address and its matrix is
// one contiguous column-major array.
extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda,
                       double *w, double *work, const int *lwork, int *info);
#endif

namespace {

struct Triples {
  std::vector<int32_t> I, J;
  std::vector<double> V;
  int size() const { return (int)I.size(); }
  void add(int i, int j, double v) {
    I.push_back(i);
    J.push_back(j);
    V.push_back(v);
  }
};

using Dense = std::vector<std::vector<double>>;

/* The symmetric matrix the triples in [b, e) stand for. */
Dense dense(int n, const Triples &t, int b, int e) {
  Dense d(n, std::vector<double>(n, 0.0));
  for (int k = b; k < e; ++k) {
    // Accumulating rather than assigning makes duplicates sum, also across triangles: (0,1,2.0)
    // and (1,0,3.0) give 5.0 at both positions.
    d[t.I[k]][t.J[k]] += t.V[k];
    // A diagonal entry has no mirror; without this test (1,1,1.0) would count twice and give 2.0.
    if (t.I[k] != t.J[k]) d[t.J[k]][t.I[k]] += t.V[k];
  }
  return d;
}

// Work arrays of the lengths the sort demands for dimension n: 3n integers, n counters and n
// reals. The counters start at zero, while the other two start at -9 so that a result relying on
// zeroed work would show up.
struct Work {
  std::vector<int32_t> iw, cw;
  std::vector<double> rw;
  explicit Work(int n) : iw(3 * n, -9), cw(n, 0), rw(n, -9.0) {}
};

// Merges and sorts the triples in [b, e) in place and stores the new end in *ne. The vectors are
// not shortened, so entries from *ne up to e are leftovers that callers must ignore or cut off.
void normalize(int n, Triples &t, int b, int e, int *ne, bool values = true) {
  Work w(n);
  symmat_adddupoandsort(nullptr, n, b, e, ne, t.I.data(), t.J.data(), values ? t.V.data() : nullptr,
                        (int)w.iw.size(), w.iw.data(), (int)w.cw.size(), w.cw.data(),
                        (int)w.rw.size(), w.rw.data());
  EXPECT_EQ(w.cw, std::vector<int32_t>(n, 0)); /* count work zero again */
}

TEST(Symmat, NormalizeSmallCases) {
  {
    Triples t;
    t.add(0, 1, 2.0);
    t.add(1, 0, 3.0);
    t.add(1, 1, 1.0);
    int ne = -1;
    // The first two triples name the same pair from opposite triangles, so they merge into (1,0)
    // with 2.0 + 3.0 = 5.0.
    normalize(2, t, 0, 3, &ne);
    ASSERT_EQ(ne, 2);
    EXPECT_EQ((std::vector<int32_t>(t.I.begin(), t.I.begin() + 2)), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ((std::vector<int32_t>(t.J.begin(), t.J.begin() + 2)), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(t.V[0], 5.0);
    EXPECT_EQ(t.V[1], 1.0);
  }
  {
    /* cancelling duplicates stay as a zero triple; the range starts at 2 */
    Triples t;
    // Index 9 is far outside dimension 3, so touching these two leading triples would also index
    // beyond the work arrays.
    t.add(9, 9, 9.0);
    t.add(9, 9, 9.0);
    t.add(2, 0, 1.5);
    t.add(0, 2, -1.5);
    t.add(1, 1, 4.0);
    int ne = -1;
    // The new end is absolute, not a count: begin 2 plus the two distinct pairs (2,0) and (1,1)
    // gives 4.
    normalize(3, t, 2, 5, &ne);
    ASSERT_EQ(ne, 4);
    EXPECT_EQ(t.I[2], 2);
    EXPECT_EQ(t.J[2], 0);
    EXPECT_EQ(t.V[2], 0.0);
    EXPECT_EQ(t.I[3], 1);
    EXPECT_EQ(t.V[3], 4.0);
    EXPECT_EQ(t.V[0], 9.0); /* outside the range: untouched */
  }
  {
    /* an empty range stores begin */
    Triples t;
    t.add(1, 0, 1.0);
    int ne = -1;
    normalize(2, t, 1, 1, &ne);
    EXPECT_EQ(ne, 1);
    EXPECT_EQ(t.I[0], 1);
    // An empty range counts as diagonal, since it holds no off-diagonal triple.
    EXPECT_EQ(symmat_isdiag(1, 1, t.I.data(), t.J.data()), 1);
  }
  {
    /* without values: pairs only, and no real work needed */
    Triples t;
    t.add(0, 3, 0);
    t.add(3, 0, 0);
    t.add(2, 2, 0);
    t.add(1, 3, 0);
    t.add(3, 1, 0);
    // For n = 4 the integer work is 3 * 4 = 12 and the count work 4. The routine is called
    // directly here because the normalize helper would supply real work as well.
    std::vector<int32_t> iw(12), cw(4, 0);
    int ne = -1;
    symmat_adddupoandsort(nullptr, 4, 0, 5, &ne, t.I.data(), t.J.data(), nullptr, 12, iw.data(), 4,
                          cw.data(), 0, nullptr);
    ASSERT_EQ(ne, 3);
    std::vector<std::pair<int, int>> got;
    for (int k = 0; k < 3; ++k) got.push_back({t.I[k], t.J[k]});
    // The columns min(i, j) first appear in the order 0, 2, 1, and the groups follow that order
    // instead of being sorted ascending.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 0}, {2, 2}, {3, 1}}));
  }
}

TEST(Symmat, NormalizeRandomAgainstDense) {
  std::mt19937 rng(8);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + (int)(rng() % 12), m = (int)(rng() % 40), b = (int)(rng() % 3);
    Triples t;
    // Guard triples with values from 100 upwards sit before the range. They share the pair (0,0)
    // with possible triples inside it, so a wrong begin would merge them and change their values.
    for (int k = 0; k < b; ++k) t.add(0, 0, 100.0 + k);
    std::uniform_int_distribution<int> idx(0, n - 1), val(-4, 4);
    // The values are multiples of 0.5 between -2 and 2, whose sums are exact in binary. The
    // matrices can therefore be compared for equality even if duplicates are added in another
    // order.
    for (int k = 0; k < m; ++k) t.add(idx(rng), idx(rng), val(rng) * 0.5); /* exact sums */
    t.add(0, 0, 77.0);                                                      /* behind the range */
    const int e = b + m;
    // The expected matrix, column order and pair set must be taken from the input now, because
    // normalizing overwrites the triples.
    Dense want = dense(n, t, b, e);
    std::vector<int> firstcol; /* order of first appearance of min(i, j) */
    std::set<std::pair<int, int>> pairs;
    for (int k = b; k < e; ++k) {
      int c = std::min(t.I[k], t.J[k]);
      if (std::find(firstcol.begin(), firstcol.end(), c) == firstcol.end()) firstcol.push_back(c);
      pairs.insert({std::max(t.I[k], t.J[k]), c});
    }
    int ne = -1;
    normalize(n, t, b, e, &ne);
    // Pairs are counted whatever their values sum to, so a pair that cancels to zero still takes
    // up a place.
    ASSERT_EQ(ne, b + (int)pairs.size());
    EXPECT_EQ(dense(n, t, b, ne), want);
    std::vector<int> cols;
    std::set<std::pair<int, int>> seen;
    for (int k = b; k < ne; ++k) {
      EXPECT_GE(t.I[k], t.J[k]);
      EXPECT_TRUE(seen.insert({t.I[k], t.J[k]}).second) << "duplicate pair";
      // A column is noted whenever it differs from the one before it. A column split into two
      // groups would be listed twice and would no longer match firstcol.
      if (k == b || t.J[k] != t.J[k - 1]) cols.push_back(t.J[k]);
    }
    EXPECT_EQ(cols, firstcol); /* grouped, each column once, in first-appearance order */
    for (int k = 0; k < b; ++k) EXPECT_EQ(t.V[k], 100.0 + k);
    // The rear guard stays at the old end e; normalizing does not pull it forward to ne.
    EXPECT_EQ(t.V[e], 77.0);
  }
}

TEST(SymmatDeath, NormalizeWorkShortages) {
  Triples t;
  t.add(1, 0, 1.0);
  std::vector<int32_t> iw(9), cw(3, 0);
  std::vector<double> rw(3);
  // The lengths claimed for integer, count and real work. With n = 3 the demand is 9, 3 and 3, and
  // each case is short by one in a single array.
  struct Case {
    int niw, ncw, nrw;
    const char *msg;
  } cases[] = {
      {8, 3, 3, "Modul       : symmat\nProcedure   : symmat_adddupoandsort\n.*type \\(0\\) int.\nDemand      : 9\nSupply      : 8"},
      {9, 2, 3, "type \\(1\\) int.\nDemand      : 3\nSupply      : 2"},
      {9, 3, 2, "type \\(0\\) real.\nDemand      : 3\nSupply      : 2"},
  };
  // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
  // program. It matches the message against stderr, hence the dup2 that sends the child's stdout
  // there.
  for (const Case &c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          int ne;
          symmat_adddupoandsort(nullptr, 3, 0, 1, &ne, t.I.data(), t.J.data(), t.V.data(), c.niw,
                                iw.data(), c.ncw, cw.data(), c.nrw, rw.data());
        },
        ::testing::ExitedWithCode(1), c.msg);
}

TEST(Symmat, ProductsAgreeWithDense) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 1 + (int)(rng() % 9), m = (int)(rng() % 25);
    Triples t;
    // A value this large would swamp the products if a routine started one triple too early.
    t.add(0, 0, 1e300); /* before the range */
    for (int k = 0; k < m; ++k) {
      int i = (int)(rng() % n), j = (int)(rng() % n);
      t.add(i, j, u(rng)); /* any triangle, duplicates too */
    }
    const int b = 1, e = 1 + m;
    Dense d = dense(n, t, b, e);
    std::vector<double> x(n), y0(n);
    for (double &v : x) v = u(rng);
    for (double &v : y0) v = u(rng);
    double xqx = 0;
    // The reference runs over the full matrix, so an off-diagonal triple v at (i, j) contributes 2
    // * v * x[i] * x[j], which the routine must reproduce from the single stored triple.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) xqx += x[i] * d[i][j] * x[j];
    // The tolerance grows with the number of triples because each one adds its own rounding error.
    const double tol = 1e-11 * (1 + m);
    EXPECT_NEAR(symmat_quadform(0.5, b, e, t.I.data(), t.J.data(), t.V.data(), x.data()), 0.5 * xqx, tol);
    for (double a : {1.0, -0.75})
      for (double bb : {0.0, 1.0, 2.0}) {
        // Reference for y = a * D * x + bb * y0. With bb = 0 the old contents of y must drop out,
        // although y still holds y0 on entry.
        std::vector<double> want(n);
        for (int i = 0; i < n; ++i) {
          double s = 0;
          for (int j = 0; j < n; ++j) s += d[i][j] * x[j];
          want[i] = a * s + bb * y0[i];
        }
        std::vector<double> y = y0;
        symmat_mulvec(n, a, b, e, t.I.data(), t.J.data(), t.V.data(), x.data(), bb, y.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], want[i], tol);
        // Each call overwrites y, so it is reset to y0 before the next one.
        y = y0;
        double q = -1;
        symmat_mulvecquad(n, a, b, e, t.I.data(), t.J.data(), t.V.data(), x.data(), bb, y.data(), &q);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], want[i], tol);
        // The quadratic form is returned without the factor a: it must equal x'Dx for a = -0.75 as
        // well.
        EXPECT_NEAR(q, xqx, tol);
        q = -1;
        // Either output may be null, and the one that remains must still be correct.
        symmat_mulvecquad(n, a, b, e, t.I.data(), t.J.data(), t.V.data(), x.data(), bb, nullptr, &q);
        EXPECT_NEAR(q, xqx, tol);
        y = y0;
        symmat_mulvecquad(n, a, b, e, t.I.data(), t.J.data(), t.V.data(), x.data(), bb, y.data(), nullptr);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], want[i], tol);
        y = y0;
        // Here only the diagonal enters: y[i] becomes a * d[i][i] + bb * y0[i], with duplicate
        // diagonal triples summed.
        symmat_adddiag(n, a, b, e, t.I.data(), t.J.data(), t.V.data(), bb, y.data());
        for (int i = 0; i < n; ++i) {
          EXPECT_NEAR(y[i], a * d[i][i] + bb * y0[i], tol);
          EXPECT_NEAR(symmat_getdiag(b, e, t.I.data(), t.J.data(), t.V.data(), i), d[i][i], tol);
        }
      }
  }
  /* the hand-checked form: 0.5 * (2 + 2 + 2) */
  Triples t;
  t.add(0, 0, 2.0);
  t.add(1, 0, 1.0);
  double x[] = {1, 2};
  EXPECT_EQ(symmat_quadform(0.5, 0, 2, t.I.data(), t.J.data(), t.V.data(), x), 3.0);
  // Index 1 has no diagonal triple, so its diagonal reads as zero.
  EXPECT_EQ(symmat_getdiag(0, 2, t.I.data(), t.J.data(), t.V.data(), 1), 0.0);
}

TEST(Symmat, FlagsAndRenumbering) {
  Triples t;
  t.add(0, 0, 1);
  t.add(2, 1, 2);
  t.add(3, 3, 3);
  EXPECT_EQ(symmat_isdiag(0, 3, t.I.data(), t.J.data()), 0);
  EXPECT_EQ(symmat_isdiag(2, 3, t.I.data(), t.J.data()), 1);
  // Index 3 is the one not flagged, so adding the triple (3,3) to the range turns the answer from
  // 1 to 0.
  int32_t flags[] = {1, 1, 1, 0};
  EXPECT_EQ(symmat_allflagged(0, 2, t.I.data(), t.J.data(), flags), 1);
  EXPECT_EQ(symmat_allflagged(0, 3, t.I.data(), t.J.data(), flags), 0);
  // Null flags mean that nothing is flagged: an empty range still passes, a range with one triple
  // does not.
  EXPECT_EQ(symmat_allflagged(0, 0, t.I.data(), t.J.data(), nullptr), 1);
  EXPECT_EQ(symmat_allflagged(0, 1, t.I.data(), t.J.data(), nullptr), 0);

  Triples m = t;
  int32_t map[] = {3, 2, 1, 0};
  symmat_map(0, 3, m.I.data(), m.J.data(), map);
  // The triple (2,1) becomes (1,2). Renumbering does not swap indices back, so a lower-triangle
  // matrix may have upper-triangle entries afterwards.
  EXPECT_EQ(m.I, (std::vector<int32_t>{3, 1, 0}));
  EXPECT_EQ(m.J, (std::vector<int32_t>{3, 2, 0}));

  // A triple survives when both mapped indices are below bound. With the map {5, 0, 1, 2} and
  // bound 3, (0,0) maps to 5 and goes, while (2,1) becomes (1,0) and (3,3) becomes (2,2), so the
  // new end is 2.
  struct Case {
    std::vector<int32_t> map;
    int bound, newend;
  } cases[] = {
      {{3, 2, 1, 0}, 4, 3},  /* all inside: renumbered only */
      {{9, 9, 9, 9}, 4, 0},  /* none inside */
      {{0, 1, 9, 2}, 4, 2},  /* the middle triple dropped */
      {{5, 0, 1, 2}, 3, 2},  /* the first triple dropped */
  };
  for (const Case &c : cases) {
    Triples d = t;
    int ne = -1;
    symmat_mapdrop(0, 3, &ne, d.I.data(), d.J.data(), d.V.data(), c.bound, c.map.data());
    ASSERT_EQ(ne, c.newend);
    // Multisets compare the two parts without regard to order, so the test does not fix how
    // triples are rearranged within the kept or the dropped part.
    std::multiset<std::tuple<int, int, double>> kept, want, dropped, wantd;
    for (int k = 0; k < 3; ++k) {
      bool in = c.map[t.I[k]] < c.bound && c.map[t.J[k]] < c.bound;
      if (in)
        want.insert({c.map[t.I[k]], c.map[t.J[k]], t.V[k]});
      else
        wantd.insert({t.I[k], t.J[k], t.V[k]});
    }
    for (int k = 0; k < ne; ++k) kept.insert({d.I[k], d.J[k], d.V[k]});
    for (int k = ne; k < 3; ++k) dropped.insert({d.I[k], d.J[k], d.V[k]});
    EXPECT_EQ(kept, want);
    EXPECT_EQ(dropped, wantd); /* behind the end, not renumbered */
  }
}

struct ConvexResult {
  int ok, allzero, failpos;
};

// Runs the convexity test over all triples. The dimension is taken from the largest index, and the
// diagonal work gets one entry more, so it is not empty even without triples. The work goes in
// zeroed and must come back zeroed, because the kept-clean argument is 1.
ConvexResult chk(int sign, const Triples &t, const int32_t *skip = nullptr, double tol = 1e-10) {
  int n = 0;
  for (int k = 0; k < t.size(); ++k) n = std::max(n, std::max(t.I[k], t.J[k]) + 1);
  std::vector<double> diag(n + 1, 0.0);
  ConvexResult r{-1, -1, -1};
  r.ok = symmat_chkconvex(sign, 1e-16, tol, 0, t.size(), t.I.data(), t.J.data(), t.V.data(), skip,
                          &r.allzero, &r.failpos, 1, diag.data());
  EXPECT_EQ(diag, std::vector<double>(n + 1, 0.0)); /* kept clean */
  return r;
}

TEST(Symmat, ConvexityTestCases) {
  auto T = [](std::initializer_list<std::tuple<int, int, double>> l) {
    Triples t;
    for (auto &e : l) t.add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
    return t;
  };
  // failpos is the position of the offending triple in the list, not a matrix index. Off-diagonals
  // are judged against both diagonals: with unit diagonals 0.9 passes since 0.81 <= 1, while 1.1
  // is refused since 1.21 > 1. Sign 1 asks for positive, -1 for negative semidefinite, and 0
  // refuses a diagonal of either sign beyond the tolerance.
  struct Case {
    int sign;
    Triples t;
    int ok, allzero, failpos;
  } cases[] = {
      {1, T({{0, 0, 2}, {1, 1, -1}, {2, 2, -3}}), 0, 0, 1},   /* first diagonal below -tol */
      {1, T({{0, 0, 1e-17}, {1, 1, -1e-17}}), 1, 1, -1},     /* all |v| <= tol0 */
      {1, T({{0, 0, 1e-12}}), 1, 0, -1},                      /* above tol0, below tol */
      {-1, T({{0, 0, -2}, {1, 1, 1}}), 0, 0, 1},
      {0, T({{0, 0, 1}}), 0, 0, 0},
      {0, T({{0, 0, 1e-11}}), 1, 0, -1},
      {1, T({{0, 0, 1}, {1, 1, 1}, {1, 0, 0.9}}), 1, 0, -1},
      {1, T({{0, 0, 1}, {1, 1, 1}, {1, 0, 1.1}}), 0, 0, 2},
      {-1, T({{0, 0, -1}, {1, 1, -1}, {1, 0, 0.9}}), 1, 0, -1},
      {-1, T({{0, 0, -1}, {1, 1, -1}, {1, 0, -1.1}}), 0, 0, 2},
      {1, T({{1, 0, 1e-3}}), 0, 0, 0},                        /* zero diagonal, |v| > sqrt(tol) */
      {1, T({{1, 0, 0.0}}), 1, 0, -1},                        /* an off-diagonal clears allzero */
      {1, T({{0, 0, 4}, {1, 0, 1e-6}}), 1, 0, -1},            /* small v beside a zero diagonal */
      {1, T({{1, 1, 4}, {1, 0, 1e-6}}), 1, 0, -1},
      {1, T({{1, 1, 1}, {1, 1, -5}, {0, 0, 1}}), 0, 0, 1},    /* a later diagonal overwrites */
      {1, T({{0, 0, -1}, {1, 0, 5.0}}), 0, 0, 0},             /* no off-diagonal pass after a failure */
      /* indefinite, yet every 2x2 principal minor is fine: accepted */
      {1, T({{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {1, 0, .9}, {2, 0, -.9}, {2, 1, .9}}), 1, 0, -1},
  };
  for (const Case &c : cases) {
    ConvexResult r = chk(c.sign, c.t);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.allzero, c.allzero);
    // The fail position is compared for refused matrices alone; accepted ones promise nothing
    // about it here.
    if (!c.ok) {
      EXPECT_EQ(r.failpos, c.failpos);
    }
  }
  /* skipped indices take no part */
  Triples t = T({{0, 0, 1}, {1, 1, -4}, {1, 0, 3}, {2, 2, 2}});
  // Skipping index 1 removes both (1,1,-4) and (1,0,3), either of which would otherwise make the
  // matrix fail.
  int32_t skip[] = {0, 1, 0};
  ConvexResult r = chk(1, t, skip);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.allzero, 0);
  int32_t skip2[] = {0, 1, 1};
  // Each triple touches a skipped index, so nothing is left to look at and the matrix counts as
  // all zero.
  EXPECT_EQ(chk(1, T({{1, 1, -4}, {2, 1, 3}}), skip2).allzero, 1);
  /* without kept-clean the work is cleared first and left as computed */
  std::vector<double> diag(3, 99.0);
  int az, fp;
  EXPECT_EQ(symmat_chkconvex(1, 1e-16, 1e-10, 0, t.size(), t.I.data(), t.J.data(), t.V.data(), skip,
                             &az, &fp, 0, diag.data()),
            1);
  EXPECT_EQ(diag, (std::vector<double>{1, 0, 2}));
}

#ifdef KORVA_HAVE_LAPACK
// Computes eigenvalues only, from one triangle. LAPACK returns them in ascending order, so w[0] is
// the smallest. Filling the array by rows is fine for a column-major routine because the matrix is
// symmetric.
double minEigenvalue(const Dense &d) {
  int n = (int)d.size();
  std::vector<double> a(n * n), w(n), work(3 * n + 64);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = d[i][j];
  int lwork = (int)work.size(), info = 0;
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w[0];
}
#endif

/* Lower-triangle triples of a dense symmetric matrix, entries in shuffled
 * order and exact zeros left out or kept at random. */
Triples fromDense(const Dense &d, std::mt19937 &rng) {
  Triples t;
  int n = (int)d.size();
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      if (d[i][j] != 0.0 || (rng() & 1)) t.add(i, j, d[i][j]);
  // One permutation is shuffled and then applied to all three arrays, which keeps each index pair
  // with its value.
  std::vector<int> perm(t.size());
  for (int k = 0; k < t.size(); ++k) perm[k] = k;
  std::shuffle(perm.begin(), perm.end(), rng);
  Triples s;
  for (int k : perm) s.add(t.I[k], t.J[k], t.V[k]);
  return s;
}

/* The test is necessary only: whatever a dense eigenvalue computation finds
 * semidefinite must pass. */
TEST(Symmat, ConvexityTestAcceptsEverySemidefiniteMatrix) {
#ifndef KORVA_HAVE_LAPACK
  GTEST_SKIP() << "LAPACK is not installed";
#else
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> small(-3, 3);
  std::uniform_real_distribution<double> u(-1, 1);
  int semidefinite = 0, accepted = 0, refused = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + (int)(rng() % 7);
    Dense d(n, std::vector<double>(n, 0.0));
    if (trial % 3 != 2) {
      /* B*B' with integer B of low rank and some zero rows: exactly semidefinite */
      int r = 1 + (int)(rng() % n);
      Dense B(n, std::vector<double>(r));
      for (auto &row : B)
        for (double &e : row) e = (rng() % 4 == 0) ? 0.0 : small(rng);
      if (n > 1) {
        // A zero row in B gives a zero row and column in the product, which brings in the case of
        // a zero diagonal.
        auto &zero = B[rng() % n];
        std::fill(zero.begin(), zero.end(), 0.0);
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < r; ++k) d[i][j] += B[i][k] * B[j][k];
      if (trial % 3 == 1) /* scaled to non-integers */
        for (auto &row : d)
          for (double &e : row) e *= 0.3;
    } else {
      /* any symmetric matrix; a few of them happen to be semidefinite */
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) d[i][j] = d[j][i] = (i == j ? 1.5 : 0.5) * u(rng) + (i == j);
    }
    // The scale is at least 1, so the eigenvalue threshold below does not shrink towards zero for
    // small matrices.
    double lmin = minEigenvalue(d), scale = 1;
    for (auto &row : d)
      for (double e : row) scale = std::max(scale, std::fabs(e));
    Triples t = fromDense(d, rng);
    int ne;
    normalize(n, t, 0, t.size(), &ne);
    // The leftovers behind the new end must go, because chk takes t.size() as the end of the range
    // and would test them as live triples.
    t.I.resize(ne), t.J.resize(ne), t.V.resize(ne);
    Dense neg = d;
    for (auto &row : neg)
      for (double &e : row) e = -e;
    Triples tn = t;
    for (double &v : tn.V) v = -v;
    ConvexResult rp = chk(1, t), rn = chk(-1, tn);
    // A singular semidefinite matrix can get a slightly negative smallest eigenvalue from
    // rounding, hence the margin relative to the largest entry.
    if (lmin >= -1e-12 * scale) {
      ++semidefinite;
      EXPECT_EQ(rp.ok, 1) << "trial " << trial << " lmin " << lmin;
      EXPECT_EQ(rn.ok, 1) << "trial " << trial << " (negated)";
    }
    (rp.ok ? accepted : refused) += 1;
  }
  // Guards against a test that passes without checking much: 400 of the 600 trials are built as
  // B*B', so well over 350 should be recognized as semidefinite.
  EXPECT_GT(semidefinite, 350);
  EXPECT_GT(refused, 20); /* the test does refuse clearly indefinite matrices */
#endif
}

#ifdef KORVA_HAVE_LAPACK
// Each 2x2 minor is 1 - 0.81 = 0.19, so the pairwise test finds nothing wrong. The vector (1, -1,
// 1) nevertheless has the eigenvalue 1 - 0.9 - 0.9 = -0.8.
TEST(Symmat, PairwiseTestAcceptsThisIndefiniteMatrix) {
  Dense d = {{1, .9, -.9}, {.9, 1, .9}, {-.9, .9, 1}};
  EXPECT_LT(minEigenvalue(d), -0.5);
  std::mt19937 rng(1);
  EXPECT_EQ(chk(1, fromDense(d, rng)).ok, 1);
}
#endif

TEST(Symmat, Print) {
  Triples t;
  t.add(0, 0, 9);
  t.add(12, 3, -1.25);
  // Text already buffered in stdout must leave before the capture starts, and the printed text
  // must be flushed before it is read back.
  fflush(stdout);
  testing::internal::CaptureStdout();
  symmat_print("q", 1, 2, t.I.data(), t.J.data(), t.V.data());
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Symmetric matrix: q  begin=1  end=2\n12     3      -1.2500e+00\n");
}

}  // namespace
