/* What the interior-point benchmarks share: a file read into a fresh task
 * and prepared as the driver does it (no presolve, no basis
 * identification). */
#ifndef KORVA_BENCH_IPM_PREPARED_H
#define KORVA_BENCH_IPM_PREPARED_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korva.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "korva/korvasys.h"
#include "optimize/optdat.h"

namespace benchipm {

/* A task read from path and its prepared problem; ok false when either
 * step failed.  The interior solution's arrays are the task's. */
struct Prepared {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  spmat av{};
  optprob prob{};
  optpar par{};
  optitrsol itr{};
  optprep *q = nullptr;
  bool ok = false;

  Prepared(const std::string &path, int threads) {
    if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
        KRV_maketask(env, nullptr, 0, 0, &task) ||
        KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS) ||
        KRV_readdata(env, task, path.c_str()) ||
        KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, threads) ||
        KRV_makesolution(task, KRV_SOL_ITR))
      return;
    KRV_getoptprob(task, &av, &prob);
    spmat_transpose(prob.a, nullptr, 0, 0, &prob.at);
    KRV_setipmopt(task, &par);
    par.bibasis = 0;
    itr.memman = prob.memman;
    itr.errhdl = prob.errhdl;
    itr.numcon = itr.maxnumcon = task->numcon;
    itr.numvar = itr.maxnumvar = task->numvar;
    KRV_getsolptrs(task, KRV_SOL_ITR, &itr.prosta, &itr.solsta, &itr.skc, &itr.skx, nullptr,
                   &itr.xc, &itr.xx, &itr.y, &itr.slc, &itr.suc, &itr.slx, &itr.sux, nullptr);
    ok = opt_prepare(&par, &prob, &itr, nullptr, &q) == 0;
    if (ok) KRV_setthreads(task);
  }
  /* The statuses into the interior solution and the reverse mapping. */
  void reverse(int prosta, int solsta) {
    itr.prosta = prosta;
    itr.solsta = solsta;
    opt_reverse(&prob, q, &itr, nullptr);
    opt_freeprep(&q);
    KRV_resetthreads();
  }
  ~Prepared() {
    if (q) {
      opt_freeprep(&q);
      KRV_resetthreads();
    }
    spmat_free(&prob.at);
    if (task) KRV_deletetask(env, &task);
    if (env) KRV_deleteenv(&env);
  }
};

}  // namespace benchipm

#endif
