/* The dependency check on the equality rows of the Netlib and Kennington
 * LPs, over their non-fixed columns, against the rank from a dense
 * singular value decomposition or, where that is too large, against known
 * counts of dependent rows. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korva.h"
#include "pivot/lindep.h"
#include "pivot/lindep_lp.h"

// Walks the problem lists, keeps the readable files within a range of nonzero counts, and compares
// the number of dependent rows found in each with an expected count. That count comes from the
// singular values if the dense matrix is small enough and they are decisive, else from
// known_counts, else it is 0. The declaration is weak, so the program links without OpenBLAS and
// run_set must test the address before calling.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

using eqrows::Lp;
using eqrows::Result;
using eqrows::check_equalities;
using eqrows::read_lp;
using eqrows::svd_rank;

/* Dependent rows that are known where the dense decomposition is too big
 * or not decisive. */
const std::map<std::string, int> known_counts = {
    {"25fv47", 1},   {"bnl1", 1},    {"bore3d", 2},   {"brandy", 27},  {"d6cube", 11},
    {"degen2", 2},   {"degen3", 2},  {"etamacro", 1}, {"greenbea", 3}, {"greenbeb", 3},
    {"maros", 1},    {"modszk1", 1}, {"qap8", 170},   {"qap12", 398},  {"recipe", 5},
    {"scorpion", 30}, {"shell", 1},  {"ship04l", 42}, {"ship04s", 42}, {"ship08l", 66},
    {"ship08s", 66}, {"ship12l", 109}, {"ship12s", 109}, {"sierra", 15}, {"standgub", 1},
    {"tuff", 31},    {"wood1p", 1},  {"cre-a", 93},   {"cre-c", 87},   {"ken-07", 49},
    {"pds-02", 11},  {"pilot.ja", 16}, {"pilotnov", 24}};
// Left out by name before the file is read, so neither the count nor the residual is tested for
// them.
const char *not_asserted[] = {"cycle", "dfl001", "qap15", "stocfor3", "ken-11", "pds-06"};

// Pairs of file path and nonzero count. A missing list adds nothing, as its first read already
// fails.
std::vector<std::pair<std::string, long>> problems() {
  std::vector<std::pair<std::string, long>> out;
  for (const char *dir : {"netlib", "netlib/kennington"}) {
    std::ifstream f(std::string(KORVA_SHARED_DATA) + "/" + dir + "/OPTIMA.tsv");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::stringstream ss(line);
      std::string name, col;
      std::vector<std::string> cols;
      while (std::getline(ss, col, '\t')) cols.push_back(col);
      // The nonzero count is the fifth column, so shorter lines cannot be used.
      if (cols.size() < 5) continue;
      std::string path = std::string(KORVA_SHARED_DATA) + "/" + dir + "/" + cols[0] + ".mps.gz";
      if (access(path.c_str(), R_OK) != 0) continue;
      out.push_back({path, std::atol(cols[4].c_str())});
    }
  }
  return out;
}

// Takes problems with minnz < nnz <= maxnz; the open lower end lets two runs share a limit without
// testing a problem twice.
void run_set(long maxnz, long minnz) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  memman *mm = memman_make(malloc, free);
  int tested = 0;
  for (auto &[path, nnz] : problems()) {
    if (nnz > maxnz || nnz <= minnz) continue;
    std::string name = path.substr(path.rfind('/') + 1);
    // Drops the seven characters of ".mps.gz", so that the bare name matches the tables above.
    name = name.substr(0, name.size() - 7);
    if (std::find(std::begin(not_asserted), std::end(not_asserted), name) !=
        std::end(not_asserted))
      continue;
    SCOPED_TRACE(name);
    Lp lp;
    ASSERT_TRUE(read_lp(path, &lp));
    std::vector<double> dense;
    long me = 0, nc = 0;
    for (int k : lp.bkc) me += k == KRV_BK_FX;
    for (int k : lp.bkx) nc += k != KRV_BK_FX;
    // At the limit the dense copy holds 3,000,000 doubles, or 24 MB. The counts are long, so the
    // product is formed in that type.
    const bool small = me * nc <= 3000000;
    Result r = check_equalities(mm, lp, small ? &dense : nullptr);
    ASSERT_EQ(r.rc, 0);
    // -1 means not settled yet; a decisive rank takes precedence over the table.
    int expect = -1;
    if (small) {
      int rank = svd_rank(r.me, r.nc, std::move(dense));
      if (rank >= 0) expect = r.me - rank;
    }
    if (expect < 0) {
      auto it = known_counts.find(name);
      expect = it == known_counts.end() ? 0 : it->second;
    }
    EXPECT_EQ(r.numdep, expect) << "me " << r.me << " nc " << r.nc;
    EXPECT_LE(r.maxres, 1e-6);
    ++tested;
  }
  memman_delete(&mm);
  // Reports a skip when no problem was tested, where a plain pass would hide absent data.
  if (tested == 0) GTEST_SKIP() << "no test problems at " KORVA_SHARED_DATA;
}

}  // namespace

// The lower limit of -1 admits even a problem with no nonzeros.
TEST(LindepNetlib, EqualityRowsOfTheSmallProblems) { run_set(10000, -1); }

// Starts where the small set ends: 10,000 nonzeros belong there, 10,001 here.
TEST(LindepLpFull, EqualityRowsOfTheLargerProblems) { run_set(1L << 40, 10000); }
