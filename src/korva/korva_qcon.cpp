/* Quadratic terms of the constraints: constraint i owns the run
 * [qcbeg[i], qcend[i]) of the task's triplet store.  The run arrays exist
 * from the first time a constraint gets quadratic terms. */
#include <cmath>
#include <cstring>

#include "korva/korva_int.h"

namespace {

/* Makes qcbeg and qcend (maxnumcon each, all runs empty) when absent. */
int makeruns(krvtask *task) {
  // With no room for constraints there is nothing to index, so success can still leave both arrays
  // null. That is why KRV_putqcon tests qcbeg again after this call.
  if (task->qcbeg || task->maxnumcon == 0) return KRV_RES_OK;
  memman *mm = task->env->mm;
  bool ok = memman_alloc0(mm, &task->qcbeg, task->maxnumcon);
  ok = memman_alloc0(mm, &task->qcend, task->maxnumcon) && ok;
  if (ok) return KRV_RES_OK;
  memman_freep(mm, &task->qcbeg);
  memman_freep(mm, &task->qcend);
  return KRV_RES_ERR_SPACE;
}

}  // namespace

int KRV_getnumqconnz(KRVenv_t env, KRVtask_t task, int k, int *numqcnz) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "k", KRV_PI_CON, k);
  if (r) return r;
  *numqcnz = task->qcbeg ? task->qcend[k] - task->qcbeg[k] : 0;
  return KRV_RES_OK;
}

// The surplus counts the free places at the end of the caller's arrays, so calls for several
// constraints can fill the same arrays one after another. With maxnumqcnz 10 and *qcsurp 6 the
// terms start at position 4, and three terms lower the surplus to 3. When the terms do not fit,
// nothing is copied and the surplus stays as it was.
int KRV_getqconk(KRVenv_t env, KRVtask_t task, int k, int maxnumqcnz, int *qcsurp,
                 int *numqcnz, int *qcsubi, int *qcsubj, double *qcval) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "k", KRV_PI_CON, k);
  if (r) return r;
  *numqcnz = 0;
  if (!task->qcbeg) return KRV_RES_OK;
  const int32_t b = task->qcbeg[k], n = task->qcend[k] - b;
  if (n > *qcsurp) {
    KRV_echocodetask(task, KRV_RES_ERR_NEGATIVE_SURPLUS);
    return KRV_RES_ERR_NEGATIVE_SURPLUS;
  }
  const int pos = maxnumqcnz - *qcsurp;
  for (int32_t t = 0; t < n; ++t) {
    qcsubi[pos + t] = task->qsubi[b + t];
    qcsubj[pos + t] = task->qsubj[b + t];
    qcval[pos + t] = task->qval[b + t];
  }
  *qcsurp -= n;
  *numqcnz = n;
  return KRV_RES_OK;
}

// Replaces the terms of all constraints in three passes: check and count the triplets, lay out one
// run per constraint, fill the runs. The input need not be grouped by constraint, and within a
// constraint the given order is kept. A bad index is found before any run changes, but the stored
// solutions are undefined by then.
int KRV_putqcon(KRVenv_t env, KRVtask_t task, int numqcnz, const int *qcsubk, const int *qcsubi,
                const int *qcsubj, const double *qcval) {
  int r = KRV_checktask(task);
  if (r) return r;
  KRV_undefsolutions(task, 1, 1, 1);
  if (numqcnz < 0) numqcnz = 0;
  const int32_t m = task->numcon;
  memman *mm = task->env->mm;
  /* count[m] per constraint; oldbeg, oldend: the runs to restore when the
   * store cannot grow */
  int32_t *iw = nullptr;
  if (!memman_alloc0(mm, &iw, 3 * (int64_t)m)) return KRV_RES_ERR_SPACE;
  int32_t *count = iw, *oldbeg = iw + m, *oldend = oldbeg + m;
  for (int t = 0; t < numqcnz && r == 0; ++t) {
    if (qcsubk[t] < 0 || qcsubk[t] >= m) {
      KRV_echocodetask(task, r = KRV_RES_ERR_INV_QCON_SUBK, qcsubk[t], t);
    } else if (qcsubi[t] < 0 || qcsubi[t] >= task->numvar) {
      KRV_echocodetask(task, r = KRV_RES_ERR_INV_QCON_SUBI, qcsubi[t], t);
    } else if (qcsubj[t] < 0 || qcsubj[t] >= task->numvar) {
      KRV_echocodetask(task, r = KRV_RES_ERR_INV_QCON_SUBJ, qcsubj[t], t);
    } else {
      ++count[qcsubk[t]];
    }
  }
  if (!r) r = makeruns(task);
  if (r) {
    memman_freep(mm, &iw);
    return r;
  }
  if (task->qcbeg) {
    if (m > 0) {
      memcpy(oldbeg, task->qcbeg, (size_t)m * sizeof(int32_t));
      memcpy(oldend, task->qcend, (size_t)m * sizeof(int32_t));
    }
    // The old terms are being replaced, so the resize below need not keep them. The saved bounds
    // bring the runs back if it fails.
    for (int32_t i = 0; i < task->maxnumcon; ++i) task->qcbeg[i] = task->qcend[i] = 0;
  }
  if (numqcnz > task->surpqnz) {
    r = KRV_resizeqnz(task, 1, numqcnz);
    if (r) {
      if (m > 0) {
        memcpy(task->qcbeg, oldbeg, (size_t)m * sizeof(int32_t));
        memcpy(task->qcend, oldend, (size_t)m * sizeof(int32_t));
      }
      memman_freep(mm, &iw);
      return r;
    }
  }
  // Lays the runs end to end from the first free slot of the store. With maxnumqnz 100, surpqnz 40
  // and counts 3, 0, 2 the runs start at 60, 63 and 63, and the surplus ends at 35.
  for (int32_t i = 0; i < m; ++i) {
    task->qcbeg[i] = task->qcend[i] = task->maxnumqnz - task->surpqnz;
    task->surpqnz -= count[i];
  }
  const double tol = task->dparval[KRV_DPAR_DATA_TOL_QIJ];
  for (int t = 0; t < numqcnz; ++t) {
    if (std::fabs(qcval[t]) <= tol) continue;
    // The run's end doubles as its write cursor. Values within the tolerance were counted too, so
    // skipping them leaves reserved slots unused behind the run.
    const int32_t q = task->qcend[qcsubk[t]]++;
    task->qsubi[q] = qcsubi[t];
    task->qsubj[q] = qcsubj[t];
    task->qval[q] = qcval[t];
  }
  memman_freep(mm, &iw);
  return KRV_RES_OK;
}

int KRV_putqconk(KRVenv_t env, KRVtask_t task, int k, int numqcnz, const int *qcsubi,
                 const int *qcsubj, const double *qcval) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "k", KRV_PI_CON, k);
  if (r) return r;
  KRV_undefsolutions(task, 1, 1, 1);
  r = makeruns(task);
  if (r) return r;
  if (numqcnz < 0) numqcnz = 0;
  // A shorter list overwrites the front of the old run and takes nothing from the surplus. A list
  // as long or longer gets a new run at the free end of the store, and the old slots are left
  // behind.
  if (numqcnz < task->qcend[k] - task->qcbeg[k]) {
    task->qcend[k] = task->qcbeg[k];
  } else {
    if (numqcnz > task->surpqnz) {
      const int32_t oldbeg = task->qcbeg[k], oldend = task->qcend[k];
      task->qcbeg[k] = task->qcend[k] = 0;
      r = KRV_resizeqnz(task, 1, numqcnz);
      if (r) {
        task->qcbeg[k] = oldbeg;
        task->qcend[k] = oldend;
        return r;
      }
    }
    task->qcbeg[k] = task->qcend[k] = task->maxnumqnz - task->surpqnz;
    task->surpqnz -= numqcnz;
  }
  const double tol = task->dparval[KRV_DPAR_DATA_TOL_QIJ];
  for (int t = 0; t < numqcnz; ++t) {
    // Indices are checked while the terms are stored, unlike in KRV_putqcon: at a bad one the call
    // stops, and the terms before it remain as the constraint's new run.
    r = KRV_chktripindex(task, "qcsubi", t, qcsubi[t]);
    if (!r) r = KRV_chktripindex(task, "qcsubj", t, qcsubj[t]);
    if (r) return r;
    if (std::fabs(qcval[t]) <= tol) continue;
    const int32_t q = task->qcend[k]++;
    task->qsubi[q] = qcsubi[t];
    task->qsubj[q] = qcsubj[t];
    task->qval[q] = qcval[t];
  }
  return KRV_RES_OK;
}
