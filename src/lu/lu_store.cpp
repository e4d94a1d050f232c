/*
 * Manages the two growable copies of U, one by rows (valr, subj, posc) and one by columns (valc,
 * subi, posr); posc and posr link the two slots of an entry to each other. A row or column that
 * outgrows its room moves to the end of its file, and the chains record the file order. When the
 * row file is full, lu_compressrows packs it and has lu_buildcol rebuild the columns from the
 * rows; a full column file needs only lu_buildcol. The row file must stay below lbeg, where the
 * etas begin. Code 12 means that the space does not suffice.
 */
#include <algorithm>
#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lusto", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Takes row i out of the file order; its predecessor absorbs its space. */
void unlink_row(lufactor *lf, int i) {
  int pr = lf->uprer[i], nx = lf->unxtr[i], nil = lf->nrow;
  if (pr != nil) {
    // The predecessor takes over the room so that the file has no unowned gap behind it. The room
    // of a first row goes to nobody and is regained only when the rows are packed.
    lf->uszer[pr] += lf->uszer[i];
    lf->unxtr[pr] = nx;
  } else {
    lf->uhdr = nx;
  }
  if (nx != nil)
    lf->uprer[nx] = pr;
  else
    lf->utlr = pr;
}

void link_row_last(lufactor *lf, int i) {
  int nil = lf->nrow;
  lf->uprer[i] = lf->utlr;
  lf->unxtr[i] = nil;
  if (lf->utlr != nil)
    lf->unxtr[lf->utlr] = i;
  else
    lf->uhdr = i;
  lf->utlr = i;
}

void unlink_col(lufactor *lf, int j) {
  int pr = lf->uprec[j], nx = lf->unxtc[j], nil = lf->ncol;
  if (pr != nil) {
    lf->uszec[pr] += lf->uszec[j];
    lf->unxtc[pr] = nx;
  } else {
    lf->uhdc = nx;
  }
  if (nx != nil)
    lf->uprec[nx] = pr;
  else
    lf->utlc = pr;
}

void link_col_last(lufactor *lf, int j) {
  int nil = lf->ncol;
  lf->uprec[j] = lf->utlc;
  lf->unxtc[j] = nil;
  if (lf->utlc != nil)
    lf->unxtc[lf->utlc] = j;
  else
    lf->uhdc = j;
  lf->utlc = j;
}

/* Unlinks column j without giving its space away and puts it first. */
void col_to_front(lufactor *lf, int j) {
  // Only the chain changes, not ufirc, so chain and file disagree until lu_buildcol lays the
  // columns out anew.
  int nil = lf->ncol;
  if (lf->uhdc == j) return;
  int pr = lf->uprec[j], nx = lf->unxtc[j];
  if (pr != nil) lf->unxtc[pr] = nx;
  if (nx != nil)
    lf->uprec[nx] = pr;
  else
    lf->utlc = pr;
  lf->uprec[j] = nil;
  lf->unxtc[j] = lf->uhdc;
  if (lf->uhdc != nil) lf->uprec[lf->uhdc] = j;
  lf->uhdc = j;
  if (lf->utlc == nil) lf->utlc = j;
}

/* Copies the entries of column j to the end of the column file. */
void copy_col_to_end(lufactor *lf, int j) {
  // On return ufirc[j] still names the old place; the callers set it and uendc afterwards.
  int src = lf->ufirc[j], dst = lf->uendc, n = lf->uusec[j];
  for (int k = 0; k < n; ++k) {
    int s = src + k, t = dst + k;
    lf->subi[t] = lf->subi[s];
    lf->posr[t] = lf->posr[s];
    // Until the factorization is finished the values are kept in valr alone.
    if (lf->isfac) lf->valc[t] = lf->valc[s];
    lf->posc[lf->posr[t]] = t;
  }
}

// With nrow = 10, stpf = 3 and stpb = 2, positions 3 to 7 are the ones without pivot.
bool is_pivoted_pos(const lufactor *lf, int k) { return k < lf->stpf || k >= lf->nrow - lf->stpb; }

}  // namespace

// Moves row i to the end of the row file with room for n entries plus uslack, so n = 6 with uslack
// = 4 gives 10 slots. The new room must exceed the present one, or the call is fatal.
int lu_incrowsze(lufactor *lf, int i, int n) {
  if (n < 0) LU_FATAL(lf, "newsze");
  if (i < 0 || i >= lf->nrow) {
    printf("\ni=%d nrow=%d", i, lf->nrow);
    LU_FATAL(lf, "i>=lf->nrow");
  }
  n += lf->uslack;
  if (n <= lf->uszer[i]) LU_FATAL(lf, "Smaller newsze");
  if (lf->uendr + n > lf->lbeg) {
    int r = lu_compressrows(lf);
    if (r) return r;
    if (lf->uendr + n > lf->lbeg) return 12;
  }
  // Start and end are read only now, because packing the rows changes both.
  int src = lf->ufirr[i], dst = lf->uendr, cnt = lf->uuser[i];
  for (int k = 0; k < cnt; ++k) {
    int s = src + k, t = dst + k;
    lf->valr[t] = lf->valr[s];
    lf->subj[t] = lf->subj[s];
    lf->posc[t] = lf->posc[s];
    lf->posr[lf->posc[t]] = t;
  }
  // Unlinking comes before uszer[i] is set, since the predecessor has to receive the old room and
  // not the new one.
  unlink_row(lf, i);
  link_row_last(lf, i);
  lf->ufirr[i] = dst;
  lf->uendr += n;
  lf->uszer[i] = n;
  if (lf->uendr > lf->lbeg) LU_FATAL(lf, "lf->uendr>lf->lbeg");
  return 0;
}

// The caller must have checked that the file has space for n slots. The last column is simply
// widened where it stands; another one is copied first and then unlinked while uszec[j] is still
// its old room.
void lu_movecoltoend(lufactor *lf, int j, int n) {
  if (j == lf->utlc) {
    lf->uendc += n - lf->uszec[j];
    lf->uszec[j] = n;
    if (lf->uendc > lf->wsze) LU_FATAL(lf, "%s", "");
    return;
  }
  copy_col_to_end(lf, j);
  unlink_col(lf, j);
  link_col_last(lf, j);
  lf->ufirc[j] = lf->uendc;
  lf->uendc += n;
  lf->uszec[j] = n;
}

int lu_inccolsze(lufactor *lf, int j, int n) {
  if (n < 0) LU_FATAL(lf, "newsze");
  if (j < 0 || j >= lf->ncol) LU_FATAL(lf, "j error");
  n += lf->uslack;
  if (n <= lf->uszec[j]) LU_FATAL(lf, "Smaller newsze");
  if (lf->uendc + n > lf->wsze) {
    int r = lu_buildcol(lf);
    if (r) return r;
    if (lf->uendc + n > lf->wsze) return 12;
  }
  lu_movecoltoend(lf, j, n);
  // The tail of the chain has to end exactly at uendc, because the next column to move is written
  // there.
  if (lf->ufirc[lf->utlc] + lf->uszec[lf->utlc] != lf->uendc) LU_FATAL(lf, "uendc");
  return 0;
}

// Makes room in column j during the factorization for the fill of a pivot step. isec counts the
// entries of j in the first cc rows from position stpf, which need no new slot: with 5 entries, cc
// = 4 and isec = 2 the new room is 5 + 4 - 2 - 1 = 6 plus uslack, cut off at the end of the file.
int lu_inccolsze2(lufactor *lf, int j, int cc) {
  if (lf->stpf + lf->stpb == lf->nrow) LU_FATAL(lf, "step");
  if (j < 0 || j >= lf->ncol) LU_FATAL(lf, "j");
  int need = lf->uusec[j] + 1 + lf->uslack;
  if (lf->uendc + need > lf->wsze) {
    int r = lu_buildcol(lf);
    if (r) return r;
    if (lf->uusec[j] < lf->uszec[j]) return 0; /* the rebuild made room */
    if (lf->uendc + need > lf->wsze) return 12;
  }
  int isec = 0, lim = lf->stpf + cc;
  for (int s = lf->ufirc[j], e = s + lf->uusec[j]; s < e; ++s)
    if (lf->invp[lf->subi[s]] < lim) ++isec;
  int newsze = lf->uusec[j] + cc - isec - 1 + lf->uslack;
  if (cc - 1 <= isec) {
    printf("\nuusec=%d  nnzpivj=%d  isec=%d", lf->uusec[j], cc, isec);
    printf("\nnewsze=%d", newsze);
    LU_FATAL(lf, "newsze<=uusec[j]");
  }
  if (j == lf->utlc) {
    newsze = std::min(newsze, lf->wsze - lf->ufirc[j]);
    lf->uendc = lf->ufirc[j] + newsze;
    lf->uszec[j] = newsze;
    return 0;
  }
  newsze = std::min(newsze, lf->wsze - lf->uendc);
  copy_col_to_end(lf, j);
  unlink_col(lf, j);
  link_col_last(lf, j);
  lf->ufirc[j] = lf->uendc;
  lf->uendc += newsze;
  lf->uszec[j] = newsze;
  return 0;
}

// Packs the rows in the order of p, each with uslack spare slots. Rows at the front that already
// stand where they belong are left alone. If the rows cannot fit below lbeg, nothing is moved, but
// isfac is cleared and 12 returned.
int lu_compressrows(lufactor *lf) {
  ++lf->stat.ncomptot;
  ++lf->stat.ncomp;
  int nrow = lf->nrow;
  if (nrow == 0) return 0;
  int k0 = 0, end = 0;
  for (; k0 < nrow; ++k0) {
    int i = lf->p[k0];
    if (lf->ufirr[i] != end || lf->uszer[i] != lf->uuser[i] + lf->uslack) break;
    end += lf->uszer[i];
  }
  if (k0 == nrow) return 0;
  int64_t newend = end;
  for (int k = k0; k < nrow; ++k) newend += lf->uuser[lf->p[k]] + lf->uslack;
  if (newend > lf->lbeg) {
    lf->isfac = 0;
    return 12;
  }
  /* Rows out of file order may overlap their new places: go through the
   * column-file arrays. */
  int t = end;
  // This overwrites the column file, which is why the function has to end with lu_buildcol. The
  // indices stay below newend and so within lbeg.
  for (int k = k0; k < nrow; ++k) {
    int i = lf->p[k], src = lf->ufirr[i], cnt = lf->uuser[i];
    for (int q = 0; q < cnt; ++q) {
      lf->valc[t + q] = lf->valr[src + q];
      lf->subi[t + q] = lf->subj[src + q];
    }
    lf->ufirr[i] = t;
    lf->uszer[i] = cnt + lf->uslack;
    t += lf->uszer[i];
  }
  lf->uendr = t;
  for (int k = k0; k < nrow; ++k) {
    int i = lf->p[k], s = lf->ufirr[i], cnt = lf->uuser[i];
    for (int q = 0; q < cnt; ++q) {
      lf->valr[s + q] = lf->valc[s + q];
      lf->subj[s + q] = lf->subi[s + q];
    }
  }
  lu_chainrows(lf);
  return lu_buildcol(lf);
}

// Needs nrow > 0, since p[0] and p[nrow - 1] are read without a test.
void lu_chainrows(lufactor *lf) {
  const int nrow = lf->nrow;
  for (int k = 0; k < nrow; ++k) {
    int i = lf->p[k];
    lf->uprer[i] = k > 0 ? lf->p[k - 1] : nrow;
    lf->unxtr[i] = k + 1 < nrow ? lf->p[k + 1] : nrow;
  }
  lf->uhdr = lf->p[0];
  lf->utlr = lf->p[nrow - 1];
}

// Rebuilds the column file from the rows: count the entries, assign places in chain order, fill,
// and on a finished factor bring each pivot to the front of its column. Slots in the column file
// are no longer valid after a call.
int lu_buildcol(lufactor *lf) {
  int ncol = lf->ncol, nrow = lf->nrow;
  if (ncol == 0) {
    lf->uendc = 0;
    return 0;
  }
  int k0 = 0, k1 = nrow;
  // During the factorization only the rows still without pivot are kept by columns.
  if (!lf->isfac) {
    k0 = lf->stpf;
    k1 = nrow - lf->stpb;
  }
  for (int j = 0; j < ncol; ++j) lf->uusec[j] = 0;
  for (int k = k0; k < k1; ++k) {
    int i = lf->p[k];
    if (i == lf->exclrow && !lf->isfac) continue;
    for (int t = lf->ufirr[i], e = t + lf->uuser[i]; t < e; ++t) ++lf->uusec[lf->subj[t]];
  }
  int slack = lf->uslack;
  if (!lf->isfac) {
    if (lf->stpf < ncol) {
      // Spare room grows with the work done so far, up to 4 * uslack extra. With e = 1200, 100
      // columns left and uslack = 4, the extra is min(1200 / 400, 16) = 3 and the slack 7.
      int64_t e = lf->wsze - lf->lbeg;
      for (int k = 0; k < lf->stpf; ++k) e += lf->uuser[lf->p[k]];
      slack = lf->uslack + (int)std::min<int64_t>(e / (4 * (int64_t)(ncol - lf->stpf)),
                                                  4 * (int64_t)lf->uslack);
    }
    /* Check the chain, then bring the empty columns to the front. */
    int prev = ncol, cnt = 0;
    for (int j = lf->uhdc; j != ncol; j = lf->unxtc[j]) {
      if (lf->uprec[j] != prev) LU_FATAL(lf, "%s", "");
      prev = j;
      if (++cnt > ncol) LU_FATAL(lf, "%s", "");
    }
    for (int j = lf->uhdc; j != ncol;) {
      // The successor is read first because col_to_front relinks j.
      int nx = lf->unxtc[j];
      if (lf->uusec[j] == 0) col_to_front(lf, j);
      j = nx;
    }
  } else {
    // Going backwards and putting each pivot column first leaves them in pivot order, with the
    // columns without pivot behind them.
    for (int k = nrow - 1; k >= 0; --k) {
      if (!is_pivoted_pos(lf, k)) continue;
      int i = lf->p[k];
      if (i == lf->exclrow || lf->uuser[i] == 0) continue;
      int j = lf->subj[lf->ufirr[i]];
      if (lf->invq[j] == i) col_to_front(lf, j);
    }
  }
  int64_t start = 0;
  for (int j = lf->uhdc; j != ncol; j = lf->unxtc[j]) {
    if (!lf->isfac && lf->uusec[j] == 0) {
      lf->ufirc[j] = 0;
      lf->uszec[j] = 0;
      continue;
    }
    // The sum is kept in 64 bits and clamped here, so that too large a total is caught by the test
    // below instead of overflowing.
    lf->ufirc[j] = (int)std::min<int64_t>(start, INT32_MAX);
    lf->uszec[j] = lf->uusec[j] + slack;
    start += lf->uszec[j];
  }
  if (start > lf->wsze) return 12;
  lf->uendc = (int)start;
  // uusec now serves as the fill cursor of each column and ends up at its count again.
  for (int j = 0; j < ncol; ++j) lf->uusec[j] = 0;
  for (int k = k0; k < k1; ++k) {
    int i = lf->p[k];
    if (i == lf->exclrow && !lf->isfac) continue;
    for (int t = lf->ufirr[i], e = t + lf->uuser[i]; t < e; ++t) {
      int j = lf->subj[t], s = lf->ufirc[j] + lf->uusec[j]++;
      lf->subi[s] = i;
      lf->posr[s] = t;
      lf->posc[t] = s;
      if (lf->isfac) lf->valc[s] = lf->valr[t];
    }
  }
  if (lf->isfac) {
    for (int k = 0; k < nrow; ++k) {
      if (!is_pivoted_pos(lf, k)) continue;
      int i = lf->p[k];
      if (i == lf->exclrow || lf->uuser[i] == 0) continue;
      int t = lf->ufirr[i], j = lf->subj[t];
      if (lf->invq[j] != i) continue;
      int s = lf->posc[t], s0 = lf->ufirc[j];
      if (s == s0) continue;
      // The row slot of the displaced entry is saved before the swap, as its posc must be
      // redirected too.
      int t0 = lf->posr[s0];
      std::swap(lf->subi[s], lf->subi[s0]);
      std::swap(lf->posr[s], lf->posr[s0]);
      std::swap(lf->valc[s], lf->valc[s0]);
      lf->posc[t] = s0;
      lf->posc[t0] = s;
    }
  }
  // A last column without any room is exempt: its ufirc was set to 0 and says nothing about the
  // end of the file.
  int last = lf->utlc;
  if (last != ncol && lf->ufirc[last] + lf->uszec[last] != lf->uendc &&
      !(lf->uusec[last] == 0 && lf->uszec[last] == 0)) {
    printf("\nisfac=%d", lf->isfac);
    printf("\nuendc=%d  last=%d", lf->uendc, last);
    printf("\nncol=%d", ncol);
    LU_FATAL(lf, "uendc");
  }
  return 0;
}
