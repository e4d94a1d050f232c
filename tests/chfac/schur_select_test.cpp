/* Schur column selection: deferral capacity, columns given back, groups,
 * flop estimates and allocation failure. */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "chfac/schur_support.h"

namespace {

using chtest::CountingMM;
using schurtest::NormalFactor;
using schurtest::Problem;

/* m = 300: 1000 sparse columns of 5 rows below mcover, then nd columns of
 * 30 rows, the first nuncov of them with one row of its own at mcover +
 * i.  Marks: 1 on the nd columns. */
Problem withdense(int nd, int mcover, int nuncov, unsigned seed, std::vector<int> *marks) {
  Problem p = schurtest::randomproblem(300, 1000, 0, seed, mcover);
  std::mt19937 rng(seed + 1);
  for (int i = 0; i < nd; ++i) {
    std::set<int> rows;
    while (rows.size() < 30) rows.insert((int)(rng() % mcover));
    if (i < nuncov) rows.insert(mcover + i);
    std::vector<std::pair<int, double>> c;
    for (int r : rows) c.push_back({r, 1.0 + 0.01 * r});
    p.cols.push_back(c);
    p.d.push_back(1.0);
  }
  marks->assign(p.ncols(), 0);
  for (int i = 0; i < nd; ++i) (*marks)[1000 + i] = 1;
  return p;
}

TEST(SchurSelect, DeferralCapacity) {
  struct Case {
    int nd, mcover, nuncov, maxdef;
  };
  for (const Case &c : {Case{99, 300, 0, 148}, Case{100, 300, 0, 110}, Case{120, 230, 70, 165},
                        Case{120, 240, 60, 130}}) {
    CountingMM cm;
    {
      std::vector<int> marks;
      const Problem p = withdense(c.nd, c.mcover, c.nuncov, 3, &marks);
      NormalFactor nf(p, cm.mm, 0, &marks);
      std::vector<int> cls(p.ncols(), 0);
      for (int j = 1000; j < p.ncols(); ++j) cls[j] = 3; /* kept whatever their fill */
      ASSERT_EQ(nf.select(cls.data()), 1);
      ASSERT_NE(nf.f->schur, nullptr);
      EXPECT_EQ(nf.f->schur->maxdef, c.maxdef) << c.nd << " " << c.nuncov;
      EXPECT_EQ(nf.f->ndense, c.nd);
      EXPECT_EQ(nf.f->denseflag, 1);
      /* every row of its own is deferred at once with shift 1.0 */
      symschur *s = nf.f->schur;
      EXPECT_EQ(s->ndef, c.nuncov);
      for (int q = 0; q < s->ndef; ++q) {
        EXPECT_EQ(s->defval[q], 1.0);
        EXPECT_GE(nf.f->perm[s->defcol[q]], c.mcover);
      }
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
}

/* Column X (the last) meets only the dense block, column Y only the
 * structure of one sparse column: both add no fill. */
struct GiveBack {
  Problem p;
  std::vector<int> marks;
  GiveBack() {
    p = schurtest::randomproblem(200, 700, 0, 17);
    for (int k = 0; k < 2; ++k) {
      std::vector<std::pair<int, double>> c;
      for (int r = 0; r < 3; ++r) c.push_back({r, 1.0});
      p.cols.push_back(c);
      p.d.push_back(1.0);
    }
    marks.assign(p.ncols(), 0);
    marks[700] = marks[701] = 1;
  }
  /* Writes the rows of X and Y once the factor's order is known. */
  static void place(NormalFactor &nf) {
    symface *f = nf.f;
    ASSERT_GE(f->densesize, 3);
    std::vector<int> x{f->perm[f->n - 1], f->perm[f->n - 2], f->perm[f->nsparse]};
    int j = 0;
    while (j < f->nsparse && symtest::storedcol(f, j).size() < 2) ++j;
    ASSERT_LT(j, f->nsparse);
    auto sc = symtest::storedcol(f, j);
    std::vector<int> y{f->perm[j], f->perm[sc[0]], f->perm[sc[1]]};
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    for (int k = 0; k < 3; ++k) {
      nf.A.sub[nf.A.ptrb[700] + k] = x[k];
      nf.A.sub[nf.A.ptrb[701] + k] = y[k];
    }
  }
};

TEST(SchurSelect, ColumnsWithoutFillGoBack) {
  CountingMM cm;
  {
    GiveBack g;
    NormalFactor nf(g.p, cm.mm, 0, &g.marks);
    GiveBack::place(nf);
    ASSERT_EQ(nf.select(), 1);
    EXPECT_EQ(nf.f->schur, nullptr);
    EXPECT_EQ(nf.f->ndense, 0);
    EXPECT_EQ(nf.f->denseflag, 0);
  }
  EXPECT_EQ(cm.outstanding(), 0);
  {
    /* class 3 keeps X; Y goes back */
    GiveBack g;
    NormalFactor nf(g.p, cm.mm, 0, &g.marks);
    GiveBack::place(nf);
    std::vector<int> cls(g.p.ncols(), 0);
    cls[700] = 3;
    ASSERT_EQ(nf.select(cls.data()), 1);
    ASSERT_NE(nf.f->schur, nullptr);
    EXPECT_EQ(nf.f->ndense, 1);
    EXPECT_EQ(nf.f->schur->ncol, 1);
    EXPECT_EQ(nf.f->schur->cols[0], 700);
    EXPECT_EQ(nf.f->schur->colmark[701], 0);
    /* X's list: its three positions, the dense block from the first on */
    const schurcol &l = nf.f->schur->col[0];
    EXPECT_EQ(l.cnt, nf.f->densesize);
    EXPECT_EQ(nf.f->schur->runstart[0], 0);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SchurSelect, GroupsAndFlops) {
  CountingMM cm;
  {
    std::vector<int> marks;
    Problem p = withdense(3, 300, 0, 23, &marks);
    p.cols[1001] = p.cols[1000]; /* one row set twice */
    NormalFactor nf(p, cm.mm, 0, &marks);
    std::vector<int> cls(p.ncols(), 0);
    for (int j = 1000; j < 1003; ++j) cls[j] = 3;
    const double fl0 = nf.f->facflops, sl0 = nf.f->solveflops;
    ASSERT_EQ(nf.select(cls.data()), 1);
    symschur *s = nf.f->schur;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ncol, 3);
    EXPECT_EQ(s->grp[0], -2);
    EXPECT_EQ(s->grp[1], 0);
    EXPECT_EQ(s->grp[2], -3);
    /* the lists are the reaches, each position's column counted with its
     * stored entries and diagonal */
    double brute = 0.0;
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
      const schurcol &l = s->col[i];
      total += l.cnt;
      std::vector<double> y(nf.f->n, 0.0);
      for (auto &e : p.cols[1000 + i]) y[nf.f->iperm[e.first]] = 1.0;
      /* structural reach: every stored row of a reached column */
      std::vector<char> r(nf.f->n, 0);
      for (int k = 0; k < nf.f->n; ++k) {
        if (y[k] == 0.0 && !r[k]) continue;
        r[k] = 1;
        for (int q : symtest::storedcol(nf.f, k)) r[q] = 1;
      }
      std::vector<int> want;
      for (int k = 0; k < nf.f->n; ++k)
        if (r[k]) want.push_back(k);
      EXPECT_EQ(std::vector<int>(l.idx, l.idx + l.cnt), want) << i;
      for (int k = 0; k < l.cnt; ++k) brute += symtest::storedcol(nf.f, l.idx[k]).size() + 1.0;
      EXPECT_EQ(s->runstart[i], symschur_runstart(l.idx, l.cnt, nf.f->n));
    }
    EXPECT_EQ(symface_schurflops(nf.f, s->col, 3), brute);
    EXPECT_EQ(nf.f->facflops - fl0, brute + 9.0);
    EXPECT_EQ(nf.f->solveflops - sl0, (double)(total * total / 2) + 2.0 * total);
    EXPECT_EQ(symface_getdensenz(nf.f), total);
    EXPECT_EQ(s->col[1].val, s->col[0].val + s->col[0].cnt);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* A dense column of B listing columns of A: those of class 3 become Schur
 * columns of their own, linked to it. */
TEST(SchurSelect, JoiningAMergedColumn) {
  CountingMM cm;
  {
    Problem p = schurtest::randomproblem(200, 700, 0, 31);
    std::mt19937 rng(4);
    for (int k = 0; k < 3; ++k) {
      std::set<int> rows;
      while (rows.size() < 12) rows.insert((int)(rng() % 200));
      std::vector<std::pair<int, double>> c;
      for (int r : rows) c.push_back({r, 1.0});
      p.cols.push_back(c);
      p.d.push_back(1.0);
    }
    std::vector<int> marks(p.ncols(), 0);
    marks[700] = marks[701] = marks[702] = 1; /* out of the pattern */
    NormalFactor nf(p, cm.mm, 0, &marks);
    Problem bp;
    bp.m = p.ncols();
    bp.cols.push_back({{700, 1.0}, {701, 1.0}, {702, 1.0}});
    schurtest::SpA B(bp, cm.mm);
    const int nA = p.ncols();
    int32_t *mark = static_cast<int32_t *>(memman_calloc(cm.mm, (size_t)nA + 1, sizeof(int32_t)));
    mark[nA] = 1;
    std::vector<int> cls(nA + 1, 0);
    cls[700] = cls[701] = 3;
    std::vector<int32_t> rc(p.m);
    ASSERT_EQ(symface_mkschur(nf.f, nf.A.a, B.a, p.m, rc.data(), 1, mark, cls.data()), 1);
    symschur *s = nf.f->schur;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(nf.f->ndense, 3);
    EXPECT_EQ(nf.f->nschurcol, 1);
    EXPECT_EQ(s->maxdef, 1);
    ASSERT_EQ(s->ncol, 3);
    EXPECT_EQ(s->cols[0], 700);
    EXPECT_EQ(s->cols[1], 701);
    EXPECT_EQ(s->cols[2], nA);
    EXPECT_EQ(s->schurlink[0], 1);
    EXPECT_EQ(s->schurlink[1], 1);
    EXPECT_EQ(s->schurlink[2], 0);
    EXPECT_NE(s->schurcorr, nullptr);
    EXPECT_EQ(mark[700], 0);
    EXPECT_EQ(mark[701], 0);
    EXPECT_EQ(mark[702], 0);
    EXPECT_EQ(mark[nA], 1);
    /* B's list: the reach of its members' positions */
    std::vector<int32_t> want(p.m, 0);
    int first = p.m;
    for (int c = 700; c < 703; ++c)
      for (auto &e : p.cols[c]) {
        const int q = nf.f->iperm[e.first];
        want[q] = 1;
        first = std::min(first, q);
      }
    int flag;
    symface_reach(nf.f, want.data(), first, &flag);
    std::vector<int> w;
    for (int q = 0; q < p.m; ++q)
      if (want[q]) w.push_back(q);
    EXPECT_EQ(std::vector<int>(s->col[2].idx, s->col[2].idx + s->col[2].cnt), w);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SchurSelect, AllocationFailure) {
  CountingMM cm;
  std::vector<int> marks;
  Problem p = withdense(4, 290, 3, 29, &marks);
  p.cols[1001] = p.cols[1000];
  std::vector<int> cls(p.ncols(), 0);
  cls[1003] = 3;
  int failures = 0;
  for (long k = 1;; ++k) {
    bool failed;
    {
      NormalFactor nf(p, cm.mm, 0, &marks);
      int nd;
      int32_t *mark = nf.colmark(&nd);
      std::vector<int32_t> rc(p.m);
      cm.failat(k);
      const int r = symface_mkschur(nf.f, nf.A.a, nullptr, p.m, rc.data(), nd, mark, cls.data());
      failed = cm.failed();
      cm.failat(0);
      /* a deferral without memory is refused and ends the deferrals */
      if (failed && r == 1) {
        ASSERT_NE(nf.f->schur, nullptr);
        EXPECT_LT(nf.f->schur->ndef, 2) << "k " << k;
      } else {
        EXPECT_EQ(r, failed ? 0 : 1) << "k " << k;
      }
      if (!failed) {
        EXPECT_NE(nf.f->schur, nullptr);
        EXPECT_EQ(nf.f->schur->ndef, 2);
      }
    }
    EXPECT_EQ(cm.outstanding(), 0) << "k " << k;
    if (!failed) break;
    ++failures;
  }
  EXPECT_GE(failures, 8);
}

}  // namespace
