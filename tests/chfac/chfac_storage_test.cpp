/* Numeric storage: the layout of the block, loading by entries and by
 * columns, reading columns back, and the faults of the loaders. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"

using namespace chtest;

namespace {

/* Entries of column c's stored part, from the symbolic factor. */
int64_t collen(const symface *f, int c) {
  // The leading 1 is the diagonal slot: storedcol lists just the rows below the diagonal, while
  // each column keeps a slot for the diagonal too.
  return 1 + (int64_t)symtest::storedcol(f, c).size();
}

TEST(ChfacStorage, BufferSizeByProcessorAndThreads) {
  const SymMat M = spd(sordtest::grid2(6, 6), 1);
  // The expected size is a per-thread amount chosen by cpucode, times the number of threads: 12
  // with 4 threads gives 4 * 8192 = 32768, and 6 with 2 threads gives 2 * 2048 = 4096.
  struct Case {
    int cpucode, threads, size;
  } cases[] = {{7, 1, 4096}, {6, 1, 2048}, {0, 1, 2048}, {11, 1, 8192}, {12, 4, 32768}, {6, 2, 4096}};
  for (const Case &c : cases) {
    Options o;
    o.cpucode = c.cpucode;
    o.threads = c.threads;
    Factor F(M, o);
    ASSERT_TRUE(F.ok());
    EXPECT_EQ(F.f->thrbufsize, c.size) << c.cpucode << " " << c.threads;
    // Together the three checks pin work2 to the first 64-byte boundary at or after the start of
    // numblk, so fewer than 64 bytes are skipped.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(F.f->work2) % 64, 0u);
    EXPECT_GE((char *)F.f->work2, (char *)F.f->numblk);
    EXPECT_LT((char *)F.f->work2, (char *)F.f->numblk + 64);
  }
}

TEST(ChfacStorage, LayoutInOneBlockAndASecondCall) {
  const SymMat M = spd(sordtest::grid2(12, 9), 2);
  Options o;
  o.cpucode = 7;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  const int n = f->n;
  // The parts follow one another as work2, work, diag, lval, with thrbufsize, n, n and nzl
  // doubles. These offsets hold for the first call; they have to be checked before the second call
  // below, which changes thrbufsize but moves no pointer.
  EXPECT_EQ(f->work, f->work2 + f->thrbufsize);
  EXPECT_EQ(f->diag, f->work + n);
  EXPECT_EQ(f->lval, f->diag + n);
  /* columns in plain order, back to back, the dense block behind */
  int64_t at = 0;
  // at is the running sum of the lengths of the columns before c, so any gap or overlap shows up
  // at the first column behind it, and the total has to come out as nzl.
  for (int c = 0; c < n; ++c) {
    double *start;
    symface_colptr(f, c, &start);
    EXPECT_EQ(start - f->lval, at) << c;
    at += collen(f, c);
  }
  EXPECT_EQ(at, f->nzl);
  /* a second call changes only the buffer size */
  void *blk = f->numblk;
  double *lval = f->lval, *diag = f->diag, *work = f->work, *work2 = f->work2;
  f->cpucode = 12;
  const long calls = testalloc::calls();
  EXPECT_EQ(symface_allocnum(f), 1);
  EXPECT_EQ(testalloc::calls(), calls);
  EXPECT_EQ(f->thrbufsize, 8192);
  EXPECT_EQ(f->numblk, blk);
  EXPECT_EQ(f->lval, lval);
  EXPECT_EQ(f->diag, diag);
  EXPECT_EQ(f->work, work);
  EXPECT_EQ(f->work2, work2);
  EXPECT_EQ(f->numalloc, 1);
}

TEST(ChfacStorage, AllDenseColumns) {
  const int n = 12;
  const SymMat M = spd(sordtest::complete(n), 3);
  Factor F(M, Options());
  ASSERT_TRUE(F.ok());
  // With no sparse column the dense block starts at lval itself, and its columns are a packed
  // lower triangle. Column k lies behind columns of n, n-1, ... entries: for n = 12 and k = 3 the
  // offset is 36 - 3 = 33 = 12 + 11 + 10.
  ASSERT_EQ(F.f->nsparse, 0);
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(F.f->ldcol[k] - F.f->lval, (int64_t)k * n - (int64_t)k * (k - 1) / 2) << k;
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_LE(recon(F.f, F.M), 1e-12);
}

/* A thread schedule of two task groups: the columns of each thread's
 * groups come first, in the order of its groups, then the rest in order. */
TEST(ChfacStorage, ColumnsByThreadGroups) {
  const SymMat M = spd(sordtest::path(40), 4);
  Options o;
  o.identity = true;
  o.reorder = 0;
  o.threads = 2;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  // Supernode 4 has to exist, and some supernodes must stay outside the schedule to test that they
  // follow in plain order.
  ASSERT_GE(f->nsuper, 6);
  const int s0 = 4, s1 = 1, s2 = 3; /* thread 0: s0; thread 1: s1, extra s2 */
  // grp cuts node into three groups: {first column of s0, nsparse}, {first column of s1} and
  // {first column of s2}. The nsparse entry stands for the dense block, which is still expected
  // behind all sparse columns although it is listed in the first group.
  std::vector<int32_t> node = {f->sfirst[s0], f->nsparse, f->sfirst[s1], f->sfirst[s2]};
  std::vector<int32_t> grp = {0, 2, 3, 4}, thr = {0, 1, 2}, thrptr = {0, 0, 1};
  f->schnode = node.data();
  f->schgrp = grp.data();
  f->schthr = thr.data();
  f->schthrptr = thrptr.data();
  f->schngrp = 3;
  // The storage must go first, since symface_allocnum keeps the existing layout when a block is
  // already there. The team is raised again because the Factor constructor left it at one thread.
  symface_freenum(f);
  kopenmp_setnumthreads(2);
  EXPECT_EQ(symface_allocnum(f), 1);
  kopenmp_setnumthreads(1);
  std::vector<int> order = {s0, s1, s2};
  for (int s = 0; s < f->nsuper; ++s)
    if (s != s0 && s != s1 && s != s2) order.push_back(s);
  int64_t at = 0;
  for (int s : order)
    for (int c = f->sfirst[s]; c < f->sfirst[s] + f->swidth[s]; ++c) {
      EXPECT_EQ(f->lcol[c] - f->lval, at) << c;
      at += collen(f, c);
    }
  EXPECT_EQ(f->ldcol[0] - f->lval, at);
  // The arrays are local vectors declared after F, so they are destroyed before it; the factor
  // must not keep pointers to them. The new storage holds no matrix yet, hence the load.
  f->schnode = f->schgrp = f->schthr = f->schthrptr = nullptr;
  f->schngrp = 0;
  F.load();
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_LE(recon(F.f, F.M), 1e-12);
}

TEST(ChfacStorage, PutColumnsAndReadThemBack) {
  const SymMat M = spd(sordtest::grid2(10, 10), 5);
  Options o;
  o.flags.assign(M.n, 0);
  const int excl = 17;
  o.flags[excl] = PF_EXCL;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  const int n = f->n;
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> w(n, 0.0);
  std::vector<std::vector<double>> want(n);
  std::vector<double> wantd(n);
  for (int j = 0; j < n; ++j) {
    std::vector<int> rows = symtest::storedcol(f, j);
    w[j] = u(rng);
    // An excluded column gets D = 1 whatever its diagonal value, but its entries below the
    // diagonal are stored as given. perm turns position j into the input index that the flag was
    // set for.
    wantd[j] = f->perm[j] == excl ? 1.0 : w[j];
    // The diagonal value goes to diag, and its slot in the column itself stays 0.
    want[j].push_back(0.0);
    for (int r : rows) {
      w[r] = u(rng);
      want[j].push_back(w[r]);
    }
    symface_putcol(f, j, w.data());
    // symface_putcol must hand w back all zero; the loop relies on this when it scatters the next
    // column into the same array.
    for (double x : w) ASSERT_EQ(x, 0.0) << j;
  }
  std::vector<int> map(n, -1);
  for (int j = 0; j < n; ++j) {
    double d;
    int cnt;
    std::vector<int> rows(n);
    std::vector<double> vals(n);
    symface_getcol(f, j, &d, &cnt, rows.data(), vals.data());
    EXPECT_EQ(d, wantd[j]);
    ASSERT_EQ(cnt, (int)want[j].size());
    vals.resize(cnt);
    EXPECT_EQ(vals, want[j]) << j;
    double *start;
    int total, len1;
    for (int inputorder : {0, 1}) {
      symface_colmap(f, j, map.data(), &start, &total, &len1, inputorder);
      EXPECT_EQ(total, cnt);
      // len1 counts the entries from the diagonal to the end of the supernode's diagonal block:
      // for a supernode starting at 10 with width 4, column 11 gives 10 + 4 - 11 = 3. In the dense
      // block it is the whole column.
      EXPECT_EQ(len1, j < f->nsparse ? f->sfirst[f->colsuper[j]] + f->swidth[f->colsuper[j]] - j
                                     : n - j);
      for (int e = 0; e < cnt; ++e) {
        const int key = inputorder ? f->perm[rows[e]] : rows[e];
        EXPECT_EQ(map[key], e);
        EXPECT_EQ(start[map[key]], want[j][e]);
        // Taking back each key of the column restores the map for the next call, and a key written
        // for a row outside the column remains and is caught below.
        map[key] = -1;
      }
      for (int x : map) ASSERT_EQ(x, -1);
    }
  }
}

TEST(ChfacStorage, EntriesAddUpAndExcludedColumnsIgnoreThem) {
  const SymMat M = spd(sordtest::grid2(5, 5), 7);
  Options o;
  o.flags.assign(M.n, 0);
  o.flags[3] = PF_EXCL;
  o.identity = true;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  symface_zeronum(f);
  // Both calls name the same symmetric position, once from each triangle, so one entry must hold
  // 2.0 + 0.5 = 2.5.
  insLij(f, 1, 0, 2.0);
  insLij(f, 0, 1, 0.5);
  insLij(f, 6, 6, 3.0);
  symface_adddiag(f, 6, 1.0);
  insLij(f, 4, 3, 9.0); /* column 3 before 4: ignored */
  insLij(f, 3, 3, 9.0);
  int p = f->iperm[0], q = f->iperm[1];
  std::vector<int> rows(f->n);
  std::vector<double> vals(f->n);
  int cnt;
  double d;
  // An off-diagonal entry lives in the column of the smaller position, with the larger one as its
  // row. Positions are looked up through iperm because the symbolic phase may still reorder the
  // identity.
  symface_getcol(f, std::min(p, q), &d, &cnt, rows.data(), vals.data());
  int found = 0;
  for (int e = 0; e < cnt; ++e)
    if (rows[e] == std::max(p, q)) {
      EXPECT_EQ(vals[e], 2.5);
      found += 1;
    }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(f->diag[f->iperm[6]], 4.0);
  double sum = 0.0;
  for (int64_t k = 0; k < f->nzl; ++k) sum += f->lval[k];
  const int c3 = f->iperm[3];
  ASSERT_LT(c3, f->iperm[4]);
  // The sum over all of lval shows that neither the ignored 9.0 nor the diagonal additions left
  // anything there.
  EXPECT_EQ(sum, 2.5);
  EXPECT_EQ(f->diag[c3], 0.0);
  std::vector<double> w(f->n, 0.0);
  // Loading by entries leaves the excluded diagonal at 0, whereas loading by column sets it to 1.
  w[c3] = 5.0;
  symface_putcol(f, c3, w.data());
  EXPECT_EQ(f->diag[c3], 1.0);
}

TEST(ChfacStorageDeath, EntryOutsideTheStructureIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  /* a path: the entry (0, 2) lies outside L under the identity order */
  const SymMat M = spd(sordtest::path(6), 8);
  Options o;
  o.identity = true;
  o.reorder = 0;
  Factor F(M, o);
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  // Column 0 has to be sparse, as a column of the dense block would hold every row below it.
  ASSERT_GE(f->nsparse, 3);
  struct Case {
    int i, j;
    const char *msg;
  } cases[] = {
      {2, 0, "\n rownum=2 is not in colnum=0 in the L"},
      {0, 2, "\n rownum=2 is not in colnum=0 in the L"},
      {-1, 0, "\n rownum=4294967295 is not in colnum=0 in the L"},
      {6, 1, "\n rownum=6 is not in colnum=1 in the L"},
      {1, 6, "\n rownum=1 is not in colnum=6 in the L"},
      {3, -1, "\n rownum=3 is not in colnum=4294967295 in the L"},
  };
  const std::string tail = "\nFatal error\nModul: symface\nProc.: insLij\nLine : 0\nMes. :  fault index";
  // A pair in range is reported with the smaller position as the column, so (0, 2) and (2, 0) give
  // the same text; a pair with an index out of range is reported as given. Indices print as
  // unsigned, so -1 reads 4294967295. The dup2 in the child sends stdout to stderr, the only
  // stream the death test matches.
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          insLij(f, c.i, c.j, 1.0);
        },
        ::testing::ExitedWithCode(1), std::string(c.msg) + tail)
        << c.i << " " << c.j;
  }
  EXPECT_EXIT(
      {
        dup2(2, 1);
        symface_adddiag(f, 6, 1.0);
      },
      ::testing::ExitedWithCode(1), "rownum=6 is not in colnum=6 in the L\nFatal error\nModul: symface\nProc.: symface_adddiag");
}

TEST(ChfacStorage, AllocationFailureLeavesNoStorage) {
  const SymMat M = spd(sordtest::grid2(8, 8), 9).merged();
  // Run k lets the k-th allocation of the symbolic phase fail. The loop ends with the first run
  // that has no k-th allocation left to fail.
  for (long k = 1;; ++k) {
    CountingMM cm;
    symface *f = symface_make(1e-12, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, M.n, nullptr, cm.mm, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<int> cnt(M.n, 0);
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j]) cnt[j] += e.first != j;
    ASSERT_EQ(symface_patstarts(f, cnt.data()), 0);
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j])
        if (e.first != j) {
          ASSERT_EQ(symface_addsub(f, e.first, j), 0);
        }
    std::vector<int> work(M.n), id(M.n);
    for (int i = 0; i < M.n; ++i) id[i] = i;
    ASSERT_EQ(symface_putperm(f, id.data(), work.data()), 0);
    // Armed only here, so that the setup above does not count.
    cm.failat(k);
    const int rc = symface_symfac(f, M.n, 1, 1, 1);
    const bool failed = cm.failed();
    cm.failat(0);
    /* a failing shrink of a block is no failure */
    EXPECT_TRUE(rc == 1 || failed) << k;
    EXPECT_EQ(f->numalloc, rc) << k;
    EXPECT_EQ(f->diag, rc == 1 ? f->work + M.n : nullptr) << k;
    symface_free(&f);
    EXPECT_EQ(cm.outstanding(), 0) << k;
    if (!failed) break;
  }
}

}  // namespace

namespace {

TEST(ChfacStorage, ZeroSupernodesClearsTheirValues) {
  Factor F(spd(sordtest::grid2(9, 9), 10), Options());
  ASSERT_TRUE(F.ok());
  symface *f = F.f;
  EXPECT_EQ(F.numfac(), 0);
  /* every other supernode, then the dense block */
  std::vector<int32_t> list;
  // A supernode is named by its first column, and the dense block by nsparse.
  for (int s = 0; s < f->nsuper; s += 2) list.push_back(f->sfirst[s]);
  chfac_zerosuper(f, f->nsparse, (int)list.size(), list.data());
  for (int c = 0; c < f->n; ++c) {
    int cnt;
    std::vector<double> vals(f->n);
    symface_getcol(f, c, nullptr, &cnt, nullptr, vals.data());
    const bool cleared = c < f->nsparse && f->colsuper[c] % 2 == 0;
    for (int e = 0; e < cnt; ++e) {
      if (cleared) {
        EXPECT_EQ(vals[e], 0.0) << c;
      } else if (e == 0) {
        // A column that was not listed keeps the unit diagonal from the factorization.
        EXPECT_EQ(vals[e], 1.0) << c;
      }
    }
  }
  const int32_t dense = f->nsparse;
  chfac_zerosuper(f, f->nsparse, 1, &dense);
  for (int64_t k = f->ldcol[0] - f->lval; k < f->nzl; ++k) ASSERT_EQ(f->lval[k], 0.0);
}

}  // namespace
