/*
 * Splits a set of rows and columns into blocks that share no entry, by breadth-first search over
 * the nonzero pattern. Both entry points run the same search in blkord_blocks and differ only in
 * how ColPos reads and writes a column's position. The search alternates between AT, for the
 * columns of a row, and A, for the rows of a column, so both must describe the same matrix.
 * Permutations and inverses are checked before and after, and each swap updates the two together.
 */
#include <cstdio>

#include "cpub/ivector.h"
#include "misc/depri.h"
#include "order/blkord.h"

namespace {

/* Column positions either encoded (ncolA - position, 0 = not listed) or
 * plain. */
struct ColPos {
  int ncolA;
  bool encoded;
  // With ncolA = 10, position 3 is stored as 7 and read back as 10 - 7 = 3. An unlisted column
  // holds 0 and reads as 10, which the range test against csze rejects.
  int get(const int *inv, int c) const { return encoded ? ncolA - inv[c] : inv[c]; }
  void put(int *inv, int c, int t) const { inv[c] = encoded ? ncolA - t : t; }
};

void blkord_chkcols(errhdl *eh, const char *proc, const ColPos &cp, int csze, const int *cset,
                    const int *invcset, bool final) {
  for (int t = 0; t < csze; ++t) {
    if (cp.get(invcset, cset[t]) == t) continue;
    if (!final) {
      printf("\nBegin csze=%d", csze);
      printf("\nt=%d  ncol-invcset[cset[t]]=%d", t, cp.get(invcset, cset[t]));
      printf("  cset[t]=%d", cset[t]);
      depri_ivec("cset", csze, cset);
      sys_fatal(eh, "blkord", proc, __LINE__, "invcset error");
    }
    printf("\ncsze=%d", csze);
    printf("\ninvcset t=%d", t);
    depri_ivec("cset", csze, cset);
    sys_fatal(eh, "blkord", proc, __LINE__, "%s", "");
  }
}

int blkord_blocks(errhdl *eh, const char *proc, const char *finalmsg, const ColPos &cp,
                  const spmat *AT, const spmat *A, int rsze, int *rset, int *invrset, int csze,
                  int *cset, int *invcset, int *rblk, int *cblk) {
  for (int t = 0; t < rsze; ++t)
    if (invrset[rset[t]] != t) sys_fatal(eh, "blkord", proc, __LINE__, "invrset");
  blkord_chkcols(eh, proc, cp, csze, cset, invcset, false);
  auto movecol = [&](int a, int b) {
    ivec_swap(a, b, cset);
    cp.put(invcset, cset[a], a);
    cp.put(invcset, cset[b], b);
  };
  auto moverow = [&](int a, int b) {
    ivec_swap(a, b, rset);
    invrset[rset[a]] = a;
    invrset[rset[b]] = b;
  };
  int nb = 0, r0 = 0, c0 = 0;
  while (r0 < rsze) {
    int rb = 1, cb = 0, re = r0 + 1;
    // The rows r0..re-1 act as the queue: rows found below raise re while rp is still running, and
    // the block is complete when rp catches up.
    for (int rp = r0; rp < re; ++rp) {
      const int row = rset[rp];
      const int cfirst = c0 + cb;
      for (int j = AT->ptrb[row]; j < AT->ptre[row]; ++j) {
        const int c = AT->sub[j];
        const int q = cp.get(invcset, c);
        if (q < 0 || q >= csze) continue;
        if (cset[q] != c) sys_fatal(eh, "blkord", proc, __LINE__, "invcset");
        if (q >= c0 + cb) {
          movecol(c0 + cb, q);
          ++cb;
        }
      }
      // Only columns first reached from this row are scanned; earlier ones have had their rows
      // collected.
      for (int t = cfirst; t < c0 + cb; ++t) {
        const int c = cset[t];
        for (int j = A->ptrb[c]; j < A->ptre[c]; ++j) {
          const int r = A->sub[j];
          const int p = invrset[r];
          /* Rows outside the set may hold any inverse value. */
          if (p < re || p >= rsze || rset[p] != r) continue;
          moverow(re, p);
          ++rb;
          ++re;
        }
      }
    }
    // A row without listed columns gives a block with rb = 1 and cb = 0. Columns that no row
    // reaches end up behind the last block and are counted in none.
    rblk[nb] = rb;
    cblk[nb] = cb;
    ++nb;
    r0 = re;
    c0 += cb;
  }
  for (int t = 0; t < rsze; ++t)
    if (invrset[rset[t]] != t) sys_fatal(eh, "blkord", proc, __LINE__, "%s", finalmsg);
  blkord_chkcols(eh, proc, cp, csze, cset, invcset, true);
  return nb;
}

}  // namespace

int blkord_idepblks(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int rsze, int *rset,
                    int *invrset, int csze, int *cset, int *invcset, int *rblk, int *cblk) {
  const ColPos cp{ncolA, true};
  return blkord_blocks(eh, "blkord_idepblks", "final invrset", cp, AT, A, rsze, rset, invrset,
                       csze, cset, invcset, rblk, cblk);
}

int blkord_indepenblks(errhdl *eh, const spmat *AT, const spmat *A, int rsze, int *rset,
                       int *invrset, int csze, int *cset, int *invcset, int *rblk, int *cblk) {
  const ColPos cp{0, false};
  return blkord_blocks(eh, "blkord_indepenblks", "end invrset", cp, AT, A, rsze, rset, invrset,
                       csze, cset, invcset, rblk, cblk);
}
