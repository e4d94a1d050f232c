/*
 * Pairs columns with distinct rows in which they have a nonzero. blkord_appmaxtran makes one
 * greedy pass with the shortest columns first; blkord_maxtran makes its own greedy pass and then
 * builds the pairing column by column, searching an augmenting path when a column has no free row.
 * Rows move by changing rowperm and rowinv together, and a candidate row is free when its position
 * is not below the current size of the pairing.
 */
#include "cpub/ivector.h"
#include "order/blkord.h"

static void blkord_swaprows(int *rowperm, int *rowinv, int p, int q) {
  const int a = rowperm[p], b = rowperm[q];
  rowperm[p] = b;
  rowperm[q] = a;
  rowinv[b] = p;
  rowinv[a] = q;
}

static void blkord_swapcols(int *cols, int *colaux, int i, int j) {
  ivec_swap(i, j, cols);
  if (colaux) ivec_swap(i, j, colaux);
}

int blkord_appmaxtran(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                      int *cols, int *colaux, int worksize, int *work) {
  const int v = spmat_getvlen(A);
  if ((int64_t)worksize < (int64_t)ncol + v)
    syserr_workspace(eh, "blkord", "blkord_appmaxtran", 1, 0, (int64_t)ncol + v, worksize);
  // Column indices run to ncol - 1, so ncol can end the bucket lists.
  const int nil = ncol;
  int *head = work, *link = work + v; /* link[j] later holds column j's match */
  const int32_t *sub = A->sub;
  ivec_fill(v, nil, head);
  for (int j = 0; j < ncol; ++j) {
    const int c = cols[j];
    int cnt = 0;
    for (int k = A->ptrb[c]; k < A->ptre[c]; ++k)
      if (rowinv[sub[k]] < m) ++cnt;
    if (cnt == 0) {
      link[j] = m; /* no candidate entry: never paired */
      continue;
    }
    /* A count of v or more (duplicate entries) shares the last bucket;
     * bucket 0 holds nothing else, so it is walked too. */
    const int b = cnt < v ? cnt : v - 1;
    link[j] = head[b];
    head[b] = j;
  }
  int k = 0;
  for (int b = 0; b < v; ++b) {
    for (int j = head[b]; j != nil;) {
      // The successor is saved first, because link[j] is about to be overwritten with the match.
      const int nx = link[j];
      const int c = cols[j];
      int match = m;
      for (int e = A->ptrb[c]; e < A->ptre[c]; ++e) {
        const int p = rowinv[sub[e]];
        if (p >= k && p < m) {
          blkord_swaprows(rowperm, rowinv, k, p);
          match = k++;
          break;
        }
      }
      link[j] = match;
      j = nx;
    }
  }
  // link is not permuted with the columns, so a column placed early may be moved again by a later
  // swap.
  for (int j = 0; j < ncol; ++j)
    if (link[j] < m) blkord_swapcols(cols, colaux, link[j], j);
  return k;
}

int blkord_maxtran(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                   int *cols, int *colaux, int worksize, int *work) {
  if ((int64_t)worksize < 4 * (int64_t)m)
    syserr_workspace(eh, "blkord", "blkord_maxtran", 1, 0, 4 * (int64_t)m, worksize);
  // stack holds the current path; sptr and lptr record, per position, how far the deep search and
  // the look-ahead have read that column; stamp names the last search that visited the position.
  int *stack = work, *sptr = work + m, *lptr = work + 2 * m, *stamp = work + 3 * m;
  ivec_zero(m, stamp);
  const int32_t *ptrb = A->ptrb, *ptre = A->ptre, *sub = A->sub;

  /* Greedy start. */
  int k = 0;
  for (int i = 0; i < ncol && k < m; ++i) {
    const int c = cols[i];
    for (int e = ptrb[c]; e < ptre[c]; ++e) {
      const int p = rowinv[sub[e]];
      if (p >= k && p < m) {
        blkord_swaprows(rowperm, rowinv, k, p);
        blkord_swapcols(cols, colaux, k, i);
        ++k;
        break;
      }
    }
  }

  /* Augmenting pass: positions below r are paired, rows at r..m-1 free. */
  int r = 0, u = 0, s = 1;
  // r started at 0, so the greedy pass counts only through the order it leaves. u counts the
  // columns put aside at the back.
  while (r < m && r < ncol - u) {
    const int c = cols[r];
    const int cb = ptrb[c], clen = ptre[c] - cb;
    int found = -1;
    int la = 0;
    while (la < clen) {
      const int d = rowinv[sub[cb + la++]];
      if (d >= r && d < m) {
        found = d;
        break;
      }
    }
    // Entries already read lead to paired rows, and a paired row stays paired, so later
    // look-aheads from this column resume here.
    lptr[r] = la;
    int sp = 0;
    if (found < 0) {
      for (int j = 0; j < clen && found < 0; ++j) {
        const int d = rowinv[sub[cb + j]];
        if (d >= m || stamp[d] == s) continue;
        sp = 0;
        stack[sp++] = d;
        stamp[d] = s;
        sptr[d] = 0;
        while (sp > 0) {
          const int t = stack[sp - 1];
          if (t >= r) sys_fatal(eh, "blkord", "blkord_maxtran", __LINE__, "t>=k");
          const int tc = cols[t];
          const int tb = ptrb[tc], tlen = ptre[tc] - tb;
          int q = -1;
          while (lptr[t] < tlen) {
            const int qq = rowinv[sub[tb + lptr[t]++]];
            if (qq >= r && qq < m) {
              q = qq;
              break;
            }
          }
          if (q >= 0) {
            stack[sp++] = q;
            found = q;
            break;
          }
          bool pushed = false;
          while (sptr[t] < tlen) {
            const int qq = rowinv[sub[tb + sptr[t]++]];
            if (qq < m && qq != t && stamp[qq] != s) {
              stamp[qq] = s;
              sptr[qq] = 0;
              stack[sp++] = qq;
              pushed = true;
              break;
            }
          }
          // A dead end keeps its stamp, so this search does not enter it again.
          if (!pushed) --sp;
        }
      }
      if (found >= 0) {
        /* Shift the rows one step along the path d0 .. dL. */
        const int last = sp - 1;
        // With path positions 2, 0, 5, position 2 gets the row of 0, 0 gets the row of 5, and 5
        // gets the old row of 2, in which column r has an entry. The swap after the search brings
        // that row to r.
        const int row0 = rowperm[stack[0]];
        for (int i = 1; i <= last; ++i) {
          const int a = stack[i - 1];
          rowperm[a] = rowperm[stack[i]];
          rowinv[rowperm[a]] = a;
        }
        rowperm[stack[last]] = row0;
        rowinv[row0] = stack[last];
        found = stack[last];
      }
    }
    if (found >= 0) {
      blkord_swaprows(rowperm, rowinv, r, found);
      ++r;
    } else {
      // No path exists, so the column goes to the back and the last untried one takes position r,
      // which does not advance.
      blkord_swapcols(cols, colaux, r, ncol - 1 - u);
      ++u;
      lptr[r] = 0;
    }
    // A new stamp value drops the marks of this search without clearing m entries.
    ++s;
  }
  return r;
}
