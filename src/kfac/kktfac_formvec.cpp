/* Extra-vector terms of the normal equations,
 *
 *   Σ_k hw_k·(A·h_k)(A·h_k)ᵀ + Σ_k xw_k·[(A·x_k)(A·y_k)ᵀ + (A·y_k)(A·x_k)ᵀ],
 *
 * added into the factor's storage.  Each product A·h is gathered sparsely
 * (only the rows its columns touch) and its outer product is written
 * column by column through the factor's column map; the set-up's pattern
 * holds every such entry, since each vector entered it as one merged
 * column.  When the first-kind vectors are disjoint the preparation left
 * every column of A to this pass (the vectors' own columns are formed with
 * their groups), so the plain fill runs here too. */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/pkktfac.h"

namespace {

/* factor position of row r of A */
inline int fpos(const symface *sf, int r) {
  return symface_ispermuted(sf) ? r : symface_getiperm(sf)[r];
}

/* cu·a_j and cv·a_j added into g's vectors over the rows of column j at
 * factor positions from g.lo on (the columns list their rows in factor
 * order, so rows above the window are skipped by a bisection) */
void gadd(const symface *sf, kktfac_gather &g, const spmat *A, int j, double cu, double cv) {
  int32_t q = A->ptrb[j];
  if (g.lo > 0) {
    int32_t hi = A->ptre[j];
    while (q < hi) {
      const int32_t mid = q + (hi - q) / 2;
      if (fpos(sf, A->sub[mid]) < g.lo)
        q = mid + 1;
      else
        hi = mid;
    }
  }
  for (; q < A->ptre[j]; ++q) {
    const int r = A->sub[q];
    if (!g.mark[r]) {
      g.mark[r] = 1;
      g.list[g.cnt++] = r;
      g.u[r] = g.v[r] = 0.0;
    }
    g.u[r] += cu * A->val[q];
    g.v[r] += cv * A->val[q];
  }
}

/* 1 when column j has a row at a factor position in [g.lo, g.hi) */
bool gmeets(const symface *sf, const kktfac_gather &g, const spmat *A, int j) {
  if (A->ptre[j] == A->ptrb[j]) return false;
  return fpos(sf, A->sub[A->ptre[j] - 1]) >= g.lo && fpos(sf, A->sub[A->ptrb[j]]) < g.hi;
}

/* alpha·(u·vᵀ + v·uᵀ) into the columns of the window: the diagonal and
 * every row below of each gathered row whose position lies in [lo, hi);
 * clears g. */
void addsym(symface *sf, kktfac_gather &g, double alpha) {
  const bool permuted = symface_ispermuted(sf) != 0;
  double *diag = (double *)symface_getdiag(sf);
  std::sort(g.list, g.list + g.cnt, [&](int a, int b) { return fpos(sf, a) < fpos(sf, b); });
  if (alpha != 0.0)
    for (int a = 0; a < g.cnt; ++a) {
      const int c = g.list[a], pc = fpos(sf, c);
      if (pc >= g.hi) break;
      const double uc = g.u[c], vc = g.v[c];
      diag[pc] += 2.0 * alpha * uc * vc;
      if (uc == 0.0 && vc == 0.0) continue;
      double *start = nullptr;
      int total = 0, len1 = 0;
      symface_colmap(sf, pc, g.map, &start, &total, &len1, !permuted);
      for (int b = a + 1; b < g.cnt; ++b) {
        const int r = g.list[b];
        KKTFAC_INSTRUCT(sf, pc, pc, g.map, r);
        start[g.map[r]] += alpha * (g.u[r] * vc + g.v[r] * uc);
      }
    }
  for (int k = 0; k < g.cnt; ++k) g.mark[g.list[k]] = 0;
  g.cnt = 0;
}

inline int chainnext(const int *chain, int k) {
  const int c = chain[k];
  return c < 0 ? (c == -(k + 1) ? -1 : -(c + 1)) : c - 1;
}

/* the gather of the serial passes: the whole matrix, the factor's integer
 * work as marks (its first m ints, zeroed here) and column map */
kktfac_gather wholegather(symface *sf, int m, double *work, int *list) {
  kktfac_gather g;
  g.u = work;
  g.v = work + m;
  g.list = list;
  g.mark = symface_getiwork(sf);
  g.map = symface_getiwork(sf) + m;
  g.cnt = 0;
  g.lo = 0;
  g.hi = m;
  std::fill(g.mark, g.mark + m, 0);
  return g;
}

}  // namespace

void kktfac_hvecterms(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                      const double *hwgt, const int *ownterm, kktfac_gather *gp) {
  symface *sf = kk->sf;
  kktfac_gather &g = *gp;
  const int n = kk->n, nh = std::abs(kk->nhvec);
  const int *chain = (const int *)symface_getaux(sf);
  const int *vchain = chain ? chain + n : nullptr;
  const symschur *sc = sf->schur;
  const int32_t *schurflag = sc ? sc->colmark : nullptr;
  for (int k = 0; k < nh; ++k) {
    if (hmat->ptre[k] == hmat->ptrb[k]) continue;
    if (vchain && vchain[k] >= 0) continue;
    if (schurflag && schurflag[n + k] != 0) continue;
    /* a chain's members share the head's columns */
    bool meets = false;
    for (int32_t p = hmat->ptrb[k]; p < hmat->ptre[k] && !meets; ++p)
      meets = gmeets(sf, g, A, hmat->sub[p]);
    if (!meets) continue;
    if (kk->nhvec < 0)
      /* the group's own columns */
      for (int32_t p = hmat->ptrb[k]; p < hmat->ptre[k]; ++p) {
        const int j = hmat->sub[p];
        if ((ownterm && ownterm[j] == 0) || d[j] == 0.0) continue;
        gadd(sf, g, A, j, 1.0, 1.0);
        addsym(sf, g, 0.5 / d[j]);
      }
    const int k1 = vchain ? chainnext(vchain, k) : -1;
    if (k1 >= 0 && chainnext(vchain, k1) < 0 && std::fabs(hwgt[k] + hwgt[k1]) < 1e-13) {
      /* a cancelling pair, w·[(A·h₀)(A·h₀)ᵀ − (A·h₁)(A·h₁)ᵀ], as the
       * symmetric product (w/2)·[(A·s)(A·t)ᵀ + (A·t)(A·s)ᵀ] of s = h₀ + h₁
       * and t = h₀ − h₁: no cancellation between two large terms (the
       * members of a chain list the same columns in the same order) */
      for (int32_t p = hmat->ptrb[k], p1 = hmat->ptrb[k1]; p < hmat->ptre[k]; ++p, ++p1)
        gadd(sf, g, A, hmat->sub[p], hmat->val[p] + hmat->val[p1], hmat->val[p] - hmat->val[p1]);
      addsym(sf, g, 0.5 * hwgt[k]);
      continue;
    }
    for (int i = k; i >= 0; i = vchain ? chainnext(vchain, i) : -1) {
      for (int32_t p = hmat->ptrb[i]; p < hmat->ptre[i]; ++p)
        gadd(sf, g, A, hmat->sub[p], hmat->val[p], hmat->val[p]);
      addsym(sf, g, 0.5 * hwgt[i]);
    }
  }
}

void kktfac_xvecterms(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                      const double *xwgt, kktfac_gather *gp) {
  symface *sf = kk->sf;
  kktfac_gather &g = *gp;
  for (int k = 0; k < std::abs(kk->nxvec); ++k) {
    bool meets = false;
    for (int32_t p = xmat->ptrb[k]; p < xmat->ptre[k] && !meets; ++p)
      meets = gmeets(sf, g, A, xmat->sub[p]);
    for (int32_t p = ymat->ptrb[k]; p < ymat->ptre[k] && !meets; ++p)
      meets = gmeets(sf, g, A, ymat->sub[p]);
    if (!meets) continue;
    for (int32_t p = xmat->ptrb[k]; p < xmat->ptre[k]; ++p)
      gadd(sf, g, A, xmat->sub[p], xmat->val[p], 0.0);
    for (int32_t p = ymat->ptrb[k]; p < ymat->ptre[k]; ++p)
      gadd(sf, g, A, ymat->sub[p], 0.0, ymat->val[p]);
    addsym(sf, g, xwgt[k]);
  }
}

void kktfac_hvecserial(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                       const double *hwgt, int *rowhead, int *collink, int *colpos,
                       const int *ownterm, double *work) {
  symface *sf = kk->sf;
  const int m = kk->m;
  if (kk->nhvec < 0) {
    kktfac_diagsums(kk, d, A, (double *)symface_getdiag(sf), colpos, work);
    kktfac_fillplain(kk, d, A, hmat, symface_getiwork(sf) + m, rowhead, collink, colpos);
  }
  kktfac_gather g = wholegather(sf, m, work, rowhead);
  kktfac_hvecterms(kk, d, A, hmat, hwgt, ownterm, &g);
}

void kktfac_xvecserial(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                       const double *xwgt, int *rowhead, double *work) {
  kktfac_gather g = wholegather(kk->sf, kk->m, work, rowhead);
  kktfac_xvecterms(kk, A, xmat, ymat, xwgt, &g);
}

void kktfac_formhvec(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                     const double *hwgt, int *rowhead, int *collink, int *colpos,
                     const int *ownterm, double *work) {
  const int m = kk->m, n = kk->n;
  if (m == 0 || !hmat) return;
  if (kopenmp_numthreads() >= 2 && kk->stat.amaxsze > 1000 && n + std::abs(kk->nhvec) > 100)
    /* the integer work starts at colpos */
    pkktfac_formhvec(kk, d, A, hmat, hwgt, colpos, ownterm, work);
  else
    kktfac_hvecserial(kk, d, A, hmat, hwgt, rowhead, collink, colpos, ownterm, work);
}

void kktfac_formxvec(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                     const double *xwgt, int *rowhead, int *collink, int *colpos, double *work) {
  (void)collink;
  const int m = kk->m, n = kk->n;
  if (m == 0 || !xmat || !ymat) return;
  if (kopenmp_numthreads() >= 2 && kk->stat.amaxsze > 1000 && n + std::abs(kk->nxvec) > 50)
    pkktfac_formxvec(kk, A, xmat, ymat, xwgt, colpos, work);
  else
    kktfac_xvecserial(kk, A, xmat, ymat, xwgt, rowhead, work);
}
