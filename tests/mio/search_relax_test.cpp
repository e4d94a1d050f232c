/* The stand-in's branch and bound with node relaxations solved by small
 * optimizers of the test, put into the stand-in's environment: a
 * separable box-constrained QP (closed form) and a one-row knapsack LP
 * (greedy by value per weight).  Shows the search, its callbacks and the
 * read-back while the library has no continuous optimizer of its own. */
#include <algorithm>
#include <numeric>

#include "korva/korva_int.h"
#include "mio_support.h"
#include "optimize/opttask.h"

namespace {

void writeitr(optitrsol *itr, optinf *inf, bool feasible) {
  itr->prosta = feasible ? KRV_PRO_STA_PRIM_AND_DUAL_FEAS : KRV_PRO_STA_PRIM_INFEAS;
  itr->solsta = feasible ? KRV_SOL_STA_OPTIMAL : KRV_SOL_STA_PRIM_INFEAS_CER;
  inf->itrwritten = 1;
}

/* min c'x + 1/2 sum q_jj x_j^2 over the box, q_jj > 0. */
void boxqp(optpar *, optprob *p, optitrsol *itr, optinf *inf, optbassol *, void *, optnamefunc,
           optprogfunc, void *, optprogfunc, void *) {
  std::vector<double> q(p->numvar, 0.0);
  for (int t = p->qobeg; t < p->qoend; ++t) q[p->qsubi[t]] += p->qval[t];
  for (int j = 0; j < p->numvar; ++j)
    itr->xx[j] = std::clamp(-p->c[j] / q[j], p->blx[j], p->bux[j]);
  writeitr(itr, inf, true);
}

/* min c'x s.t. w'x <= b (one row), bounds within [0, 1]: from the lower
 * bounds up, the most negative c_j / w_j first. */
void knapsacklp(optpar *, optprob *p, optitrsol *itr, optinf *inf, optbassol *, void *,
                optnamefunc, optprogfunc, void *, optprogfunc, void *) {
  const int n = p->numvar;
  std::vector<double> w(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = p->a->ptrb[j]; k < p->a->ptre[j]; ++k) w[j] += p->a->val[k];
  double room = p->buc[0];
  for (int j = 0; j < n; ++j) itr->xx[j] = p->blx[j], room -= w[j] * p->blx[j];
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return p->c[a] / w[a] < p->c[b] / w[b]; });
  for (int j : order) {
    if (p->c[j] >= 0 || room <= 0) continue;
    const double take = std::min(p->bux[j] - p->blx[j], room / w[j]);
    itr->xx[j] += take;
    room -= take * w[j];
  }
  writeitr(itr, inf, room >= -1e-12);
}

template <auto road> void install(void *env) {
  static_cast<krvenv *>(env)->roads.intpnt = road;
}

class MioSearchRelax : public mio::Fixture {
 protected:
  void TearDown() override {
    if (sin) sin->envhook = nullptr;
    Fixture::TearDown();
  }
  void values(int n, int *prosta, int *solsta, std::vector<double> *xx) {
    xx->resize(n);
    ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_INT, prosta, solsta, nullptr, nullptr, nullptr,
                              nullptr, xx->data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
  }
  int iinf(int item) {
    int v = -1;
    EXPECT_EQ(KRV_getintinf(env, task, item, &v), 0);
    return v;
  }
};

TEST_F(MioSearchRelax, QuadraticObjective) {
  MIO_NEED_STANDIN();
  sin->envhook = install<boxqp>;
  const mio::problem p = mio::quadratic();
  load(p);
  EXPECT_EQ(optimize(), 0);
  int prosta, solsta;
  std::vector<double> x;
  values(2, &prosta, &solsta, &x);
  EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_FEAS);
  EXPECT_EQ(solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
  EXPECT_EQ(x, (std::vector<double>{3.0, 1.0}));
  EXPECT_NEAR(p.objective(x), 0.25, 1e-12);
  /* root, x0 >= 3, x1 <= 1 (the incumbent), x1 >= 2, x0 <= 2 */
  EXPECT_EQ(sin->relaxs, 5);
  EXPECT_EQ(sin->branches, 2);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_RELAX), 5);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_BRANCH), 2);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_INT_SOLUTIONS), 1);
  double objint = 0.0;
  ASSERT_EQ(KRV_getdouinf(env, task, KRV_DINF_MIO_OBJ_INT, &objint), 0);
  EXPECT_NEAR(objint, 0.25, 1e-12);
}

TEST_F(MioSearchRelax, Knapsack) {
  MIO_NEED_STANDIN();
  sin->envhook = install<knapsacklp>;
  const mio::problem p = mio::knapsack();
  load(p);
  EXPECT_EQ(optimize(), 0);
  int prosta, solsta;
  std::vector<double> x;
  values(6, &prosta, &solsta, &x);
  EXPECT_EQ(solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x[j], j == 0 || j == 2 || j == 3 ? 1.0 : 0.0, 1e-9) << j;
  EXPECT_NEAR(p.objective(x), 25.0, 1e-9);
  double xc = 0.0;
  ASSERT_EQ(KRV_getsolutionslice(env, task, KRV_SOL_INT, KRV_SOL_ITEM_XC, 0, 1, &xc), 0);
  EXPECT_NEAR(xc, p.activity(x)[0], 1e-9);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_INT_SOLUTIONS), sin->incumbents);
  EXPECT_GE(sin->incumbents, 1);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_RELAX), sin->relaxs);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_BRANCH), sin->branches);
  EXPECT_EQ(sin->progresscalls, sin->relaxs) << "one progress call per node";
  EXPECT_EQ(sin->mipcalls, sin->incumbents);
}

/* A host that stops at the second node: status 2 with the incumbent, or
 * no status when none was found yet. */
TEST_F(MioSearchRelax, StoppedByTheHost) {
  MIO_NEED_STANDIN();
  sin->envhook = install<knapsacklp>;
  load(mio::knapsack());
  int nodes = 0;
  auto host = [](KRVenv_t, KRVtask_t, void *h, int code) -> int {
    return code == KRV_CALLBACK_IM_MIO || code == KRV_CALLBACK_NEW_INT_MIO ? ++*static_cast<int *>(h) >= 2 : 0;
  };
  ASSERT_EQ(KRV_putcallbackfunc(env, task, host, &nodes), 0);
  EXPECT_EQ(optimize(), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(sin->relaxs, 2);
  int prosta, solsta;
  std::vector<double> x;
  values(6, &prosta, &solsta, &x);
  EXPECT_EQ(solsta, sin->incumbents ? KRV_SOL_STA_PRIM_FEAS : KRV_SOL_STA_UNKNOWN);
}

}  // namespace
