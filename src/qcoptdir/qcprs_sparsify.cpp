/* Row sparsification: for two rows with the same columns outside column
 * singletons, the ratio v_P[t]/v_Q[t] most of their entries share picks
 * the combination Q := P - rho·Q in which those entries cancel; it is made
 * when more entries cancel than P's singleton entries Q must take in. */
#include <algorithm>
#include <cmath>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

struct ratiorec {
  int32_t run, t;
  double ratio;
};

}  // namespace

int qcprs_sparsifyrows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt,
                       int32_t *qcrole, qcprs_state *st, double tolunused, double tolval) {
  (void)tolunused;
  *badrow = -1;
  qcprs_duprowwork w;
  if (!qcprs_duprowsetup(&w, prob, rowcnt, colcnt, qcrole, tolval)) return 0;
  ratiorec *rec = memman_callocn<ratiorec>(prob->memman, (size_t)prob->n + 1);
  auto finish = [&](int r) {
    memman_free(prob->memman, rec);
    qcprs_duprowfinish(&w, prob, rowcnt, colcnt);
    return r;
  };
  if (!rec || !qcprs_duprowgroups(&w, prob, 0)) return finish(0);
  const int m = prob->m;
  int32_t *sub = prob->atsub, *mem = w.mem;
  double *val = prob->atval;
  int result = 0;
  for (int i0 = 0; i0 < m; ++i0) {
    if (rowcnt[i0] <= 1 || w.grp[i0] >= 0 || w.grp[i0] == -(i0 + 1)) continue;
    int g = qcprs_duprowmembers(&w, i0);
    if (g < 2) continue;
    const int L = w.rend[mem[0]] - w.rbeg[mem[0]];
    if (L < 2 || L > 99) continue;
    bool reduced = false;
    for (int a = 0; a < g - 1; ++a) {
      if (a > 0 && g > 1000 && !reduced) break;
      for (int b = a + 1; b < g;) {
        const int i = mem[a], k = mem[b];
        const double *vi = val + w.rbeg[i], *vk = val + w.rbeg[k];
        for (int t = 0; t < L; ++t) rec[t] = ratiorec{-1, t, vi[t] / vk[t]};
        std::sort(rec, rec + L, [](const ratiorec &x, const ratiorec &y) { return x.ratio < y.ratio; });
        /* the longest run of ratios within tolval of its first; the
         * earlier of equal runs */
        int best = 0, bestlen = 0;
        for (int s = 0; s < L;) {
          int e = s + 1;
          while (e < L && std::fabs(rec[e].ratio - rec[s].ratio) <= tolval) ++e;
          if (e - s > bestlen) {
            best = s;
            bestlen = e - s;
          }
          s = e;
        }
        double rho = rec[best].ratio;
        int P = i, Q = k;
        if (std::abs(w.nsing[k]) < std::abs(w.nsing[i])) {
          P = k, Q = i;
          rho = 1.0 / rho;
        }
        const int np = std::abs(w.nsing[P]);
        const bool qcsing = (w.sing[P] >= 0 && qcrole[w.sing[P]] != 0) ||
                            (w.sing[Q] >= 0 && qcrole[w.sing[Q]] != 0);
        const double *vp = val + w.rbeg[P];
        double *vq = val + w.rbeg[Q];
        int cancel = 0;
        if (bestlen > np && !qcsing)
          for (int t = 0; t < L; ++t) cancel += std::fabs(vp[t] - rho * vq[t]) <= tolval;
        /* only a combination that really cancels more than it takes in */
        if (bestlen <= np || qcsing || cancel <= np) {
          ++b;
          continue;
        }
        result = 1;
        reduced = true;
        w.rowsmerged = true;
        if (qcprs_pushduprow(st, prob, P, Q, rho)) return finish(2);
        int h = 0;
        for (int t = 0; t < L; ++t) {
          const double v = vp[t] - rho * vq[t];
          const int e = w.rbeg[Q] + t;
          if (std::fabs(v) > tolval) {
            vq[t] = v;
            continue;
          }
          vq[t] = 0.0;
          --colcnt[sub[e]];
          --rowcnt[Q];
          --prob->nnzact;
          if (h < np) {
            const int f = w.rend[P] + h;
            sub[e] = sub[f];
            vq[t] = val[f];
            ++colcnt[sub[f]];
            ++rowcnt[Q];
            ++prob->nnzact;
          }
          ++h;
        }
        for (int e = w.rend[Q]; e < prob->atptr[Q + 1]; ++e) val[e] *= -rho;
        prob->b[Q] = prob->b[P] - rho * prob->b[Q];
        if (Q == mem[a]) break;
        mem[b] = mem[--g];
      }
    }
  }
  return finish(result);
}
