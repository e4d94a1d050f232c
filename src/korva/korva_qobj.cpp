/* Quadratic terms of the objective: the run [qobeg, qoend) of the task's
 * triplet store.  A triplet (i, j, v) with i != j stands for q_ij and q_ji;
 * the triplets keep the orientation in which they were given. */
#include <cmath>

#include "korva/korva_int.h"

namespace {

void puttrip(krvtask *task, int32_t k, int32_t i, int32_t j, double v) {
  task->qsubi[k] = i;
  task->qsubj[k] = j;
  task->qval[k] = v;
}

}  // namespace

int KRV_getnumqobjnz(KRVenv_t env, KRVtask_t task, int *numqonz) {
  int r = KRV_checktask(task);
  if (r) return r;
  *numqonz = task->qoend - task->qobeg;
  return KRV_RES_OK;
}

// Adds up the triplets of the pair in both orientations, because the same pair may be stored more
// than once. Triplets (2, 5, 1.0) and (5, 2, 0.5) give 1.5 for (2, 5) as well as for (5, 2); a
// pair without triplets gives 0.
int KRV_getqobjij(KRVenv_t env, KRVtask_t task, int i, int j, double *qoij) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "i", KRV_PI_VAR, i);
  if (!r) r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  double sum = 0.0;
  for (int32_t k = task->qobeg; k < task->qoend; ++k) {
    const int32_t a = task->qsubi[k], b = task->qsubj[k];
    if ((a == i && b == j) || (a == j && b == i)) sum += task->qval[k];
  }
  *qoij = sum;
  return KRV_RES_OK;
}

int KRV_getqobj(KRVenv_t env, KRVtask_t task, int maxnumqonz, int *qonzsurp, int *numqonz,
                int *qosubi, int *qosubj, double *qoval) {
  int r = KRV_checktask(task);
  if (r) return r;
  const int32_t n = task->qoend - task->qobeg;
  // This error is returned without an echo to the task, and *numqonz is not written.
  if (n > *qonzsurp) return KRV_RES_ERR_NEGATIVE_SURPLUS;
  const int pos = maxnumqonz - *qonzsurp;
  for (int32_t t = 0; t < n; ++t) {
    qosubi[pos + t] = task->qsubi[task->qobeg + t];
    qosubj[pos + t] = task->qsubj[task->qobeg + t];
    qoval[pos + t] = task->qval[task->qobeg + t];
  }
  *qonzsurp -= n;
  *numqonz = n;
  return KRV_RES_OK;
}

int KRV_putqobj(KRVenv_t env, KRVtask_t task, int numqonz, const int *qosubi, const int *qosubj,
                const double *qoval) {
  int r = KRV_checktask(task);
  if (r) return r;
  KRV_undefsolutions(task, 1, 1, 1);
  // Fewer terms than now stored fit into the old run, which keeps its place; otherwise a new run
  // starts at the first free slot.
  const bool inplace = numqonz < task->qoend - task->qobeg;
  if (!inplace) {
    if (numqonz > task->surpqnz) {
      /* the old run is not worth copying when the store grows; it comes
       * back when the store cannot grow */
      const int32_t oldbeg = task->qobeg, oldend = task->qoend;
      task->qobeg = task->qoend = 0;
      r = KRV_resizeqnz(task, 1, numqonz);
      if (r) {
        task->qobeg = oldbeg;
        task->qoend = oldend;
        return r;
      }
    }
    task->qobeg = task->maxnumqnz - task->surpqnz;
  }
  const double tol = task->dparval[KRV_DPAR_DATA_TOL_QIJ];
  int32_t end = task->qobeg;
  for (int k = 0; k < numqonz && r == 0; ++k) {
    // The first bad index ends the loop, but the lines after it still run, so the objective then
    // consists of the terms accepted before it.
    r = KRV_chktripindex(task, "qosubi", k, qosubi[k]);
    if (!r) r = KRV_chktripindex(task, "qosubj", k, qosubj[k]);
    if (!r && std::fabs(qoval[k]) > tol) puttrip(task, end++, qosubi[k], qosubj[k], qoval[k]);
  }
  // Only filled slots are charged. With the run starting at 60 and three terms given, one of them
  // within the tolerance, the run is [60, 62) and the surplus falls by 2. A reused run was charged
  // when it was first made.
  if (!inplace) task->surpqnz -= end - task->qobeg;
  task->qoend = end;
  return r;
}

int KRV_putqobjij(KRVenv_t env, KRVtask_t task, int i, int j, double qoij) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "i", KRV_PI_VAR, i);
  if (!r) r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  KRV_downgradesolutions(task, 1, 1);
  /* drop every triplet of the pair, closing the gaps */
  int32_t end = task->qobeg;
  // Compacts in place: end never passes k, so no triplet is overwritten before it has been read.
  for (int32_t k = task->qobeg; k < task->qoend; ++k) {
    const int32_t a = task->qsubi[k], b = task->qsubj[k];
    if ((a == i && b == j) || (a == j && b == i)) continue;
    puttrip(task, end++, a, b, task->qval[k]);
  }
  const bool removed = end < task->qoend;
  task->qoend = end;
  if (std::fabs(qoij) <= task->dparval[KRV_DPAR_DATA_TOL_QIJ]) return KRV_RES_OK;
  // Dropping at least one triplet has freed a slot at the end of the run, so the new one needs no
  // room from the surplus.
  if (removed) {
    puttrip(task, task->qoend++, i, j, qoij);
    return KRV_RES_OK;
  }
  // Computed in 64 bits, since the length plus the growth parameter may exceed what the 32-bit
  // positions can hold.
  const int64_t len = task->qoend - task->qobeg;
  const int64_t grow = len + task->iparval[KRV_IPAR_ALLOC_ADD_QNZ] + 1;
  if (grow > INT32_MAX) return KRV_RES_ERR_SPACE;
  r = KRV_resizeqnz(task, 1, (int32_t)grow);
  if (r) return r;
  // Taken after the resize, which may change both numbers.
  const int32_t f = task->maxnumqnz - task->surpqnz;
  if (task->qoend == f) {
    puttrip(task, task->qoend++, i, j, qoij);
    --task->surpqnz;
    return KRV_RES_OK;
  }
  // The run is not the last thing in the store, so it moves to the free end to have room behind
  // it. A run [10, 13) with the first free slot at 20 is copied to 20 .. 22, the new triplet goes
  // to 23, and the surplus falls by 4.
  for (int32_t t = 0; t < len; ++t)
    puttrip(task, f + t, task->qsubi[task->qobeg + t], task->qsubj[task->qobeg + t],
            task->qval[task->qobeg + t]);
  task->qobeg = f;
  task->qoend = f + (int32_t)len;
  puttrip(task, task->qoend++, i, j, qoij);
  task->surpqnz -= (int32_t)len + 1;
  return KRV_RES_OK;
}
