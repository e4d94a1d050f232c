/*
 * Turns what the steps left into the reduced problem. qcprs_shiftcols comes first: it moves
 * ordinary columns so that a one-sided bound lies at zero and a range is symmetric about it, and
 * records the shifts. setup_reduce_data then has qcprs_setqclists group the quadratic blocks and
 * number their columns, places the ordinary columns after them, and builds b, c, ubnd and the
 * matrix. Half widths travel between the two stages in x. At the end, the maps that led to the
 * presolve problem lead to the reduced one.
 */
#include <algorithm>
#include <cstdio>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Live entries of the presolve problem: a live row, a real value. */
inline bool liveentry(const qcprs_prob *prob, const int32_t *rowcnt, int k) {
  const int i = prob->asub[k];
  return i >= 0 && rowcnt[i] >= 0 && prob->aval[k] != 0.0;
}

/* b -= s·a over column j's live entries. */
void shiftrhs(qcprs_prob *prob, int j, double s, const int32_t *rowcnt) {
  // Row counts stay as they are, because the column remains in the problem.
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k)
    if (liveentry(prob, rowcnt, k)) prob->b[prob->asub[k]] -= s * prob->aval[k];
}

/* Ordinary-column classes of the reduced problem. */
enum { CL_NONE = -1, CL_RANGE = 0, CL_FREE = 1, CL_BOUND = 2 };

// Kind 2, a fixed column, has no class: qcprs_shiftcols removes such ordinary columns before the
// reduced ones are numbered.
int colclass(int bk) {
  switch (bk) {
    case 0:
    case 1:
    case 5:
      return CL_BOUND;
    case 3:
      return CL_FREE;
    case 4:
    case 6:
    case 7:
      return CL_RANGE;
    default:
      return CL_NONE;
  }
}

// How many columns a block has beyond its squares; they are found in pair.
inline int nextras(int kind) { return kind == 3 ? 2 : kind == 0 ? 0 : 1; }

/* A step may fix an extra column (a range narrower than its fixing
 * tolerance); the block then keeps its meaning with that value: squares
 * <= ce·t or ce·t² with t fixed become kind 0 (h = ce·t, ce·t²), a rotated
 * pair with one side fixed at v becomes kind 1 over the other (ce·v, or
 * kind 0 with h = 0 when ce·v is not above tol), both fixed kind 0. */
void fixedextras(qpqc *q, int b, const qcprs_prob *prob, const int32_t *colcnt, double tol) {
  const int kind = q->kind[b];
  if (kind == 0) return;
  int *pr = &q->pair[2 * b];
  const double ce = q->pval[b];
  const bool f0 = colcnt[pr[0]] < 0, f1 = kind == 3 && colcnt[pr[1]] < 0;
  if (!f0 && !f1) return;
  const double v0 = prob->bl[pr[0]], v1 = kind == 3 ? prob->bl[pr[1]] : 0.0;
  if (kind == 1 || kind == 2) {
    q->kind[b] = 0;
    q->aux[b] = kind == 1 ? ce * v0 : ce * v0 * v0;
    return;
  }
  if (f0 && f1) {
    q->kind[b] = 0;
    q->aux[b] = ce * v0 * v1;
    return;
  }
  const double v = f0 ? v0 : v1;
  // With ce = 2 and the fixed side at 3, squares <= 2·3·t gives kind 1 with pval 6.
  if (ce * v > tol) {
    q->kind[b] = 1;
    q->pval[b] = ce * v;
    // Kind 1 looks for its column in pair[0], so the live side moves there.
    if (f0) std::swap(pr[0], pr[1]);
  } else {
    q->kind[b] = 0;
    q->aux[b] = 0.0;
  }
}

}  // namespace

// Fills x with the value of a removed column, the shift of a one-sided bound or the half width of
// a range; live columns that are free or belong to a block get 0.
int qcprs_shiftcols(qctask *task, qcprs_prob *prob, const int32_t *qcrole, int32_t *colcnt,
                    int32_t *rowcnt, double *x) {
  for (int j = 0; j < prob->n; ++j) {
    x[j] = 0.0;
    if (colcnt[j] >= 0 && qcrole[j] == 0 && prob->bk[j] == 2) {
      /* a fixed column left by the steps leaves here */
      --prob->ncolact;
      prob->nnzact -= colcnt[j];
      const int n = colcnt[j];
      colcnt[j] = -1;
      if (qcprs_pushcolremove(&task->prs, prob, j, prob->bl[j], rowcnt, n, -1, -1, 0)) return 1;
      task->cfix += prob->bl[j] * prob->c[j];
      qcprs_moverhs(prob, j, prob->bl[j], rowcnt);
      prob->bu[j] = prob->bl[j];
    }
    if (colcnt[j] < 0) {
      x[j] = prob->bl[j];
      continue;
    }
    if (qcrole[j] != 0) continue;
    const int cl = colclass(prob->bk[j]);
    const bool up = prob->bk[j] == 1;
    double s = 0.0;
    if (cl == CL_BOUND) {
      s = up ? -prob->bu[j] : prob->bl[j];
      x[j] = s;
    } else if (cl == CL_RANGE) {
      // Bounds [2, 10] give s = 6 and x = 4, so the new column runs from -4 to 4.
      s = (prob->bu[j] + prob->bl[j]) / 2.0;
      x[j] = (prob->bu[j] - prob->bl[j]) / 2.0;
    } else {
      continue;
    }
    // With only an upper bound 5, the column changes sign and s = -5: in terms of the old a and c,
    // b falls by 5a and cfix grows by 5c. The flip has to precede shiftrhs and the cfix line,
    // which use the new signs.
    if (up) {
      for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) prob->aval[k] = -prob->aval[k];
      prob->c[j] = -prob->c[j];
    }
    // Neither value nor sign changed, so there is nothing to record.
    if (s == 0.0 && !up) continue;
    if (qcprs_pushcolshift(&task->prs, prob, j, up, s)) return 1;
    shiftrhs(prob, j, s, rowcnt);
    task->cfix += s * prob->c[j];
  }
  return 0;
}

// Goes over the blocks twice: the first pass accounts for removed columns and counts groups by
// kind, the second hands out group and column numbers from those counts. Returns 12 with status
// set when a block rules out an optimum, 1 when memory or the stack runs out.
int qcprs_setqclists(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *rowcnt, int32_t *colcnt,
                     int32_t *map, const double *x) {
  (void)x;
  memman *mm = task->memman;
  task->qpqc = q;
  task->nqc = q->nblocks;
  int cnt[4] = {0, 0, 0, 0}, cols[4] = {0, 0, 0, 0};
  int maxsz = 0, minsz = -1;
  for (int b = 0; b < q->nblocks; ++b) {
    if (q->part[b] < -1) continue;
    fixedextras(q, b, prob, colcnt, task->tolval);
    const int kind = q->kind[b];
    double s = 0.0;
    int na = 0;
    bool fixed = false;
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
      const int k = q->dsub[t];
      if (k >= 0 && colcnt[k] < 0) {
        s += q->dval[t] * prob->bl[k] * prob->bl[k];
        fixed = true;
      } else if (k >= 0) {
        ++na;
      }
    }
    int size = na + nextras(kind);
    if (kind == 0) {
      if (na == 0) {
        // Values below -1 mark a dropped block: part 3 becomes -5 and 0 becomes -2, while -1 stays
        // -1 and is still counted, with size 0.
        q->part[b] = -std::abs(q->part[b] + 2);
        size = 0;
      }
      // A limit of 10 with a square of weight 2 fixed at 1 leaves 8 for the rest. Squares cannot
      // stay below a clearly negative limit, hence the exit that follows.
      if (fixed) q->aux[b] -= s;
      if (q->aux[b] < -task->tolpfeas) return task->status = -1, 12;
    } else if (kind == 1 && fixed) {
      /* squares <= ce·t: the fixed squares move t by s/ce */
      const int e = q->pair[2 * b];
      // The live squares satisfy <= ce·t - s = ce·(t - s/ce), so with s = 6 and ce = 2 the column
      // moves by 3.
      const double sh = s / q->pval[b];
      if (q->part[b] >= 0) {
        if (qcprs_pushcolshift(&task->prs, prob, e, 0, sh)) return 1;
        shiftrhs(prob, e, sh, rowcnt);
      }
      task->cfix += sh * prob->c[e];
    } else if (kind == 2) {
      const int e = q->pair[2 * b];
      // No row holds this column back and its cost is negative, so the objective can fall without
      // limit.
      if (colcnt[e] == 0 && prob->c[e] < -task->tolpfeas) return task->status = 1, 12;
    }
    maxsz = std::max(maxsz, size);
    minsz = minsz < 0 ? size : std::min(minsz, size);
    // Tested again, because the kind 0 branch may just have dropped the block.
    if (q->part[b] < -1) continue;
    ++cnt[kind];
    cols[kind] += size;
  }
  task->ngrp3 = cnt[3];
  task->ngrp1 = cnt[1];
  task->ngrp2 = cnt[2];
  task->ngrp0 = cnt[0];
  task->maxgrpsize = maxsz;
  task->mingrpsize = minsz < 0 ? 0 : minsz;
  // Running ends of the column ranges in the order 3, 1, 2, 0: sizes 6, 4, 3 and 5 give 6, 10, 13
  // and 18.
  task->qcend3 = cols[3];
  task->qcend1 = task->qcend3 + cols[1];
  task->qcend2 = task->qcend1 + cols[2];
  task->qcend0 = task->qcend2 + cols[0];
  const int nqc = cnt[0] + cnt[1] + cnt[2] + cnt[3], nbc = task->qcend0;

  // The column to block map ends here, so block column removals can no longer be pushed. The same
  // pointer then owns a single allocation for the three group arrays and qcblkof, and freeing it
  // releases them together.
  memman_freep(mm, &task->qcblkfirst);
  task->qcblkqb = task->qcblksize = task->qcblkof = nullptr;
  task->nqc = 0;
  task->nblkcol = 0;
  if (nqc > 0) {
    task->qcblkfirst = memman_callocn<int32_t>(mm, 3 * (size_t)nqc + nbc + 1);
    if (!task->qcblkfirst) return 1;
    task->qcblkqb = task->qcblkfirst + nqc;
    task->qcblksize = task->qcblkqb + nqc;
    task->qcblkof = task->qcblksize + nqc;
  }
  // Both arrays are indexed by kind and hold the next free group and column number, starting where
  // the preceding kinds end.
  int gnext[4] = {cnt[3] + cnt[1] + cnt[2], cnt[3], cnt[3] + cnt[1], 0};
  int pnext[4] = {task->qcend2, task->qcend3, task->qcend1, 0};
  for (int b = 0; b < q->nblocks; ++b) {
    if (q->part[b] < -1) continue;
    const int kind = q->kind[b], g = gnext[kind]++;
    const int first = pnext[kind];
    int pos = first;
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
      const int k = q->dsub[t];
      if (k < 0) continue;
      if (colcnt[k] < 0) {
        // Marks a removed square reversibly: column 0 becomes -1 and column 4 becomes -5, and
        // later loops skip the negatives.
        q->dsub[t] = -1 - k;
        continue;
      }
      task->qcblkof[pos] = g;
      map[k] = pos++;
    }
    if (kind == 3) {
      int *pr = &q->pair[2 * b];
      // A first side without row entries trades places with the second, before the two get their
      // numbers.
      if (colcnt[pr[0]] == 0) std::swap(pr[0], pr[1]);
    }
    // The extra columns take the last positions of their group, after the live squares.
    for (int e = 0; e < nextras(kind); ++e) {
      task->qcblkof[pos] = g;
      map[q->pair[2 * b + e]] = pos++;
    }
    task->qcblkfirst[g] = first;
    task->qcblkqb[g] = b;
    task->qcblksize[g] = pos - first;
    pnext[kind] = pos;
  }
  task->nqc = nqc;
  task->nblkcol = nbc;
  return 0;
}

int setup_reduce_data(qcprs_prob *prob, qctask *task, qpqc *q, const int32_t *qcrole,
                      const double *x, int32_t *rowcnt, int32_t *colcnt) {
  memman *mm = task->memman;
  const int n = prob->n, m = prob->m;
  // One allocation holds colnew, rownew and the column lengths, so freeing colnew releases all
  // three.
  int32_t *colnew = memman_allocn<int32_t>(mm, (size_t)n + m + std::max(n, m) + 1);
  if (!colnew) return 1;
  int32_t *rownew = colnew + n;
  for (int j = 0; j < n; ++j) colnew[j] = -1;
  int rc = qcprs_setqclists(q, task, prob, rowcnt, colcnt, colnew, x);
  if (rc) {
    memman_free(mm, colnew);
    return rc;
  }
  int ncl[3] = {0, 0, 0};
  for (int j = 0; j < n; ++j) {
    if (colcnt[j] < 0 || qcrole[j] != 0) continue;
    const int cl = colclass(prob->bk[j]);
    if (cl == CL_NONE) {
      std::printf("\n fault in setup_reduce_data");
      continue;
    }
    ++ncl[cl];
  }
  task->nrange = ncl[CL_RANGE];
  task->nfree = ncl[CL_FREE];
  task->nbound = ncl[CL_BOUND];
  memman_freep(mm, &task->ubnd);
  const int ng0 = task->ngrp0;
  if (!memman_alloc0(mm, &task->ubnd, (int64_t)ng0 + task->nrange + task->nfree)) {
    memman_free(mm, colnew);
    return 1;
  }
  // Groups of kind 0 are numbered last, so their limits are fetched from the end of the group list
  // and fill the start of ubnd.
  for (int g = task->nqc - ng0; g < task->nqc; ++g)
    task->ubnd[g - (task->nqc - ng0)] = q->aux[task->qcblkqb[g]];

  int pos = task->nblkcol, nr = 0;
  // Ranges come first, so their half widths follow the group limits in ubnd without gaps; free and
  // one-sided columns come after them.
  for (int cl = CL_RANGE; cl <= CL_BOUND; ++cl)
    for (int j = 0; j < n; ++j) {
      if (colcnt[j] < 0 || qcrole[j] != 0 || colclass(prob->bk[j]) != cl) continue;
      if (cl == CL_RANGE) task->ubnd[ng0 + pos - task->nblkcol] = x[j];
      colnew[j] = pos++;
    }
  const int ncol = pos;
  // A row counted down to 0 but not marked as gone is kept.
  for (int i = 0; i < m; ++i) rownew[i] = rowcnt[i] >= 0 ? nr++ : -1;
  task->ncol = ncol;
  task->nrow = nr;
  memman_freep(mm, &task->b);
  task->c = nullptr;
  if (ncol + nr > 0) {
    // c lies in the same allocation behind b, so only b is freed, and c was cleared above when its
    // memory went.
    task->b = memman_callocn<double>(mm, (size_t)nr + ncol);
    if (!task->b) {
      memman_free(mm, colnew);
      return 1;
    }
    task->c = task->b + nr;
  }
  for (int i = 0; i < m; ++i)
    if (rownew[i] >= 0) task->b[rownew[i]] = prob->b[i];
  for (int j = 0; j < n; ++j)
    if (colnew[j] >= 0) task->c[colnew[j]] = prob->c[j];

  memman_freep(mm, &prob->atsub);
  memman_freep(mm, &prob->atval);
  int64_t nnza = 0;
  int32_t *len = rownew + m; /* by reduced column */
  for (int j = 0; j < ncol; ++j) len[j] = 0;
  for (int j = 0; j < n; ++j) {
    if (colnew[j] < 0) continue;
    for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) len[colnew[j]] += liveentry(prob, rowcnt, k);
    nnza += len[colnew[j]];
  }
  task->nnza = (int32_t)nnza;
  spmat_free(&task->a);
  if (ncol + nr > 0) {
    task->a = spmat_make(mm, task->errhdl, ncol, nr);
    if (!task->a || !spmat_alloc(task->a, (int)nnza + 1)) {
      memman_free(mm, colnew);
      return 1;
    }
    spmat *a = task->a;
    for (int j = 0; j < n; ++j) {
      const int jn = colnew[j];
      if (jn < 0) continue;
      // len was counted with the same liveentry test that the fill below uses, so the column fits
      // exactly and the rows it copies have a new number.
      spmat_vresize(a, jn, len[jn]);
      int t = a->ptrb[jn];
      for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
        if (!liveentry(prob, rowcnt, k)) continue;
        a->sub[t] = rownew[prob->asub[k]];
        a->val[t++] = prob->aval[k];
      }
    }
  }

  /* the presolve maps now lead to the reduced problem */
  qcprs_state *st = &task->prs;
  const int nexp = st->nvar + st->nqvar, ncolx = nexp + st->ncon + st->nqccol;
  const int nrowx = st->ncon + st->nqlin + st->nqcrow;
  // Chains the maps: an expanded column leading to presolve column 5 now leads to colnew[5].
  // Negative codes from earlier stay; a column that left since then gets -4 if it is a slack, else
  // -3.
  for (int e = 0; e < ncolx; ++e) {
    const int pc = st->colmap[e];
    if (pc < 0) continue;
    const bool slack = e >= nexp && e < nexp + st->ncon;
    st->colmap[e] = colnew[pc] >= 0 ? colnew[pc] : slack ? -4 : -3;
  }
  for (int r = 0; r < nrowx; ++r) {
    const int pr = st->rowmap[r];
    if (pr < 0) continue;
    const bool link = r >= st->ncon + st->nqlin;
    // The codes for rows run the other way round: a link row that left gets -3, the others -4.
    st->rowmap[r] = rownew[pr] >= 0 ? rownew[pr] : link ? -3 : -4;
  }
  memman_free(mm, colnew);
  return 0;
}
