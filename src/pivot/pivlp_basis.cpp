/*
 * Small operations on a basis list: it permutes slacks and artificials to the positions of their
 * rows by repeated swaps, and writes the basis matrix as text without changing the list.
 */
#include <cstdio>
#include <utility>

#include "pivot/pivlp.h"

#define PIV_FATAL(eh, ...) sys_fatal((eh), "pivextlp", __func__, __LINE__, __VA_ARGS__)

void pivlp_swapbasis(int i, int j, basis *bas) { std::swap(bas[i], bas[j]); }

void pivlp_mvartrow(errhdl *eh, int n, const int *poslist, basis *bas) {
  for (int k = 0; k < n; ++k) {
    int pos = poslist[k];
    // Each swap puts one slack or artificial at its final position, so the loop ends. With row 2
    // at position 0 and row 0 at position 2, one swap settles both. If position row already holds
    // an entry of its own row, two columns cover the same row, which is fatal.
    while (bas[pos].vt != PIV_STR && bas[pos].j != pos) {
      int row = bas[pos].j;
      if (bas[row].vt != PIV_STR && bas[row].j == row) PIV_FATAL(eh, "Singular basis");
      pivlp_swapbasis(pos, row, bas);
    }
  }
}

void pivlp_dumpbasis(const char *fname, int nb, int n, const int *poslist, const int *rowmap,
                     const spmat *a, const basis *bas) {
  FILE *f = fopen(fname, "w");
  if (!f) return;
  int ncols = poslist ? n : nb;
  // The count is printed ahead of the entries, so this pass must filter rows exactly as the
  // writing pass below does.
  long nnz = 0;
  for (int i = 0; i < ncols; ++i) {
    const basis &e = bas[poslist ? poslist[i] : i];
    if (e.vt == PIV_STR) {
      for (int k = a->ptrb[e.j]; k < a->ptre[e.j]; ++k)
        if (!poslist || rowmap[a->sub[k]] < n) ++nnz;
    } else if (!poslist || rowmap[e.j] < n) {
      ++nnz;
    }
  }
  fprintf(f, "%d\n%ld\n", n, nnz);
  for (int i = 0; i < ncols; ++i) {
    const basis &e = bas[poslist ? poslist[i] : i];
    if (e.vt == PIV_STR) {
      for (int k = a->ptrb[e.j]; k < a->ptre[e.j]; ++k) {
        if (poslist) {
          int row = rowmap[a->sub[k]];
          if (row < n) fprintf(f, "%-5d %-5d %24.10e\n", row, i, a->val[k]);
        } else {
          fprintf(f, "%d %d %24.10e\n", a->sub[k], i, a->val[k]);
        }
      }
    } else if (poslist) {
      int row = rowmap[e.j];
      if (row < n) fprintf(f, e.vt == PIV_ART ? "%-5d %-5d 1.0\n" : "%-5d %-5d -1.0\n", row, i);
    } else {
      fprintf(f, e.vt == PIV_ART ? "%d %d 1.0\n" : "%d %d -1.0\n", e.j, i);
    }
  }
  fclose(f);
}
