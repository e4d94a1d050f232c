/*
 * Creates the zeroed task record and frees it with its blocks; pointers into a shared block are
 * only cleared.
 */
#include "kfac/symface.h"
#include "qcoptdir/qctask.h"

qctask *qctask_make(memman *mm, errhdl *eh) {
  qctask *t = memman_callocn<qctask>(mm, 1);
  if (!t) return nullptr;
  t->memman = mm;
  t->errhdl = eh;
  t->passmask = QCPRS_PASS_ALL;
  // qctask_free also releases the stack, which needs its allocator even if qcstk_init never ran.
  t->prs.stk.memman = mm;
  t->prs.stk.errhdl = eh;
  return t;
}

void qctask_free(qctask **tp) {
  if (!tp || !*tp) return;
  qctask *t = *tp;
  memman *mm = t->memman;
  memman_freep(mm, &t->prs.colmap);
  t->prs.rowmap = nullptr;
  memman_freep(mm, &t->qcblkfirst);
  t->qcblkqb = t->qcblksize = t->qcblkof = nullptr;
  memman_freep(mm, &t->b);
  t->c = nullptr;
  memman_freep(mm, &t->singcol);
  spmat_free(&t->a);
  spmat_free(&t->at);
  memman_freep(mm, &t->ubnd);
  // The KKT object releases its own factor, so symf is only cleared here; freeing it again would
  // be a double free.
  if (t->kkt) {
    qctask_freekkt(t);
    t->symf = nullptr;
  } else {
    symface_free(&t->symf);
  }
  memman_freep(mm, &t->wblk1);
  memman_freep(mm, &t->wblk3);
  memman_freep(mm, &t->iwork);
  memman_freep(mm, &t->rwork);
  memman_freep(mm, &t->hdiag);
  qcstk_free(&t->prs.stk);
  memman_free(mm, t);
  *tp = nullptr;
}
