/* The homogeneous QP method end to end on the Maros-Meszaros set and on
 * small hand-made problems; every result is judged by measures computed
 * from the task's data. */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "hom_qp.h"
#include "kfac/chfactor.h"

namespace {

using homqp_t::QpRun;

std::vector<std::string> listfile(const std::string &name) {
  std::vector<std::string> v;
  std::ifstream in(homprep::DATA + "maros/" + name);
  for (std::string s; in >> s;) v.push_back(s);
  return v;
}

/* Published BPMPD optimum of OPTIMA.tsv. */
double published(const std::string &name) {
  std::ifstream in(homprep::DATA + "maros/OPTIMA.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string t; std::getline(s, t, '\t');) f.push_back(t);
    if (f.size() >= 8 && f[0] == name) return std::atof(f[7].c_str());
  }
  return NAN;
}

std::vector<std::string> allfiles() {
  std::vector<std::string> v;
  std::ifstream in(homprep::DATA + "maros/OPTIMA.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find('\t'));
    std::ifstream probe(homprep::DATA + "maros/" + name + ".QPS.gz");
    if (probe) v.push_back(name);
  }
  return v;
}

std::string caseName(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

/* Files not yet confirmed at the reference; a pending file is still run,
 * and a claim of optimality must pass the check.  None at present. */
const std::set<std::string> PENDING = {};

/* A normal end at the reference, judged by the task's own measures. */
void expectsolved(const homres &res, double err, const homlp_t::Measures &me) {
  EXPECT_EQ(res.trmcode, 0);
  EXPECT_EQ(res.prosta, 1);
  EXPECT_EQ(res.solsta, 1);
  EXPECT_LE(err, 1e-6);
  EXPECT_LE(me.relp, 1e-6);
  EXPECT_LE(me.reld, 1e-6);
}

class HomQpMaros : public QpRun, public ::testing::WithParamInterface<std::string> {
 protected:
  void check(int threads) {
    const std::string &name = GetParam();
    double tol = 0.0;
    const double ref = homlp_t::reference("maros/" + name, &tol);
    loadqp("maros/" + name, threads);
    runqp();
    const homlp_t::Measures me = qpmeasures();
    const double known = std::isnan(ref) ? published(name) : ref;
    const double err = homqp_t::relerr(me.obj, known);
    std::printf("%-10s iter %3d trm %2d sta (%d,%d) obj %.10e ref %.10e%s err %.1e relp %.1e "
                "reld %.1e\n",
                name.c_str(), res.iter, res.trmcode, res.prosta, res.solsta, me.obj, known,
                std::isnan(ref) ? " (OPTIMA)" : "", err, me.relp, me.reld);
    if (std::isnan(ref) || PENDING.count(name)) {
      /* an optimal claim must pass the check whatever the reference */
      if (res.prosta == 1 && res.solsta == 1) {
        EXPECT_LE(err, 1e-6);
        EXPECT_LE(me.relp, 1e-6);
        EXPECT_LE(me.reld, 1e-6);
      }
      if (!std::isnan(ref)) GTEST_SKIP() << "pending: " << name;
      return;
    }
    expectsolved(res, err, me);
  }
};

TEST_P(HomQpMaros, SolvesToReference) { check(homprep::testThreads()); }
INSTANTIATE_TEST_SUITE_P(Small, HomQpMaros, ::testing::ValuesIn(listfile("small-half.txt")),
                         caseName);

/* The whole set, release only (label qpfull). */
class HomQpFullMaros : public HomQpMaros {};
TEST_P(HomQpFullMaros, SolvesToReference) { check(homprep::testThreads()); }
INSTANTIATE_TEST_SUITE_P(All, HomQpFullMaros, ::testing::ValuesIn(allfiles()), caseName);

/* The factor's block sizes follow the cache sizes, and with them the
 * rounding of every pivot; the answer must not depend on them.  Q25FV47
 * ends degenerate: two constraint rows agree on every column left
 * interior, and their second pivot is rounding. */
struct Caches {
  int l1, l2; /* KB */
};
class HomQpFullCaches : public QpRun, public ::testing::WithParamInterface<Caches> {};
TEST_P(HomQpFullCaches, Q25FV47SolvesToReference) {
  double tol = 0.0;
  const double ref = homlp_t::reference("maros/Q25FV47", &tol);
  ASSERT_FALSE(std::isnan(ref));
  loadqp("maros/Q25FV47", homprep::testThreads());
  hp.l1cache = GetParam().l1;
  hp.l2cache = GetParam().l2;
  runqp();
  const homlp_t::Measures me = qpmeasures();
  const double err = homqp_t::relerr(me.obj, ref);
  std::printf("caches %d/%d KB: iter %d trm %d sta (%d,%d) err %.1e relp %.1e reld %.1e\n",
              GetParam().l1, GetParam().l2, res.iter, res.trmcode, res.prosta, res.solsta, err,
              me.relp, me.reld);
  expectsolved(res, err, me);
}
INSTANTIATE_TEST_SUITE_P(Blocks, HomQpFullCaches,
                         ::testing::Values(Caches{16, 256}, Caches{32, 512}, Caches{48, 2048}),
                         [](const ::testing::TestParamInfo<Caches> &i) {
                           return std::to_string(i.param.l1) + "_" + std::to_string(i.param.l2);
                         });

}  // namespace

namespace {

/* Progress functions of the driver: counts, answers, and a break poll
 * answer once the loop has called with figures. */
struct Driver {
  int calls = 0, polls = 0;
  int answer = 0;       /* to a call with figures */
  int pollanswer = 0;   /* to a break poll once armed */
  bool armed = false;
  int lastiter = -1;
  bool finite = true;
};
int driverfn(void *h, homres *r) {
  Driver *d = static_cast<Driver *>(h);
  if (!r) {
    ++d->polls;
    return d->armed ? d->pollanswer : 0;
  }
  ++d->calls;
  d->armed = true;
  d->lastiter = r->iter;
  for (double v : {r->pobj, r->dobj, r->pfeas, r->dfeas, r->cmpl})
    if (!std::isfinite(v)) d->finite = false;
  return d->answer;
}

class HomQpHand : public QpRun {
 protected:
  /* min x'x/2 + c'x (two columns of bound key bk; with a third column
   * when three), rows given */
  void build(int bk, const std::vector<double> &c, const std::vector<std::vector<double>> &rows,
             const std::vector<double> &rhs, const std::vector<int> &qdiag) {
    lpfix::Lp lp;
    const int n = (int)c.size(), m = (int)rows.size();
    lp.resize(m, n);
    for (int i = 0; i < m; ++i) {
      lp.bkc[i] = KRV_BK_FX;
      lp.blc[i] = lp.buc[i] = rhs[i];
      for (int j = 0; j < n; ++j)
        if (rows[i][j] != 0.0) lp.cols[j].push_back({i, rows[i][j]});
    }
    for (int j = 0; j < n; ++j) {
      lp.c[j] = c[j];
      lp.bkx[j] = bk;
      if (bk == KRV_BK_FR) lp.blx[j] = -lpfix::INF;
    }
    lpfix::LpTask::load(lp);
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (int j : qdiag) qi.push_back(j), qj.push_back(j), qv.push_back(1.0);
    ASSERT_EQ(KRV_putqobj(env, task, (int)qv.size(), qi.data(), qj.data(), qv.data()), 0);
  }
  void halfhalf(int bk) { build(bk, {-1.0, -1.0}, {{1.0, 1.0}}, {1.0}, {0, 1}); }
  /* the run ended optimal at (0.5, 0.5) with objective -0.75 */
  void expectHalfHalf(double tol) {
    EXPECT_EQ(res.trmcode, 0);
    EXPECT_EQ(res.prosta, 1);
    EXPECT_EQ(res.solsta, 1);
    EXPECT_NEAR(itr.xx[0], 0.5, tol);
    EXPECT_NEAR(itr.xx[1], 0.5, tol);
    const homlp_t::Measures me = qpmeasures();
    EXPECT_NEAR(me.obj, -0.75, tol);
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
  }
};

TEST_F(HomQpHand, HalfHalfWithBoundsInBothTypes) {
  for (int type : {0, 2}) {
    if (type == 0 && !homprep::normalEquations()) continue;
    SCOPED_TRACE(type);
    halfhalf(KRV_BK_LO);
    prepareqp(type);
    runqp();
    expectHalfHalf(1e-7);
  }
}

TEST_F(HomQpHand, AllFreeSolvedByTheStart) {
  halfhalf(KRV_BK_FR);
  prepareqp();
  Driver d;
  runqp(&d, driverfn);
  EXPECT_EQ(res.iter, 0);
  EXPECT_EQ(d.calls, 1);
  expectHalfHalf(1e-9);
}

TEST_F(HomQpHand, PrimalInfeasibleCertificate) {
  /* Q = I, x1 + x2 = -1, x >= 0 */
  build(KRV_BK_LO, {0.0, 0.0}, {{1.0, 1.0}}, {-1.0}, {0, 1});
  prepareqp(2);
  runqp();
  EXPECT_EQ(res.prosta, 4);
  EXPECT_EQ(res.solsta, 5);
  double viol = 0.0, val = 0.0;
  dualray(&viol, &val);
  std::printf("iter %d trmcode %d status (%d, %d) viol %.1e value %.3e\n", res.iter, res.trmcode,
              res.prosta, res.solsta, viol, val);
  EXPECT_LE(viol, 1e-8);
  EXPECT_GT(val, 0.0);
}

TEST_F(HomQpHand, UnboundedIsNotReportedAsSolved) {
  /* min -x1 + x3^2/2, x1 - x2 = 0, x >= 0: unbounded along x1 = x2 */
  build(KRV_BK_LO, {-1.0, 0.0, 0.0}, {{1.0, -1.0, 0.0}}, {0.0}, {2});
  prepareqp();
  runqp();
  std::printf("iter %d trmcode %d status (%d, %d)\n", res.iter, res.trmcode, res.prosta,
              res.solsta);
  EXPECT_NE(res.trmcode, 0);
  EXPECT_FALSE(res.prosta == 1 && res.solsta == 1);
  EXPECT_NE(res.prosta, 4);
  EXPECT_NE(res.solsta, 5);
}

class HomQpEnd : public QpRun {};

TEST_F(HomQpEnd, IterationLimits) {
  Driver d;
  loadqp("maros/HS21");
  hp.maxiter = -1;
  runqp(&d, driverfn);
  EXPECT_EQ(res.trmcode, 4);
  EXPECT_EQ(d.calls, 0);
  EXPECT_EQ(res.iter, 0);
  EXPECT_EQ(res.prosta, 0);
  EXPECT_EQ(res.solsta, 0);

  d = Driver{};
  loadqp("maros/HS21");
  hp.maxiter = 0;
  runqp(&d, driverfn);
  EXPECT_EQ(res.trmcode, 4);
  EXPECT_EQ(res.iter, 1);
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(res.prosta, 0);
}

TEST_F(HomQpEnd, ProgressAnswerStopsBeforeTheFactorization) {
  Driver d;
  d.answer = 7;
  loadqp("maros/HS21");
  runqp(&d, driverfn);
  EXPECT_EQ(res.trmcode, 7);
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(d.lastiter, 0);
  EXPECT_EQ(res.kkt.nnumfac, 0);
  EXPECT_EQ(res.prosta, 0);
}

TEST_F(HomQpEnd, BreakHookInAFactorization) {
  static double now = 0.0;
  chfac_putwallclock([] { return now += 2.0; });
  for (int type : {0, 2}) {
    SCOPED_TRACE(type);
    Driver d;
    d.pollanswer = 5;
    loadqp("maros/CVXQP1_S");
    hp.kkttype = type;
    hp.kktcbfreq = 1.0;
    runqp(&d, driverfn);
    EXPECT_GT(d.polls, 0);
    EXPECT_EQ(res.trmcode, 5);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(res.prosta, 0);
    EXPECT_EQ(res.solsta, 0);
  }
  chfac_putwallclock(nullptr);
}

TEST_F(HomQpEnd, OutOfMemoryAtEveryAllocation) {
  for (int type : {0, 2}) {
    int k = 1, benign = 0;
    for (;; ++k) {
      /* HS21 has a diagonal Q, HS35 does not */
      loadqp(type == 0 ? "maros/HS21" : "maros/HS35");
      hp.kkttype = type;
      const long live0 = testalloc::live();
      testalloc::fail_at() = testalloc::calls() + k;
      Driver d;
      solveqp(&d, driverfn);
      const bool failed = testalloc::calls() >= testalloc::fail_at();
      testalloc::fail_at() = 0;
      EXPECT_EQ(testalloc::live(), live0) << "k " << k;
      finishqp();
      EXPECT_TRUE(d.finite);
      for (int j = 0; j < task->numvar; ++j) EXPECT_TRUE(std::isfinite(itr.xx[j]));
      if (!failed) {
        EXPECT_EQ(res.trmcode, 0);
        EXPECT_EQ(res.prosta, 1);
        break;
      }
      if (res.trmcode == 0) {
        /* the scan for implied bounds (and one work array of the
         * normal-equation set-up) only skip their work without memory:
         * then the answer must be the solution */
        ++benign;
        EXPECT_EQ(res.prosta, 1) << "k " << k;
        EXPECT_EQ(res.solsta, 1) << "k " << k;
        continue;
      }
      EXPECT_EQ(res.trmcode, 1) << "k " << k;
      EXPECT_EQ(res.prosta, 0);
      EXPECT_EQ(res.solsta, 0);
    }
    EXPECT_LE(benign, 6);
    std::printf("type %d: %d allocations, %d without effect\n", type, k - 1, benign);
    EXPECT_GT(k, 5);
  }
}

}  // namespace
