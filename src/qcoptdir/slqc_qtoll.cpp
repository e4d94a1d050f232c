#include <cmath>

#include "qcoptdir/qpqc.h"

namespace {

/* Pivots below this magnitude count as zero: their columns are dropped. */
constexpr double ZEROPIV = 1.0e-10;

/* Deterministic points in [-1, 1] for the representation check. */
double nextunit(uint64_t *state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (double)(*state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

/* Averages the entries that share a position (mi[e] <= mj[e]): the first
 * occurrence takes the mean, the others become 0.0; then every exact zero
 * is removed.  Returns the entries kept.  Work (ints): order[nz],
 * times[nz], cnt[nv+1], first[nv]. */
int averagetriplets(int nv, int nz, int32_t *mi, int32_t *mj, double *mv, int32_t *order,
                    int32_t *times, int32_t *cnt, int32_t *first) {
  for (int c = 0; c <= nv; ++c) cnt[c] = 0;
  for (int e = 0; e < nz; ++e) ++cnt[mj[e] + 1];
  for (int c = 0; c < nv; ++c) cnt[c + 1] += cnt[c];
  for (int e = 0; e < nz; ++e) order[cnt[mj[e]]++] = e;
  for (int r = 0; r < nv; ++r) first[r] = -1;
  int start = 0;
  for (int c = 0; c < nv; ++c) {
    const int stop = cnt[c];
    for (int t = start; t < stop; ++t) {
      const int e = order[t], f = first[mi[e]];
      if (f < 0) {
        first[mi[e]] = e;
        times[e] = 1;
      } else {
        mv[f] += mv[e];
        mv[e] = 0.0;
        ++times[f];
      }
    }
    for (int t = start; t < stop; ++t) {
      const int e = order[t];
      if (first[mi[e]] != e) continue;
      mv[e] /= times[e];
      first[mi[e]] = -1;
    }
    start = stop;
  }
  int kept = 0;
  for (int e = 0; e < nz; ++e) {
    if (mv[e] == 0.0) continue;
    mi[kept] = mi[e];
    mj[kept] = mj[e];
    mv[kept] = mv[e];
    ++kept;
  }
  return kept;
}

/* 2 when L·D·L' (kept columns) is not M: a negative kept pivot, a dropped
 * replaced pivot whose own value was negative, or a lost part of M seen at
 * three points, in x'Mx or in any row of M·x.  The rows matter because a
 * dropped tiny pivot may carry huge multipliers (a nearly singular
 * trailing block): d·l·l' is then far from zero, and such misses of
 * either sign hide in the sum x'Mx of a large part.  Row i of M·x is held
 * to 1e-6 of its own |M|·|x| plus 1e-7 of the largest row, the floor for
 * the small off-diagonal entries a harmless dropped column takes along.
 * mdiag[nv] is M's diagonal by variable; work: w[4·nv]. */
int convexity(const qcldl &f, const uint8_t *kept, int nz, const int32_t *mi, const int32_t *mj,
              const double *mv, const double *mdiag, const int32_t *pos, double *w) {
  const int nv = f.nv;
  double dmin = 1.0;
  for (int c = 0; c < nv; ++c)
    if (kept[c] && f.d[c] < dmin) dmin = f.d[c];
  if (dmin <= -ZEROPIV) return 2;

  /* the value a replaced pivot had: M_kk less what earlier columns took */
  double *acc = w;
  for (int r = 0; r < nv; ++r) acc[r] = 0.0;
  for (int c = 0; c < nv; ++c)
    for (int e = f.lptr[c]; e < f.lptr[c + 1]; ++e)
      acc[pos[f.lsub[e]]] += f.d[c] * f.lval[e] * f.lval[e];
  for (int c = 0; c < nv; ++c) {
    if (!f.flag[c]) continue;
    const double mkk = mdiag[f.cvar[c]];
    if (mkk - acc[c] <= -ZEROPIV * std::fmax(1.0, std::fabs(mkk))) return 2;
  }

  double *x = w, *ax = w + nv;
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int trial = 0; trial < 3; ++trial) {
    for (int r = 0; r < nv; ++r) {
      x[r] = nextunit(&state);
      ax[r] = std::fabs(x[r]);
    }
    double xmx = 0.0, scale = 0.0;
    for (int e = 0; e < nz; ++e) {
      const double t = (mi[e] == mj[e] ? 1.0 : 2.0) * mv[e];
      xmx += t * x[mi[e]] * x[mj[e]];
      scale += std::fabs(t) * ax[mi[e]] * ax[mj[e]];
    }
    /* r = M·x − L·D·L'·x, rabs = |M|·|x| */
    double *r = w + 2 * nv, *rabs = w + 3 * nv;
    for (int i = 0; i < nv; ++i) r[i] = rabs[i] = 0.0;
    for (int e = 0; e < nz; ++e) {
      const int i = mi[e], j = mj[e];
      r[i] += mv[e] * x[j];
      rabs[i] += std::fabs(mv[e]) * ax[j];
      if (i == j) continue;
      r[j] += mv[e] * x[i];
      rabs[j] += std::fabs(mv[e]) * ax[i];
    }
    double ldl = 0.0;
    for (int c = 0; c < nv; ++c) {
      if (!kept[c]) continue;
      double lx = x[f.cvar[c]];
      for (int e = f.lptr[c]; e < f.lptr[c + 1]; ++e) lx += f.lval[e] * x[f.lsub[e]];
      ldl += f.d[c] * lx * lx;
      const double dlx = f.d[c] * lx;
      r[f.cvar[c]] -= dlx;
      for (int e = f.lptr[c]; e < f.lptr[c + 1]; ++e) r[f.lsub[e]] -= f.lval[e] * dlx;
    }
    if (std::fabs(xmx - ldl) > 1.0e-6 * scale) return 2;
    double rmax = 0.0;
    for (int i = 0; i < nv; ++i) rmax = std::fmax(rmax, rabs[i]);
    for (int i = 0; i < nv; ++i)
      if (std::fabs(r[i]) > 1.0e-6 * rabs[i] + 1.0e-7 * rmax) return 2;
  }
  return 0;
}

}  // namespace

int slqc_qtoll(const optprob *p, int k, qpqc *q, int *b, int *nd, int s) {
  return slqc_qtollby(p, k, q, b, nd, s, slqc_ldlkkt);
}

int slqc_qtollby(const optprob *p, int k, qpqc *q, int *b, int *nd, int s, qcldlfunc ldl) {
  memman *mm = q->memman;
  const int n = p->numvar;
  const int beg = k < 0 ? p->qobeg : p->qcbeg[k], end = k < 0 ? p->qoend : p->qcend[k];
  const int ntrip = end - beg;
  const int64_t nint = 5 * (int64_t)n + 4 * (int64_t)ntrip + 2;
  const int64_t nreal = (int64_t)ntrip + 5 * (int64_t)n + 1;
  if (nint > INT32_MAX || nreal > INT32_MAX) return 1;
  int32_t *iw = memman_callocn<int32_t>(mm, (size_t)nint);
  double *rw = memman_callocn<double>(mm, (size_t)nreal);
  uint8_t *kept = memman_callocn<uint8_t>(mm, (size_t)n + 1);
  spmat *L = nullptr;
  qcldl f{};
  int rc = 0;
  if (!iw || !rw || !kept) {
    rc = 1;
    goto done;
  }
  {
    /* ints: count/compressed index [n], mi, mj, order, times [ntrip], cnt
     * [n+1], first [n], pos [n], cvar of compressed [n]; doubles: mv
     * [ntrip], mdiag [n], work [4n] */
    int32_t *cidx = iw, *mi = cidx + n, *mj = mi + ntrip, *order = mj + ntrip;
    int32_t *times = order + ntrip, *cnt = times + ntrip, *first = cnt + n + 1;
    int32_t *pos = first + n, *var = pos + n;
    double *mv = rw, *mdiag = mv + ntrip, *w = mdiag + n;

    for (int t = beg; t < end; ++t) {
      const int i = p->qsubi[t], j = p->qsubj[t];
      if (i == j) {
        cidx[i] += 1;
      } else {
        cidx[i] += 2;
        cidx[j] += 2;
      }
    }
    /* separable variables: one diagonal triplet and nothing else */
    for (int t = beg; t < end; ++t) {
      const int i = p->qsubi[t];
      if (i != p->qsubj[t] || cidx[i] != 1) continue;
      const double sv = s * p->qval[t];
      if (sv > 0.0) {
        q->dsub[*nd] = i;
        q->dval[*nd] = 0.5 * sv;
        ++*nd;
      } else if (sv <= -ZEROPIV) {
        q->convex = 2;
      }
    }
    int nv = 0;
    for (int j = 0; j < n; ++j) {
      if (cidx[j] >= 2) {
        var[nv] = j;
        cidx[j] = nv++;
      } else {
        cidx[j] = -1;
      }
    }

    if (nv > 0) {
      int nz = 0;
      for (int t = beg; t < end; ++t) {
        const int a = cidx[p->qsubi[t]], c = cidx[p->qsubj[t]];
        if (a < 0) continue; /* separable */
        mi[nz] = a < c ? a : c;
        mj[nz] = a < c ? c : a;
        mv[nz] = 0.5 * s * p->qval[t];
        ++nz;
      }
      nz = averagetriplets(nv, nz, mi, mj, mv, order, times, cnt, first);
      rc = ldl(mm, q->errhdl, nv, nz, mi, mj, mv, &f);
      if (rc) goto done;

      for (int r = 0; r < nv; ++r) mdiag[r] = 0.0;
      for (int e = 0; e < nz; ++e)
        if (mi[e] == mj[e]) mdiag[mi[e]] = mv[e];
      for (int c = 0; c < nv; ++c) {
        pos[f.cvar[c]] = c;
        kept[c] = !f.flag[c] && std::fabs(f.d[c]) >= ZEROPIV;
      }
      if (convexity(f, kept, nz, mi, mj, mv, mdiag, pos, w)) {
        /* A tiny positive pivot over large multipliers is a real part of
         * M, and d·l·l' is a square like any other: keep those columns and
         * look again.  A tiny negative one cannot be kept as a square. */
        bool more = false;
        for (int c = 0; c < nv; ++c)
          if (!kept[c] && !f.flag[c] && f.d[c] > 0.0 && f.lptr[c + 1] > f.lptr[c]) {
            kept[c] = 1;
            more = true;
          }
        if (!more || convexity(f, kept, nz, mi, mj, mv, mdiag, pos, w)) q->convex = 2;
      }

      int64_t total = 0;
      for (int c = 0; c < nv; ++c)
        if (kept[c]) total += f.lptr[c + 1] - f.lptr[c] + 2;
      L = spmat_make(mm, q->errhdl, nv, n + nv);
      if (!L || total > INT32_MAX || !spmat_alloc(L, (int)total)) {
        rc = 1;
        goto done;
      }
      for (int c = 0; c < nv; ++c) {
        if (!kept[c]) continue;
        const int len = f.lptr[c + 1] - f.lptr[c] + 2;
        if (!spmat_vresize(L, c, len)) {
          rc = 1;
          goto done;
        }
        int32_t *sub = L->sub + L->ptrb[c];
        double *val = L->val + L->ptrb[c];
        int t = 0;
        sub[t] = var[f.cvar[c]];
        val[t++] = 1.0;
        for (int e = f.lptr[c]; e < f.lptr[c + 1]; ++e) {
          sub[t] = var[f.lsub[e]];
          val[t++] = f.lval[e];
        }
        const int y = n + q->nnew;
        q->nnew += 1;
        sub[t] = y;
        val[t] = -1.0 / std::sqrt(std::fabs(f.d[c]));
        q->dsub[*nd] = y;
        q->dval[*nd] = 1.0;
        ++*nd;
      }
      spmat_putvlen(L, n + q->nnew);
      if (!spmat_transpose(L, nullptr, 0, 0, &q->lrows)) {
        rc = 1;
        goto done;
      }
    }
    q->lpart = k;
    q->nlrows = nv;
    q->dstart[*b + 1] = *nd;
    *b += 1;
    const int blk = *b - 1;
    q->part[blk] = k;
    if (k < 0) {
      q->kind[blk] = 1;
      q->pair[2 * blk] = n + q->nnew;
      q->pair[2 * blk + 1] = -1;
      q->pval[blk] = 1.0;
    } else {
      q->kind[blk] = 0;
    }
  }
done:
  spmat_free(&L);
  qcldl_free(mm, &f);
  memman_freep(mm, &kept);
  memman_freep(mm, &rw);
  memman_freep(mm, &iw);
  return rc;
}
