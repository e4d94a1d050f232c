/*
 * Fills the constraint matrix column by column in presolve numbering, choosing the source of a
 * column's entries from its expanded number. colorig and rowmap must be complete beforehand, since
 * they decide which column is read and where an entry lands. Link entries come last, into slots
 * reserved at the column ends. Two transposes then give the row orientation and put the column
 * entries in row order. The release routine frees the start of a shared block and merely clears
 * the pointers into it.
 */
#include <cmath>

#include "optimize/optdef.h"
#include "qcoptdir/qcprs.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

void qcprs_assemble(qcprs_prob *prob, const optprob *p, const qctask *task, int objcol, int ncopy,
                    int nlink, const int32_t *counts, const int32_t *link) {
  const qcprs_state *st = &task->prs;
  const int32_t *rowmap = st->rowmap;
  const int nvar = st->nvar, ncon = st->ncon, nqlin = st->nqlin;
  const int nexp = nvar + st->nqvar;
  const spmat *A = p->a, *lr = task->qpqc ? task->qpqc->lrows : nullptr;
  const int n = prob->n;
  int32_t *asub = prob->asub;
  double *aval = prob->aval;
  int pos = 0;
  SYS_ASSERT(prob->errhdl, objcol < 0 || prob->colorig[objcol] == -1);
  // The negated comparison drops a NaN along with the tiny values.
  auto put = [&](const spmat *v, int j, int rowoff) {
    if (!v || j >= v->nvec) return;
    for (int k = v->ptrb[j]; k < v->ptre[j]; ++k) {
      const int r = rowmap[rowoff + v->sub[k]];
      if (r < 0 || !(std::fabs(v->val[k]) > 1.0e-10)) continue;
      asub[pos] = r;
      aval[pos++] = v->val[k];
    }
  };
  for (int pc = 0; pc < n; ++pc) {
    prob->aptr[pc] = pos;
    const int j = prob->colorig[pc];
    if (j < 0) {
      /* the objective column has no entry */
    } else if (j < nexp) {
      if (j < nvar) put(A, j, 0);
      put(lr, j, ncon);
    } else if (j < nexp + ncon) {
      const int i = j - nexp;
      // The row is not tested for -1, so a slack column may exist only for a constraint that kept
      // its row.
      asub[pos] = rowmap[i];
      aval[pos++] = p->bkc[i] == OPT_BK_LO ? -1.0 : 1.0;
    } else {
      asub[pos] = rowmap[ncon + nqlin + (j - nexp - ncon)];
      aval[pos++] = 1.0;
    }
    /* room for the -1.0 of each link row of this column's copies */
    for (int t = 0; t < counts[pc]; ++t) asub[pos++] = -1;
  }
  prob->aptr[n] = pos;
  int placed = 0;
  for (int k = 0; k < ncopy; ++k) {
    const int c = link[k];
    if (c < 0) continue;
    ++placed;
    // The reserved slots are the last counts[c] entries; the first one still at -1 is taken.
    // counts[c] must match the links naming c: with too few the scan leaves the column, with too
    // many a -1 remains and becomes an index in the transpose.
    int t = prob->aptr[c + 1] - counts[c];
    while (asub[t] >= 0) ++t;
    asub[t] = rowmap[ncon + nqlin + k];
    aval[t] = -1.0;
  }
  SYS_ASSERT(prob->errhdl, placed == nlink);
  qcprs_transpose(prob->aptr, asub, aval, n, prob->atptr, prob->atsub, prob->atval, prob->m);
  qcprs_transpose(prob->atptr, prob->atsub, prob->atval, prob->m, prob->aptr, asub, aval, n);
  prob->nnzact = pos;
}

void qcprs_transpose(const int32_t *ptr, const int32_t *sub, const double *val, int ncols,
                     int32_t *outptr, int32_t *outsub, double *outval, int nrows) {
  for (int i = 0; i <= nrows; ++i) outptr[i] = 0;
  for (int k = ptr[0]; k < ptr[ncols]; ++k) ++outptr[sub[k] + 1];
  for (int i = 0; i < nrows; ++i) outptr[i + 1] += outptr[i];
  for (int j = 0; j < ncols; ++j) {
    for (int k = ptr[j]; k < ptr[j + 1]; ++k) {
      const int d = outptr[sub[k]]++;
      outsub[d] = j;
      outval[d] = val[k];
    }
  }
  // The scatter moved each start to the next vector's start, so a shift restores them: starts 0,
  // 2, 3 became 2, 3, 3 and return to 0, 2, 3.
  for (int i = nrows; i > 0; --i) outptr[i] = outptr[i - 1];
  outptr[0] = 0;
}

void qcprs_freeprob(qcprs_prob *prob) {
  memman *mm = prob->memman;
  memman_freep(mm, &prob->b);
  prob->c = prob->bl = prob->bu = nullptr;
  memman_freep(mm, &prob->aval);
  memman_freep(mm, &prob->atval);
  memman_freep(mm, &prob->asub);
  memman_freep(mm, &prob->atsub);
  memman_freep(mm, &prob->colorig);
  prob->roworig = prob->aptr = prob->atptr = prob->bk = nullptr;
}
