/* The quadratic and nonlinear set-up of the prepared problem and its
 * evaluation: the kind of a problem, the kind-2 matrix in the prepared
 * numbering checked against the task's objective at random points, and
 * the evaluation on shifted, reflected, fixed and scaled columns checked
 * against finite differences of the host's functions. */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lp_fixture.h"
#include "nl_model.h"

namespace {

using namespace lpfix;
using nlmodel::Model;
using nlmodel::Term;

/* Dense symmetric matrix of triples (off-diagonal ones count twice). */
using Dense = std::vector<std::vector<double>>;
Dense denseOf(int n, int b, int e, const int32_t *I, const int32_t *J, const double *V) {
  Dense d(n, std::vector<double>(n, 0.0));
  for (int k = b; k < e; ++k) {
    d[I[k]][J[k]] += V[k];
    if (I[k] != J[k]) d[J[k]][I[k]] += V[k];
  }
  return d;
}
/* Largest entrywise difference. */
double maxdiff(const Dense &a, const Dense &b) {
  double d = a.size() == b.size() ? 0.0 : 1e300;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
  return d;
}
double quad(const Dense &Q, const std::vector<double> &x) {
  double s = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) s += x[i] * Q[i][j] * x[j];
  return 0.5 * s;
}

struct Triples {
  std::vector<int> i, j;
  std::vector<double> v;
  void add(int a, int b, double w) {
    i.push_back(a);
    j.push_back(b);
    v.push_back(w);
  }
};

class NlpTest : public LpTask {
 protected:
  /* q for the loaded task with optional objective and constraint terms
   * and host functions; the prepare result in *res. */
  optprep *prepare(const Triples &qo, const std::map<int, Triples> &qc, Model *md, int *res) {
    if (!qo.v.empty()) {
      EXPECT_EQ(KRV_putqobj(env, task, (int)qo.v.size(), qo.i.data(), qo.j.data(), qo.v.data()), 0);
    }
    for (auto &e : qc)
      EXPECT_EQ(KRV_putqconk(env, task, e.first, (int)e.second.v.size(), e.second.i.data(),
                             e.second.j.data(), e.second.v.data()),
                0);
    if (md) {
      EXPECT_EQ(KRV_putnlfunc(env, task, md, nlmodel::structfn, nlmodel::valuefn), 0);
    }
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    *res = opt_prepare(&par, &prob, &itr, &bas, &q);
    return q;
  }
  /* The task's quadratic matrices as dense matrices. */
  Dense taskQobj() const {
    return denseOf(task->numvar, task->qobeg, task->qoend, task->qsubi, task->qsubj, task->qval);
  }
  Dense taskQcon(int i) const {
    if (!task->qcbeg) return Dense(task->numvar, std::vector<double>(task->numvar, 0.0));
    return denseOf(task->numvar, task->qcbeg[i], task->qcend[i], task->qsubi, task->qsubj,
                   task->qval);
  }
};

/* r0 LO 0: x0 + x1;  r1 RA [0,4]: x1 + x2;  r2 UP 5: x2 + x3;
 * r3 FR cc 2: x0 + x3;  r4 FR cc 0: x1.  x0, x1 LO 0, x2 FX 1, x3 FR. */
Lp smallLp() {
  Lp lp;
  lp.resize(5, 4);
  lp.bkc = {KRV_BK_LO, KRV_BK_RA, KRV_BK_UP, KRV_BK_FR, KRV_BK_FR};
  lp.blc = {0.0, 0.0, -INF, -INF, -INF};
  lp.buc = {INF, 4.0, 5.0, INF, INF};
  lp.cc = {0.0, 0.0, 0.0, 2.0, 0.0};
  lp.bkx = {KRV_BK_LO, KRV_BK_LO, KRV_BK_FX, KRV_BK_FR};
  lp.blx = {0.0, 0.0, 1.0, -INF};
  lp.bux = {INF, INF, 1.0, INF};
  lp.c = {1.0, 1.0, 1.0, 0.0};
  lp.cols[0] = {{0, 1.0}, {3, 1.0}};
  lp.cols[1] = {{0, 1.0}, {1, 1.0}, {4, 1.0}};
  lp.cols[2] = {{1, 1.0}, {2, 1.0}};
  lp.cols[3] = {{2, 1.0}, {3, 1.0}};
  return lp;
}

TEST_F(NlpTest, KindsAsATable) {
  struct Case {
    const char *what;
    Triples qo;
    std::map<int, Triples> qc;
    std::vector<int> nlfun; /* functions made nonlinear (4 = the objective) */
    int result, kind, qowner;
  };
  auto T = [](std::initializer_list<std::tuple<int, int, double>> l) {
    Triples t;
    for (auto &e : l) t.add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
    return t;
  };
  const int m = 5;
  std::vector<Case> cases = {
      {"convex objective matrix", T({{0, 0, 2.0}, {1, 1, 1.0}, {1, 0, 0.5}}), {}, {}, 0, 2, m},
      /* merged for the test; the task keeps its matrix */
      {"duplicate objective triples", T({{0, 0, 1.0}, {0, 0, 1.0}, {0, 1, 0.5}, {1, 0, 0.25},
                                         {1, 1, 1.0}}), {}, {}, 0, 2, m},
      {"duplicate row triples", {}, {{2, T({{3, 3, 0.5}, {3, 3, 0.5}, {1, 3, 0.125}, {1, 1, 1.0}})}},
       {}, 0, 3, m + 1},
      {"a diagonal -1", T({{0, 0, -1.0}, {1, 1, 1.0}}), {}, {}, 18, -1, -1},
      {"a ranged row with Q", {}, {{1, T({{1, 1, 1.0}})}}, {}, 18, -1, -1},
      {"a lower-bounded row with a convex Q", {}, {{0, T({{0, 0, 1.0}})}}, {}, 18, -1, -1},
      {"a nonlinear objective", {}, {}, {m}, 0, 4, m + 1},
      {"a nonlinear row", {}, {}, {0}, 0, 5, m + 1},
      {"Q in two rows, linear objective", {}, {{0, T({{0, 0, -1.0}})}, {2, T({{3, 3, 1.0}})}}, {},
       0, 3, m + 1},
      {"Q of fixed variables only", T({{2, 2, 3.0}}), {}, {}, 0, 1, m},
      {"Q of a weighted free row on fixed variables", {}, {{3, T({{2, 2, 1.0}})}}, {}, 0, 1, 3},
      {"Q of a weighted free row only", {}, {{3, T({{0, 0, 1.0}, {3, 3, 1.0}, {3, 0, 0.25}})}}, {}, 0, 2, 3},
      {"a nonlinear weighted free row", {}, {}, {3}, 0, 4, m + 1},
      {"Q in a row and a nonlinear objective", {}, {{0, T({{1, 1, -2.0}})}}, {m}, 0, 5, m + 1},
      {"objective and weighted free row matrices", T({{0, 0, 1.0}}), {{3, T({{1, 1, 1.0}})}}, {},
       0, 3, m + 1},
      {"Q of an unweighted free row is not used", {}, {{4, T({{1, 1, 1.0}})}}, {}, 0, 1, m + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(smallLp());
    Model md;
    md.resize(m, 4);
    for (int t : c.nlfun) md.f[t].push_back(Term{0, 0, 0, 1.0, 0.5});
    const Dense q0 = denseOf(4, 0, (int)c.qo.v.size(), c.qo.i.data(), c.qo.j.data(), c.qo.v.data());
    int res = -1;
    optprep *q = prepare(c.qo, c.qc, c.nlfun.empty() ? nullptr : &md, &res);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(res, c.result);
    if (c.kind >= 0) {
      EXPECT_EQ(q->probtype, c.kind);
    }
    if (c.qowner >= 0) {
      EXPECT_EQ(q->qowner, c.qowner);
    }
    opt_reverse(&prob, q, nullptr, nullptr);
    opt_freeprep(&q);
    /* the task's matrices are its own again */
    EXPECT_EQ(taskQobj(), q0);
    for (auto &e : c.qc)
      EXPECT_EQ(taskQcon(e.first), denseOf(4, 0, (int)e.second.v.size(), e.second.i.data(),
                                           e.second.j.data(), e.second.v.data()));
    spmat_free(&prob.at);
    ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_putqobj(env, task, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_putqcon(env, task, 0, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

TEST_F(NlpTest, FailingStructureFunctionAnswers11) {
  load(smallLp());
  Model md;
  md.resize(5, 4);
  md.f[5].push_back(Term{0, 0, 0, 1.0, 0.5});
  md.failstruct = true;
  int res = -1;
  optprep *q = prepare({}, {}, &md, &res);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(res, 11);
  opt_reverse(&prob, q, nullptr, nullptr);
  opt_freeprep(&q);
}

/* Kind 2: the prepared objective c'x' + cfix + 1/2 x''Q'x' equals the
 * task's objective at random points mapped into the prepared columns
 * (slacks from the prepared rows), for the objective's matrix and for the
 * matrix of a weighted free row; afterwards the task has its own data. */
TEST_F(NlpTest, QpMatrixInPreparedNumbering) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<double> val(-2, 2);
  int checked = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const bool freerow = trial % 2 == 1;
    const int m = 2 + (int)(rng() % 6), n = 2 + (int)(rng() % 7);
    Lp lp = randomLp(m, n, rng);
    for (int i = 0; i < m; ++i)
      if (lp.bkc[i] == KRV_BK_FX) lp.cc[i] = 0.0; /* such a row holds its bound */
    if (freerow) {
      lp.bkc[0] = KRV_BK_FR;
      lp.blc[0] = -INF;
      lp.buc[0] = INF;
      lp.cc[0] = trial % 4 == 1 ? 1.5 : -0.75;
    }
    /* Q = B B' (negated for a negative weight, so that cc Q is convex) */
    std::vector<std::vector<double>> B(n, std::vector<double>(2));
    for (auto &r : B)
      for (double &x : r) x = (rng() % 3 == 0) ? 0.0 : val(rng);
    Triples t;
    const double sign = freerow && lp.cc[0] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        const double v = sign * (B[i][0] * B[j][0] + B[i][1] * B[j][1]);
        if (v != 0.0) t.add(i, j, v);
      }
    load(lp);
    const auto cols0 = columnsOf(task);
    const Dense Q = denseOf(n, 0, (int)t.v.size(), t.i.data(), t.j.data(), t.v.data());
    int res = -1;
    std::map<int, Triples> qc;
    if (freerow) qc[0] = t;
    optprep *q = prepare(freerow ? Triples{} : t, qc, nullptr, &res);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(res, 0);
    if (q->probtype == OPT_PT_QP) {
      ++checked;
      EXPECT_EQ(q->qowner, freerow ? 0 : m);
      const Dense Qp = denseOf(q->nstruct, q->qbeg, q->qend, prob.qsubi, prob.qsubj, prob.qval);
      for (int pt = 0; pt < 5; ++pt) {
        std::vector<double> x(n), xp(q->rnumvar, 0.0);
        for (int j = 0; j < n; ++j) {
          x[j] = lp.bkx[j] == KRV_BK_FX ? lp.blx[j] : val(rng);
          const int v = q->jnew[j];
          if (v >= q->nstruct) continue;
          const bool refl = lp.bkx[j] == KRV_BK_UP ||
                            (lp.bkx[j] == KRV_BK_RA && std::fabs(lp.bux[j]) < std::fabs(lp.blx[j]));
          const double d = refl ? lp.bux[j] : haslo(lp.bkx[j]) ? lp.blx[j] : 0.0;
          xp[v] = refl ? d - x[j] : x[j] - d;
        }
        /* slack of each prepared row from a'x' + sigma s = b */
        std::vector<double> row(q->rnumcon, 0.0);
        for (int v = 0; v < q->nstruct; ++v)
          for (int k = q->a->ptrb[v]; k < q->a->ptre[v]; ++k) row[q->a->sub[k]] += q->a->val[k] * xp[v];
        for (int v = q->nstruct; v < q->rnumvar; ++v) {
          const int k = q->a->ptrb[v];
          xp[v] = (q->b[q->a->sub[k]] - row[q->a->sub[k]]) / q->a->val[k];
        }
        double prep = q->cfix;
        for (int v = 0; v < q->rnumvar; ++v) prep += q->c[v] * xp[v];
        prep += quad(Qp, std::vector<double>(xp.begin(), xp.begin() + q->nstruct));
        std::vector<double> xc = lp.times(x);
        for (int i = 0; i < m; ++i)
          if (lp.bkc[i] == KRV_BK_FX) xc[i] = lp.blc[i];
        double want = lp.objective(xc, x);
        want += freerow ? lp.cc[0] * quad(Q, x) : quad(Q, x);
        EXPECT_NEAR(prep, want, 1e-9 * std::max(1.0, std::fabs(want))) << "trial " << trial;
      }
    }
    opt_reverse(&prob, q, nullptr, nullptr);
    opt_freeprep(&q);
    /* the objective's matrix comes back exactly, a weighted one after the
     * division by its weight */
    const double back = maxdiff(freerow ? taskQcon(0) : taskQobj(), Q);
    if (freerow) {
      EXPECT_LE(back, 1e-15 * 8) << "trial " << trial;
    } else {
      EXPECT_EQ(back, 0.0) << "trial " << trial;
    }
    EXPECT_EQ(columnsOf(task), cols0);
    spmat_free(&prob.at);
  }
  EXPECT_GT(checked, 20);
}

/* Evaluation against finite differences of the host's functions.
 *   x0 LO 1.5 (shifted)   x1 UP 2 (reflected)   x2 FX 0.7 (in the host's
 *   gradients and Hessians)   x3 FR   x4 RA [-5,3] (reflected)
 *   x5 RA [-1,4] (shifted by -1)
 *   r0 LO 1 with g0 and a concave Q; r1 UP 2e6 with g1 (its bound makes
 *   the scale s = sqrt(2e6)); r2 FR cc 1.5 with g2 and a convex Q; r3 RA
 *   [0,10] linear; r4 FR cc 0 with g4 (not used); the objective with f
 *   and a convex Q0.  The prepared point x' maps to x = colscale x' + d. */
class NlpEvalTest : public NlpTest {
 protected:
  void build() {
    Lp lp;
    lp.resize(5, 6);
    lp.bkx = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR, KRV_BK_RA, KRV_BK_RA};
    lp.blx = {1.5, -INF, 0.7, -INF, -5.0, -1.0};
    lp.bux = {INF, 2.0, 0.7, INF, 3.0, 4.0};
    lp.c = {1.0, -1.0, 2.0, 0.5, 1.0, 0.25};
    lp.bkc = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FR, KRV_BK_RA, KRV_BK_FR};
    lp.blc = {1.0, -INF, -INF, 0.0, -INF};
    lp.buc = {INF, 2.0e6, INF, 10.0, INF};
    lp.cc = {0.0, 0.0, 1.5, 0.0, 0.0};
    lp.cols[0] = {{0, 1.0}, {2, 1.0}};
    lp.cols[1] = {{1, 1.0}};
    lp.cols[2] = {{2, 1.0}};
    lp.cols[3] = {{0, 1.0}, {3, 1.0}};
    lp.cols[4] = {{1, 1.0}, {4, 1.0}};
    lp.cols[5] = {{0, 1.0}, {3, 1.0}};
    this->lp = lp;
    load(lp);
    md.resize(5, 6);
    md.f[0] = {{0, 0, 0, 1.0, 0.3}, {1, 2, 3, 0.5, 0}, {1, 1, 4, 0.2, 0}};
    md.f[1] = {{0, 4, 4, 0.4, -0.2}, {1, 0, 5, 1.0, 0}};
    md.f[2] = {{0, 3, 3, 1.0, 0.1}, {1, 2, 5, 0.3, 0}};
    md.f[4] = {{0, 4, 4, 1.0, 1.0}};
    md.f[5] = {{0, 0, 0, 0.5, 0.2}, {1, 3, 4, 0.3, 0}, {0, 2, 2, 0.1, 0.5}};
    qo = {};
    qo.add(0, 0, 1.0);
    qo.add(4, 4, 1.0);
    qo.add(4, 0, 0.3);
    Triples q0, q2;
    q0.add(3, 3, -1.0);
    q0.add(5, 5, -0.5);
    q0.add(5, 3, 0.25);
    q2.add(0, 0, 1.0);
    q2.add(1, 1, 2.0);
    q2.add(1, 0, 0.5);
    qc = {{0, q0}, {2, q2}};
    Qo = denseOf(6, 0, 3, qo.i.data(), qo.j.data(), qo.v.data());
    Qc.assign(5, Dense(6, std::vector<double>(6, 0.0)));
    Qc[0] = denseOf(6, 0, 3, q0.i.data(), q0.j.data(), q0.v.data());
    Qc[2] = denseOf(6, 0, 3, q2.i.data(), q2.j.data(), q2.v.data());
  }
  /* shift d of a kept variable */
  double shift(int j) const {
    const bool refl = lp.bkx[j] == KRV_BK_UP ||
                      (lp.bkx[j] == KRV_BK_RA && std::fabs(lp.bux[j]) < std::fabs(lp.blx[j]));
    return refl ? lp.bux[j] : haslo(lp.bkx[j]) ? lp.blx[j] : 0.0;
  }
  std::vector<double> userPoint(const optprep *q, const std::vector<double> &xp) const {
    std::vector<double> x(6);
    for (int j = 0; j < 6; ++j)
      x[j] = q->jnew[j] < q->nstruct ? q->colscale[q->jnew[j]] * xp[q->jnew[j]] + shift(j)
                                      : lp.blx[j];
    return x;
  }
  /* value of constraint i's nonlinear and quadratic part */
  double rowValue(int i, const std::vector<double> &x) const {
    return md.value(i, x.data()) + quad(Qc[i], x);
  }
  double objValue(const std::vector<double> &x) const {
    return md.value(5, x.data()) + quad(Qo, x) + 1.5 * rowValue(2, x);
  }
  /* the prepared Lagrangian's nonlinear part at x' with multipliers y' */
  double lagrangian(const optprep *q, const std::vector<double> &xp,
                    const std::vector<double> &yp) const {
    const std::vector<double> x = userPoint(q, xp);
    double L = q->objscale[0] * objValue(x);
    for (int k = 0; k < q->rnumcon; ++k) L -= q->rowscale[k] * yp[k] * rowValue(q->iold[k], x);
    return L;
  }
  Lp lp;
  Model md;
  Triples qo;
  std::map<int, Triples> qc;
  Dense Qo;
  std::vector<Dense> Qc;
};

TEST_F(NlpEvalTest, MatchesFiniteDifferences) {
  build();
  int res = -1;
  optprep *q = prepare(qo, qc, &md, &res);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(q->probtype, OPT_PT_GCCP);
  const double s = std::sqrt(2.0e6 - 2.0 - 3.0); /* b of r1: 2e6 less the shifts 2 of x1, 3 of x4 */
  ASSERT_NEAR(q->objscale[0], 1.0 / s, 1e-12 / s);
  const int nv = q->rnumvar, nr = q->rnumcon, ns = q->nstruct;
  ASSERT_EQ(ns, 5);
  ASSERT_EQ(nr, 3);
  for (int j = 0; j < 6; ++j) {
    if (q->jnew[j] >= ns) continue;
    const bool refl = shift(j) == lp.bux[j] && lp.bkx[j] != KRV_BK_FR;
    EXPECT_DOUBLE_EQ(q->colscale[q->jnew[j]], refl ? -s : s) << "variable " << j;
  }
  ASSERT_EQ(q->nleval.handle, q);
  std::vector<int32_t> iw(q->nleval.maxiwork);
  std::vector<double> rw(q->nleval.maxrwork), rwe(q->numcon + 2 * q->numvar);

  /* the patterns made at set-up, which every evaluation keeps */
  auto patterns = [&]() {
    std::vector<int> p;
    for (int k = 0; k < nr; ++k) {
      p.push_back(-1);
      for (int t = q->jac->ptrb[k]; t < q->jac->ptre[k]; ++t) p.push_back(q->jac->sub[t]);
    }
    for (int t = 0; t < q->hnz; ++t) {
      p.push_back(q->hsubi[t]);
      p.push_back(q->hsubj[t]);
    }
    return p;
  };
  const std::vector<int> pattern0 = patterns();
  EXPECT_EQ(q->jac->ptre[0] - q->jac->ptrb[0], 5); /* g0 and Q0 of r0 without the fixed x2 */
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int pt = 0; pt < 4; ++pt) {
    std::vector<double> xp(nv, 0.0), yp(nr);
    for (int j = 0; j < 6; ++j)
      if (q->jnew[j] < ns) xp[q->jnew[j]] = (1.5 * u(rng) - shift(j)) / q->colscale[q->jnew[j]];
    for (double &y : yp) y = u(rng);
    const std::vector<double> x = userPoint(q, xp);

    /* the point: y' NULL leaves yuser, the fixed variable keeps its value */
    std::vector<double> ybefore(itr.y, itr.y + 5);
    opt_putxy(q, nullptr, xp.data());
    EXPECT_EQ(std::vector<double>(itr.y, itr.y + 5), ybefore);
    opt_putxy(q, yp.data(), xp.data());
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(itr.xx[j], x[j], 1e-12);
    EXPECT_EQ(itr.xx[2], 0.7);
    for (int k = 0; k < nr; ++k) EXPECT_DOUBLE_EQ(itr.y[q->iold[k]], q->rowscale[k] * yp[k]);

    /* values and the Lagrangian's gradient */
    double obj = 0.0;
    std::vector<double> conval(nr), grdlag(nv);
    ASSERT_EQ(opt_eval(q, &obj, conval.data(), grdlag.data(), nullptr, nullptr, (int)rwe.size(),
                       rwe.data()),
              0);
    EXPECT_NEAR(obj, q->objscale[0] * objValue(x), 1e-12);
    for (int k = 0; k < nr; ++k)
      EXPECT_NEAR(conval[k], q->rowscale[k] * rowValue(q->iold[k], x), 1e-12) << "row " << k;
    auto fd = [&](auto f, int v) {
      const double d = 1e-5 / std::fabs(q->colscale[v]);
      std::vector<double> a = xp, b = xp;
      a[v] += d;
      b[v] -= d;
      return (f(a) - f(b)) / (2 * d);
    };
    for (int v = 0; v < ns; ++v) {
      const double want = fd([&](const std::vector<double> &z) { return lagrangian(q, z, yp); }, v);
      EXPECT_NEAR(grdlag[v], want, 1e-6 * std::max(1.0, std::fabs(want))) << "column " << v;
    }
    for (int v = ns; v < nv; ++v) EXPECT_EQ(grdlag[v], 0.0);
    /* without an objective output the Lagrangian's gradient is the same */
    std::vector<double> grdlag2(nv);
    opt_putxy(q, yp.data(), xp.data());
    ASSERT_EQ(opt_eval(q, nullptr, nullptr, grdlag2.data(), nullptr, nullptr, (int)rwe.size(),
                       rwe.data()),
              0);
    EXPECT_EQ(grdlag2, grdlag);

    /* values and derivatives */
    opt_putxy(q, yp.data(), xp.data());
    double obja = 0.0;
    std::vector<double> grd(nv), conva(nr);
    ASSERT_EQ(opt_evala(q, &obja, grd.data(), conva.data(), q->jac, q->hnz, q->hsubi, q->hsubj,
                        q->hval, (int)iw.size(), iw.data(), (int)rw.size(), rw.data()),
              0);
    EXPECT_NEAR(obja, obj, 1e-13);
    for (int k = 0; k < nr; ++k) EXPECT_NEAR(conva[k], conval[k], 1e-13);
    for (int v = 0; v < ns; ++v) {
      const double want = fd(
          [&](const std::vector<double> &z) { return q->objscale[0] * objValue(userPoint(q, z)); }, v);
      EXPECT_NEAR(grd[v], want, 1e-6 * std::max(1.0, std::fabs(want))) << "column " << v;
    }
    for (int v = ns; v < nv; ++v) EXPECT_EQ(grd[v], 0.0);
    for (int k = 0; k < nr; ++k) {
      std::vector<double> row(nv, 0.0);
      for (int t = q->jac->ptrb[k]; t < q->jac->ptre[k]; ++t) row[q->jac->sub[t]] += q->jac->val[t];
      for (int v = 0; v < ns; ++v) {
        const double want = fd(
            [&](const std::vector<double> &z) {
              return q->rowscale[k] * rowValue(q->iold[k], userPoint(q, z));
            },
            v);
        EXPECT_NEAR(row[v], want, 1e-6 * std::max(1.0, std::fabs(want)))
            << "row " << k << " column " << v;
      }
    }
    EXPECT_EQ(patterns(), pattern0);
    /* the Hessian: the derivative of the Lagrangian's gradient */
    Dense H(nv, std::vector<double>(nv, 0.0));
    for (int t = 0; t < q->hnz; ++t) {
      H[q->hsubi[t]][q->hsubj[t]] += q->hval[t];
      if (q->hsubi[t] != q->hsubj[t]) H[q->hsubj[t]][q->hsubi[t]] += q->hval[t];
    }
    for (int v = 0; v < ns; ++v) {
      const double d = 1e-5 / std::fabs(q->colscale[v]);
      std::vector<double> a = xp, b = xp, ga(nv), gb(nv);
      a[v] += d;
      b[v] -= d;
      opt_putxy(q, yp.data(), a.data());
      opt_eval(q, nullptr, nullptr, ga.data(), nullptr, nullptr, (int)rwe.size(), rwe.data());
      opt_putxy(q, yp.data(), b.data());
      opt_eval(q, nullptr, nullptr, gb.data(), nullptr, nullptr, (int)rwe.size(), rwe.data());
      for (int w = 0; w < ns; ++w) {
        const double want = (ga[w] - gb[w]) / (2 * d);
        EXPECT_NEAR(H[w][v], want, 1e-6 * std::max(1.0, std::fabs(want)))
            << "entry " << w << " " << v;
      }
    }
  }
  opt_reverse(&prob, q, nullptr, nullptr);
  opt_freeprep(&q);
}

/* Every failing allocation of the nonlinear set-up answers 1 and leaves
 * nothing behind once the record is released; the task's A and matrices
 * stay its own. */
TEST_F(NlpEvalTest, OutOfMemory) {
  build();
  ASSERT_EQ(KRV_putqobj(env, task, 3, qo.i.data(), qo.j.data(), qo.v.data()), 0);
  for (auto &e : qc)
    ASSERT_EQ(KRV_putqconk(env, task, e.first, 3, e.second.i.data(), e.second.j.data(),
                           e.second.v.data()),
              0);
  ASSERT_EQ(KRV_putnlfunc(env, task, &md, nlmodel::structfn, nlmodel::valuefn), 0);
  const auto cols0 = columnsOf(task);
  bool done = false;
  int failures = 0;
  for (long k = 1; !done && k < 200; ++k) {
    views();
    itr.prosta = 0;
    const long before = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + k;
    optprep *q = nullptr;
    const int r = opt_prepare(&par, &prob, &itr, &bas, &q);
    testalloc::fail_at() = 0;
    if (q) opt_reverse(&prob, q, nullptr, nullptr);
    opt_freeprep(&q);
    EXPECT_EQ(testalloc::live(), before) << "failing call " << k;
    spmat_free(&prob.at);
    EXPECT_EQ(columnsOf(task), cols0);
    EXPECT_EQ(taskQobj(), Qo);
    EXPECT_EQ(taskQcon(0), Qc[0]);
    EXPECT_EQ(taskQcon(2), Qc[2]);
    if (r == 1) {
      ++failures;
    } else {
      ASSERT_EQ(r, 0);
      done = true;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 20);
}

/* A dense Hessian of three quadratic matrices over 12 variables: 66
 * off-diagonal pairs pass the first room of the pattern (5 numvar), and
 * an evaluation collects 3 x 66 entries, more than its room between two
 * normalizations.  Without shifts, reflections and scaling the values are
 * Q0 + cc Qf - y Qr. */
TEST_F(NlpTest, DenseHessianOfThreeMatrices) {
  const int n = 12;
  Lp lp;
  lp.resize(2, n);
  lp.bkc = {KRV_BK_UP, KRV_BK_FR};
  lp.blc = {-INF, -INF};
  lp.buc = {50.0, INF};
  lp.cc = {0.0, 0.5};
  for (int j = 0; j < n; ++j) lp.cols[j] = {{0, 1.0}, {1, 1.0}};
  load(lp);
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  auto psd = [&](double scale) {
    std::vector<std::vector<double>> B(n, std::vector<double>(n));
    for (auto &r : B)
      for (double &x : r) x = u(rng);
    Triples t;
    Dense D(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double v = 0.0;
        for (int k = 0; k < n; ++k) v += B[i][k] * B[j][k];
        t.add(i, j, scale * v);
        D[i][j] = D[j][i] = scale * v;
      }
    return std::make_pair(t, D);
  };
  auto [t0, D0] = psd(0.1);
  auto [tf, Df] = psd(0.1);
  auto [tr, Dr] = psd(0.1);
  int res = -1;
  optprep *q = prepare(t0, {{0, tr}, {1, tf}}, nullptr, &res);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(res, 0);
  ASSERT_EQ(q->probtype, OPT_PT_QCQP);
  ASSERT_EQ(q->objscale[0], 1.0);
  EXPECT_EQ(q->hnz, n * (n + 1) / 2);
  EXPECT_EQ(q->diagnz, n);
  std::vector<int32_t> iw(q->nleval.maxiwork);
  std::vector<double> rw(q->nleval.maxrwork), xp(q->rnumvar), yp = {0.75};
  for (double &x : xp) x = u(rng);
  opt_putxy(q, yp.data(), xp.data());
  /* arrays of the caller's own: they receive the pattern too */
  std::vector<int32_t> hi(q->hmaxnz, -1), hj(q->hmaxnz, -1);
  std::vector<double> hv(q->hmaxnz), grd(q->rnumvar), conval(1);
  double obj = 0.0;
  ASSERT_EQ(opt_evala(q, &obj, grd.data(), conval.data(), q->jac, q->hnz, hi.data(), hj.data(),
                      hv.data(), (int)iw.size(), iw.data(), (int)rw.size(), rw.data()),
            0);
  Dense H(n, std::vector<double>(n, 0.0));
  for (int t = 0; t < q->hnz; ++t) {
    EXPECT_EQ(hi[t], q->hsubi[t]);
    EXPECT_EQ(hj[t], q->hsubj[t]);
    H[hi[t]][hj[t]] += hv[t];
    if (hi[t] != hj[t]) H[hj[t]][hi[t]] += hv[t];
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(H[i][j], D0[i][j] + 0.5 * Df[i][j] - 0.75 * Dr[i][j], 1e-13) << i << " " << j;
  std::vector<double> x(xp.begin(), xp.begin() + n);
  EXPECT_NEAR(conval[0], quad(Dr, x), 1e-13);
  EXPECT_NEAR(obj, quad(D0, x) + 0.5 * quad(Df, x), 1e-13);
  opt_reverse(&prob, q, nullptr, nullptr);
  opt_freeprep(&q);
}

}  // namespace
