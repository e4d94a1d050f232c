/* The thread schedule of the supernodal tree: none for one thread; for
 * several, the walk of the threaded factorization (the task groups, then
 * the moved roots by level runs, then the levels above the cut) meets each
 * supernode exactly once and after all of its descendants, and the nodes
 * of one run or one level are independent; the groups go to threads each
 * exactly once.  The whole-tree balance test on given works. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chfac/chfac_support.h"
#include "kfac/symface_int.h"

using namespace chtest;

namespace {


/* The parent supernode of s, ns for the dense block, -1 for a root. */
int parentof(const symface *f, int s) {
  if (f->snsub[s] == 0) return -1;
  const int r = f->ssub[s][0] - 1;
  return r >= f->nsparse ? f->nsuper : f->colsuper[r];
}

/* Where a node is processed: phase 0 group g at position q, phase 1 run
 * r, phase 2 level L. */
struct Slot {
  int phase = -1, index = 0, pos = 0;
};

/* No node of the set is an ancestor of another. */
void independent(const symface *f, const std::vector<int> &nodes, const std::string &what) {
  std::vector<char> in(f->nsuper, 0);
  for (int s : nodes) in[s] = 1;
  for (int s : nodes)
    for (int p = parentof(f, s); p >= 0 && p < f->nsuper; p = parentof(f, p))
      ASSERT_FALSE(in[p]) << what << ": " << p << " above " << s;
}

/* The schedule checks for the factor object of team T. */
void checkschedule(const symface *f, int T, const std::string &what) {
  const int ns = f->nsuper;
  ASSERT_GT(f->schngrp, 0) << what;
  std::vector<Slot> slot(ns);
  int dense = 0; /* times the dense block is in a group */
  /* groups */
  for (int g = 0; g < f->schngrp; ++g)
    for (int q = f->schgrp[g]; q < f->schgrp[g + 1]; ++q) {
      const int c = f->schnode[q];
      if (c == f->nsparse) {
        ++dense;
        ASSERT_EQ(q, f->schgrp[g + 1] - 1) << what << ": the dense block ends its group";
        continue;
      }
      const int s = f->colsuper[c];
      ASSERT_EQ(f->sfirst[s], c) << what;
      ASSERT_EQ(slot[s].phase, -1) << what << ": supernode " << s << " twice";
      slot[s] = {0, g, q};
    }
  EXPECT_EQ(dense, f->schok && f->densesize > 0 ? 1 : 0) << what;
  /* moved roots, level runs */
  int run = -1;
  std::vector<std::vector<int>> runs;
  for (int q = 0; q < f->schncol; ++q) {
    const int e = f->schcol[q];
    if (e < 0 || q == 0) {
      ASSERT_LT(e, 0) << what << ": a run opens with a negative entry";
      ++run;
      runs.emplace_back();
    }
    const int s = f->colsuper[(e < 0 ? -e : e) - 1];
    ASSERT_EQ(slot[s].phase, -1) << what << ": supernode " << s << " twice";
    slot[s] = {1, run, q};
    runs.back().push_back(s);
  }
  for (auto &r : runs) independent(f, r, what + " run");
  /* levels above the cut */
  {
    int pos = 0;
    for (int L = 0; L < f->schnlev; ++L) {
      std::vector<int> lev;
      for (int q = 0; q < f->schlevcnt[L]; ++q) lev.push_back(f->colsuper[f->schlist[pos + q] - 1]);
      ASSERT_LE(f->schlevsel[L], f->schlevcnt[L]) << what;
      if (L >= f->schnsel && !f->schok) {
        for (int s : lev) {
          ASSERT_EQ(slot[s].phase, -1) << what << ": supernode " << s << " twice";
          slot[s] = {2, L, 0};
        }
      }
      independent(f, lev, what + " level");
      pos += f->schlevcnt[L];
    }
    ASSERT_EQ(pos, ns) << what;
  }
  /* every supernode once, after its descendants */
  for (int s = 0; s < ns; ++s) {
    ASSERT_NE(slot[s].phase, -1) << what << ": supernode " << s << " never";
    const int p = parentof(f, s);
    if (p < 0 || p == ns) continue;
    const Slot a = slot[s], b = slot[p];
    if (a.phase == 0 && b.phase == 0) {
      ASSERT_EQ(a.index, b.index) << what << ": parent in another group";
      ASSERT_GT(b.pos, a.pos) << what;
    } else {
      ASSERT_TRUE(b.phase > a.phase || (b.phase == a.phase && b.index > a.index))
          << what << ": supernode " << s << " before its child";
    }
  }
  /* groups to threads: each group once */
  std::vector<int> seen(f->schngrp, 0);
  const int len = T + (f->schngrp > T ? f->schngrp - T : 0);
  for (int k = 0; k < len; ++k) {
    const int g = f->schthr[k];
    if (g < 0) {
      ASSERT_LT(k, T) << what;
      continue;
    }
    ASSERT_LT(g, f->schngrp) << what;
    ++seen[g];
  }
  for (int g = 0; g < f->schngrp; ++g) EXPECT_EQ(seen[g], 1) << what << ": group " << g;
  EXPECT_LE(f->schthrptr[T], len - T) << what;
  for (int t = 0; t < T; ++t) EXPECT_LE(f->schthrptr[t], f->schthrptr[t + 1]) << what;
}

struct Problem {
  std::string name;
  SymMat M;
  bool whole; /* a balanced assignment expected */
};

void run(const std::vector<Problem> &ps, const std::vector<int> &threads) {
  for (const Problem &p : ps) {
    const std::vector<int> perm = ndorder(p.M);
    for (int T : threads) {
      Options o;
      o.perm = perm;
      o.threads = T;
      o.variant = 1;
      Factor F(p.M, o);
      ASSERT_TRUE(F.ok()) << p.name;
      const std::string what = p.name + " threads " + std::to_string(T);
      if (T == 1) {
        EXPECT_EQ(F.f->schngrp, 0) << what;
        EXPECT_EQ(F.f->schncol, 0) << what;
        EXPECT_EQ(F.f->schnlev, 0) << what;
        EXPECT_EQ(F.f->schok, 0) << what;
        EXPECT_EQ(F.f->schlist, nullptr) << what;
        continue;
      }
      EXPECT_EQ(F.f->nthreads, T) << what;
      if (p.whole) {
        EXPECT_EQ(F.f->schok, 1) << what;
      }
      checkschedule(F.f, T, what);
    }
  }
}

void add(std::vector<Problem> *ps, const char *name) {
  mpstest::ColMat A = netlib(name);
  if (A.m > 0) ps->push_back({name, adat(A, 7), false});
}

TEST(ChfacSchedule, EveryNodeOnceAfterItsDescendants) {
  std::vector<Problem> ps;
  ps.push_back({"grid3_30", spd(sordtest::grid3(sanitized ? 12 : 30), 1), false});
  ps.push_back({"disjoint16_40", spd(disjoint(16, sanitized ? 15 : 40), 2), true});
  add(&ps, "pds-06");
  run(ps, {1, 2, 3, 4, 8, 15});
}

TEST(ChfacScheduleLpFull, LargeNormalEquations) {
  std::vector<Problem> ps;
  add(&ps, "qap15");
  run(ps, {2, 3, 4, 8, 15});
}

TEST(ChfacSchedule, WholeTreeBalance) {
  const double six[] = {5, 5, 10, 80, 90, 100};
  EXPECT_EQ(symface_wholebalanced(six, 6, 4), 0); /* 10 < 70/4 */
  EXPECT_EQ(symface_wholebalanced(six, 6, 3), 1);
  const double even[] = {20, 20, 20, 20};
  EXPECT_EQ(symface_wholebalanced(even, 4, 4), 1);
  EXPECT_EQ(symface_wholebalanced(even, 4, 8), 0); /* fewer groups than threads */
  EXPECT_EQ(symface_wholebalanced(even, 4, 1), 0);
  const double edge[] = {17.5, 80, 90, 92.5}; /* mean 70: a quarter is 17.5 */
  EXPECT_EQ(symface_wholebalanced(edge, 4, 4), 1);
}

}  // namespace

namespace {

/* The symbolic factorization with its schedule for four threads, the k-th
 * allocation failing for k = 1, 2, ... until it succeeds: a failure
 * returns 0 (or, where only a shrinking reallocation failed, a complete
 * result) and the object releases every block. */
TEST(ChfacSchedule, AllocationFailure) {
  const SymMat M = spd(sordtest::grid2(20, 20), 4).merged();
  const std::vector<int> perm = ndorder(M);
  kopenmp_setnumthreads(4);
  bool done = false;
  for (long k = 1; k < 400 && !done; ++k) {
    CountingMM cm;
    symface *f = symface_make(1e-13, 1e-12, 0.5, 1, 32, 1024, 0, 0, 0, M.n, nullptr, cm.mm, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<int> cnt(M.n, 0), work(M.n + 1);
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j]) cnt[j] += e.first != j;
    ASSERT_EQ(symface_patstarts(f, cnt.data()), 0);
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j])
        if (e.first != j) {
          ASSERT_EQ(symface_addsub(f, e.first, j), 0);
        }
    ASSERT_EQ(symface_putperm(f, perm.data(), work.data()), 0);
    cm.failat(k);
    const int rc = symface_symfac(f, M.n, 1, 0, 1);
    const bool failed = cm.failed();
    cm.failat(0);
    if (failed) {
      /* a shrinking reallocation may fail and leave the larger block */
      if (rc == 1) {
        EXPECT_GT(f->schngrp, 0) << k;
      }
    } else {
      EXPECT_EQ(rc, 1) << k;
      EXPECT_GT(f->schngrp, 0);
      done = true;
    }
    symface_free(&f);
    EXPECT_EQ(cm.outstanding(), 0) << k;
  }
  kopenmp_setnumthreads(1);
  EXPECT_TRUE(done);
}

}  // namespace
