/* Solver of the normal equations of the conic interior point.
 *
 * Every iteration solves systems with M = A·(D + L)·Aᵀ of order m, where D
 * is a diagonal over the n columns and L a sum of low-rank cone terms:
 *
 *   M = Σ_{d1_j≠0} a_j·a_jᵀ/d1_j + Σ_q htcoef_q·(A·ht_q)(A·ht_q)ᵀ
 *       + Σ_v ht2coef_v·[(A·hthead_v)(A·ht2_v)ᵀ + (A·ht2_v)(A·hthead_v)ᵀ].
 *
 * Kind 1 (usekkt = 1) factors M through the KKT object of type 1, the
 * low-rank vectors being its extra dense columns.  Kind 0 (usekkt = 0)
 * forms A·(diag(d2) + Σ htcoef·ht·htᵀ)·Aᵀ itself and factors it with the
 * sparse LDLᵀ factor (math/sfac.h); it takes ht vectors only (hthead and
 * ht2 must be absent).  Its factorization needs 3m ints of the integer
 * work besides its own (m the order).
 *
 * Calling order: symles_make, the setters, symles_symbolicsetup once, then
 * per iteration symles_numericalfactor and any number of solves,
 * symles_free. */
#ifndef KORVA_MATH_SYMLES_H
#define KORVA_MATH_SYMLES_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "homo/intpnt.h"

struct kktfac;
struct sfc;

struct symles {
  struct memman *memman; /* every allocation of the solver */
  struct errhdl *errhdl; /* first argument of fatal reports */
  int32_t usekkt;        /* 1: the KKT object; 0: the sparse LDLᵀ factor */
  int32_t m;             /* order of the normal equations (rows of A) */
  int32_t n;             /* columns of A */
  int32_t nht;           /* vectors of ht */
  int32_t nhthead;       /* vectors of hthead (and of ht2) */
  int32_t iopt1;         /* first integer option of the KKT object */
  int32_t iopt2;         /* second integer option of the KKT object */
  int32_t dense;         /* dense-column threshold of the KKT object */
  int32_t order;         /* ordering method of the KKT object */
  struct kktfac *kkt;    /* kind 1, made by the symbolic set-up, owned */
  struct sfc *sfac;      /* kind 0, made by the symbolic set-up, owned */
};

/* A new solver with the default options, no factor yet; NULL when the
 * allocation fails. */
symles *symles_make(memman *mm, errhdl *eh, int usekkt, int m, int n, int nht, int nhthead);
/* Releases the factor, whichever exists, and the record; *s becomes NULL. */
void symles_free(symles **s);

void symles_putorder(symles *s, int method);
void symles_putdense(symles *s, int threshold);
/* which 1 sets iopt1, 2 sets iopt2; other values do nothing. */
void symles_putiparam(symles *s, int which, int value);

/* Structure of the normal equations.  varkind[n] (kind 1: the KKT object's
 * own-term flags), unused, ht/htt (nht vectors over the columns and the
 * transpose), hthead/ht2 (nhthead vectors each), a by columns (n vectors;
 * its columns are rewritten to list rows in factor order; kind 0 rebuilds
 * it from at), at by rows.
 * 0 success, 1 out of memory. */
int symles_symbolicsetup(symles *s, const int32_t *varkind, const void *unused,
                         const spmat *ht, const spmat *htt, const spmat *hthead,
                         const spmat *ht2, spmat *a, spmat *at);

/* Forms and factors M at d1[n] (kind 1) or d2[n] (kind 0) with the
 * coefficients htcoef[nht] and ht2coef[nhthead] and the values of the
 * low-rank vectors.  Work: iwlen ints in iw, rwlen doubles in rw, at least
 * symles_getwsze's.  0 factored; 2 stopped (kind 1); 3 failed (kind 1);
 * 4 integer work too short, 5 double work too short (kind 0). */
int symles_numericalfactor(symles *s, const int32_t *varkind, const double *d1,
                           const double *d2, const double *htcoef, const spmat *ht,
                           const spmat *htt, const double *ht2coef, const spmat *hthead,
                           const spmat *ht2, const spmat *a, const spmat *at, int iwlen,
                           int32_t *iw, int rwlen, double *rw);

/* X[k] = M⁻¹·B[k] for k < nrhs, each of length m.  The vectors,
 * coefficients and matrices before nrhs are not read (they keep the
 * argument list of the factorization).  Kind 1 leaves B unchanged and
 * answers the KKT object's answer (1: threaded work too short); kind 0
 * uses B as work.  0 success. */
int symles_solvemul(symles *s, const double *v1, const double *v2, const double *htcoef,
                    const spmat *ht, const double *ht2coef, const spmat *hthead,
                    const spmat *ht2, const spmat *a, const spmat *at, int nrhs,
                    const double *const *B, double **X, int iwlen, int32_t *iw, int rwlen,
                    double *rw);

/* Work (out) of the factorization and the solves on one thread: kind 1
 * the KKT object's, kind 0 3n + 2·nht ints and m + n + nht doubles. */
void symles_getwsze(const symles *s, int *iwsze, int *rwsze);
/* Extra work (out) of threaded solves: kind 1 the KKT object's, kind 0
 * none. */
void symles_getwszet(const symles *s, int *iwsze, int *rwsze);
/* Kind 1: refreshes the KKT object's statistics, copies them into *st and
 * answers st.  Kind 0 (or before the set-up): NULL, *st untouched. */
intpntfacstat *symles_getstat(symles *s, intpntfacstat *st);

#endif
