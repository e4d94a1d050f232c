#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korva.h"
#include "korva/korva_opt.h"
#include "qc_kkt.h"
#include "qc_maskrun.h"
#include "qc_planted.h"

namespace {

const std::string DIR = std::string(KORVA_SHARED_DATA) + "/maros/";

/* The published optimum (eighth column of OPTIMA.tsv) by file name. */
std::map<std::string, double> optima() {
  std::map<std::string, double> opt;
  std::ifstream f(DIR + "OPTIMA.tsv");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream ss(line);
    std::string name, field;
    std::getline(ss, name, '\t');
    for (int i = 0; i < 7; ++i) std::getline(ss, field, '\t');
    opt[name] = std::atof(field.c_str());
  }
  return opt;
}

using qckkt::Env;

bool readqp(const Env &e, const std::string &file) {
  KRV_putintparam(e.env, e.task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS);
  return KRV_readdata(e.env, e.task, file.c_str()) == 0;
}

/* The objective moved into a row:  min t + cfix  s.t.  1/2 x'Qx + c'x - t
 * <= 0, t free (the last column), the rest as it was. */
void intorow(const Env &from, const Env &to) {
  qckkt::rowform(qckkt::getdata(from.env, from.task), to);
}

struct Outcome {
  int rc = -1;
  qckkt::Sol sol;
  qckkt::Measures ms;
};

Outcome solve(const Env &e, int threads = 1) {
  Outcome o;
  KRV_putintparam(e.env, e.task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  KRV_putintparam(e.env, e.task, KRV_IPAR_NUM_PROCESSORS, threads);
  o.rc = KRV_optimize(e.env, e.task);
  const qckkt::Data d = qckkt::getdata(e.env, e.task);
  if (o.rc == 0 && qckkt::getsol(e.env, e.task, d.m, d.n, &o.sol)) o.ms = qckkt::measures(d, o.sol);
  return o;
}

void expectsolved(const Outcome &o, double ref) {
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.sol.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(o.sol.solsta, KRV_SOL_STA_OPTIMAL);
  EXPECT_LE(qckkt::relerr(o.ms.obj, ref), 1e-6) << o.ms.obj << " " << ref;
  EXPECT_LE(o.ms.worst(), 1e-6) << o.ms.relp << " " << o.ms.reld << " " << o.ms.relc;
}

/* A file as it is and with its objective in a row (written as MPS, read
 * back): optimal, the objective of the file's reference and the check on
 * the data of the problem solved, each to 1e-6. */
void checkfile(const std::string &name, bool rowform) {
  SCOPED_TRACE(name);
  double tol = 0.0;
  const double ref = qckkt::reference(DIR, name, &tol);
  ASSERT_FALSE(std::isnan(ref));
  Env qp;
  ASSERT_TRUE(readqp(qp, DIR + name + ".QPS.gz"));
  expectsolved(solve(qp), ref);
  if (!rowform) return;
  Env row, back;
  intorow(qp, row);
  const std::string file = ::testing::TempDir() + "korva_qcrow_" + std::to_string(getpid()) + "_" + name + ".mps";
  ASSERT_EQ(KRV_writedata(row.env, row.task, file.c_str()), 0);
  ASSERT_TRUE(readqp(back, file));
  std::remove(file.c_str());
  int nq = 0, m = 0;
  KRV_getnumcon(back.env, back.task, &m);
  KRV_getnumqconnz(back.env, back.task, m - 1, &nq);
  int nq0 = 0;
  KRV_getnumqobjnz(qp.env, qp.task, &nq0);
  ASSERT_EQ(nq, nq0);
  SCOPED_TRACE("row form");
  expectsolved(solve(back), ref);
}

std::vector<std::string> listfile(const std::string &f) {
  std::ifstream in(DIR + f);
  std::vector<std::string> v;
  for (std::string s; std::getline(in, s);)
    if (!s.empty()) v.push_back(s);
  return v;
}

/* Files with a reference objective (sorted by name). */
std::vector<std::string> referenced() {
  std::ifstream in(DIR + "REFERENCE.tsv");
  std::vector<std::string> v;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    double tol;
    std::ifstream probe(DIR + name + ".QPS.gz");
    if (probe && !std::isnan(qckkt::reference(DIR, name, &tol))) v.push_back(name);
  }
  return v;
}

/* Open on the QC road (both forms):
 * - VALUES: its objective matrix is indefinite at -1.3e-5 (largest
 *   eigenvalue 10.8), and the factor of it without a drop rule has
 *   pivots down to -3e-3, so it is refused as not convex;
 * - LASER stalls with pfeas 1e-7...2e-6: from the sixth factorization on
 *   pivots of A·H·A' are replaced (5, then up to 456 of its 1000 rows, H
 *   spread over 1e-15...7e14), so the directions miss A·dx = rp by as much
 *   as rp itself while the steps are 0.99 long;
 * - QGROW22 ends with the right objective, but its multipliers times the
 *   distances to their bounds sum to 2e-5 of |objective|: the reduced costs
 *   rebuilt from Qx differ from the optimizer's by the error of its group's
 *   multipliers (z_w against -2 z_t w, 2e-4 relative), and bounds 1e5 away
 *   take that difference;
 * - QGROW7 ends with the complementarity short of the check in the debug
 *   build, both forms (the same cause, 3.8e-6, with the final bound pass);
 * - CVXQP1_L, CVXQP2_L, CVXQP3_L are refused (1500): their Q is
 *   singular, and its factor leaves tiny negative pivots over multipliers
 *   up to 1.9e6, whose columns the squares cannot carry and whose drop
 *   misses Q·x by 7e-4 (before the row check they took 770 s, 135 s and
 *   over 900 s, and 1_L and 2_L ended with the complementarity at 2.3e-5);
 * - CONT-101 solves or stalls (4004) by the factor's block sizes, which
 *   follow the cache sizes found (L1/L2 of 64/1024 KB: solved; 32/256,
 *   32/512, 48/2048: stalled): each step misses A·dx = rp by about 1e-8
 *   per row, the rounding of A·H·A', which leaves the primal objective
 *   about 1.9e-7 off while the gap test asks 1e-8. */
const std::set<std::string> PENDING = {"VALUES",   "LASER",    "QGROW22", "CVXQP1_L",
                                       "CVXQP2_L", "CVXQP3_L", "QGROW7",  "CONT-101"};

/* Open in the row form only: the iteration limit (QSHELL, whose
 * objective is still 1.6e-6 high at the limit).  Left out of the row form
 * for their time (over 1.5 s each, the LISWET, AUG2D, CONT-100 and HUESTIS
 * families over 30 s: the objective's factor is one dense group there;
 * STADAT1 solves in 250 iterations, 14 s, QSHIP08L in 151, 2 s). */
const std::set<std::string> PENDINGROW = {
    "QSHELL",   "QSHIP08L", "STADAT1",  "AUG2D",    "AUG2DC",   "AUG2DCQP", "AUG2DQP",
    "AUG3DC",   "AUG3DCQP", "AUG3DQP",  "CONT-050", "CONT-100", "CONT-101", "CVXQP1_M",
    "CVXQP3_M", "DTOC3",    "HUES-MOD", "HUESTIS",  "LISWET1",  "LISWET2",  "LISWET3",
    "LISWET4",  "LISWET5",  "LISWET6",  "LISWET7",  "LISWET8",  "LISWET9",  "LISWET10",
    "LISWET11", "LISWET12", "MOSARQP1", "POWELL20", "Q25FV47",  "QSHIP12L", "STADAT2",
    "STADAT3",  "STCQP1",   "STCQP2",   "UBH1",     "YAO",
    /* QGROW15 ends with the complementarity short of the check (3.6e-4):
     * columns 1e5 below their upper bounds carry reduced costs of 0.01;
     * QBANDM's is 1.14e-6: the multipliers of its objective group miss
     * -2·z_t·w by 3e-4, and the reduced costs rebuilt from Qx take it */
    "QGROW15",  "QBANDM"};

TEST(QcSolveMaros, SmallHalfAsItIsAndWithTheObjectiveInARow) {
  const auto files = listfile("small-half.txt");
  if (files.empty()) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  int run = 0;
  for (const auto &name : files) {
    double tol;
    if (PENDING.count(name) || std::isnan(qckkt::reference(DIR, name, &tol))) continue;
    checkfile(name, !PENDINGROW.count(name));
    ++run;
  }
  EXPECT_EQ(run, 63);
}

TEST(QcSolveMarosQpFull, EveryReferencedFileAsItIsAndWithTheObjectiveInARow) {
  const auto files = referenced();
  if (files.empty()) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  const auto small = listfile("small-half.txt");
  const std::set<std::string> done(small.begin(), small.end());
  int run = 0;
  for (const auto &name : files) {
    if (PENDING.count(name) || done.count(name)) continue;
    checkfile(name, !PENDINGROW.count(name));
    ++run;
  }
  EXPECT_GT(run, 50);
}

/* Every objective of the set is convex (some singular): none is refused.
 * With no iterations allowed the run ends at the limit once the convexity
 * test has passed.  VALUES is open (see above).  The CVXQP*_L objectives
 * are refused (1500) until their factor can carry Q (see above): before,
 * a Q missed by 7e-4 went on as if it were theirs. */
TEST(QcSolveMarosQpFull, NoObjectiveIsRefused) {
  std::ifstream probe(DIR + "OPTIMA.tsv");
  if (!probe) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  std::ifstream in(DIR + "OPTIMA.tsv");
  std::string line;
  std::getline(in, line);
  int run = 0;
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    std::ifstream f(DIR + name + ".QPS.gz");
    if (!f || name == "VALUES") continue;
    SCOPED_TRACE(name);
    Env e;
    ASSERT_TRUE(readqp(e, DIR + name + ".QPS.gz"));
    KRV_putintparam(e.env, e.task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
    KRV_putintparam(e.env, e.task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 0);
    const bool unfactorable = name == "CVXQP1_L" || name == "CVXQP2_L" || name == "CVXQP3_L";
    EXPECT_EQ(KRV_optimize(e.env, e.task),
              unfactorable ? KRV_RES_ERR_INV_PROBLEM : KRV_RES_TRM_MAX_ITERATIONS);
    ++run;
  }
  EXPECT_EQ(run, 131);
}

}  // namespace

namespace {

/* The same file with 1 and with 4 threads: objectives agree to 1e-8 and
 * both pass the check (the optimal points need not be unique). */
void agree(const std::string &name) {
  SCOPED_TRACE(name);
  Env one, four;
  ASSERT_TRUE(readqp(one, DIR + name + ".QPS.gz"));
  ASSERT_TRUE(readqp(four, DIR + name + ".QPS.gz"));
  const Outcome a = solve(one, 1), b = solve(four, 4);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_LE(qckkt::relerr(a.ms.obj, b.ms.obj), 1e-8) << a.ms.obj << " " << b.ms.obj;
  EXPECT_LE(a.ms.worst(), 1e-6);
  EXPECT_LE(b.ms.worst(), 1e-6);
}

/* The five largest of small-half.txt.  Release only: on a loaded machine
 * the 4-thread factorizations of these small factors take seconds. */
TEST(QcParallelQpFull, FiveLargestSmallFilesAgreeWithOneThread) {
  std::ifstream probe(DIR + "small-half.txt");
  if (!probe) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  for (const char *name : {"QSCSD6", "GOULDQP3", "QSTAIR", "QPCSTAIR", "DUAL3"}) agree(name);
}

/* A mid-size file for the thread checker. */
TEST(QcThreads, MidSizeFileAgreesWithOneThread) {
  std::ifstream probe(DIR + "small-half.txt");
  if (!probe) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  agree("QSCSD1");
}

/* The referenced QPs beyond the small half that the road solves, with the
 * passes on and off: solved, the objective of the reference to 1e-6 and
 * the optimality check to 1e-6 both ways (about 15 s).  Without the passes
 * QGROW15, QSIERRA and QSHELL stall far from the optimum; QSCFXM2 and
 * QSCFXM3 stall at it (they solve with them): their points pass the check
 * to 1e-9, but the run's own row residual stays above 1e-6, as its solves
 * with A·H·Aᵀ lose their accuracy once H spans some 35 orders (24 with the
 * passes).  CONT-101 run here, beside the entry, ends with the check at
 * 1.2e-6 with the passes. */
TEST(QcPassesMarosQpFull, LargerFilesPassesOnAndOff) {
  const auto files = referenced();
  if (files.empty()) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  const auto small = listfile("small-half.txt");
  const std::set<std::string> done(small.begin(), small.end());
  const std::set<std::string> offopen = {"QGROW15", "QSIERRA", "QSHELL"};
  const std::set<std::string> offstall = {"QSCFXM2", "QSCFXM3"};
  int run = 0;
  for (const auto &name : files) {
    if (PENDING.count(name) || done.count(name) || name == "CONT-101") continue;
    SCOPED_TRACE(name);
    double tol = 0.0;
    const double ref = qckkt::reference(DIR, name, &tol);
    Env e;
    ASSERT_TRUE(readqp(e, DIR + name + ".QPS.gz"));
    spmat av{};
    optprob prob{};
    KRV_getoptprob(e.task, &av, &prob);
    const qckkt::Data d = qckkt::getdata(e.env, e.task);
    qct::expectonoff(prob, d, ref, !offopen.count(name), offstall.count(name) ? 2 : 0);
    ++run;
  }
  EXPECT_GT(run, 50);
}

/* The small QPs with the presolve passes on and off: the same outcome,
 * both objectives at the published optimum, both points through the
 * optimality check on the data read back through the interface. */
TEST(QcPassesMaros, SmallHalfPassesOnAndOff) {
  const auto files = listfile("small-half.txt");
  if (files.empty()) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  /* open on the QC road whatever the passes (stalls, a refused objective);
   * HS268 and S268 with the passes off stall with the primal objective
   * 1e-7...5e-6 below the optimum in the release build: the objective's
   * head is 1.4e4 at the optimum (‖w‖ = 120), so a row residual of 1e-11
   * moves the objective by 240 times as much, and the primal steps that
   * lower the objective are the ones kept; in the debug build QGROW7 ends
   * short of the check in some runs (see PENDING) */
  std::set<std::string> open = {"QRECIPE", "QBORE3D", "VALUES", "HS268", "S268"};
#ifndef NDEBUG
  open.insert({"QGROW7"});
#endif
  const auto opt = optima();
  int solved = 0;
  for (const auto &name : files) {
    if (open.count(name)) continue;
    const double ref = opt.at(name);
    SCOPED_TRACE(name);
    Env e;
    ASSERT_TRUE(readqp(e, DIR + name + ".QPS.gz"));
    spmat av{};
    optprob prob{};
    KRV_getoptprob(e.task, &av, &prob);
    const qct::MaskSolve on = qct::solveprob(prob, QCPRS_PASS_ALL, prob.memman);
    const qct::MaskSolve off = qct::solveprob(prob, 0, prob.memman);
    EXPECT_EQ(on.rc, 0);
    EXPECT_EQ(off.rc, 0);
    /* solved, or stalled at the optimum (QSCFXM1 with the passes) */
    EXPECT_EQ(on.status == 0 || on.status == 2, off.status == 0 || off.status == 2);
    EXPECT_LE(std::fabs(on.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << on.pobj << " " << ref;
    EXPECT_LE(std::fabs(off.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << off.pobj << " " << ref;
    const qckkt::Data d = qckkt::getdata(e.env, e.task);
    for (const qct::MaskSolve *s : {&on, &off}) {
      if (s->rc != 0) continue;
      const qckkt::Measures ms = qct::maskkkt(d, *s);
      EXPECT_LE(qckkt::relerr(ms.obj, ref), 1e-6) << (s == &on ? "on " : "off ") << ms.obj;
      EXPECT_LE(ms.worst(), 1e-6) << (s == &on ? "on " : "off ") << ms.relp << " " << ms.reld
                                  << " " << ms.relc;
    }
    ++solved;
  }
  EXPECT_EQ(solved, 66 - (int)open.size());
}

}  // namespace
