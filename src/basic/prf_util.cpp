/*
 * Small helpers for purification that repair status keys, count nonzeros, rearrange basis entries
 * and handle LU statistics and tolerances. The counting routines work on column ranges ptrb to
 * ptre and write their results by original index, not by position. prf_homeslacks relies on
 * prf_swapbasis to reorder the basis list in place.
 */
#include <algorithm>
#include <cstdio>
#include <utility>

#include "basic/prf.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfutil", __func__, __LINE__, __VA_ARGS__)

// A column left super-basic although its input key was nonbasic gets that key back, for example
// OPT_SK_LOW.
void prf_chkstakeys(int m, int n, const int *irsk, const int *icsk, int *orsk, int *ocsk) {
  if (irsk) PRF_FATAL(nullptr, "%s", "");
  for (int j = 0; j < n; ++j)
    if (ocsk[j] == OPT_SK_SUPBAS && icsk[j] != OPT_SK_BAS && icsk[j] != OPT_SK_SUPBAS)
      ocsk[j] = icsk[j];
}

int prf_nzinsubcol(const spmat *a, int j, int limit, const int *pos) {
  int cnt = 0;
  for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
    if (pos[a->sub[k]] < limit) ++cnt;
  return cnt;
}

int prf_homeslacks(int count, const int *list, basis *bas) {
  for (int k = 0; k < count; ++k) {
    const int p = list[k];
    // Each swap puts one unit column into its own row, so the loop ends. If bas[2] holds slack 5
    // and bas[5] structural 7, one swap brings slack 5 home and stops with the structural at 2.
    while (bas[p].vt != PIV_STR && bas[p].j != p) {
      const int row = bas[p].j;
      /* the row holds its own unit column already: exchanging would only
       * swap the two for ever */
      if (bas[row].vt != PIV_STR && bas[row].j == row) break;
      prf_swapbasis(p, row, bas);
    }
  }
  return count;
}

void prf_nznotfixed(int nvec, const spmat *a, const int *key, int listlen, const int *list,
                    int *counts) {
  // A list at least nvec long is ignored and all vectors are counted; with a shorter one, the
  // counts of unlisted vectors stay untouched.
  const bool all = listlen >= nvec;
  const int cnt = all ? nvec : listlen;
  for (int t = 0; t < cnt; ++t) {
    const int v = all ? t : list[t];
    int c = 0;
    for (int k = a->ptrb[v]; k < a->ptre[v]; ++k)
      if (key[a->sub[k]] != OPT_SK_FIX) ++c;
    counts[v] = c;
  }
}

void prf_nzinrowofbas(errhdl *eh, int m, const spmat *acol, const basis *bas, int nrowc,
                      const int *rows, const int *inew, int *counts) {
  if (nrowc > m) PRF_FATAL(eh, "nrowc>nrow");
  // In a proper subproblem only the counts of the active rows are written, and nonzeros in other
  // rows are skipped. For nrowc == m neither rows nor inew is read.
  if (nrowc < m) {
    for (int p = 0; p < nrowc; ++p) counts[rows[p]] = 0;
    for (int p = 0; p < nrowc; ++p) {
      const basis &e = bas[rows[p]];
      if (e.vt == PIV_SLK || e.vt == PIV_ART) {
        if (inew[e.j] < nrowc) ++counts[e.j];
      } else if (e.vt == PIV_STR) {
        for (int k = acol->ptrb[e.j]; k < acol->ptre[e.j]; ++k)
          if (inew[acol->sub[k]] < nrowc) ++counts[acol->sub[k]];
      } else {
        printf("\nk=%d  iinv[k]=%d", p, rows[p]);
        PRF_FATAL(eh, "1. Unknown vt");
      }
    }
    return;
  }
  for (int i = 0; i < m; ++i) counts[i] = 0;
  for (int k = 0; k < m; ++k) {
    const basis &e = bas[k];
    if (e.vt == PIV_SLK || e.vt == PIV_ART) {
      ++counts[e.j];
    } else if (e.vt == PIV_STR) {
      for (int t = acol->ptrb[e.j]; t < acol->ptre[e.j]; ++t) ++counts[acol->sub[t]];
    } else {
      PRF_FATAL(eh, "2. Unknown vt");
    }
  }
}

void prf_prtlustat(const prfpar *par, lufactor *lf, int level) {
  if (par->loglevel <= level) return;
  const lustat *st = lu_getstat(lf);
  const cputimer t = st->tmefac;
  syspri_padstr(nullptr, -8, "Fac.");
  syspri_intitem(nullptr, 8, "|B|", 8, st->nnzbas);
  syspri_intitem(nullptr, 8, "|L|", 8, st->nnzl);
  syspri_intitem(nullptr, 8, "|U|", 8, st->nnzu);
  syspri_timeitem(nullptr, 8, "tme", 8, &t);
  syspri_newline(nullptr);
}

void prf_swapbasis(int i, int k, basis *bas) { std::swap(bas[i], bas[k]); }

void prf_raisepivtrh(lufactor *lf) {
  const double t = lu_gettol(lf, 2);
  // Doubles the tolerance within 0.1 to 0.9: 0.01 becomes 0.1, 0.2 becomes 0.4 and 0.6 becomes
  // 0.9.
  if (t < 0.9) lu_puttol(lf, 2, std::max(0.1, std::min(0.9, 2.0 * t)));
}
