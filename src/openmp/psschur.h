/* Threaded twins of the vector work of the Schur object (kfac/symschur.h)
 * on the T = kopenmp_numthreads() threads of the pool, the caller as
 * thread 0.  Column i of the object is the sparse vector v_i of its list
 * col[i] (factor positions, ascending; from runstart[i] on consecutive);
 * the first ncol - ndef columns are the dense (regular) ones, the last ndef
 * the deferred (extra) ones, slot k = i - (ncol - ndef).  Each twin gives
 * the values of the serial loop it stands for, up to the order of the
 * additions of a sum.  With one thread the body runs on the caller.
 *
 * Lock 0 guards the column counters and the residual sum; no twin
 * allocates inside its region. */
#ifndef KORVA_OPENMP_PSSCHUR_H
#define KORVA_OPENMP_PSSCHUR_H

#include <cstdint>

struct symface;
struct symschur;

/* The packed Schur matrix of the ncol columns, columns handed out one at a
 * time:
 *
 *   S(j,i) = Σ_r v_j[r]·v_i[r]/D[r]  (j >= i; without divide: no /D[r])
 *
 * plus wgt[i] on the diagonal of a dense column and -shift·sign(defval[k])
 * (sign(0) = +1) on that of deferred slot k.  S(j,i) goes to scol[i][j-i];
 * sptr[i] = scol[i] publishes column i.  D: f's diagonal (double).  work:
 * T·n doubles, thread t's slice zero on return. */
void psschur_formschur(symschur *s, double shift, const symface *f, int divide, double *work);
/* out[i] = v_i·x, i < ncol (in); x: n doubles (in); out: ncol (out). */
void psschur_coldots(double *out, const symschur *s, const double *x);
/* y[r] -= Σ_i c[i]·v_i[r] (y: n, in/out; c: ncol, in).  The dense columns
 * by row ranges of equal entry counts: the split table thrpos (entry
 * b·nreg + i: first position of dense column i beyond boundary b < T-1,
 * nreg = ncol - ndef), made before the region for the team (thrready = T)
 * and remade when T changes; without memory for it the dense columns go
 * serially.  The deferred columns follow one by one, those of more than
 * 500 entries split over the team.  rowcnt: n ints of work. */
void psschur_colupdate(double *y, symschur *s, const double *c, int32_t *rowcnt);
/* x[i] /= d[i], i < n. */
void psschur_divdiag(int n, double *x, const double *d);
/* r[i] += a[i] - b[i], i < n; *sum = Σ r[i]² of the new r. */
void psschur_residual(double *r, int n, const double *a, const double *b, double *sum);
/* x[i] += p[i]/d[i], i < n, when sw is nonzero. */
void psschur_adddiv(double *x, int n, const double *p, const double *d, int sw);

#endif
