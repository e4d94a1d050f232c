/* Threaded fills of the normal equations.  The factor columns are drawn in
 * chunks (or, over the subtree schedule, whole subtrees); a thread writes
 * only the storage and diagonal entries of the columns it drew, so no two
 * threads touch one entry, and the only shared value written in a region
 * is the counter. */
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>

#include "cpub/listsort.h"
#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/kktfac_vecrows.h"
#include "openmp/parblas_int.h"
#include "openmp/pkktfac.h"

namespace {

/* Columns of the next chunk when s of m are handed out: a quarter of the
 * fair share below 5000 remaining columns, half of it above, at most 500. */
inline int32_t chunkcols(int32_t m, int32_t s, int32_t T) {
  const int32_t r = m - s;
  return std::min<int32_t>(r < 5000 ? r / (4 * T) + 1 : r / (2 * T) + 1, 500);
}

/* What the fills share: the matrix, the weights, the factor's ordering. */
struct Fill {
  symface *sf;
  const spmat *A;
  const double *d;
  const int32_t *perm, *iperm;
  bool permuted;
  int m, n;
  Fill(kktfac *kk, const double *dd, const spmat *acol)
      : sf(kk->sf), A(acol), d(dd), perm(symface_getperm(kk->sf)),
        iperm(symface_getiperm(kk->sf)), permuted(symface_ispermuted(kk->sf) != 0), m(kk->m),
        n(kk->n) {}
  int pos(int32_t q) const { return permuted ? A->sub[q] : iperm[A->sub[q]]; }
  int len(int j) const { return A->ptre[j] - A->ptrb[j]; }
  /* column j enters the plain fill: entries left from colpos and a weight */
  bool active(const int *colpos, int j) const { return colpos[j] < len(j) && d[j] != 0.0; }
  /* the pieces of the factor columns [s, e): each column zeroed, then
   * formcol(k0, k, slot) with slot[map[row]] addressing row in column k,
   * k0 the piece's first column (whose map is taken) */
  template <class F>
  void pieces(int s, int e, int *map, F formcol) const {
    for (int k = s; k < e;) {
      double *start = nullptr;
      int total = 0, ncols = 0;
      symface_colmap(sf, k, map, &start, &total, &ncols, !permuted);
      const int nc = std::min(ncols, e - k);
      for (int c = 0; c < nc; ++c) {
        double *col = nullptr;
        symface_colptr(sf, k + c, &col);
        std::fill(col, col + (total - c), 0.0);
        formcol(k, k + c, col - c);
      }
      k += nc;
    }
  }
  /* pivot at entry q of column j into the column addressed by slot, in
   * the piece whose map was taken at column k0 */
  void pivot(int j, int32_t q, double *slot, const int *map, int k0, int k) const {
    const double w = A->val[q] / d[j];
    kktfac_checkrows(sf, k0, k, map, A->sub, q + 1, A->ptre[j]);
    kktfac_scatter(slot, map, A->sub, A->val, q + 1, A->ptre[j], w);
  }
  /* the columns of A with an entry in the row of factor column r (from
   * arow), flagged, each found from the thread's cursor */
  void fromrow(const spmat *arow, const int *flag, int *cur, int k0, int r, double *slot,
               const int *map) const {
    const int row = permuted ? r : perm[r];
    for (int32_t e = arow->ptrb[row]; e < arow->ptre[row]; ++e) {
      const int j = arow->sub[e];
      if (!flag[j]) continue;
      const int32_t b = A->ptrb[j];
      int32_t p = b + cur[j];
      while (pos(p) < r) ++p;
      assert(pos(p) == r);
      pivot(j, p, slot, map, k0, r);
      cur[j] = p - b + 1;
    }
  }
};

/* The per-thread row lists of the column-list fill: cursor and link per
 * column of A, a head per factor position; end terminates. */
struct Lists {
  const Fill &f;
  int *cur, *lnk, *head, *map;
  int end, at; /* rows before at have been formed or passed */
  void link(int j, int r) {
    lnk[j] = head[r];
    head[r] = j;
  }
  /* every column whose link is 0 at its first entry, the others done */
  void build() {
    std::fill(head, head + f.m, end);
    for (int j = 0; j < f.n; ++j) {
      if (lnk[j] == 0) {
        cur[j] = 0;
        link(j, f.pos(f.A->ptrb[j]));
      } else {
        cur[j] = f.len(j);
      }
    }
    at = 0;
  }
  /* the lists of the rows [at, s), formed by other threads, moved on */
  void catchup(int s) {
    for (int r = at; r < s; ++r) {
      for (int j = head[r]; j != end;) {
        const int nxt = lnk[j];
        const int32_t b = f.A->ptrb[j], len = f.len(j);
        int p = cur[j] + 1;
        while (p < len && f.pos(b + p) < s) ++p;
        cur[j] = p;
        if (p + 1 < len) link(j, f.pos(b + p));
        j = nxt;
      }
      head[r] = end;
    }
    at = std::max(at, s);
  }
  /* the pivots of factor column r: every column waiting at r, in
   * descending column order (a list's order follows the chunks the
   * thread took before, and the sums in column r follow the list) */
  void formcol(int k0, int r, double *slot) {
    head[r] = listsort(head[r], [this](int32_t j) -> int32_t & { return lnk[j]; }, end);
    for (int j = head[r]; j != end;) {
      const int nxt = lnk[j];
      const int32_t b = f.A->ptrb[j], len = f.len(j), p = cur[j];
      f.pivot(j, b + p, slot, map, k0, r);
      cur[j] = p + 1;
      if (p + 2 < len) link(j, f.pos(b + p + 1));
      j = nxt;
    }
    head[r] = end;
  }
  void chunk(int s, int e) {
    catchup(s);
    f.pieces(s, e, map, [&](int k0, int r, double *slot) { formcol(k0, r, slot); });
    at = e;
  }
};

/* Thread t's lists over the layout of the header; the links of thread 0
 * (collink's place) hold the flags: 0 active, end inactive. */
Lists threadlists(const Fill &f, int *iw, double *rw, int t) {
  int *ints = reinterpret_cast<int *>(rw) + (int64_t)2 * f.m * t;
  int *cur = iw + (int64_t)2 * f.n * t;
  return Lists{f, cur, cur + f.n, ints + f.m, ints, f.m + f.n + 1, 0};
}

/* thread 0's links as flags, copied to the other threads */
void listflags(const Fill &f, const int *colpos, int *iw, int T) {
  const int end = f.m + f.n + 1;
  int *lnk0 = iw + f.n;
  for (int j = 0; j < f.n; ++j) lnk0[j] = f.active(colpos, j) && f.len(j) >= 2 ? 0 : end;
  for (int t = 1; t < T; ++t) std::copy(lnk0, lnk0 + f.n, iw + (int64_t)2 * f.n * t + f.n);
}

/* the row fills' shared flags (n ints at n·T) from colpos */
int *rowflags(const Fill &f, const int *colpos, int *iw, int T) {
  int *flag = iw + (int64_t)f.n * T;
  for (int j = 0; j < f.n; ++j) flag[j] = f.active(colpos, j) && f.len(j) >= 2;
  return flag;
}

/* the chunk loop of a region body: form(s, e) for every chunk drawn */
template <class F>
void chunks(int32_t T, std::atomic<int32_t> *counter, int32_t m, F form) {
  int32_t s = 0;
  for (int32_t c; (c = parblas_draw(T, counter, m,
                                    [&](int32_t next) { return chunkcols(m, next, T); }, &s)) > 0;)
    form(s, s + c);
}

}  // namespace

int pkktfac_fillroute(const kktfac *kk, int count, const spmat *arow) {
  if (kopenmp_numthreads() < 2 || kk->stat.amaxsze <= 1000 || kk->n <= 100 || kk->nhvec < 0)
    return 0;
  if (!arow) return 2;
  if (kk->sf->schok) return 3;
  return 3 * count / 2 > kk->n ? 1 : 2;
}

void pkktfac_fillrows(kktfac *kk, const double *d, const spmat *acol, const spmat *arow, int *iw,
                      double *rw) {
  const Fill f(kk, d, acol);
  const int32_t T = std::max(kopenmp_numthreads(), 1);
  const int *flag = rowflags(f, iw, iw, T);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    int *cur = iw + (int64_t)f.n * t;
    int *map = reinterpret_cast<int *>(rw) + (int64_t)2 * f.m * t;
    std::fill(cur, cur + f.n, 0);
    chunks(T, &counter, f.m, [&](int s, int e) {
      f.pieces(s, e, map, [&](int k0, int r, double *slot) {
        f.fromrow(arow, flag, cur, k0, r, slot, map);
      });
    });
  };
  parblas_region(T, body);
}

void pkktfac_filltrees(kktfac *kk, const double *d, const spmat *acol, const spmat *arow,
                       int *iw, double *rw) {
  const Fill f(kk, d, acol);
  const symface *sf = kk->sf;
  const int32_t T = std::max(kopenmp_numthreads(), 1), nsub = sf->schngrp;
  const int *flag = rowflags(f, iw, iw, T);
  const int32_t e0 = std::min(nsub, T);
  std::atomic<int32_t> counter{e0};
  auto body = [&](int32_t t) {
    int *cur = iw + (int64_t)f.n * t;
    int *map = reinterpret_cast<int *>(rw) + (int64_t)2 * f.m * t;
    std::fill(cur, cur + f.n, 0);
    /* a subtree item by item, children before parents, each piece whole;
     * every entry of a column lies in one subtree, so the cursors only
     * move forward */
    auto subtree = [&](int g) {
      for (int32_t q = sf->schgrp[g]; q < sf->schgrp[g + 1]; ++q) {
        const int k = sf->schnode[q];
        double *start = nullptr;
        int total = 0, ncols = 0;
        symface_colmap(sf, k, map, &start, &total, &ncols, !f.permuted);
        f.pieces(k, k + ncols, map, [&](int k0, int r, double *slot) {
          f.fromrow(arow, flag, cur, k0, r, slot, map);
        });
      }
    };
    if (t < e0) subtree(sf->schthr[t]);
    int32_t g = 0;
    for (int32_t c; (c = parblas_draw(T, &counter, nsub,
                                      [&](int32_t next) { return (nsub - next) / (16 * T) + 1; },
                                      &g)) > 0;)
      for (int32_t q = g; q < g + c; ++q) subtree(sf->schthr[q]);
  };
  parblas_region(T, body);
}

void pkktfac_fillcols(kktfac *kk, const double *d, const spmat *acol, int *iw, double *rw) {
  const Fill f(kk, d, acol);
  const int32_t T = std::max(kopenmp_numthreads(), 1);
  listflags(f, iw, iw, T);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    Lists l = threadlists(f, iw, rw, t);
    l.build();
    chunks(T, &counter, f.m, [&](int s, int e) { l.chunk(s, e); });
  };
  parblas_region(T, body);
}

namespace {

/* Thread t's owner of the extra-vector lists, over the layout of the
 * header: cursors at 2n·t and links at 2n·t + n of iw, column map and
 * heads in the thread's slice of rw. */
kktfac_vecrows vecowner(const kktfac_vecrows &base, int *iw, double *rw, int32_t t) {
  kktfac_vecrows v = base;
  int *ints = reinterpret_cast<int *>(rw) + (int64_t)2 * base.m * t;
  int *cur = iw + (int64_t)2 * base.n * t;
  v.own_arrays(cur, cur + base.n, ints + base.m, ints);
  return v;
}

/* batches of at most n nodes, one region each, the counter reset before */
void vecbatches(const kktfac_vecrows &base, int *iw, double *rw) {
  const int32_t T = std::max(kopenmp_numthreads(), 1);
  for (int b0 = 0; b0 < base.nv; b0 += base.n) {
    const int cnt = std::min(base.n, base.nv - b0);
    std::atomic<int32_t> counter{0};
    auto body = [&](int32_t t) {
      kktfac_vecrows v = vecowner(base, iw, rw, t);
      v.build_batch(b0, cnt);
      chunks(T, &counter, base.m, [&](int s, int e) { v.chunk(s, e); });
    };
    parblas_region(T, body);
  }
}

}  // namespace

void pkktfac_formhvec(kktfac *kk, const double *d, const spmat *acol, const spmat *hmat,
                      const double *hwgt, int *iw, const int *ownterm, double *rw) {
  const int n = kk->n;
  const int32_t T = std::max(kopenmp_numthreads(), 1);
  kktfac_vecrows base;
  base.setup(kk, d, acol,
             kk->nhvec < 0 ? kktfac_vecrows::DISJOINT : kktfac_vecrows::OVERLAP, hmat, hwgt,
             ownterm, nullptr, nullptr, nullptr);
  if (kk->nhvec >= 0) {
    vecbatches(base, iw, rw);
    return;
  }
  /* the plain columns the preparation left (cursor 0) as thread 0's link
   * flags, 0 active and end passed, copied to every thread; the groups'
   * columns were left out and enter with their groups */
  int *lnk0 = iw + n;
  for (int j = 0; j < n; ++j)
    lnk0[j] = iw[j] < acol->ptre[j] - acol->ptrb[j] && d[j] != 0.0 ? 0 : base.end;
  for (int32_t t = 1; t < T; ++t) std::copy(lnk0, lnk0 + n, iw + (int64_t)2 * n * t + n);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    kktfac_vecrows v = vecowner(base, iw, rw, t);
    v.build_disjoint(true);
    chunks(T, &counter, base.m, [&](int s, int e) { v.chunk(s, e); });
  };
  parblas_region(T, body);
}

void pkktfac_formxvec(kktfac *kk, const spmat *acol, const spmat *xmat, const spmat *ymat,
                      const double *xwgt, int *iw, double *rw) {
  kktfac_vecrows base;
  base.setup(kk, nullptr, acol, kktfac_vecrows::PAIRS, nullptr, nullptr, nullptr, xmat, ymat,
             xwgt);
  vecbatches(base, iw, rw);
}
