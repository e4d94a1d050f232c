/* Quadratic parts as cone blocks.
 *
 * The problem's quadratic parts (the objective's 1/2 x'Q0 x and each
 * constraint's 1/2 x'Qk x, triplets of the lower triangle) are rewritten
 * as blocks: a sum of squares c·x_j² of single variables with c > 0,
 * bounded by a special term.  With s = +1 for the objective and for a
 * constraint q(x) + a'x <= u, s = -1 for q(x) + a'x >= l, block b stands
 * for s·q(x):
 *
 *   kind 0  squares alone (a constraint; its bound enters later as h),
 *   kind 1  squares <= pval·t, t an epigraph variable of the objective,
 *   kind 2  squares <= pval·x_h²   (pair (h, h), a quadratic cone head),
 *   kind 3  squares <= pval·x_i·x_j (pair (j, i), a rotated pair).
 *
 * A part that fits none of these may be factored when it is the problem's
 * only quadratic part: 1/2·s·Q = L·D·L' over the variables that are not
 * separable, one new variable y_c per kept column c of L, tied to x by the
 * linear row l_c'x - y_c/sqrt|d_c| = 0, so that the squares y_c² (weight
 * 1) sum to 1/2·s·x'Qx.  Variables with index >= n (the problem's numvar)
 * are such new variables and the epigraph variable. */
#ifndef KORVA_QCOPTDIR_QPQC_H
#define KORVA_QCOPTDIR_QPQC_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "optimize/opttask.h"

struct qpqc {
  int32_t nblocks; /* blocks made (first the number of non-empty quadratic parts) */
  int32_t *kind;   /* kind[nblocks]: block kind 0..3 */
  int32_t *dstart; /* dstart[nblocks+1]: square terms of block b are dstart[b] ..
                    * dstart[b+1]-1; start of the int block that also holds dsub,
                    * pair and part */
  int32_t *dsub;   /* dsub[dstart[nblocks]]: variable of each square term */
  double *dval;    /* dval[dstart[nblocks]]: its coefficient c > 0; start of the double
                    * block that also holds pval and aux */
  int32_t *part;   /* part[nblocks]: source of the block, -1 objective, else the
                    * constraint (the set-up and presolve keep their state here) */
  int32_t *pair;   /* pair[2·nblocks]: variables of the special term (kinds 1..3) */
  double *pval;    /* pval[nblocks]: coefficient of the special term */
  double *aux;     /* aux[nblocks]: zero here; the presolve set-up's right-hand side h */
  int32_t nepi;    /* epigraph variables made for the objective, 0 or 1 */
  spmat *lrows;    /* linear rows of a factored part by variable (n + nnew vectors over
                    * nlrows rows), or NULL */
  int32_t lpart;   /* the factored part: -2 none, -1 objective, else the constraint */
  int32_t nlrows;  /* rows of lrows, one per column of L */
  int32_t nnew;    /* new variables y made by the factorization */
  int32_t convex;  /* 0 convex, 2 a part is not convex */
  struct memman *memman;
  struct errhdl *errhdl;
};

/* A zeroed record with mm and eh; NULL when out of memory. */
qpqc *qpqc_make(memman *mm, errhdl *eh);
/* Frees kind, the int block, the double block, lrows and the record; *q
 * becomes NULL.  Nothing for NULL. */
void qpqc_free(qpqc **q);

/* M = L·D·L' of a symmetric matrix over nv variables, columns of L in the
 * factor's order; L has a unit diagonal, which is not listed.  Owned by
 * the caller of the factor function, released by qcldl_free. */
struct qcldl {
  int32_t nv;
  int32_t *cvar; /* cvar[nv]: variable of factor position c; start of the int block */
  int32_t *flag; /* flag[nv]: nonzero when the factor replaced the pivot of position c */
  int32_t *lptr; /* lptr[nv+1]: entries of column c are lptr[c] .. lptr[c+1]-1 */
  int32_t *lsub; /* lsub[lptr[nv]]: variable of each entry below the diagonal */
  double *d;     /* d[nv]: pivot of position c (0 for a column without entries); start
                  * of the double block */
  double *lval;  /* lval[lptr[nv]]: value of each entry */
};

/* Factors the symmetric matrix given by nz triplets (mi[k], mj[k], mv[k])
 * over 0..nv-1, one triplet per entry of one triangle (either orientation),
 * into f, whose blocks it allocates through mm.  0, 1 when out of memory,
 * or another nonzero code of the factorization. */
typedef int (*qcldlfunc)(memman *mm, errhdl *eh, int nv, int nz, const int32_t *mi,
                         const int32_t *mj, const double *mv, qcldl *f);
/* The library's factor: a quasi-definite KKT factor with no rows. */
int slqc_ldlkkt(memman *mm, errhdl *eh, int nv, int nz, const int32_t *mi, const int32_t *mj,
                const double *mv, qcldl *f);
/* Allocates f's blocks for nv columns and nl entries (zeroed, lptr too);
 * 0, or 1 when out of memory (nothing left behind). */
int qcldl_alloc(memman *mm, qcldl *f, int nv, int64_t nl);
/* Frees both blocks and zeroes f. */
void qcldl_free(memman *mm, qcldl *f);

/* Rewrites every quadratic part of p as blocks of q.  0, 1 out of memory,
 * 18 a part the optimizer cannot handle (a quadratic equality or ranged
 * constraint, two negative squares in one part, a non-separable part
 * beside other quadratic parts), or what slqc_qtoll returns.  Free
 * constraints make no block but count as quadratic parts. */
int slqc_sepq(const optprob *p, qpqc *q);
/* Factors part k (-1 objective) of sign s into block *b: the separable
 * variables' squares, then one square y_c² per kept column of L; *b and
 * *nd (square terms so far) advance.  0, 1 out of memory, or the factor's
 * code. */
int slqc_qtoll(const optprob *p, int k, qpqc *q, int *b, int *nd, int s);
/* The same with the given factor function. */
int slqc_sepqby(const optprob *p, qpqc *q, qcldlfunc ldl);
int slqc_qtollby(const optprob *p, int k, qpqc *q, int *b, int *nd, int s, qcldlfunc ldl);

#endif
