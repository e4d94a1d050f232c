/*
 * Carries out the Markowitz phase: lu_choosepiv looks for a numerically acceptable entry with low
 * (row count - 1) * (column count - 1), and lu_dopivot eliminates its column from the other active
 * rows. Two priority queues keep the active rows and columns ordered by entry count. Values live
 * only in the row file; the column file holds row indices, and posr and posc link the two copies
 * of each entry, so every move has to repair both. The caller supplies mark and dense zeroed, and
 * each successful pivot step leaves them zeroed again.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lupiv", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Largest magnitude of the active entries of column j, cached. */
inline double col_max(const lufactor *lf, double *colmax, int *cmvalid, int j) {
  // lu_dopivot clears the flag of each column the pivot row touches, so a cached maximum is used
  // only while the column is unchanged.
  if (!cmvalid[j]) {
    double m = 0.0;
    for (int s = lf->ufirc[j], e = s + lf->uusec[j]; s < e; ++s)
      m = std::fmax(m, std::fabs(lf->valr[lf->posr[s]]));
    colmax[j] = m;
    cmvalid[j] = 1;
  }
  return colmax[j];
}

inline bool queued(const prque *q, int e) { return q->priority[e] != q->nilp; }

/* Removes slot s of column j, the column's last entry filling the hole. */
inline void col_remove(lufactor *lf, int j, int s) {
  // The order within a column is not kept. The moved entry's partner in the row file must be told
  // its new slot through posc.
  int last = lf->ufirc[j] + --lf->uusec[j];
  if (s != last) {
    lf->subi[s] = lf->subi[last];
    lf->posr[s] = lf->posr[last];
    lf->posc[lf->posr[s]] = s;
  }
}

inline void swap_pos(lufactor *lf, int i, int k) {
  // Both permutations are changed together, so invp stays the inverse of p.
  int pi = lf->invp[i], y = lf->p[k];
  lf->p[k] = i;
  lf->p[pi] = y;
  lf->invp[i] = k;
  lf->invp[y] = pi;
}

/* Appends (x, j) at row slot t to column j, growing the column when full. */
inline int col_append(lufactor *lf, int j, int x, int cc) {
  // Only the room is made here; lu_dopivot writes the entry itself after a return of 0.
  if (lf->uusec[j] == lf->uszec[j]) {
    int r = lu_inccolsze2(lf, j, cc);
    if (r) return r;
  }
  return 0;
}

}  // namespace

void lu_setpivot(lufactor *lf, int i, int j, int front) {
  // With nrow = 10, stpf = 3 and stpb = 2 the front position is 3 and the back position 7. The
  // caller must raise stpf or stpb afterwards.
  int k = front ? lf->stpf : lf->nrow - lf->stpb - 1;
  swap_pos(lf, i, k);
  if (j != lf->ncol) lf->invq[j] = i;
}

void lu_choosepiv(lufactor *lf, double *colmax, int *cmvalid, int *rout, int *cout) {
  const int nrow = lf->nrow, ncol = lf->ncol;
  prque *cq = lf->colq, *rq = lf->rowq;
  *rout = nrow;
  *cout = ncol;
  const double pivtol = lf->pivtol, pivthr = lf->pivthr;

  while (cq->count > 0 && cq->minimum == 0) pq_remove(cq, cq->heads[0]);
  if (cq->count == 0) return;
  int cc = cq->minimum;
  // A column with a single active entry costs nothing to eliminate, so the absolute tolerance
  // alone decides. If all such columns fail, the general search starts from count 2.
  if (cc == 1) {
    for (int j = cq->heads[1]; j != cq->maxe; j = cq->next[j]) {
      int s = lf->ufirc[j];
      if (std::fabs(lf->valr[lf->posr[s]]) >= pivtol) {
        *rout = lf->subi[s];
        *cout = j;
        return;
      }
    }
    cc = 2;
  }
  while (rq->count > 0 && rq->minimum == 0) pq_remove(rq, rq->heads[0]);
  if (rq->count == 0) return;
  int rc = rq->minimum;
  if (rc == 1) {
    for (int i = rq->heads[1]; i != rq->maxe;) {
      // The successor is saved first because row i may leave the queue in this pass.
      int nx = rq->next[i];
      int t = lf->ufirr[i], j = lf->subj[t];
      if (!queued(cq, j)) {
        pq_remove(rq, i);
      } else if (std::fabs(lf->valr[t]) >= pivtol) {
        *rout = i;
        *cout = j;
        return;
      }
      i = nx;
    }
    rc = 2;
  }

  const int maxr = nrow - lf->stpf, maxc = nrow - lf->stpf - lf->stpb;
  const int64_t none = INT64_MAX;
  // No entry can cost less than this: smallest counts of 3 and 2 give (3 - 1) * (2 - 1) = 2, and a
  // candidate that reaches the bound ends the search at once.
  int64_t best = none, lb = (int64_t)(cc - 1) * (rc - 1);
  int br = nrow, bc = ncol, examined = 0, colnext = 2;
  bool endrow = false;
  // Round k scans the columns with up to k entries that are still unseen, then the rows with
  // exactly k. k starts at 2 or more, which keeps the division by k - 1 below valid.
  for (int k = std::min(cc, rc);; ++k) {
    if (k > maxr) {
      endrow = true;
      break;
    }
    if (k > maxc) break;
    bool stop = false;
    for (int b = colnext; b <= k && !stop; ++b) {
      if (b > cq->maxp) break;
      for (int j = cq->heads[b]; j != cq->maxe && !stop; j = cq->next[j]) {
        ++examined;
        // An entry must reach both a share of its column's maximum and the absolute tolerance.
        // With pivthr = 0.1 and a maximum of 50, anything under 5 is refused.
        double thr = std::fmax(pivthr * col_max(lf, colmax, cmvalid, j), pivtol);
        for (int s = lf->ufirc[j], e = s + lf->uusec[j]; s < e; ++s) {
          int t = lf->posr[s];
          if (std::fabs(lf->valr[t]) < thr) continue;
          int i = lf->subi[s], rci = lf->uuser[i];
          // Rows with fewer than k entries were covered by an earlier round.
          if (rci < k) continue;
          int64_t cost = (int64_t)(rci - 1) * (b - 1);
          if (cost < best) {
            best = cost;
            br = i;
            bc = j;
          }
        }
        // The search limit counts examined rows and columns but takes effect only once a candidate
        // exists.
        if (best <= lb || (best != none && examined >= lf->srchlim)) stop = true;
      }
    }
    colnext = k + 1;
    if (stop) break;
    // Columns up to count k are done, so what is left has at least k + 1 entries in its column and
    // k in its row: for k = 3 the cost is at least 2 * 3 = 6.
    lb = (int64_t)k * (k - 1);
    if (best != none && (k == maxc || examined >= lf->srchlim || lb >= best)) break;
    if (k <= rq->maxp) {
      for (int i = rq->heads[k]; i != rq->maxe && !stop; i = rq->next[i]) {
        ++examined;
        for (int t = lf->ufirr[i], e = t + lf->uuser[i]; t < e; ++t) {
          int j = lf->subj[t];
          if (!queued(cq, j)) continue;
          int ccj = lf->uusec[j];
          if (ccj <= k) continue;
          // Columns too long to improve on the best cost are skipped before col_max has to scan
          // them. With best = 12 and k = 4 the bound is 5, as a count of 6 would cost 15.
          int64_t bound = best == none ? nrow : best / (k - 1) + 1;
          if (ccj > bound) continue;
          double v = std::fabs(lf->valr[t]);
          if (v < pivtol || v < pivthr * col_max(lf, colmax, cmvalid, j)) continue;
          int64_t cost = (int64_t)(ccj - 1) * (k - 1);
          if (cost < best) {
            best = cost;
            br = i;
            bc = j;
          }
        }
        if (best <= lb || (best != none && examined >= lf->srchlim)) stop = true;
      }
    }
    if (stop) break;
    // With rows of count k done too, both counts are at least k + 1, so k = 3 raises the bound to
    // 9.
    lb = (int64_t)k * k;
    if (best != none && (examined >= lf->srchlim || lb >= best)) break;
  }
  if (best == none) return;
  if (endrow) {
    int maxnnzi = 0, maxnnzj = 0;
    for (int k = lf->stpf; k < nrow - lf->stpb; ++k) maxnnzi = std::max(maxnnzi, lf->uuser[lf->p[k]]);
    for (int j = 0; j < ncol; ++j)
      if (queued(cq, j)) maxnnzj = std::max(maxnnzj, lf->uusec[j]);
    printf("\nbest_mcost=%ld  trh_mcost=%ld", (long)best, (long)lb);
    printf("\nmaxnnzi=%d  maxnnzj=%d  curnnz=%d", maxnnzi, maxnnzj, maxr);
    printf("\nstpb=%d", lf->stpb);
    printf(" nnzi=%d  nnzj=%d", lf->uuser[br], lf->uusec[bc]);
    LU_FATAL(lf, "Pivot search");
  }
  *rout = br;
  *cout = bc;
}

int lu_dopivot(lufactor *lf, double *colmax, int *cmvalid, int r, int c, int *mark,
               double *dense) {
  const int rc = lf->uuser[r], cc = lf->uusec[c];
  prque *cq = lf->colq, *rq = lf->rowq;
  lustat *st = &lf->stat;
  st->nnzu += rc;
  st->flops += (double)(std::max(cc, 1) - 1) * (double)(std::max(rc, 1) - 1);

  // A row with one active entry has nothing to add to other rows, so it is pivoted at the back
  // without an eta. The other entries of its column stay in U unless dropu is set.
  if (rc == 1 && cc != 1) {
    lu_setpivot(lf, r, c, 0);
    col_remove(lf, c, lf->posc[lf->ufirr[r]]);
    cmvalid[c] = 0;
    if (lf->dropu) {
      for (int s = lf->ufirc[c], e = s + lf->uusec[c]; s < e; ++s) {
        int x = lf->subi[s];
        lu_rowremove(lf, x, lf->posr[s]);
        if (queued(rq, x)) pq_decp(rq, x, 1);
      }
      lf->uusec[c] = 0;
    }
    ++lf->stpb;
  } else {
    lu_setpivot(lf, r, c, 1);
    lf->exclrow = r;
    const bool general = cc > 1;
    int jpos = -1;
    for (int t = lf->ufirr[r], e = t + rc; t < e; ++t) {
      int j = lf->subj[t];
      if (j == c) jpos = t;
      col_remove(lf, j, lf->posc[t]);
      cmvalid[j] = 0;
      // Without elimination the column counts are final here. Otherwise fill-in can still change
      // them, and the queue is corrected after the elimination.
      if (!general) {
        if (queued(cq, j)) pq_decp(cq, j, 1);
      } else if (j != c) {
        mark[j] = 1;
        dense[j] = lf->valr[t];
      }
    }
    if (jpos < 0) LU_FATAL(lf, "jpos==stop");
    {
      int f = lf->ufirr[r];
      // The pivot has to stand first in its row. posc is not swapped along, since the row's
      // entries have just been taken out of the column file.
      std::swap(lf->valr[f], lf->valr[jpos]);
      std::swap(lf->subj[f], lf->subj[jpos]);
    }
    if (general) {
      const double piv = lf->valr[lf->ufirr[r]];
      const int nm = cc - 1;
      st->nnzl += nm;
      int lcur = 0;
      if (!lf->nol) {
        // L grows down towards the row file; if they would meet, the rows are compressed once and
        // the test repeated before giving up with 12.
        if (lf->lbeg - nm <= lf->uendr) {
          int code = lu_compressrows(lf);
          if (code) return code;
          if (lf->lbeg - nm <= lf->uendr) return 12;
        }
        lf->lbeg -= nm;
        lcur = lf->lbeg;
        // Eta starts are kept at the top end of posc, counting down: eta 0 at wsze - 1, eta 1 at
        // wsze - 2.
        lf->posc[lf->wsze - 1 - lf->lupds] = lf->lbeg;
        lf->lkind[lf->lupds] = 0;
        lf->lrow[lf->lupds] = r;
        ++lf->lupds;
      }
      {
        int q = lf->stpf + 1;
        // The rows to be eliminated are moved to the positions directly behind the pivot row,
        // which already sits at stpf.
        for (int s = lf->ufirc[c], e = s + lf->uusec[c]; s < e; ++s) swap_pos(lf, lf->subi[s], q++);
      }
      const double droptol = lf->droptol;
      while (lf->uusec[c] > 0) {
        int s = lf->ufirc[c] + lf->uusec[c] - 1;
        int x = lf->subi[s], tx = lf->posr[s];
        // A pivot of 2 and an entry of 6 give -3, so a pivot row value of 4 adds -12 to row x.
        double mult = -lf->valr[tx] / piv;
        --lf->uusec[c];
        if (!lf->nol) {
          lf->valr[lcur] = mult;
          lf->subj[lcur] = x;
          ++lcur;
        }
        lu_rowremove(lf, x, tx);
        // The stamp is at least 2 and differs for each row, so marks left by an earlier row do not
        // count as matches and need no reset in between.
        const int stamp = x + 2;
        for (int t = lf->ufirr[x]; t < lf->ufirr[x] + lf->uuser[x];) {
          int j = lf->subj[t];
          if (mark[j]) {
            mark[j] = stamp;
            double v = lf->valr[t] + mult * dense[j];
            // A cancelled entry has already been stamped, so it is not taken for fill-in below. t
            // does not advance, because the removal may have put another entry in this slot.
            if (std::fabs(v) <= droptol) {
              col_remove(lf, j, lf->posc[t]);
              lu_rowremove(lf, x, t);
              continue;
            }
            lf->valr[t] = v;
          }
          ++t;
        }
        int nfill = 0, jfill = -1;
        {
          int f = lf->ufirr[r];
          for (int t = f + 1, e = f + lf->uuser[r]; t < e; ++t)
            if (mark[lf->subj[t]] != stamp) {
              ++nfill;
              jfill = lf->subj[t];
            }
        }
        // A single fill-in needs no growth: removing the entry in the pivot column has just freed
        // one slot.
        if (nfill > 1 && lf->uszer[x] < lf->uuser[x] + nfill) {
          int code = lu_incrowsze(lf, x, lf->uuser[x] + nfill);
          if (code) return code;
        }
        if (nfill > 0) {
          // ufirr is read afresh on every pass because growing a column happens inside the loop.
          for (int t = lf->ufirr[r] + 1; t < lf->ufirr[r] + lf->uuser[r]; ++t) {
            int j = lf->subj[t];
            if (nfill == 1 && j != jfill) continue;
            if (mark[j] == stamp) continue;
            double v = mult * dense[j];
            if (std::fabs(v) <= droptol) continue;
            int code = col_append(lf, j, x, cc);
            if (code) return code;
            int tr = lf->ufirr[x] + lf->uuser[x]++;
            int sc = lf->ufirc[j] + lf->uusec[j]++;
            lf->valr[tr] = v;
            lf->subj[tr] = j;
            lf->posc[tr] = sc;
            lf->subi[sc] = x;
            lf->posr[sc] = tr;
          }
        }
        if (queued(rq, x)) {
          if (rq->priority[x] != lf->uuser[x]) pq_putp(rq, x, lf->uuser[x]);
        }
      }
      // mark and dense are reset only where the pivot row wrote them, which restores the all-zero
      // state the next pivot step expects.
      for (int t = lf->ufirr[r] + 1, e = lf->ufirr[r] + lf->uuser[r]; t < e; ++t) {
        int j = lf->subj[t];
        mark[j] = 0;
        dense[j] = 0.0;
        if (queued(cq, j) && cq->priority[j] != lf->uusec[j]) pq_putp(cq, j, lf->uusec[j]);
      }
    }
    ++lf->stpf;
    lf->exclrow = lf->nrow;
  }
  pq_remove(rq, r);
  pq_remove(cq, c);
  if (lf->dropu && lf->uuser[r] > 0) lf->uuser[r] = 1;
  // An emptied column hands its space to its predecessor in the file: sizes 4 and 3 become 7 and
  // 0, and its start moves up by 3 so the two still adjoin. The first column has no predecessor
  // and keeps its space.
  if (lf->uusec[c] == 0) {
    int pr = lf->uprec[c];
    if (pr != lf->ncol) {
      lf->uszec[pr] += lf->uszec[c];
      lf->ufirc[c] += lf->uszec[c];
      lf->uszec[c] = 0;
    }
  }
  return 0;
}
