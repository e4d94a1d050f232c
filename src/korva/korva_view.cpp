/* Views of the task's data in the optimizers' records.  A view aliases the
 * task's arrays: nothing is copied and nothing is owned. */
#include "cpub/spmat.h"
#include "korva/korva_int.h"

int KRV_getaview(krvenv *env, krvtask *task, spmat *a) {
  int r = KRV_checktask(task);
  if (r) return r;
  a->memman = task->env->mm;
  a->errhdl = task->errhdl;
  a->maxnvec = task->numcon + task->numvar;
  a->maxvlen = task->numcon;
  a->nvec = task->numvar;
  a->vlen = task->numcon;
  a->fpos = 0;
  a->asze = a->maxsze = task->maxnumanz;
  a->ffree = task->maxnumanz - task->asurpnz;
  a->ptrb = task->aptrb;
  a->ptre = task->aptre;
  a->sub = task->asub;
  a->val = task->aval;
  return KRV_RES_OK;
}

int KRV_transposea(const spmat *a, spmat **at) {
  *at = nullptr;
  return spmat_transpose(a, nullptr, 0, 0, at) ? KRV_RES_OK : KRV_RES_ERR_SPACE;
}
