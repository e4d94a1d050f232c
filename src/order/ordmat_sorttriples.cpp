#include "order/ordmat.h"

/* Cycle-leader placement: start[r] is the next free slot of row r; a
 * misplaced triple is carried to its row's slot and the one it displaces is
 * carried on, until a triple of the row being filled comes back. */
void ordmat_sorttriples(int m, int nz, double *val, int32_t *row, int32_t *col, int32_t *start,
                        int32_t *count) {
  for (int r = 0; r < m; ++r) count[r] = 0;
  for (int k = 0; k < nz; ++k) count[row[k]] += 1;
  int sum = 0;
  for (int r = 0; r < m; ++r) {
    start[r] = sum;
    sum += count[r];
    count[r] = sum; /* end of row r */
  }
  for (int r = 0; r < m; ++r) {
    while (start[r] < count[r]) {
      int k = start[r];
      if (row[k] == r) {
        start[r] += 1;
        continue;
      }
      int32_t ci = row[k], cj = col[k];
      double cv = val ? val[k] : 0.0;
      while (ci != r) {
        int q = start[ci]++;
        int32_t ti = row[q], tj = col[q];
        double tv = val ? val[q] : 0.0;
        row[q] = ci;
        col[q] = cj;
        if (val) val[q] = cv;
        ci = ti;
        cj = tj;
        cv = tv;
      }
      row[k] = ci;
      col[k] = cj;
      if (val) val[k] = cv;
      start[r] += 1;
    }
  }
  int prev = 0;
  for (int r = 0; r < m; ++r) {
    int end = count[r];
    start[r] = prev;
    count[r] = end - prev;
    prev = end;
  }
}
