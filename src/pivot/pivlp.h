/* Basis matrices of a constraint matrix A (m rows, by columns).
 *
 * A basis list holds one entry {vt, j} per column of the basis matrix B:
 * vt 0 the slack of row j (column -e_j), vt 1 the structural column j of
 * A, vt 2 the artificial of row j (column +e_j); the rows are thus read as
 * A·xx - xc = 0.  Entry k of the list is column k of the LU object.
 *
 * Some operations select and renumber: a position list poslist[m] picks
 * the basis entry of each LU column, and a row map rowmap[] sends each row
 * of A to a row of the LU object; rows mapped to m or beyond are left out.
 *
 * Status value written for a variable or constraint that leaves the basis
 * through an artificial: 2. */
#ifndef KORVA_PIVOT_PIVLP_H
#define KORVA_PIVOT_PIVLP_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "lu/lu.h"

enum { PIV_SLK = 0, PIV_STR = 1, PIV_ART = 2 };

struct basis {
  int32_t vt; /* PIV_SLK, PIV_STR or PIV_ART */
  int32_t j;  /* row of a slack or artificial, column of A of a structural entry */
};

/* Enters the basis matrix into lf (sized m x m) and factors it, growing the
 * store as needed.  With poslist, LU column i < m is bas[poslist[i]] with
 * rows through rowmap; without, column i < nb is bas[i] unmapped.
 * Artificials are entered only when art is nonzero.  iw[iwsz >= 11m+2] and
 * rw[rwsz >= 2m] are work.  0 (the rank may be below m), 2 size beyond the
 * capacity, 9 out of memory, 12 store still too small. */
int pivlp_factor1(errhdl *eh, int nb, int m, const int *poslist, const int *rowmap,
                  const spmat *a, int art, const basis *bas, lufactor *lf, int iwsz, int *iw,
                  int rwsz, double *rw);
/* pivlp_factor1 with artificials; a rank-deficient factor is completed by
 * artificials (pivlp_insart), whose number goes to *nart.  0, or 1 when
 * memory or the store ran out. */
int pivlp_factor2(errhdl *eh, int prtflag, int nb, int m, const int *poslist, const int *rowmap,
                  const spmat *a, basis *bas, int *skc, int *skx, double *xc, double *xx,
                  double *xb, double *extra, int extraflag, lufactor *lf, int *nart, int iwsz,
                  int *iw, int rwsz, double *rw);
/* Acts on the code of the last LU operation: 0 nothing (*refac = 0), 13 and
 * 14 refactor with pivlp_factor2 (*refac = 1); another code is fatal. */
int pivlp_prolresp(errhdl *eh, int prtflag, int nb, int m, const int *poslist,
                   const int *rowmap, const spmat *a, basis *bas, int *skc, int *skx, double *xc,
                   double *xx, double *xb, double *extra, int extraflag, lufactor *lf, int *nart,
                   int iwsz, int *iw, int rwsz, double *rw, int code, int *refac);
/* Replaces the basis entries of the LU columns without pivot by the
 * artificials that lu_insart gives them; the removed slacks and
 * structurals get status 2 in skc/skx and their basic value in xc/xx (each
 * when given), their xb (and extra, with extraflag) becomes 0.  iw[iwsz >=
 * 2m] is work.  *rescode = the answer of lu_insart (0, or 12 when the store
 * ran out: then nothing is replaced).  Answers the number replaced. */
int pivlp_insart(errhdl *eh, int prtflag, lufactor *lf, int nb, int m, const int *poslist,
                 int extraflag, basis *bas, int *skc, int *skx, double *xc, double *xx,
                 double *xb, double *extra, int iwsz, int *iw, int *rescode);
/* Completes the nb entries of bas (room for m) by artificials to a
 * nonsingular basis.  lf, iw and rw may be NULL (made here).  0; 1 out of
 * memory; 12 the listed columns are dependent or the store stays too
 * small, the list unchanged. */
int lu_extendbasis(memman *mm, errhdl *eh, int m, const spmat *a, int nb, basis *bas,
                   lufactor *lf, int iwsz, int *iw, int rwsz, double *rw);
/* Brings each listed slack or artificial to the position of its row. */
void pivlp_mvartrow(errhdl *eh, int n, const int *poslist, basis *bas);
void pivlp_swapbasis(int i, int j, basis *bas);
/* One refinement step of y[m] for B'·y = c_B with slack costs cc[m] (NULL:
 * 0) and costs cx; lf holds the factor of bas; rw[rwsz >= 2m] work. */
void pivlp_formyb(errhdl *eh, int m, const spmat *a, const double *cc, const double *cx,
                  const basis *bas, double *y, lufactor *lf, int rwsz, double *rw);
/* Refinement of y with zero slack costs until the largest residual
 * (*resnorm) is at most tol*max(1, max |cx| of the basic structurals), at
 * most maxpass passes. */
void pivlp_formiteyb(errhdl *eh, int m, const spmat *a, const double *cx, const basis *bas,
                     double *y, lufactor *lf, double tol, int maxpass, double *resnorm, int rwsz,
                     double *rw);
/* One refinement step of the basic values xb[m] so that A·xx - xc (or
 * A·xx = rhs without xc) holds with the artificials; xb goes back into xc
 * and xx.  at is A by rows or NULL; rw[rwsz >= 2m] work, left zero. */
void pivlp_formxb(errhdl *eh, int m, const spmat *a, const spmat *at, const double *rhs,
                  const basis *bas, double *xc, double *xx, double *xb, lufactor *lf, int rwsz,
                  double *rw);
/* xc[j] or xx[j] = xb[i] for the slack and structural entries. */
void pivlp_putxb(int m, const basis *bas, double *xc, double *xx, const double *xb);
/* Objective of a dual solution y[m] with reduced costs s[n], read from
 * the status keys: constant + sum of blc_i*y_i over the fixed rows (every
 * row when bkc is NULL) and, for the other rows, blc_i*y_i at lower (3)
 * and buc_i*y_i at upper (4); + blx_j*s_j at lower or fixed (3, 5) and
 * bux_j*s_j at upper (4).  A NULL bound array reads as zeros, a NULL bux
 * as the largest finite double. */
double pivlp_dualobj(int m, int n, double constant, const int *bkc, const double *blc,
                     const double *buc, const double *blx, const double *bux, const int *skc,
                     const int *skx, const double *y, const double *s);
/* Writes the basis matrix as text: n, the number of entries, then
 * "row column value" lines. */
void pivlp_dumpbasis(const char *fname, int nb, int n, const int *poslist, const int *rowmap,
                     const spmat *a, const basis *bas);

#endif
