/* The Schur factorization step and the refinement: both formations of S
 * against a dense Vᵀ·D⁻¹·V + W, the list solves against L⁻¹·u, the stop
 * rule, and deferrals with negative shifts. */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "chfac/schur_support.h"
#include "openmp/kthread.h"
#include "openmp/psschur.h"

namespace {

using chtest::CountingMM;
using chtest::Graph;

/* An object of m hand-filled lists over n positions, the last ndef of them
 * deferred with shifts of both signs; D nonzero of both signs. */
struct Hand {
  CountingMM cm;
  symschur *s = nullptr;
  std::vector<double> D;
  /* every: one list in every lists has a run to the end of up to run
   * positions */
  Hand(int n, int m, int ndef, unsigned seed, int team = 1, int every = 3, int run = 40) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    kopenmp_setnumthreads(team);
    s = symschur_make(n, m - ndef, ndef, nullptr, nullptr, cm.mm);
    kopenmp_setnumthreads(1);
    std::vector<int32_t> mark(n, 0);
    for (int i = 0; i < m; ++i) {
      std::fill(mark.begin(), mark.end(), 0);
      const int cnt = 1 + (int)(rng() % 60);
      int first = n;
      for (int k = 0; k < cnt; ++k) {
        const int p = (int)(rng() % n);
        mark[p] = 1;
        first = std::min(first, p);
      }
      if (i % every == 0) /* a run to the end */
        for (int p = n - 1 - (int)(rng() % run); p < n; ++p) mark[p] = 1, first = std::min(first, p);
      EXPECT_EQ(symschur_putcol(nullptr, s, mark.data(), first, 1), 1);
      for (int k = 0; k < s->col[i].cnt; ++k) s->col[i].val[k] = u(rng);
      s->wgt[i] = rng() % 2 ? 1.0 : -1.0;
      s->grp[i] = -(i + 1); /* alone */
    }
    s->ndef = ndef;
    for (int q = 0; q < ndef; ++q) s->defval[q] = q % 2 ? -0.5 - q : 0.25 + q;
    for (int p = 0; p < n; ++p) D.push_back((rng() % 4 ? 1.0 : -1.0) * (0.5 + u(rng) * u(rng)));
  }
  ~Hand() { symschur_free(&s); }
  /* Vᵀ·D⁻¹·V + W, column major m × m. */
  std::vector<double> reference(double c) const {
    const int m = s->ncol, n = s->n;
    std::vector<double> v((size_t)m * n, 0.0), S((size_t)m * m, 0.0);
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < s->col[i].cnt; ++k) v[(size_t)i * n + s->col[i].idx[k]] = s->col[i].val[k];
    for (int i = 0; i < m; ++i)
      for (int j = i; j < m; ++j) {
        double t = 0.0;
        for (int p = 0; p < n; ++p) t += v[(size_t)i * n + p] * v[(size_t)j * n + p] / D[p];
        S[(size_t)i * m + j] = t;
      }
    const int nd = m - s->ndef;
    for (int i = 0; i < m; ++i)
      S[(size_t)i * m + i] += i < nd ? s->wgt[i] : (s->defval[i - nd] >= 0.0 ? -c : c);
    return S;
  }
  double error(const std::vector<double> &S) const {
    const int m = s->ncol;
    double e = 0.0, mx = 0.0;
    for (int i = 0; i < m; ++i)
      for (int j = i; j < m; ++j) {
        e = std::max(e, std::fabs(s->scol[i][j - i] - S[(size_t)i * m + j]));
        mx = std::max(mx, std::fabs(S[(size_t)i * m + j]));
      }
    return e / mx;
  }
};

/* The team's formation on T threads (the diagonal of a bare record). */
void threadedform(Hand &h, const std::vector<double> &S, int T, int n) {
  const int m = h.s->ncol;
  for (int i = 0; i < m; ++i) std::fill(h.s->scol[i], h.s->scol[i] + (m - i), 7.0);
  symface bare{};
  bare.diag = h.D.data();
  std::vector<double> work((size_t)T * n, 3.0);
  kopenmp_setnumthreads(T);
  psschur_formschur(h.s, 1.0, &bare, 1, work.data());
  kopenmp_setnumthreads(1);
  EXPECT_LE(h.error(S), 1e-13) << "team of " << T << ", n " << n << " m " << m;
}

TEST(SchurFactor, FormationsAgreeWithDense) {
  struct Case {
    int n, m, kind;
  };
  for (const Case &c : {Case{5000, 40, 1}, Case{4000, 40, 0}, Case{300, 7, 0}, Case{50, 1, 0}}) {
    EXPECT_EQ(symschur_formkind(c.m, c.n), c.kind) << c.n << " " << c.m;
    Hand h(c.n, c.m, std::min(5, c.m - 1), 9);
    const std::vector<double> S = h.reference(1.0);
    symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
    EXPECT_LE(h.error(S), 1e-13) << "columns " << c.n << " " << c.m;
    for (int i = 0; i < c.m; ++i) std::fill(h.s->scol[i], h.s->scol[i] + (c.m - i), 7.0);
    symschur_formrow(h.s, 1, 0, 1.0, h.D.data());
    EXPECT_LE(h.error(S), 1e-13) << "positions " << c.n << " " << c.m;
    threadedform(h, S, 1, c.n);
  }
  EXPECT_EQ(symschur_formkind(10, 100000), 0);
  EXPECT_EQ(symschur_formkind(11, 1101), 1);
}

TEST(SchurThreads, FormationAgreesWithDense) {
  for (int t : {2, 4}) {
    Hand h(600, 40, 5, 10 + t);
    threadedform(h, h.reference(1.0), t, 600);
  }
}

/* The refinement on a team (threaded dots, scatters and vector steps for
 * n > 500) against one thread: the same z. */
TEST(SchurThreads, RefineAgreesWithSerial) {
  const int n = 900;
  Hand h(n, 12, 4, 31, 4);
  for (double &d : h.D) d = std::fabs(d) + 0.5;
  symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
  symschur_densefac(h.s, 1e-13);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> y(n), q(n);
  std::vector<int32_t> iw(n + 1);
  for (double &v : y) v = u(rng);
  std::vector<double> one = y;
  symschur_refine(h.s, h.D.data(), q.data(), iw.data(), one.data(), 1);
  const int passes = h.s->npass;
  for (int t : {2, 4}) {
    std::vector<double> x = y;
    kopenmp_setnumthreads(t);
    symschur_refine(h.s, h.D.data(), q.data(), iw.data(), x.data(), 1);
    kopenmp_setnumthreads(1);
    EXPECT_LE(schurtest::maxdiff(x, one), 1e-10) << t;
    EXPECT_EQ(h.s->npass, passes) << t;
  }
}

/* Room for more deferrals: the solve of the factorization at hand gives
 * the same z after the growth, a new slot is taken where the full object
 * refused it, and a failed allocation leaves the object as it was. */
TEST(SchurFactor, GrowKeepsTheFactorization) {
  const int n = 300;
  for (int team : {1, 4}) {
    SCOPED_TRACE(team);
    Hand h(n, 10, 3, 41, team);
    for (double &d : h.D) d = std::fabs(d) + 0.5;
    symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
    symschur_densefac(h.s, 1e-13);
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> y(n), q(n);
    std::vector<int32_t> iw(n + 1);
    for (double &v : y) v = u(rng);
    std::vector<double> before = y;
    symschur_refine(h.s, h.D.data(), q.data(), iw.data(), before.data(), 1);
    /* full: a new position is refused and counted */
    int free = 0;
    while (h.s->defslot[free] != 0) ++free;
    h.s->addcnt = 0;
    EXPECT_EQ(symschur_addcol(nullptr, h.s, free, 1.0), 0);
    EXPECT_EQ(h.s->nfull, 1);
    h.s->addcnt = 0;
    const int maxcol = h.s->maxcol;
    h.cm.failat(2);
    EXPECT_EQ(symschur_grow(h.s, 9), 0);
    h.cm.failat(0);
    EXPECT_EQ(h.s->maxcol, maxcol);
    EXPECT_EQ(h.s->maxdef, 3);
    ASSERT_EQ(symschur_grow(h.s, 9), 1);
    EXPECT_EQ(h.s->maxcol, maxcol + 6);
    EXPECT_EQ(h.s->maxdef, 9);
    EXPECT_EQ(h.s->ncol, 10);
    std::vector<double> after = y;
    symschur_refine(h.s, h.D.data(), q.data(), iw.data(), after.data(), 1);
    EXPECT_EQ(after, before);
    /* the next factorization's step: reformed and factored in the new room */
    symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
    symschur_densefac(h.s, 1e-13);
    after = y;
    symschur_refine(h.s, h.D.data(), q.data(), iw.data(), after.data(), 1);
    EXPECT_LE(schurtest::maxdiff(after, before), 1e-12);
    EXPECT_EQ(symschur_grow(h.s, 5), 1); /* no shrinking */
    EXPECT_EQ(h.s->maxdef, 9);
  }
}

/* Largest |P·L·D·Lᵀ·Pᵀ - S| over the largest |S| after symschur_densefac. */
double ldlerror(const Hand &h, const std::vector<double> &S) {
  const int m = h.s->ncol;
  std::vector<double> L((size_t)m * m, 0.0);
  for (int i = 0; i < m; ++i) {
    L[(size_t)i * m + i] = 1.0;
    for (int j = i + 1; j < m; ++j) L[(size_t)i * m + j] = h.s->scol[i][j - i];
    EXPECT_EQ(h.s->sv[i], h.s->scol[i][0]);
  }
  double err = 0.0, mx = 0.0;
  for (int a = 0; a < m; ++a)
    for (int b = a; b < m; ++b) {
      double t = 0.0;
      for (int k = 0; k <= a; ++k) t += L[(size_t)k * m + a] * h.s->sv[k] * L[(size_t)k * m + b];
      const int i = std::min(h.s->sperm[a], h.s->sperm[b]), j = std::max(h.s->sperm[a], h.s->sperm[b]);
      err = std::max(err, std::fabs(t - S[(size_t)i * m + j]));
      mx = std::max(mx, std::fabs(S[(size_t)i * m + j]));
    }
  return err / mx;
}

TEST(SchurFactor, DenseFactorization) {
  Hand h(600, 12, 4, 21);
  const int m = 12;
  const std::vector<double> S = h.reference(1.0);
  symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
  symschur_densefac(h.s, 1e-13);
  EXPECT_LE(ldlerror(h, S), 1e-12);
  /* the first pivot: the largest positive diagonal of a dense column */
  int best = -1;
  for (int i = 0; i < m - 4; ++i)
    if (S[(size_t)i * m + i] > 0.0 && (best < 0 || S[(size_t)i * m + i] > S[(size_t)best * m + best]))
      best = i;
  ASSERT_GE(best, 0);
  EXPECT_EQ(h.s->sperm[0], best);
  for (int i = 0; i < m - 4; ++i) EXPECT_EQ(h.s->drop[i], 0);
}

/* Many deferred columns whose lists share a long dense end: the products
 * of the positions most lists meet go by slabs through the block kernel,
 * the rest position by position, and the large matrix factors by panels;
 * both hold against the dense reference on every team size, with the
 * pivot order of one thread.  Too few columns or dense positions, or no
 * memory for the slab, leave the triangle to the other formations. */
TEST(SchurThreads, BlockedFormationAndPanelFactorAgreeWithDense) {
  std::vector<int32_t> order;
  for (int T : {1, 2, 4, 8}) {
    Hand h(700, 170, 120, 41, T, 1, 150);
    const std::vector<double> S = h.reference(1.0);
    const int m = h.s->ncol;
    std::vector<int32_t> cnt(700);
    const int nd = symschur_denserows(h.s, cnt.data());
    EXPECT_GE(nd, 60);
    EXPECT_LT(nd, 150);
    for (int i = 0; i < m; ++i) std::fill(h.s->scol[i], h.s->scol[i] + (m - i), 7.0);
    kopenmp_setnumthreads(T);
    ASSERT_EQ(symschur_formblk(h.s, 1, 1.0, h.D.data(), nullptr), 0);
    EXPECT_LE(h.error(S), 1e-13) << "team of " << T;
    symschur_densefac(h.s, 1e-13);
    kopenmp_setnumthreads(1);
    EXPECT_LE(ldlerror(h, S), 1e-12) << "team of " << T;
    const std::vector<int32_t> perm(h.s->sperm, h.s->sperm + m);
    if (order.empty()) order = perm;
    EXPECT_EQ(perm, order) << "team of " << T;
  }
  Hand few(700, 40, 10, 42, 1, 1, 150), thin(700, 170, 120, 43, 1, 3, 20);
  std::vector<int32_t> cnt(700);
  EXPECT_EQ(symschur_denserows(few.s, cnt.data()), 0);
  EXPECT_EQ(symschur_denserows(thin.s, cnt.data()), 0);
  EXPECT_EQ(symschur_formblk(few.s, 1, 1.0, few.D.data(), nullptr), 1);
  Hand h(700, 170, 120, 44, 1, 1, 150);
  for (int i = 0; i < h.s->ncol; ++i) std::fill(h.s->scol[i], h.s->scol[i] + (h.s->ncol - i), 7.0);
  h.cm.failat(1);
  EXPECT_EQ(symschur_formblk(h.s, 1, 1.0, h.D.data(), nullptr), 1);
  h.cm.failat(0);
  EXPECT_EQ(h.s->scol[0][0], 7.0);
  EXPECT_EQ(h.s->scol[h.s->ncol - 1][0], 7.0);
}

TEST(SchurFactor, SmallPivotCutOut) {
  Hand h(100, 3, 0, 5);
  const double w[3] = {2.0, 1e-20, 4.0};
  for (int i = 0; i < 3; ++i) {
    h.s->col[i].cnt = h.s->runstart[i] = 0; /* S = W */
    h.s->wgt[i] = w[i];
  }
  symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
  symschur_densefac(h.s, 1e-13);
  EXPECT_EQ(h.s->sperm[0], 2);
  EXPECT_EQ(h.s->sperm[1], 0);
  EXPECT_EQ(h.s->sperm[2], 1);
  EXPECT_EQ(h.s->sv[2], 1.0);
  EXPECT_EQ(h.s->drop[1], 1);
  EXPECT_EQ(h.s->drop[0], 0);
  EXPECT_EQ(h.s->drop[2], 0);
}

/* Passes of the refinement for a residual sequence. */
int passes(const std::vector<double> &rho) {
  double prev = 0.0;
  for (int k = 1; k <= (int)rho.size(); ++k) {
    if (symschur_stop(k, rho[k - 1], prev)) return k;
    prev = rho[k - 1];
  }
  return -1;
}

TEST(SchurFactor, StopRule) {
  EXPECT_EQ(passes({1e-3, 6e-4, 1e-5}), 2);
  EXPECT_EQ(passes({1e-3, 5e-4, 1e-5, 1e-9}), 4);
  EXPECT_EQ(passes({9e-11}), 1);
  EXPECT_EQ(passes({5e-9, 4.9e-9}), 2);
  std::vector<double> halving;
  for (int k = 0; k < 20; ++k) halving.push_back(1e-2 * std::pow(0.4, k));
  EXPECT_EQ(passes(halving), 11);
}

TEST(SchurFactor, EmptyListsAndNoObject) {
  Hand h(50, 2, 0, 3);
  for (int i = 0; i < 2; ++i) h.s->wgt[i] = 1.0;
  for (int i = 0; i < 2; ++i) {
    memman_freep(h.cm.mm, &h.s->col[i].idx);
    memman_freep(h.cm.mm, &h.s->col[i].val);
    h.s->col[i].cnt = h.s->runstart[i] = 0;
  }
  symschur_formcol(h.s, 1, 0, 1.0, h.D.data());
  symschur_densefac(h.s, 1e-13);
  std::vector<double> x(50), q(50);
  std::vector<int32_t> iw(51);
  for (int i = 0; i < 50; ++i) x[i] = 1.0 + i;
  symschur_refine(h.s, h.D.data(), q.data(), iw.data(), x.data(), 1);
  for (int i = 0; i < 50; ++i) EXPECT_DOUBLE_EQ(x[i], (1.0 + i) / h.D[i]);
  EXPECT_EQ(h.s->npass, 1);
  /* no object: nothing happens */
  CountingMM cm;
  symface *f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, 50, nullptr, cm.mm, nullptr);
  std::vector<double> y = x;
  const cputimer t = f->tschur;
  symschur_solve(nullptr, f, y.data(), 1);
  EXPECT_EQ(y, x);
  EXPECT_EQ(f->tschur, t);
  symface_free(&f);
}

/* The disjoint union of the graphs. */
Graph components(const std::vector<Graph> &parts) {
  int n = 0;
  for (const Graph &a : parts) n += a.n;
  Graph g(n);
  int at = 0;
  for (const Graph &a : parts) {
    for (int v = 0; v < a.n; ++v)
      for (int w : a.adj[v])
        if (w > v) g.edge(at + v, at + w);
    at += a.n;
  }
  return g;
}

/* Two components, an 8×8 grid and a 10³ grid: reaches of the first stay
 * in the sparse part, the dense block lies in the second. */
Graph twocomponents() { return components({sordtest::grid2(8, 8), sordtest::grid3(10)}); }

struct ListCase {
  const char *what;
  int m;
  int kind; /* 0 mixed, 1 wholly sparse, 2 wholly dense-block */
};

/* Every path of the list solve against L⁻¹·u: at T = 1 the serial one
 * and the worker form over full maps; at T > 1 one long list through a
 * dense vector, up to 2T lists by the task groups when the schedule is
 * balanced (balanced), more lists whole lists per thread. */
void listsolves(int threads, const Graph &g, bool balanced) {
  chtest::Options o;
  o.threads = threads;
  chtest::Factor fac(chtest::spd(g, 4), o);
  ASSERT_TRUE(fac.ok());
  ASSERT_EQ(fac.numfac(), 0);
  symface *f = fac.f;
  const int n = f->n;
  ASSERT_GE(f->densesize, 40);
  schurtest::Ltri L(f);
  std::vector<int> sparsestarts, densestarts, mixedstarts, everywhere;
  {
    std::vector<int32_t> mark(n);
    for (int j = 0; j < f->nsparse; ++j) {
      std::fill(mark.begin(), mark.end(), 0);
      mark[j] = 1;
      int flag;
      symface_reach(f, mark.data(), j, &flag);
      (mark[n - 1] ? mixedstarts : sparsestarts).push_back(j);
    }
    for (int j = f->nsparse; j < n; ++j) densestarts.push_back(j);
    for (int j = 0; j < n; ++j) everywhere.push_back(j);
  }
  ASSERT_FALSE(sparsestarts.empty());
  ASSERT_FALSE(mixedstarts.empty());
  const int T = threads;
  if (T > 1) {
    EXPECT_EQ(f->schok, balanced ? 1 : 0);
  }
  const std::vector<ListCase> cases = {{"one mixed", 1, 0},
                                       {"one long", 1, 3},
                                       {"2T mixed", 2 * T, 0},
                                       {"2T+1 mixed", 2 * T + 1, 0},
                                       {"forty mixed", 40, 0},
                                       {"2T+1 sparse", 2 * T + 1, 1},
                                       {"2T+1 in the block", 2 * T + 1, 2},
                                       {"forty in the block", 40, 2}};
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const ListCase &c : cases) {
    f->schur = symschur_make(n, c.m, 0, nullptr, nullptr, fac.cm.mm);
    symschur *s = f->schur;
    std::vector<std::vector<double>> want(c.m);
    std::vector<int32_t> mark(n);
    for (int i = 0; i < c.m; ++i) {
      const std::vector<int> &from = c.kind == 1   ? sparsestarts
                                     : c.kind == 2 ? densestarts
                                     : c.kind == 3 ? everywhere
                                                   : mixedstarts;
      std::fill(mark.begin(), mark.end(), 0);
      int first = n;
      for (int k = 0; k < (c.kind == 3 ? 400 : 3); ++k) {
        const int j = from[rng() % from.size()];
        mark[j] = 1;
        first = std::min(first, j);
      }
      int flag;
      symface_reach(f, mark.data(), first, &flag);
      ASSERT_EQ(symschur_putcol(f, s, mark.data(), first, 1), 1);
      schurcol &l = s->col[i];
      std::vector<double> y(n, 0.0);
      for (int k = 0; k < l.cnt; ++k) y[l.idx[k]] = l.val[k] = u(rng);
      L.fwd(y);
      for (int k = 0; k < l.cnt; ++k) want[i].push_back(y[l.idx[k]]);
      if (c.kind == 1) {
        ASSERT_LT(l.idx[l.cnt - 1], f->nsparse) << c.what;
      }
      if (c.kind == 2) {
        ASSERT_GE(l.idx[0], f->nsparse) << c.what;
      }
    }
    std::vector<std::vector<double>> given(c.m);
    for (int i = 0; i < c.m; ++i) given[i].assign(s->col[i].val, s->col[i].val + s->col[i].cnt);
    auto check = [&](const char *path) {
      for (int i = 0; i < c.m; ++i) {
        const schurcol &l = s->col[i];
        double e = 0.0, mx = 0.0;
        for (int k = 0; k < l.cnt; ++k) {
          e = std::max(e, std::fabs(l.val[k] - want[i][k]));
          mx = std::max(mx, std::fabs(want[i][k]));
        }
        EXPECT_LE(e, 1e-12 * std::max(mx, 1.0)) << c.what << " list " << i << " " << path;
        std::copy(given[i].begin(), given[i].end(), l.val);
      }
    };
    if (c.kind == 3) {
      EXPECT_GT((int64_t)s->col[0].cnt * std::max(T, 2), n) << "a list long enough for the dense path";
    }
    std::fill(s->xwork, s->xwork + n, 0.0);
    if (threads > 1) kopenmp_setnumthreads(threads);
    const int64_t regions = kthread_regioncount();
    chfac_fwdlists(f, s->col, f->buf1, c.m);
    if (c.kind == 3 && threads > 1) {
      /* the dense path leaves its vector in xwork; with a balanced
       * schedule the task groups come first */
      EXPECT_EQ(std::any_of(s->xwork, s->xwork + n, [](double v) { return v != 0.0; }), !balanced);
    }
    if (threads > 1) {
      if (c.m >= 2) {
        EXPECT_GT(kthread_regioncount(), regions) << c.what;
      }
      kopenmp_setnumthreads(1);
    }
    check("chfac_fwdlists");
    if (threads == 1) {
      /* the worker form over full maps, every node in order */
      std::vector<int32_t> nodes, maps((size_t)c.m * n, -1);
      for (int sn = 0; sn < f->nsuper; ++sn) nodes.push_back(f->sfirst[sn]);
      nodes.push_back(f->nsparse);
      for (int i = 0; i < c.m; ++i)
        for (int k = 0; k < s->col[i].cnt; ++k) maps[(size_t)i * n + s->col[i].idx[k]] = k;
      std::vector<double *> P(std::max(64, f->maxwidth));
      std::vector<double> sc(n);
      chfac_fwdlists_w(f, s->col, (int)nodes.size(), nodes.data(), 0, c.m - 1, maps.data(),
                       P.data(), sc.data());
      check("chfac_fwdlists_w");
    }
    symschur_free(&f->schur);
  }
}

/* Four 7³ grids: a balanced schedule of whole subtrees for 2 and 4
 * threads. */
Graph fourcubes() { return components(std::vector<Graph>(4, sordtest::grid3(7))); }

TEST(SchurFactor, ListSolvesAgainstDense) {
  listsolves(1, twocomponents(), false);
  listsolves(1, fourcubes(), false);
}

TEST(SchurThreads, ListSolvesAgainstDense) {
  for (int t : {2, 4}) {
    listsolves(t, twocomponents(), false);
    listsolves(t, fourcubes(), true);
  }
}

/* [[0, 1], [1, 1]] blocks whose zero diagonals (PF_NEG) pivot first,
 * coupled to an SPD grid: the pivot rule defers them with negative
 * shifts, and the Schur complement takes the shifts back out. */
struct QuasiDefinite {
  static constexpr int K = 6;
  chtest::SymMat M;
  chtest::Options o;
  QuasiDefinite(double off, double bb) {
    const Graph g = sordtest::grid2(8, 8);
    const int n0 = g.n, n = n0 + 2 * K;
    chtest::SymMat G = chtest::spd(g, 6);
    M = chtest::SymMat(n);
    for (int j = 0; j < n0; ++j)
      for (auto &e : G.col[j]) M.add(e.first, j, e.second);
    for (int i = 0; i < K; ++i) {
      const int a = n0 + 2 * i, b = a + 1;
      M.add(a, a, 0.0);
      M.add(b, a, off);
      M.add(b, b, bb);
      M.add(b, 5 * i, 0.3);
    }
    o.flags.assign(n, 0);
    for (int i = 0; i < K; ++i) o.flags[n0 + 2 * i] = PF_NEG;
    for (int i = 0; i < K; ++i) o.perm.push_back(n0 + 2 * i);
    for (int j = 0; j < n; ++j)
      if (j < n0 || (j - n0) % 2 == 1) o.perm.push_back(j);
  }
  std::vector<double> dense() const {
    const int n = M.n;
    std::vector<double> D((size_t)n * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : M.col[j]) {
        D[(size_t)j * n + e.first] += e.second;
        if (e.first != j) D[(size_t)e.first * n + j] += e.second;
      }
    return D;
  }
};

/* The deferred positions and shifts of both factorizations. */
std::vector<std::pair<int, double>> negshifts(int threads) {
  std::vector<std::pair<int, double>> out;
  QuasiDefinite q(1.0, 1.0);
  q.o.threads = threads;
  chtest::Factor fac(q.M, q.o);
  EXPECT_TRUE(fac.ok());
  if (!fac.ok()) return out;
  symface *f = fac.f;
  const int n = f->n, K = QuasiDefinite::K;
  if (threads > 1) kopenmp_setnumthreads(threads);
  f->schur = symschur_make(n, 0, K + 4, nullptr, nullptr, fac.cm.mm);
  if (threads > 1) kopenmp_setnumthreads(1);
  struct Release {
    symface *f;
    ~Release() { symschur_free(&f->schur); }
  } release{f};
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      q = QuasiDefinite(2.0, 3.0);
      fac.M = q.M.merged();
      fac.load();
    }
    EXPECT_EQ(fac.numfac(), 0);
    symschur *s = f->schur;
    EXPECT_EQ(s->ndef, K) << round;
    /* the zero diagonals, ordered first; worker threads take slots in
     * the order they arrive */
    std::vector<std::pair<int, double>> got;
    for (int k = 0; k < s->ndef; ++k) {
      EXPECT_LT(s->defval[k], 0.0) << round;
      got.push_back({s->defcol[k], s->defval[k]});
    }
    std::sort(got.begin(), got.end());
    for (int k = 0; k < (int)got.size(); ++k) EXPECT_EQ(got[k].first, k) << round;
    out.insert(out.end(), got.begin(), got.end());
    std::vector<double> b(n);
    for (double &x : b) x = u(rng);
    const std::vector<double> Md = q.dense();
    const std::vector<double> x = schurtest::solve(f, b);
    EXPECT_LE(schurtest::relres(Md, n, x, b), 1e-12) << round;
#if KORVA_HAVE_LAPACK
    const std::vector<double> xr = schurtest::lapacksolve(Md, n, b, false);
    EXPECT_LE(schurtest::maxdiff(x, xr), 1e-10) << round;
#endif
    /* the factor's own solve, on the team */
    std::vector<double> y = b;
    std::vector<double> w((size_t)std::max(threads - 1, 1) * n);
    if (threads > 1) kopenmp_setnumthreads(threads);
    chfac_solve(f, y.data(), w.data());
    if (threads > 1) kopenmp_setnumthreads(1);
    EXPECT_LE(schurtest::relres(Md, n, y, b), 1e-12) << round;
    if (threads == 1 && round == 0) {
      /* with w = -c whatever the shift's sign the solve misses */
      std::vector<double> keep(s->defval, s->defval + s->ndef);
      for (int k = 0; k < s->ndef; ++k) s->defval[k] = std::fabs(s->defval[k]);
      symschur_formcol(s, 1, 0, 1.0, static_cast<const double *>(symface_getdiag(f)));
      symschur_densefac(s, f->pivtolx);
      EXPECT_GT(schurtest::relres(Md, n, schurtest::solve(f, b), b), 1e-2);
      std::copy(keep.begin(), keep.end(), s->defval);
      symschur_formcol(s, 1, 0, 1.0, static_cast<const double *>(symface_getdiag(f)));
      symschur_densefac(s, f->pivtolx);
      EXPECT_LE(schurtest::relres(Md, n, schurtest::solve(f, b), b), 1e-12);
    }
  }
  return out;
}

void sameshifts(int threads) {
  const auto one = negshifts(1), more = negshifts(threads);
  ASSERT_EQ(one.size(), more.size());
  for (size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(more[k].first, one[k].first) << threads;
    EXPECT_LE(std::fabs(more[k].second - one[k].second), 1e-10 * std::fabs(one[k].second))
        << threads;
  }
}

TEST(SchurFactor, NegativeShifts) { negshifts(1); }

TEST(SchurThreads, NegativeShifts) {
  for (int t : {2, 4}) sameshifts(t);
}

TEST(SchurTeams, NegativeShiftsEightThreads) { sameshifts(8); }

}  // namespace
