/* The integer solution written from what the library reports, for a
 * scripted search. */
#include <cmath>

#include "mio_support.h"

namespace {

using mio::INF;
using mio::problem;

class MioReadback : public mio::Fixture {
 protected:
  struct solution {
    int prosta = -1, solsta = -1;
    std::vector<int> skc, skx;
    std::vector<double> xc, xx;
  };
  solution get() {
    solution s;
    int m = 0, n = 0;
    KRV_getnumcon(env, task, &m);
    KRV_getnumvar(env, task, &n);
    s.skc.resize(m), s.xc.resize(m), s.skx.resize(n), s.xx.resize(n);
    EXPECT_EQ(KRV_getsolution(env, task, KRV_SOL_INT, &s.prosta, &s.solsta, s.skc.data(),
                              s.skx.data(), nullptr, s.xc.data(), s.xx.data(), nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              0);
    return s;
  }
};

/* Variables (value scripted):
 *   j0 <= 10 at 10 - 5e-7, j1 <= 10 at 0, j2 >= 1 at 1 + 5e-7, j3 = 2,
 *   j4 in [0, 10] at 5, j5 free at -3;
 * constraints (activity or slack scripted):
 *   r0..r2 in [0, 10] at 5, 0, 10; r3 in [0, 2^-20] at 2^-21;
 *   r4, r5 >= 3 with slacks -5e-7, -2e-6; r6 = 2; r7 <= 4 with slack 5e-7;
 *   r8 free at 7.
 * The slack columns of r0..r3 and r8 follow the variables. */
problem keyed() {
  problem p;
  for (int i = 0; i < 3; ++i) p.row(KRV_BK_RA, 0.0, 10.0);
  p.row(KRV_BK_RA, 0.0, std::ldexp(1.0, -20));
  p.row(KRV_BK_LO, 3.0, INF);
  p.row(KRV_BK_LO, 3.0, INF);
  p.row(KRV_BK_FX, 2.0, 2.0);
  p.row(KRV_BK_UP, -INF, 4.0);
  p.row(KRV_BK_FR, -INF, INF);
  p.col(1.0, KRV_BK_UP, -INF, 10.0, {}, true);
  p.col(1.0, KRV_BK_UP, -INF, 10.0, {});
  p.col(1.0, KRV_BK_LO, 1.0, INF, {});
  p.col(1.0, KRV_BK_FX, 2.0, 2.0, {});
  p.col(1.0, KRV_BK_RA, 0.0, 10.0, {});
  p.col(1.0, KRV_BK_FR, -INF, INF, {});
  return p;
}
const std::vector<double> KEYED_X = {10 - 5e-7, 0, 1 + 5e-7, 2, 5, -3,
                                     5,         0, 10,       std::ldexp(1.0, -21), 7};
const std::vector<double> KEYED_SLACKS = {0, 0, 0, 0, -5e-7, -2e-6, 0.3, 5e-7, 0};

TEST_F(MioReadback, KeysAndValuesByBoundKind) {
  MIO_NEED_STANDIN();
  load(keyed());
  script(0, 1, KEYED_X, KEYED_SLACKS);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(sin->lp.ncols, 11);
  const solution s = get();
  EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_FEAS);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
  EXPECT_EQ(s.skx, (std::vector<int>{KRV_SK_UPR, KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_FIX,
                                     KRV_SK_SUPBAS, KRV_SK_SUPBAS}));
  EXPECT_EQ(s.xx, std::vector<double>(KEYED_X.begin(), KEYED_X.begin() + 6));
  EXPECT_EQ(s.skc, (std::vector<int>{KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_UPR, KRV_SK_UPR,
                                     KRV_SK_LOW, KRV_SK_SUPBAS, KRV_SK_FIX, KRV_SK_UPR,
                                     KRV_SK_SUPBAS}));
  EXPECT_EQ(s.xc, (std::vector<double>{5, 0, 10, std::ldexp(1.0, -21), 3 + 5e-7, 3 + 2e-6, 2,
                                       4 - 5e-7, 7}));
}

TEST_F(MioReadback, StatusesOfTheLibrary) {
  MIO_NEED_STANDIN();
  struct {
    int status, prosta, solsta;
    bool values;
  } cases[] = {
      {1, KRV_PRO_STA_PRIM_FEAS, KRV_SOL_STA_INTEGER_OPTIMAL, true},
      {2, KRV_PRO_STA_PRIM_FEAS, KRV_SOL_STA_PRIM_FEAS, true},
      {3, KRV_PRO_STA_PRIM_INFEAS, KRV_SOL_STA_UNKNOWN, false},
      {7, KRV_PRO_STA_UNKNOWN, KRV_SOL_STA_UNKNOWN, false},
      {0, KRV_PRO_STA_UNKNOWN, KRV_SOL_STA_UNKNOWN, false},
  };
  load(keyed());
  for (auto cs : cases) {
    SCOPED_TRACE(cs.status);
    /* each after an optimal run, whose values must not survive */
    sin->reset();
    script(0, 1, KEYED_X, KEYED_SLACKS);
    ASSERT_EQ(optimize(), 0);
    sin->reset();
    script(0, cs.status, KEYED_X, KEYED_SLACKS);
    EXPECT_EQ(optimize(), 0);
    const solution s = get();
    EXPECT_EQ(s.prosta, cs.prosta);
    EXPECT_EQ(s.solsta, cs.solsta);
    EXPECT_EQ(sin->count("LSgetMIPSolutionStatus"), cs.values ? 2 : 1);
    EXPECT_EQ(sin->count("LSgetMIPSlacks"), cs.values ? 1 : 0);
    if (!cs.values) {
      EXPECT_EQ(s.skc, std::vector<int>(9, KRV_SK_UNK));
      EXPECT_EQ(s.skx, std::vector<int>(6, KRV_SK_UNK));
      EXPECT_EQ(s.xc, std::vector<double>(9, 0.0));
      EXPECT_EQ(s.xx, std::vector<double>(6, 0.0));
    }
  }
}

/* A failing read of values or slacks ends the run with its response and
 * leaves the integer solution undefined. */
TEST_F(MioReadback, FailedReadBack) {
  MIO_NEED_STANDIN();
  load(keyed());
  for (const char *entry : {"LSgetMIPSolutionStatus", "LSgetMIPSlacks"}) {
    SCOPED_TRACE(entry);
    sin->reset();
    script(0, 1, KEYED_X, KEYED_SLACKS);
    ASSERT_EQ(optimize(), 0);
    sin->reset();
    script(0, 2, KEYED_X, KEYED_SLACKS);
    sin->sc.code[entry] = 1;
    EXPECT_EQ(optimize(), KRV_RES_ERR_SPACE);
    int isdef = -1;
    ASSERT_EQ(KRV_solutiondef(env, task, KRV_SOL_INT, &isdef), 0);
    EXPECT_EQ(isdef, 0);
    EXPECT_EQ(sin->count("LSdeleteModel"), 1);
    EXPECT_EQ(sin->count("LSdeleteEnv"), 1);
  }
}

}  // namespace
