/* LU factorization object of the simplex path, kept by the task. */
#ifndef KORVA_LU_LU_H
#define KORVA_LU_LU_H

struct lufactor;

/* Releases *lu and sets it to NULL (lu itself may be NULL). */
void lu_free(lufactor **lu);

#endif
