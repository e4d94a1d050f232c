/*
 * Builds a starting basis and its factorization for a chosen set of rows. With ordflag set, a
 * transversal block pairs rows with structural columns and crash_greedy looks for columns for the
 * rows left over. A first factorization then shows which entries really get pivots,
 * crash_alongpivots rewrites bas to match, and up to two further factorizations repair a deficient
 * rank with artificials. The steps share bas, the status arrays orsk and ocsk, and iws, which each
 * step reuses as scratch. Failures that are not fatal set inf->result to 1.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/syspri.h"
#include "misc/prque.h"
#include "optimize/optdef.h"
#include "order/blkord.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfcrash", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Greedy pivots are taken only from entries at least this large. */
constexpr double CRASH_MINPIV = 1.0e-6;

// An artificial belongs to the row of its own index; crash_greedy requires this of each row it
// handles, and stops with a fatal error otherwise.
inline bool own_artificial(const basis &e, int i) { return e.vt == PIV_ART && e.j == i; }

/* Structural candidates on the rows rows[blksze..nrows) that the
 * transversal block left, greedily by a queue of the rows keyed by their
 * number of candidates: a row of fewest candidates takes its candidate of
 * shortest column.  0, or 1 when the queue cannot be made. */
int crash_greedy(memman *mm, errhdl *eh, int m, int nrows, int n, int blksze, const int *rows,
                 const int *inew, const spmat *arow, const spmat *acol, basis *bas,
                 const int *orsk, int *ocsk, int iwsze, int *iws) {
  // The first m integers hold the scores and the queue gets the rest, n + 3m + 2 being its need.
  // With m = 10 and n = 20 that is 10 + 52 = 62, the same total that prf_crashbasis checks.
  int *score = iws;
  for (int p = blksze; p < nrows; ++p) {
    const int i = rows[p];
    if (!own_artificial(bas[i], i)) {
      printf("\nnrow=%d  i=%d", nrows, i);
      PRF_FATAL(eh, "Basis variable is not an artificial varaible");
    }
    // A superbasic status marks a candidate. Small entries and the row's own slack count too,
    // although only structurals of sufficient size can be chosen later, so a positive score does
    // not promise a pivot.
    int s = 0;
    for (int k = arow->ptrb[i]; k < arow->ptre[i]; ++k)
      if (ocsk[arow->sub[k]] == OPT_SK_SUPBAS) ++s;
    if (orsk && orsk[i] == OPT_SK_SUPBAS) ++s;
    score[i] = std::min(s, n + 1);
  }
  prque *q = pq_makebare(mm, eh);
  if (!q) return 1;
  const int64_t qneed = (int64_t)n + 3 * (int64_t)m + 2;
  const int len = (int)std::min<int64_t>(qneed, (int64_t)iwsze - m);
  if (!pq_setup(q, m, n + 1, len, iws + m)) {
    pq_free(&q);
    syserr_workspace(eh, "prfcrash", __func__, 1, 0, qneed, (int64_t)iwsze - m);
  }
  for (int p = blksze; p < nrows; ++p) {
    const int i = rows[p];
    if (!own_artificial(bas[i], i)) PRF_FATAL(eh, "basis diff art2");
    pq_putp(q, i, score[i]);
  }
  while (pq_tomin(q)) {
    int i, pr;
    pq_get(q, &i, &pr);
    pq_remove(q, i);
    if (pr == 0) continue; /* keeps its artificial */
    // Among columns of lengths 5, 2 and 2 the first one of length 2 wins, as only a strictly
    // shorter column replaces the best so far.
    int best = -1, bestlen = 0;
    for (int k = arow->ptrb[i]; k < arow->ptre[i]; ++k) {
      const int j = arow->sub[k];
      if (ocsk[j] != OPT_SK_SUPBAS || std::fabs(arow->val[k]) < CRASH_MINPIV) continue;
      const int len = acol->ptre[j] - acol->ptrb[j];
      if (best < 0 || len < bestlen) {
        best = j;
        bestlen = len;
      }
    }
    // All remaining entries were too small or taken, so the artificial stays.
    if (best < 0) continue;
    bas[i] = basis{PIV_STR, best};
    // No longer superbasic, so no later row can choose this column.
    ocsk[best] = OPT_SK_BAS;
    // Each waiting row that contains the chosen column has lost one candidate. Rows already out of
    // the queue or at zero are passed over, which keeps priorities from going negative.
    for (int k = acol->ptrb[best]; k < acol->ptre[best]; ++k) {
      const int r = acol->sub[k];
      if (r == i || q->priority[r] == q->nilp || q->priority[r] == 0) continue;
      if (inew[r] >= blksze && inew[r] < nrows) pq_decp(q, r, 1);
    }
  }
  pq_free(&q);
  return 0;
}

/* Each row's entry goes to the row of its pivot; rows without a pivot get
 * their artificials.  code[] holds per row: the slack's row, m + the
 * structural column, or m + n for an artificial. */
void crash_alongpivots(int m, int nrows, int n, const int *rows, basis *bas, lufactor *lf,
                       int *code, int *orsk, int *ocsk) {
  // The old entries are saved first because the next loop overwrites bas while still looking up
  // other rows. With m = 3 and n = 4, the slack of row 2 gives 2, column 1 gives 4 and an
  // artificial gives 7.
  for (int p = 0; p < nrows; ++p) {
    const basis &e = bas[rows[p]];
    code[rows[p]] = e.vt == PIV_ART ? m + n : e.vt == PIV_SLK ? e.j : m + e.j;
  }
  for (int k = 0; k < nrows; ++k) {
    int col;
    double v;
    lu_getpivrow(lf, k, &col, &v);
    basis &e = bas[rows[k]];
    // A column index equal to nrows marks a row without a pivot.
    if (col == nrows) {
      e = basis{PIV_ART, rows[k]};
      continue;
    }
    const int cd = code[rows[col]];
    if (cd < m)
      e = basis{PIV_SLK, cd};
    else if (cd < m + n)
      e = basis{PIV_STR, cd - m};
  }
  // Statuses are set only once bas is final, so a column that lost its place is not marked basic
  // here.
  for (int k = 0; k < nrows; ++k) {
    const basis &e = bas[rows[k]];
    if (e.vt == PIV_SLK && orsk) orsk[e.j] = OPT_SK_BAS;
    if (e.vt == PIV_STR) ocsk[e.j] = OPT_SK_BAS;
  }
}

/* The element store down to 1.5 times the factor plus 3m; 0, or 1 when
 * no smaller store can be had. */
int crash_trim(int m, lufactor *lf) {
  const lustat *st = lu_getstat(lf);
  const int64_t s = (int64_t)st->nnzl + st->nnzu;
  // With m = 100 and 1000 nonzeros in L and U together, this asks for 300 + 1500 = 1800 elements;
  // if that is refused, the fallback asks for 1100.
  const int64_t want = 3 * (int64_t)m + s + s / 2;
  if (lu_getwsze(lf) <= want) return 0;
  if (lu_putwsze(lf, (int)std::min<int64_t>(want, INT32_MAX)) == 0) return 0;
  const int64_t least = (int64_t)st->nnzl + m + st->nnzu;
  return lu_putwsze(lf, (int)std::min<int64_t>(least, INT32_MAX)) == 0 ? 0 : 1;
}

}  // namespace

void prf_crashbasis(memman *mm, errhdl *eh, const prfpar *par, int ordflag, int m, int nrows,
                    int n, int *rows, int *inew, int ncand, int *cand, const spmat *arow,
                    const spmat *acol, basis *bas, int *orsk, int *ocsk, lufactor *lf,
                    prfinf *inf, int iwsze, int *iws, int rwsze, double *rws) {
  cputimer start;
  timeext_start(&start);
  if (par->loglevel > 3) syspri_begin(nullptr, "Crash");
  // The first term serves crash_greedy, the second the block search, which is given 4 * nrows
  // integers.
  if ((int64_t)iwsze < std::max<int64_t>((int64_t)n + 4 * (int64_t)m + 2, 4 * (int64_t)nrows))
    PRF_FATAL(eh, "Work space (integer)");
  // Kept so that the looser or tighter value set for the first factorization can be undone.
  const double pivtol = lu_gettol(lf, 1);

  bool done = false;
  if (ordflag) {
    cputimer t0;
    timeext_start(&t0);
    blkord_appmaxtran(eh, acol, nrows, rows, inew, ncand, cand, nullptr,
                      (int)std::min<int64_t>((int64_t)m + n, iwsze), iws);
    int tran;
    const int blksze = blkord_maxlwrsqblk(eh, acol, nrows, rows, inew, ncand, cand, nullptr, &tran,
                                          (int)std::min<int64_t>(4 * (int64_t)nrows, iwsze), iws);
    if (par->loglevel > 4) {
      cputimer t;
      timeext_elapsed(&t, nullptr, &t0);
      syspri_padstr(nullptr, -8, "Blkord.");
      syspri_intitem(nullptr, 8, "maxtran", 8, tran);
      syspri_intitem(nullptr, 8, "blksze", 8, blksze);
      syspri_timeitem(nullptr, 8, "tme", 8, &t);
      syspri_newline(nullptr);
    }
    // After the block search, position k of rows and of cand form a pair. Marking these columns
    // basic hides them from crash_greedy, which takes superbasic ones only.
    for (int k = 0; k < blksze; ++k) {
      bas[rows[k]] = basis{PIV_STR, cand[k]};
      ocsk[cand[k]] = OPT_SK_BAS;
    }
    if (ncand > blksze &&
        crash_greedy(mm, eh, m, nrows, n, blksze, rows, inew, arow, acol, bas, orsk, ocsk, iwsze,
                     iws)) {
      inf->result = 1;
      done = true;
    }
    if (!done) {
      /* the factorization decides which of them stay basic */
      for (int p = 0; p < nrows; ++p)
        if (bas[rows[p]].vt == PIV_STR) ocsk[bas[rows[p]].j] = OPT_SK_SUPBAS;
      if (nrows == m)
        for (int i = 0; i < m; ++i) rows[i] = inew[i] = i;
      lu_puttol(lf, 1, 1.0e-3);
    }
  }

  if (!done) {
    /* Without the artificials the rows left without a structural or slack
     * pivot are found cheaply. */
    int code = pivlp_factor1(eh, m, nrows, rows, inew, acol, 0, bas, lf, iwsze, iws, rwsze, rws);
    // Restored before the code is examined, so the later factorizations start from the caller's
    // tolerance.
    lu_puttol(lf, 1, pivtol);
    lu_putnol(lf, 0);
    lu_putdropu(lf, 0);
    if (code == 0 || code == 13) {
      crash_alongpivots(m, nrows, n, rows, bas, lf, iws, orsk, ocsk);
      prf_prtlustat(par, lf, 4);
      if (crash_trim(m, lf)) inf->result = 1;
      // A nonzero result, whether from crash_trim or already present on entry, skips these rounds.
      for (int round = 0; round < 2 && inf->result == 0; ++round) {
        code = pivlp_factor1(eh, m, nrows, rows, inew, acol, 1, bas, lf, iwsze, iws, rwsze, rws);
        prf_prtlustat(par, lf, 4);
        if (code == 9 || code == 12) {
          inf->result = 1;
        } else if (code == 0 || code == 13) {
          int rank;
          lu_getrank(lf, &rank);
          // Only full rank together with code 0 ends the loop early; otherwise artificials are
          // inserted and the next round, if one is left, factorizes the changed basis.
          if (rank >= nrows && code == 0) break;
          int rc;
          const int nart = pivlp_insart(eh, 0, lf, m, nrows, rows, 0, bas, orsk, ocsk, nullptr,
                                        nullptr, nullptr, nullptr, iwsze, iws, &rc);
          if (rc) {
            inf->result = 1;
            break;
          }
          if (nart > 0 && par->loglevel > 2)
            syspri_printf(par->logstream, "Insert %d artificials in the initial basis.\n", nart);
          prf_raisepivtrh(lf);
        } else {
          PRF_FATAL(eh, "%s", "");
        }
      }
    } else if (code == 9 || code == 12) {
      inf->result = 1;
    } else {
      PRF_FATAL(eh, "%s", "");
    }
  }

  if (par->loglevel > 9 && lu_getisfac(lf)) {
    double umin, umax;
    lu_getminmaxu(lf, &umin, &umax);
    printf("umin=%e umax=%e\n", umin, umax);
  }
  if (par->loglevel > 3) {
    cputimer t;
    timeext_elapsed(&t, nullptr, &start);
    syspri_end(nullptr, "Crash", &t);
  }
}
