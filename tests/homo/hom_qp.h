/* Quadratic problems solved by the homogeneous QP method as the
 * interior-point driver runs it: read or build, prepare, parameters,
 * hom_optqp, reverse; the measures come from the task's own data. */
#ifndef KORVA_TESTS_HOMO_HOM_QP_H
#define KORVA_TESTS_HOMO_HOM_QP_H

#include <vector>

#include "hom_lp.h"
#include "homo/homqp.h"

namespace homqp_t {

class QpRun : public homlp_t::LpRun {
 protected:
  /* Reads a Maros-Meszaros file (name relative to the shared data). */
  void loadqp(const std::string &file, int threads = 1) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
    ASSERT_EQ(KRV_readdata(env, task, (homprep::DATA + file + ".QPS.gz").c_str()), 0) << file;
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, threads), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
    prepareqp();
  }
  /* Prepares the task as it is now; kkttype 0 lets the set-up choose. */
  void prepareqp(int kkttype = 0) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    views();
    itr.prosta = bas.prosta = 0;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(q->probtype, OPT_PT_QP);
    par.bibasis = 0;
    hs_fillpar(&par, 2, 0, 1.0, &hp);
    hp.kkttype = kkttype;
  }
  /* hom_optqp on the prepared problem, then the reverse into itr. */
  void runqp(void *handle = nullptr, hom_progfunc fn = nullptr) {
    solveqp(handle, fn);
    finishqp();
  }
  void solveqp(void *handle = nullptr, hom_progfunc fn = nullptr) {
    KRV_setthreads(task);
    res = homres{};
    hom_optqp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
              q->bndsub, q->slackof, q->qend - q->qbeg, prob.qsubi + q->qbeg,
              prob.qsubj + q->qbeg, prob.qval + q->qbeg, q->c, q->cfix, q->at, q->a, q->b,
              q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu, q->is, q->isu, &res, handle, fn);
  }
  void finishqp() {
    itr.prosta = res.prosta;
    itr.solsta = res.solsta;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    opt_freeprep(&q);
    KRV_resetthreads();
  }
  /* Q xx from the task's triplets (lower triangle, off-diagonal ones both ways). */
  std::vector<double> qx() const {
    int nz = 0;
    KRV_getnumqobjnz(env, task, &nz);
    std::vector<int> I(std::max(nz, 1)), J(std::max(nz, 1));
    std::vector<double> V(std::max(nz, 1));
    int surp = nz, got = 0;
    KRV_getqobj(env, task, nz, &surp, &got, I.data(), J.data(), V.data());
    std::vector<double> r(task->numvar, 0.0);
    for (int k = 0; k < got; ++k) {
      r[I[k]] += V[k] * itr.xx[J[k]];
      if (I[k] != J[k]) r[J[k]] += V[k] * itr.xx[I[k]];
    }
    return r;
  }
  homlp_t::Measures qpmeasures() const {
    const std::vector<double> v = qx();
    return measures(v.data());
  }
};

/* |a - b| / max(1, |a|, |b|) */
inline double relerr(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace homqp_t

#endif
