/*
 * Tests the search for linearly dependent rows, both as a whole and through its two crash steps,
 * which replace artificial basis entries by structural columns. A check object holds the matrix by
 * rows and by columns together with the lists, basis and work arrays, and one call of run fills in
 * the dependent rows, basis values and multipliers. The findings are compared with a dense
 * elimination and a projection that share no code with the tested routines. Where right-hand sides
 * are given, the residuals and the certificate of inconsistency are checked too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pivot/lindep.h"
#include "pivot_helpers.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using Dense = std::vector<std::vector<double>>;

/* A given by dense rows, with the lists, basis and work of a check over
 * all rows and columns. */
struct Check {
  memman *mm;
  int m, n;
  Dense rows;
  spmat *acol = nullptr, *arow = nullptr;
  // collist holds the columns with the nc active ones in front, and colpos[j] is the place of j in
  // it; a column leaves the active part by moving to a place at or behind nc. The row lists work
  // the same way with nr. Each pair must stay inverse to one another.
  std::vector<int> rowpos, rowlist, colpos, collist, deplist, iw;
  std::vector<basis> bas;
  std::vector<double> xb, yd, dw;
  int nr, nc, numdep = -1;
  double cond = -1;

  Check(memman *mm_, const Dense &a, int ncols) : mm(mm_), m((int)a.size()), n(ncols), rows(a) {
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        if (a[i][j] != 0.0) cols[j].push_back({i, a[i][j]});
    acol = pivtest::make_spmat(mm, pivtest::from_columns(m, cols));
    // The row form is derived from the column form, so the two cannot disagree.
    spmat_transpose(acol, nullptr, 0, 0, &arow);
    reset();
  }
  ~Check() {
    spmat_free(&acol);
    spmat_free(&arow);
  }
  void reset() {
    rowpos.resize(m);
    rowlist.resize(m);
    colpos.resize(n);
    collist.resize(n);
    for (int i = 0; i < m; ++i) rowpos[i] = rowlist[i] = i;
    for (int j = 0; j < n; ++j) colpos[j] = collist[j] = j;
    nr = m;
    nc = n;
    bas.assign(m, basis{PIV_STR, 0});
    deplist.assign(m, -1);
    // 7 is a mark: an entry that still holds it after a run was not written.
    xb.assign(m, 7.0);
    yd.assign(m, 7.0);
    iw.assign(lindep_iwsze(m, n), 0);
    dw.assign(n + 2 * m, 0.0);
  }
  // Without right-hand sides xb is passed as null as well, but yd is still passed, so a test can
  // see that it stays untouched. The lists and the basis are changed by a run; reset restores
  // them.
  int run(const double *rhs, int loglevel = 0, double tolapiv = 1e-9, double tolres = 1e-9) {
    return lindep_check1(mm, nullptr, loglevel, 1e-12, tolapiv, tolres, m, n, &nr, &nc,
                         rowpos.data(), rowlist.data(), colpos.data(), collist.data(), arow, acol,
                         rhs, bas.data(), rhs ? xb.data() : nullptr, yd.data(), &numdep,
                         deplist.data(), &cond, (int)iw.size(), iw.data(), (int)dw.size(),
                         dw.data());
  }
  // Valid only after a run has set numdep; the initial -1 would give a reversed range.
  std::vector<int> deps() const { return std::vector<int>(deplist.begin(), deplist.begin() + numdep); }
};

/* Rank of dense rows by Gaussian elimination with full pivoting. */
int dense_rank(Dense a, double reltol = 1e-10) {
  // Works on its own copy of the matrix. The rank is the number of pivots found before the largest
  // remaining entry falls to reltol times the largest original one. An empty or all-zero matrix
  // has rank 0.
  int m = (int)a.size(), n = m ? (int)a[0].size() : 0, r = 0;
  double amax = 0;
  for (auto &row : a)
    for (double v : row) amax = std::max(amax, std::fabs(v));
  for (; r < std::min(m, n); ++r) {
    int bi = -1, bj = -1;
    double bv = 0;
    for (int i = r; i < m; ++i)
      for (int j = 0; j < n; ++j)
        if (std::fabs(a[i][j]) > bv) bv = std::fabs(a[i][j]), bi = i, bj = j;
    if (bv <= reltol * amax) break;
    std::swap(a[r], a[bi]);
    // Columns are not swapped. The pivot column is reduced to rounding level in the rows below,
    // under the threshold, so it is not chosen again. The factor f is taken before the loop
    // overwrites a[i][bj].
    for (int i = r + 1; i < m; ++i) {
      double f = a[i][bj] / a[r][bj];
      for (int j = 0; j < n; ++j) a[i][j] -= f * a[r][j];
    }
  }
  return r;
}

/* v less its components along the orthonormal rows q. */
void project_out(const std::vector<std::vector<double>> &q, std::vector<double> &v) {
  // Each coefficient is taken from the v already reduced by the earlier rows, which keeps rounding
  // errors smaller than using the original v. The rows must have unit length, as s is not divided
  // by their norm.
  for (auto &u : q) {
    double s = 0;
    for (size_t j = 0; j < v.size(); ++j) s += u[j] * v[j];
    for (size_t j = 0; j < v.size(); ++j) v[j] -= s * u[j];
  }
}

/* Relative distance of row d from the span of the rows in keep (modified
 * Gram-Schmidt on the kept rows). */
double span_residual(const Dense &a, const std::vector<int> &keep, const std::vector<double> &d) {
  std::vector<std::vector<double>> q;
  for (int i : keep) {
    std::vector<double> v = a[i];
    project_out(q, v);
    double nv = 0;
    for (double x : v) nv += x * x;
    nv = std::sqrt(nv);
    // A row that vanishes after projection adds nothing to the span, and scaling it would divide
    // by almost zero.
    if (nv < 1e-300) continue;
    for (double &x : v) x /= nv;
    q.push_back(v);
  }
  std::vector<double> v = d;
  double n0 = 0;
  for (double x : v) n0 += x * x;
  project_out(q, v);
  double nr = 0;
  for (double x : v) nr += x * x;
  // A zero row lies in every span, so its distance is 0 and there is no division.
  return n0 > 0 ? std::sqrt(nr / n0) : 0.0;
}

/* Every reported row lies in the span of the rows not reported, and the
 * kept rows are independent. */
void expect_dependency_sound(const Check &c) {
  // Together the checks leave no slack: independent kept rows mean that none was missed, a small
  // residual means that none was reported wrongly, and the count must agree with the rank of the
  // full matrix. Which row of a dependent group is reported stays open.
  std::vector<int> isdep(c.m, 0), keep;
  for (int i : c.deps()) isdep[i] = 1;
  for (int i = 0; i < c.m; ++i)
    if (!isdep[i]) keep.push_back(i);
  Dense kept;
  for (int i : keep) kept.push_back(c.rows[i]);
  EXPECT_EQ(dense_rank(kept), (int)keep.size());
  for (int i : c.deps()) EXPECT_LT(span_residual(c.rows, keep, c.rows[i]), 1e-9) << "row " << i;
  EXPECT_EQ(c.numdep, c.m - dense_rank(c.rows));
}

class LindepCheck : public testalloc::MemmanFixture {};

}  // namespace

TEST(LindepCheckSizes, IntegerWork) {
  EXPECT_EQ(lindep_iwsze(10, 20), 152);
  // The same 3n + 2m + 1 that the simple crash gets below. For 10 x 20 it would be only 81, so a
  // larger need decides the 152 above.
  EXPECT_EQ(lindep_iwsze(1, 100), 3 * 100 + 2 + 1);
}

TEST_F(LindepCheck, NoRowsMakesNoCall) {
  Check c(mm, {{1, 1}}, 2);
  c.nr = 0;
  long before = testalloc::calls();
  EXPECT_EQ(c.run(nullptr), 0);
  EXPECT_EQ(testalloc::calls(), before);
  EXPECT_EQ(c.numdep, 0);
}

TEST_F(LindepCheck, EmptyRowIsDependentAtOnce) {
  Check c(mm, {{1, 0}, {0, 0}, {0, 1}}, 2);
  std::vector<double> rhs = {1, 2, 3};
  std::string out = captured([&] { EXPECT_EQ(c.run(rhs.data(), 1), 0); });
  EXPECT_NE(out.find("Linear dependent row: 1\n"), std::string::npos) << out;
  ASSERT_EQ(c.numdep, 1);
  EXPECT_EQ(c.deplist[0], 1);
  EXPECT_EQ(c.nr, 2); /* the empty row leaves the active rows */
  EXPECT_TRUE(c.bas[1].vt == PIV_ART && c.bas[1].j == 1);
  // The artificial of row 1 stays basic at the value 2, and the unit vector of that row is the
  // certificate, as the row has no entries.
  EXPECT_DOUBLE_EQ(c.xb[1], 2.0); /* 0 = 2 has residual 2 */
  EXPECT_DOUBLE_EQ(c.yd[1], 1.0);
  EXPECT_NEAR(c.xb[0], 1.0, 1e-14);
  EXPECT_NEAR(c.xb[2], 3.0, 1e-14);
}

TEST_F(LindepCheck, TwoEqualRows) {
  /* x + y = 1 twice */
  Check c(mm, {{1, 1}, {1, 1}}, 2);
  std::vector<double> rhs = {1, 1};
  ASSERT_EQ(c.run(rhs.data()), 0);
  ASSERT_EQ(c.numdep, 1);
  // Either of the equal rows may be reported, so the other one is addressed as 1 - d.
  int d = c.deplist[0];
  EXPECT_TRUE(c.bas[d].vt == PIV_ART && c.bas[d].j == d);
  EXPECT_TRUE(c.bas[1 - d].vt == PIV_STR);
  EXPECT_NEAR(c.xb[d], 0.0, 1e-15);
  // The system is consistent, so there is no certificate and yd is cleared.
  EXPECT_EQ(c.yd[0], 0.0);
  EXPECT_EQ(c.yd[1], 0.0);
  // One of the two columns became basic and left the active part.
  EXPECT_EQ(c.nc, 1);
  EXPECT_GT(c.cond, 0.0);
}

TEST_F(LindepCheck, InconsistentRowsGiveAFarkasVector) {
  /* x + y = 1, x + y = 2 */
  Check c(mm, {{1, 1}, {1, 1}}, 2);
  std::vector<double> rhs = {1, 2};
  ASSERT_EQ(c.run(rhs.data()), 0);
  ASSERT_EQ(c.numdep, 1);
  int d = c.deplist[0];
  EXPECT_NEAR(std::fabs(c.xb[d]), 1.0, 1e-14);
  /* y'A = 0, y'b = 1, y = (-1, 1) up to the order */
  EXPECT_NEAR(c.yd[0] + c.yd[1], 0.0, 1e-14);
  EXPECT_NEAR(c.yd[0] * rhs[0] + c.yd[1] * rhs[1], 1.0, 1e-14);
  EXPECT_NEAR(std::fabs(c.yd[0]), 1.0, 1e-14);
  // If row 1 is reported, its residual is 2 - 1 = 1 and y = (-1, 1). If row 0 is reported, it is 1
  // - 2 = -1 and y is the same, so the sign of y at d follows that of the residual.
  EXPECT_NEAR(c.yd[d], c.xb[d] > 0 ? 1.0 : -1.0, 1e-14);
}

TEST_F(LindepCheck, WithoutRightHandSidesOnlyTheList) {
  Check c(mm, {{1, 2, 0}, {0, 1, 1}, {1, 3, 1}, {2, 4, 0}}, 3);
  ASSERT_EQ(c.run(nullptr), 0);
  // Row 2 is the sum of rows 0 and 1, and row 3 is twice row 0.
  EXPECT_EQ(c.numdep, 2);
  for (double v : c.yd) EXPECT_EQ(v, 7.0); /* untouched */
  expect_dependency_sound(c);
}

TEST_F(LindepCheck, SingletonsInDistinctColumnsAreCrashed) {
  const int m = 6, n = 9;
  Dense a(m, std::vector<double>(n, 0.0));
  // The columns are 0, 4, 8, 3, 7 and 2, all different, so each row can take its own column as
  // pivot.
  for (int i = 0; i < m; ++i) a[i][(i * 4) % n] = 1.0 + i;
  Check c(mm, a, n);
  int numdep = 0;
  std::vector<int> iw(3 * n + 2 * m + 1);
  // The crash starts from a basis made of artificials only, with row i covered by its own.
  for (int i = 0; i < m; ++i) c.bas[i] = basis{PIV_ART, i};
  std::string out = captured([&] {
    EXPECT_EQ(lindep_simplecrash(nullptr, 7, m, 1e-9, n, &c.nr, &c.nc, c.rowpos.data(),
                                 c.rowlist.data(), c.colpos.data(), c.collist.data(), c.arow,
                                 c.acol, c.bas.data(), &numdep, c.deplist.data(), (int)iw.size(),
                                 iw.data()),
              0);
  });
  EXPECT_NE(out.find("--- BEGIN Simple crash\n"), std::string::npos);
  EXPECT_EQ(numdep, 0);
  EXPECT_EQ(c.nr, m);
  EXPECT_EQ(c.nc, n - m);
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(c.bas[i].vt, PIV_STR);
    EXPECT_EQ(c.bas[i].j, (i * 4) % n);
    EXPECT_GE(c.colpos[c.bas[i].j], c.nc);
  }
}

TEST_F(LindepCheck, SmallSingletonIsNotUsed) {
  Check c(mm, {{1e-8, 0}, {0, 1}}, 2);
  int numdep = 0;
  std::vector<int> iw(3 * 2 + 2 * 2 + 1);
  for (int i = 0; i < 2; ++i) c.bas[i] = basis{PIV_ART, i};
  lindep_simplecrash(nullptr, 0, 2, 1e-9, 2, &c.nr, &c.nc, c.rowpos.data(), c.rowlist.data(),
                     c.colpos.data(), c.collist.data(), c.arow, c.acol, c.bas.data(), &numdep,
                     c.deplist.data(), (int)iw.size(), iw.data());
  // The entry 1e-8 is above the 1e-9 passed in and is refused all the same, so reaching that value
  // alone does not make a singleton acceptable.
  EXPECT_EQ(c.bas[0].vt, PIV_ART);
  EXPECT_EQ(c.bas[1].vt, PIV_STR);
}

TEST_F(LindepCheck, FactorCrashNeedsManyArtificials) {
  const int m = 200, n = 400;
  Dense a(m, std::vector<double>(n, 0.0));
  for (int i = 0; i < m; ++i) a[i][i] = a[i][(i + 1) % m] = a[i][m + i] = 1.0;
  Check c(mm, a, n);
  for (int i = 0; i < m; ++i) c.bas[i] = basis{PIV_ART, i};
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, m, m, &lf), 0);
  // Counted after lu_make, so that only allocations of the crash itself would show. With 200
  // artificials it is expected to return without touching the basis or the lists.
  long before = testalloc::calls();
  EXPECT_EQ(lindep_crash2(nullptr, 0, m, n, c.nr, &c.nc, c.rowpos.data(), c.rowlist.data(),
                          c.colpos.data(), c.collist.data(), c.arow, c.acol, c.bas.data(), lf,
                          (int)c.iw.size(), c.iw.data(), (int)c.dw.size(), c.dw.data()),
            0);
  EXPECT_EQ(testalloc::calls(), before);
  EXPECT_EQ(c.nc, n);
  for (int i = 0; i < m; ++i) EXPECT_EQ(c.bas[i].vt, PIV_ART);
  lu_free(&lf);
}

TEST_F(LindepCheck, FactorCrashKeepsOnlyPivotingColumns) {
  /* 300 rows, each row i has its own column plus column 0 shared; rows
   * 0 and 1 are equal: one of them gets its artificial back */
  const int m = 300, n = m;
  Dense a(m, std::vector<double>(n, 0.0));
  // Row i holds 2 in column i and 1 in column i + 1, with the last row wrapping round to column 0.
  for (int i = 0; i < m; ++i) a[i][i] = 2.0, a[i][(i + 1) % m] = 1.0;
  a[1] = a[0];
  Check c(mm, a, n);
  for (int i = 0; i < m; ++i) c.bas[i] = basis{PIV_ART, i};
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, m, m, &lf), 0);
  ASSERT_EQ(lindep_crash2(nullptr, 0, m, n, c.nr, &c.nc, c.rowpos.data(), c.rowlist.data(),
                          c.colpos.data(), c.collist.data(), c.arow, c.acol, c.bas.data(), lf,
                          (int)c.iw.size(), c.iw.data(), (int)c.dw.size(), c.dw.data()),
            0);
  int nart = 0, nstr = 0;
  std::vector<int> used(n, 0);
  for (int i = 0; i < m; ++i) {
    if (c.bas[i].vt == PIV_ART) {
      EXPECT_EQ(c.bas[i].j, i);
      ++nart;
    } else {
      ++nstr;
      // The old count must be 0: a column may be basic in one row only.
      EXPECT_EQ(used[c.bas[i].j]++, 0);
      EXPECT_GE(c.colpos[c.bas[i].j], c.nc);
    }
  }
  // Two equal rows leave the rank at 299 at most, so 300 structural columns could not form a
  // basis.
  EXPECT_GE(nart, 1);
  EXPECT_EQ(nstr + nart, m);
  EXPECT_EQ(c.nc, n - nstr);
  lu_free(&lf);
}

TEST_F(LindepCheck, HandMadeMatricesOfKnownRank) {
  const Dense cases[] = {
      {{1, 2, 3}, {2, 4, 6}, {0, 1, 1}, {1, 3, 4}},
      {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 3}, {1, -1, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
      {{3, 0}, {0, 5}},
      {{1, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, {1, 0, 0, 0, 1},
       {1, 0, 1, 0, 1}},
  };
  for (const Dense &a : cases) {
    Check c(mm, a, (int)a[0].size());
    // Built as A times a vector of ones, so the system has a solution. Dependent rows must
    // therefore show no residual, and yd must be zero.
    std::vector<double> rhs(c.m);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) rhs[i] += a[i][j]; /* x = 1 solves it */
    ASSERT_EQ(c.run(rhs.data()), 0);
    expect_dependency_sound(c);
    for (int i : c.deps()) EXPECT_LE(std::fabs(c.xb[i]), 1e-9);
    for (double v : c.yd) EXPECT_EQ(v, 0.0);
  }
}

/* 1000 x 3000 random sparse rows of full rank, scaled over 1e+-3, and k
 * integer combinations of them. */
TEST_F(LindepCheck, PlantedCombinations) {
  const int m0 = 1000, n = 3000;
  for (int k : {1, 10, 100}) {
    std::mt19937 g(11 + k);
    std::uniform_int_distribution<int> col(0, n - 1), row(0, m0 - 1), coef(-3, 3);
    std::uniform_real_distribution<double> u(-1, 1), e(-3, 3);
    Dense a(m0 + k, std::vector<double>(n, 0.0));
    for (int i = 0; i < m0; ++i) {
      a[i][i] = 4.0 + u(g); /* a dominant diagonal keeps the base rows independent */
      for (int t = 0; t < 4; ++t) a[i][col(g)] += u(g);
    }
    for (int d = 0; d < k; ++d)
      for (int t = 0; t < 3; ++t) {
        // Combinations use base rows only and no factor is zero.
        int r = row(g), f = coef(g);
        if (f == 0) f = 1;
        for (int j = 0; j < n; ++j) a[m0 + d][j] += f * a[r][j];
      }
    std::vector<int> perm(m0 + k);
    for (int i = 0; i < m0 + k; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    Dense b(m0 + k);
    std::vector<double> x(n), rhs(m0 + k, 0.0);
    for (double &v : x) v = u(g);
    for (int i = 0; i < m0 + k; ++i) {
      // The scaling comes before the right-hand sides are formed, so the system remains consistent
      // while its rows differ in size by up to a factor of 1e6.
      const double s = std::pow(10.0, e(g));
      // Original row i ends up at perm[i], which scatters the planted rows among the others.
      b[perm[i]] = a[i];
      for (double &v : b[perm[i]]) v *= s;
    }
    for (int i = 0; i < m0 + k; ++i)
      for (int j = 0; j < n; ++j) rhs[i] += b[i][j] * x[j];
    SCOPED_TRACE("k = " + std::to_string(k));
    {
      /* without right-hand sides the pivoting alone decides */
      Check c(mm, b, n);
      ASSERT_EQ(c.run(nullptr), 0);
      EXPECT_EQ(c.numdep, k);
    }
    {
      Check c(mm, b, n);
      ASSERT_EQ(c.run(rhs.data()), 0);
      EXPECT_EQ(c.numdep, k);
      // The bound grows with the right-hand side, since the rows are scaled so differently.
      for (int i : c.deps()) EXPECT_LE(std::fabs(c.xb[i]), 1e-9 * (1.0 + std::fabs(rhs[i])));
    }
    /* one right-hand side moved by 1 */
    {
      Check c(mm, b, n);
      // This is the place of the first planted row. Moving the side of a dependent row makes the
      // system inconsistent, while the matrix and hence the number of dependent rows stay the
      // same.
      const int moved = perm[m0];
      rhs[moved] += 1.0;
      ASSERT_EQ(c.run(rhs.data(), 0, 1e-9, 1e-9), 0);
      EXPECT_EQ(c.numdep, k);
      double ynorm = 0, yb = 0;
      for (int i = 0; i < c.m; ++i) ynorm += c.yd[i] * c.yd[i], yb += c.yd[i] * rhs[i];
      ynorm = std::sqrt(ynorm);
      ASSERT_GT(ynorm, 0.0);
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int i = 0; i < c.m; ++i) s += c.yd[i] * b[i][j];
        // y'A has to vanish relative to the length of y, while y'b below must be positive;
        // together they prove that no x satisfies all rows.
        ASSERT_LE(std::fabs(s), 1e-9 * ynorm) << "column " << j;
      }
      EXPECT_GT(yb, 0.0);
    }
  }
}

/* Dense random rows leave the crash little to do: the pivoting decides.
 * The dependent rows are combinations of two to four others. */
TEST_F(LindepCheck, DenseRandomRowsWithoutRightHandSides) {
  for (int seed = 1; seed <= 4; ++seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    const int m0 = 30, k = 8, n = 40;
    Dense a(m0 + k, std::vector<double>(n, 0.0));
    for (int i = 0; i < m0; ++i)
      for (int j = 0; j < n; ++j)
        if (u(g) > 0.0) a[i][j] = u(g);
    for (int d = 0; d < k; ++d)
      for (int t = 0; t < 2 + d % 3; ++t) {
        // Maps the draw from [-1, 1) to a row below m0 + d, so a combination may also use
        // dependent rows made earlier; the remainder keeps the index in range.
        int r = (int)((u(g) + 1) * 0.5 * (m0 + d)) % (m0 + d);
        // A whole number plus 0.5 is never zero, so each chosen row takes part.
        double f = std::round(4 * u(g)) + 0.5;
        for (int j = 0; j < n; ++j) a[m0 + d][j] += f * a[r][j];
      }
    std::shuffle(a.begin(), a.end(), g);
    Check c(mm, a, n);
    ASSERT_EQ(c.run(nullptr), 0);
    expect_dependency_sound(c);
    // A reported row stays covered by its own artificial in the final basis.
    for (int i : c.deps()) EXPECT_TRUE(c.bas[i].vt == PIV_ART && c.bas[i].j == i);
  }
}
