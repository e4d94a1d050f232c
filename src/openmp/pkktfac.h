/* Threaded twins of the normal-equation forming. */
#ifndef KORVA_OPENMP_PKKTFAC_H
#define KORVA_OPENMP_PKKTFAC_H

#include "cpub/spmat.h"

struct kktfac;

/* The strict lower triangle of Σ_j a_j·a_jᵀ/d_j into the factor's storage,
 * as kktfac_formfill writes it, on the thread pool: the supernode pieces
 * are drawn one at a time, each row of a piece gathers the columns of A
 * with an entry there from arow (A by rows).  Columns with colpos[j] >=
 * their length, or d_j = 0, take no part.  acol lists its rows in factor
 * order.  work: t·m doubles (each thread's column map of m ints is placed
 * in its slice); the factor's integer work holds the piece starts. */
void pkktfac_fillrows(kktfac *kk, const double *d, const spmat *acol, const spmat *arow,
                      const int *colpos, double *work);

#endif
