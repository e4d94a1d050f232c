/* Where the optimizer meets the KKT factor object: the L·D·L' factor of a
 * non-separable quadratic part (a quasi-definite system with no rows), the
 * release of the task's normal-equation object and its figures.
 *
 * This build has no KKT factor object.  A part that must be factored is
 * then one the optimizer cannot handle (18), and no task can hold such an
 * object, so the other two entries only guard that. */
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

int slqc_ldlkkt(memman *mm, errhdl *eh, int nv, int nz, const int32_t *mi, const int32_t *mj,
                const double *mv, qcldl *f) {
  *f = qcldl{};
  return 18;
}

void qctask_freekkt(qctask *t) {
  if (t->kkt) SYS_FATAL(t->errhdl, "a KKT object in a build without one");
}

void qctask_kktinfo(const qctask *t, optinf *inf) {
  if (t->kkt) SYS_FATAL(t->errhdl, "a KKT object in a build without one");
}
