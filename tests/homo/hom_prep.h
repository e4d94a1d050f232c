/* Problems read from the shared data, prepared for the interior-point
 * optimizers and handed to the solver set-up as the driver does. */
#ifndef KORVA_TESTS_HOMO_HOM_PREP_H
#define KORVA_TESTS_HOMO_HOM_PREP_H

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "homo/homo.h"
#include "kfac/kktfac.h"
#include "optimize/lp_fixture.h"

namespace homprep {

const std::string DATA = std::string(KORVA_SHARED_DATA) + "/";

/* Names of the problems in a set's OPTIMA.tsv with at most (small) or
 * more than (large) 10,000 nonzeros that are present. */
inline std::vector<std::string> problems(const std::string &set, bool small) {
  std::vector<std::string> list;
  std::ifstream in(DATA + set + "OPTIMA.tsv");
  std::string line;
  int col = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string t; std::getline(s, t, '\t');) f.push_back(t);
    if (col < 0) {
      for (size_t k = 0; k < f.size(); ++k)
        if (f[k] == "nonzeros_incl_obj" || f[k] == "nonzeros") col = (int)k;
      continue;
    }
    if ((int)f.size() <= col) continue;
    std::ifstream probe(DATA + set + f[0] + ".mps.gz");
    if (!probe) continue;
    if ((std::atol(f[col].c_str()) <= 10000) == small) list.push_back(set + f[0]);
  }
  return list;
}

/* Whether the KKT object can set up the normal equations in this build
 * (a 1 x 1 matrix). */
inline bool normalEquations() {
  static const int ok = [] {
    memman *mm = memman_make(malloc, free);
    spmat *a = spmat_make(mm, nullptr, 1, 1), *at = nullptr;
    spmat_alloc(a, 1);
    a->sub[0] = 0;
    a->val[0] = 1.0;
    a->ptre[0] = a->ffree = 1;
    spmat_transpose(a, nullptr, 0, 0, &at);
    kktfac *kk = kktfac_make(mm, nullptr, 1, 1, 1);
    int out = 0;
    const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, a, at, nullptr, nullptr, &out);
    kktfac_free(&kk);
    spmat_free(&a);
    spmat_free(&at);
    memman_delete(&mm);
    return rc == 0;
  }();
  return ok != 0;
}
#define HOM_NEEDS_NORMAL_EQUATIONS() \
  if (!homprep::normalEquations()) GTEST_SKIP() << "no normal-equation set-up in this build"

/* The release build runs the set tests at 4 threads, the sanitizer build at 1. */
inline int testThreads() {
#if defined(__SANITIZE_ADDRESS__)
  return 1;
#else
  return 4;
#endif
}

/* One prepared problem and the set-up's arguments. */
class Prepared : public lpfix::LpTask {
 protected:
  void TearDown() override {
    if (active) unsetup();
    if (q) {
      opt_reverse(&prob, q, nullptr, nullptr);
      opt_freeprep(&q);
    }
    lpfix::LpTask::TearDown();
  }
  /* file relative to the shared data */
  void read(const std::string &file) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
    ASSERT_EQ(KRV_readdata(env, task, (DATA + file).c_str()), 0) << file;
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
    views();
    itr.prosta = bas.prosta = 0;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(q->dual, 0);
    hs_setdefaults(&hp);
  }
  void setup() {
    active = true;
    hl = homlp{};
    res = homres{};
    cb = homcb{};
    int hnum = 0;
    int32_t *h1 = nullptr, *h2 = nullptr;
    double *hv = nullptr;
    if (q->probtype == OPT_PT_QP) {
      hnum = q->qend - q->qbeg;
      h1 = prob.qsubi + q->qbeg;
      h2 = prob.qsubj + q->qbeg;
      hv = prob.qval + q->qbeg;
    }
    hs_setup(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
             q->bndsub, q->slackof, q->probtype, nullptr, hnum, h1, h2, hv, nullptr, q->c,
             q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu, q->is,
             q->isu, &res, &hl, &os, &rs, &cs, &cb);
  }
  void unsetup() {
    active = false;
    hs_unsetup(&hl, os, &rs, &cs, q->at);
  }

  optprep *q = nullptr;
  bool active = false; /* set up and not undone */
  hompar hp{};
  homlp hl{};
  homres res{};
  homcb cb{};
  double os = 0.0, *rs = nullptr, *cs = nullptr;
};

/* The entries of a matrix by (vector, index), to compare values bit for
 * bit whatever the slot order. */
inline std::map<std::pair<int, int>, double> entries(const spmat *a) {
  std::map<std::pair<int, int>, double> e;
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) e[{j, a->sub[k]}] = a->val[k];
  return e;
}

}  // namespace homprep

#endif
