/*
 * Cuts a leading square block out of a matrix once blkord_maxtran has paired rows with columns.
 * The lower variant marks the rows reachable from unpaired columns and gathers the unmarked pairs
 * in front. The upper variants push out the columns that touch a free row and then, wave by wave,
 * the columns that touch a row which left. Row and column of a pair move together, so the pairing
 * survives each step. The two upper entry points share blkord_uprblock and differ in where column
 * positions are kept.
 */
#include "cpub/ivector.h"
#include "order/blkord.h"

static void blkord_swappair(int *rowperm, int *rowinv, int *cols, int *colaux, int p, int q) {
  const int a = rowperm[p], b = rowperm[q];
  rowperm[p] = b;
  rowperm[q] = a;
  rowinv[b] = p;
  rowinv[a] = q;
  ivec_swap(p, q, cols);
  if (colaux) ivec_swap(p, q, colaux);
}

int blkord_maxlwrsqblk(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                       int *cols, int *colaux, int *K, int worksize, int *work) {
  const int k = blkord_maxtran(eh, A, m, rowperm, rowinv, ncol, cols, colaux, worksize, work);
  *K = k;
  // The transversal search is over, so the first 2m entries of work are reused. A position is
  // pushed only when its flag turns 1, so the stack cannot exceed m.
  int *stack = work, *flag = work + m;
  ivec_zero(m, flag);
  const int32_t *ptrb = A->ptrb, *ptre = A->ptre, *sub = A->sub;
  int sp = 0;
  /* Rows reachable from an unpaired column by alternating paths lie
   * outside the block. */
  for (int i = k; i < ncol; ++i) {
    const int c = cols[i];
    for (int e = ptrb[c]; e < ptre[c]; ++e) {
      const int p = rowinv[sub[e]];
      if (p >= m) continue;
      if (p >= k) sys_fatal(eh, "blkord", "blkord_maxlwrsqblk", __LINE__, "1. maxtran<=i");
      if (!flag[p]) {
        flag[p] = 1;
        stack[sp++] = p;
      }
    }
  }
  while (sp > 0) {
    // Row p is lost to the block, so its paired column cols[p] is too, and the other rows of that
    // column follow.
    const int p = stack[--sp];
    const int c = cols[p];
    for (int e = ptrb[c]; e < ptre[c]; ++e) {
      const int q = rowinv[sub[e]];
      if (q >= m || flag[q]) continue;
      /* A free row here would mean the transversal was not maximum. */
      if (q >= k) sys_fatal(eh, "blkord", "blkord_maxlwrsqblk", __LINE__, "1. maxtran<=i");
      flag[q] = 1;
      stack[sp++] = q;
    }
  }
  // Unflagged pairs are swapped down to b: with flags 0, 1, 0 the pairs at 0 and 2 end at 0 and 1,
  // and b is 2. flag is not permuted along, which does no harm because b <= p and only later
  // positions are still read.
  int b = 0;
  for (int p = 0; p < k; ++p)
    if (!flag[p]) blkord_swappair(rowperm, rowinv, cols, colaux, b++, p);
  return b;
}

/* The upper block after a maximum transversal of size K.  posof(c) is the
 * recorded position of column c (-1 when c is not paired), setpos(c, i)
 * records it.  Columns with a candidate entry in a free row leave the
 * block, and so, repeatedly, do the columns with an entry in a row paired
 * with a column that left. */
template <class PosOf, class SetPos>
static int blkord_uprblock(errhdl *eh, const spmat *AT, const spmat *A, int m, int *rowperm,
                           int *rowinv, int *cols, int *colaux, int k, PosOf posof,
                           SetPos setpos) {
  auto exchange = [&](int p, int q) {
    blkord_swappair(rowperm, rowinv, cols, colaux, p, q);
    setpos(cols[p], p);
    setpos(cols[q], q);
  };
  int e = k;
  for (int i = 0; i < e;) {
    const int c = cols[i];
    bool out = false;
    for (int j = A->ptrb[c]; j < A->ptre[c]; ++j) {
      const int p = rowinv[A->sub[j]];
      if (p >= k && p < m) {
        out = true;
        break;
      }
    }
    if (out) {
      --e;
      // The pair fetched from position e has not been examined yet, so i stays.
      exchange(i, e);
    } else {
      ++i;
    }
  }
  // The rows at lo..hi-1 belong to the pairs expelled last. With k = 5 and e = 4, position 4 is
  // scanned; if the column at 1 has an entry there, it changes places with position 3, and the
  // next wave is position 3 alone.
  int lo = e, hi = k;
  while (lo < hi) {
    const int e0 = e;
    for (int p = lo; p < hi; ++p) {
      const int row = rowperm[p];
      for (int j = AT->ptrb[row]; j < AT->ptre[row]; ++j) {
        const int c = AT->sub[j];
        const int q = posof(c);
        if (q < 0 || q >= k) continue;
        if (cols[q] != c) sys_fatal(eh, "blkord", "blkord_maxuprsqblk", __LINE__, "invj error");
        if (q < e) {
          // The new e lies below lo, so the exchange leaves the rows being scanned in place.
          --e;
          exchange(q, e);
        }
      }
    }
    hi = e0;
    lo = e;
  }
  return e;
}

int blkord_maxuprsqblk(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int m,
                       int *rowperm, int *rowinv, int ncol, int *cols, int *colaux,
                       int worksize, int *work) {
  const int64_t need = 4 * (int64_t)m > ncolA ? 4 * (int64_t)m : ncolA;
  if (worksize < need) sys_fatal(eh, "blkord", "blkord_maxuprsqblk", __LINE__, "Work space");
  const int k = blkord_maxtran(eh, A, m, rowperm, rowinv, ncol, cols, colaux, worksize, work);
  // work now holds positions by column; the value k marks an unpaired column, which posof turns
  // into -1.
  ivec_fill(ncolA, k, work);
  for (int i = 0; i < k; ++i) work[cols[i]] = i;
  auto posof = [&](int c) { return work[c] < k ? work[c] : -1; };
  auto setpos = [&](int c, int i) { work[c] = i; };
  return blkord_uprblock(eh, AT, A, m, rowperm, rowinv, cols, colaux, k, posof, setpos);
}

int blkord_maxuprsqblkinv(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int m,
                          int *rowperm, int *rowinv, int ncol, int *cols, int *colaux,
                          int worksize, int *work, int colworksize, int *colwork) {
  if ((int64_t)worksize < 4 * (int64_t)m)
    sys_fatal(eh, "blkord", "blkord_maxuprsqblk", __LINE__, "Work space");
  if (colworksize < ncolA) sys_fatal(eh, "blkord", "blkord_maxuprsqblk", __LINE__, "Work space");
  const int k = blkord_maxtran(eh, A, m, rowperm, rowinv, ncol, cols, colaux, worksize, work);
  // Since i < k <= ncolA, the stored value is at least 1 and 0 stays free for unpaired columns.
  // With ncolA = 8, position 2 is stored as 6.
  for (int i = 0; i < k; ++i) colwork[cols[i]] = ncolA - i;
  auto posof = [&](int c) { return colwork[c] != 0 ? ncolA - colwork[c] : -1; };
  auto setpos = [&](int c, int i) { colwork[c] = ncolA - i; };
  const int e = blkord_uprblock(eh, AT, A, m, rowperm, rowinv, cols, colaux, k, posof, setpos);
  // The exchanges stayed below k, so cols[0..k) still names exactly the columns set above.
  for (int i = 0; i < k; ++i) colwork[cols[i]] = 0;
  return e;
}
