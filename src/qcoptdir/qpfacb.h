/* Symbolic factorization of A·H·A' for the QC interior point.
 *
 * H is diagonal on the single columns and has one dense block per cone
 * group (kinds 3, 2 and 0); a kind-1 group couples its members only with
 * its t column.  The pattern of A·H·A' is the union over units of the rows
 * each unit joins:
 *   a single column j (outside the groups, or in a kind-1 group whose t
 *   column has no entry in A): the rows of column j;
 *   a kind-3, 2 or 0 group: the rows of all its columns together;
 *   a kind-1 group whose t has entries: a row of t joins the rows of all its
 *   columns, another row i only those of t and of the members with an
 *   entry in row i.
 * Columns flagged dense (f[j] = 1) stay out of every unit; the factor's
 * dense-column handling takes them.
 *
 * Two paths: with no group, or only kind-1 groups whose t columns are out
 * of A (H diagonal), a KKT object of type 1 (normal equations) is made and
 * symf is its factor; otherwise a factor object is made and driven here. */
#ifndef KORVA_QCOPTDIR_QPFACB_H
#define KORVA_QCOPTDIR_QPFACB_H

#include <cstdint>

#include "cpub/spmat.h"

struct qctask;

/* Picks the path, the dense columns, the order and the symbolic factor of
 * the task's reduced A (rows sorted within the columns); symflag goes to
 * the symbolic factorization as its numeric-storage flag.  Installs the
 * break hook; right-hand sides of the solves come in factor order.  0; 1
 * out of memory or a failed step; a stop code (the hook's last answer, 6
 * without one) when the ordering was stopped.  Adds its time to tsymfac. */
int qpfacb_symbolic(qctask *task, int ordmeth, int symflag);
/* The strict lower triangle of the pattern of A·H·A' into the factor's
 * input pattern (counted, then stored), without the columns with f[j] = 1
 * (f may be NULL).  1, or 0 when memory runs out. */
int qpfacb_pattern(qctask *task, const spmat *A, const int32_t *f);
/* First-row lists of the units of A's ncol columns (the first nblkcol in
 * groups): head[nrow] the first unit under each row (-1 none), link[ncol]
 * the next unit of the same list, ptr[ncol] the next entry of each column
 * to contribute (its length for a column that never does: empty or dense).
 * A unit is named by its first column. */
void qpfacb_lists(const qctask *task, const spmat *A, int ncol, int nblkcol, int32_t *head,
                  int32_t *link, int32_t *ptr, const int32_t *f);
/* The unit of column j: its columns [*c0, *c1) and *kind1t for a kind-1
 * group whose t has entries; false (and [j, j+1)) for a single column. */
bool qpfacb_unitof(const qctask *task, const spmat *A, int j, int *c0, int *c1, bool *kind1t);
/* Links unit u (columns c0..c1-1, next entries ptr) under the smallest
 * current row of its columns; nothing when none is left. */
void qpfacb_relink(const spmat *A, int u, int c0, int c1, const int32_t *ptr, int32_t *head,
                   int32_t *link);
/* Break hook of the factorizations (handle: the task): the callback's
 * answer to code -1, kept in breakcode as a stop code when nonzero; 0
 * without a callback. */
int qpqc_breakcb(void *handle);
/* The end of a factorization or ordering the hook stopped: its answer, 6
 * without one. */
inline int qpqc_stopcode(const qctask *t) { return t->breakcode ? t->breakcode : 6; }
/* The dense-column rules: a second ordering without the split is tried
 * for nd > 0 dense columns of at most E entries when E < 100, or E < 500
 * and 100E < nrow; the split is kept when the entries of L without it,
 * nnz2, pass nnz1 + 10000 + nd²/2 and it saves enough work; the detection
 * threshold is min(offcol, 30). */
bool qpfacb_tryschur(int nd, int E, int64_t nrow);
bool qpfacb_densesplit(int nd, int64_t nrow, int64_t nnz1, int64_t nnz2, double flops1,
                       double flops2);
int qpfacb_densethr(int offcol);
/* Whether the group's t column (its last) has an entry in A; the kind-1
 * groups with one and those without. */
bool qpfacb_tina(const qctask *task, const spmat *A, int g);

#endif
