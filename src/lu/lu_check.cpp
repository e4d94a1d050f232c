/*
 * Checks a factor object for internal consistency and stops at the first violation through
 * sys_fatal, changing nothing in the object. lu_chku first compares the file ends with the store,
 * then walks the row and column chains, and only then the single entries, following the cross
 * slots from rows to columns and back. What is demanded of an entry depends on isfac: with a
 * factor held the two files must agree in full and U must be triangular, while otherwise the
 * column file is held to the active part.
 */
#include <cstdio>

#include "lu/lu.h"

// __func__ and __LINE__ expand where the macro is used, so the report names the check that failed.
#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lubas", __func__, __LINE__, __VA_ARGS__)

namespace {

// Pivots fill the positions from both ends: with nrow = 10, stpf = 3 and stpb = 2, positions 0-2
// and 8-9 are pivoted and 3-7 are still active.
bool pivoted_pos(const lufactor *lf, int k) { return k < lf->stpf || k >= lf->nrow - lf->stpb; }

// Walks the row chain from uhdr to utlr; nrow serves as the nil link. Allotments must adjoin
// without a gap, and the last one must end exactly at uendr.
void check_rows(lufactor *lf) {
  const int nrow = lf->nrow;
  if (nrow == 0) return;
  if (lf->uhdr == nrow) LU_FATAL(lf, "lf->uhdr=nili");
  if (lf->utlr == nrow) LU_FATAL(lf, "lf->utlr==nili");
  if (lf->ufirr[lf->utlr] + lf->uszer[lf->utlr] != lf->uendr) LU_FATAL(lf, "uendr error");
  if (lf->uprer[lf->uhdr] != nrow) LU_FATAL(lf, "row head err");
  int cnt = 0;
  // The count bounds the walk, so a chain that loops back on itself ends in a report instead of
  // running forever.
  for (int i = lf->uhdr;; i = lf->unxtr[i]) {
    if (++cnt > nrow) LU_FATAL(lf, "row tail");
    int nx = lf->unxtr[i];
    if (nx == nrow) {
      if (i != lf->utlr) LU_FATAL(lf, "row tail");
      break;
    }
    // A row starting at slot 10 with 6 allotted slots must be followed by one starting at 16, even
    // if fewer slots are used.
    if (lf->ufirr[nx] != lf->ufirr[i] + lf->uszer[i]) {
      printf("\ncur=%d", i);
      LU_FATAL(lf, "Forward row link");
    }
    if (lf->uprer[nx] != i) LU_FATAL(lf, "uprer");
  }
}

// The same walk for the column file, with ncol as the nil link and uendc as the end.
void check_cols(lufactor *lf) {
  const int ncol = lf->ncol;
  if (ncol == 0) return;
  if (lf->uhdc == ncol) LU_FATAL(lf, "col nil head");
  if (lf->utlc == ncol) LU_FATAL(lf, "col nil tail");
  if (lf->unxtc[lf->utlc] != ncol) LU_FATAL(lf, "utlc");
  if (lf->ufirc[lf->utlc] + lf->uszec[lf->utlc] != lf->uendc) {
    printf("\nuendc=%d", lf->uendc);
    printf(" %d", lf->ufirc[lf->utlc] + lf->uszec[lf->utlc]);
    LU_FATAL(lf, "uendc");
  }
  if (lf->uprec[lf->uhdc] != ncol) LU_FATAL(lf, "col head err");
  int cnt = 0;
  for (int j = lf->uhdc;; j = lf->unxtc[j]) {
    if (++cnt > ncol) LU_FATAL(lf, "col tail");
    int nx = lf->unxtc[j];
    if (nx == ncol) {
      if (j != lf->utlc) LU_FATAL(lf, "col tail");
      break;
    }
    if (lf->ufirc[nx] != lf->ufirc[j] + lf->uszec[j]) {
      printf("\ncur=%d", j);
      LU_FATAL(lf, "Forward col link");
    }
    if (lf->uprec[nx] != j) LU_FATAL(lf, "uprec");
  }
}

}  // namespace

// A null caller is accepted and printed as empty text; the name appears only with the two
// triangularity errors.
void lu_chku(lufactor *lf, const char *caller) {
  const int nrow = lf->nrow, ncol = lf->ncol, isfac = lf->isfac;
  // The row file grows up towards L in the same arrays valr and subj, so an overlap would mean
  // overwritten etas.
  if (lf->uendr > lf->lbeg) {
    printf("\nuendr=%d  lbeg=%d", lf->uendr, lf->lbeg);
    LU_FATAL(lf, "uendr>lbeg");
  }
  if (lf->uendc > lf->wsze) LU_FATAL(lf, "lf->uendc>lf->wsze");
  if (lf->lupds > lf->mlu) LU_FATAL(lf, "lf->lupds>lf->mlu");
  check_rows(lf);
  check_cols(lf);

  for (int i = 0; i < nrow; ++i) {
    if (lf->uuser[i] > lf->uszer[i]) LU_FATAL(lf, "uuser>uszer");
    if (lf->uuser[i] > ncol) LU_FATAL(lf, "uuser>nrow");
    // Holding for every row, this means no two rows share a position, so p and invp are inverse
    // permutations.
    if (lf->p[lf->invp[i]] != i) {
      printf("\ni=%d  p=%d  invp=%d", i, lf->p[lf->invp[i]], lf->invp[i]);
      LU_FATAL(lf, "p error");
    }
  }
  for (int j = 0; j < ncol; ++j) {
    if (lf->uusec[j] > lf->uszec[j]) {
      printf("\nj=%d  uusec[j]=%d  uszec=%d", j, lf->uusec[j], lf->uszec[j]);
      LU_FATAL(lf, "uusec>uszec");
    }
    if (lf->uusec[j] > nrow) LU_FATAL(lf, "%s", "");
  }

  // The pivot must be the first entry of its row. An empty row can hold a position without having
  // a pivot, so it is passed over.
  for (int k = 0; k < lf->stpf; ++k) {
    int i = lf->p[k];
    if (lf->uuser[i] == 0) continue;
    int j = lf->subj[lf->ufirr[i]];
    if (lf->invq[j] != i) {
      printf("\np[k=%d]=%d", k, i);
      printf(" stpf=%d", lf->stpf);
      printf(" j=%d", j);
      LU_FATAL(lf, "1. Error invq");
    }
  }
  for (int k = nrow - lf->stpb; k < nrow; ++k) {
    int i = lf->p[k];
    if (lf->uuser[i] == 0) continue;
    int j = lf->subj[lf->ufirr[i]];
    if (lf->invq[j] != i) {
      printf("\nisfac=%d", isfac);
      printf("\np[k=%d]=%d", k, i);
      printf(" j=%d", j);
      printf(" invq=%d", lf->invq[j]);
      LU_FATAL(lf, "2. Error invq");
    }
  }

  for (int k = 0; k < nrow; ++k) {
    int i = lf->p[k];
    if (lf->uuser[i] > lf->uszer[i]) LU_FATAL(lf, "uuser>uusze");
    bool rowactive = !pivoted_pos(lf, k) && i != lf->exclrow;
    for (int t = lf->ufirr[i], e = t + lf->uuser[i]; t < e; ++t) {
      int j = lf->subj[t];
      // With a factor held, every row entry needs a column slot. Otherwise only entries in an
      // active row and a column without pivot do, and the row exclrow is exempt.
      bool incol = isfac || (rowactive && lf->invq[j] == nrow);
      if (incol) {
        int s = lf->posc[t];
        // The range test comes first because s indexes posr and subi next.
        if (s < 0 || s >= lf->uendc) {
          printf("\nisfac=%d", isfac);
          printf("\ni=%d", i);
          printf(" t=%d  posc=%d", t, s);
          printf(" uendc=%d", lf->uendc);
          LU_FATAL(lf, "posc>=endc");
        }
        if (lf->posr[s] != t) {
          printf("\nfin=%d", lf->ufirr[i] + lf->uuser[i]);
          printf("\nrow - i=%d", i);
          printf("  j=%d", j);
          printf("  subi=%d", lf->subi[s]);
          printf("  invq[j]=%d", lf->invq[j]);
          printf("\nnrow=%d", nrow);
          printf("\nposc=%d", s);
          printf("\nuendr=%d  lbeg=%d", lf->uendr, lf->lbeg);
          printf(" nrow=%d stpf=%d", nrow, lf->stpf);
          LU_FATAL(lf, "Error in posr or posc");
        }
        if (lf->subi[s] != i) {
          printf("\nk=%d", k);
          LU_FATAL(lf, "subi or posc error");
        }
      }
      // The pivot itself, in the first slot, is exempt. For the row at position 3, another entry
      // passes if its column's pivot row is at position 4 or later, and fails at 3 or earlier.
      if (isfac && pivoted_pos(lf, k) && t > lf->ufirr[i] && lf->invq[j] != nrow) {
        int jchk = lf->invp[lf->invq[j]];
        if (jchk <= k) {
          printf("\ndropu=%d", lf->dropu);
          printf("\nk=%d i=%d j=%d", k, i, j);
          printf(" invq[j]=%d", lf->invq[j]);
          printf(" jchk=%d", jchk);
          printf(" invp[invq[j]]=%d", jchk);
          printf("\nsubj[k]:");
          for (int q = lf->ufirr[i], f = q + lf->uuser[i]; q < f; ++q) printf(" %d", lf->subj[q]);
          printf("\nFrom(%s)", caller ? caller : "");
          LU_FATAL(lf, "urow is not triangular");
        }
      }
    }
  }

  // The values are compared exactly, without tolerance, so a NaN also fails, being unequal to
  // itself. The loop above has already proved each posc[t] in range.
  if (isfac)
    for (int i = 0; i < nrow; ++i)
      for (int t = lf->ufirr[i], e = t + lf->uuser[i]; t < e; ++t)
        if (lf->valc[lf->posc[t]] != lf->valr[t]) LU_FATAL(lf, "valc[posc[t]]!=valr[t]");

  for (int j = 0; j < ncol; ++j) {
    int pr = lf->invq[j];
    // -1 marks a column without a pivot at a pivoted position, which turns off the triangularity
    // test below.
    int ppos = (pr != nrow && pivoted_pos(lf, lf->invp[pr])) ? lf->invp[pr] : -1;
    for (int s = lf->ufirc[j], e = s + lf->uusec[j]; s < e; ++s) {
      int t = lf->posr[s], i = lf->subi[s];
      if (t < 0 || t >= lf->uendr) LU_FATAL(lf, "posr[t]>=uendr");
      if (lf->subj[t] != j) {
        printf("\ni=%d  j=%d  subj=%d", i, j, lf->subj[t]);
        LU_FATAL(lf, "posr error");
      }
      // The column view of the same rule: with the pivot row at position 5, an entry whose row is
      // at 7 is an error, while the pivot's own entry at 5 passes.
      if (isfac && ppos >= 0 && lf->invp[i] > ppos) {
        printf("\ndropu=%d", lf->dropu);
        printf("\nError col j=%d", j);
        printf(" invq=%d", pr);
        printf(" subi=%d", i);
        printf(" invp[subi[t]]=%d", lf->invp[i]);
        printf("  invp[invq[k]]=%d", ppos);
        printf("\nnrow=%d  stpf=%d  nrow-stpb=%d", nrow, lf->stpf, nrow - lf->stpb);
        printf("\nsubi:");
        for (int q = lf->ufirc[j], f = q + lf->uusec[j]; q < f; ++q) printf(" %d", lf->subi[q]);
        printf("\nFrom(%s)", caller ? caller : "");
        LU_FATAL(lf, "Column violates triangularity");
      }
      // Without a factor, the column lists may hold entries of active rows only.
      if (!isfac && pivoted_pos(lf, lf->invp[i])) {
        printf("\nj=%d  i=%d", j, i);
        LU_FATAL(lf, "invp");
      }
    }
  }

  // The pivot must lead its column list as well as its row. The count is tested first, since an
  // empty column has no valid first slot to read.
  if (isfac)
    for (int k = 0; k < nrow; ++k) {
      if (!pivoted_pos(lf, k)) continue;
      int i = lf->p[k];
      if (lf->uuser[i] == 0) continue;
      int j = lf->subj[lf->ufirr[i]];
      if (lf->uusec[j] == 0) {
        printf("k=%d j=%d\n", i, j);
        LU_FATAL(lf, "Unexpected empty column");
      }
      if (lf->subi[lf->ufirc[j]] != i) {
        printf("Row k is not in front of the jth column list\n");
        printf("%-8s: %-6d %-8s: %-d\n", "k", i, "ufirc[j]", lf->ufirc[j]);
        printf("%-8s: %-6d %-8s: %-d\n", "j", j, "invq[j]", lf->invq[j]);
        printf("%-8s: %-6d\n", "subi", lf->subi[lf->ufirc[j]]);
        LU_FATAL(lf, "Column pivot element error (k!=subi[ufirc[j]])");
      }
    }
}
