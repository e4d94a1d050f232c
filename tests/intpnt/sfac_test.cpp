/* The sparse LDLᵀ factor: symbolic counts against a dense symbolic
 * elimination, the factor against P·M·Pᵀ, solves, panels, the dense
 * trailing block, input checks, singular pivots and the pivot check. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "math/sfac.h"
#include "support/memman_fixture.h"

namespace {

using testalloc::MemmanFixture;

/* A dense symmetric matrix (row-major). */
struct dmat {
  int n = 0;
  std::vector<double> a;
  double &at(int i, int j) { return a[(size_t)i * n + j]; }
  double at(int i, int j) const { return a[(size_t)i * n + j]; }
  void put(int i, int j, double v) { at(i, j) = at(j, i) = v; }
  double maxabs() const {
    double s = 0.0;
    for (double v : a) s = std::max(s, std::fabs(v));
    return s;
  }
};

dmat grid(int k) {
  dmat m;
  m.n = k * k;
  m.a.assign((size_t)m.n * m.n, 0.0);
  for (int x = 0; x < k; ++x)
    for (int y = 0; y < k; ++y) {
      const int i = x * k + y;
      m.at(i, i) = 4.0;
      if (x + 1 < k) m.put(i, i + k, -1.0);
      if (y + 1 < k) m.put(i, i + 1, -1.0);
    }
  return m;
}

/* Random sparse, diagonally dominant: SPD, or with negative diagonal on
 * the last nneg rows and columns coupled to the rest (quasi-definite). */
dmat randsym(int n, double dens, int nneg, unsigned seed, int ndense = 0) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
  dmat m;
  m.n = n;
  m.a.assign((size_t)n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const bool qd = nneg > 0 && (i >= n - nneg) != (j >= n - nneg);
      const bool dense = i >= n - ndense;
      if (dense || p(g) < (qd ? 3 * dens : (nneg > 0 ? dens / 3 : dens))) m.put(i, j, u(g));
    }
  for (int i = 0; i < n; ++i) {
    double s = 1.0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += std::fabs(m.at(i, j));
    m.at(i, i) = i >= n - nneg ? -s : s;
  }
  return m;
}

/* The factor of m: pattern, set-up, values, factorization. */
struct factored {
  sfc *f = nullptr;
  int setup = -1, numfac = -1;
  bool wclear = true;
};

/* Enters the values of m column by column and factors: sfc_numfac's
 * result; *wclear is cleared when a work vector is left nonzero. */
int refactor(sfc *f, const dmat &m, bool *wclear = nullptr) {
  const int n = m.n;
  bool clear = true;
  sfc_numstart(f, 2);
  const int32_t *perm = sfc_getperm(f), *iperm = sfc_getiperm(f);
  std::vector<double> w(n, 0.0);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i)
      if (iperm[i] >= k) w[i] = m.at(i, perm[k]);
    sfc_putcol(f, k, w.data());
    for (double v : w) clear = clear && v == 0.0;
    std::fill(w.begin(), w.end(), 0.0);
  }
  std::vector<int32_t> iw(2 * n, -7);
  std::vector<double> rw(n, 3.0);
  const int r = sfc_numfac(f, 2 * n, iw.data(), n, rw.data());
  for (double v : rw) clear = clear && v == 0.0;
  if (wclear) *wclear = *wclear && clear;
  return r;
}

/* blockrows < 0 keeps the default panels; nogroups drops the update groups
 * so that the trailing block takes its updates panel by panel. */
factored factor(memman *mm, const dmat &m, const int *pri = nullptr, int blockrows = -1,
                bool nogroups = false) {
  factored r;
  const int n = m.n;
  r.f = sfc_make(mm, nullptr, n);
  if (!r.f) return r;
  std::vector<int> cnt(n, 0);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) cnt[j] += m.at(i, j) != 0.0;
  EXPECT_EQ(sfc_patstart(r.f, cnt.data()), 0);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      if (m.at(i, j) != 0.0) {
        EXPECT_EQ(sfc_inij(r.f, (i + j) % 2 ? i : j, (i + j) % 2 ? j : i), 0);
      }
  r.setup = sfc_setup(r.f, pri, 1);
  if (r.setup != 0) return r;
  if (blockrows >= 0) sfc_putblockrows(r.f, blockrows);
  if (nogroups) {
    memman_freep(mm, &r.f->grphead);
    memman_freep(mm, &r.f->grplink);
    r.f->ngroup = 0;
  }
  r.numfac = refactor(r.f, m, &r.wclear);
  return r;
}

/* Off-diagonal entries of L by a dense symbolic elimination of the
 * pattern in the factor's order. */
int64_t densecount(const dmat &m, const int32_t *perm) {
  const int n = m.n;
  std::vector<char> s((size_t)n * n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s[(size_t)i * n + j] = m.at(perm[i], perm[j]) != 0.0;
  int64_t c = 0;
  for (int k = 0; k < n; ++k) {
    std::vector<int> rows;
    for (int i = k + 1; i < n; ++i)
      if (s[(size_t)i * n + k]) rows.push_back(i);
    c += (int64_t)rows.size();
    for (int a : rows)
      for (int b : rows) s[(size_t)a * n + b] = 1;
  }
  return c;
}

/* max |P·M·Pᵀ − L·D·Lᵀ| / max |M|. */
double facterror(const sfc *f, const dmat &m) {
  const int n = m.n;
  std::vector<double> L((size_t)n * n, 0.0);
  for (int k = 0; k < n; ++k) {
    L[(size_t)k * n + k] = 1.0;
    for (int e = 0; e < f->lcount[k]; ++e)
      L[(size_t)f->lsub[f->lsubstart[k] + e] * n + k] = f->lval[f->lvalstart[k] + e] / f->diag[k];
  }
  double err = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += L[(size_t)i * n + k] * f->diag[k] * L[(size_t)j * n + k];
      err = std::max(err, std::fabs(s - m.at(f->perm[i], f->perm[j])));
    }
  return err / m.maxabs();
}

/* max over L and D of |a − b| / max |entry of a|: two factors of one
 * matrix with the same order. */
double factordiff(const sfc *a, const sfc *b) {
  double d = 0.0, s = 0.0;
  for (int k = 0; k < a->n; ++k) {
    d = std::max(d, std::fabs(a->diag[k] - b->diag[k]));
    s = std::max(s, std::fabs(a->diag[k]));
    for (int e = 0; e < a->lcount[k]; ++e) {
      const double la = a->lval[a->lvalstart[k] + e] / a->diag[k];
      const double lb = b->lval[b->lvalstart[k] + e] / b->diag[k];
      d = std::max(d, std::fabs(la - lb));
      s = std::max(s, std::fabs(la));
    }
  }
  return d / s;
}

/* Relative residual of a solve with a random right-hand side. */
double solveresidual(sfc *f, const dmat &m, unsigned seed, std::vector<double> *xout = nullptr) {
  std::mt19937 g(seed);
  std::normal_distribution<double> nd;
  const int n = m.n;
  std::vector<double> b(n), bw, x(n);
  for (auto &v : b) v = nd(g);
  bw = b;
  sfc_solve(f, bw.data(), x.data());
  double r = 0.0, xn = 0.0, bn = 0.0, mn = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = -b[i], rs = 0.0;
    for (int j = 0; j < n; ++j) s += m.at(i, j) * x[j], rs += std::fabs(m.at(i, j));
    r = std::max(r, std::fabs(s));
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
    mn = std::max(mn, rs);
  }
  if (xout) *xout = x;
  return r / (mn * xn + bn);
}

class Sfac : public MemmanFixture {};

TEST_F(Sfac, FactorsAndSolves) {
  struct tc {
    const char *name;
    dmat m;
    bool pri;
  };
  std::vector<tc> cases = {{"grid", grid(12), false},
                           {"larger grid", grid(18), false},
                           {"grid, priorities", grid(9), true},
                           {"random SPD", randsym(150, 0.03, 0, 3), false},
                           {"quasi-definite", randsym(120, 0.04, 40, 4), false},
                           {"quasi-definite, priorities", randsym(90, 0.05, 30, 5), true},
                           {"dense last columns", randsym(100, 0.02, 0, 6, 6), false},
                           {"diagonal", randsym(7, 0.0, 0, 1), false},
                           {"two blocks", randsym(30, 0.0, 0, 1, 0), false}};
  /* two dense diagonal blocks: no update crosses between them */
  dmat &tb = cases.back().m;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < i; ++j)
      if ((i < 12) == (j < 12)) tb.put(i, j, 0.1 / (1 + i + j));
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.m.n;
    std::vector<int> pri(n);
    for (int i = 0; i < n; ++i) pri[i] = i % 3 == 0 ? 1 : 0;
    factored r = factor(mm, c.m, c.pri ? pri.data() : nullptr);
    ASSERT_EQ(r.setup, 0);
    ASSERT_EQ(r.numfac, 0);
    EXPECT_TRUE(r.wclear);
    sfc *f = r.f;
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) sum += f->lcount[k];
    EXPECT_EQ(sum, densecount(c.m, f->perm));
    EXPECT_EQ(sum, f->stat.nzl);
    if (c.pri) {
      for (int k = 1; k < n; ++k) EXPECT_LE(pri[f->perm[k - 1]], pri[f->perm[k]]);
    }
    /* the last supernode is dense */
    const int d0 = f->snode[f->nsnode - 1];
    for (int k = d0; k < n; ++k) EXPECT_EQ(f->lcount[k], n - 1 - k);
    EXPECT_EQ(f->stat.lastsize, n - d0);
    if (std::string(c.name) != "diagonal") {
      EXPECT_GT(f->stat.lastsize, 1);
    }
    EXPECT_LE(facterror(f, c.m), 1e-12);
    std::vector<double> x1, x2;
    EXPECT_LE(solveresidual(f, c.m, 9, &x1), 1e-12);
    /* one-column panels (no panel bytes), panels of a few columns that
     * split supernodes, and the trailing block updated panel by panel
     * instead of by groups: the same factor and solution */
    struct variant {
      const char *name;
      int blockrows;
      bool nogroups;
    };
    const variant vars[] = {{"one-column panels", 0, false},
                            {"small panels", 1, false},
                            {"no groups", -1, true},
                            {"one-column panels, no groups", 0, true}};
    double xn = 0.0;
    for (double v : x1) xn = std::max(xn, std::fabs(v));
    for (const variant &v : vars) {
      SCOPED_TRACE(v.name);
      factored r1 = factor(mm, c.m, c.pri ? pri.data() : nullptr, v.blockrows, v.nogroups);
      ASSERT_EQ(r1.numfac, 0);
      EXPECT_TRUE(r1.wclear);
      ASSERT_EQ(std::vector<int32_t>(r1.f->perm, r1.f->perm + n), std::vector<int32_t>(f->perm, f->perm + n));
      EXPECT_LE(factordiff(f, r1.f), 1e-14);
      EXPECT_LE(facterror(r1.f, c.m), 1e-12);
      EXPECT_LE(solveresidual(r1.f, c.m, 9, &x2), 1e-12);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x1[i], x2[i], 1e-14 * xn);
      sfc_free(&r1.f);
    }
    if (std::string(c.name) == "dense last columns") {
      /* the six dense input columns end in the trailing block */
      for (int i = n - 6; i < n; ++i) EXPECT_GE(f->iperm[i], d0);
    }
    sfc_free(&r.f);
    EXPECT_EQ(r.f, nullptr);
  }
}

TEST_F(Sfac, EmptyAndInputChecks) {
  sfc *f = sfc_make(mm, nullptr, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(sfc_patstart(f, nullptr), 0);
  EXPECT_EQ(sfc_setup(f, nullptr, 1), 0);
  EXPECT_EQ(f->stat.nzl, 0);
  EXPECT_EQ(f->stat.nzin, 0);
  EXPECT_EQ(f->stat.lastsize, 0);
  EXPECT_EQ(f->stat.nsnwide, 0);
  EXPECT_EQ(f->stat.ngrpwide, 0);
  sfc_numstart(f, 2);
  EXPECT_EQ(sfc_numfac(f, 0, nullptr, 0, nullptr), 0);
  sfc_free(&f);

  f = sfc_make(mm, nullptr, 3);
  const int cnt[3] = {1, 1, 0};
  ASSERT_EQ(sfc_patstart(f, cnt), 0);
  EXPECT_EQ(sfc_inij(f, 1, 1), 0);
  EXPECT_EQ(f->asze[1], 0);
  EXPECT_EQ(sfc_inij(f, -1, 0), 2);
  EXPECT_EQ(sfc_inij(f, 0, 3), 2);
  EXPECT_EQ(sfc_inij(f, 1, 0), 0);
  EXPECT_EQ(f->asze[0], 1);
  EXPECT_EQ(f->patsub[f->afir[0]], 1);
  sfc_free(&f);
}

void overflowstore() {
  dup2(2, 1);
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  sfc *f = sfc_make(mm, nullptr, 3);
  const int cnt[3] = {1, 0, 0};
  sfc_patstart(f, cnt);
  sfc_inij(f, 1, 0);
  sfc_inij(f, 2, 0);
}

TEST(SfacDeath, FullPatternStore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(overflowstore(),
               "i=2  j=0\nc=0  afir\\[c\\]=0  asze\\[c\\]=1.*Out of internal space\\.");
}

/* A pivot check giving a fixed answer and counting its calls. */
struct answer {
  int reply, calls;
};
int answering(void *h, int, double *, int, double *) {
  answer *a = static_cast<answer *>(h);
  ++a->calls;
  return a->reply;
}

/* Singular pivots: the first column of a panel is reported as "1.", a later
 * one as "2.", followed by "chk" with a check installed; a check that
 * refuses ends the factorization before any pivot test. */
TEST_F(Sfac, SingularPivotAndPivotCheck) {
  dmat zero, ones;
  zero.n = 1;
  zero.a = {0.0};
  ones.n = 2;
  ones.a = {1.0, 1.0, 1.0, 1.0};
  struct tc {
    const dmat *m;
    int blockrows, reply; /* reply -1: no check */
    int result, calls;
    const char *out;
  };
  const tc cases[] = {{&zero, -1, -1, 4, 0, "\n1. singular d[0]=0.000000e+00 No check"},
                      {&zero, -1, 0, 3, 1, ""},
                      {&ones, -1, -1, 4, 0, "\n2. singular d[1]=0.000000e+00 No check"},
                      {&ones, -1, 1, 4, 2, "\n2. singular d[1]=0.000000e+00chk"},
                      {&ones, 0, -1, 4, 0, "\n1. singular d[1]=0.000000e+00 No check"},
                      {&ones, -1, 0, 3, 1, ""}};
  for (const tc &c : cases) {
    SCOPED_TRACE(c.out);
    testing::internal::CaptureStdout();
    factored r = factor(mm, *c.m, nullptr, c.blockrows);
    const std::string first = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.setup, 0);
    EXPECT_EQ(r.numfac, 4);
    EXPECT_EQ(first.substr(0, 3), "\n" + std::string(c.m->n == 1 || c.blockrows == 0 ? "1" : "2") + ".");
    answer ans{c.reply, 0};
    if (c.reply >= 0) sfc_putpivcheck(r.f, &ans, answering);
    testing::internal::CaptureStdout();
    EXPECT_EQ(refactor(r.f, *c.m), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(ans.calls, c.calls);
    sfc_free(&r.f);
  }
}

struct seen {
  std::vector<int> idx, cnt;
  std::vector<double> piv, first;
};
int record(void *h, int idx, double *pivot, int count, double *vals) {
  seen *s = static_cast<seen *>(h);
  s->idx.push_back(idx);
  s->cnt.push_back(count);
  s->piv.push_back(*pivot);
  s->first.push_back(count > 0 ? vals[0] : 0.0);
  return 1;
}

/* The check sees every pivot in factor order with its finished column. */
TEST_F(Sfac, PivotCheckSeesEveryPivot) {
  const dmat m = randsym(80, 0.06, 20, 12);
  factored r = factor(mm, m);
  ASSERT_EQ(r.numfac, 0);
  seen s;
  sfc_putpivcheck(r.f, &s, record);
  const int n = m.n;
  const int32_t *perm = sfc_getperm(r.f);
  ASSERT_EQ(refactor(r.f, m), 0);
  ASSERT_EQ((int)s.idx.size(), n);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(s.idx[k], perm[k]);
    EXPECT_EQ(s.cnt[k], r.f->lcount[k]);
    EXPECT_EQ(s.piv[k], r.f->diag[k]);
    if (r.f->lcount[k] > 0) {
      EXPECT_EQ(s.first[k], r.f->lval[r.f->lvalstart[k]]);
    }
  }
  EXPECT_LE(facterror(r.f, m), 1e-12);
  sfc_free(&r.f);
}

TEST_F(Sfac, SetupOutOfMemory) {
  const dmat m = randsym(60, 0.08, 0, 8);
  const long base = testalloc::live();
  bool done = false;
  for (long k = 1; !done && k < 200; ++k) {
    SCOPED_TRACE(k);
    sfc *f = sfc_make(mm, nullptr, m.n);
    std::vector<int> cnt(m.n, 0);
    for (int j = 0; j < m.n; ++j)
      for (int i = j + 1; i < m.n; ++i) cnt[j] += m.at(i, j) != 0.0;
    ASSERT_EQ(sfc_patstart(f, cnt.data()), 0);
    for (int j = 0; j < m.n; ++j)
      for (int i = j + 1; i < m.n; ++i)
        if (m.at(i, j) != 0.0) sfc_inij(f, i, j);
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = sfc_setup(f, nullptr, 1);
    testalloc::fail_at() = 0;
    ASSERT_TRUE(r == 0 || r == 1);
    done = r == 0;
    sfc_free(&f);
    EXPECT_EQ(testalloc::live(), base);
  }
  EXPECT_TRUE(done);
}

}  // namespace
