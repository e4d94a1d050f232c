/* Internal steps of the KKT set-up shared between its source files. */
#ifndef KORVA_KFAC_KKTFAC_INT_H
#define KORVA_KFAC_KKTFAC_INT_H

#include <cassert>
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

/* Work of the normal-equation set-up, one allocation shared by its steps
 * (all ints, zero on entry):
 *   w1[m], w2[max(m, n)] or with t >= 2 threads [t·n + max(m - n, 0)],
 *   w3[n + nC], w4[t·m], w5[t·m], wcnt[n] (per-column pattern counts of
 *   the first count), vecmap[n] (only with nC != 0: -(k+1) for a variable
 *   listed by extra vector k, the last such vector winning, else 0);
 * colclass[n + nC]: 0 ordinary, 1 dense, 2 dense set aside during a
 *   selection pass, 3 ownterm < 1, 4 listed in an extra vector;
 * excl[n + nC]: 1 where colclass is 1 or 2 (what leaves the pattern);
 * dupchain[n + nC] or NULL: chains of parallel columns, then of identical
 *   first-kind vectors (owned by the factor once handed over). */
struct kktfac_adawork {
  int nC;
  spmat *acol, *arow;
  const spmat *C;
  int *w1, *w2, *w3, *w4, *w5, *wcnt, *vecmap;
  int *colclass, *excl, *dupchain;
};

/* vecmap[n] from the extra vectors C (nC vectors, the first nh of the
 * first kind): -(k+1) for each variable of a vector k that heads its chain
 * or stands alone (a first-kind one only while colclass[n+k] is 0; every
 * vector when dupchain is NULL, every class when colclass is NULL). */
void kktfac_checkh(const spmat *C, const kktfac *kk, int nC, int nh, int n, int *vecmap,
                   const int *colclass, const int *dupchain);
/* Cuts the chains of chain[count] (the dupchain form) into pieces of at
 * most maxlen members; the member after a cut heads the rest, or stands
 * alone. */
void kktfac_cutchains(int *chain, int count, int maxlen);
/* excl[count] = 1 where colclass is 1 or 2; answers their number. */
int kktfac_adaexcl(int count, const int *colclass, int *excl);
/* The factor's per-column counts of the pattern of A·Aᵀ (with c != 0
 * without the dense columns), solecnt[n] or NULL the entries each column
 * alone adds; answers the entries. */
int64_t kktfac_recount(kktfac *kk, const kktfac_adawork &w, int c, int *solecnt);
/* The pattern store sized from those counts and filled; 0, or 1 out of
 * memory. */
int kktfac_rebuild(kktfac *kk, const kktfac_adawork &w, int c);
/* The ordering of the normal equations and, when the first one fills much,
 * the trial of an alternative dense set.  *nd: size of the dense set in
 * and out.  0; 1 a failed step; 7 stopped by the callback. */
int kktfac_adaorder(kktfac *kk, const kktfac_adawork &w, int n3, int ordcode, int64_t cnt,
                    int *nd, const int *forcedense, const int *ownterm);

/* The comparison of the first order (s1 dense columns, nzl1 entries of L,
 * flops1) with an alternative (na dense columns, nzl2, flops2) for m rows:
 * the fill figures F1, F2 (out, as finally compared; first[2] or NULL
 * receives them as the first comparison sees them) and 1 to accept the
 * alternative, 0 to keep the first. */
int kktfac_adaeval(int64_t m, int64_t s1, int64_t na, int64_t nzl1, int64_t nzl2, double flops1,
                   double flops2, int64_t *F1, int64_t *F2, int64_t *first);

/* diag[k] += Σ_j a_{perm[k] j}²/d_j over the entries of every column j
 * from colpos[j] on (d_j != 0).  work: m doubles. */
void kktfac_diagsums(kktfac *kk, const double *d, const spmat *A, double *diag, const int *colpos,
                     double *work);
/* The fill of kktfac_formfill whatever the sign of nhvec. */
void kktfac_fillplain(kktfac *kk, const double *d, const spmat *A, const spmat *hmat, int *map,
                      int *rowhead, int *collink, int *colpos);

/* The row (numbered as the column maps index it: rows of A, or factor
 * positions when the factor is pre-permuted) that position e of factor
 * column k's storage holds; -1 outside the column. */
inline int kktfac_maprow(const symface *f, int k, int e) {
  int l1, len;
  const int32_t *sub = nullptr;
  symface_colshape(f, k, &len, &l1, &sub);
  if (e < 0 || e >= len) return -1;
  const int p = e < l1 ? k + e : sub[e - l1] - 1;
  return symface_ispermuted(f) ? p : f->perm[p];
}
/* Debug builds check that every row the forming writes into column k of
 * the piece whose column map was taken at column k0 lies in its structure
 * below the diagonal. */
#ifndef NDEBUG
#define KKTFAC_INSTRUCT(f, k0, k, map, row) \
  assert(kktfac_maprow((f), (k0), (map)[row]) == (row) && (map)[row] > (k) - (k0))
#else
#define KKTFAC_INSTRUCT(f, k0, k, map, row) ((void)0)
#endif

/* slot[map[sub[q]]] += w·val[q] for q0 <= q < q1.  The rows of one column
 * of A map to distinct slots, so the additions are independent and any
 * order gives the same bits: blocks of four, then one to three entries in
 * straight-line code (most columns end with short tails). */
inline void kktfac_scatter(double *slot, const int *map, const int32_t *sub, const double *val,
                           int32_t q0, int32_t q1, double w) {
  int32_t q = q0;
  for (; q1 - q >= 4; q += 4) {
    const int e0 = map[sub[q]], e1 = map[sub[q + 1]], e2 = map[sub[q + 2]], e3 = map[sub[q + 3]];
    slot[e0] += w * val[q];
    slot[e1] += w * val[q + 1];
    slot[e2] += w * val[q + 2];
    slot[e3] += w * val[q + 3];
  }
  switch (q1 - q) {
    case 3:
      slot[map[sub[q + 2]]] += w * val[q + 2];
      [[fallthrough]];
    case 2:
      slot[map[sub[q + 1]]] += w * val[q + 1];
      [[fallthrough]];
    case 1:
      slot[map[sub[q]]] += w * val[q];
      break;
    default:
      break;
  }
}
/* The same for two pivots sharing one gather of the map: s1 gets w1·val[q]
 * and s2 gets w2·val[q] at map[sub[q]]. */
inline void kktfac_scatter2(double *s1, double *s2, const int *map, const int32_t *sub,
                            const double *val, int32_t q0, int32_t q1, double w1, double w2) {
  int32_t q = q0;
  for (; q1 - q >= 4; q += 4) {
    const int e0 = map[sub[q]], e1 = map[sub[q + 1]], e2 = map[sub[q + 2]], e3 = map[sub[q + 3]];
    const double v0 = val[q], v1 = val[q + 1], v2 = val[q + 2], v3 = val[q + 3];
    s1[e0] += w1 * v0;
    s2[e0] += w2 * v0;
    s1[e1] += w1 * v1;
    s2[e1] += w2 * v1;
    s1[e2] += w1 * v2;
    s2[e2] += w2 * v2;
    s1[e3] += w1 * v3;
    s2[e3] += w2 * v3;
  }
  switch (q1 - q) {
    case 3: {
      const int e = map[sub[q + 2]];
      s1[e] += w1 * val[q + 2];
      s2[e] += w2 * val[q + 2];
    }
      [[fallthrough]];
    case 2: {
      const int e = map[sub[q + 1]];
      s1[e] += w1 * val[q + 1];
      s2[e] += w2 * val[q + 1];
    }
      [[fallthrough]];
    case 1: {
      const int e = map[sub[q]];
      s1[e] += w1 * val[q];
      s2[e] += w2 * val[q];
    }
      break;
    default:
      break;
  }
}
/* Debug builds: KKTFAC_INSTRUCT for the rows sub[q0 .. q1-1]. */
inline void kktfac_checkrows(const symface *f, int k0, int k, const int *map, const int32_t *sub,
                             int32_t q0, int32_t q1) {
#ifndef NDEBUG
  for (int32_t q = q0; q < q1; ++q) KKTFAC_INSTRUCT(f, k0, k, map, sub[q]);
#else
  (void)f, (void)k0, (void)k, (void)map, (void)sub, (void)q0, (void)q1;
#endif
}

/* The serial bodies of kktfac_formhvec and kktfac_formxvec (row lists in
 * rowhead[m], collink[n], colpos[n]; the column map in the factor's
 * integer work after its first m). */
void kktfac_hvecserial(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                       const double *hwgt, int *rowhead, int *collink, int *colpos,
                       const int *ownterm);
void kktfac_xvecserial(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                       const double *xwgt, int *rowhead, int *collink, int *colpos);
/* The values of dense slot k of the factor's Schur object, the sign of its
 * weight into wgt[k]; w: the factor's order of doubles, read and written
 * only at the slot's rows. */
void kktfac_denseslot(symface *sf, const spmat *A, const spmat *G, const double *d,
                      const double *g, int k, double *w, int divide);

#endif
