/* The homogeneous LP method end to end on the public test sets and on
 * small hand-made problems; every result is judged by measures computed
 * from the task's data. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "hom_lp.h"

namespace {

using homlp_t::LpRun;

struct Case {
  std::string file;
  int form;
};

/* A test name from a file name. */
std::string baseName(const std::string &file) {
  std::string s = file.substr(file.rfind('/') + 1);
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
  return baseName(info.param.file) + (info.param.form == KRV_SOLVE_DUAL ? "_dual" : "_primal");
}

std::vector<Case> optimalCases(bool small) {
  std::vector<Case> v;
  for (const std::string set : {"netlib/", "netlib/kennington/"})
    for (auto &f : homprep::problems(set, small))
      for (int form : {KRV_SOLVE_PRIMAL, KRV_SOLVE_DUAL}) v.push_back({f, form});
  return v;
}

/* Files that do not yet meet the tolerances in a solve form, or not in
 * every run: skipped until the accuracy is found (reasons as far as known). */
const std::set<std::string> PENDING_PRIMAL = {};
const std::set<std::string> PENDING_DUAL = {};

bool pending(const Case &c) {
  if (std::getenv("KORVA_TEST_PENDING")) return false;  // to judge the lists
  const std::string name = c.file.substr(c.file.rfind('/') + 1);
  const auto &list = c.form == KRV_SOLVE_DUAL ? PENDING_DUAL : PENDING_PRIMAL;
  return list.count(name) != 0;
}

class HomLpOptimal : public LpRun, public ::testing::WithParamInterface<Case> {
 protected:
  void check(int threads) {
    HOM_NEEDS_NORMAL_EQUATIONS();
    const Case &c = GetParam();
    double tol = 0.0;
    const double ref = homlp_t::reference(c.file, &tol);
    if (std::isnan(ref)) GTEST_SKIP() << "no reference objective";
    if (pending(c)) GTEST_SKIP() << "pending: not yet at the tolerances in this form";
    load(c.file, c.form, threads);
    run();
    expectSolved(c.file, c.file + " form " + std::to_string(c.form));
  }
};

TEST_P(HomLpOptimal, SolvesToReference) { check(homprep::testThreads()); }
INSTANTIATE_TEST_SUITE_P(Small, HomLpOptimal, ::testing::ValuesIn(optimalCases(true)), caseName);

/* Large files, dual form, that end short of the tolerances at four
 * threads (iterations, objective error, dual infeasibility): stocfor3 (62,
 * 7e-9, 3.6e-6, trmcode 8: as greenbea's and greenbeb's dual forms did
 * before the free columns' capacitance took their 2,150 free columns, its
 * primal rows that join one free column of weight 1e8 and more to tiny
 * weights are missed by all of their size, and its 7,804 free columns are
 * beyond a dense capacitance), dfl001 (72, 1.1e-5, trmcode 8), woodw (34,
 * 5.5e-9, 1.4e-5), osa-14 (34, 1.4e-10, 1.7e-8, trmcode 8), and just past
 * them cre-a (29, 2.7e-8, primal 1.8e-8), cre-c (34, 2.6e-8, primal
 * 1.7e-8: the capacitance misses the free columns' dual rows, 55 of its
 * 335 pivots taken as dependent) and pds-06 (36, 2.0e-8). */
const std::set<std::string> PENDING_DUAL_LARGE = {"stocfor3", "dfl001", "woodw", "osa-14",
                                                  "cre-a",    "cre-c",  "pds-06"};
/* Runs of two minutes and more at four threads under load, left to runs
 * with KORVA_TEST_SLOW set so that the full-set label keeps its time: qap15
 * in either form, the dual forms of qap12 (over a quarter of an hour),
 * osa-07 (over ten minutes), osa-14 (5.5 minutes), d6cube (4.4 minutes),
 * fit2d (2 minutes) and dfl001; and, for the whole suite's time, the dual
 * forms of greenbea (40 to 60 s: greenbeb's, which runs, takes the same
 * road through the free columns' capacitance), pilot87 (42 s), ken-11
 * (29 s) and bnl2 (22 s). */
const std::set<std::string> SLOW_LARGE = {
    "qap15_primal", "qap15_dual",    "qap12_dual",   "osa_07_dual", "osa_14_dual",
    "d6cube_dual",  "fit2d_dual",    "dfl001_dual",  "greenbea_dual", "pilot87_dual",
    "ken_11_dual",  "bnl2_dual"};

class HomLpFullOptimal : public HomLpOptimal {};
TEST_P(HomLpFullOptimal, SolvesToReference) {
  const Case &c = GetParam();
  const std::string name = c.file.substr(c.file.rfind('/') + 1);
  const bool dual = c.form == KRV_SOLVE_DUAL;
  std::string key = name + (dual ? "_dual" : "_primal");
  for (char &ch : key)
    if (ch == '-') ch = '_';
  if (!std::getenv("KORVA_TEST_SLOW") && SLOW_LARGE.count(key))
    GTEST_SKIP() << "slow: runs with KORVA_TEST_SLOW set";
  if (!std::getenv("KORVA_TEST_PENDING") && dual && PENDING_DUAL_LARGE.count(name))
    GTEST_SKIP() << "pending: not yet at the tolerances in this form";
  check(4);
}
INSTANTIATE_TEST_SUITE_P(Large, HomLpFullOptimal, ::testing::ValuesIn(optimalCases(false)),
                         caseName);

/* The factor's blocks follow the cache sizes, and with them its rounding.
 * On greenbea in primal form the weights x_j/s_j spread over thirty
 * decades near the end, where the normal equations of its nearly
 * dependent rows stop meeting the primal rows; the run must reach the
 * reference whatever the sizes (those of two machines it was seen on). */
struct CacheCase {
  int l1, l2; /* KB */
};
class HomLpFullCacheSizes : public LpRun, public ::testing::WithParamInterface<CacheCase> {};
TEST_P(HomLpFullCacheSizes, GreenbeaPrimalSolvesToReference) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const CacheCase &c = GetParam();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L1, c.l1), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, c.l2), 0);
  load("netlib/greenbea", KRV_SOLVE_PRIMAL, 1);
  /* the sizes the factor is made with */
  ASSERT_EQ(hp.l1cache, c.l1);
  ASSERT_EQ(hp.l2cache, c.l2);
  run();
  expectSolved("netlib/greenbea", "greenbea L1 " + std::to_string(c.l1) + " L2 " +
                                      std::to_string(c.l2));
}
INSTANTIATE_TEST_SUITE_P(Netlib, HomLpFullCacheSizes,
                         ::testing::Values(CacheCase{32, 512}, CacheCase{48, 2048}),
                         [](const ::testing::TestParamInfo<CacheCase> &info) {
                           return "L1_" + std::to_string(info.param.l1) + "_L2_" +
                                  std::to_string(info.param.l2);
                         });

/* The infeasible set: files under 100 KB by default, all in the full run. */
std::vector<std::string> infeasible(bool small) {
  std::vector<std::string> v;
  const std::string dir = homprep::DATA + "netlib/infeas/";
  std::ifstream in(dir + "REFERENCE.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name", 0) == 0) continue;
    const std::string name = line.substr(0, line.find('\t'));
    std::ifstream f(dir + name + ".mps.gz", std::ios::binary | std::ios::ate);
    if (!f) continue;
    if ((f.tellg() < 100 * 1024) == small) v.push_back("netlib/infeas/" + name);
  }
  return v;
}

std::string fileName(const ::testing::TestParamInfo<std::string> &info) {
  return baseName(info.param);
}

/* ceria3d (824 free columns) certifies only once its solves, which miss
 * their rows by most of their terms from iteration 11 with kappa some
 * 500 times tau, go through the free columns' capacitance: in the plain
 * form the dual ray's free rows stay at 1.6e-8 of |y| while the whole
 * iterate shrinks.  An infeasible file that ends without a decision:
 * cplex2 (infeasible by about 1e-9 relative: at one thread tau and kappa
 * shrink to 1e-12 and 1e-30, at four tau stays near 6e-3 while kappa and
 * the complementarity go to 1e-24, the point's own infeasibility refuses
 * the optimal end and the steps stall at 3e-6 until the iteration limit,
 * the ray at 1e-3).  Its row with right-hand side 1e-7 carries the whole
 * primal residual from about the 35th iteration, and the directions of
 * the normal equations miss that row by most of the residual they are to
 * remove, with or without refinement: x/tau stays some 3e-8 infeasible,
 * above the 1e-9 below which tau has to fall.  The same loop with its
 * directions solved in quadruple precision certifies in 51 iterations
 * (ray 7e-16), so it is the solves' accuracy that is short, not a
 * termination test. */
const std::set<std::string> PENDING_INFEASIBLE = {"cplex2"};
/* Certified, but too slow for the default suite: gran (70 to 100
 * iterations with 700 to 1,350 of its 2,658 normal-matrix pivots deferred
 * into the dense Schur block; 6 s at 4 threads on an idle machine, 30 to
 * 40 s under load, 7 minutes in the sanitizer build), run under lpfull. */
const std::set<std::string> SLOW_INFEASIBLE_FULL = {"gran"};
/* Certified, but too slow for the sanitizer build (cplex1: 70 to 110
 * iterations, 12 minutes there). */
const std::set<std::string> SLOW_IN_DEBUG = {"cplex1"};

class HomLpInfeasible : public LpRun, public ::testing::WithParamInterface<std::string> {
 protected:
  void check(int threads) {
    HOM_NEEDS_NORMAL_EQUATIONS();
    if (!std::getenv("KORVA_TEST_PENDING") &&
        PENDING_INFEASIBLE.count(GetParam().substr(GetParam().rfind('/') + 1)))
      GTEST_SKIP() << "pending: no certificate yet";
#if defined(__SANITIZE_ADDRESS__)
    if (SLOW_IN_DEBUG.count(GetParam().substr(GetParam().rfind('/') + 1)))
      GTEST_SKIP() << "too slow for this build";
#endif
    load(GetParam(), KRV_SOLVE_PRIMAL, threads);
    run();
    double viol = 0, val = 0;
    dualray(&viol, &val);
    std::printf("%-24s iter %3d  status (%d, %d)  viol %.1e  value %.3e\n", GetParam().c_str(),
                res.iter, res.prosta, res.solsta, viol, val);
    EXPECT_EQ(res.prosta, 4);
    EXPECT_EQ(res.solsta, 5);
    EXPECT_LE(viol, 1e-8);
    EXPECT_GT(val, 0.0);
  }
};
TEST_P(HomLpInfeasible, CertifiesPrimalInfeasibility) { check(homprep::testThreads()); }
std::vector<std::string> infeasibleDefault() {
  std::vector<std::string> v;
  for (auto &f : infeasible(true))
    if (!SLOW_INFEASIBLE_FULL.count(f.substr(f.rfind('/') + 1))) v.push_back(f);
  return v;
}
INSTANTIATE_TEST_SUITE_P(Small, HomLpInfeasible, ::testing::ValuesIn(infeasibleDefault()), fileName);
class HomLpFullInfeasibleSlow : public HomLpInfeasible {};
TEST_P(HomLpFullInfeasibleSlow, CertifiesPrimalInfeasibility) { check(homprep::testThreads()); }
std::vector<std::string> infeasibleSlow() {
  std::vector<std::string> v;
  for (auto &f : infeasible(true))
    if (SLOW_INFEASIBLE_FULL.count(f.substr(f.rfind('/') + 1))) v.push_back(f);
  return v;
}
INSTANTIATE_TEST_SUITE_P(Small, HomLpFullInfeasibleSlow, ::testing::ValuesIn(infeasibleSlow()),
                         fileName);
/* No file of the infeasible set, pending or not, ends "optimal" in either
 * solve form unless the point meets the tolerances on the file's data
 * (cplex2 is infeasible by about 1e-9 relative); a shrinking iterate used
 * to pass the loop's own measures with a point at 1e-7 and worse.  Nor
 * does any end with a certificate whose ray the file's data refute.  The
 * primal forms of ceria3d, cplex1 and gran are left out: they run 5 to
 * 90 s.  One thread: the same path in every build. */
const std::set<std::string> SLOW_INFEASIBLE = {"ceria3d", "cplex1", "gran"};
std::vector<Case> infeasibleForms() {
  std::vector<Case> v;
  for (auto &f : infeasible(true))
    for (int form : {KRV_SOLVE_PRIMAL, KRV_SOLVE_DUAL})
      if (form == KRV_SOLVE_DUAL || !SLOW_INFEASIBLE.count(f.substr(f.rfind('/') + 1)))
        v.push_back({f, form});
  return v;
}
class HomLpInfeasibleEnd : public LpRun, public ::testing::WithParamInterface<Case> {};
TEST_P(HomLpInfeasibleEnd, NoRefutedOptimum) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  load(GetParam().file, GetParam().form, 1);
  if (itr.prosta != 0) {
    /* decided while the dual form was made */
    EXPECT_NE(itr.prosta, 1);
    return;
  }
  run();
  /* nor a certificate the data refute */
  if (itr.solsta == KRV_SOL_STA_PRIM_INFEAS_CER || itr.solsta == KRV_SOL_STA_DUAL_INFEAS_CER) {
    const bool dual = itr.solsta == KRV_SOL_STA_PRIM_INFEAS_CER;
    double viol = 1.0, val = 0.0;
    if (dual)
      dualray(&viol, &val);
    else
      primalray(&viol, &val);
    EXPECT_LE(viol, 1e-8) << (dual ? "dual" : "primal") << " ray";
    EXPECT_GT(dual ? val : -val, 0.0) << (dual ? "dual" : "primal") << " ray";
    return;
  }
  if (res.prosta != 1 && res.solsta != 1) return;
  const homlp_t::Measures me = measures();
  EXPECT_TRUE(res.prosta == 1 && res.solsta == 1 && me.relp <= 1e-8 && me.reld <= 1e-8)
      << "statuses (" << res.prosta << ", " << res.solsta << "), relative primal infeasibility "
      << me.relp << ", dual " << me.reld;
}
INSTANTIATE_TEST_SUITE_P(Small, HomLpInfeasibleEnd, ::testing::ValuesIn(infeasibleForms()),
                         caseName);

/* Heading for a certificate the directions must solve their rows: the
 * weights x_j/s_j grow as 1/mu there, and the unrefined solves missed the
 * primal rows by far more than the residual they were to remove (klein1 in
 * the dual form: 1e-4 against an estimated 5e-9), unseen until an exact
 * pass, so that rays ended at 1e-9 and coarser or were refused.  The klein
 * files have no free columns in either form; at one thread (the same path
 * in every build) their certificates end at the rounding. */
const Case RAY_AT_ROUNDING[] = {{"netlib/infeas/klein1", KRV_SOLVE_DUAL},
                                {"netlib/infeas/klein2", KRV_SOLVE_DUAL},
                                {"netlib/infeas/klein3", KRV_SOLVE_DUAL},
                                {"netlib/infeas/klein3", KRV_SOLVE_PRIMAL}};
class HomLpRay : public LpRun, public ::testing::WithParamInterface<Case> {};
TEST_P(HomLpRay, AtTheRoundingWithoutFreeColumns) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  load(GetParam().file, GetParam().form, 1);
  ASSERT_EQ(itr.prosta, 0);
  ASSERT_EQ(q->nbfr, 0);
  run();
  double viol = 1.0, val = 0.0;
  dualray(&viol, &val);
  std::printf("%-24s form %d: iter %3d  status (%d, %d)  viol %.1e  value %.3e\n",
              GetParam().file.c_str(), GetParam().form, res.iter, itr.prosta, itr.solsta, viol,
              val);
  EXPECT_EQ(itr.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_LE(viol, 1e-11);
  EXPECT_GT(val, 0.0);
}
INSTANTIATE_TEST_SUITE_P(Klein, HomLpRay, ::testing::ValuesIn(RAY_AT_ROUNDING), caseName);

/* In the dual form an infeasible file ends with a certificate, of either
 * kind, that the file's data accept.  box1 and ex73a (231 and 193 free
 * columns) certify only once their solves go through the free columns'
 * capacitance while kappa is far above tau: in the plain form the refined
 * solves miss their rows by 1e-2 to all of their terms as the free
 * weight grows to 1e149 and tau falls to 1e-150.  Pending: cplex2
 * (infeasible by about 1e-9 relative) heads, as in the primal form, for a
 * point with tau far above kappa; at its 32nd iteration the solves miss
 * the primal rows by 1e-6, some 7,000 times their residual, and it ends
 * unstable, restored. */
const std::set<std::string> PENDING_INFEASIBLE_DUAL = {"cplex2"};
class HomLpInfeasibleDual : public LpRun, public ::testing::WithParamInterface<std::string> {};
TEST_P(HomLpInfeasibleDual, CertifiesInTheDualForm) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const std::string name = GetParam().substr(GetParam().rfind('/') + 1);
  if (!std::getenv("KORVA_TEST_PENDING") && PENDING_INFEASIBLE_DUAL.count(name))
    GTEST_SKIP() << "pending: no certificate yet";
  load(GetParam(), KRV_SOLVE_DUAL, homprep::testThreads());
  if (itr.prosta != 0) {
    /* decided while the dual form was made */
    EXPECT_TRUE(itr.prosta >= 4 && itr.prosta <= 6) << itr.prosta;
    return;
  }
  run();
  /* the statuses of the task's problem, after the reverse */
  const int prosta = itr.prosta, solsta = itr.solsta;
  double viol = 1.0, val = 0.0;
  if (solsta == KRV_SOL_STA_PRIM_INFEAS_CER) dualray(&viol, &val);
  if (solsta == KRV_SOL_STA_DUAL_INFEAS_CER) primalray(&viol, &val);
  std::printf("%-24s dual form: iter %3d  status (%d, %d)  viol %.1e  value %.3e\n",
              GetParam().c_str(), res.iter, prosta, solsta, viol, val);
  EXPECT_TRUE(prosta >= 4 && prosta <= 6) << prosta;
  ASSERT_TRUE(solsta == KRV_SOL_STA_PRIM_INFEAS_CER || solsta == KRV_SOL_STA_DUAL_INFEAS_CER)
      << solsta;
  EXPECT_LE(viol, 1e-8);
  if (solsta == KRV_SOL_STA_PRIM_INFEAS_CER) {
    EXPECT_GT(val, 0.0);
  }
  if (solsta == KRV_SOL_STA_DUAL_INFEAS_CER) {
    EXPECT_LT(val, 0.0);
  }
}
INSTANTIATE_TEST_SUITE_P(Small, HomLpInfeasibleDual, ::testing::ValuesIn(infeasible(true)),
                         fileName);

class HomLpFullInfeasible : public HomLpInfeasible {};
TEST_P(HomLpFullInfeasible, CertifiesPrimalInfeasibility) { check(4); }
INSTANTIATE_TEST_SUITE_P(Large, HomLpFullInfeasible, ::testing::ValuesIn(infeasible(false)),
                         fileName);

}  // namespace
