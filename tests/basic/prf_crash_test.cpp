/* The crash basis of basis identification: what it places, that the
 * basis it returns is nonsingular when factored anew, and its failures. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "prf_fixture.h"
#include "support/capture.h"

namespace {

using namespace prftest;

class Crash : public testalloc::MemmanFixture {};

/* Every position its own artificial, every candidate super-basic. */
void expect_all_artificial(const PrfRun &r) {
  for (int i = 0; i < r.m; ++i) {
    EXPECT_EQ(r.bas[i].vt, PIV_ART);
    EXPECT_EQ(r.bas[i].j, i);
  }
}

/* The keys name exactly the basic structurals; the others keep their
 * input key. */
void expect_keys(const PrfRun &r) {
  // Counts instead of flags, so a structural sitting at two positions shows up as 2 and fails the
  // bound below.
  std::vector<int> inbasis(r.n, 0);
  for (int i = 0; i < r.m; ++i)
    if (r.bas[i].vt == PIV_STR) ++inbasis[r.bas[i].j];
  for (int j = 0; j < r.n; ++j) {
    EXPECT_LE(inbasis[j], 1);
    if (inbasis[j])
      EXPECT_EQ(r.ocsk[j], OPT_SK_BAS) << j;
    else
      EXPECT_EQ(r.ocsk[j], r.icsk[j]) << j;
  }
}

TEST_F(Crash, NoCandidatesGivesTheArtificialBasis) {
  Lp lp;
  lp.resize(4, 3);
  lp.cols[0] = {{0, 1.0}, {1, 2.0}};
  lp.cols[1] = {{2, 1.0}};
  lp.cols[2] = {{3, 1.0}, {0, 1.0}};
  // All keys are at the lower bound, which leaves the crash without a candidate although the
  // matrix has usable columns.
  PrfRun r(mm, lp, {0.0, 0.0, 0.0}, {OPT_SK_LOW, OPT_SK_LOW, OPT_SK_LOW});
  r.crash();
  EXPECT_EQ(r.inf.result, 0);
  expect_all_artificial(r);
  expect_keys(r);
  EXPECT_EQ(rank_anew(mm, r.m, r.acol, r.bas), r.m);
  int rank;
  // rank_anew judges the returned basis by a new factorization; this looks at the one the crash
  // left in r.lf, which must have full rank as well.
  lu_getrank(r.lf, &rank);
  EXPECT_EQ(rank, r.m);
}

TEST_F(Crash, TriangularCandidatesAreAllBasicWithoutTheQueue) {
  const int m = 30;
  Lp lp;
  lp.resize(m, m + 5);
  // Column j has its first entry in row j and, while that row exists, another in row j + 2. The 30
  // columns are thus lower triangular with diagonal 2, 3 or 4, so they form a nonsingular basis by
  // themselves.
  for (int j = 0; j < m; ++j) {
    lp.cols[j].push_back({j, 2.0 + j % 3});
    if (j + 2 < m) lp.cols[j].push_back({j + 2, -1.0});
  }
  // Five extra columns, such as column 30 with rows 0 and 7, are kept at their lower bound and
  // must stay out of the basis.
  for (int j = m; j < m + 5; ++j) lp.cols[j] = {{j - m, 1.0}, {j - m + 7, 1.0}};
  std::vector<int> keys(m + 5, OPT_SK_SUPBAS);
  for (int j = m; j < m + 5; ++j) keys[j] = OPT_SK_LOW;
  PrfRun r(mm, lp, std::vector<double>(m + 5, 1.0), keys);
  // The block size is read from the log text, so the level has to be high enough for that line to
  // be printed.
  r.par.loglevel = 5;
  const std::string out = captured([&] { r.crash(); });
  EXPECT_EQ(r.inf.result, 0);
  /* the block takes every candidate, so no greedy queue is built */
  std::smatch mt;
  ASSERT_TRUE(std::regex_search(out, mt, std::regex("blksze:\\s*([0-9]+)"))) << out;
  EXPECT_EQ(std::stoi(mt[1]), m);
  for (int i = 0; i < m; ++i) EXPECT_EQ(r.bas[i].vt, PIV_STR);
  expect_keys(r);
  EXPECT_EQ(rank_anew(mm, m, r.acol, r.bas), m);
}

TEST_F(Crash, DependentCandidatesLeaveArtificialsOnTheirRows) {
  /* b = 2a: one of them cannot stay; row 2 has no candidate */
  Lp lp;
  lp.resize(3, 2);
  lp.cols[0] = {{0, 1.0}, {1, 1.0}};
  lp.cols[1] = {{0, 2.0}, {1, 2.0}};
  PrfRun r(mm, lp, {1.0, 1.0}, {OPT_SK_SUPBAS, OPT_SK_SUPBAS});
  r.crash();
  EXPECT_EQ(r.inf.result, 0);
  int nstr = 0;
  // Whichever column is chosen covers row 0 or row 1. The row left over and row 2 must hold their
  // own artificials, at their own positions.
  for (int i = 0; i < 3; ++i) {
    if (r.bas[i].vt == PIV_STR) {
      ++nstr;
    } else {
      EXPECT_EQ(r.bas[i].vt, PIV_ART);
      EXPECT_EQ(r.bas[i].j, i);
    }
  }
  EXPECT_EQ(nstr, 1);
  EXPECT_EQ(r.bas[2].vt, PIV_ART);
  expect_keys(r);
  EXPECT_EQ(rank_anew(mm, 3, r.acol, r.bas), 3);
}

TEST_F(Crash, RankDeficientRefactorizationGetsArtificials) {
  /* The first factorization takes pivots down to 1e-3; the next ones use
   * the LU object's own tolerance, here 0.5, and find no pivot among the
   * entries 0.1: every structural is replaced by an artificial. */
  const int m = 6;
  Lp lp;
  lp.resize(m, m);
  for (int j = 0; j < m; ++j) lp.cols[j] = {{j, 0.1}};
  PrfRun r(mm, lp, std::vector<double>(m, 1.0), std::vector<int>(m, OPT_SK_SUPBAS));
  // Has to be set before the crash runs. An entry of 0.1 lies above 1e-3 but below 0.5, so the
  // same column passes the first factorization and fails the later ones.
  lu_puttol(r.lf, 1, 0.5);
  r.par.loglevel = 3;
  const std::string out = captured([&] { r.crash(); });
  EXPECT_EQ(r.inf.result, 0);
  EXPECT_NE(out.find("Insert 6 artificials in the initial basis.\n"), std::string::npos) << out;
  for (int i = 0; i < m; ++i) EXPECT_EQ(r.bas[i].vt, PIV_ART);
  // With no structural left in the basis, every key must be back at its input value, super-basic.
  expect_keys(r);
  // The caller's tolerance must still be in the LU object afterwards, even though the first
  // factorization worked with another one.
  EXPECT_EQ(lu_gettol(r.lf, 1), 0.5);
  /* the threshold was raised once per round that inserted artificials */
  EXPECT_GT(lu_gettol(r.lf, 2), r.par.lupivtrh);
}

TEST_F(Crash, RandomProblemsWithPlantedDependencies) {
  std::mt19937 g(11);
  for (int trial = 0; trial < 12; ++trial) {
    // With m = 20 there are 10 to 29 random columns, so some problems have too few columns to fill
    // the basis and need artificials, while others have more than enough.
    const int m = 20 + (int)(g() % 60), nind = m / 2 + (int)(g() % m);
    Lp lp;
    lp.resize(m, nind + 8);
    for (int j = 0; j < nind; ++j) {
      const int len = 1 + (int)(g() % 4);
      std::set<int> rs;
      for (int t = 0; t < len; ++t) rs.insert((int)(g() % m));
      for (int r : rs) lp.cols[j].push_back({r, 0.5 + (double)(g() % 7)});
    }
    /* each planted column is a combination of two others */
    for (int j = nind; j < nind + 8; ++j) {
      // a and b may coincide; the planted column is then -1 times column a, which is still
      // dependent.
      const int a = (int)(g() % nind), b = (int)(g() % nind);
      std::map<int, double> col;
      for (auto &e : lp.cols[a]) col[e.first] += e.second;
      for (auto &e : lp.cols[b]) col[e.first] -= 2.0 * e.second;
      for (auto &e : col)
        if (e.second != 0.0) lp.cols[j].push_back(e);
    }
    std::vector<int> keys(lp.n);
    // About one column in five is no candidate. A planted column may lose a parent this way and
    // become independent of the rest, so the checks below ask for a nonsingular basis and matching
    // keys, not for a certain number of structurals.
    for (int j = 0; j < lp.n; ++j) keys[j] = g() % 5 == 0 ? OPT_SK_LOW : OPT_SK_SUPBAS;
    PrfRun r(mm, lp, std::vector<double>(lp.n, 1.0), keys);
    // Trials 3, 7 and 11 pass false, the others true, so both settings meet random data.
    r.crash(trial % 4 != 3);
    EXPECT_EQ(r.inf.result, 0);
    expect_keys(r);
    EXPECT_EQ(rank_anew(mm, m, r.acol, r.bas), m) << "trial " << trial;
  }
}

TEST_F(Crash, OutOfMemoryEndsWithResultOne) {
  Lp lp;
  lp.resize(40, 80);
  std::mt19937 g(5);
  // Column j + 40 equals column j, in rows and in values, so at most 40 of the 80 candidates can
  // be basic.
  for (int j = 0; j < 80; ++j)
    for (int t = 0; t < 3; ++t) lp.cols[j].push_back({(int)((j + 13 * t) % 40), 1.0 + t});
  std::vector<int> keys(80, OPT_SK_SUPBAS);
  bool done = false;
  for (long k = 1; k <= 200 && !done; ++k) {
    PrfRun r(mm, lp, std::vector<double>(80, 1.0), keys);
    // Read after PrfRun is built, so that k counts only the allocations made by the crash itself.
    const long before = testalloc::calls();
    testalloc::fail_at() = before + k;
    r.crash();
    // Switched off before the checks, because rank_anew needs memory too.
    testalloc::fail_at() = 0;
    // Result 0 ends the search: the crash got by without the k-th allocation, and its basis must
    // then be complete. If this does not happen within 200 rounds, the last check fails.
    if (r.inf.result == 0) {
      done = true;
      EXPECT_EQ(rank_anew(mm, 40, r.acol, r.bas), 40);
    } else {
      EXPECT_EQ(r.inf.result, 1) << "k=" << k;
    }
  }
  EXPECT_TRUE(done);
}

void crash_one_short() {
  // Death tests match their pattern against stderr only, so stdout is sent there too.
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Lp lp;
  lp.resize(3, 4);
  for (int j = 0; j < 4; ++j) lp.cols[j] = {{j % 3, 1.0}};
  PrfRun r(mm, lp, std::vector<double>(4, 1.0), std::vector<int>(4, OPT_SK_SUPBAS));
  std::vector<int> iw(100), rows = {0, 1, 2}, inew = {0, 1, 2}, cand = {0, 1, 2, 3};
  std::vector<double> rw(6);
  // For 4 candidates and 3 rows this is 4 + 12 + 2 = 18, and the call states 17. The vector really
  // holds 100, so it is the stated length that must trigger the message, not an overrun.
  const int need = 4 + 4 * 3 + 2;
  prf_crashbasis(mm, nullptr, &r.par, 1, 3, 3, 4, rows.data(), inew.data(), 4, cand.data(), r.arow,
                 r.acol, r.bas.data(), nullptr, r.ocsk.data(), r.lf, &r.inf, need - 1, iw.data(), 6,
                 rw.data());
}

TEST(CrashDeath, IntegerWorkOneShort) {
  EXPECT_EXIT(crash_one_short(), ::testing::ExitedWithCode(1),
              "Proc\\.: prf_crashbasis\n.*Mes\\. : Work space \\(integer\\)$");
}

}  // namespace
