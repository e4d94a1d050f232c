/* The block orderings of a basis on random patterns: the lists stay a
 * permutation with its inverse, the basis list a permutation of itself,
 * the flagged entries are followed, and the block split off is closed as
 * claimed, checked by brute force on the pattern. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "pivot/basord.h"
#include "prf_fixture.h"

namespace {

using namespace prftest;

struct Case {
  Lp lp;
  std::vector<basis> bas;
  std::vector<int> rows, inew;
  int nrowc = 0;
  std::vector<int> flagged; /* rows whose entries are flagged (or the candidate rows) */
};

using Entry = std::pair<int, int>; /* (vt, j) */

Entry entry(const basis &e) { return {e.vt, e.j}; }

std::multiset<Entry> entries(const std::vector<basis> &bas) {
  std::multiset<Entry> s;
  for (auto &e : bas) s.insert(entry(e));
  return s;
}

/* m rows, a random sparse A whose first columns are triangular (so that
 * blocks exist), a basis with structurals and unit columns stored at the
 * wrong rows, an active part in random order and flagged entries. */
Case make_case(int m, unsigned seed, double unitfrac, double flagfrac, double activefrac) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Case cs;
  const int n = 2 * m + 3;
  cs.lp.resize(m, n);
  for (int j = 0; j < n; ++j) {
    std::set<int> rs;
    if (j < m) {
      rs.insert(j);
      if (j + 1 < m && u(g) < 0.5) rs.insert(j + 1 + (int)(g() % std::max(1, std::min(3, m - j - 1))));
    } else {
      const int len = 1 + (int)(g() % 4);
      for (int t = 0; t < len; ++t) rs.insert((int)(g() % m));
    }
    for (int r : rs)
      if (r < m) cs.lp.cols[j].push_back({r, 1.0 + (double)(g() % 5)});
  }
  cs.rows.resize(m);
  for (int i = 0; i < m; ++i) cs.rows[i] = i;
  std::shuffle(cs.rows.begin(), cs.rows.end(), g);
  cs.nrowc = std::max(1, (int)(activefrac * m));
  cs.inew.resize(m);
  for (int p = 0; p < m; ++p) cs.inew[cs.rows[p]] = p;
  /* entries of the active rows: units of active rows and distinct
   * structurals, shuffled over the active rows */
  std::vector<basis> act;
  std::vector<int> cols(n);
  for (int j = 0; j < n; ++j) cols[j] = j;
  std::shuffle(cols.begin(), cols.end(), g);
  int nextcol = 0;
  for (int p = 0; p < cs.nrowc; ++p) {
    const int i = cs.rows[p];
    if (u(g) < unitfrac)
      act.push_back({u(g) < 0.5 ? PIV_SLK : PIV_ART, i});
    else
      act.push_back({PIV_STR, i < m && u(g) < 0.6 ? i : cols[nextcol++ % n]});
  }
  /* distinct structurals */
  std::set<int> used;
  for (auto &e : act)
    if (e.vt == PIV_STR) {
      while (used.count(e.j)) e.j = cols[nextcol++ % n];
      used.insert(e.j);
    }
  std::shuffle(act.begin(), act.end(), g);
  cs.bas.assign(m, basis{PIV_SLK, 0});
  for (int p = 0; p < cs.nrowc; ++p) cs.bas[cs.rows[p]] = act[p];
  for (int p = cs.nrowc; p < m; ++p) cs.bas[cs.rows[p]] = basis{PIV_ART, cs.rows[p]};
  for (int p = 0; p < cs.nrowc; ++p)
    if (u(g) < flagfrac) cs.flagged.push_back(cs.rows[p]);
  return cs;
}

void expect_lists(const Case &cs) {
  const int m = cs.lp.m;
  std::vector<int> sorted = cs.rows;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < m; ++i) ASSERT_EQ(sorted[i], i);
  for (int p = 0; p < m; ++p) ASSERT_EQ(cs.inew[cs.rows[p]], p);
}

struct Mats {
  memman *mm;
  spmat *acol = nullptr, *arow = nullptr;
  Mats(memman *m_, const Lp &lp) : mm(m_) {
    acol = columns_of(mm, lp);
    spmat_transpose(acol, nullptr, 0, 0, &arow);
  }
  ~Mats() {
    spmat_free(&acol);
    spmat_free(&arow);
  }
};

class Basord : public testalloc::MemmanFixture {};

TEST_F(Basord, Blklwr1SplitsOffClosedBlocks) {
  int withblock = 0, runs = 0;
  for (int m : {1, 5, 40, 300, 2000}) {
    for (unsigned seed = 1; seed <= (m > 300 ? 3u : 12u); ++seed) {
      const double unitfrac = (seed % 4) * 0.15, flagfrac = (seed % 3) * 0.2;
      Case cs = make_case(m, seed * 7919u + m, unitfrac, flagfrac, seed % 2 ? 1.0 : 0.7);
      Mats mt(mm, cs.lp);
      const auto before = entries(cs.bas);
      std::multiset<Entry> flaggedentries;
      for (int r : cs.flagged) flaggedentries.insert(entry(cs.bas[r]));
      std::vector<int> active(cs.rows.begin(), cs.rows.begin() + cs.nrowc);
      std::vector<int> rset = cs.flagged;
      std::vector<int> iw(6 * cs.nrowc), invj(cs.lp.n, 0);
      const int nrowc0 = cs.nrowc;
      const int out = basord_blklwr1(nullptr, 0, cs.lp.n, cs.nrowc, cs.inew.data(), cs.rows.data(),
                                     (int)rset.size(), rset.data(), mt.arow, mt.acol,
                                     cs.bas.data(), (int)iw.size(), iw.data(), (int)invj.size(),
                                     invj.data());
      ++runs;
      ASSERT_GE(out, 0);
      ASSERT_LE(out, nrowc0);
      expect_lists(cs);
      EXPECT_EQ(entries(cs.bas), before);
      EXPECT_TRUE(std::all_of(invj.begin(), invj.end(), [](int v) { return v == 0; }));
      /* the rows taken out are the active ones at the tail */
      const int left = nrowc0 - out;
      std::set<int> act0(active.begin(), active.end());
      for (int p = 0; p < nrowc0; ++p) EXPECT_TRUE(act0.count(cs.rows[p]));
      /* rset: the rows holding the flagged entries, all still active */
      EXPECT_EQ(rset.size(), cs.flagged.size());
      std::multiset<Entry> now;
      for (int r : rset) {
        now.insert(entry(cs.bas[r]));
        EXPECT_LT(cs.inew[r], left);
      }
      EXPECT_EQ(now, flaggedentries);
      /* taken-out rows hold their own unit column or a block column */
      std::set<int> blkrows, blkcols;
      for (int p = left; p < nrowc0; ++p) {
        const int r = cs.rows[p];
        const basis &e = cs.bas[r];
        if (e.vt == PIV_STR) {
          blkrows.insert(r);
          blkcols.insert(e.j);
        } else {
          EXPECT_EQ(e.j, r);
        }
      }
      for (int p = 0; p < left; ++p) {
        const basis &e = cs.bas[cs.rows[p]];
        /* a unit column left active is a flagged one */
        if (e.vt != PIV_STR) {
          EXPECT_TRUE(std::find(rset.begin(), rset.end(), cs.rows[p]) != rset.end());
        }
      }
      /* the block's columns touch no active row outside the block */
      for (int c : blkcols)
        for (auto &en : cs.lp.cols[c]) {
          const int pr = cs.inew[en.first];
          EXPECT_FALSE(pr < left) << "column " << c << " reaches active row " << en.first;
        }
      if (!blkcols.empty()) ++withblock;
    }
  }
  EXPECT_GT(withblock, runs / 3);
}

TEST_F(Basord, Blklwr1WithoutCandidatesFinishesTheHomeRows) {
  Lp lp;
  lp.resize(5, 2);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{1, 1.0}};
  Mats mt(mm, lp);
  /* slack of row 2 at row 0, artificial of row 0 at row 2, the others
   * home; row 4's entry flagged */
  std::vector<basis> bas = {{PIV_SLK, 2}, {PIV_ART, 1}, {PIV_ART, 0}, {PIV_SLK, 3}, {PIV_ART, 4}};
  std::vector<int> rows = {0, 1, 2, 3, 4}, inew = {0, 1, 2, 3, 4}, rset = {4};
  std::vector<int> iw(30), invj(2, 0);
  const int out = basord_blklwr1(nullptr, 0, 2, 5, inew.data(), rows.data(), 1, rset.data(),
                                 mt.arow, mt.acol, bas.data(), 30, iw.data(), 2, invj.data());
  EXPECT_EQ(out, 4);
  EXPECT_EQ(rows[0], 4);
  EXPECT_EQ(rset, std::vector<int>{4});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(bas[i].j, i);
    EXPECT_EQ(inew[rows[i]], i);
  }
  EXPECT_EQ(bas[0].vt, PIV_ART);
  EXPECT_EQ(bas[2].vt, PIV_SLK);
}

TEST_F(Basord, BlkuprSplitsOffRowClosedBlocks) {
  int withblock = 0, runs = 0;
  for (int m : {1, 6, 50, 400, 2000}) {
    for (unsigned seed = 1; seed <= (m > 400 ? 3u : 12u); ++seed) {
      Case cs = make_case(m, seed * 104729u + m, (seed % 4) * 0.1, 0.0, seed % 2 ? 1.0 : 0.8);
      Mats mt(mm, cs.lp);
      std::mt19937 g(seed);
      /* candidates: a random part of the active rows; the lead a prefix */
      std::vector<int> cset;
      for (int p = 0; p < cs.nrowc; ++p)
        if (g() % 4 != 0) cset.push_back(cs.rows[p]);
      const int nlead = std::max(0, cs.nrowc - (int)(g() % 3));
      std::set<int> candcols;
      for (int r : cset)
        if (cs.bas[r].vt == PIV_STR) candcols.insert(cs.bas[r].j);
      std::set<int> lead(cs.rows.begin(), cs.rows.begin() + nlead);
      /* rows whose unit column is a candidate leave the lead */
      for (int r : cset)
        if (cs.bas[r].vt != PIV_STR) lead.erase(cs.bas[r].j);
      const auto before = entries(cs.bas);
      std::vector<int> iw(7 * cs.nrowc);
      const int blk = basord_blkupr(nullptr, m, cs.lp.n, cs.nrowc, nlead, cs.inew.data(),
                                    cs.rows.data(), (int)cset.size(), cset.data(), mt.arow,
                                    mt.acol, cs.bas.data(), (int)iw.size(), iw.data());
      ++runs;
      ASSERT_GE(blk, 0);
      expect_lists(cs);
      EXPECT_EQ(entries(cs.bas), before);
      std::set<int> blkrows, blkcols;
      for (int p = cs.nrowc - blk; p < cs.nrowc; ++p) {
        const int r = cs.rows[p];
        blkrows.insert(r);
        EXPECT_TRUE(lead.count(r)) << "block row " << r << " outside the lead";
        ASSERT_EQ(cs.bas[r].vt, PIV_STR);
        EXPECT_TRUE(candcols.count(cs.bas[r].j));
        blkcols.insert(cs.bas[r].j);
      }
      EXPECT_EQ((int)blkcols.size(), blk);
      /* the block's rows touch no candidate column outside the block */
      for (int c : candcols) {
        if (blkcols.count(c)) continue;
        for (auto &en : cs.lp.cols[c]) EXPECT_FALSE(blkrows.count(en.first)) << "column " << c;
      }
      if (blk > 0) ++withblock;
    }
  }
  EXPECT_GT(withblock, runs / 3);
}

void shortwork() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Case cs = make_case(4, 3, 0.0, 0.0, 1.0);
  Mats mt(mm, cs.lp);
  std::vector<int> iw(27);
  basord_blkupr(nullptr, 4, cs.lp.n, 4, 4, cs.inew.data(), cs.rows.data(), 0, nullptr, mt.arow,
                mt.acol, cs.bas.data(), 27, iw.data());
}

void flagoutside() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Case cs = make_case(4, 3, 0.0, 0.0, 1.0);
  Mats mt(mm, cs.lp);
  std::vector<int> iw(24), invj(cs.lp.n, 0), rset = {cs.rows[3]};
  basord_blklwr1(nullptr, 0, cs.lp.n, 3, cs.inew.data(), cs.rows.data(), 1, rset.data(), mt.arow,
                 mt.acol, cs.bas.data(), 24, iw.data(), cs.lp.n, invj.data());
}

TEST(BasordDeath, Checks) {
  EXPECT_EXIT(shortwork(), ::testing::ExitedWithCode(1),
              "Modul: basord\nProc\\.: basord_blkupr\n.*Mes\\. : Work space$");
  EXPECT_EXIT(flagoutside(), ::testing::ExitedWithCode(1),
              "rset\\[k\\]=[0-9]+  k=0  nrowc=3 inew\\[rset\\[k\\]\\]=3\n.*Mes\\. : rset "
              "inew\\[rset\\[k\\]\\]>=nrowc $");
}

}  // namespace
