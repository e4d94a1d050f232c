#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "pivot/prisim_int.h"

namespace {

#define CRASH_FATAL(eh, ...) sys_fatal((eh), "lindep", __func__, __LINE__, __VA_ARGS__)

/* Row states. */
enum { ROW_DONE = 0, ROW_QUEUED = 1, ROW_OPEN = 2 };

/* The basis stays triangular, but a chain of columns can still make it
 * numerically singular.  With the basis columns scaled to largest entry 1
 * and y the solution of B'y = c, each row carries a bound 2^(e/GROWTH_STEPS)
 * on |y_i|/|c|inf (e kept as an int, rounded up, so that long chains of
 * moderate growth are not overstated), and a column whose row would get a
 * bound above CRASH_GROWTH does not enter. */
constexpr double CRASH_GROWTH = 1.0e6;
constexpr double GROWTH_STEPS = 1024.0;

struct crashctx {
  errhdl *eh;
  const pivlpprob *prob;
  pivlpsol *sol;
  int *colcnt;  /* colcnt[n]: open rows of each counted column */
  int *rmark;   /* rmark[m]: row states */
  int *stack;   /* stack[m]: queued rows */
  int sp;
};

/* Growth exponent of row i if column j entered there: the bound is
 * (max_k |a_kj| + sum over the other rows k of |a_kj|·bound_k) / |a_ij|,
 * the exponents of the other rows in expo[]; -1 when it passes
 * CRASH_GROWTH. */
int growth_exponent(const spmat *a, int j, int i, double aij, const int *expo) {
  double amax = 0.0, g = 0.0;
  for (int t = a->ptrb[j]; t < a->ptre[j]; ++t) {
    const double v = std::fabs(a->val[t]);
    amax = std::fmax(amax, v);
    if (a->sub[t] != i) g += v * std::exp2(expo[a->sub[t]] / GROWTH_STEPS);
  }
  g = (amax + g) / std::fabs(aij);
  if (g > CRASH_GROWTH) return -1;
  return g > 1.0 ? (int)std::ceil(std::log2(g) * GROWTH_STEPS) : 0;
}

/* Columns that take part in the counts: neither fixed by key nor by status. */
inline bool counted(const crashctx &c, int j) {
  return c.prob->bkx[j] != OPT_BK_FX && c.sol->skx[j] != OPT_SK_FIX;
}

inline bool eligible(const crashctx &c, int j) {
  return counted(c, j) && c.sol->skx[j] != OPT_SK_BAS;
}

/* Row i no longer needs a column: its columns lose a count, and a column
 * left with one open row queues that row. */
void close_row(crashctx &c, int i) {
  const spmat *at = c.prob->arow, *a = c.prob->acol;
  for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
    int j = at->sub[k];
    if (!counted(c, j)) continue;
    if (--c.colcnt[j] != 1 || !eligible(c, j)) continue;
    for (int t = a->ptrb[j]; t < a->ptre[j]; ++t) {
      int r = a->sub[t];
      if (c.rmark[r] == ROW_OPEN) {
        c.rmark[r] = ROW_QUEUED;
        c.stack[c.sp++] = r;
        break;
      }
    }
  }
}

}  // namespace

void lindep_crash(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  int iwsz, int *iw) {
  const int m = prob->numcon, n = prob->numvar;
  const int64_t need = 5 * (int64_t)m + 2 * (int64_t)n + 1;
  syserr_chkworkspace(eh, "lindep", __func__, __LINE__, 1, 0, need, iwsz);
  if (par->deblev) syspri_begin(nullptr, "Simple crash");
  const spmat *at = prob->arow, *a = prob->acol;
  basis *bas = sol->bas;

  int *rnz = iw, *colcnt = rnz + m, *head = colcnt + n, *next = head + n + 1;
  int *iinb = next + m, *rmark = iinb + m, *stack = rmark + m;
  crashctx c{eh, prob, sol, colcnt, rmark, stack, 0};

  /* iinb holds the basis position of an open row and, once a row is done
   * or when it is covered from the start, its growth exponent */
  ivec_zero(m, rnz);
  ivec_zero(n, colcnt);
  ivec_zero(m, rmark);
  ivec_zero(m, iinb);
  for (int i = 0; i < m; ++i) {
    for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
      int j = at->sub[k];
      if (!counted(c, j)) continue;
      ++rnz[i];
      ++colcnt[j];
    }
  }

  for (int p = 0; p < m; ++p) {
    const basis &e = bas[p];
    if (e.vt == PIV_STR) continue;
    int i = e.j;
    if (e.vt == PIV_SLK && prob->bkc[i] != OPT_BK_FX) {
      for (int k = at->ptrb[i]; k < at->ptre[i]; ++k)
        if (counted(c, at->sub[k])) --colcnt[at->sub[k]];
    } else {
      iinb[i] = p;
      rmark[i] = ROW_OPEN;
    }
  }

  for (int j = 0; j < n; ++j) {
    if (colcnt[j] != 1 || !eligible(c, j)) continue;
    for (int t = a->ptrb[j]; t < a->ptre[j]; ++t) {
      int r = a->sub[t];
      if (rmark[r] == ROW_OPEN) {
        rmark[r] = ROW_QUEUED;
        stack[c.sp++] = r;
        break;
      }
    }
  }

  ivec_buckets(m, n, rnz, head, next);

  int ncrash = 0, cur = n;
  for (;;) {
    while (c.sp > 0) {
      int i = stack[--c.sp], expo = 0;
      if (rmark[i] != ROW_QUEUED) CRASH_FATAL(eh, "rmark[i]!=1");
      int p = iinb[i];
      basis &e = bas[p];
      if (e.j != i || e.vt == PIV_STR) {
        printf("\niinb[i=%d]=%d", i, p);
        CRASH_FATAL(eh, "%s", "");
      }
      if (e.vt == PIV_ART) {
        if (sol->skc[i] == OPT_SK_BAS) CRASH_FATAL(eh, "%s", "");
        e = basis{PIV_SLK, i};
        sol->skc[i] = OPT_SK_BAS;
        sol->xb[p] = sol->xc[i];
        ++ncrash;
      } else if (prob->bkc[i] == OPT_BK_FX) {
        for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
          int j = at->sub[k];
          if (!eligible(c, j) || colcnt[j] != 1 || std::fabs(at->val[k]) <= par->crashtol)
            continue;
          const int ge = growth_exponent(a, j, i, at->val[k], iinb);
          if (ge < 0) continue;
          expo = ge;
          sol->skc[i] = OPT_SK_FIX;
          sol->xc[i] = prob->blc[i];
          e = basis{PIV_STR, j};
          sol->skx[j] = OPT_SK_BAS;
          sol->xb[p] = sol->xx[j];
          ++ncrash;
          break;
        }
      } else {
        CRASH_FATAL(eh, "%s", "");
      }
      rmark[i] = ROW_DONE;
      iinb[i] = expo;
      close_row(c, i);
    }

    while (cur > 0 && head[cur] == m) --cur;
    if (cur == 0) break;
    int i = head[cur];
    if (rnz[i] != cur) CRASH_FATAL(eh, "rnz[i]!=cur");
    head[cur] = next[i];
    if (rmark[i] == ROW_OPEN) {
      rmark[i] = ROW_DONE;
      iinb[i] = 0;
      close_row(c, i);
    }
  }

  if (par->deblev) {
    printf("\n%-8s: %-8d", "ncrash", ncrash);
    syspri_end(nullptr, "Simple crash", nullptr);
  }
}
