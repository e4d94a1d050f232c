/* The thread count of a run: the pool is set before and reset after it. */
#include "korva/korvasys.h"
#include "openmp/kopenmp.h"

void KRV_setthreads(krvtask *task) {
  int n = task->iparval[KRV_IPAR_NUM_PROCESSORS];
  if (n > 1) kopenmp_setnumthreads(n);
  /* what the run gets: the team of the caller's pool, or 1 when another
   * thread holds the pool and this run computes alone */
  task->iinf[KRV_IINF_NUM_PROCESSORS] = kopenmp_numthreads();
}

int KRV_resetthreads() {
  if (kopenmp_numthreads() > 1) kopenmp_setnumthreads(1);
  return kopenmp_numthreads();
}
