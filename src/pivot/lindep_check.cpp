/*
 * Finds dependent rows of a sparse matrix by bringing columns into a basis of artificials; a row
 * that no column can enter keeps its artificial. lindep_check1 creates the LU object and calls
 * lindep_find, which runs two crashes, sorts the rows, factors the basis and lets lindep_pivot
 * treat the rows still artificial. After that lindep_check1 factors the final basis and solves for
 * residuals and multipliers. The factor addresses rows by their position in rowlist, so that order
 * must not change while a factor is in use. Active items sit at the front of each list and leave
 * it by a swap with the last one.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "pivot/lindep.h"

#define LINDEP_FATAL(eh, ...) sys_fatal((eh), "lindep", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Exchanges the items at positions k and l of a list and its inverse. */
inline void swap_items(int k, int l, int *pos, int *list) {
  int a = list[k], b = list[l];
  list[k] = b;
  list[l] = a;
  pos[b] = k;
  pos[a] = l;
}

inline bool is_art(const basis &e) { return e.vt == PIV_ART; }

/* Raises the relative pivot threshold after a refactorization had to
 * insert artificials, so that repeated trouble ends at the strict 0.5. */
void raise_threshold(lufactor *lf) {
  double t = lu_gettol(lf, 2);
  // Starting from 0.01, repeated calls give 0.1, 0.2, 0.4 and then 0.5, where it stays.
  lu_puttol(lf, 2, std::min(0.5, std::max(2.0 * t, 0.1)));
}

// Arguments shared by the steps of the search. nr is a private copy that shrinks when empty rows
// are removed and is written back by lindep_check1; nc points to the caller's count, which
// therefore changes at once.
struct pivctx {
  errhdl *eh;
  int loglevel, m, n, nr;
  int *nc, *rowpos, *rowlist, *colpos, *collist;
  spmat *arow;
  const spmat *acol;
  basis *bas;
  lufactor *lf;
  double tolapiv;
};

/* Entries of each active row in columns basic at an active row go to the
 * front of the row; nbas[i] counts them.  flag[n] zero on entry and exit. */
void prf_compress(const pivctx &c, int *nbas, int *flag) {
  for (int k = 0; k < c.nr; ++k) {
    const basis &e = c.bas[c.rowlist[k]];
    if (e.vt == PIV_STR) flag[e.j] = 1;
  }
  spmat *at = c.arow;
  for (int k = 0; k < c.nr; ++k) {
    int i = c.rowlist[k], f = at->ptrb[i];
    for (int t = at->ptrb[i]; t < at->ptre[i]; ++t) {
      if (!flag[at->sub[t]]) continue;
      // Partition by swaps, with val moving along: columns {4, 7, 2} with 7 and 2 flagged become
      // {7, 2, 4}, and nbas is 2.
      std::swap(at->sub[t], at->sub[f]);
      std::swap(at->val[t], at->val[f]);
      ++f;
    }
    nbas[i] = f - at->ptrb[i];
  }
  for (int k = 0; k < c.nr; ++k) {
    const basis &e = c.bas[c.rowlist[k]];
    if (e.vt == PIV_STR) flag[e.j] = 0;
  }
}

/* Refactors the basis of the active rows, columns without pivot becoming
 * artificials.  0, or 1 when memory or the store ran out. */
int refactor(const pivctx &c, int *nart, int iwsz, int *iw, int dwsz, double *dw) {
  int r = pivlp_factor2(c.eh, 0, c.nr, c.nr, c.rowlist, c.rowpos, c.acol, c.bas, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, 0, c.lf, nart, iwsz, iw,
                        dwsz, dw);
  // lindep_pivot requires the artificial of a listed row to be stored at that same row.
  if (!r) pivlp_mvartrow(c.eh, c.nr, c.rowlist, c.bas);
  return r;
}

/* Pivots a column into each listed row (from the last to the first) or
 * records the row as dependent.  iw[iwsz >= n + 5m + 2 + max(6m, n)]
 * (its first m ints stay the compress counts), dw[dwsz >= n + 2m]. */
int lindep_pivot(pivctx &c, int nlist, const int *list, int *numdep, int *deplist, int iwsz,
                 int *iw, int dwsz, double *dw) {
  const int m = c.m, n = c.n;
  const int64_t ineed = (int64_t)n + 5 * (int64_t)m + 2 + std::max(6 * (int64_t)m, (int64_t)n);
  syserr_chkworkspace(c.eh, "lindep", __func__, __LINE__, 1, 0, ineed, iwsz);
  syserr_chkworkspace(c.eh, "lindep", __func__, __LINE__, 0, 1, (int64_t)n + 2 * m, dwsz);
  if (nlist == 0) return 0;
  if (c.loglevel >= 2) syspri_begin(nullptr, "Pivotting");

  /* the row list and marks of the transposed solve serve the update too */
  int *nbas = iw, *flag = nbas + m, *clist = flag + n, *rmark = clist + n, *rlist = rmark + m;
  int *ulist = rlist, *umark = rmark, *pw = rlist + m, *cw = pw + m;
  // Overlaps flag, clist, rmark and rlist, so a refactorization destroys them; they are cleared
  // again before the next row is treated.
  int *fiw = iw + m; /* work of a refactorization, beyond the counts */
  const int fiwsz = iwsz - m;
  double *val = dw, *rho = val + n, *cvec = rho + m;
  ivec_zero(2 * n + 2 * m, flag);
  std::fill(dw, dw + n + 2 * m, 0.0);
  prf_compress(c, nbas, flag);

  int result = 0, ninsart = 0, done = 0;
  const spmat *at = c.arow, *a = c.acol;
  // Each pass either brings a column into row i or records i in deplist, in which case the
  // artificial stays in the basis and the factor is left as it is.
  for (int l = nlist - 1; l >= 0 && !result; --l, ++done) {
    const int i = list[l], p = c.rowpos[i];
    if (!is_art(c.bas[i]) || c.bas[i].j != i) {
      printf("\ni=%d", i);
      printf("  t=%d", c.bas[i].vt);
      LINDEP_FATAL(c.eh, "basis[i].vt!=PIV_ART");
    }
    /* rho = B^-T e_p */
    int nz = 0, plist = p;
    cvec[p] = 1.0;
    if (lu_btrans(c.lf, 1, cvec, &plist, &nz, rho, rlist, rmark)) LINDEP_FATAL(c.eh, "btran");
    cvec[p] = 0.0;
    /* rho'·A over the columns not basic at an active row */
    int ncl = 0;
    for (int q = 0; q < nz; ++q) {
      const int r = rlist[q];
      const double w = rho[r];
      // Cleared while reading, so that rho and rmark are zero for the next row without a full
      // sweep.
      rho[r] = 0.0;
      rmark[r] = 0;
      if (w == 0.0) continue;
      // r is a position in the row list, not a row number.
      const int row = c.rowlist[r];
      // The first nbas[row] entries belong to basic columns and are skipped. Columns that entered
      // since the last prf_compress may still lie behind them and are caught by the colpos test.
      for (int t = at->ptrb[row] + nbas[row]; t < at->ptre[row]; ++t) {
        const int j = at->sub[t];
        if (c.colpos[j] >= *c.nc) continue;
        if (!flag[j]) {
          flag[j] = 1;
          clist[ncl++] = j;
        }
        val[j] += w * at->val[t];
      }
    }
    int jbest = -1;
    double vbest = 0.0;
    for (int k = 0; k < ncl; ++k) {
      const int j = clist[k];
      if (std::fabs(val[j]) > vbest) {
        vbest = std::fabs(val[j]);
        jbest = j;
      }
      val[j] = 0.0;
      flag[j] = 0;
    }
    // val[j] was the entry of column j in row p of B^-1 A, so vbest is the largest pivot on offer.
    // With tolapiv = 1e-8 a best value of 2e-9 makes the row dependent. jbest < 0 means that no
    // active column was touched or that the sums cancelled to zero.
    if (jbest < 0 || vbest <= c.tolapiv) {
      deplist[(*numdep)++] = i;
      continue;
    }
    /* column jbest enters at row i */
    c.bas[i] = basis{PIV_STR, jbest};
    // The column goes behind the active ones, so no later row can take it.
    swap_items(c.colpos[jbest], *c.nc - 1, c.colpos, c.collist);
    --*c.nc;
    int unz = 0;
    for (int t = a->ptrb[jbest]; t < a->ptre[jbest]; ++t) {
      const int q = c.rowpos[a->sub[t]];
      if (q >= c.nr) continue;
      cvec[q] = a->val[t];
      ulist[unz++] = q;
    }
    // Puts column jbest in the place of the artificial at position p. On 0 the factor is ready for
    // the next row; any other code is handed to pivlp_prolresp, which reports in refac whether it
    // factored afresh.
    int code = lu_update(0, c.lf, p, p, &unz, cvec, ulist, umark, pw, cw);
    for (int q = 0; q < c.nr; ++q) cvec[q] = 0.0;
    if (code == 0) continue;
    if (code == 14 && c.loglevel >= 7)
      printf("Block reduce. %-8s: %-10d  %-8s: %-10d\n", "numcon", m, "nred", 0);
    // A second round is made only if artificials were inserted and umax is at least 1e12 times
    // umin, as with umin = 1e-7 and umax = 1e6.
    for (int round = 0; round < 2; ++round) {
      int nart = 0, refac = 0;
      int r = pivlp_prolresp(c.eh, 0, c.nr, c.nr, c.rowlist, c.rowpos, c.acol, c.bas, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 0, c.lf, &nart, fiwsz,
                             fiw, dwsz, dw, code, &refac);
      if (r) {
        result = 1;
        break;
      }
      if (!refac) break;
      pivlp_mvartrow(c.eh, c.nr, c.rowlist, c.bas);
      ninsart += nart;
      if (nart == 0) break;
      raise_threshold(c.lf);
      double umin, umax;
      lu_getminmaxu(c.lf, &umin, &umax);
      if (umax < 1.0e12 * umin) break;
      if (c.loglevel) printf("Refactor due to numerical instability.\n");
      code = 14;
    }
    if (c.loglevel >= 7) {
      printf("%-8s: %-10d\n", "num(art)", done + 1);
      printf("%-8s: %-10d\n", "ins(art)", ninsart);
    }
    ivec_zero(2 * n + 2 * m, flag);
    std::fill(dw, dw + n + 2 * m, 0.0);
    if (!result) {
      lindep_printlustat(c.loglevel >= 7 ? c.loglevel : 0, c.lf);
      // The basis may have changed, so the front parts of the rows are built anew.
      prf_compress(c, nbas, flag);
    }
  }
  if (c.loglevel >= 2) syspri_end(nullptr, "Pivotting", nullptr);
  return result;
}

/* Active rows with a structural entry first (present order), then the
 * artificial rows by increasing count of entries in active columns, the
 * row bucketed last first within a count.  iw[2m + n + 1]. */
void lindep_reorder(pivctx &c, int *iw) {
  const int m = c.m, n = c.n, nr = c.nr;
  pivlp_mvartrow(c.eh, nr, c.rowlist, c.bas);
  int *key = iw, *next = key + m, *head = next + m, *order = head + n + 1;
  for (int k = 0; k <= n; ++k) head[k] = m;
  int cnt = 0;
  for (int k = 0; k < nr; ++k) {
    const int i = c.rowlist[k];
    if (!is_art(c.bas[i])) {
      order[cnt++] = i;
      continue;
    }
    int nk = 0;
    for (int t = c.arow->ptrb[i]; t < c.arow->ptre[i]; ++t)
      if (c.colpos[c.arow->sub[t]] < *c.nc) ++nk;
    key[i] = nk;
    // Insertion at the front of the chain for count nk: artificial rows 3, 5, 6 met in this order
    // with counts 2, 0, 2 come out as 5, 6, 3.
    next[i] = head[nk];
    head[nk] = i;
  }
  for (int k = 0; k <= n; ++k)
    for (int i = head[k]; i != m; i = next[i]) order[cnt++] = i;
  if (cnt != nr) LINDEP_FATAL(c.eh, "%s", "");
  // New positions make an earlier factor useless, so lindep_find factors right after this.
  for (int k = 0; k < nr; ++k) {
    c.rowlist[k] = order[k];
    c.rowpos[order[k]] = k;
  }
}

/* The whole search: crashes, reorder, refactorization and the pivoting of
 * the rows still artificial; the listed rows go to iw[0..m). */
int lindep_find(pivctx &c, int *numdep, int *deplist, int iwsz, int *iw, int dwsz, double *dw) {
  const int m = c.m, n = c.n;
  if (iwsz < lindep_iwsze(m, n))
    syserr_workspace(c.eh, "lindep", "lindep_find", 1, 0, lindep_iwsze(m, n), iwsz);
  if (dwsz < n + 2 * m) syserr_workspace(c.eh, "lindep", "lindep_find", 0, 1, n + 2 * m, dwsz);
  // The start is the identity matrix, a nonsingular basis in which each active row holds its own
  // artificial.
  for (int k = 0; k < c.nr; ++k) c.bas[c.rowlist[k]] = basis{PIV_ART, c.rowlist[k]};

  lindep_simplecrash(c.eh, c.loglevel, m, c.tolapiv, n, &c.nr, c.nc, c.rowpos, c.rowlist,
                     c.colpos, c.collist, c.arow, c.acol, c.bas, numdep, deplist, iwsz, iw);
  int r = lindep_crash2(c.eh, c.loglevel, m, n, c.nr, c.nc, c.rowpos, c.rowlist, c.colpos,
                        c.collist, c.arow, c.acol, c.bas, c.lf, iwsz, iw, dwsz, dw);
  if (r) return r;
  lindep_reorder(c, iw);

  int nart = 0;
  r = refactor(c, &nart, iwsz - m, iw + m, dwsz, dw);
  if (nart > 0) {
    raise_threshold(c.lf);
    if (c.loglevel) printf("Refactor due to numerical instability.\n");
  }
  // The list follows rowlist, where lindep_reorder put artificial rows by rising count, and
  // lindep_pivot starts at its end. Rows with more active columns are thus in general tried first.
  int nlist = 0;
  for (int k = 0; k < c.nr; ++k)
    if (is_art(c.bas[c.rowlist[k]])) iw[nlist++] = c.rowlist[k];
  if (c.loglevel >= 7) {
    printf("%-8s: %-10d %-8s: %-10d %-8s: %-10d\n", "numcon", c.nr, "num(art)", nlist, "blksze",
           0);
    lindep_printlustat(c.loglevel, c.lf);
  }
  std::fill(dw, dw + n + 2 * m, 0.0);
  if (r) return 10;
  // The list occupies the first m ints of iw, so the pivoting gets the space behind it.
  return lindep_pivot(c, nlist, iw, numdep, deplist, iwsz - m, iw + m, dwsz, dw);
}

}  // namespace

// For m = 10 and n = 20 the two terms are 60 + 20 + 1 = 81 and 20 + 70 + 2 + 60 = 152, so 152 is
// returned. The sums are formed in 64 bits so that large sizes do not overflow before the cap.
int lindep_iwsze(int m, int n) {
  const int64_t M = m, N = n;
  const int64_t d = std::max(3 * N + 2 * M + 1, N + 7 * M + 2 + std::max(6 * M, N));
  return (int)std::min<int64_t>(d, INT32_MAX);
}

void lindep_printlustat(int loglevel, lufactor *lf) {
  if (loglevel < 2) return;
  const lustat *st = lu_getstat(lf);
  printf("%-8s: %-10d %-8s: %-10d %-8s: %-10d", "nnz(bas)", st->nnzbas, "nnz(l)", st->nnzl,
         "nnz(u)", st->nnzu);
  char tme[32];
  snprintf(tme, sizeof tme, "%.2f", st->tmefac / 1000.0);
  printf(" %-8s: %-s\n", "tme(fac)", tme);
  if (loglevel >= 10) {
    double umin = 0.0, umax = 0.0;
    lu_getminmaxu(lf, &umin, &umax);
    printf("%-8s: %-10.2e %-8s: %-10.2e\n", "min(u)", umin, "max(u)", umax);
  }
}

int lindep_simplecrash(errhdl *eh, int loglevel, int m, double tolapiv, int n, int *nr, int *nc,
                       int *rowpos, int *rowlist, int *colpos, int *collist, const spmat *arow,
                       const spmat *acol, basis *bas, int *numdep, int *deplist, int iwsz,
                       int *iw) {
  syserr_chkworkspace(eh, "lindep", __func__, __LINE__, 1, 0,
                      3 * (int64_t)n + 2 * (int64_t)m + 1, iwsz);
  if (loglevel >= 6) syspri_begin(nullptr, "Simple crash");
  // Room for n columns is enough on the stack: counts only fall, so a column reaches count 1, and
  // is pushed, at most once.
  int *rcnt = iw, *ccnt = rcnt + m, *head = ccnt + n, *next = head + n + 1, *stack = next + m;
  // n + 1 lies outside the buckets 0..n and marks a row that takes no part.
  for (int i = 0; i < m; ++i) rcnt[i] = n + 1;
  ivec_zero(n, ccnt);
  for (int k = 0; k < *nr; ++k) {
    const int i = rowlist[k];
    if (i < 0 || i >= m) LINDEP_FATAL(eh, "i>=numcon");
    int cnt = 0;
    for (int t = arow->ptrb[i]; t < arow->ptre[i]; ++t) {
      const int j = arow->sub[t];
      if (j < 0 || j >= n) {
        printf("\ni=%d  j=%d", i, j);
        LINDEP_FATAL(eh, "j>=numvar");
      }
      if (colpos[j] < *nc) {
        ++cnt;
        ++ccnt[j];
      }
    }
    rcnt[i] = cnt;
  }
  // A row without entries in active columns is dependent at once. k stays put after the swap
  // because an unseen row has come to its position.
  for (int k = 0; k < *nr;) {
    const int i = rowlist[k];
    if (rcnt[i] != 0) {
      ++k;
      continue;
    }
    if (loglevel) printf("Linear dependent row: %d\n", i);
    deplist[(*numdep)++] = i;
    rcnt[i] = n + 1;
    swap_items(k, *nr - 1, rowpos, rowlist);
    --*nr;
  }
  // *nr shrinks further while rows are covered and is set back to this value at the end: only the
  // empty rows leave for good.
  const int nrkeep = *nr;

  int sp = 0;
  for (int k = 0; k < *nc; ++k)
    if (ccnt[collist[k]] == 1) stack[sp++] = collist[k];
  ivec_buckets(m, n, rcnt, head, next);

  /* Row i leaves the active rows; its columns lose a count. */
  auto drop_row = [&](int i) {
    swap_items(rowpos[i], *nr - 1, rowpos, rowlist);
    --*nr;
    for (int t = arow->ptrb[i]; t < arow->ptre[i]; ++t) {
      const int j = arow->sub[t];
      // Columns that were not active at the start have count 0, which must not go negative.
      if (ccnt[j] == 0) continue;
      if (--ccnt[j] == 1 && colpos[j] < *nc) stack[sp++] = j;
    }
  };

  int ncrash = 0, cur = n;
  for (;;) {
    while (sp > 0) {
      const int j = stack[--sp];
      // An entry can be stale: the column's last active row may have been dropped since the push,
      // which leaves count 0.
      if (ccnt[j] != 1 || colpos[j] >= *nc) continue;
      ++ncrash;
      int t = acol->ptrb[j];
      while (t < acol->ptre[j] && rowpos[acol->sub[t]] >= *nr) ++t;
      if (t == acol->ptre[j]) {
        printf("\nj=%d", j);
        printf("  jinv[j]=%d", colpos[j]);
        printf("  numvarc=%d", *nc);
        for (int s = acol->ptrb[j]; s < acol->ptre[j]; ++s)
          printf("\n  %d %e", acol->sub[s], acol->val[s]);
        LINDEP_FATAL(eh, "Not found");
      }
      // The column stays active but is not tried again in this crash. With tolapiv = 1e-8 an entry
      // of 5e-7 is too small, since the bound is 1e-6.
      if (std::fabs(acol->val[t]) <= 100.0 * tolapiv) continue;
      const int i = acol->sub[t];
      if (!is_art(bas[i])) LINDEP_FATAL(eh, "Not an artificial is leaving");
      // The other rows of column j have already left, so the structural columns, taken in the
      // order of entering, form a triangular matrix.
      bas[i] = basis{PIV_STR, j};
      swap_items(colpos[j], *nc - 1, colpos, collist);
      --*nc;
      drop_row(i);
    }
    // No singleton is left, so an active row with the highest starting count is given up. It keeps
    // its artificial, and its removal may create new singletons. The buckets are not updated; rows
    // that have already left are skipped.
    int i = m;
    while (cur > 0) {
      i = head[cur];
      if (i == m) {
        --cur;
        continue;
      }
      head[cur] = next[i];
      if (rowpos[i] < *nr) break;
      i = m;
    }
    if (cur == 0 || i == m) break;
    drop_row(i);
  }
  *nr = nrkeep;
  if (loglevel >= 7) printf("%-8s: %-10d\n", "ncrash", ncrash);
  if (loglevel >= 6) syspri_end(nullptr, "Simple crash", nullptr);
  return 0;
}

int lindep_crash2(errhdl *eh, int loglevel, int m, int n, int nr, int *nc, const int *rowpos,
                  const int *rowlist, int *colpos, int *collist, const spmat *arow,
                  const spmat *acol, basis *bas, lufactor *lf, int iwsz, int *iw, int dwsz,
                  double *dw) {
  if (iwsz < m + n) LINDEP_FATAL(eh, "Work space (integer)");
  if (loglevel >= 6) syspri_begin(nullptr, "Factor based crash");
  int *ccnt = iw, *code = ccnt + n;
  ivec_zero(n, ccnt);
  // The counts are taken once, over the active rows, and serve as the sparsity measure in both
  // passes.
  for (int k = 0; k < nr; ++k) {
    const int i = rowlist[k];
    for (int t = arow->ptrb[i]; t < arow->ptre[i]; ++t)
      if (colpos[arow->sub[t]] < *nc) ++ccnt[arow->sub[t]];
  }
  int result = 0;
  for (int pass = 0; pass < 2 && !result; ++pass) {
    int nart = 0;
    for (int k = 0; k < nr; ++k)
      if (is_art(bas[rowlist[k]])) ++nart;
    if (loglevel >= 7) printf("%-8s: %-10d\n", "num(art)", nart);
    if (nart < 201) break;
    pivlp_mvartrow(eh, nr, rowlist, bas);
    for (int k = 0; k < nr; ++k) {
      const int r = rowlist[k];
      if (!is_art(bas[r])) continue;
      int jbest = -1;
      for (int t = arow->ptrb[r]; t < arow->ptre[r]; ++t) {
        const int j = arow->sub[t];
        if (colpos[j] >= *nc || std::fabs(arow->val[t]) < 0.001 || ccnt[j] >= m) continue;
        if (jbest < 0 || ccnt[j] < ccnt[jbest]) jbest = j;
      }
      if (jbest < 0) continue;
      bas[r] = basis{PIV_STR, jbest};
      // Leaving at once keeps a later row from proposing the same column.
      swap_items(colpos[jbest], *nc - 1, colpos, collist);
      --*nc;
    }
    // The tolerance and nol are changed for this trial factorization only and are restored
    // whatever it returns.
    const double pivtol = lu_gettol(lf, 1);
    const int nol = lf->nol;
    lu_puttol(lf, 1, 0.001);
    lu_putnol(lf, 1);
    int r = pivlp_factor1(eh, nr, nr, rowlist, rowpos, acol, 1, bas, lf, iwsz - m - n,
                          code + m, dwsz, dw);
    lu_puttol(lf, 1, pivtol);
    lu_putnol(lf, nol);
    if (r == 0 || r == 13) {
      /* every structural column returns; those that pivoted leave again at
       * the row of their pivot */
      for (int k = 0; k < nr; ++k) {
        const basis &e = bas[rowlist[k]];
        // Factor column k is the variable basic at the row of position k. It is saved because the
        // next loop overwrites bas while it still needs the old columns.
        code[k] = e.vt == PIV_STR ? e.j : -1;
        if (e.vt == PIV_STR && colpos[e.j] >= *nc) {
          swap_items(colpos[e.j], *nc, colpos, collist);
          ++*nc;
        }
      }
      for (int k = 0; k < nr; ++k) {
        int jc;
        double v;
        lu_getpivrow(lf, k, &jc, &v);
        const int row = rowlist[k];
        // A row without a pivot, or whose pivot column is an artificial, gets its own artificial.
        // If position 0 pivoted on factor column 2, its row takes code[2], the column formerly
        // basic at position 2.
        if (jc >= nr || code[jc] < 0) {
          bas[row] = basis{PIV_ART, row};
          continue;
        }
        const int j = code[jc];
        bas[row] = basis{PIV_STR, j};
        swap_items(colpos[j], *nc - 1, colpos, collist);
        --*nc;
      }
      lindep_printlustat(loglevel >= 7 ? loglevel : 0, lf);
    } else {
      result = r == 9 ? 1 : 10;
    }
    lu_clrisfac(lf);
  }
  if (loglevel >= 6) syspri_end(nullptr, "Factor based crash", nullptr);
  return result;
}

int lindep_check1(memman *mm, errhdl *eh, int loglevel, double tolaij, double tolapiv,
                  double tolres, int m, int n, int *nr, int *nc, int *rowpos, int *rowlist,
                  int *colpos, int *collist, spmat *arow, const spmat *acol, const double *rhs,
                  basis *bas, double *xb, double *yd, int *numdep, int *deplist, double *cond,
                  int iwsz, int *iw, int dwsz, double *dw) {
  if (loglevel) {
    syspri_begin(nullptr, "Checking for linearly dependent rows");
    if (loglevel >= 2) {
      printf("%-8s: %-10d  %-8s: %-10d\n", "numcon", *nr, "numvar", *nc);
      printf("%-8s: %-10.1e  %-8s: %-10.1e\n", "tolaij", tolaij, "tolapiv", tolapiv);
    }
  }
  *numdep = 0;
  if (cond) *cond = 0.0;
  if (*nr == 0) {
    if (loglevel) syspri_end(nullptr, "Checking for linearly dependent rows", nullptr);
    return 0;
  }
  lufactor *lf = nullptr;
  int r = lu_make(mm, eh, m, m, &lf);
  if (r) {
    if (loglevel) syspri_end(nullptr, "Checking for linearly dependent rows", nullptr);
    return r == 9 ? 1 : 12;
  }
  pivctx c{eh, loglevel, m, n, *nr, nc, rowpos, rowlist, colpos, collist, arow, acol, bas, lf,
           tolapiv};
  r = lindep_find(c, numdep, deplist, iwsz, iw, dwsz, dw);
  // Round 0 normally ends the work. If its factor is rank deficient, artificials are inserted, the
  // rows that newly hold one are pivoted again and round 1 factors once more; a second deficiency
  // gives 10.
  for (int round = 0; round < 2 && !r; ++round) {
    pivlp_mvartrow(eh, c.nr, rowlist, bas);
    // Without rhs and xb there is nothing to solve, so the final factorization is left out and
    // cond comes from the last factor of the search.
    if (!rhs || !xb) break;
    const int k = c.nr;
    int f = pivlp_factor1(eh, k, k, rowlist, rowpos, acol, 1, bas, lf, iwsz, iw, dwsz, dw);
    if (f) {
      r = f == 9 ? 1 : 10;
      break;
    }
    int rank = 0;
    lu_getrank(lf, &rank);
    if (rank < k) {
      if (round == 1) {
        r = 10;
        break;
      }
      int rc = 0;
      pivlp_insart(eh, 0, lf, k, k, rowlist, 0, bas, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, iwsz, iw, &rc);
      if (rc) {
        r = 10;
        break;
      }
      pivlp_mvartrow(eh, k, rowlist, bas);
      int *isdep = iw, *list = iw + m;
      ivec_zero(m, isdep);
      // Rows already recorded must not enter deplist twice.
      for (int d = 0; d < *numdep; ++d) isdep[deplist[d]] = 1;
      int nlist = 0;
      for (int q = 0; q < k; ++q) {
        const int i = rowlist[q];
        if (is_art(bas[i]) && !isdep[i]) list[nlist++] = i;
      }
      /* the list moves to the front, where lindep_pivot keeps its counts
       * beyond it */
      for (int q = 0; q < nlist; ++q) iw[q] = list[q];
      r = lindep_pivot(c, nlist, iw, numdep, deplist, iwsz - m, iw + m, dwsz, dw);
      continue;
    }
    double *b = dw, *x = dw + m;
    for (int q = 0; q < k; ++q) {
      // b and x go by position in rowlist; the results are scattered back to row numbers.
      b[q] = rhs[rowlist[q]];
      x[q] = 0.0;
    }
    lu_ftran(lf, b, x);
    for (int q = 0; q < k; ++q) xb[rowlist[q]] = x[q];
    for (int i = 0; i < m; ++i) yd[i] = 0.0;
    for (int q = 0; q < k; ++q) b[q] = x[q] = 0.0;
    for (int d = 0; d < *numdep; ++d) {
      const int i = deplist[d];
      // Empty rows lie behind the first k positions and are handled after the solve.
      if (rowpos[i] >= k) continue;
      if (xb[i] > tolres) x[rowpos[i]] = 1.0;
      else if (xb[i] < -tolres) x[rowpos[i]] = -1.0;
    }
    // B'y = s gives y'b = y'Bx = s'x, so residuals 0.3 and -0.2 beyond tolres make y'b = 0.3 + 0.2
    // = 0.5.
    lu_btran(lf, x, b);
    for (int q = 0; q < k; ++q) {
      yd[rowlist[q]] = b[q];
      b[q] = x[q] = 0.0;
    }
    /* an empty row's residual is its right-hand side, and its own unit
     * multiplier proves an inconsistency */
    for (int d = 0; d < *numdep; ++d) {
      const int i = deplist[d];
      if (rowpos[i] < k) continue;
      xb[i] = rhs[i];
      if (rhs[i] > tolres) yd[i] = 1.0;
      else if (rhs[i] < -tolres) yd[i] = -1.0;
    }
    break;
  }
  *nr = c.nr;
  lindep_printlustat(loglevel, lf);
  if (r == 0 && cond) {
    double umin = 0.0, umax = 0.0;
    lu_getminmaxu(lf, &umin, &umax);
    *cond = umax > 0.0 ? umin / umax : 0.0;
  }
  // Failures after lu_make leave the loop by break or end it through r, so lf is released for them
  // too.
  lu_free(&lf);
  if (loglevel) syspri_end(nullptr, "Checking for linearly dependent rows", nullptr);
  return r;
}
