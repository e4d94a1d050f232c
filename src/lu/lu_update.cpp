/*
 * Replaces column jout of a factored basis by jin without factoring again. lu_update runs the
 * entering column through the etas and passes the result, indexed by row, to lu_supdl, which may
 * refuse if a new factorization looks cheaper. Otherwise the column is put into U, the row of the
 * leaving pivot moves to the end of the disturbed stretch and is eliminated there, and its
 * multipliers become a row eta. x first holds values by row and later by column, and mark must be
 * clear on entry to both. A refusal with 14 leaves the factor usable; a failure on the way clears
 * isfac.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "luupd", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Removes slot s of column j, values included. */
inline void col_remove(lufactor *lf, int j, int s) {
  // The last entry fills the hole, so removing slot 0 puts some other entry in the pivot's place;
  // the caller must restore the order.
  int last = lf->ufirc[j] + --lf->uusec[j];
  if (s != last) {
    lf->subi[s] = lf->subi[last];
    lf->posr[s] = lf->posr[last];
    lf->valc[s] = lf->valc[last];
    lf->posc[lf->posr[s]] = s;
  }
}

/* Appends (i, j, v) to row i and column j; both have room. */
inline void append_entry(lufactor *lf, int i, int j, double v) {
  int t = lf->ufirr[i] + lf->uuser[i]++;
  int s = lf->ufirc[j] + lf->uusec[j]++;
  lf->valr[t] = v;
  lf->subj[t] = j;
  lf->posc[t] = s;
  lf->subi[s] = i;
  lf->posr[s] = t;
  lf->valc[s] = v;
}

/* Brings row slot t of row i to the front of the row and its column slot
 * to the front of column j. */
void pivot_to_front(lufactor *lf, int i, int j, int t) {
  int f = lf->ufirr[i];
  if (t != f) {
    std::swap(lf->valr[t], lf->valr[f]);
    std::swap(lf->subj[t], lf->subj[f]);
    std::swap(lf->posc[t], lf->posc[f]);
    lf->posr[lf->posc[t]] = t;
    lf->posr[lf->posc[f]] = f;
  }
  // The column slot is looked up after the row swap, when posc[f] belongs to the pivot.
  int s = lf->posc[f], s0 = lf->ufirc[j];
  if (s != s0) {
    std::swap(lf->subi[s], lf->subi[s0]);
    std::swap(lf->posr[s], lf->posr[s0]);
    std::swap(lf->valc[s], lf->valc[s0]);
    lf->posc[lf->posr[s]] = s;
    lf->posc[lf->posr[s0]] = s0;
  }
}

/* p[first..last] rotated left by one. */
void rotleft(int first, int last, int *p) {
  // With p = 4 7 2 9, first = 0 and last = 2 the result is 7 2 4 9.
  if (first >= last) return;
  int t = p[first];
  for (int k = first; k < last; ++k) p[k] = p[k + 1];
  p[last] = t;
}

void clear_listed(int n, const int *list, double *x, int *mark) {
  for (int k = 0; k < n; ++k) {
    x[list[k]] = 0.0;
    if (mark) mark[list[k]] = 0;
  }
}

}  // namespace

int lu_update(int force, lufactor *lf, int jout, int jin, int *nz, double *x, int *list,
              int *mark, int *pw, int *cw) {
  if (!lf->isfac) return 15;
  // The same limit is tested again in lu_supdl; doing it here saves the eta solve. With maxupd =
  // 50 the 50th call is refused, and the refusal is counted in nupd.
  if (!force && lf->maxupd != 0 && lf->nupd + 1 >= lf->maxupd) {
    clear_listed(*nz, list, x, mark);
    *nz = 0;
    ++lf->nupd;
    return 14;
  }
  for (int k = 0; k < *nz; ++k) mark[list[k]] = 1;
  lu_ftranl(lf, nz, x, list, mark);
  // lu_supdl uses mark by column, so the row marks must be gone first.
  for (int k = 0; k < *nz; ++k) mark[list[k]] = 0;
  return lu_supdl(force, lf, jout, jin, nz, x, list, pw, cw, lf->nrow, mark);
}

int lu_supdl(int force, lufactor *lf, int jout, int jin, int *nz, double *x, int *list,
             int *pw, int *cw, int wlen, int *mark) {
  const int nrow = lf->nrow, ncol = lf->ncol;
  if (wlen < ncol) syserr_workspace(lf->errhdl, "luupd", __func__, 1, 0, ncol, wlen);
  if (!lf->isfac) {
    clear_listed(*nz, list, x, nullptr);
    *nz = 0;
    return 15;
  }
  lustat *st = &lf->stat;

  /* Would a refactorization be cheaper? */
  ++lf->nupd;
  // A dense solve counts as two sparse ones. The average cost per update normally has a minimum,
  // and with maxupd = 0 the update is refused once the average exceeds the best one by more than
  // 10 percent.
  double wl = 2.0 * st->ndl + st->nsl, wu = 2.0 * st->ndu + st->nsu;
  st->updcost += ((double)lf->unnz * wu + (double)(lf->wsze - lf->lbeg) * wl) / (2.0 * lf->nupd);
  double avg = st->updcost / lf->nupd;
  st->updmin = lf->nupd == 1 ? avg : std::min(st->updmin, avg);
  if (lf->lupds > lf->mlu) LU_FATAL(lf, "lf->lupds>lf->mlu");
  // A full eta file refuses the update even when force is set.
  bool refuse = lf->lupds == lf->mlu;
  if (!force && !refuse) {
    if (lf->maxupd == 0)
      refuse = avg > 1.1 * st->updmin;
    else
      refuse = lf->nupd >= lf->maxupd;
  }
  if (refuse) {
    clear_listed(*nz, list, x, nullptr);
    *nz = 0;
    return 14;
  }

  ++st->nupdtot;
  const double droptol = lf->droptol;
  int r = lf->invq[jout];
  if (r == nrow) LU_FATAL(lf, "%s", "");
  for (int s = lf->ufirc[jout], e = s + lf->uusec[jout]; s < e; ++s)
    lu_rowremove(lf, lf->subi[s], lf->posr[s]);
  lf->unnz -= lf->uusec[jout];
  lf->uusec[jout] = 0;
  if (jin != jout) lf->invq[jout] = nrow;
  const int start = lf->invp[r];
  // Row r has lost its pivot; naming it here keeps a column rebuild during the insertion from
  // treating its first entry as one.
  lf->exclrow = r;

  /* The spike becomes the entering column. */
  int end = -1, n = *nz;
  for (int k = 0; k < n; ++k) {
    int i = list[k];
    double v = x[i];
    x[i] = 0.0;
    if (std::fabs(v) <= droptol) continue;
    int code = 0;
    // The row goes first, because making room for it may rebuild the column file and change
    // uszec[jin]. The column then asks for all n - k entries still to come at once.
    if (lf->uuser[i] == lf->uszer[i]) code = lu_incrowsze(lf, i, lf->uuser[i] + 1);
    if (!code && lf->uusec[jin] == lf->uszec[jin])
      code = lu_inccolsze(lf, jin, lf->uusec[jin] + (n - k));
    if (code) {
      for (int q = k + 1; q < n; ++q) x[list[q]] = 0.0;
      *nz = 0;
      lf->isfac = 0;
      lf->exclrow = nrow;
      return 14;
    }
    append_entry(lf, i, jin, v);
    end = std::max(end, lf->invp[i]);
  }
  *nz = 0;
  lf->exclrow = nrow;
  lf->unnz += lf->uusec[jin];
  // The new column has no entry at or after the position of the lost pivot, so no pivot can be
  // found for it.
  if (end < start) {
    lf->isfac = 0;
    return 13;
  }

  // f becomes the first pivot position that row r still reaches apart from jin. If it lies beyond
  // end, reordering alone makes U triangular again.
  int f = end + 1;
  if (start != end) {
    f = nrow;
    for (int t = lf->ufirr[r], e = t + lf->uuser[r]; t < e; ++t) {
      int j = lf->subj[t];
      if (j == jin || lf->invq[j] == nrow) continue;
      f = std::min(f, lf->invp[lf->invq[j]]);
    }
  }
  if (f <= start) {
    printf("\nr=%d invp[r]=%d  f=%d  start=%d", r, lf->invp[r], f, start);
    printf("\nend=%d", end);
    printf("  nrow=%d", nrow);
    LU_FATAL(lf, "%s", "");
  }
  // Row r goes to position end and the rows between move up by one. invp keeps the old positions
  // of the stretch until the new order is final.
  rotleft(start, end, lf->p);

  if (f > end) {
    int t = lf->ufirr[r], e = t + lf->uuser[r];
    while (t < e && lf->subj[t] != jin) ++t;
    if (t == e || std::fabs(lf->valr[t]) <= lf->pivtol) {
      lf->isfac = 0;
      return 13;
    }
    lf->invq[jin] = r;
    pivot_to_front(lf, r, jin, t);
    for (int k = start; k <= end; ++k) lf->invp[lf->p[k]] = k;
    return 0;
  }

  /* General case: eliminate the row at position end against the rows of the
   * stretch, forming a row eta. */
  int q0 = f - 1, up = q0, down = end, skipk = -1, nl = 0;
  for (int k = start; k < q0; ++k) pw[k] = lf->p[k];
  auto beyond_end = [&](int j) {
    int q = lf->invq[j];
    return j != jin && q != nrow && lf->invp[q] > end;
  };
  auto fail = [&](int code, int space) {
    clear_listed(nl, list, x, mark);
    lf->isfac = 0;
    lf->exclrow = nrow;
    if (space) lf->outspc = 1;
    return code;
  };
  int k = q0;
  for (;;) {
    if (lf->lupds == lf->mlu) return fail(14, 0);
    int rr = lf->p[end];
    lf->unnz -= lf->uuser[rr];
    nl = 0;
    for (int t = lf->ufirr[rr]; t < lf->ufirr[rr] + lf->uuser[rr];) {
      int j = lf->subj[t];
      double v = lf->valr[t];
      if (std::fabs(v) <= droptol) {
        col_remove(lf, j, lf->posc[t]);
        lu_rowremove(lf, rr, t);
        // t is not advanced, since the removal shortens the row and slot t has to be looked at
        // again.
        continue;
      }
      x[j] = v;
      mark[j] = 1;
      list[nl++] = j;
      ++t;
    }
    int nm = 0, pcf = jin;
    bool exchanged = false;
    for (; k < end; ++k) {
      int i = lf->p[k];
      if (lf->uuser[i] == 0 || i == rr) LU_FATAL(lf, "%s", "");
      int fi = lf->ufirr[i], pc = lf->subj[fi];
      double u = lf->valr[fi];
      bool placed = k == skipk;
      if (!mark[pc]) {
        if (!placed) pw[up++] = i;
        continue;
      }
      if (std::fabs(x[pc]) <= droptol) {
        x[pc] = 0.0;
        mark[pc] = 0;
        if (!placed) pw[up++] = i;
        continue;
      }
      // Such a row has no other entry inside the stretch, so it can go behind rr instead of being
      // eliminated against; the entry of rr in pc then lies above the diagonal and stays.
      if (!placed && (lf->uuser[i] == 1 || (lf->uuser[i] == 2 && beyond_end(lf->subj[fi + 1])))) {
        pw[down--] = i;
        continue;
      }
      // The pivot is too small for a stable multiplier: rr takes over position k with pivot column
      // pc, and row i is eliminated in its stead. With updtol = 0.1, u = 0.2 and x[pc] = 5 this
      // happens, as 0.2 < 0.5.
      if (!placed && std::fabs(u) < lf->updtol * std::fabs(x[pc])) {
        lf->p[k] = rr;
        lf->p[end] = i;
        lf->exclrow = i;
        exchanged = true;
        pcf = pc;
        break;
      }
      // With x[pc] = 6 and u = 2 the multiplier is -3. It replaces the eliminated value in x, and
      // mark 2 tells it apart from the entries that remain in U.
      double mult = -x[pc] / u;
      x[pc] = mult;
      mark[pc] = 2;
      cw[pc] = i;
      ++nm;
      for (int t = fi + 1, e = fi + lf->uuser[i]; t < e; ++t) {
        int j = lf->subj[t];
        x[j] += mult * lf->valr[t];
        if (!mark[j]) {
          mark[j] = 1;
          list[nl++] = j;
        }
      }
      if (!placed) pw[up++] = i;
    }

    if (mark[pcf] != 1 || std::fabs(x[pcf]) <= lf->pivtol) return fail(13, 0);
    pw[up++] = rr;
    lf->invq[pcf] = rr;
    // Without multipliers the row is unchanged, so no eta is written and only the pivot has to
    // move to the front.
    if (nm == 0) {
      int t = lf->ufirr[rr], e = t + lf->uuser[rr];
      while (t < e && lf->subj[t] != pcf) ++t;
      if (t == e) LU_FATAL(lf, "%s", "");
      clear_listed(nl, list, x, mark);
      nl = 0;
      pivot_to_front(lf, rr, pcf, t);
    } else {
      for (int t = lf->ufirr[rr], e = t + lf->uuser[rr]; t < e; ++t)
        col_remove(lf, lf->subj[t], lf->posc[t]);
      lf->uuser[rr] = 0;
      // The row was emptied first, so packing carries none of its old entries along; its new
      // values are safe in x.
      if (lf->uendr + nm > lf->lbeg) {
        int code = lu_compressrows(lf);
        if (code || lf->uendr + nm > lf->lbeg) return fail(14, 1);
      }
      if (lf->lupds >= lf->mlu) LU_FATAL(lf, "lf->lupds>=lf->mlu");
      lf->lbeg -= nm;
      const int lstart = lf->lbeg;
      int lcur = lstart;
      // The start goes where the solves look for it; the eta ends at the start of the one before.
      lf->posc[lf->wsze - 1 - lf->lupds] = lstart;
      lf->lkind[lf->lupds] = 1;
      lf->lrow[lf->lupds] = rr;
      ++lf->lupds;
      int keep = 0;
      // Counting the survivors first lets the row grow once, so that only the columns need a room
      // test in the loop below.
      for (int q = 0; q < nl; ++q) {
        int j = list[q];
        if (mark[j] == 1 && std::fabs(x[j]) > droptol) ++keep;
      }
      if (lf->uszer[rr] < keep && lu_incrowsze(lf, rr, keep)) return fail(14, 1);
      if (lf->uusec[pcf] == lf->uszec[pcf] && lu_inccolsze(lf, pcf, lf->uusec[pcf] + 1))
        return fail(14, 1);
      if (lf->uszec[pcf] <= lf->uusec[pcf]) LU_FATAL(lf, "%s", "");
      {
        // The starts are read after both have had their chance to move. The entry at the front of
        // column pcf is sent to its end, because the pivot must be first in row and column alike.
        int t0 = lf->ufirr[rr], s0 = lf->ufirc[pcf];
        if (lf->uusec[pcf] > 0) {
          int se = s0 + lf->uusec[pcf];
          lf->subi[se] = lf->subi[s0];
          lf->posr[se] = lf->posr[s0];
          lf->valc[se] = lf->valc[s0];
          lf->posc[lf->posr[se]] = se;
        }
        lf->valr[t0] = x[pcf];
        lf->subj[t0] = pcf;
        lf->posc[t0] = s0;
        lf->uuser[rr] = 1;
        lf->subi[s0] = rr;
        lf->posr[s0] = t0;
        lf->valc[s0] = x[pcf];
        ++lf->uusec[pcf];
      }
      // Row rr has a pivot again, so a rebuild from here on must keep it at the front of its
      // column.
      lf->exclrow = nrow;
      for (int q = 0; q < nl; ++q) {
        int j = list[q];
        if (j == pcf) continue;
        if (mark[j] == 1 && std::fabs(x[j]) > droptol) {
          if (lf->uusec[j] == lf->uszec[j]) {
            if (lu_inccolsze(lf, j, lf->uusec[j] + 1)) return fail(14, 1);
            int jtemp = lf->subi[lf->ufirc[pcf]];
            if (jtemp != rr) LU_FATAL(lf, "pivj=%d jtemp=%d", pcf, jtemp);
          }
          append_entry(lf, rr, j, x[j]);
        } else if (mark[j] == 2) {
          // Eta entries are indexed by row, so the row that supplied the multiplier is stored, not
          // the column.
          lf->valr[lcur] = x[j];
          lf->subj[lcur] = cw[j];
          ++lcur;
        }
      }
      clear_listed(nl, list, x, mark);
      nl = 0;
      if (lf->subi[lf->ufirc[pcf]] != rr) {
        printf("c=%d\n", pcf);
        LU_FATAL(lf, "pivj=%d r=%d ufirc=%d subi[ufirc[pivj]]=%d resp=%d uusec[pivj]", pcf, rr,
                 lf->ufirc[pcf], lf->subi[lf->ufirc[pcf]], 0);
      }
      if (lstart + nm != lcur) LU_FATAL(lf, "lf->lbeg+lnnz!=lcur");
    }
    lf->unnz += lf->uuser[rr];
    if (!exchanged) break;
    // After an exchange the next pass resumes at the same k, where the old rr now stands. It is
    // already in pw, so it must only eliminate and not be placed a second time.
    skipk = k;
  }
  for (int q = start; q <= end; ++q) {
    lf->p[q] = pw[q];
    lf->invp[pw[q]] = q;
  }
  lf->exclrow = nrow;
  return 0;
}
