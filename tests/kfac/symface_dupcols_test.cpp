/* Duplicate columns: fixed cases, random matrices against a brute-force
 * comparison of every pair, and allocation failure. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "kfac/symface_support.h"

namespace {

using symtest::CountingMM;
using symtest::SpMat;

/* Columns with values; the rows ascending. */
struct ValCols {
  int m = 0;
  std::vector<std::vector<int>> rows;
  std::vector<std::vector<double>> vals;
  void add(std::vector<int> r, std::vector<double> v) {
    rows.push_back(std::move(r));
    vals.push_back(std::move(v));
  }
};

// One run's return value and the map it left. In the map a head holds -(next + 1), or -(own index
// + 1) when it is alone; a member holds next + 1, and the last member holds 0.
struct DupRun {
  int result = -1;
  std::vector<int> map;
};

/* The columns as a spmat with their values. */
struct Loaded {
  SpMat A;
  Loaded(const ValCols &c, memman *mm) : A(c.rows, c.m, mm) {
    // k runs on across the columns and is not reset, because A.val is one array holding the
    // columns' values one after another.
    for (size_t j = 0, k = 0; j < c.rows.size(); ++j)
      for (size_t q = 0; q < c.rows[j].size(); ++q, ++k) A.val[k] = c.vals[j][q];
  }
};

// Without an entry map it starts from all zeros, which offers every column for merging. The
// workspace of 3n + 1 ints is filled with -5, so the results cannot lean on cleared memory.
DupRun rundup(const spmat *a, int n, int m, memman *mm, int values, double tol,
           const std::vector<int> *entry) {
  DupRun r;
  r.map = entry ? *entry : std::vector<int>(n, 0);
  std::vector<int> work(3 * (size_t)n + 1, -5);
  r.result = symface_dupcols(a, n, m, r.map.data(), work.data(), values, tol, mm);
  return r;
}

DupRun dup(const ValCols &c, memman *mm, int values, double tol = 1e-9,
        const std::vector<int> *entry = nullptr) {
  // The matrix lives only for this call, so what it took from mm is given back before the caller
  // checks the outstanding count.
  Loaded l(c, mm);
  return rundup(l.A.a, (int)c.rows.size(), c.m, mm, values, tol, entry);
}

/* The classes of a map: chain from each head; -1 for a column in no chain
 * visited from a head (a map fault). */
std::vector<std::vector<int>> chains(const std::vector<int> &map, std::string *fault) {
  const int n = (int)map.size();
  std::vector<int> seen(n, 0);
  std::vector<std::vector<int>> out;
  for (int j = 0; j < n; ++j) {
    // Only heads are negative. Members are reached through their head, so they are skipped here
    // and accounted for by the final count.
    if (map[j] >= 0) continue;
    std::vector<int> ch{j};
    seen[j] += 1;
    // Undoes the head coding: -6 gives column 5. A head that names itself is a class of one and
    // has no links to follow.
    int d = -map[j] - 1;
    if (d != j) {
      // The bound ends the walk if the links form a loop. By then some column has been counted
      // twice, which the check after the outer loop reports.
      for (int guard = 0; guard <= n; ++guard) {
        if (d < 0 || d >= n) {
          *fault = "link out of range";
          return out;
        }
        ch.push_back(d);
        seen[d] += 1;
        if (map[d] == 0) break;
        if (map[d] < 0) {
          *fault = "member holds a negative value";
          return out;
        }
        d = map[d] - 1;
      }
    }
    out.push_back(ch);
  }
  // Every column must lie in exactly one chain. A count of 0 is a member no head leads to; 2 or
  // more means a shared member or a loop.
  for (int j = 0; j < n; ++j)
    if (seen[j] != 1) *fault = "column " + std::to_string(j) + " in " + std::to_string(seen[j]) + " chains";
  return out;
}

// With every value 1.0, columns of equal pattern are also multiples of each other, so both modes
// should find the same classes.
ValCols ones(int m, const std::vector<std::vector<int>> &rows) {
  ValCols c;
  c.m = m;
  for (auto &r : rows) c.add(r, std::vector<double>(r.size(), 1.0));
  return c;
}

TEST(SymfaceDupcols, PlantedTriple) {
  CountingMM cm;
  std::vector<std::vector<int>> rows;
  // Row j occurs as a first entry only in column j, which keeps the columns distinct. Columns 1
  // and 7 become {1, 13} and {7, 13}, subsets of the planted {1, 7, 13} that must not be merged
  // with it.
  for (int j = 0; j < 12; ++j) rows.push_back({j, 12 + j % 3});
  rows[2] = rows[5] = rows[9] = {1, 7, 13};
  for (int values = 0; values < 2; ++values) {
    DupRun r = dup(ones(20, rows), cm.mm, values);
    // The chain is 2, 5, 9: the head holds -(5 + 1), column 5 holds 9 + 1, and column 9 ends the
    // chain with 0.
    EXPECT_EQ(r.map[2], -6);
    EXPECT_EQ(r.map[5], 10);
    EXPECT_EQ(r.map[9], 0);
    for (int j : {0, 1, 3, 4, 6, 7, 8, 10, 11}) EXPECT_EQ(r.map[j], -(j + 1)) << j;
    // Pattern mode returns the number of columns merged away, here 3 - 1 = 2. For value mode only
    // a positive result is required.
    if (values)
      EXPECT_GT(r.result, 0);
    else
      EXPECT_EQ(r.result, 2);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceDupcols, DistinctEmptyAndLeftOut) {
  CountingMM cm;
  std::vector<std::vector<int>> rows;
  for (int j = 0; j < 8; ++j) rows.push_back({j, j + 1});
  for (int values = 0; values < 2; ++values) {
    DupRun r = dup(ones(10, rows), cm.mm, values);
    EXPECT_EQ(r.result, 0);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(r.map[j], -(j + 1));
  }
  auto withempty = rows;
  withempty[4].clear();
  // An empty column adds one to the pattern mode result although nothing is merged; value mode
  // returns 0 and leaves the column as its own head.
  EXPECT_EQ(dup(ones(10, withempty), cm.mm, 0).result, 1);
  DupRun v = dup(ones(10, withempty), cm.mm, 1);
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(v.map[4], -5);
  /* columns 1 and 6 alike, but 6 is left out on entry */
  auto same = rows;
  same[6] = same[1];
  std::vector<int> entry(8, 0);
  // A nonzero entry value keeps the column out of the comparison. It still counts in the result
  // and comes back as its own head, -(6 + 1).
  entry[6] = 3;
  DupRun l = dup(ones(10, same), cm.mm, 0, 1e-9, &entry);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.map[1], -2);
  EXPECT_EQ(l.map[6], -7);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceDupcols, ValueClasses) {
  CountingMM cm;
  struct Case {
    const char *what;
    std::vector<double> a, b;
    bool same;
  };
  // With tol 1e-9, 2 / (2 + 1e-7) is about 5e-8 away from the first ratio 1, so that pair stays
  // apart, while 1e-10 shifts it by only 5e-11. In the last case the leading zeros give 0/0, so
  // the pair is kept apart although it is proportional.
  const std::vector<Case> cases = {
      {"single entries 3 and -7", {3.0}, {-7.0}, true},
      {"scaled by 2.5", {1.0, -4.0, 0.5}, {2.5, -10.0, 1.25}, true},
      {"scaled by -1", {2.0, 3.0, 4.0}, {-2.0, -3.0, -4.0}, true},
      {"two entries, ratios within tol", {1.0, 2.0}, {1.0, 2.0 + 1e-10}, true},
      {"two entries, ratios apart", {1.0, 2.0}, {1.0, 2.0 + 1e-7}, false},
      {"third position differs", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0 + 1e-6}, false},
      /* below 1 the limit is 10·tol */
      {"small values within 10 tol", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3 + 1e-9}, true},
      {"small values beyond 10 tol", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3 + 1e-8}, false},
      {"zero in both at one position", {1.0, 2.0, 0.0, 5.0}, {2.0, 4.0, 0.0, 10.0}, true},
      {"zero in one", {1.0, 2.0, 0.0, 5.0}, {2.0, 4.0, 1.0, 10.0}, false},
      {"no finite key", {0.0, 0.0, 1.0}, {0.0, 0.0, 7.0}, false},
  };
  for (const Case &c : cases) {
    ValCols v;
    v.m = 8;
    std::vector<int> r;
    for (size_t q = 0; q < c.a.size(); ++q) r.push_back((int)q + 2);
    // The fillers at 0 and 2 have patterns of their own, so only columns 1 and 3 can form a class.
    v.add({0, 1}, {1.0, 9.0});
    v.add(r, c.a);
    v.add({0, 5}, {1.0, 1.0});
    v.add(r, c.b);
    DupRun p = dup(v, cm.mm, 0);
    EXPECT_EQ(p.result, 1) << c.what;
    DupRun x = dup(v, cm.mm, 1);
    if (c.same) {
      EXPECT_GT(x.result, 0) << c.what;
      // Value mode may choose either column as head, so both link directions are accepted: 1 to 3
      // as -4 and 0, or 3 to 1 as -2 and 0.
      EXPECT_TRUE((x.map[1] == -4 && x.map[3] == 0) || (x.map[3] == -2 && x.map[1] == 0))
          << c.what << ": " << x.map[1] << " " << x.map[3];
    } else {
      EXPECT_EQ(x.result, 0) << c.what;
      EXPECT_EQ(x.map[1], -2) << c.what;
      EXPECT_EQ(x.map[3], -4) << c.what;
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* 8.108's test of member y against head x. */
bool passes(const std::vector<double> &vx, const std::vector<double> &vy, double tol) {
  // The first entries set the ratio all others are held to, so both columns need the same length
  // and at least one entry.
  const double r0 = vx[0] / vy[0];
  for (size_t k = 0; k < vx.size(); ++k) {
    if (vx[k] == 0.0 && vy[k] == 0.0) continue;
    const double lim = std::max(std::fabs(vx[k]), std::fabs(vy[k])) >= 1.0 ? tol : 10.0 * tol;
    // Written as a negated <= so that a NaN ratio fails too. A zero in only one column gives 0 or
    // infinity and fails against a finite nonzero first ratio.
    if (!(std::fabs(vx[k] / vy[k] - r0) <= lim)) return false;
  }
  return true;
}

TEST(SymfaceDupcols, RandomAgainstBruteForce) {
  CountingMM cm;
  const double tol = 1e-9;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const int m = 5 + (int)(rng() % 30), n0 = 5 + (int)(rng() % 60);
    ValCols c;
    c.m = m;
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<int> planted; /* copy -> original */
    for (int j = 0; j < n0; ++j) {
      const int len = (int)(rng() % 4); /* 0..3 entries: pattern collisions are common */
      std::set<int> s;
      while ((int)s.size() < std::min(len, m)) s.insert((int)(rng() % m));
      std::vector<int> r(s.begin(), s.end());
      std::vector<double> v;
      for (size_t q = 0; q < r.size(); ++q) v.push_back(u(rng));
      c.add(r, v);
      planted.push_back(-1);
    }
    for (int k = 0; k < n0 / 4; ++k) {
      const int o = (int)(rng() % n0);
      // Scaling by 1 or -1 involves no rounding, so a copy's ratios to its original are exact and
      // cannot miss the tolerance.
      const double fac = rng() % 2 ? 1.0 : -1.0;
      std::vector<double> v = c.vals[o];
      for (double &x : v) x *= fac;
      c.add(c.rows[o], v);
      planted.push_back(o);
    }
    const int n = (int)c.rows.size();
    /* pattern mode: classes exactly the equal non-empty row sets */
    DupRun p = dup(c, cm.mm, 0, tol);
    std::string fault;
    auto ch = chains(p.map, &fault);
    ASSERT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
    std::vector<int> head(n);
    for (auto &cl : ch) {
      // In pattern mode the chains ascend, so the head is the lowest column of its class, the same
      // one that first records below.
      for (size_t q = 1; q < cl.size(); ++q) ASSERT_LT(cl[q - 1], cl[q]) << "seed " << seed;
      for (int x : cl) head[x] = cl[0];
    }
    std::map<std::vector<int>, int> first;
    int classes = 0;
    for (int j = 0; j < n; ++j) {
      if (c.rows[j].empty()) {
        ASSERT_EQ(head[j], j) << "seed " << seed;
        continue;
      }
      auto it = first.find(c.rows[j]);
      if (it == first.end()) {
        first[c.rows[j]] = j;
        classes += 1;
        ASSERT_EQ(head[j], j) << "seed " << seed << " column " << j;
      } else {
        ASSERT_EQ(head[j], it->second) << "seed " << seed << " column " << j;
      }
    }
    // Merged and empty columns both count: 10 columns with 2 empty and 6 distinct patterns give 10
    // - 6 = 4.
    EXPECT_EQ(p.result, n - classes) << "seed " << seed;
    /* value mode: copies chained with their originals, every member passes
     * the test against its head */
    DupRun v = dup(c, cm.mm, 1, tol);
    ch = chains(v.map, &fault);
    ASSERT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
    bool any = false;
    for (auto &cl : ch) {
      any = any || cl.size() > 1;
      for (size_t q = 0; q < cl.size(); ++q) {
        head[cl[q]] = cl[0];
        if (q == 0) continue;
        ASSERT_EQ(c.rows[cl[q]], c.rows[cl[0]]) << "seed " << seed;
        // Single entries are always multiples of each other, as with 3 and -7, so only longer
        // columns need the ratio test.
        if (c.rows[cl[0]].size() >= 2) {
          ASSERT_TRUE(passes(c.vals[cl[0]], c.vals[cl[q]], tol)) << "seed " << seed;
        }
      }
    }
    for (int j = 0; j < n; ++j) {
      // Copies of an empty original are passed over, since empty columns are never chained.
      if (planted[j] >= 0 && !c.rows[j].empty()) {
        ASSERT_EQ(head[j], head[planted[j]]) << "seed " << seed << " copy " << j;
      }
    }
    EXPECT_EQ(v.result == 0, !any) << "seed " << seed;
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceDupcols, AllocationFailure) {
  CountingMM cm;
  std::vector<std::vector<int>> rows;
  // The pattern repeats every 12 columns, so 0, 12 and 24 are alike and a run that gets its memory
  // must report merges.
  for (int j = 0; j < 30; ++j) rows.push_back({j % 4, 4 + j % 3});
  Loaded l(ones(7, rows), cm.mm);
  // The matrix stays allocated through the loop, so a failed run has to return to this count and
  // not to zero.
  const long base = cm.outstanding();
  for (int values = 0; values < 2; ++values) {
    int failures = 0;
    for (long k = 1;; ++k) {
      cm.failat(k);
      DupRun r = rundup(l.A.a, 30, 7, cm.mm, values, 1e-9, nullptr);
      const bool failed = cm.failed();
      cm.failat(0);
      if (!failed) {
        EXPECT_GT(r.result, 0);
        break;
      }
      ++failures;
      // A failed run reports no merges and leaves every column as its own head, so a caller can go
      // on with the map as it stands.
      EXPECT_EQ(r.result, 0) << "k " << k;
      for (int j = 0; j < 30; ++j) ASSERT_EQ(r.map[j], -(j + 1)) << "k " << k;
      EXPECT_EQ(cm.outstanding(), base) << "k " << k;
    }
    EXPECT_GE(failures, 3);
  }
}

}  // namespace
