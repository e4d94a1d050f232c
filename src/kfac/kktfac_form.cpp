/* Forming of M = Σ_j a_j·a_jᵀ / d_j (a_j the columns of A) straight into
 * the supernodal storage of the factor: a preparation pass that folds
 * singletons and parallel chains into single weights and sums the
 * diagonal, then the fill of the strict lower triangle driven by row lists
 * (each column waits in the list of the factor position of its next
 * pivot, so it is touched once per supernode piece it has pivots in). */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"

// Preparation turns the columns of A into weights, diagonal sums and linked lists, and the fill
// then walks the factor positions upward and consumes those lists. The shared state is rowhead and
// collink for the lists, colpos as each column's cursor, and d as its divisor, where zero means
// that the column adds nothing. kktfac_formprep must therefore run before kktfac_formfill. With
// nhvec negative the fill returns at once and the lists remain for the vector terms. The end
// marker returned here exceeds every column index and every vector node n + k, so it cannot be
// mistaken for a list member.
int kktfac_listend(const kktfac *kk, const spmat *hmat) {
  return kk->m + kk->n + 1 + (hmat ? std::abs(kk->nhvec) : 0) + std::abs(kk->nxvec);
}

namespace {

inline bool headschain(const int *chain, int j) {
  // A lone column j holds -(j + 1), a head holds -(first member + 1), and a member holds its
  // successor + 1, or 0 at the end.
  return chain && chain[j] < 0 && chain[j] != -(j + 1);
}
/* successor in a chain, or -1 */
inline int chainnext(const int *chain, int j) {
  // With chain[3] = -6 the successor is 5, and chain[5] = 0 gives -1. A lone column would return
  // itself and a walk would not end, so callers test headschain first.
  const int c = chain[j];
  return c < 0 ? -(c + 1) : c - 1;
}

}  // namespace

void kktfac_formprep(kktfac *kk, const double *D, const double *W, double *d, const spmat *A,
                     const spmat *hmat, double *diag, int *colpos, int *rowhead, int *collink,
                     double *work, int *count, const int *ownterm) {
  symface *sf = kk->sf;
  const int m = kk->m, n = kk->n;
  int *chain = (int *)symface_getaux(sf);
  const symschur *sc = sf->schur;
  const int32_t *iperm = symface_getiperm(sf);
  const bool permuted = symface_ispermuted(sf) != 0;
  const int listend = kktfac_listend(kk, hmat);
  const int32_t *schurflag = sc ? sc->colmark : nullptr;

  // The column enters M with weight u, and the remainder t - u is kept in schurcorr, so the two
  // add up to the true 1/D. For D = 4, t = 0.25, u = 0.5, the correction is -0.25 and d = 2.
  if (sc && sc->schurcorr && sc->schurlink) {
    for (int s = 0; s < sf->ndense; ++s) {
      if (sc->schurlink[s] <= 0) continue;
      const int j = sc->cols[s];
      const double t = D[j] != 0.0 ? 1.0 / D[j] : 0.0;
      const double u = 2.0 * std::max(std::fabs(t), 0.1);
      sc->schurcorr[s] = t - u;
      d[j] = 1.0 / u;
    }
  }
  // Zero in collink means that a column is still free to join a row list; each column's final link
  // is set in the main loop below.
  for (int i = 0; i < m; ++i) diag[i] = 0.0, rowhead[i] = listend;
  for (int j = 0; j < n; ++j) collink[j] = 0;

  if (kk->nhvec < 0 && hmat)
    for (int k = 0; k < -kk->nhvec; ++k) {
      if (chain && chain[n + k] >= 0) continue;
      if (schurflag && schurflag[n + k] != 0) continue;
      // A nonzero link keeps the columns of a vector group out of the row lists, since the group
      // will carry their terms itself.
      for (int32_t q = hmat->ptrb[k]; q < hmat->ptre[k]; ++q) collink[hmat->sub[q]] = -(k + 1);
    }

  /* at the first factorization the member with the largest leading value
   * heads each chain of parallel columns: the merged weight divides by it */
  if (chain && kk->stat.nnumfac < 2) {
    // colpos serves here as a flag for heads already moved, so a new head with a higher index is
    // not handled twice; the main loop overwrites it.
    for (int j = 0; j < n; ++j) colpos[j] = 0;
    for (int j = 0; j < n; ++j) {
      if (!headschain(chain, j) || colpos[j]) continue;
      const double v0 = A->ptre[j] > A->ptrb[j] ? std::fabs(A->val[A->ptrb[j]]) : 0.0;
      int pred = -1, x = -1;
      for (int p = j, k = chainnext(chain, j); k >= 0; p = k, k = chainnext(chain, k))
        if (A->ptre[k] > A->ptrb[k] && std::fabs(A->val[A->ptrb[k]]) > v0) pred = p, x = k;
      if (x < 0) continue;
      // Old head and new head trade places. For the chain 2, 5, 7 with x = 7, the links become 7,
      // 5, 2: the predecessor 5 points to 2, which takes over 7's old link as the end. If x
      // directly follows the head, as 5 does, the result is 5, 2, 7.
      const int xold = chain[x], jold = chain[j];
      if (pred == j) {
        chain[j] = xold;
      } else {
        chain[pred] = j + 1;
        chain[j] = xold;
        chain[x] = jold;
        colpos[x] = 1;
        continue;
      }
      chain[x] = -(j + 1);
      colpos[x] = 1;
    }
  }

  int cnt = 0;
  for (int j = 0; j < n; ++j) {
    const int32_t b = A->ptrb[j];
    const int len = A->ptre[j] - b;
    const bool member = chain && chain[j] >= 0;
    // A cursor at the full length parks a column: the diagonal sums skip it and no row list holds
    // it. Chain members are parked because their head stands for them.
    if (len == 0 || member) {
      colpos[j] = len;
      collink[j] = listend;
      continue;
    }
    const int r = permuted ? A->sub[b] : iperm[A->sub[b]];
    const bool head = headschain(chain, j), allowed = !ownterm || ownterm[j] != 0;
    // A column with one entry touches only the diagonal, so its whole term v²/d is added at once
    // and d becomes zero. With v = 3 and d = 2, diag[r] gains 4.5. The other members of a parallel
    // chain are summed in the same way from D.
    if (len == 1 && allowed && (collink[j] == 0 || head)) {
      const double v = A->val[b];
      double s = d[j] != 0.0 ? v * v / d[j] : 0.0;
      if (head)
        for (int k = chainnext(chain, j); k >= 0; k = chainnext(chain, k)) {
          const double vk = A->val[A->ptrb[k]];
          if (D[k] != 0.0) s += vk * vk / D[k];
          d[k] = 0.0;
        }
      d[j] = 0.0;
      colpos[j] = 2;
      collink[j] = listend;
      diag[r] += s;
      continue;
    }
    const bool schur = schurflag && schurflag[j] != 0;
    if (len > 1 && head && allowed) {
      // A head flagged for the Schur part stays out of the lists but still receives its merged
      // weight below.
      if (schur) {
        colpos[j] = len;
        collink[j] = listend;
      } else {
        colpos[j] = 0;
        collink[j] = rowhead[r];
        rowhead[r] = j;
      }
      const double v0 = A->val[b];
      auto weight = [&](int k) {
        if (W) return W[k];
        return D[k] != 0.0 ? 1.0 / D[k] : 0.0;
      };
      // Parallel columns are multiples vk/v0 of the head, so the whole chain equals the head's
      // outer product times s/v0². With v0 = 2, D = 1 and a member vk = 1, D = 2, s is 4.5 and
      // d[j] is 4/4.5, that is, a weight of 1.125 = 1 + 0.25 · 0.5.
      double s = v0 * v0 * weight(j);
      for (int k = chainnext(chain, j); k >= 0; k = chainnext(chain, k)) {
        const double vk = A->val[A->ptrb[k]];
        s += vk * vk * weight(k);
        d[k] = 0.0;
      }
      d[j] = v0 == 0.0 ? 1.0 : (s != 0.0 ? v0 * v0 / s : 0.0);
      cnt += 1;
      continue;
    }
    if (!schur && collink[j] == 0) {
      colpos[j] = 0;
      collink[j] = rowhead[r];
      rowhead[r] = j;
    } else {
      colpos[j] = len;
      collink[j] = listend;
    }
    cnt += 1;
  }

  // With negative nhvec the diagonal of the remaining columns is added later, along with the row
  // terms.
  if (kk->nhvec >= 0) kktfac_diagsums(kk, d, A, diag, colpos, work);
  *count = cnt;
}

void kktfac_diagsums(kktfac *kk, const double *d, const spmat *A, double *diag, const int *colpos,
                     double *work) {
  symface *sf = kk->sf;
  const int m = kk->m, n = kk->n;
  const int32_t *perm = symface_getperm(sf);
  const bool permuted = symface_ispermuted(sf) != 0;
  for (int i = 0; i < m; ++i) work[i] = 0.0;
  for (int j = 0; j < n; ++j) {
    const int len = A->ptre[j] - A->ptrb[j];
    // Parked columns and those with a zero divisor drop out; listed columns still have their
    // cursor at 0 and are summed whole.
    if (colpos[j] >= len || d[j] == 0.0) continue;
    const double inv = 1.0 / d[j];
    for (int32_t q = A->ptrb[j] + colpos[j]; q < A->ptre[j]; ++q)
      work[A->sub[q]] += A->val[q] * A->val[q] * inv;
  }
  // Sums are gathered by A's own row index and added on top of the singleton terms. Position k
  // corresponds to row perm[k] unless A is already permuted.
  for (int k = 0; k < m; ++k) diag[k] += work[permuted ? k : perm[k]];
}

void kktfac_formfill(kktfac *kk, const double *d, const spmat *A, const spmat *hmat, int *map,
                     int *rowhead, int *collink, int *colpos) {
  // When vectors own disjoint groups of columns, plain columns and groups are filled together from
  // the node lists instead.
  if (kk->nhvec < 0) return;
  kktfac_fillplain(kk, d, A, hmat, map, rowhead, collink, colpos);
}

void kktfac_fillplain(kktfac *kk, const double *d, const spmat *A, const spmat *hmat, int *map,
                      int *rowhead, int *collink, int *colpos) {
  symface *sf = kk->sf;
  const int m = kk->m;
  const int32_t *iperm = symface_getiperm(sf);
  const bool permuted = symface_ispermuted(sf) != 0;
  const int listend = kktfac_listend(kk, hmat);
  double **slot = symface_getcolptrbuf(sf);
  auto position = [&](int32_t q) { return permuted ? A->sub[q] : iperm[A->sub[q]]; };
  auto relink = [&](int j, int r) {
    collink[j] = rowhead[r];
    rowhead[r] = j;
  };

  int k = 0;
  while (k < m) {
    double *start = nullptr;
    int total = 0, ncols = 0;
    symface_colmap(sf, k, map, &start, &total, &ncols, !permuted);
    // For a piece of one column, each waiting column has exactly one pivot here, so the pairing
    // below would gain nothing.
    if (ncols <= 1) {
      std::fill(start, start + total, 0.0);
      for (int j = rowhead[k]; j != listend;) {
        // The successor is read first, because relinking overwrites collink[j].
        const int nxt = collink[j];
        const int32_t b = A->ptrb[j], len = A->ptre[j] - b, p = colpos[j];
        if (d[j] != 0.0) {
          const double w = A->val[b + p] / d[j];
          kktfac_checkrows(sf, k, k, map, A->sub, b + p + 1, b + len);
          kktfac_scatter(start, map, A->sub, A->val, b + p + 1, b + len, w);
        }
        colpos[j] = p + 1;
        // The last entry of a column reaches only the diagonal, which is already summed, so the
        // column waits again only if something lies below its next pivot. With len = 3 and p = 1
        // it is finished.
        if (p + 2 < len) relink(j, position(b + p + 1));
        j = nxt;
      }
      k += 1;
      continue;
    }
    /* slot[c][map[row]] addresses row in column k + c of the piece */
    for (int c = 0; c < ncols; ++c) {
      double *col = nullptr;
      symface_colptr(sf, k + c, &col);
      std::fill(col, col + (total - c), 0.0);
      // Column k + c is stored from its own diagonal, c rows further down; shifting the pointer
      // back by c lets one map serve all columns of the piece.
      slot[c] = col - c;
    }
    const int kend = k + ncols;
    for (int c = 0; c < ncols; ++c) {
      for (int j = rowhead[k + c]; j != listend;) {
        const int nxt = collink[j];
        const int32_t b = A->ptrb[j], len = A->ptre[j] - b, p = colpos[j];
        // t counts the pivots inside the piece, leaving out the last entry. Positions 2, 3, 4, 9
        // in a piece covering 2 to 4 give t = 3: one single pivot, then a pair.
        int t = 0;
        while (p + t + 1 < len && position(b + p + t) < kend) ++t;
        if (d[j] != 0.0) {
          const double inv = 1.0 / d[j];
          int32_t pp = p;
          if (t & 1) {
            double *s = slot[position(b + pp) - k];
            const double w = A->val[b + pp] * inv;
            kktfac_checkrows(sf, k, position(b + pp), map, A->sub, b + pp + 1, b + len);
            kktfac_scatter(s, map, A->sub, A->val, b + pp + 1, b + len, w);
            pp += 1;
          }
          /* two pivots share one gather of the column map */
          for (; pp < p + t; pp += 2) {
            double *s1 = slot[position(b + pp) - k], *s2 = slot[position(b + pp + 1) - k];
            const double w1 = A->val[b + pp] * inv, w2 = A->val[b + pp + 1] * inv;
            // The pair's common loop starts below both pivots, so the second pivot's row in the
            // first column has to be added separately.
            s1[map[A->sub[b + pp + 1]]] += w1 * A->val[b + pp + 1];
            KKTFAC_INSTRUCT(sf, k, position(b + pp), map, A->sub[b + pp + 1]);
            kktfac_checkrows(sf, k, position(b + pp + 1), map, A->sub, b + pp + 2, b + len);
            kktfac_scatter2(s1, s2, map, A->sub, A->val, b + pp + 2, b + len, w1, w2);
          }
        }
        // The cursor advances even when d[j] is zero, so that column keeps moving through the
        // lists without adding values.
        colpos[j] = p + t;
        if (p + t + 1 < len) relink(j, position(b + p + t));
        j = nxt;
      }
    }
    k = kend;
  }
}
