/* Measures of task-form solutions: conic_chksol against a dense
 * recomputation, the landed linear check, and KRV_getsolutioninf on linear
 * and conic tasks. */
#include <gtest/gtest.h>
#include <unistd.h>

#include "conic/conic_task.h"
#include "korva/task_fixture.h"
#include "optimize/optconic.h"
#include "optimize/optext.h"
#include "korva/korva_conic.h"
#include "korva/korva_opt.h"

namespace {

// Checks the eight measures of a solution by computing them in more than one way. The first tests
// pack a problem's columns into sparse arrays, hand them with the solution vectors straight to
// conic_chksol, and compare with densemeasures or with numbers worked by hand. The fixture below
// instead writes the vectors into a task's own storage and reads the measures back through
// KRV_getsolutioninf. The last test sets those figures against opt_chksol on a linear problem with
// a known optimum.
struct packed {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  explicit packed(const taskprob &tp) {
    for (int j = 0; j < tp.n; ++j) {
      // The start is taken before a column's entries are pushed and the end after them, so an
      // empty column gets equal pointers. Two columns with one entry in row 0 each give ptrb {0,
      // 1} and ptre {1, 2}.
      ptrb.push_back((int)sub.size());
      for (auto [i, v] : tp.cols[j]) sub.push_back(i), val.push_back(v);
      ptre.push_back((int)sub.size());
    }
    // The pad lies beyond the last ptre, so it belongs to no column; it keeps data() of both
    // vectors pointing at real storage when the matrix has no entries.
    sub.push_back(0), val.push_back(0.0); /* never empty */
  }
};

// A negative worklen means the full max(m, n); the death test passes its own shorter one. With
// duals or withsnx off, a null pointer goes in place of y or snx.
measures chk(const taskprob &tp, double sense, int prosta, int solsta, const solvec &v,
             bool withsnx = true, int worklen = -1, bool duals = true) {
  packed a(tp);
  // Filled with NaN, so a measure built on a work element that was read before being written turns
  // into NaN and fails the comparison.
  std::vector<double> work(std::max(tp.m, tp.n) + 1, NAN);
  if (worklen < 0) worklen = std::max(tp.m, tp.n);
  // An output that the call leaves alone comes back as -7, which AbsentOutputsAndDuals relies on.
  measures r{-7, -7, -7, -7, -7, -7, -7, -7};
  conic_chksol(nullptr, tp.m, tp.n, tp.numcone(), tp.cc.data(), tp.c.data(), tp.cfix,
               a.ptrb.data(), a.ptre.data(), a.sub.data(), a.val.data(), tp.bkc.data(),
               tp.blc.data(), tp.buc.data(), tp.bkx.data(), tp.blx.data(), tp.bux.data(),
               tp.conebeg.data(), tp.coneend.data(), tp.conetype.data(), nullptr,
               tp.conesub.data(), sense, prosta, solsta, v.xc.data(), v.xx.data(),
               duals ? v.y.data() : nullptr, v.slc.data(), v.suc.data(), v.slx.data(),
               v.sux.data(), withsnx ? v.snx.data() : nullptr, &r.pobj, &r.pbi, &r.pcni,
               &r.peqi, &r.dobj, &r.dbi, &r.dcni, &r.deqi, worklen, work.data());
  return r;
}

void expectnear(const measures &got, const measures &want) {
  // The tolerance is absolute near zero and relative for large values: a wanted 1000 allows about
  // 1e-9. A NaN on either side makes the comparison false, hence a failure.
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (1 + std::fabs(b)); };
  // Walks each struct as an array starting at pobj, so its members must stay eight adjacent
  // doubles in the order of names below.
  const double *g = &got.pobj, *w = &want.pobj;
  const char *names[] = {"pobj", "pbi", "pcni", "peqi", "dobj", "dbi", "dcni", "deqi"};
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(close(g[k], w[k])) << names[k] << " " << g[k] << " " << w[k];
}

TEST(ConicChkSol, RandomAgainstDense) {
  // Pairs of prosta and solsta. With 20 seeds, both senses and six pairs there are 240
  // combinations, each compared once with snx and once without.
  const int statuses[][2] = {{1, 1}, {0, 0}, {4, 5}, {5, 6}, {6, 5}, {2, 2}};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    taskprob tp = randomprob(seed);
    std::mt19937 g(seed);
    const solvec v = randomsol(g, tp.m, tp.n);
    for (double sense : {1.0, -1.0})
      for (auto &st : statuses) {
        SCOPED_TRACE(testing::Message() << seed << " " << sense << " " << st[0] << st[1]);
        expectnear(chk(tp, sense, st[0], st[1], v), densemeasures(tp, sense, st[0], st[1], v));
        expectnear(chk(tp, sense, st[0], st[1], v, false),
                   densemeasures(tp, sense, st[0], st[1], v, false));
      }
  }
}

TEST(ConicChkSol, ConeMeasures) {
  /* an LP at a feasible point: no cone terms */
  taskprob lp;
  lp.resize(1, 2);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, 1.0}};
  lp.bound(true, 0, KRV_BK_FX, 1.0, 1.0);
  // The vectors are xc, xx, y, slc, suc, slx, sux, snx. The activity 0.5 + 0.5 is exactly 1 in
  // binary, so the primal equation residual can be tested for exact zero.
  solvec v{{1.0}, {0.5, 0.5}, {0.0}, {0.0}, {0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  measures r = chk(lp, 1.0, 1, 1, v);
  EXPECT_EQ(r.pcni, 0.0);
  EXPECT_EQ(r.dcni, 0.0);
  EXPECT_EQ(r.peqi, 0.0);

  /* the rotated cone at (2, 1, 2): on its boundary */
  taskprob rq;
  rq.resize(0, 3);
  rq.addcone(KRV_CT_RQUAD, {0, 1, 2});
  // For the rotated cone 2 x0 x1 >= x2^2 the point gives 4 on both sides. The same vector serves
  // as snx, so the primal and the dual measure are both about zero.
  solvec w{{}, {2.0, 1.0, 2.0}, {}, {}, {}, {0, 0, 0}, {0, 0, 0}, {2.0, 1.0, 2.0}};
  r = chk(rq, 1.0, 1, 1, w);
  EXPECT_LE(r.pcni, 1e-15);
  EXPECT_LE(r.dcni, 1e-15);
  w.xx[2] = 2.1;
  r = chk(rq, 1.0, 1, 1, w);
  // In rotated coordinates the head is (2 + 1)/sqrt(2) = 2.1213 and the tail has norm sqrt(0.5 +
  // 4.41) = 2.2159, where 0.5 is ((2 - 1)/sqrt(2))^2. The violation is the difference, about
  // 0.0945.
  EXPECT_NEAR(r.pcni, std::sqrt(0.5 + 2.1 * 2.1) - 3.0 / std::sqrt(2.0), 1e-15);
  /* maximization: the dual cone of -snx */
  r = chk(rq, -1.0, 1, 1, w);
  // Only xx was moved, so snx is still (2, 1, 2). Its negative has head -2.1213 and tail norm
  // sqrt(4.5) = 2.1213, which puts it about 4.2426 outside the cone.
  EXPECT_NEAR(r.dcni, 3.0 / std::sqrt(2.0) + std::sqrt(0.5 + 4.0), 1e-14);
}

TEST(ConicChkSol, AbsentOutputsAndDuals) {
  taskprob tp = randomprob(7);
  std::mt19937 g(7);
  const solvec v = randomsol(g, tp.m, tp.n);
  const measures all = chk(tp, 1.0, 1, 1, v);
  packed a(tp);
  // Exactly the length that is declared to the call, without the spare element that chk allocates.
  std::vector<double> work(std::max(tp.m, tp.n));
  double pobj = -7, dcni = -7;
  conic_chksol(nullptr, tp.m, tp.n, tp.numcone(), tp.cc.data(), tp.c.data(), tp.cfix,
               a.ptrb.data(), a.ptre.data(), a.sub.data(), a.val.data(), tp.bkc.data(),
               tp.blc.data(), tp.buc.data(), tp.bkx.data(), tp.blx.data(), tp.bux.data(),
               tp.conebeg.data(), tp.coneend.data(), tp.conetype.data(), nullptr,
               tp.conesub.data(), 1.0, 1, 1, v.xc.data(), v.xx.data(), v.y.data(),
               v.slc.data(), v.suc.data(), v.slx.data(), v.sux.data(), v.snx.data(), &pobj,
               nullptr, nullptr, nullptr, nullptr, nullptr, &dcni, nullptr, (int)work.size(),
               work.data());
  // Exact equality is right here: leaving out the other outputs must not change the arithmetic of
  // those asked for.
  EXPECT_EQ(pobj, all.pobj);
  EXPECT_EQ(dcni, all.dcni);

  /* without y the dual outputs stay as they were */
  const measures nod = chk(tp, 1.0, 1, 1, v, true, -1, false);
  // The primal side must not depend on whether y is given, so it has to agree to the last bit.
  EXPECT_EQ(nod.pobj, all.pobj);
  EXPECT_EQ(nod.pcni, all.pcni);
  for (double d : {nod.dobj, nod.dbi, nod.dcni, nod.deqi}) EXPECT_EQ(d, -7.0);
}

TEST(ConicChkSolDeathTest, WorkOneShort) {
  taskprob tp = randomprob(3);
  std::mt19937 g(3);
  const solvec v = randomsol(g, tp.m, tp.n);
  /* the report goes to standard output: sent to stderr for the match */
  EXPECT_EXIT(
      {
        dup2(2, 1);
        chk(tp, 1.0, 1, 1, v, true, std::max(tp.m, tp.n) - 1);
      },
      testing::ExitedWithCode(1), "Out of internal workspce of type \\(0\\) real");
}

/* ---- on tasks ---- */

class ConicSolInf : public TaskTest {
 protected:
  /* solution w of the task, defined with the given statuses */
  void put(int w, const solvec &v, int prosta, int solsta) {
    // A failing ASSERT here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(KRV_makesolution(task, w), 0);
    int *skc, *skx, *skn;
    double *a[8];
    ASSERT_EQ(KRV_getsolptrs(task, w, nullptr, nullptr, &skc, &skx, &skn, &a[0], &a[1], &a[2],
                             &a[3], &a[4], &a[5], &a[6], &a[7]),
              0);
    // Must follow the order in which KRV_getsolptrs hands out a[0] to a[7], since the copy pairs
    // them by index.
    const std::vector<double> *src[8] = {&v.xc, &v.xx, &v.y, &v.slc, &v.suc, &v.slx, &v.sux, &v.snx};
    for (int k = 0; k < 8; ++k)
      if (a[k]) std::copy(src[k]->begin(), src[k]->end(), a[k]);
    // The pointers reach only the vectors, so the statuses and the defined flag are set in the
    // task directly; without the flag KRV_getsolutioninf answers that the solution is undefined.
    task->prosta[w] = prosta;
    task->solsta[w] = solsta;
    task->soldef[w] = 1;
  }
  // The result code goes out through r so that refusals can be tested too. A function that returns
  // a value cannot use ASSERT, hence the EXPECT on the integer measure, which must be 0 on
  // success.
  measures get(int w, int *r, int *prosta = nullptr, int *solsta = nullptr) {
    measures m{-7, -7, -7, -7, -7, -7, -7, -7};
    double inti = -7;
    int ps = -1, ss = -1;
    *r = KRV_getsolutioninf(env, task, w, &ps, &ss, &m.pobj, &m.pbi, &m.pcni, &m.peqi, &inti,
                            &m.dobj, &m.dbi, &m.dcni, &m.deqi);
    if (*r == 0) EXPECT_EQ(inti, 0.0);
    if (prosta) *prosta = ps;
    if (solsta) *solsta = ss;
    return m;
  }
};

TEST_F(ConicSolInf, LinearAndConicAgainstDense) {
  for (unsigned seed : {11u, 12u, 13u}) {
    for (bool conic : {false, true}) {
      for (int sense : {KRV_OBJECTIVE_SENSE_MIN, KRV_OBJECTIVE_SENSE_MAX}) {
        SCOPED_TRACE(testing::Message() << seed << conic << sense);
        taskprob tp = randomprob(seed);
        // All four cone arrays are emptied together, which turns the same random data into a
        // linear problem.
        if (!conic) tp.conebeg.clear(), tp.coneend.clear(), tp.conetype.clear(), tp.conesub.clear();
        // A fresh task each round keeps rows, cones and solutions of the previous round from
        // carrying over.
        ASSERT_EQ(KRV_deletetask(env, &task), 0);
        ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
        loadtask(env, task, tp);
        ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, sense), 0);
        std::mt19937 g(seed);
        const solvec v = randomsol(g, tp.m, tp.n);
        const double s = sense == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
        for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
          // The basic solution is tested on linear problems only.
          if (conic && w == KRV_SOL_BAS) continue;
          put(w, v, 1, 1);
          int r = -1, ps = -1, ss = -1;
          const measures got = get(w, &r, &ps, &ss);
          ASSERT_EQ(r, 0);
          EXPECT_EQ(ps, 1);
          EXPECT_EQ(ss, 1);
          // For the basic solution the reference leaves snx out as well.
          expectnear(got, densemeasures(tp, s, 1, 1, v, w == KRV_SOL_ITR));
        }
      }
    }
  }
}

TEST_F(ConicSolInf, Refusals) {
  taskprob tp = randomprob(5);
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  loadtask(env, task, tp);
  int r = -1;
  get(KRV_SOL_ITR, &r);
  EXPECT_EQ(r, KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 0 is not defined. \n");
  get(3, &r);
  EXPECT_EQ(r, KRV_RES_ERR_WHICHSOL);
  std::mt19937 g(5);
  put(KRV_SOL_ITR, randomsol(g, tp.m, tp.n), 1, 1);
  ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 1.0), 0);
  // Set again after the objective change, so that the call gets past the check for an undefined
  // solution and reaches the one for a mixed problem.
  task->soldef[KRV_SOL_ITR] = 1;
  get(KRV_SOL_ITR, &r);
  EXPECT_EQ(r, KRV_RES_ERR_MIXED_PROBLEM);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1501   -  The problem contains both conic and nonlinear constraints. \n");
  /* co_getsolutioninf itself refuses a quadratic task */
  int ps, ss;
  EXPECT_EQ(co_getsolutioninf(task, 0, &ps, &ss, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
            KRV_RES_ERR_MIXED_PROBLEM);
}

/* Optimal LO solutions: the shared measures of the landed linear check. */
TEST_F(ConicSolInf, LinearMatchesLandedCheck) {
  /* minimize x0 + 2 x1 - x2 + 0.5, x0 + x1 >= 1, x1 + x2 <= 4, 0 <= x <= 10:
   * x = (1, 0, 4), y = (1, -1) */
  taskprob tp;
  tp.resize(2, 3);
  tp.c = {1.0, 2.0, -1.0};
  tp.cfix = 0.5;
  tp.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}};
  tp.bound(true, 0, KRV_BK_LO, 1.0, 1e30);
  tp.bound(true, 1, KRV_BK_UP, -1e30, 4.0);
  for (int j = 0; j < 3; ++j) tp.bound(false, j, KRV_BK_RA, 0.0, 10.0);
  // The slacks fit y = slc - suc: (1, 0) - (0, 1) = (1, -1). The reduced costs c - A'y are (0, 2,
  // 0), all held by slx. Both objectives are -2.5: 1 - 4 + 0.5 from the primal, 1 * 1 - 4 * 1 +
  // 0.5 from the dual.
  solvec v{{1.0, 4.0}, {1.0, 0.0, 4.0}, {1.0, -1.0}, {1.0, 0.0}, {0.0, 1.0},
           {0.0, 2.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  for (int sense : {KRV_OBJECTIVE_SENSE_MIN, KRV_OBJECTIVE_SENSE_MAX}) {
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    taskprob t2 = tp;
    if (sense == KRV_OBJECTIVE_SENSE_MAX)
      for (double &cj : t2.c) cj = -cj; /* the same point is optimal */
    // The primal point stays; the multipliers must change sign together with the costs.
    solvec w = v;
    if (sense == KRV_OBJECTIVE_SENSE_MAX)
      for (auto *a : {&w.y, &w.slc, &w.suc, &w.slx, &w.sux}) for (double &e : *a) e = -e;
    loadtask(env, task, t2);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, sense), 0);
    put(KRV_SOL_ITR, w, 1, 1);
    int r = -1;
    const measures got = get(KRV_SOL_ITR, &r);
    ASSERT_EQ(r, 0);
    spmat aview{};
    optprob p{};
    KRV_getoptprob(task, &aview, &p);
    measures ref{};
    std::vector<int32_t> iw(2);
    std::vector<double> rw(5);
    int *skc, *skx;
    ASSERT_EQ(KRV_getsolptrs(task, 0, nullptr, nullptr, &skc, &skx, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    const double sign = sense == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
    // During the call the direction is given by sign alone; the stored sense goes back before the
    // task is used again.
    task->iparval[KRV_IPAR_OBJECTIVE_SENSE] = KRV_OBJECTIVE_SENSE_MIN;
    opt_chksol(sign, &p, 1, skc, skx, w.xc.data(), w.xx.data(), w.y.data(), w.slc.data(),
               w.suc.data(), w.slx.data(), w.sux.data(), &ref.pobj, &ref.pbi, &ref.peqi,
               &ref.dobj, &ref.dbi, &ref.deqi, 2, iw.data(), 5, rw.data());
    task->iparval[KRV_IPAR_OBJECTIVE_SENSE] = sense;
    // Only c is negated for maximization while cfix stays 0.5, so the value is -1 + 4 + 0.5 = 3.5
    // and not 2.5.
    EXPECT_NEAR(got.pobj, sign > 0 ? -2.5 : 3.5, 1e-12) << "in the sense of the task";
    for (auto [a, b] : {std::pair{got.pobj, ref.pobj}, {got.pbi, ref.pbi}, {got.peqi, ref.peqi},
                        {got.dobj, ref.dobj}, {got.dbi, ref.dbi}, {got.deqi, ref.deqi}})
      EXPECT_NEAR(a, b, 1e-12);
    EXPECT_EQ(got.pcni, 0.0);
    EXPECT_EQ(got.dcni, 0.0);
  }
}

}  // namespace
