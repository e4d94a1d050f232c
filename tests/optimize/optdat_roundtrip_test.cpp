/* Round trip through an independent solver: a random task is prepared, the
 * prepared problem is written as a free MPS file and solved by glpsol or
 * clp (run as separate programs), their solution is handed back as the
 * optimizer's result, and the reverse mapping must give the task an
 * optimal solution: KKT conditions on the task's own data, the solver's
 * objective, and the task's A restored. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer_fixture.h"

namespace {

using namespace lpfix;
using namespace peerfix;

class RoundTripTest : public LpTask, public ::testing::WithParamInterface<const char *> {
 protected:
  /* the primal form; the dual form has its own round trip */
  void SetUp() override {
    LpTask::SetUp();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
  }
};

TEST_P(RoundTripTest, PeerSolutionMapsToAnOptimalTaskSolution) {
  const std::string peer = GetParam();
  if (!havePeer(peer)) GTEST_SKIP() << peer << " is not installed; round trip not run";
  const std::string dir = ::testing::TempDir();
  std::mt19937 rng(peer == "glpsol" ? 101 : 202);
  int solved = 0;
  for (int trial = 0; trial < 25; ++trial) {
    const int m = 2 + (int)(rng() % 10), n = 2 + (int)(rng() % 10);
    Lp lp = randomLp(m, n, rng);
    load(lp);
    const auto cols0 = columnsOf(task);
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    if (q->rnumcon == 0) { /* nothing for a peer to solve */
      opt_reverse(&prob, q, nullptr, nullptr);
      opt_freeprep(&q);
      continue;
    }
    PeerSol ps;
    std::string why;
    ASSERT_TRUE(solveWithPeer(peer, dir, q, &ps, &why)) << why;
    if (peer == "clp") {
      ASSERT_TRUE(polish(q, &ps)) << "trial " << trial;
    }
    ++solved;

    handBackInterior(q, ps);
    PrepBasic pb;
    if (ps.basic) {
      ASSERT_TRUE(handBackBasic(q, ps, OPT_SK_FIX, &pb)) << "basis size";
    }
    const int nv = q->rnumvar;

    double objp = q->cfix;
    for (int j = 0; j < nv; ++j) objp += q->c[j] * ps.x[j];
    ASSERT_EQ(opt_reverse(&prob, q, &itr, ps.basic ? &bas : nullptr), 0);
    const double cfixp = q->cfix;
    dropBasic(q);
    opt_freeprep(&q);

    Kkt ki = kkt(lp, itr.xc, itr.xx, itr.y, itr.slc, itr.suc, itr.slx, itr.sux);
    EXPECT_LE(ki.primal, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.dual, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.compl_, 1e-8) << "trial " << trial;
    /* the task's objective is the prepared one, and that is the peer's:
     * glpsol reports it in full precision, clp within its own feasibility
     * tolerance (1e-7) */
    const double want = ps.obj + cfixp, objtol = peer == "clp" ? 1e-6 : 1e-9;
    const double got = lp.objective(std::vector<double>(itr.xc, itr.xc + m),
                                    std::vector<double>(itr.xx, itr.xx + n));
    EXPECT_NEAR(got, objp, 1e-9 * std::max(1.0, std::fabs(objp))) << "trial " << trial;
    EXPECT_NEAR(objp, want, objtol * std::max(1.0, std::fabs(want))) << "trial " << trial;
    if (ps.basic) {
      Kkt kb = kkt(lp, bas.xc, bas.xx, bas.y, bas.slc, bas.suc, bas.slx, bas.sux);
      EXPECT_LE(kb.primal, 1e-8) << "trial " << trial;
      EXPECT_LE(kb.dual, 1e-8) << "trial " << trial;
      EXPECT_LE(kb.compl_, 1e-8) << "trial " << trial;
      const double gotb = lp.objective(std::vector<double>(bas.xc, bas.xc + m),
                                       std::vector<double>(bas.xx, bas.xx + n));
      EXPECT_NEAR(gotb, want, 1e-9 * std::max(1.0, std::fabs(want)));
      /* the basis: one record per constraint, each naming a basic item */
      for (int t = 0; t < m; ++t) {
        const optbasrec &br = basis[t];
        if (br.kind == OPT_BAS_VAR) {
          EXPECT_EQ(bas.skx[br.index], KRV_SK_BAS);
          EXPECT_EQ(xb[t], bas.xx[br.index]);
        } else if (br.kind == OPT_BAS_CON) {
          EXPECT_EQ(bas.skc[br.index], KRV_SK_BAS);
          EXPECT_EQ(xb[t], bas.xc[br.index]);
        } else {
          EXPECT_EQ(br.kind, OPT_BAS_ART);
          EXPECT_TRUE(br.index >= 0 && br.index < m);
        }
      }
    }
    EXPECT_EQ(columnsOf(task), cols0);
    expectTaskStorage(task);
  }
  EXPECT_GT(solved, 15);
}

INSTANTIATE_TEST_SUITE_P(Peers, RoundTripTest, ::testing::Values("glpsol", "clp"));

}  // namespace
