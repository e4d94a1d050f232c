/* Internal steps of the KKT set-up shared between its source files. */
#ifndef KORVA_KFAC_KKTFAC_INT_H
#define KORVA_KFAC_KKTFAC_INT_H

#include <cstdint>

#include "kfac/kktfac.h"

/* Ints of work that kktfac_denseprep needs with t threads. */
int64_t kktfac_denseworklen(int m, int n, int t);
/* Dense variables of the augmented system, into dense[n] (zero on entry):
 * with n > 2m a screening detection (threshold 100) and the count of the
 * pattern of A·Aᵀ without the screened columns (per-column counts kept as
 * weights), otherwise the count 2m without weights; then, when m >
 * 5·dense, the detection with the factor's own threshold and, when that
 * finds nothing, the automatic selection, kept only when it selects from 1
 * to (n+1)/10 variables.  acol: A by columns, rows ascending; arow: A by
 * rows or NULL.  work: kktfac_denseworklen(m, n, kopenmp_numthreads())
 * ints.  Answers the number of dense variables left flagged in dense. */
int kktfac_denseprep(kktfac *kk, const spmat *acol, const spmat *arow, int *dense, int *work);

#endif
