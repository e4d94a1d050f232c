/* The Maros-Meszaros QPs through KRV_readdata and KRV_optimize, without
 * and with presolve: the objective against REFERENCE.tsv, the interior
 * solution's infeasibilities by measures computed here from the task's
 * own data, and the data (Q included) left bit for bit as read. */
#include <cstdio>
#include <set>
#include <tuple>

#include "optslv_fixture.h"

namespace {

using namespace optslvt;

struct Case {
  std::string name;
  int presolve;
};

std::vector<std::string> listed(const std::string &file) {
  std::vector<std::string> v;
  std::ifstream in(DATA + "maros/" + file);
  for (std::string s; in >> s;) v.push_back(s);
  return v;
}

std::vector<std::string> all() {
  std::vector<std::string> v;
  std::ifstream in(DATA + "maros/OPTIMA.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    if (std::ifstream(DATA + "maros/" + name + ".QPS.gz")) v.push_back(name);
  }
  return v;
}

std::vector<Case> cases(const std::vector<std::string> &names) {
  std::vector<Case> v;
  for (auto &n : names)
    for (int p : {0, 1}) v.push_back({n, p});
  return v;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
  std::string s = info.param.name;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s + (info.param.presolve ? "_presolve" : "");
}

/* The quadratic objective's triplets as stored. */
struct Qobj {
  std::vector<int> i, j;
  std::vector<double> v;
  Qobj(KRVenv_t env, KRVtask_t task) {
    int nz = 0;
    KRV_getnumqobjnz(env, task, &nz);
    i.resize(std::max(nz, 1));
    j.resize(std::max(nz, 1));
    v.resize(std::max(nz, 1));
    int surp = nz, got = 0;
    KRV_getqobj(env, task, nz, &surp, &got, i.data(), j.data(), v.data());
    i.resize(got);
    j.resize(got);
    v.resize(got);
  }
  /* the same symmetric matrix, bit for bit: entries compared as lower
   * triangle triplets in order (the optimizer may move an entry given
   * above the diagonal below it) */
  bool operator==(const Qobj &o) const {
    auto lower = [](const Qobj &q) {
      std::vector<std::tuple<int, int, uint64_t>> t;
      for (size_t k = 0; k < q.v.size(); ++k) {
        uint64_t bits;
        std::memcpy(&bits, &q.v[k], 8);
        t.emplace_back(std::max(q.i[k], q.j[k]), std::min(q.i[k], q.j[k]), bits);
      }
      std::sort(t.begin(), t.end());
      return t;
    };
    return lower(*this) == lower(o);
  }
  /* Q x (lower triangle, off-diagonal entries both ways) */
  std::vector<double> times(int n, const std::vector<double> &x) const {
    std::vector<double> r(n, 0.0);
    for (size_t k = 0; k < v.size(); ++k) {
      r[i[k]] += v[k] * x[j[k]];
      if (i[k] != j[k]) r[j[k]] += v[k] * x[i[k]];
    }
    return r;
  }
};

/* Files left out here, and runs after presolve that stall (QSTAIR,
 * QSCTAP2: response 4004, solved without presolve); an optimal claim is
 * still checked, except in the full set, which skips them unsolved to
 * keep its time.  CVXQP3_L takes minutes on one thread (the QP method's
 * own test solves it). */
const std::set<std::string> PENDING = {"CVXQP3_L"};
const std::set<std::string> PENDING_PRESOLVE = {"QSTAIR", "QSCTAP2"};

class IpmMaros : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  }
  void TearDown() override {
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
  void check(bool full = false) {
    const Case &c = GetParam();
    const bool pending = PENDING.count(c.name) || (c.presolve && PENDING_PRESOLVE.count(c.name));
    if (full && pending) GTEST_SKIP() << "pending: " << c.name;
    double tol = 0.0;
    const double ref = reference("maros/" + c.name, &tol);
    if (std::isnan(ref)) GTEST_SKIP() << "no reference objective";
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
    ASSERT_EQ(KRV_readdata(env, task, (DATA + "maros/" + c.name + ".QPS.gz").c_str()), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, c.presolve ? KRV_ON : KRV_OFF), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1), 0);
    const Data before(task);
    const Qobj qbefore(env, task);
    const int r = KRV_optimize(env, task);
    EXPECT_EQ(Data(task).diff(before), "");
    EXPECT_TRUE(Qobj(env, task) == qbefore) << "the quadratic objective changed";
    ASSERT_EQ(task->soldef[KRV_SOL_ITR], 1);
    const Sol s = getsol(env, task, KRV_SOL_ITR);
    const std::vector<double> qx = qbefore.times(task->numvar, s.xx);
    const Measures me = measures(task, s, qx.data());
    const double err = std::fabs(me.obj - ref) / std::max({1.0, std::fabs(me.obj), std::fabs(ref)});
    std::printf("%-10s prs %d: response %d iter %3d sta (%d,%d) err %.1e relp %.1e reld %.1e\n",
                c.name.c_str(), c.presolve, r, task->iinf[KRV_IINF_INTPNT_ITER], s.prosta,
                s.solsta, err, me.relp, me.reld);
    const bool optimal = s.prosta == KRV_PRO_STA_PRIM_AND_DUAL_FEAS && s.solsta == KRV_SOL_STA_OPTIMAL;
    if (pending) {
      if (optimal) {
        EXPECT_LE(err, 1e-6);
        EXPECT_LE(me.relp, 1e-6);
        EXPECT_LE(me.reld, 1e-6);
      }
      GTEST_SKIP() << "pending: " << c.name;
    }
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(optimal);
    EXPECT_LE(err, 1e-6);
    EXPECT_LE(me.relp, 1e-6);
    EXPECT_LE(me.reld, 1e-6);
  }
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
};

TEST_P(IpmMaros, SolvesToReference) { check(); }
INSTANTIATE_TEST_SUITE_P(Small, IpmMaros, ::testing::ValuesIn(cases(listed("small-half.txt"))),
                         caseName);

/* The other files, release only (label qpfull). */
std::vector<std::string> rest() {
  const std::vector<std::string> small = listed("small-half.txt");
  std::vector<std::string> v;
  for (auto &n : all())
    if (std::find(small.begin(), small.end(), n) == small.end()) v.push_back(n);
  return v;
}
class IpmQpFullMaros : public IpmMaros {};
TEST_P(IpmQpFullMaros, SolvesToReference) { check(true); }
INSTANTIATE_TEST_SUITE_P(Rest, IpmQpFullMaros, ::testing::ValuesIn(cases(rest())), caseName);

}  // namespace
