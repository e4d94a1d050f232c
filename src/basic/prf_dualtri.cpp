/*
 * Splits the removal of super-basic entries from a dual basis into smaller subproblems. Rows are
 * selected by the size of their multiplier or reduced cost, the basis is brought to block lower
 * triangular form, and the list is worked off over leading parts of that form, each first reduced,
 * then given singleton columns for artificials, then cut into independent blocks that are
 * factorized and purified one by one. The subproblem is the leading numconc positions of rows,
 * with inew as its inverse. A nonzero result or prosta in inf stops further work.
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
#include "order/blkord.h"
#include "pivot/basord.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfdual", __func__, __LINE__, __VA_ARGS__)

namespace {

inline bool clear_codes(const prfinf *inf) { return inf->result == 0 && inf->prosta == 0; }

void item_str(const char *label) { syspri_stritem(nullptr, -10, label, 10, ""); }
void item_int(const char *label, int v) { syspri_intitem(nullptr, -10, label, 10, v); }

/* Exchanges positions a and b of the row list. */
inline void swaprows(int a, int b, int *rows, int *inew) {
  std::swap(rows[a], rows[b]);
  inew[rows[a]] = a;
  inew[rows[b]] = b;
}

}  // namespace

// Collects the rows whose basis entry has a dual value that should be zero but exceeds tau: the
// multiplier for an artificial, the reduced cost for a structural. Structurals that came in
// super-basic are exempt, and a slack is a fatal error. sbas needs room for count rows and keeps
// the order of list.
int prf_dualselect(errhdl *eh, double tau, const prfdprob *dp, int count, const int *list,
                   int *sbas) {
  int ns = 0;
  for (int t = 0; t < count; ++t) {
    const int r = list[t];
    const basis &e = dp->bas[r];
    bool sb;
    if (e.vt == PIV_ART)
      sb = std::fabs(dp->yb[e.j]) > tau;
    else if (e.vt == PIV_STR)
      sb = dp->icsk[e.j] != OPT_SK_SUPBAS && std::fabs(dp->w[e.j]) > tau;
    else
      PRF_FATAL(eh, "%s", "");
    if (sb) sbas[ns++] = r;
  }
  return ns;
}

void prf_dualblkred(errhdl *eh, const prfpar *par, int *numconc, int n, int *rows, int *inew,
                    int nsbas, int *sbas, const spmat *arow, const spmat *acol, basis *bas,
                    int iwsze, int *iws, int mapsze, int *map) {
  if (par->loglevel > 3) {
    item_str("Blk. red.");
    item_int("dim(B)", *numconc);
    item_int("|sbas|", nsbas);
    syspri_newline(nullptr);
  }
  // The return value is the number of positions that drop out, so later steps see a shorter
  // leading part: 120 rows with 50 removed leave *numconc = 70.
  const int red =
      basord_blklwr1(eh, 0, n, *numconc, inew, rows, nsbas, sbas, arow, acol, bas, iwsze, iws,
                     mapsze, map);
  *numconc -= red;
  if (par->loglevel > 3) {
    item_str("");
    item_int("dim(B11)", red);
    item_int("dim(B)", *numconc);
    syspri_newline(nullptr);
  }
}

// Orders the basis so that a row of B11 has entries only in basic columns at its own or earlier
// positions, and a column of B33 only in rows at its own or later positions. The *b11 leading and
// *b33 trailing positions are reported; the rest in between is not triangular.
void prf_dualdotrian(errhdl *eh, const prfdprob *dp, int numconc, int *rows, int *inew, int *b11,
                     int *b33, int iwsze, int *iws) {
  const int m = dp->m, n = dp->n;
  SYS_CHKWORKSPACE(eh, 1, 0, (int64_t)n + 2 * (int64_t)m, iwsze);
  int *map = iws, *cnt = iws + n, *stk = iws + n + m;
  basis *bas = dp->bas;
  const spmat *arow = dp->arow, *acol = dp->acol;
  const int *ocsk = dp->ocsk;

  prf_homeslacks(numconc, rows, bas);
  // numconc stands for "not in this subproblem", since no valid position reaches it.
  ivec_fill(n, numconc, map);
  for (int k = 0; k < numconc; ++k)
    if (bas[rows[k]].vt == PIV_STR) map[bas[rows[k]].j] = k;
  auto setmap = [&](int k) {
    if (bas[rows[k]].vt == PIV_STR) map[bas[rows[k]].j] = k;
  };
  prf_nzinrowofbas(eh, m, acol, bas, numconc, rows, inew, cnt);

  /* two stacks in one array: S from the bottom, A from the top */
  int ns = 0, na = 0;
  // The top stack grows downwards: with m = 5 the first push writes stk[4], and the pop with na =
  // 1 reads stk[5 - 1] again.
  auto push = [&](int v, bool art) {
    if (art)
      stk[m - 1 - na++] = v;
    else
      stk[ns++] = v;
  };
  auto isart = [&](int i) { return bas[i].vt == PIV_ART; };

  /* B11: row singletons from the top */
  for (int k = 0; k < numconc; ++k)
    if (cnt[rows[k]] == 1) push(rows[k], isart(rows[k]));
  int ltri1 = 0;
  // Artificials go first. The popped row has one unplaced basic entry left; its column is swapped
  // onto the row and the other rows of that column lose one count. Later columns thus have no
  // entry in a placed row.
  while (ns + na > 0) {
    const int i = na > 0 ? stk[m - na--] : stk[--ns];
    const int k = inew[i];
    if (k < ltri1 || rows[k] != i || cnt[i] != 1) {
      printf("\nk=%d  iinv[k]=%d", k, rows[k]);
      printf("\ni=%d", i);
      printf("\nltri1=%d", ltri1);
      printf("\nnrowc=%d", numconc);
      printf("\nnnzi[i]=%d", cnt[i]);
      PRF_FATAL(eh, "k<ltri1 || inv[k]!=i || nnzi[i]!=1");
    }
    if (bas[i].vt == PIV_STR) {
      int c = -1;
      for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) {
        const int j = arow->sub[q];
        if (ocsk[j] == OPT_SK_BAS && map[j] >= ltri1 && map[j] < numconc) {
          c = j;
          break;
        }
      }
      if (c < 0) PRF_FATAL(eh, "Singular(1)");
      const int crow = rows[map[c]];
      if (bas[crow].vt != PIV_STR || bas[crow].j != c) PRF_FATAL(eh, "invj error(1)");
      for (int q = acol->ptrb[c]; q < acol->ptre[c]; ++q) {
        const int r2 = acol->sub[q], p2 = inew[r2];
        if (p2 < ltri1 || p2 >= numconc) continue;
        if (--cnt[r2] == 1) push(r2, isart(r2));
      }
      if (bas[i].vt != PIV_STR) PRF_FATAL(eh, "Singular(2)");
      std::swap(bas[i], bas[crow]);
      // map gives positions, so it must follow each exchange of basis entries and each exchange of
      // rows; a stale value would make a placed column look unplaced.
      setmap(inew[i]);
      setmap(inew[crow]);
    }
    swaprows(k, ltri1, rows, inew);
    setmap(k);
    setmap(ltri1);
    if (rows[ltri1] != i) PRF_FATAL(eh, "iinv not as expected");
    ++ltri1;
  }

  /* B33: column singletons and artificials from the bottom; cnt is now
   * by position */
  ns = na = 0;
  for (int k = ltri1; k < numconc; ++k) {
    const basis &e = bas[rows[k]];
    if (e.vt == PIV_STR) {
      // Counting over all numconc positions is enough, because rows of B11 have no entry in the
      // columns that follow them. The same holds for the search for the singleton's row below.
      cnt[k] = prf_nzinsubcol(acol, e.j, numconc, inew);
      if (cnt[k] == 1) push(e.j, false);
    } else {
      cnt[k] = 0;
      if (e.vt == PIV_ART) push(rows[k], true);
    }
  }
  int ltri2 = 0;
  // Columns go first here, and an artificial is taken only when no singleton is left. Moving its
  // row to the back lowers the counts of the columns in that row and may free new singletons.
  while (ns + na > 0) {
    int i;
    if (ns > 0) {
      const int j = stk[--ns];
      const int p = map[j];
      if (p < ltri1 || p >= numconc - ltri2) {
        printf("\nltri1=%d  pos=%d  numconc=%d ltri2=%d", ltri1, p, numconc, ltri2);
        PRF_FATAL(eh, "%s", "");
      }
      if (bas[rows[p]].j != j) PRF_FATAL(eh, "invj error(3)");
      if (bas[rows[p]].vt == PIV_ART) PRF_FATAL(eh, "art");
      if (cnt[p] != 1) {
        printf("\nnot a singleton column  nnz=%d", cnt[p]);
        printf("\nj=%d", j);
        PRF_FATAL(eh, "%s", "");
      }
      i = -1;
      for (int q = acol->ptrb[j]; q < acol->ptre[j]; ++q)
        if (inew[acol->sub[q]] < numconc - ltri2) {
          i = acol->sub[q];
          break;
        }
      if (i < 0) PRF_FATAL(eh, "No singleton found");
      if (rows[inew[i]] != i) PRF_FATAL(eh, "iinv[k]!=i");
      // An artificial on row i would share its only open row with column j, leaving two dependent
      // columns; the swap is therefore allowed between structurals only.
      if (bas[i].vt != PIV_STR || bas[rows[p]].vt != PIV_STR) PRF_FATAL(eh, "One is not a column");
      const int pi = inew[i];
      std::swap(bas[i], bas[rows[p]]);
      std::swap(cnt[pi], cnt[p]);
      setmap(pi);
      setmap(p);
    } else {
      i = stk[m - na--];
      if (bas[i].vt != PIV_ART || bas[i].j != i) PRF_FATAL(eh, "basis err");
    }
    for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) {
      const int c = arow->sub[q];
      if (ocsk[c] != OPT_SK_BAS) continue;
      const int pc = map[c];
      if (pc < ltri1 || pc >= numconc - ltri2) continue;
      if (--cnt[pc] == 1) push(c, false);
    }
    if (rows[inew[i]] != i) PRF_FATAL(eh, "Not i as expected");
    ++ltri2;
    const int a = inew[i], b = numconc - ltri2;
    swaprows(a, b, rows, inew);
    // cnt goes by position in this pass, so it has to move with the rows, unlike in the B11 pass.
    std::swap(cnt[a], cnt[b]);
    setmap(a);
    setmap(b);
    if (rows[b] != i) PRF_FATAL(eh, "iinv err (2)");
  }
  *b11 = ltri1;
  *b33 = ltri2;
}

// Replaces artificials by columns whose only entry in the subproblem lies in the artificial's row.
// Neither yb nor w is changed here, so an inserted column may bring a nonzero reduced cost into
// the basis.
void prf_insertsing(errhdl *eh, const prfpar *par, const prfdprob *dp, int numconc,
                    const int *rows, const int *inew, prfinf *inf, int iwsze, int *iws) {
  const int n = dp->n;
  SYS_CHKWORKSPACE(eh, 1, 0, n, iwsze);
  const spmat *arow = dp->arow;
  int *cnt = iws;
  ivec_zero(n, cnt);
  for (int k = 0; k < numconc; ++k) {
    const int i = rows[k];
    for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) ++cnt[arow->sub[q]];
  }
  int nsing = 0;
  for (int k = 0; k < numconc; ++k) {
    const int r = rows[k];
    const basis e = dp->bas[r];
    if (e.vt != PIV_ART) continue;
    const int j = e.j;
    if (inew[j] >= numconc) PRF_FATAL(eh, "inew[i]>=numconc");
    int best = -1;
    double bestv = 0.0;
    for (int q = arow->ptrb[j]; q < arow->ptre[j]; ++q) {
      const int c = arow->sub[q];
      const double a = arow->val[q];
      if (cnt[c] != 1 || dp->ocsk[c] == OPT_SK_FIX || std::fabs(a) < 0.001) continue;
      // This is how far the row's multiplier must move to bring the reduced cost to zero. With w =
      // 0.6 and a = 2 it is 0.3, with w = 0.2 and a = 0.5 it is 0.4, so the first column wins
      // although its reduced cost is larger.
      const double v = std::fabs(dp->w[c] / a);
      if (best < 0 || v < bestv) {
        best = c;
        bestv = v;
      }
    }
    if (best < 0) continue;
    ++nsing;
    // A column that is basic already cannot enter a second time; the search stops and the result
    // code keeps the callers from going on.
    if (dp->ocsk[best] == OPT_SK_BAS) {
      inf->result = 12;
      break;
    }
    dp->bas[r] = basis{PIV_STR, best};
    dp->ocsk[best] = OPT_SK_BAS;
  }
  if (par->loglevel > 3) {
    item_str("Ins sing.");
    item_int("num sing.", nsing);
    syspri_str(nullptr, "\n");
  }
}

// Purifies each independent block separately. map must be all zero on entry, and sbas is
// overwritten block by block, so the caller's list is gone afterwards. flag carries the selection
// instead and moves with the basis entries.
void prf_purdualpd(errhdl *eh, const prfpar *par, double pivfac, const prfdprob *dp, int numconc,
                   int *rows, int *inew, int nsbas, int *sbas, lufactor *lf, prfinf *inf,
                   int iwsze, int *iws, int mapsze, int *map, int rwsze, double *rws) {
  const int m = dp->m, n = dp->n;
  if (par->loglevel > 3) {
    item_str("Decomp.");
    item_int("dim(B)", numconc);
    item_int("num. piv.", nsbas);
    syspri_newline(nullptr);
  }
  SYS_CHKWORKSPACE(eh, 1, 0,
                   3 * (int64_t)m + n + std::max<int64_t>(n, 2 * (int64_t)m), iwsze);
  SYS_CHKWORKSPACE(eh, 1, 1, n, mapsze);
  int *saved = iws, *bsize = iws + m, *flag = iws + 2 * m, *cand = iws + 3 * m;
  int *cblk = cand + n;
  basis *bas = dp->bas;
  const spmat *arow = dp->arow, *acol = dp->acol;
  const int *ocsk = dp->ocsk;

  int csze = 0;
  for (int j = 0; j < n; ++j)
    if (ocsk[j] != OPT_SK_BAS && ocsk[j] != OPT_SK_FIX) cand[csze++] = j;
  for (int k = 0; k < numconc; ++k) {
    const int i = rows[k];
    flag[i] = 0;
    if (bas[i].vt == PIV_STR) cand[csze++] = bas[i].j;
  }
  // Since t is below n, each candidate gets a value of at least 1 and zero keeps meaning "not a
  // candidate".
  for (int t = 0; t < csze; ++t) map[cand[t]] = n - t;
  const int nblk =
      numconc > 0 ? blkord_idepblks(eh, n, arow, acol, numconc, rows, inew, csze, cand, map, bsize,
                                    cblk)
                  : 0;
  for (int t = 0; t < csze; ++t) map[cand[t]] = 0;
  if (par->loglevel > 3) {
    int mx = 0;
    for (int b = 0; b < nblk; ++b) mx = std::max(mx, bsize[b]);
    item_str("Blk. ana.");
    item_int("num. blks", nblk);
    item_int("max dim.", mx);
    syspri_newline(nullptr);
  }
  // The block order is kept aside because the loop below permutes rows for each block it treats.
  ivec_copy(numconc, rows, saved);

  for (int t = 0; t < nsbas; ++t) flag[sbas[t]] = 1;
  for (int k = 0; k < numconc; ++k) {
    const int i = rows[k];
    while (bas[i].vt != PIV_STR && bas[i].j != i) {
      const int j = bas[i].j;
      if (bas[j].vt != PIV_STR && bas[j].j == j) PRF_FATAL(eh, "Singular basis");
      prf_swapbasis(i, j, bas);
      std::swap(flag[i], flag[j]);
      if (dp->xb) std::swap(dp->xb[i], dp->xb[j]);
    }
  }
  // Stored as m - row so that row 0 differs from "none": with m = 10, row 3 is stored as 7 and
  // read back as 10 - 7 = 3.
  for (int k = 0; k < numconc; ++k)
    if (bas[rows[k]].vt == PIV_STR) map[bas[rows[k]].j] = m - rows[k];

  /* each block's basic columns onto the block's rows */
  int end = numconc;
  // Walks the rows of a block and gives each basic column found there the next row of the block
  // that holds a structural; units are already at home and are skipped. Clearing map marks a
  // column as placed, so meeting it again in another row does nothing. Without this a block's rows
  // could hold columns of other blocks and would not form a square basis.
  for (int b = nblk - 1; b >= 0; --b) {
    const int s = end - bsize[b];
    int nxt = s;
    for (int t = s; t < end; ++t) {
      const int ri = saved[t];
      for (int q = arow->ptrb[ri]; q < arow->ptre[ri]; ++q) {
        const int c = arow->sub[q];
        if (ocsk[c] != OPT_SK_BAS || map[c] == 0) continue;
        while (nxt < end && bas[saved[nxt]].vt != PIV_STR) ++nxt;
        if (nxt >= end) PRF_FATAL(eh, "nuse==send-sfir");
        const int r = m - map[c], target = saved[nxt];
        if (bas[r].vt != PIV_STR || bas[r].j != c) PRF_FATAL(eh, "invj");
        if (r != target) {
          prf_swapbasis(r, target, bas);
          std::swap(flag[r], flag[target]);
          if (dp->xb) std::swap(dp->xb[r], dp->xb[target]);
          if (bas[r].vt == PIV_STR && map[bas[r].j] != 0) map[bas[r].j] = m - r;
        }
        map[c] = 0;
        ++nxt;
      }
    }
    end = s;
  }
  for (int k = 0; k < numconc; ++k)
    if (bas[rows[k]].vt == PIV_STR) map[bas[rows[k]].j] = 0;

  // The factorization scratch starts behind saved, bsize and flag, which are still needed; cand
  // and cblk are given up to it.
  const int fiw = (int)std::min<int64_t>(11 * (int64_t)numconc + 2, (int64_t)iwsze - 3 * m);
  const int frw = (int)std::min<int64_t>(2 * (int64_t)numconc, rwsze);
  end = numconc;
  for (int b = nblk - 1; b >= 0 && clear_codes(inf); --b) {
    const int rb = bsize[b], s = end - rb;
    // Done before the skip below, so that the offsets of the earlier blocks stay right.
    end = s;
    int nflag = 0;
    for (int t = s; t < s + rb; ++t) {
      const int i = saved[t];
      if (bas[i].vt == PIV_ART && bas[i].j != i) PRF_FATAL(eh, "%s", "");
      nflag += flag[i];
    }
    /* a block without entries to purify is left as it is */
    if (nflag == 0) continue;
    // Brings the block to positions 0 to rb - 1, where the factorization expects it. With block
    // sizes 2 and 3, saved[2..4] goes to the front first and saved[0..1] in the next round.
    for (int q = 0; q < rb; ++q) swaprows(q, inew[saved[s + q]], rows, inew);
    int nart = 0;
    inf->result = pivlp_factor2(eh, 0, m, rb, rows, inew, acol, bas, nullptr, dp->ocsk, nullptr,
                                nullptr, nullptr, nullptr, 0, lf, &nart, fiw, iws + 3 * m, frw, rws);
    if (nart) prf_chkstakeys(m, n, nullptr, dp->icsk, nullptr, dp->ocsk);
    rvec_zero(frw, rws);
    if (!clear_codes(inf)) break;
    int ns = 0;
    for (int q = 0; q < rb; ++q)
      if (flag[rows[q]]) sbas[ns++] = rows[q];
    if (par->loglevel > 3) {
      item_str("Sub pro.");
      item_int("dim(B)", rb);
      item_int("num piv.", ns);
      syspri_newline(nullptr);
    }
    int nb = rb;
    prf_purdualp(eh, par, pivfac, dp, &nb, rows, inew, ns, sbas, lf, inf, iwsze - 3 * m,
                 iws + 3 * m, mapsze, map, rwsze, rws);
  }
}

// Works through the triangular order and hands over a leading part whenever enough super-basic
// rows have gathered. With flag set the remainder is processed too; with flag 0 it is returned in
// sbas and *nsbas.
void prf_purdualpt(errhdl *eh, int flag, const prfpar *par, double pivfac, const prfdprob *dp,
                   int numconc, int *rows, int *inew, int *nsbas, int *sbas, lufactor *lf,
                   prfinf *inf, int iwsze, int *iws, int mapsze, int *map, int rwsze,
                   double *rws) {
  const int n = dp->n;
  cputimer start;
  timeext_start(&start);
  if (par->loglevel > 3) syspri_begin(nullptr, "Dual triangularize");
  int b11 = 0, b33 = 0;
  prf_dualdotrian(eh, dp, numconc, rows, inew, &b11, &b33, iwsze, iws);
  if (par->loglevel > 3) {
    item_str("Blkana.");
    item_int("dim(B11)", b11);
    item_int("dim(B22)", numconc - b11 - b33);
    item_int("dim(B33)", b33);
    syspri_newline(nullptr);
  }

  auto blkred = [&](int *d) {
    prf_dualblkred(eh, par, d, n, rows, inew, *nsbas, sbas, dp->arow, dp->acol, dp->bas, iwsze,
                   iws, mapsze, map);
  };
  /* the sub-problem of the first d positions with what sbas holds */
  auto process = [&](int d) {
    if (par->loglevel > 3) {
      item_str("Subpro.");
      item_int("dim(B)", d);
      item_int("|sbas|", *nsbas);
      syspri_newline(nullptr);
    }
    // If every position is super-basic there is nothing to reduce and no gain in inserting
    // singletons first.
    if (*nsbas != d) {
      blkred(&d);
      prf_insertsing(eh, par, dp, d, rows, inew, inf, iwsze, iws);
    }
    if (clear_codes(inf))
      prf_purdualpd(eh, par, pivfac, dp, d, rows, inew, *nsbas, sbas, lf, inf, iwsze, iws, mapsze,
                    map, rwsze, rws);
    *nsbas = 0;
  };

  *nsbas = 0;
  const double tau = par->tols;
  // Rows are tested one at a time because a processed part changes yb and w, and later rows must
  // be judged by the new values.
  for (int k = 0; k < numconc && clear_codes(inf); ++k) {
    *nsbas += prf_dualselect(eh, tau, dp, 1, rows + k, sbas + *nsbas);
    if (k < b11) {
      // Cutting after k is possible here since leading rows have no entries in later columns. If
      // b11 = 500 and all rows are selected, process(399) runs at k = 398, and the other 101
      // exceed 98 at the end of B11, so process(500) follows. In the middle block rows are only
      // collected, as a cut there could split coupled rows and columns.
      if (*nsbas >= 399) process(k + 1);
      if (k + 1 == b11 && clear_codes(inf) && *nsbas > 98) process(b11);
    } else if (k >= numconc - b33) {
      if (*nsbas >= 399) process(k + 1);
    }
  }
  if (flag && clear_codes(inf) && *nsbas > 0) {
    if (par->loglevel > 3) {
      item_str("Blkred.");
      item_int("dim(B)", numconc);
      item_int("|sbas|", *nsbas);
      syspri_newline(nullptr);
    }
    int d = numconc;
    blkred(&d);
    prf_insertsing(eh, par, dp, d, rows, inew, inf, iwsze, iws);
    if (clear_codes(inf))
      prf_purdualpd(eh, par, pivfac, dp, d, rows, inew, *nsbas, sbas, lf, inf, iwsze, iws, mapsze,
                    map, rwsze, rws);
    *nsbas = 0;
  }
  if (par->loglevel > 3) {
    cputimer t;
    timeext_elapsed(&t, nullptr, &start);
    syspri_end(nullptr, "Dual triangularize", &t);
  }
}
