/* Sparsity patterns of A (a column-wise spmat of m rows and n columns):
 * the nonzero count of A·A' without forming it, and the grouping of
 * coordinate triples by row.
 *
 * Row and column maps: a row i with rowmap[i] >= mthr and a column j with
 * colmap[j] >= nthr take no part (a NULL map lets every item take part). */
#ifndef KORVA_ORDER_ORDMAT_H
#define KORVA_ORDER_ORDMAT_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"

/* *nnz = nonzeros of the lower triangle, diagonal included, of the pattern
 * of A·A' over the rows and columns that take part; a row without an entry
 * in such a column counts nothing, not even its diagonal.  at, when given,
 * is A's transpose.  Work from mm: 3 m + 2 n ints.  The indices inside a's
 * vectors end up ascending.  1, or 0 (with *nnz 0) when memory runs out.
 * A NULL a, m < mthr or n < nthr is an assertion failure. */
int ordmat_nnzaat(memman *mm, errhdl *eh, int m, int n, int mthr, int nthr, const int32_t *rowmap,
                  const int32_t *colmap, spmat *a, spmat *at, int64_t *nnz);

/* Reorders the nz triples (row[nz], col[nz], val[nz] or NULL) in place so
 * that rows ascend (the order inside a row is not kept); start[m] receives
 * each row's first position and count[m] its number of entries. */
void ordmat_sorttriples(int m, int nz, double *val, int32_t *row, int32_t *col, int32_t *start,
                        int32_t *count);

#endif
