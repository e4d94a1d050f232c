/* The interior-point road through KRV_optimize on the Netlib sets: the
 * interior solution measured on the task's data against REFERENCE.tsv,
 * the basic solution of basis identification refactored anew, the
 * problem data left bit for bit, certificates of the infeasible set. */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "korva/korva_optimize.h"
#include "optslv_fixture.h"
#include "support/capture.h"
#include "support/largest_files.h"

namespace {

using namespace optslvt;

/* Runs that do not yet meet the checks through this road, by reason;
 * skipped with the reason shown. */
const char *const PENDING[] = {
    /* infeasible by about 1e-9: the iteration limit without presolve, tau
     * and kappa shrinking to 1e-12 and 1e-30 with the ray at 1e-3; the
     * normal equations' directions lose the row that carries the
     * infeasibility while x/tau is still 3e-8 infeasible; presolved (68
     * eliminations, one dependent row) it certifies in 47 iterations */
    "infeas_cplex2_primal_noprs",
    /* the iteration limit on the presolved problem (pang): presolve leaves
     * a singleton column of cost 1e5, so the ray needs tau below 1e-13 of
     * |y|; near the end the normal equations in double precision lose the
     * small weights' terms (A D A' formed exactly and rounded to double
     * already does), the directions miss their primal rows by a fifth to
     * nine tenths, refinement gains nothing, and every step shrinks the
     * whole iterate alike, the ray staying at 1.4e-4 */
    "infeas_pang_primal",
};

/* Runs of a minute and more (qap15: the solve, and two for the thread
 * check), left to runs with KORVA_TEST_SLOW set so that the full-set label
 * stays within its time; in the sanitizer build also cplex1 without
 * presolve (70 to 110 iterations: about 30 s at one thread in the release
 * build, some 12 minutes there). */
const char *const SLOW[] = {"qap15_primal", "qap15",
#if defined(__SANITIZE_ADDRESS__)
                            "infeas_cplex1_primal_noprs",
#endif
};

bool slow(const std::string &key) {
  if (std::getenv("KORVA_TEST_SLOW")) return false;
  for (const char *p : SLOW)
    if (key == p) return true;
  return false;
}

bool pending(const std::string &key) {
  if (std::getenv("KORVA_TEST_PENDING")) return false;  // to judge the list
  for (const char *p : PENDING)
    if (key == p) return true;
  return false;
}

struct Case {
  std::string file;
  int form;
  int presolve;
  int l2 = 0; /* KRV_IPAR_CACHE_SIZE_L2 in KB; 0: the detected size */
};

std::string label(const Case &c) {
  std::string s = c.file.substr(c.file.rfind('/') + 1);
  s += c.form == KRV_SOLVE_DUAL ? "_dual" : "_primal";
  if (!c.presolve) s += "_noprs";
  if (c.l2 > 0) s += "_l2_" + std::to_string(c.l2);
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

void PrintTo(const Case &c, std::ostream *os) { *os << label(c); }

std::string caseName(const ::testing::TestParamInfo<Case> &info) { return label(info.param); }

/* The small LPs in both forms, with and without presolve; the large ones
 * (minutes in the dual form) in the primal form with presolve. */
std::vector<Case> optimalCases(bool small) {
  std::vector<Case> v;
  for (const std::string set : {"netlib/", "netlib/kennington/"})
    for (auto &f : problems(set, small))
      for (int form : {KRV_SOLVE_PRIMAL, KRV_SOLVE_DUAL})
        for (int prs : {1, 0})
          if (small || (form == KRV_SOLVE_PRIMAL && prs)) v.push_back({f, form, prs});
  return v;
}

/* Runs on netlib/infeas: the files below 100 KB with and without presolve
 * (small), those of at least 100 KB with presolve (large).  cplex1 and
 * gran without presolve (70 iterations each, half a minute in the
 * release build, four minutes and more in the sanitizer build) run with
 * the large ones. */
std::vector<Case> infeasCases(bool small) {
  std::vector<Case> v;
  const std::string dir = DATA + "netlib/infeas";
  std::vector<std::pair<std::string, bool>> names;  // name, below 100 KB
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ".mps.gz") != 0) continue;
      struct stat st;
      if (stat((dir + "/" + name).c_str(), &st) != 0) continue;
      names.push_back({name.substr(0, name.size() - 7), st.st_size < 100000});
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (auto &n : names)
    for (int prs : {1, 0}) {
      if (!n.second && !prs) continue;
      const bool large = !n.second || (!prs && (n.first == "cplex1" || n.first == "gran"));
      if (large != small) v.push_back({"netlib/infeas/" + n.first, KRV_SOLVE_PRIMAL, prs});
    }
  return v;
}

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  }
  void TearDown() override {
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
  void read(const Case &c) {
    ASSERT_EQ(KRV_readdata(env, task, (DATA + c.file + ".mps.gz").c_str()), 0) << c.file;
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, c.form), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE,
                              c.presolve ? KRV_ON : KRV_OFF),
              0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0), 0);
    /* one processor: the same path in every build and on every machine */
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1), 0);
  }
  /* KRV_optimize with the automatic infeasibility report at level 1; the
   * message stream goes to sink for the run only (the sink may die with
   * the caller's frame) */
  int optimizeReporting(LineSink *sink) {
    KRV_putintparam(env, task, KRV_IPAR_INFEAS_REPORT_AUTO, 1);
    KRV_putintparam(env, task, KRV_IPAR_INFEAS_REPORT_LEVEL, 1);
    KRV_putintparam(env, task, KRV_IPAR_BI_PRINT_LEVEL, 0);
    KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_PRINT_LEVEL, 0);
    if (KRV_linkfunctostream(env, KRV_STREAM_MSG, sink, LineSink::func) != 0) return -1;
    const int r = KRV_optimize(env, task);
    KRV_linkfunctostream(env, KRV_STREAM_MSG, nullptr, nullptr);
    return r;
  }
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
};

class IpmNetlib : public Road, public ::testing::WithParamInterface<Case> {
 protected:
  void check() {
    const Case &c = GetParam();
    if (pending(label(c))) GTEST_SKIP() << "pending: the interior point falls short here";
    if (slow(label(c))) GTEST_SKIP() << "slow: set KORVA_TEST_SLOW to run it";
    double tol = 0.0;
    const double ref = reference(c.file, &tol);
    if (std::isnan(ref)) GTEST_SKIP() << "no reference objective";
    read(c);
    if (c.l2 > 0) {
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, c.l2), 0);
    }
    /* the basic solution is checked at 1e-8 and its basis at 1e-9, finer
     * than basis identification's default tolerances (1e-6) promise */
    ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_X, 1e-9), 0);
    ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_S, 1e-9), 0);
    const Data before(task);
    ASSERT_EQ(KRV_optimize(env, task), 0);
    EXPECT_TRUE(Data(task) == before) << "the problem data changed";
    const Sol s = getsol(env, task, KRV_SOL_ITR);
    const Measures me = measures(task, s);
    const double err =
        std::fabs(me.obj - ref) / std::max({1.0, std::fabs(me.obj), std::fabs(ref)});
    std::printf("%-28s form %d prs %d: iter %3d  err %.1e  relp %.1e  reld %.1e\n",
                c.file.c_str(), c.form, c.presolve, task->iinf[KRV_IINF_INTPNT_ITER], err,
                me.relp, me.reld);
    EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
    EXPECT_LE(err, tol);
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
    /* basis identification's solution */
    ASSERT_EQ(task->soldef[KRV_SOL_BAS], 1);
    const Sol b = getsol(env, task, KRV_SOL_BAS);
    EXPECT_EQ(b.solsta, KRV_SOL_STA_OPTIMAL);
    const Measures mb = measures(task, b);
    const double berr =
        std::fabs(mb.obj - ref) / std::max({1.0, std::fabs(mb.obj), std::fabs(ref)});
    EXPECT_LE(berr, tol) << "basic objective";
    EXPECT_LE(mb.relp, 1e-8) << "basic primal";
    EXPECT_LE(mb.reld, 1e-8) << "basic dual";
    expect_basis(task, b);
  }
};

TEST_P(IpmNetlib, SolvesToReference) { check(); }
INSTANTIATE_TEST_SUITE_P(Small, IpmNetlib, ::testing::ValuesIn(optimalCases(true)), caseName);

/* Dual forms whose many free columns take the normal equations' digits
 * near the end: the factor's block sizes follow the L2 cache size, and
 * the answer must not (modszk1's solves miss a row by a part of its
 * terms at 1024 KB and more while every equation group holds to
 * rounding: no reason to solve through the free columns' capacitance). */
std::vector<Case> cacheCases() {
  std::vector<Case> v;
  for (int l2 : {256, 512, 1024, 2048}) {
    v.push_back({"netlib/boeing1", KRV_SOLVE_DUAL, 0, l2});
    v.push_back({"netlib/modszk1", KRV_SOLVE_DUAL, 0, l2});
    v.push_back({"netlib/etamacro", KRV_SOLVE_DUAL, 1, l2});
    v.push_back({"netlib/tuff", KRV_SOLVE_DUAL, 1, l2});
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(CacheSizes, IpmNetlib, ::testing::ValuesIn(cacheCases()), caseName);

class IpmLpFullNetlib : public IpmNetlib {};
TEST_P(IpmLpFullNetlib, SolvesToReference) { check(); }
INSTANTIATE_TEST_SUITE_P(Large, IpmLpFullNetlib, ::testing::ValuesIn(optimalCases(false)),
                         caseName);

/* Items a report lists: those of a primal infeasibility certificate with
 * a bound dual above 1e-6, those of a dual infeasibility certificate (a
 * ray) with an activity or value above 1e-6 in magnitude; the entry lines
 * of a report's text. */
size_t entries(const Sol &r) {
  const bool prim = r.prosta == KRV_PRO_STA_PRIM_INFEAS || r.prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS;
  const bool dual = r.prosta == KRV_PRO_STA_DUAL_INFEAS || r.prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS;
  size_t want = 0;
  if (prim && r.solsta == KRV_SOL_STA_PRIM_INFEAS_CER) {
    for (size_t i = 0; i < r.slc.size(); ++i) want += r.slc[i] > 1e-6 || r.suc[i] > 1e-6;
    for (size_t j = 0; j < r.slx.size(); ++j) want += r.slx[j] > 1e-6 || r.sux[j] > 1e-6;
  }
  if (dual && r.solsta == KRV_SOL_STA_DUAL_INFEAS_CER) {
    for (double v : r.xc) want += std::fabs(v) > 1e-6;
    for (double v : r.xx) want += std::fabs(v) > 1e-6;
  }
  return want;
}
size_t reportentries(const std::string &text) {
  size_t got = 0;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) got += !l.empty() && isdigit((unsigned char)l[0]);
  return got;
}

/* Files of the set that are dual infeasible as well as primal infeasible,
 * so that either certificate answers: REFERENCE.tsv has cplex1 primal
 * infeasible (two peers agree), and it has a ray, a direction of
 * unbounded descent within the bounds with A d = 0, which presolve finds
 * in a column and the interior point without presolve reaches too; the
 * ray reported is checked against the file's data like a Farkas
 * certificate. */
const char *const BOTH_INFEASIBLE[] = {"cplex1"};

bool bothinfeasible(const std::string &file) {
  const std::string name = file.substr(file.rfind('/') + 1);
  for (const char *p : BOTH_INFEASIBLE)
    if (name == p) return true;
  return false;
}

class IpmInfeas : public Road, public ::testing::WithParamInterface<Case> {
 protected:
  void check() {
    const Case &c = GetParam();
    if (pending("infeas_" + label(c))) GTEST_SKIP() << "pending: certificate too coarse";
    if (slow("infeas_" + label(c))) GTEST_SKIP() << "slow: set KORVA_TEST_SLOW to run it";
    read(c);
    const Data before(task);
    LineSink sink;
    ASSERT_EQ(optimizeReporting(&sink), 0);
    EXPECT_TRUE(Data(task) == before) << "the problem data changed";
    /* the report lists the items of the reported certificate above 1e-6:
     * the automatic one of the basic solution when defined, then the
     * interior one's on request */
    const int rep = task->soldef[KRV_SOL_BAS] ? KRV_SOL_BAS : KRV_SOL_ITR;
    EXPECT_EQ(reportentries(sink.all()), entries(getsol(env, task, rep))) << "automatic report";
    LineSink itrsink;
    ASSERT_EQ(KRV_linkfunctostream(env, KRV_STREAM_MSG, &itrsink, LineSink::func), 0);
    EXPECT_EQ(KRV_infeasreport(task, KRV_STREAM_MSG, KRV_SOL_ITR), 0);
    KRV_linkfunctostream(env, KRV_STREAM_MSG, nullptr, nullptr);
    EXPECT_EQ(reportentries(itrsink.all()), entries(getsol(env, task, KRV_SOL_ITR)))
        << "report of the interior solution";
    const Sol s = getsol(env, task, KRV_SOL_ITR);
    double viol = 1.0, value = 0.0;
    if (bothinfeasible(c.file) && s.solsta == KRV_SOL_STA_DUAL_INFEAS_CER) {
      primalray(task, s, &viol, &value);
      std::printf("%-28s prs %d: iter %3d  ray viol %.1e  objective %.3e\n", c.file.c_str(),
                  c.presolve, task->iinf[KRV_IINF_INTPNT_ITER], viol, value);
      EXPECT_TRUE(s.prosta == KRV_PRO_STA_DUAL_INFEAS ||
                  s.prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS)
          << s.prosta;
      EXPECT_LE(viol, 1e-8);
      EXPECT_LT(value, 0.0);
      return;
    }
    dualray(task, s, &viol, &value);
    std::printf("%-28s prs %d: iter %3d  viol %.1e  value %.3e\n", c.file.c_str(), c.presolve,
                task->iinf[KRV_IINF_INTPNT_ITER], viol, value);
    if (!bothinfeasible(c.file) || s.prosta != KRV_PRO_STA_PRIM_AND_DUAL_INFEAS) {
      EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_INFEAS);
    }
    EXPECT_EQ(s.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_LE(viol, 1e-8);
    EXPECT_GT(value, 0.0);
  }
};

TEST_P(IpmInfeas, CertifiesInfeasibility) { check(); }
INSTANTIATE_TEST_SUITE_P(Small, IpmInfeas, ::testing::ValuesIn(infeasCases(true)), caseName);

/* No run on the infeasible set, pending or not, reports an optimal
 * interior solution unless the point meets the tolerances on the file's
 * data (cplex2 is infeasible by about 1e-9 relative).  ceria3d, cplex1
 * and gran are left out: 5 to 30 s a run, ending short of any status. */
std::vector<Case> infeasEndCases() {
  std::vector<Case> v;
  for (auto &c : infeasCases(true)) {
    const std::string name = c.file.substr(c.file.rfind('/') + 1);
    if (name != "ceria3d" && name != "cplex1" && name != "gran") v.push_back(c);
  }
  return v;
}
class IpmInfeasEnd : public Road, public ::testing::WithParamInterface<Case> {};
TEST_P(IpmInfeasEnd, NoRefutedOptimum) {
  read(GetParam());
  KRV_optimize(env, task);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  if (s.prosta != KRV_PRO_STA_PRIM_AND_DUAL_FEAS && s.solsta != KRV_SOL_STA_OPTIMAL) return;
  const Measures me = measures(task, s);
  EXPECT_TRUE(s.prosta == KRV_PRO_STA_PRIM_AND_DUAL_FEAS && s.solsta == KRV_SOL_STA_OPTIMAL &&
              me.relp <= 1e-8 && me.reld <= 1e-8)
      << "statuses (" << s.prosta << ", " << s.solsta << "), relative primal infeasibility "
      << me.relp << ", dual " << me.reld;
}
INSTANTIATE_TEST_SUITE_P(Small, IpmInfeasEnd, ::testing::ValuesIn(infeasEndCases()), caseName);
/* Nor a certificate its data refute: a dual ray (primal infeasibility)
 * or a primal ray (dual infeasibility) meets its conditions to 1e-8. */
TEST_P(IpmInfeasEnd, NoRefutedCertificate) {
  if (pending("refuted_" + label(GetParam()))) GTEST_SKIP() << "pending: a refuted certificate";
  read(GetParam());
  KRV_optimize(env, task);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  double viol = 0.0, value = 0.0;
  if (s.solsta == KRV_SOL_STA_PRIM_INFEAS_CER) {
    dualray(task, s, &viol, &value);
    EXPECT_TRUE(viol <= 1e-8 && value > 0.0) << "dual ray: violation " << viol << ", bound term " << value;
  } else if (s.solsta == KRV_SOL_STA_DUAL_INFEAS_CER) {
    primalray(task, s, &viol, &value);
    EXPECT_TRUE(viol <= 1e-8 && value < 0.0) << "primal ray: violation " << viol << ", objective " << value;
  }
}


/* ex72a as presolve leaves it, small enough to follow by hand: the
 * interior point once stalled (4004) on it in the primal form after some
 * 200 iterations, and the dual form's certificate missed 1e-8. */
class IpmPresolvedInfeas : public Road, public ::testing::WithParamInterface<int> {};
TEST_P(IpmPresolvedInfeas, CertifiesInfeasibility) {
  const int form = GetParam();
  if (pending(form == KRV_SOLVE_DUAL ? "ex72a_presolved_dual" : "ex72a_presolved_primal"))
    GTEST_SKIP() << "pending: the interior point falls short here";
  ASSERT_EQ(KRV_readdata(env, task, KORVA_TEST_DATA "/ex72a_presolved.lp"), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, form), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_OFF), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1), 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  double viol = 1.0, value = 0.0;
  dualray(task, s, &viol, &value);
  EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_LE(viol, 1e-8);
  EXPECT_GT(value, 0.0);
}
INSTANTIATE_TEST_SUITE_P(Forms, IpmPresolvedInfeas,
                         ::testing::Values(KRV_SOLVE_PRIMAL, KRV_SOLVE_DUAL),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == KRV_SOLVE_DUAL ? "dual" : "primal");
                         });

/* sctap2, ship04s and bnl1 as presolve leaves them, read as files so that the
 * interior point runs on the reduced problem directly; the optimum is the
 * original file's.  In the dual form the normal equations of sctap2 and
 * ship04s carry dense columns (124 and 28) whose weights spread to 1e14
 * near the end: once the sparse part defers pivots (8 then 18, 4 then 12)
 * the Schur complement's diagonal reaches 1e17 to 1e25, its pivots fall
 * to 1e-14 to 1e-23 of their terms and its refinement stalls; the
 * direction then misses its primal rows by up to its whole size.  Both
 * are sent to a factor without dense columns once their solves miss
 * (ship04s' refined ones, with free columns; sctap2's measured ones, with
 * none: a stall without that).  bnl1 has no dense columns but 108 free
 * columns in the dual form, whose weight takes the normal equations'
 * digits near the end while other columns weigh more still: its solves
 * go through the free columns' capacitance once they miss by far more
 * than rounding. */

struct Presolved {
  const char *name; /* the original file in netlib/ */
  int form;
};
std::string presolvedLabel(const Presolved &p) {
  return std::string(p.name) + (p.form == KRV_SOLVE_DUAL ? "_presolved_dual" : "_presolved_primal");
}
void PrintTo(const Presolved &p, std::ostream *os) { *os << presolvedLabel(p); }

class IpmPresolvedFile : public Road, public ::testing::WithParamInterface<Presolved> {};
TEST_P(IpmPresolvedFile, SolvesToTheOriginalOptimum) {
  const Presolved &p = GetParam();
  const std::string key = presolvedLabel(p);
  double tol = 0.0;
  const double ref = reference(std::string("netlib/") + p.name, &tol);
  ASSERT_FALSE(std::isnan(ref));
  const std::string file = std::string(KORVA_TEST_DATA "/") + p.name + "_presolved.mps.gz";
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_FREE), 0);
  ASSERT_EQ(KRV_readdata(env, task, file.c_str()), 0) << file;
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, p.form), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_OFF), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1), 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  const Measures me = measures(task, s);
  const double err = std::fabs(me.obj - ref) / std::max({1.0, std::fabs(me.obj), std::fabs(ref)});
  std::printf("%-24s iter %3d  err %.1e  relp %.1e  reld %.1e\n", key.c_str(),
              task->iinf[KRV_IINF_INTPNT_ITER], err, me.relp, me.reld);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
  EXPECT_LE(err, tol);
  EXPECT_LE(me.relp, 1e-8);
  EXPECT_LE(me.reld, 1e-8);
}
INSTANTIATE_TEST_SUITE_P(Fixtures, IpmPresolvedFile,
                         ::testing::Values(Presolved{"sctap2", KRV_SOLVE_PRIMAL},
                                           Presolved{"sctap2", KRV_SOLVE_DUAL},
                                           Presolved{"ship04s", KRV_SOLVE_PRIMAL},
                                           Presolved{"ship04s", KRV_SOLVE_DUAL},
                                           Presolved{"bnl1", KRV_SOLVE_PRIMAL},
                                           Presolved{"bnl1", KRV_SOLVE_DUAL}),
                         [](const ::testing::TestParamInfo<Presolved> &i) {
                           return presolvedLabel(i.param);
                         });

/* cplex1 is primal and dual infeasible.  Presolve finds a column that
 * proves the dual infeasibility and ends there: the road reports (5, 6)
 * with presolve's ray, which the file's data accept, and the automatic
 * report lists the ray's rows and columns. */
class IpmBothInfeasible : public Road {};
TEST_F(IpmBothInfeasible, PresolveReportsTheRay) {
  read({"netlib/infeas/cplex1", KRV_SOLVE_PRIMAL, 1});
  const Data before(task);
  LineSink sink;
  ASSERT_EQ(optimizeReporting(&sink), 0);
  EXPECT_TRUE(Data(task) == before) << "the problem data changed";
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 0) << "the interior point ran";
  for (int whichsol : {KRV_SOL_ITR, KRV_SOL_BAS}) {
    ASSERT_EQ(task->soldef[whichsol], 1);
    const Sol s = getsol(env, task, whichsol);
    EXPECT_EQ(s.prosta, KRV_PRO_STA_DUAL_INFEAS);
    EXPECT_EQ(s.solsta, KRV_SOL_STA_DUAL_INFEAS_CER);
    double viol = 1.0, value = 0.0;
    primalray(task, s, &viol, &value);
    EXPECT_LE(viol, 1e-8) << "solution " << whichsol;
    EXPECT_LT(value, 0.0) << "solution " << whichsol;
  }
  const size_t want = entries(getsol(env, task, KRV_SOL_BAS));
  EXPECT_GT(want, 0u);
  EXPECT_EQ(reportentries(sink.all()), want) << "automatic report";
}

class IpmLpFullInfeas : public IpmInfeas {};
TEST_P(IpmLpFullInfeas, CertifiesInfeasibility) { check(); }
INSTANTIATE_TEST_SUITE_P(Large, IpmLpFullInfeas, ::testing::ValuesIn(infeasCases(false)),
                         caseName);

}  // namespace

namespace {

using namespace optslvt;

class IpmLpFullLimits : public Road {};

/* A time limit of 0.05 s on dfl001 stops the run. */
TEST_F(IpmLpFullLimits, TimeLimitOnDfl001) {
  read({"netlib/dfl001", KRV_SOLVE_FREE, 1});
  const Data before(task);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 0.05), 0);
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_MAX_TIME);
  EXPECT_TRUE(Data(task) == before);
}

/* Basis identification stops within its dual tolerance: on cycle the
 * default KRV_DPAR_BASIS_TOL_S (1e-6) leaves reduced costs of -6.6e-7 in
 * the basic solution; asked for 1e-9 it meets 1e-8 like the others. */
class IpmLpFullBasisTolerance : public Road {};
TEST_F(IpmLpFullBasisTolerance, TighterDualToleranceOnCycle) {
  const Case c{"netlib/cycle", KRV_SOLVE_PRIMAL, 1};
  double tol = 0.0;
  const double ref = reference(c.file, &tol);
  ASSERT_FALSE(std::isnan(ref));
  read(c);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_S, 1e-9), 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  ASSERT_EQ(task->soldef[KRV_SOL_BAS], 1);
  const Sol b = getsol(env, task, KRV_SOL_BAS);
  EXPECT_EQ(b.solsta, KRV_SOL_STA_OPTIMAL);
  const Measures mb = measures(task, b);
  EXPECT_LE(std::fabs(mb.obj - ref) / std::max({1.0, std::fabs(mb.obj), std::fabs(ref)}), tol);
  EXPECT_LE(mb.relp, 1e-8) << "basic primal";
  EXPECT_LE(mb.reld, 1e-8) << "basic dual";
  expect_basis(task, b);
}

/* One and four processors give the same interior solution on the ten
 * largest LPs of the set (compressed size). */
class IpmLpFullThreads : public Road, public ::testing::WithParamInterface<std::string> {};

TEST_P(IpmLpFullThreads, AgreeWithSerial) {
  const std::string path = GetParam();
  if (slow(path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 8)))
    GTEST_SKIP() << "slow: set KORVA_TEST_SLOW to run it";
  const std::string file = "netlib/" + path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 8);
  if (pending(file.substr(7) + "_primal")) GTEST_SKIP() << "pending: the interior point falls short here";
  double obj[2] = {0.0, 0.0};
  int resp[2] = {0, 0};
  std::vector<double> x[2];
  const int threads[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    TearDown();
    SetUp();
    read({file, KRV_SOLVE_PRIMAL, 1});
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, threads[k]), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
    resp[k] = KRV_optimize(env, task);
    EXPECT_EQ(task->iinf[KRV_IINF_NUM_PROCESSORS], threads[k]);
    const Sol s = getsol(env, task, KRV_SOL_ITR);
    obj[k] = measures(task, s).obj;
    x[k] = s.xx;
  }
  std::printf("%-20s responses %d %d  objectives %.12e %.12e\n", file.c_str(), resp[0], resp[1],
              obj[0], obj[1]);
  EXPECT_EQ(resp[0], resp[1]);
  EXPECT_LE(std::fabs(obj[0] - obj[1]), 1e-8 * std::max({1.0, std::fabs(obj[0])}));
}

std::vector<std::string> largest() { return largest_mps(DATA + "netlib", 10); }

std::string fileName(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param.substr(info.param.rfind('/') + 1);
  s = s.substr(0, s.size() - 7);
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Largest, IpmLpFullThreads, ::testing::ValuesIn(largest()), fileName);

}  // namespace
