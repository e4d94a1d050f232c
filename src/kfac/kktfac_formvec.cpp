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
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"

namespace {

/* A sparse vector over the rows of A: values u (and v) at the rows of
 * list[cnt], mark[m] = 1 on them. */
struct Gather {
  double *u, *v;
  int *list, *mark;
  int cnt;
  void add(const spmat *A, int j, double cu, double cv) {
    for (int32_t q = A->ptrb[j]; q < A->ptre[j]; ++q) {
      const int r = A->sub[q];
      if (!mark[r]) {
        mark[r] = 1;
        list[cnt++] = r;
        u[r] = v[r] = 0.0;
      }
      u[r] += cu * A->val[q];
      v[r] += cv * A->val[q];
    }
  }
  void clear() {
    for (int k = 0; k < cnt; ++k) mark[list[k]] = 0;
    cnt = 0;
  }
};

/* alpha·(u·vᵀ + v·uᵀ) over the rows of g into the lower triangle and the
 * diagonal of the factor; clears g. */
void addsym(symface *sf, Gather &g, double alpha) {
  const bool permuted = symface_ispermuted(sf) != 0;
  const int32_t *iperm = symface_getiperm(sf);
  double *diag = (double *)symface_getdiag(sf);
  int *map = symface_getiwork(sf) + sf->n;
  auto pos = [&](int r) { return permuted ? r : iperm[r]; };
  std::sort(g.list, g.list + g.cnt, [&](int a, int b) { return pos(a) < pos(b); });
  if (alpha != 0.0)
    for (int a = 0; a < g.cnt; ++a) {
      const int c = g.list[a];
      const double uc = g.u[c], vc = g.v[c];
      diag[pos(c)] += 2.0 * alpha * uc * vc;
      if (uc == 0.0 && vc == 0.0) continue;
      double *start = nullptr;
      int total = 0, len1 = 0;
      symface_colmap(sf, pos(c), map, &start, &total, &len1, !permuted);
      for (int b = a + 1; b < g.cnt; ++b) {
        const int r = g.list[b];
        start[map[r]] += alpha * (g.u[r] * vc + g.v[r] * uc);
      }
    }
  g.clear();
}

Gather gather(symface *sf, double *work, int *list) {
  Gather g;
  g.u = work;
  g.v = work + sf->n;
  g.list = list;
  /* the first m ints of the factor's integer work (the column map lies
   * behind them); zero between uses */
  g.mark = symface_getiwork(sf);
  g.cnt = 0;
  return g;
}

inline int chainnext(const int *chain, int k) {
  const int c = chain[k];
  return c < 0 ? (c == -(k + 1) ? -1 : -(c + 1)) : c - 1;
}

}  // namespace

void kktfac_formhvec(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                     const double *hwgt, int *rowhead, int *collink, int *colpos,
                     const int *ownterm, double *work) {
  const int m = kk->m, n = kk->n;
  if (m == 0 || !hmat) return;
  symface *sf = kk->sf;
  const int nh = std::abs(kk->nhvec);
  const int *chain = (const int *)symface_getaux(sf);
  const int *vchain = chain ? chain + n : nullptr;
  const symschur *sc = sf->schur;
  const int32_t *schurflag = sc ? sc->colmark : nullptr;
  std::fill(symface_getiwork(sf), symface_getiwork(sf) + m, 0);
  if (kk->nhvec < 0) {
    kktfac_diagsums(kk, d, A, (double *)symface_getdiag(sf), colpos, work);
    kktfac_fillplain(kk, d, A, hmat, symface_getiwork(sf) + m, rowhead, collink, colpos);
  }
  Gather g = gather(sf, work, rowhead);
  for (int k = 0; k < nh; ++k) {
    if (hmat->ptre[k] == hmat->ptrb[k]) continue;
    if (vchain && vchain[k] >= 0) continue;
    if (schurflag && schurflag[n + k] != 0) continue;
    if (kk->nhvec < 0)
      /* the group's own columns */
      for (int32_t p = hmat->ptrb[k]; p < hmat->ptre[k]; ++p) {
        const int j = hmat->sub[p];
        if ((ownterm && ownterm[j] == 0) || d[j] == 0.0) continue;
        g.add(A, j, 1.0, 1.0);
        addsym(sf, g, 0.5 / d[j]);
      }
    for (int i = k; i >= 0; i = vchain ? chainnext(vchain, i) : -1) {
      for (int32_t p = hmat->ptrb[i]; p < hmat->ptre[i]; ++p)
        g.add(A, hmat->sub[p], hmat->val[p], hmat->val[p]);
      addsym(sf, g, 0.5 * hwgt[i]);
    }
  }
}

void kktfac_formxvec(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                     const double *xwgt, int *rowhead, int *collink, int *colpos, double *work) {
  (void)collink, (void)colpos;
  const int m = kk->m;
  if (m == 0 || !xmat || !ymat) return;
  symface *sf = kk->sf;
  std::fill(symface_getiwork(sf), symface_getiwork(sf) + m, 0);
  Gather g = gather(sf, work, rowhead);
  for (int k = 0; k < std::abs(kk->nxvec); ++k) {
    for (int32_t p = xmat->ptrb[k]; p < xmat->ptre[k]; ++p)
      g.add(A, xmat->sub[p], xmat->val[p], 0.0);
    for (int32_t p = ymat->ptrb[k]; p < ymat->ptre[k]; ++p)
      g.add(A, ymat->sub[p], 0.0, ymat->val[p]);
    addsym(sf, g, xwgt[k]);
  }
}
