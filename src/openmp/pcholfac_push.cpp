/* Right-looking push of a top supernode s into every later target, all
 * threads on the one supernode.  The pieces write disjoint entries:
 *   segments: the columns of one target supernode named by a run of s's
 *     sparse subscripts (long runs cut by estimated work), over s's rows
 *     from the run on;
 *   dense rows: the dense-block column of each dense subscript, over s's
 *     dense rows from it on;
 *   with a long trailing run of rows ending at n (tail) and nothing pushed
 *     yet, the tail is taken out: the dense rows before it (a), the tail
 *     rows of every column before it (b), and the tail's own triangle (c).
 * Small pushes run the pieces in order on the caller's thread.  Several
 * columns go panel by panel; each panel is factored first when s is not
 * yet (its row position 0). */
#include <cstring>

#include "openmp/pcholfac.h"
#include "openmp/pcholfac_apply.h"
#include "openmp/pcholfac_int.h"

namespace {

/* ldlgemm through its parts: C[j][r] -= sum_u A[u][offA+r]·d[u]·B[u][offB+j]. */
void ldlgemm(int k, int n, double *const *A, double *const *B, double *const *C, const double *d, int m, int offA,
             int offB, double *work) {
  const int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_ldlgemm_u16(k16, n, A, B, C, d, m, offA, 0, offB, work);
  /* the 8- and 1..7-column parts read B from row 0: advance it */
  double *Bs[16];
  if (k8 > 0) {
    for (int u = 0; u < 8; ++u) Bs[u] = B[k16 + u] + offB;
    dchblas_ldlgemm_u8(8, n, A + k16, Bs, C, d + k16, m, offA, 0);
  }
  if (k7 > 0) {
    for (int u = 0; u < k7; ++u) Bs[u] = B[k16 + k8 + u] + offB;
    dchblas_ldlgemm_rem(k7, n, A + k16 + k8, Bs, C, d + k16 + k8, m, offA, 0);
  }
}

/* A range of pieces [first, first + cnt) of one kind. */
struct Piece {
  int kind, first, cnt;
};

enum { SEG, DENSE, RUNA, RUNB, RUNC, NKIND };

void push(symface *f, int s, int32_t *segs, int32_t *flags, bool several) {
  const int T = kopenmp_numthreads(), n = f->n;
  const int w = f->swidth[s], f0 = f->sfirst[s], b = f->snsub[s];
  const int ds = f->sdense[s] - 2;
  const int32_t *sub = f->ssub[s];
  const int m = f->maxwidth > 64 ? f->maxwidth : 64;
  const int factor = f->subfree[s] == 0;
  const int i0s = factor ? 0 : (f->subfree[s] - w > 0 ? f->subfree[s] - w : 0);
  const int R = b + 1, e = chfac_taillen(f, s);
  const bool longrun = i0s == 0 && e >= (several ? 20 : 100);
  const int h = longrun ? e : 0, bt = b - h; /* rows before the tail */
  chfac_settags(flags, sub, b, 1);
  /* target columns by subscript; s's own column pointers behind them */
  double **tp = f->colptrbuf, **P = tp + b;
  chfac_targets(f, sub, b, tp);
  for (int u = 0; u < w; ++u) P[u] = f->lcol[f0 + u];
  /* segments from i0s, cut by estimated work */
  int64_t W = ((int64_t)(b / 2) * b) / T;
  const int c = R / T;
  if (!several) {
    if (c >= 101)
      W /= 8;
    else if (c >= 11 && R >= 21)
      W /= 4;
    else if (T < R)
      W /= 2;
  } else if (c >= 11 && R >= 21) {
    W /= 4;
  } else if (T < R) {
    W /= 2;
  }
  if (W < 1) W = 1;
  int nseg = 0;
  for (int i = i0s < ds ? i0s : ds; i < ds;) {
    const int q = chfac_runlen(f, sub + i, ds - i);
    /* estimated work of the row at subscript index r */
    auto est = [&](int r) { return (int64_t)R - ((several && e >= 20) || (!several && e >= 100) ? e : 0) - (r + 2) + 1; };
    int64_t sw = 0;
    for (int r = i; r < i + q; ++r) sw += est(r);
    if (q > 1 && R > 30 && 2 * W < sw) {
      int64_t acc = 0;
      segs[nseg++] = i;
      for (int r = i; r < i + q - 1; ++r) {
        acc += est(r);
        if (acc >= W) {
          segs[nseg++] = r + 1;
          acc = 0;
        }
      }
    } else {
      segs[nseg++] = i;
    }
    i += q;
  }
  segs[nseg] = ds > i0s ? ds : i0s;
  /* the piece counts and the starts of each kind */
  int first[NKIND], count[NKIND];
  first[SEG] = 0;
  count[SEG] = nseg;
  const int d0 = ds > i0s ? ds : i0s;
  first[DENSE] = d0;
  count[DENSE] = longrun ? 0 : b - d0;
  first[RUNA] = d0;
  count[RUNA] = longrun ? bt - d0 : 0;
  first[RUNB] = i0s;
  count[RUNB] = longrun ? bt - i0s : 0;
  first[RUNC] = bt;
  count[RUNC] = longrun ? h : 0;
  /* one region per panel; each updates about w·b²/2 entries in all */
  const bool threaded = pcholfac_pushopens(R, i0s, nseg, several, e) != 0 &&
                        pcholfac_worthit((int64_t)w * b * b / 2, several ? (w + 63) / 64 : w, T);
  const int team = threaded ? T : 1;
  /* segment ends: the end of the whole segment of the target */
  auto segend = [&](int i) {
    const int Tg = f->colsuper[sub[i] - 1], last = f->sfirst[Tg] + f->swidth[Tg];
    int k = i;
    while (k < ds && sub[k] <= last) ++k;
    return k;
  };
  for (int cc = 0; cc < w;) {
    int wp = several ? f->cpanel[f0 + cc] : 1;
    if (wp <= 0 || wp > w - cc) wp = w - cc;
    const int r = w + b - cc;
    double **pp = P + cc;
    const double *D = f->diag + f0 + cc;
    if (factor) {
      if (!several) {
        chfac_pivot(f, f->lcol[f0], f->diag + f0, f0, b + 1, 0);
        pp[0] += 1;
      } else {
        chfac_denseblk(f, pp, wp, r, f0 + cc + 1, 0);
        if (cc + wp < w) dchblas_ldlsyrk_drv(wp, w - cc - wp, pp, P + cc + wp, D, r - wp, 0, f->work2);
        for (int u = 0; u < wp; ++u) pp[u] += w - cc - wp;
      }
    } else {
      for (int u = 0; u < wp; ++u) pp[u] += w - cc - u;
    }
    cc += wp;
    if (b == 0) continue;
    std::atomic<int32_t> counter[NKIND];
    for (int k = 0; k < NKIND; ++k) counter[k].store(0);
    const int lk[NKIND] = {several ? 9 : 4, several ? 10 : 5, several ? 11 : 6, several ? 12 : 7, several ? 13 : 8};
    auto body = [&](int32_t t) {
      const chfac_scratch sc = chfac_scratchof(f, t);
      int32_t *idx = f->buf2 + (int64_t)t * n;
      for (int kind = 0; kind < NKIND; ++kind) {
        const int tot = count[kind];
        if (tot <= 0) continue;
        auto rule = [&](int32_t k) {
          const int32_t v = kind == SEG ? 1 : (tot - k) / (2 * team) + 1;
          return v < m ? v : m;
        };
        int32_t a, cnt;
        while (true) {
          if (team > 1) {
            cnt = pchol::draw(lk[kind], &counter[kind], tot, rule, &a);
          } else {
            a = counter[kind].load(std::memory_order_relaxed);
            cnt = a < tot ? (rule(a) < tot - a ? rule(a) : tot - a) : 0;
            counter[kind].store(a + cnt, std::memory_order_relaxed);
          }
          if (cnt <= 0) break;
          if (kind == SEG) {
            const int i = segs[a], i1 = segs[a + 1], ge = segend(i);
            const int rem = b - i, mm = rem - h;
            const bool match = !longrun && chfac_rowsfrom(f, sub[i]) == rem;
            if (!several) {
              if (match) {
                dchblas_syr1(i1 - i, pp[0] + i, tp + i, *D, rem);
              } else {
                chfac_runindex(f, sub + i, ge - i, mm, flags, idx);
                dchblas_syr1scat(i1 - i, pp[0] + i, tp + i, *D, idx, mm);
              }
            } else if (match) {
              dchblas_ldlsyrk(wp, i1 - i, pp, tp + i, D, rem, i, sc.dense);
            } else {
              chfac_runindex(f, sub + i, ge - i, mm, flags, idx);
              pchol::scatoff(wp, i1 - i, pp, tp + i, D, idx, mm, i, sc.dense);
            }
            continue;
          }
          const int i = first[kind] + a, ndst = cnt;
          if (kind == DENSE || kind == RUNA) {
            const int rows = (kind == DENSE ? b : bt) - i;
            if (!several)
              dchblas_syr1scat(ndst, pp[0] + i, tp + i, *D, sub + i, rows);
            else
              pchol::scatoff(wp, ndst, pp, tp + i, D, sub + i, rows, i, sc.dense);
          } else if (kind == RUNB) {
            double **dst = sc.cp2;
            for (int j = 0; j < ndst; ++j) dst[j] = tp[i + j] + chfac_rowentry(f, sub[i + j] - 1, sub[bt]);
            if (!several)
              dchblas_ger1(ndst, pp[0] + i, dst, *D, b - i, h);
            else
              ldlgemm(wp, ndst, pp, pp, dst, D, h, bt, i, sc.dense);
          } else {
            if (!several)
              dchblas_syr1(ndst, pp[0] + i, tp + i, *D, b - i);
            else
              dchblas_ldlsyrk(wp, ndst, pp, tp + i, D, b - i, i, sc.dense);
          }
        }
      }
    };
    if (threaded)
      pchol::region(T, body);
    else
      body(0);
  }
  chfac_settags(flags, sub, b, 0);
}

}  // namespace

int pcholfac_pushopens(int R, int start, int nseg, int several, int tail) {
  return R - start >= 31 || nseg >= 11 || (several && tail >= 21);
}

void pcholfac_pushcol(symface *f, int s, int32_t *segs, int32_t *flags) { push(f, s, segs, flags, false); }

void pcholfac_pushsup(symface *f, int s, int32_t *segs, int32_t *flags) { push(f, s, segs, flags, true); }
