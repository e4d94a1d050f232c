/* Gathers of the pending updates into the supernodes of the tree top, all
 * threads on one target (or on a run of independent targets).  The update
 * lists are walked and relinked on the caller's thread before a region
 * opens; the region only applies the recorded sources:
 *   by listed supernodes: when s and the targets of its segments number at
 *     least T, each source's whole remaining sparse update is applied to
 *     them at once, one listed supernode per grab, and the source is done;
 *   by column stripes of s: each thread applies every source to its
 *     stripe's columns;
 *   by sources (narrow targets): each thread applies whole sources, dealt
 *     round-robin, into a private copy of the target (the copies added in
 *     thread order afterwards) or column by column, one source after the
 *     other.
 * Lists are sorted by source first, so that every sum runs in an order
 * that does not depend on the timing of the workers.  Small gathers run on
 * the caller with the serial-or-threaded drivers.
 * Sources are recorded in iwork2; a source hits only one of a set of
 * independent targets, so they are at most nsuper. */
#include <cstring>

#include "openmp/pcholfac.h"
#include "openmp/pcholfac_apply.h"
#include "openmp/pcholfac_int.h"

namespace {

inline int pslots(const symface *f) { return f->maxwidth > 64 ? f->maxwidth : 64; }

/* s and the target supernodes of its segments; returns their number. */
int listtargets(const symface *f, int s, int32_t *out) {
  const int ds = f->sdense[s] - 2;
  const int32_t *sub = f->ssub[s];
  int g = 0;
  out[g++] = s;
  for (int i0 = 0; i0 < ds;) {
    out[g++] = f->colsuper[sub[i0] - 1];
    i0 += chfac_runlen(f, sub + i0, ds - i0);
  }
  return g;
}

int listlength(const int32_t *head, int s) {
  int c = 0;
  for (int K1 = head[s]; K1 != 0; K1 = head[K1 - 1]) ++c;
  return c;
}

/* Rows of K from local row p in the columns of s. */
inline int hits(const symface *f, int K, int p, int s) {
  const int nr = f->swidth[K] + f->snsub[K] - p;
  if (f->swidth[s] == 1) return 1;
  return chfac_rowsupto(f, K, p, nr, f->sfirst[s] + f->swidth[s]);
}

/* Walks the list of s: records its sources in src, advances each over its
 * rows in s and relinks it; the list of s is left empty.  Returns the
 * number of sources. */
int takelist(symface *f, int s, int32_t *head, int32_t *rowpos, int32_t *src, int nsparse) {
  int ns = 0;
  for (int K1 = head[s]; K1 != 0;) {
    const int K = K1 - 1;
    K1 = head[K];
    src[ns++] = K;
    const int p = rowpos[K];
    rowpos[K] = p + hits(f, K, p, s);
    chfac_relink(f, head, K, rowpos[K], nsparse);
  }
  head[s] = 0;
  return ns;
}

/* Factors s on the caller's thread and links it by its first subscript. */
void factorhere(symface *f, int s, int32_t *head, int32_t *rowpos, int nsparse) {
  const int w = f->swidth[s], f0 = f->sfirst[s], b = f->snsub[s];
  if (w == 1)
    chfac_pivot(f, f->lcol[f0], f->diag + f0, f0, b + 1, 0);
  else
    chfac_denseblk(f, f->lcol + f0, w, w + b, f0 + 1, 1);
  rowpos[s] = w;
  chfac_relink(f, head, s, w, nsparse);
}

/* Column blocks: nb blocks of w columns, the last w mod nb one wider. */
inline void stripe(int w, int nb, int k, int *a, int *b) {
  const int q = w / nb, extra = w % nb, plain = nb - extra;
  *a = q * k + (k > plain ? k - plain : 0);
  *b = *a + q + (k >= plain ? 1 : 0);
}

/* The threads of a top-phase region: idx in slice t, maps in T + t. */
inline int32_t *idxslice(symface *f, int t) { return f->buf2 + (int64_t)t * f->n; }
inline int32_t *mapslice(symface *f, int T, int t) { return f->buf2 + (int64_t)(T + t) * f->n; }

}  // namespace

void pcholfac_gathertop(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *map, int32_t *ibuf,
                        int nsparse, int factor) {
  const int T = kopenmp_numthreads();
  if (T >= 2) {
    /* A region costs its members' scheduling, on a loaded machine far more
     * than a small gather saves by the split: below four times the least
     * work per member (every source column against every entry of s, an
     * upper bound) the supernode is gathered and factored on the caller. */
    int64_t cols = 0;
    for (int K1 = head[s]; K1 != 0; K1 = head[K1 - 1]) cols += f->swidth[K1 - 1];
    if (cols * w * (int64_t)(w + f->snsub[s]) < 4 * (int64_t)T * kopenmp_minwork()) {
      kopenmp_serial one(true);
      pcholfac_gathertop(f, s, w, head, rowpos, map, ibuf, nsparse, factor);
      return;
    }
  }
  int32_t *src = f->iwork2;
  int32_t *listed = map; /* by listed supernodes the map of s is not needed */
  pchol::sortlist(head, s);
  const int g = listtargets(f, s, listed);
  if (g < T && w < T) {
    pcholfac_gathersrc(f, s, w, head, rowpos, map, ibuf, nsparse, factor);
    return;
  }
  const int f0 = f->sfirst[s], R = w + f->snsub[s];
  int nsrc = 0;
  if (g >= T) {
    for (int K1 = head[s]; K1 != 0;) {
      const int K = K1 - 1;
      K1 = head[K];
      src[nsrc++] = K;
      rowpos[K] = f->swidth[K] + f->sdense[K] - 2;
    }
    head[s] = 0;
  } else {
    nsrc = takelist(f, s, head, rowpos, src, nsparse);
  }
  if (nsrc > 0) {
    if (g >= T) {
      std::atomic<int32_t> next{0};
      auto body = [&](int32_t t) {
        const chfac_scratch sc = chfac_scratchof(f, t);
        int32_t *mp = mapslice(f, T, t), *idx = idxslice(f, t);
        int q;
        while ((q = pchol::drawone(25, &next, g)) >= 0) {
          const int X = listed[q], fX = f->sfirst[X], wX = f->swidth[X];
          bool mapped = false;
          for (int i = 0; i < nsrc; ++i) {
            const int K = src[i];
            const int p = pchol::firstrow(f, K, fX + 1);
            if (p >= f->swidth[K] + f->snsub[K] || chfac_localrow(f, K, p) > fX + wX) continue;
            if (!mapped) pchol::setmap(f, X, mp), mapped = true;
            pchol::applysrc<pchol::PlainK>(f, K, p, sc.cp, X, f->lcol + fX, mp, idx, sc.cp2, sc.x, f->n,
                                          sc.dense);
          }
          if (mapped) pchol::clearmap(f, X, mp);
        }
      };
      pchol::region(T, body);
    } else {
      pchol::setmap(f, s, map);
      int S = T;
      if (nsrc > 3 && R > 30) {
        S = (w / (16 * T)) * T;
        if (S < T) S = T;
        if (S == T && w / T > 4) S = 2 * T;
      }
      if (w < S) S = w;
      std::atomic<int32_t> next{0};
      auto body = [&](int32_t t) {
        const chfac_scratch sc = chfac_scratchof(f, t);
        int32_t *idx = idxslice(f, t);
        int k;
        while ((k = pchol::drawone(24, &next, S)) >= 0) {
          int a, b;
          stripe(w, S, k, &a, &b);
          for (int i = 0; i < nsrc; ++i) {
            const int K = src[i];
            const int p = pchol::firstrow(f, K, f0 + 1);
            chfac_kcols(f, K, p, sc.cp);
            pchol::applyrange(f, K, p, sc.cp, s, a, b, map, sc.cp2, idx, sc.dense);
          }
        }
      };
      pchol::region(T, body);
      pchol::clearmap(f, s, map);
    }
  }
  if (factor) factorhere(f, s, head, rowpos, nsparse);
}

void pcholfac_gathersrc(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *map, int32_t *ibuf,
                        int nsparse, int factor) {
  const int T = kopenmp_numthreads();
  const int f0 = f->sfirst[s], R = w + f->snsub[s], n = f->n;
  const int cnt = listlength(head, s);
  if (cnt > 0) {
    pchol::setmap(f, s, map);
    if (cnt < 11 && (cnt < T || R < 21)) {
      /* serial, the drivers deciding for each source */
      double **kp = f->colptrbuf;
      for (int K1 = head[s]; K1 != 0;) {
        const int K = K1 - 1;
        K1 = head[K];
        const int p = rowpos[K];
        const int used = pchol::applysrc<pchol::DrvK>(f, K, p, kp, s, f->lcol + f0, map, f->iwork2,
                                                      kp + f->swidth[K], f->work, n, f->work2);
        rowpos[K] = p + used;
        chfac_relink(f, head, K, p + used, nsparse);
      }
      head[s] = 0;
    } else {
      int32_t *src = f->iwork2;
      const int nsrc = takelist(f, s, head, rowpos, src, nsparse);
      const int64_t store = (int64_t)(R - w) * w + (int64_t)w * (w - 1) / 2 + w;
      const bool priv = w >= 2 && store <= n;
      /* Sources are dealt round-robin (thread t takes t, t + T, ...) and
       * their sums reach the target in source order: the private copies
       * are added in thread order after the region, the column updates
       * one source after the other (source q waits for turn q). */
      std::atomic<int32_t> turn{0};
      auto body = [&](int32_t t) {
        const chfac_scratch sc = chfac_scratchof(f, t);
        int32_t *idx = idxslice(f, t);
        double *base = f->lcol[f0];
        if (priv && t < nsrc) memset(sc.x, 0, sizeof(double) * (size_t)store);
        for (int i = 0; i < w && priv; ++i) sc.cp2[i] = sc.x + (f->lcol[f0 + i] - base);
        for (int q = t; q < nsrc; q += T) {
          const int K = src[q];
          const int p = pchol::firstrow(f, K, f0 + 1);
          if (priv) {
            pchol::applysrc<pchol::PlainK>(f, K, p, sc.cp, s, sc.cp2, map, idx, sc.cp2 + w, nullptr, 0, sc.dense);
            continue;
          }
          /* column by column: the update of each hit column formed in x
           * and added in turn */
          const int wK = f->swidth[K], nr = wK + f->snsub[K] - p;
          chfac_kcols(f, K, p, sc.cp);
          chfac_kindex(f, K, p, nr, map, idx);
          const int used = hits(f, K, p, s);
          const int32_t *ks = f->ssub[K] + (p - wK);
          const double *D = f->diag + f->sfirst[K];
          for (int i = 0; i < used; ++i) {
            memset(sc.x, 0, sizeof(double) * (size_t)(nr - i));
            dchblas_ldlcolx(wK, sc.cp, sc.x, D, nr - i, i, i);
            double *col = f->lcol[ks[i] - 1];
            const int base0 = idx[i];
            if (i == 0) pchol::waitfor(turn, q);
            if (idx[nr - 1] - idx[i] == nr - 1 - i)
              for (int j = 0; j < nr - i; ++j) col[j] += sc.x[j];
            else
              for (int j = i; j < nr; ++j) col[idx[j] - base0] += sc.x[j - i];
          }
          if (used == 0) pchol::waitfor(turn, q);
          pchol::publish(turn, q + 1);
        }
      };
      pchol::region(T, body);
      /* the private copies into the target, in thread order */
      for (int t = 0; priv && t < T && t < nsrc; ++t) {
        const double *x = chfac_scratchof(f, t).x, *base = f->lcol[f0];
        for (int i = 0; i < w; ++i) {
          double *col = f->lcol[f0 + i];
          const double *pc = x + (col - base);
          for (int j = 0; j < R - i; ++j) col[j] += pc[j];
        }
      }
    }
    pchol::clearmap(f, s, map);
  }
  if (factor) factorhere(f, s, head, rowpos, nsparse);
}

void pcholfac_gatherrun(symface *f, int k, const int32_t *list, int32_t *head, int32_t *rowpos, int32_t *map,
                        int32_t *ibuf, int nsparse, int factor) {
  const int T = kopenmp_numthreads();
  int32_t *src = f->iwork2;
  int32_t tgt[KTHREAD_MAXPROCS], at[KTHREAD_MAXPROCS + 1], blk[KTHREAD_MAXPROCS + 1];
  int total = 0, nsrc = 0;
  for (int i = 0; i < k; ++i) {
    const int s = f->colsuper[pchol::absv(list[i]) - 1];
    tgt[i] = s;
    total += f->swidth[s];
    at[i] = nsrc;
    pchol::setmap(f, s, mapslice(f, T, i));
    pchol::sortlist(head, s);
    nsrc += takelist(f, s, head, rowpos, src + nsrc, nsparse);
  }
  at[k] = nsrc;
  if (nsrc > 0) {
    const int B = total / (T < total ? T : total);
    blk[0] = 0;
    for (int i = 0; i < k; ++i) blk[i + 1] = blk[i] + (f->swidth[tgt[i]] + B - 1) / B;
    const int nitem = blk[k];
    std::atomic<int32_t> next{0};
    auto body = [&](int32_t t) {
      const chfac_scratch sc = chfac_scratchof(f, t);
      int32_t *idx = idxslice(f, t);
      int q;
      while ((q = pchol::drawone(26, &next, nitem)) >= 0) {
        int i = 0;
        while (blk[i + 1] <= q) ++i;
        const int s = tgt[i], w = f->swidth[s], f0 = f->sfirst[s];
        const int a = (q - blk[i]) * B, b = a + B < w ? a + B : w;
        const int32_t *mp = mapslice(f, T, i);
        for (int j = at[i]; j < at[i + 1]; ++j) {
          const int K = src[j];
          const int p = pchol::firstrow(f, K, f0 + 1);
          chfac_kcols(f, K, p, sc.cp);
          pchol::applyrange(f, K, p, sc.cp, s, a, b, mp, sc.cp2, idx, sc.dense);
        }
      }
    };
    pchol::region(T, body);
  }
  for (int i = 0; i < k; ++i) pchol::clearmap(f, tgt[i], mapslice(f, T, i));
  if (factor)
    for (int i = 0; i < k; ++i) factorhere(f, tgt[i], head, rowpos, nsparse);
}
