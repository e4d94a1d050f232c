/*
 * Works on a block of rows held by artificials, in two phases. The first takes one dual ratio-test
 * step per row, updating yb and w together, and may end with an infeasibility certificate in inf.
 * The second puts columns with zero reduced cost and a single entry in the remaining block in
 * place of artificials, dropping a row whenever no such column is left. nnull is the shrinking
 * border of the block in rows and inew; row swaps stay inside the caller's first nnull positions.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfdual", __func__, __LINE__, __VA_ARGS__)

namespace {

inline void swaprows(int a, int b, int *rows, int *inew) {
  std::swap(rows[a], rows[b]);
  inew[rows[a]] = a;
  inew[rows[b]] = b;
}

}  // namespace

void prf_dualcrash(errhdl *eh, const prfpar *par, const prfdprob *dp, int nnull, int *rows,
                   int *inew, prfinf *inf, int iwsze, int *iws) {
  const int m = dp->m, n = dp->n;
  if ((int64_t)iwsze < 2 * (int64_t)m + 3 * (int64_t)n + 1) PRF_FATAL(eh, "Work space (integer)");
  int *rcnt = iws, *ccnt = iws + m, *stack = ccnt + n, *head = stack + n, *link = head + n + 1;
  basis *bas = dp->bas;
  const spmat *arow = dp->arow, *acol = dp->acol;
  int *ocsk = dp->ocsk;
  double *yb = dp->yb, *w = dp->w;
  const double tols = par->tols;
  const int nnull0 = nnull;

  prf_nzinrowofbas(eh, m, acol, bas, nnull, rows, inew, rcnt);
  // Rows whose artificial shares the row with another counted basis entry are swapped behind the
  // border and take no part. k stays put after a swap, because the row brought in has not been
  // looked at.
  for (int k = 0, e = nnull; k < e;) {
    const int i = rows[k];
    const basis &b = bas[i];
    if (b.vt == PIV_ART && b.j != i) PRF_FATAL(eh, "Artificial variable is not basis on iits row");
    if (b.vt == PIV_SLK) PRF_FATAL(eh, "Constraint variable in the basis on %%");
    if (b.vt == PIV_ART && rcnt[i] >= 2) {
      --e;
      swaprows(k, e, rows, inew);
      nnull = e;
    } else {
      ++k;
      nnull = e;
    }
  }

  auto innull = [&](int i) { return inew[i] < nnull; };
  // Builds the bucket lists: head[c] starts the list of block rows with c non-fixed columns,
  // chained through link. Rows outside get n + 1, one more than the largest bucket, and are not
  // listed. Basic and fixed columns get count 0 and so cannot look like singletons.
  auto counts = [&] {
    for (int i = 0; i < m; ++i) {
      if (!innull(i)) {
        rcnt[i] = n + 1;
        continue;
      }
      int c = 0;
      for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q)
        if (ocsk[arow->sub[q]] != OPT_SK_FIX) ++c;
      rcnt[i] = c;
    }
    ivec_fill(n + 1, -1, head);
    for (int i = 0; i < m; ++i)
      if (rcnt[i] <= n) {
        link[i] = head[rcnt[i]];
        head[rcnt[i]] = i;
      }
    for (int j = 0; j < n; ++j)
      ccnt[j] = ocsk[j] == OPT_SK_BAS || ocsk[j] == OPT_SK_FIX ? 0
                                                               : prf_nzinsubcol(acol, j, nnull, inew);
  };
  counts();

  /* phase 1: one dual step per null row, densest first */
  int k = n;
  while (k >= 0 && inf->result == 0 && inf->prosta == 0) {
    const int r = head[k];
    if (r < 0) {
      --k;
      continue;
    }
    if (!innull(r) || rows[inew[r]] != r) PRF_FATAL(eh, "Index error");
    const double d = -yb[r];
    const double g = par->mode == 2 ? -dp->bbar[r] : 0.0;
    const int b = arow->ptrb[r], len = arow->ptre[r] - b;
    int evt = 0, ej = 0;
    double theta = 0.0;
    const int found = prf_drtestc(eh, par, d, n, nullptr, ocsk, ccnt, w, len, arow->val + b,
                                  arow->sub + b, bas[r].vt, bas[r].j, g, &evt, &ej, &theta);
    // No column limits the step, so y can grow along this row without end. yb becomes the unit ray
    // with the chosen sign and w becomes -A'y for it, without costs; the previous dual point is
    // overwritten.
    if (!found) {
      const double sign = g <= 0.0 ? 1.0 : -1.0;
      inf->prosta = OPT_PRO_PINFEAS;
      inf->solsta = OPT_SOL_PINFCER;
      inf->cert = 1;
      inf->certvt = bas[r].vt;
      inf->certj = bas[r].j;
      inf->certsign = sign;
      rvec_zero(m, yb);
      rvec_zero(n, w);
      yb[r] = sign;
      for (int q = b; q < b + len; ++q) w[arow->sub[q]] = -sign * arow->val[q];
      break;
    }
    // Keeps w + A'y = c: with theta = 5 and a coefficient of 2, yb falls by 5 and w rises by 10.
    // Changing one without the other would break every later test on w.
    yb[r] -= theta;
    for (int q = b; q < b + len; ++q) w[arow->sub[q]] += theta * arow->val[q];
#ifndef NDEBUG
    // The negated comparison also catches a drift that is not a number.
    if (!(prf_dualdrift(dp) <= 1.0e-7)) PRF_FATAL(eh, "Dual invariant violated");
#endif
    // The row is served if its artificial limited the step or a singleton with zero reduced cost
    // can cover it in phase 2. Its columns then lose one count, as if the row had gone.
    bool served = evt == PIV_ART;
    for (int q = b; q < b + len && !served; ++q) {
      const int c = arow->sub[q];
      served = ccnt[c] == 1 && std::fabs(w[c]) <= tols;
    }
    if (served)
      for (int q = b; q < b + len; ++q)
        if (ccnt[arow->sub[q]] > 0) --ccnt[arow->sub[q]];
    head[k] = link[r];
  }

  int ncrash = 0;
  if (inf->result == 0 && inf->prosta == 0) {
    /* phase 2: singleton columns with zero reduced costs replace
     * artificials; the densest uncovered rows leave the null block */
    counts();
    int ns = 0;
    for (int j = 0; j < n; ++j)
      if (ccnt[j] == 1 && std::fabs(w[j]) <= tols) stack[ns++] = j;
    auto update = [&](int i) {
      for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) {
        const int c2 = arow->sub[q];
        if (ocsk[c2] == OPT_SK_BAS || ocsk[c2] == OPT_SK_FIX) continue;
        if (--ccnt[c2] == 1 && std::fabs(w[c2]) <= tols) stack[ns++] = c2;
      }
    };
    auto drop = [&](int i) {
      --nnull;
      swaprows(inew[i], nnull, rows, inew);
    };
    k = n;
    for (;;) {
      while (ns > 0) {
        const int c = stack[--ns];
        // The count may have fallen to 0 since the push, when the column's row was taken by
        // another. Example: a touches row 0, b rows 0 and 1, both with zero reduced cost; a
        // replaces the artificial of row 0, b drops to 1, is pushed and takes row 1.
        if (ccnt[c] != 1) continue;
        ++ncrash;
        int i = -1;
        for (int q = acol->ptrb[c]; q < acol->ptre[c]; ++q)
          if (innull(acol->sub[q])) {
            i = acol->sub[q];
            break;
          }
        if (i < 0) {
          printf("  j=%d  csk=%d", c, ocsk[c]);
          for (int p = 0; p < m; ++p)
            if (inew[rows[p]] != p) PRF_FATAL(eh, "iinv");
          PRF_FATAL(eh, "Not found");
        }
        if (bas[i].vt != PIV_ART) PRF_FATAL(eh, "Not an artificial is leaving");
        bas[i] = basis{PIV_STR, c};
        ocsk[c] = OPT_SK_BAS;
        drop(i);
        update(i);
      }
      int r = -1;
      while (k > 0) {
        while (head[k] >= 0 && !innull(head[k])) head[k] = link[head[k]];
        if (head[k] >= 0) {
          r = head[k];
          break;
        }
        --k;
      }
      if (r < 0) break;
      head[k] = link[r];
      // No singleton is left, so this row keeps its artificial and leaves the block, which can
      // turn further columns into singletons.
      drop(r);
      update(r);
    }
  }
  if (par->loglevel > 3) {
    syspri_stritem(nullptr, -10, "Crash", 10, "");
    syspri_intitem(nullptr, -10, "dim(B)", 10, nnull0);
    syspri_intitem(nullptr, -10, "ncrash", 10, ncrash);
    syspri_newline(nullptr);
  }
}
