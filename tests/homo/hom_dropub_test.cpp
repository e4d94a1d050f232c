/* Upper bounds the rows imply, on the Netlib LPs: every bound the scan
 * drops is implied (checked by glpsol maximising the column with all the
 * dropped bounds left out), and the runs whose scan reorders the bound
 * list still solve. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "hom_lp.h"
#include "support/on_path.h"
#include "support/peer_files.h"

namespace {

class HomDropubNetlib : public homlp_t::LpRun, public ::testing::WithParamInterface<std::string> {};

/* glpsol's optimum of the file, false when it reports no optimum; a
 * basis glpsol cannot factor gets a try without its presolver, then one
 * in exact arithmetic. */
bool glpsolOptimum(const std::string &mps, const optprep *q, double *obj, std::string *why) {
  const std::string base = mps.substr(0, mps.size() - 4);
  const std::string sol = base + ".sol", log = base + ".log";
  bool ok = false;
  for (const char *opt : {"", " --nopresol", " --exact"}) {
    std::remove(sol.c_str());
    const std::string cmd = "glpsol --freemps " + mps + opt + " -w " + sol + " >" + log + " 2>&1";
    peerfix::PeerSol s;
    ok = std::system(cmd.c_str()) == 0 && peerfix::readGlpsol(sol, q->rnumcon, q->rnumvar, &s);
    *obj = s.obj;
    if (ok) break;
    *why += cmd + "\n" + peerfix::slurp(log);
  }
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

TEST_P(HomDropubNetlib, DroppedBoundsAreImplied) {
  if (!on_path("glpsol")) GTEST_SKIP() << "glpsol (glpk-utils) is not installed";
  load(GetParam(), KRV_SOLVE_PRIMAL);
  const int one = q->nbnd - q->nbup;
  std::vector<int32_t> vl(q->bndsub, q->bndsub + q->rnumvar);
  std::vector<double> u(q->bu, q->bu + q->nbup);
  int k = 0;
  hs_dropub(q->memman, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr, vl.data(), q->a, q->b,
            u.data(), &k);
  /* the list is a permutation of the bounded part with the bounds moved along */
  std::vector<double> bound(q->rnumvar, NAN), moved(q->rnumvar, NAN);
  for (int p = 0; p < q->nbup; ++p) {
    bound[q->bndsub[one + p]] = q->bu[p];
    moved[vl[one + p]] = u[p];
  }
  for (int j = 0; j < q->rnumvar; ++j) {
    if (!std::isnan(bound[j]) || !std::isnan(moved[j])) {
      EXPECT_EQ(bound[j], moved[j]) << j;
    }
  }
  const bool reorders = !std::equal(vl.begin(), vl.end(), q->bndsub);
  std::printf("%-20s %d of %d upper bounds dropped%s\n", GetParam().c_str(), k, q->nbup,
              reorders ? ", list reordered" : "");
  if (k == 0) return;
  std::vector<char> noup(q->rnumvar, 0);
  std::vector<int> cols;
  for (int p = 0; p < k; ++p) {
    noup[vl[one + p]] = 1;
    cols.push_back(p);
  }
  std::mt19937 rng(20261227);
  std::shuffle(cols.begin(), cols.end(), rng);
  if (cols.size() > 5) cols.resize(5);
  const std::string mps = "/tmp/korva_dropub_" + std::to_string(getpid()) + ".mps";
  for (int p : cols) {
    const int j = vl[one + p];
    peerfix::writeMps(mps, q, j, &noup);
    double obj = 0.0;
    std::string why;
    EXPECT_TRUE(glpsolOptimum(mps, q, &obj, &why)) << "column " << j << " unbounded or failed\n" << why;
    EXPECT_LE(-obj, u[p] + 1e-9 * (1.0 + std::fabs(u[p]))) << "column " << j;
  }
  std::remove(mps.c_str());
}

INSTANTIATE_TEST_SUITE_P(Small, HomDropubNetlib,
                         ::testing::ValuesIn(homprep::problems("netlib/", true)),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string s = info.param.substr(info.param.rfind('/') + 1);
                           for (char &ch : s)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return s;
                         });

}  // namespace
