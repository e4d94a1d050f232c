/*
 * Permutes the leading nrowc positions of a basis into block upper triangular form. Slacks and
 * artificials go to their own rows and open the first block, column singletons extend it, and row
 * singletons are then peeled off from the back; what neither pass reaches stays in the middle.
 * rows maps a position to a row and inew is its inverse, so swaprows changes both, while bas and
 * xb are indexed by row and are exchanged together by swapentries. An inconsistent or singular
 * basis ends in sys_fatal.
 */
#include <cstdio>
#include <utility>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfprimal", __func__, __LINE__, __VA_ARGS__)

namespace {

inline bool is_unit(const basis &e) { return e.vt == PIV_SLK || e.vt == PIV_ART; }

inline void swaprows(int a, int b, int *rows, int *inew) {
  std::swap(rows[a], rows[b]);
  inew[rows[a]] = a;
  inew[rows[b]] = b;
}

}  // namespace

// On return the first *ltri positions hold the first block, units included, and the last *utri
// positions the last one. With nrowc = 10, lt = 4 and end = 7, *ltri is 4, *utri is 3 and the
// middle block has 3 rows.
void prf_dotrian(const prfpar *par, errhdl *eh, const prfprob *p, int nrowc, int *rows, int *inew,
                 int *ltri, int *utri, int iwsze, int *iws) {
  const int m = p->m, n = p->n;
  SYS_CHKWORKSPACE(eh, 1, 0, 2 * (int64_t)m + n, iwsze);
  if (par->loglevel > 3) syspri_begin(nullptr, "Triangularization");
  basis *bas = p->bas;
  double *xb = p->xb;
  const spmat *acol = p->acol, *arow = p->arow;
  int *cnt = iws, *stack = iws + m, *colrow = iws + 2 * m;
  auto swapentries = [&](int i, int k) {
    std::swap(bas[i], bas[k]);
    std::swap(xb[i], xb[k]);
  };

  /* Slacks and artificials to their own rows, which open the first block. */
  for (int q = 0; q < nrowc; ++q) {
    const int i = rows[q];
    // Each swap settles unit j on row j, so the loop must end. It repeats because the entry that
    // comes back to row i may itself be a unit of another row. Two units with the same row make
    // the basis singular, and a unit's own row has to lie inside the subproblem.
    while (is_unit(bas[i]) && bas[i].j != i) {
      const int j = bas[i].j;
      if (inew[j] >= nrowc) PRF_FATAL(eh, "%s", "");
      if (is_unit(bas[j]) && bas[j].j == j) PRF_FATAL(eh, "Singular basis");
      swapentries(i, j);
    }
  }
  int lt = 0;
  for (int q = 0; q < nrowc; ++q)
    if (is_unit(bas[rows[q]])) swaprows(q, lt++, rows, inew);

  ivec_fill(n, -1, colrow);
  for (int q = lt; q < nrowc; ++q) {
    const int i = rows[q];
    const basis &e = bas[i];
    if (e.vt != PIV_STR) PRF_FATAL(eh, "Art left utri: %d k: %d i: %d j: %d", lt, q, i, e.j);
    if (p->ocsk[e.j] != OPT_SK_BAS) PRF_FATAL(eh, "i: %d j: %d", i, e.j);
    colrow[e.j] = i;
  }
  /* The row holding basic column k when it is still unplaced in the
   * subproblem, else -1. */
  auto unplaced = [&](int k, int lo, int hi) {
    const int i = colrow[k];
    // colrow is not cleared when a column is placed. Its row has then left the range lo to hi, and
    // this test is what rejects it.
    if (i < 0 || inew[i] < lo || inew[i] >= hi) return -1;
    return bas[i].vt == PIV_STR && bas[i].j == k ? i : -1;
  };

  /* First block: column singletons among the unplaced rows.  cnt[i] is
   * the count of the column stored at row i and moves with it. */
  int sp = 0;
  for (int q = lt; q < nrowc; ++q) {
    const int i = rows[q], j = bas[i].j;
    int c = 0;
    for (int k = acol->ptrb[j]; k < acol->ptre[j]; ++k) {
      const int s = inew[acol->sub[k]];
      if (s >= lt && s < nrowc) ++c;
    }
    if (c == 0) PRF_FATAL(eh, "Basis is structural singular");
    cnt[i] = c;
    if (c == 1) stack[sp++] = j;
  }
  // Counts only fall, so a column is pushed once, when it reaches 1, and m stack entries suffice.
  // Example: column a has entries in rows 0 and 1, column b in row 1 only. b is popped and takes
  // row 1, a drops from 2 to 1, is pushed and takes row 0.
  while (sp > 0) {
    const int j = stack[--sp];
    const int i0 = unplaced(j, lt, nrowc);
    if (i0 < 0) PRF_FATAL(eh, "iinv[k]=!i");
    if (cnt[i0] != 1) PRF_FATAL(eh, "Basis is structural singular");
    int r = -1;
    for (int k = acol->ptrb[j]; k < acol->ptre[j]; ++k) {
      const int s = inew[acol->sub[k]];
      if (s >= lt && s < nrowc) r = acol->sub[k];
    }
    if (r < 0) PRF_FATAL(eh, "No basis singleton");
    if (r != i0) {
      const int w = bas[r].j; /* the unplaced column at r moves to i0 */
      swapentries(r, i0);
      std::swap(cnt[r], cnt[i0]);
      colrow[w] = i0;
      colrow[j] = r;
    }
    swaprows(inew[r], lt++, rows, inew);
    for (int k = arow->ptrb[r]; k < arow->ptre[r]; ++k) {
      const int c = arow->sub[k];
      if (c == j) continue;
      const int ic = unplaced(c, lt, nrowc);
      if (ic < 0) continue;
      if (--cnt[ic] == 0) PRF_FATAL(eh, "Basis is structural singular");
      if (cnt[ic] == 1) stack[sp++] = c;
    }
  }

  /* Last block: row singletons from the back; cnt[i] now counts the
   * unplaced basic columns of row i. */
  int end = nrowc;
  sp = 0;
  for (int q = lt; q < end; ++q) {
    const int i = rows[q];
    int c = 0;
    for (int k = arow->ptrb[i]; k < arow->ptre[i]; ++k)
      if (unplaced(arow->sub[k], lt, end) >= 0) ++c;
    if (c == 0) PRF_FATAL(eh, "Lower triangularization(i)");
    cnt[i] = c;
    if (c == 1) stack[sp++] = i;
  }
  while (sp > 0) {
    const int i = stack[--sp];
    if (inew[i] < lt || inew[i] >= end) PRF_FATAL(eh, "i: inew[i]: %d nnzi: %d", inew[i], cnt[i]);
    if (cnt[i] != 1) PRF_FATAL(eh, "Singular: i: %d subj[t]: %d ltri: %d j: %d\n", i, cnt[i], lt, 0);
    int v = -1;
    for (int k = arow->ptrb[i]; k < arow->ptre[i] && v < 0; ++k)
      if (unplaced(arow->sub[k], lt, end) >= 0) v = arow->sub[k];
    if (v < 0)
      PRF_FATAL(eh, "Location error. i: %d nrowc: %d ltri: %d nzi: %d %d sze:%d ", i, nrowc, lt,
                cnt[i], 0, end);
    const int i0 = colrow[v];
    // Unlike in the first pass, cnt stays where it is: it belongs to the row, and exchanging two
    // unplaced columns does not change how many of them a row has.
    if (i0 != i) {
      const int w = bas[i].j;
      swapentries(i, i0);
      colrow[w] = i0;
      colrow[v] = i;
    }
    swaprows(inew[i], --end, rows, inew);
    for (int k = acol->ptrb[v]; k < acol->ptre[v]; ++k) {
      const int rr = acol->sub[k];
      const int s = inew[rr];
      if (s < lt || s >= end) continue;
      if (--cnt[rr] == 0) PRF_FATAL(eh, "Singular: i: %d subj[t]: %d ltri: %d j: %d\n", rr, v, lt, v);
      if (cnt[rr] == 1) stack[sp++] = rr;
    }
  }
  if (lt > end) PRF_FATAL(eh, "k: %d ltri: %d utri: %d nrowc: %d", end, lt, nrowc - end, nrowc);
  *ltri = lt;
  *utri = nrowc - end;
  if (par->loglevel > 3) {
    syspri_padstr(nullptr, -8, "Tri.");
    syspri_intitem(nullptr, 8, "|B11|", 8, lt);
    syspri_intitem(nullptr, 8, "|B22|", 8, nrowc - lt - (nrowc - end));
    syspri_intitem(nullptr, 8, "|B33|", 8, nrowc - end);
    syspri_newline(nullptr);
  }
}
