/* A + J as one matrix for the normal equations of problems whose
 * nonlinear rows have a diagonal Hessian: the pattern once, the values
 * after every evaluation of the Jacobian. */
#include "cpub/spmatext.h"
#include "homo/homo.h"

int hom_symadd(homlp *hl) {
  if (!hl->hmat) symmatadd(hl->acol, hl->arow, hl->jrow, &hl->hmat);
  return hl->hmat != nullptr;
}

void hom_symnumadd(homlp *hl, int niw, int32_t *iw, int nrw, double *rw) {
  spmat_nummatadd(hl->acol, hl->arow, hl->jrow, hl->hmat, niw, iw, nrw, rw);
}
