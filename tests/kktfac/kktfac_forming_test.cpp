/* The threaded forming of the normal equations against the serial one:
 * each fill twin, the extra-vector twins and the dense-slot fill, on one
 * set-up made for eight threads and formed at 1, 2, 4 and 8 threads (so
 * the ordering is the same for every team). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"
#include "kktfac/kktfac_normal_support.h"
#include "openmp/kthread.h"
#include "openmp/pkktfac.h"

namespace {

using namespace kkttest;
using symtest::CountingMM;

/* The preparation of kktfac_formnum, leaving the working weights in rw
 * and the count of columns left for the fill. */
const double *prepare(Normal &ne, const std::vector<double> &D, int *count) {
  kktfac *kk = ne.kk;
  const int n = kk->n;
  int *iw = ne.iw.data();
  double *d = const_cast<double *>(D.data());
  if (symface_getaux(kk->sf) || kk->nhvec != 0) {
    std::copy(D.begin(), D.end(), ne.rw.begin());
    d = ne.rw.data();
  }
  symface_setdouble(kk->sf);
  kktfac_formprep(kk, D.data(), nullptr, d, ne.acol.a, nullptr,
                  (double *)symface_getdiag(kk->sf), iw, iw + 2 * n, iw + n,
                  (double *)symface_getwork(kk->sf), count, nullptr);
  return d;
}

/* A: 300 rows, columns of 3 entries, a band of wide columns that makes a
 * wide supernode, singletons (two on one row) and a parallel pair. */
Amat bandedA(unsigned seed) {
  Amat A = randomA(300, 900, 3, seed);
  for (int k = 0; k < 12; ++k) {
    A.cols[k].clear();
    for (int r = 200 + 3 * k; r < 260 + 3 * k && r < 300; ++r)
      A.cols[k].push_back({r, 1.0 + 0.01 * (r + k)});
  }
  A.cols[20] = {{7, 2.0}};
  A.cols[21] = {{7, -0.5}};
  A.cols[22] = {{150, 3.0}};
  A.cols[31] = A.cols[30];
  for (auto &e : A.cols[31]) e.second *= 2.5;
  return A;
}

/* A whose rows fall into eight independent blocks of equal size: the
 * supernodal tree is eight equal subtrees. */
Amat blockA(unsigned seed) {
  Amat A;
  A.m = 400;
  A.n = 1200;
  A.cols.assign(A.n, {});
  std::mt19937 g(seed);
  for (int j = 0; j < A.n; ++j) {
    const int b = (j % 8) * 50;
    std::set<int> rs;
    while (rs.size() < 3) rs.insert(b + (int)(g() % 50));
    for (int r : rs) A.cols[j].push_back({r, 0.5 + (g() % 100) / 50.0});
  }
  return A;
}

/* The chunk starts of the column counter (the same whichever thread draws). */
std::vector<int> chunkstarts(int m, int T) {
  std::vector<int> s;
  for (int at = 0; at < m;) {
    s.push_back(at);
    const int r = m - at;
    at += std::min(r < 5000 ? r / (4 * T) + 1 : r / (2 * T) + 1, 500);
  }
  return s;
}

double maxrel(const Dense &a, const Dense &b) { return maxdiff(a, b) / maxabs(b); }

/* The straight-line code for one to three entries after a pivot and the
 * unrolled blocks of four store exactly what the plain loop stores: every
 * tail length from 0 to 11, at offsets 0 to 3 into the column, one pivot
 * and two sharing the map. */
TEST(KktfacScatter, ShortTailsAndBlocksMatchThePlainLoop) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const int nrow = 40;
  std::vector<int> map(nrow);
  for (int i = 0; i < nrow; ++i) map[i] = (7 * i + 3) % nrow; /* a permutation */
  for (int len = 0; len <= 11; ++len)
    for (int off = 0; off < 4; ++off) {
      SCOPED_TRACE("tail " + std::to_string(len) + " offset " + std::to_string(off));
      std::vector<int32_t> sub(off + len);
      std::vector<double> val(off + len);
      std::vector<int> rows(nrow);
      for (int i = 0; i < nrow; ++i) rows[i] = i;
      std::shuffle(rows.begin(), rows.end(), g);
      for (int q = 0; q < off + len; ++q) sub[q] = rows[q], val[q] = u(g);
      const double w1 = u(g), w2 = u(g);
      std::vector<double> base1(nrow), base2(nrow);
      for (int i = 0; i < nrow; ++i) base1[i] = u(g), base2[i] = u(g);
      std::vector<double> ref1 = base1, ref2 = base2, got1 = base1, got2 = base2;
      for (int q = off; q < off + len; ++q) ref1[map[sub[q]]] += w1 * val[q];
      kktfac_scatter(got1.data(), map.data(), sub.data(), val.data(), off, off + len, w1);
      EXPECT_EQ(memcmp(ref1.data(), got1.data(), sizeof(double) * nrow), 0);
      ref1 = base1, got1 = base1;
      for (int q = off; q < off + len; ++q) {
        ref1[map[sub[q]]] += w1 * val[q];
        ref2[map[sub[q]]] += w2 * val[q];
      }
      kktfac_scatter2(got1.data(), got2.data(), map.data(), sub.data(), val.data(), off, off + len,
                      w1, w2);
      EXPECT_EQ(memcmp(ref1.data(), got1.data(), sizeof(double) * nrow), 0);
      EXPECT_EQ(memcmp(ref2.data(), got2.data(), sizeof(double) * nrow), 0);
    }
}

struct FillCase {
  const char *name;
  Amat (*make)(unsigned);
  int route;      /* what the dispatch picks with arow */
  bool chunkcut;  /* a chunk boundary falls inside a supernode */
};

/* Each fill twin stores the serial fill's matrix (1e-14 relative: the
 * order of the additions differs) and M itself (1e-12). */
TEST(KktfacThreads, FillTwinsStoreTheSerialMatrix) {
  PoolGuard guard;
  const FillCase cases[] = {{"banded", bandedA, 1, true}, {"blocks", blockA, 3, false}};
  for (const FillCase &fc : cases) {
    SCOPED_TRACE(fc.name);
    const Amat A = fc.make(41);
    const std::vector<double> D = randomD(A.n, 3.0, 43);
    const Dense M = normalM(A, D);
    use_threads(8);
    CountingMM cm;
    {
      Normal ne(A, cm.mm, 0, 1);
      ASSERT_EQ(ne.rc, 0);
      ASSERT_GT(ne.kk->stat.amaxsze, 1000);
      symface *sf = ne.kk->sf;
      use_threads(1);
      ne.form(D);
      const Dense S1 = storedM(sf, A.m);
      EXPECT_LE(maxrel(S1, M), 1e-12);
      if (fc.chunkcut) {
        /* some chunk of a 4-thread team starts inside a wide supernode */
        bool inside = false;
        std::vector<int> map(A.m);
        for (int s : chunkstarts(A.m, 4)) {
          if (s == 0) continue;
          double *st = nullptr;
          int total = 0, ncols = 0;
          symface_colmap(sf, s - 1, map.data(), &st, &total, &ncols, 1);
          inside = inside || ncols > 1;
        }
        EXPECT_TRUE(inside);
      }
      for (int t : {1, 2, 4, 8}) {
        use_threads(t);
        for (int variant = 0; variant < 3; ++variant) {
          SCOPED_TRACE("t=" + std::to_string(t) + " variant " + std::to_string(variant));
          /* what an earlier forming left must not show through */
          std::fill(sf->lval, sf->lval + sf->nzl, 1e300);
          int count = 0;
          const double *d = prepare(ne, D, &count);
          int *iw = ne.iw.data();
          double *rw = ne.rw.data() + A.n;
          const int64_t r0 = kthread_regioncount();
          if (variant == 0) {
            EXPECT_EQ(pkktfac_fillroute(ne.kk, count, ne.arow.a), t == 1 ? 0 : fc.route);
            EXPECT_EQ(pkktfac_fillroute(ne.kk, count, nullptr), t == 1 ? 0 : 2);
            pkktfac_fillcols(ne.kk, d, ne.acol.a, iw, rw);
          } else if (variant == 1) {
            pkktfac_fillrows(ne.kk, d, ne.acol.a, ne.arow.a, iw, rw);
          } else {
            if (!sf->schok) continue;
            pkktfac_filltrees(ne.kk, d, ne.acol.a, ne.arow.a, iw, rw);
          }
          /* one region per twin on a team, none at one thread */
          EXPECT_EQ(kthread_regioncount() - r0, t == 1 ? 0 : 1);
          const Dense S = storedM(sf, A.m);
          EXPECT_LE(maxrel(S, S1), 1e-14);
          EXPECT_LE(maxrel(S, M), 1e-12);
        }
      }
      if (fc.route == 3) {
        EXPECT_EQ(sf->schok, 1);
      }
      /* factored after a threaded forming, the factor holds M */
      use_threads(4);
      ASSERT_EQ(ne.factor(D), 0);
      EXPECT_LE(maxrel(rebuiltM(sf, A.m), M), 1e-10);
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
  use_threads(1);
}

}  // namespace

namespace {

struct VecCase {
  const char *name;
  Vecs h, x, y;
  std::vector<double> hw, xw;
};

std::vector<VecCase> veccases(int n) {
  std::vector<VecCase> cs;
  cs.push_back({"disjoint", {vec({3, 9, 40}, 1.0), vec({5, 77}, -0.5)}, {}, {}, {0.7, 1.3}, {}});
  cs.push_back(
      {"overlapping", {vec({3, 9, 40}, 1.0), vec({9, 77, 120}, 0.5)}, {}, {}, {0.7, 1.3}, {}});
  cs.push_back({"cancelling pair", {vec({3, 9, 40}, 1.0), vec({3, 9, 40}, 2.0)}, {}, {},
                {0.8, -0.8}, {}});
  /* nearly equal members: their difference term is small against each */
  std::vector<Entry> h0 = vec({3, 9, 40, 77}, 1.0), h1 = h0;
  for (size_t i = 0; i < h1.size(); ++i) h1[i].second += 1e-6 * (1.0 + i);
  /* a third vector sharing a column keeps the vectors overlapping, so
   * that the pass forms the vector terms alone */
  cs.push_back({"close cancelling pair", {h0, h1, vec({9, 120}, 0.5)}, {}, {}, {0.8, -0.8, 1e-9},
                {}});
  /* twelve vectors over one column list: chains of 10 and 2 (one node
   * each, an accumulator per member), beside a vector of their own */
  VecCase chains{"chains of 10 and 2", {vec({9, 120}, 0.5)}, {}, {}, {0.3}, {}};
  for (int k = 0; k < 12; ++k) {
    chains.h.push_back({{3, 1.0 + 0.1 * k}, {9, 0.5 - 0.05 * k}, {40, 0.25 * (k % 3)}});
    chains.hw.push_back(0.1 + 0.05 * k);
  }
  cs.push_back(chains);
  VecCase many{"n + 7 vectors", {}, {}, {}, {}, {}};
  for (int k = 0; k < n + 7; ++k) {
    std::vector<Entry> v = vec({k % n, (k * 7 + 3) % n}, 0.1 + 0.001 * k);
    std::sort(v.begin(), v.end());
    if (v[0].first == v[1].first) v.pop_back();
    many.h.push_back(v);
    many.hw.push_back(0.01 * (1 + k % 5));
  }
  cs.push_back(many);
  /* one pair with x_k empty, one with both empty, one whose vectors
   * share a column */
  cs.push_back({"second kind", {}, {vec({4, 11}, 1.0), {}, vec({30}, 2.0), {}, vec({50, 51}, 0.7)},
                {vec({11, 60}, 0.5), vec({8, 9}, 1.0), vec({31, 99}, -1.0), {}, vec({51, 52}, 1.5)},
                {}, {0.6, 5.0, 0.3, 2.0, -0.4}});
  return cs;
}

/* The extra-vector twins add the serial terms: formed on a cleared
 * storage they agree to 1e-14 at every team (a thread that moves its
 * lists past the rows of others queues the nodes of a row in another
 * order, so sums meeting in one entry are added in another order).  The
 * regions show which pass ran: none at one thread, one for the disjoint
 * pass, one per batch of at most n vectors.  The whole M against the
 * dense one. */
TEST(KktfacThreads, VectorTwinsAddTheSerialTerms) {
  PoolGuard guard;
  const Amat A = randomA(200, 600, 3, 91);
  const int m = A.m, n = A.n;
  const std::vector<double> D = randomD(n, 2.0, 17);
  for (const VecCase &vc : veccases(n)) {
    SCOPED_TRACE(vc.name);
    use_threads(8);
    CountingMM cm;
    {
      Sp acol(A.cols, m, cm.mm), arow(A.rows(), n, cm.mm);
      std::unique_ptr<Sp> H, X, Y;
      if (!vc.h.empty()) H.reset(new Sp(vc.h, n, cm.mm));
      if (!vc.x.empty()) X.reset(new Sp(vc.x, n, cm.mm)), Y.reset(new Sp(vc.y, n, cm.mm));
      kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 1);
      int out = 0;
      ASSERT_EQ(kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, H ? H->a : nullptr,
                                 X ? X->a : nullptr, Y ? Y->a : nullptr, nullptr, nullptr,
                                 nullptr, 1, acol.a, arow.a, nullptr, nullptr, &out),
                0);
      ASSERT_GT(kk->stat.amaxsze, 1000);
      symface *sf = kk->sf;
      int il = 0, rl = 0;
      kktfac_getwsze(kk, &il, &rl);
      std::vector<int> iw(il);
      std::vector<double> rw(rl);
      int *colpos = iw.data(), *collink = colpos + n, *rowhead = colpos + 2 * n;
      /* the vector terms alone, as the team forms them */
      int64_t hregions = 0, xregions = 0;
      auto terms = [&]() {
        double *d = const_cast<double *>(D.data());
        if (symface_getaux(sf) || kk->nhvec != 0) {
          std::copy(D.begin(), D.end(), rw.begin());
          d = rw.data();
        }
        symface_setdouble(sf);
        int count = 0;
        kktfac_formprep(kk, D.data(), nullptr, d, acol.a, H ? H->a : nullptr,
                        (double *)symface_getdiag(sf), colpos, rowhead, collink,
                        (double *)symface_getwork(sf), &count, nullptr);
        if (kk->nhvec >= 0) symface_zeronum(sf);
        const int64_t r0 = kthread_regioncount();
        if (H)
          kktfac_formhvec(kk, d, acol.a, H->a, vc.hw.data(), rowhead, collink, colpos, nullptr,
                          rw.data() + n);
        const int64_t r1 = kthread_regioncount();
        if (X)
          kktfac_formxvec(kk, acol.a, X->a, Y->a, vc.xw.data(), rowhead, collink, colpos,
                          rw.data() + n);
        hregions = r1 - r0;
        xregions = kthread_regioncount() - r1;
        return storedM(sf, m);
      };
      auto batches = [&](size_t cnt) { return (int64_t)((cnt + n - 1) / n); };
      /* what an earlier forming left must not show through */
      auto junk = [&]() { std::fill(sf->lval, sf->lval + sf->nzl, 1e300); };
      use_threads(1);
      const Dense S1 = terms();
      EXPECT_EQ(hregions + xregions, 0);
      if (std::string(vc.name) == "close cancelling pair") {
        /* hw·[(A·h₀)(A·h₀)ᵀ − (A·h₁)(A·h₁)ᵀ] in closed form with δ = h₁ − h₀:
         * −hw·[(A·h₀)(A·δ)ᵀ + (A·δ)(A·h₀)ᵀ + (A·δ)(A·δ)ᵀ]; formed as two
         * rank-one terms it would carry an error of eps·|A·h₀|², 1e-11 of
         * the difference here */
        const int *chain = (const int *)symface_getaux(sf);
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain[n], -(1 + 1));
        std::vector<double> a(m, 0.0), e(m, 0.0);
        for (size_t i = 0; i < vc.h[0].size(); ++i)
          for (auto &x : A.cols[vc.h[0][i].first]) {
            a[x.first] += vc.h[0][i].second * x.second;
            e[x.first] += (vc.h[1][i].second - vc.h[0][i].second) * x.second;
          }
        std::vector<double> c(m, 0.0);
        for (auto &x : vc.h[2])
          for (auto &y : A.cols[x.first]) c[y.first] += x.second * y.second;
        ASSERT_GT(kk->nhvec, 0);
        Dense T(m, std::vector<double>(m, 0.0));
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j)
            T[i][j] = -vc.hw[0] * (a[i] * e[j] + e[i] * a[j] + e[i] * e[j]) +
                      vc.hw[2] * c[i] * c[j];
        EXPECT_LE(maxrel(S1, T), 1e-13);
      }
      for (int t : {2, 4, 8}) {
        use_threads(t);
        junk();
        const Dense S = terms();
        EXPECT_LE(maxrel(S, S1), 1e-14) << t;
        EXPECT_EQ(hregions, kk->nhvec < 0 ? 1 : batches(vc.h.size())) << t;
        EXPECT_EQ(xregions, batches(vc.x.size())) << t;
        /* the whole matrix */
        junk();
        const int64_t r0 = kthread_regioncount();
        kktfac_formnum(kk, D.data(), nullptr, nullptr, acol.a, arow.a, H ? H->a : nullptr,
                       vc.hw.data(), X ? X->a : nullptr, Y ? Y->a : nullptr, vc.xw.data(),
                       rowhead, collink, colpos, rw.data() + n, rw.data());
        /* the forming ran the main fill on the team unless the disjoint
         * vector pass forms the columns, then the same vector passes */
        EXPECT_EQ(kthread_regioncount() - r0, (kk->nhvec >= 0 ? 1 : 0) + hregions + xregions)
            << t;
        Dense M = normalM(A, D);
        for (size_t k = 0; k < vc.h.size(); ++k) {
          std::vector<double> g(m, 0.0);
          for (auto &e : vc.h[k])
            for (auto &a : A.cols[e.first]) g[a.first] += e.second * a.second;
          for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) M[i][j] += vc.hw[k] * g[i] * g[j];
        }
        for (size_t k = 0; k < vc.x.size(); ++k) {
          std::vector<double> gx(m, 0.0), gy(m, 0.0);
          for (auto &e : vc.x[k])
            for (auto &a : A.cols[e.first]) gx[a.first] += e.second * a.second;
          for (auto &e : vc.y[k])
            for (auto &a : A.cols[e.first]) gy[a.first] += e.second * a.second;
          for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) M[i][j] += vc.xw[k] * (gx[i] * gy[j] + gy[i] * gx[j]);
        }
        EXPECT_LE(maxrel(storedM(sf, m), M), 1e-12) << t;
      }
      kktfac_free(&kk);
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
  use_threads(1);
}

}  // namespace

namespace {

/* The dense slots filled on the team hold the serial values and signs bit
 * for bit (three dense columns, one with a negative weight, one with 0). */
TEST(KktfacThreads, DenseSlotsFilledOnTheTeamAsSerially) {
  PoolGuard guard;
  Amat A = randomA(300, 900, 3, 53);
  for (int k = 0; k < 4; ++k) {
    A.cols[k].clear();
    for (int r = k; r < 300; r += 2) A.cols[k].push_back({r, 1.0 + 0.003 * r});
  }
  std::vector<double> D = randomD(A.n, 2.0, 59);
  D[1] = -2.0;
  D[2] = 0.0;
  use_threads(8);
  CountingMM cm;
  {
    Normal ne(A, cm.mm, 40, 1);
    ASSERT_EQ(ne.rc, 0);
    symface *sf = ne.kk->sf;
    ASSERT_GT(sf->ndense, 2);
    const symschur *sc = sf->schur;
    auto slots = [&]() {
      std::vector<double> v;
      for (int k = 0; k < sf->ndense; ++k) {
        v.push_back(sc->wgt[k]);
        v.insert(v.end(), sc->col[k].val, sc->col[k].val + sc->col[k].cnt);
      }
      return v;
    };
    use_threads(1);
    ne.form(D);
    const std::vector<double> v1 = slots();
    for (int t : {2, 4, 8}) {
      use_threads(t);
      std::fill(ne.rw.begin(), ne.rw.end(), 1e300);
      for (int k = 0; k < sf->ndense; ++k)
        std::fill(sc->col[k].val, sc->col[k].val + sc->col[k].cnt, 1e300);
      ne.form(D);
      const std::vector<double> v = slots();
      ASSERT_EQ(v.size(), v1.size());
      EXPECT_EQ(std::memcmp(v.data(), v1.data(), v.size() * sizeof(double)), 0) << t;
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
  use_threads(1);
}

}  // namespace

namespace {

/* A first-kind vector dense enough for the Schur part, with a column of
 * class 3 (ownterm 0) in it: the column's slot is linked to the vector and
 * its weight split between the sparse and the dense part; the factor
 * solves M = A·D⁻¹·Aᵀ + hw·(A·h)(A·h)ᵀ at 1 and 4 threads. */
TEST(KktfacThreads, DenseVectorWithAClassThreeColumn) {
  PoolGuard guard;
  const Amat A = randomA(200, 600, 3, 61);
  const int m = A.m, n = A.n;
  std::vector<Entry> h;
  for (int j = 100; j < 220; j += 2) h.push_back({j, 0.2 + 0.01 * j});
  const std::vector<double> hw = {0.9};
  std::vector<int> own(n, 1);
  own[120] = 0;
  const std::vector<double> D = randomD(n, 2.0, 67);
  Dense M = normalM(A, D);
  std::vector<double> g(m, 0.0);
  for (auto &e : h)
    for (auto &a : A.cols[e.first]) g[a.first] += e.second * a.second;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) M[i][j] += hw[0] * g[i] * g[j];
  for (int t : {1, 4}) {
    SCOPED_TRACE(t);
    use_threads(t);
    CountingMM cm;
    {
      Sp acol(A.cols, m, cm.mm), arow(A.rows(), n, cm.mm), H({h}, n, cm.mm);
      kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 1);
      kktfac_putdense(kk, 40);
      int out = 0;
      ASSERT_EQ(kktfac_autosetup(kk, own.data(), 0, nullptr, nullptr, H.a, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 1, acol.a, arow.a, nullptr, nullptr,
                                 &out),
                0);
      const symschur *sc = kk->sf->schur;
      ASSERT_NE(sc, nullptr);
      int linked = 0;
      for (int s = 0; s < kk->sf->ndense; ++s) linked += sc->schurlink[s] > 0;
      EXPECT_GT(linked, 0);
      EXPECT_NE(sc->schurcorr, nullptr);
      int il = 0, rl = 0;
      kktfac_getwsze(kk, &il, &rl);
      std::vector<int> iw(il);
      std::vector<double> rw(rl);
      ASSERT_EQ(kktfac_numfac(kk, own.data(), D.data(), nullptr, 0, nullptr, nullptr, nullptr,
                              hw.data(), H.a, nullptr, nullptr, nullptr, nullptr, nullptr, acol.a,
                              arow.a, il, iw.data(), rl, rw.data()),
                0);
      const double rho = solverho(kk, M);
      EXPECT_GE(rho, 0.0);
      EXPECT_LE(rho, 1e-12);
      kktfac_free(&kk);
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
  use_threads(1);
}

}  // namespace

namespace {

/* The debug check of the forming's writes: kktfac_maprow inverts the
 * column map of every factor column and is -1 beyond the column. */
TEST(KktfacThreads, StructureCheckInvertsTheColumnMap) {
  PoolGuard guard;
  use_threads(4);
  const Amat A = bandedA(71);
  CountingMM cm;
  {
    Normal ne(A, cm.mm, 0, 1);
    ASSERT_EQ(ne.rc, 0);
    const symface *sf = ne.kk->sf;
    std::vector<int> map(A.m, -1);
    for (int k = 0; k < A.m; ++k) {
      double *st = nullptr;
      int total = 0, ncols = 0;
      symface_colmap(sf, k, map.data(), &st, &total, &ncols, !symface_ispermuted(sf));
      for (int e = 0; e < total; ++e) {
        const int row = kktfac_maprow(sf, k, e);
        ASSERT_GE(row, 0);
        ASSERT_EQ(map[row], e) << k;
      }
      EXPECT_EQ(kktfac_maprow(sf, k, total), -1);
      EXPECT_EQ(kktfac_maprow(sf, k, -1), -1);
    }
#ifndef NDEBUG
    /* a row outside column 0's structure stops a debug build */
    double *st = nullptr;
    int total = 0, ncols = 0;
    symface_colmap(sf, 0, map.data(), &st, &total, &ncols, !symface_ispermuted(sf));
    std::vector<int> in(A.m, 0);
    for (int e = 0; e < total; ++e) in[kktfac_maprow(sf, 0, e)] = 1;
    int out = 0;
    while (out < A.m && in[out]) ++out;
    ASSERT_LT(out, A.m);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KKTFAC_INSTRUCT(sf, 0, 0, map, out), "");
#endif
  }
  EXPECT_EQ(cm.outstanding(), 0);
  use_threads(1);
}

}  // namespace
