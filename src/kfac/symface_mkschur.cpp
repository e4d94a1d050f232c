/* Schur column selection after the symbolic factorization.
 *
 * A column marked dense before ordering goes to the Schur complement
 * unless its positions all fall into the structure of L's column at its
 * first position: then it adds no fill and is given back to the sparse
 * part.  Positions that no sparse column covers have a zero diagonal in
 * the sparse product; they are deferred at once with shift 1.0, which the
 * Schur complement takes back out. */
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "kfac/symschur.h"

namespace {

/* Marks the factor positions of Schur candidate p (a column of A, or nA +
 * a column of B listing columns of A); the smallest, or n + 1 for none. */
int markcand(const symface *f, const spmat *A, const spmat *B, int p, int nA, int32_t *mark) {
  int first = f->n + 1;
  auto markA = [&](int c) {
    for (int k = A->ptrb[c]; k < A->ptre[c]; ++k) {
      const int q = f->iperm[A->sub[k]];
      mark[q] = 1;
      first = q < first ? q : first;
    }
  };
  if (p < nA) {
    markA(p);
  } else {
    for (int k = B->ptrb[p - nA]; k < B->ptre[p - nA]; ++k) markA(B->sub[k]);
  }
  return first;
}

}  // namespace

double symface_schurflops(const symface *f, const schurcol *col, int nd) {
  double fl = 0.0;
  for (int i = 0; i < nd; ++i)
    for (int k = 0; k < col[i].cnt; ++k) {
      const int p = col[i].idx[k];
      if (p < f->nsparse) {
        const int s = f->colsuper[p];
        fl += f->sfirst[s] + f->swidth[s] - p + f->snsub[s];
      } else {
        fl += f->n - p;
      }
    }
  return fl;
}

int symface_groupcols(const schurcol *col, int32_t *grp, int nd, int n, memman *mm) {
  (void)n;
  int32_t *items = memman_allocn<int32_t>(mm, 2 * (size_t)nd + 2);
  const int **lists = memman_allocn<const int *>(mm, (size_t)nd + 1);
  int ng = -1;
  if (items && lists) {
    int32_t *lens = items + nd + 1;
    int nl = 0;
    for (int i = 0; i < nd; ++i)
      if (col[i].cnt > 0) {
        items[nl] = i;
        lists[nl] = col[i].idx;
        lens[nl++] = col[i].cnt;
      }
    ng = symface_classchains(nl, items, lists, lens, mm, grp, nd);
  }
  memman_freep(mm, &items);
  memman_freep(mm, &lists);
  return ng >= 0 ? 1 : 0;
}

int symschur_finish(symschur *s, symface *f) {
  const int nd = s->ncol - s->ndef;
  int64_t total = 0;
  for (int i = 0; i < nd; ++i) total += s->col[i].cnt;
  double *blk = memman_callocn<double>(s->mm, total > 0 ? (size_t)total : 1);
  if (!blk) return 0;
  for (int i = 0, at = 0; i < nd; at += s->col[i].cnt, ++i) {
    memman_freep(s->mm, &s->col[i].val);
    s->col[i].val = blk + at;
  }
  if (nd > 0)
    s->valblock = 1;
  else
    memman_free(s->mm, blk);
  if (!symface_groupcols(s->col, s->grp, nd, s->n, s->mm)) return 0;
  const double d = nd;
  f->facflops += symface_schurflops(f, s->col, nd) + (double)(int64_t)(d * d * d / 3.0);
  f->solveflops += (double)(total * total / 2) + 2.0 * (double)total;
  return 1;
}

int symface_mkschur(symface *f, const spmat *A, const spmat *B, int m, int32_t *rowcnt,
                    int ndense, int32_t *colmark, const int *colclass) {
  memman *mm = f->mm;
  const int nA = spmat_getnvec(A), nB = B ? spmat_getnvec(B) : 0, n = f->n;
  int c = 0, added = 0;
  for (int i = 0; i < nB; ++i) c += colmark[nA + i] != 0;
  /* columns of A of class 3 join a dense column of B that lists them */
  if (c > 0 && colclass) {
    for (int i = 0; i < nB; ++i) {
      if (colmark[nA + i] <= 0) continue;
      for (int k = B->ptrb[i]; k < B->ptre[i]; ++k) {
        const int r = B->sub[k];
        if (colmark[r] != 1 && colmark[r] < 5 && A->ptre[r] > A->ptrb[r] && colclass[r] == 3) {
          colmark[r] = 5 + i;
          ndense += 1;
          added += 1;
        }
      }
    }
  }
  f->ndense = ndense;
  const int d = ndense - added;
  int maxdef = d < 100 ? d + d / 2 : d + 10;
  if (ndense == 0) {
    f->denseflag = 0;
    return 1;
  }
  f->denseflag = 1;
  /* the candidates as marked (the caller's count only sizes the deferrals) */
  int64_t ncand = c;
  for (int p = 0; p < nA; ++p) ncand += colmark[p] == 1 || colmark[p] >= 5;
  int32_t *cols = memman_allocn<int32_t>(mm, (size_t)ncand + 1);
  int32_t *link = memman_callocn<int32_t>(mm, (size_t)ncand + 1);
  if (!cols || !link) {
    memman_freep(mm, &cols);
    memman_freep(mm, &link);
    memman_free(mm, colmark);
    f->denseflag = 0;
    return 0;
  }
  int k = 0;
  for (int p = 0; p < nA; ++p) {
    if (colmark[p] == 1) {
      cols[k++] = p;
    } else if (colmark[p] >= 5) {
      link[k] = colmark[p] - 5 + 1;
      cols[k++] = p;
      colmark[p] = 0;
    } else {
      colmark[p] = 0;
    }
  }
  if (c > 0)
    for (int i = 0; i < nB; ++i)
      if (colmark[nA + i] != 0) cols[k++] = nA + i;
  memset(rowcnt, 0, sizeof(int32_t) * (size_t)m);
  for (int p = 0; p < nA; ++p)
    if (colmark[p] == 0)
      for (int q = A->ptrb[p]; q < A->ptre[p]; ++q) rowcnt[A->sub[q]] += 1;
  int u = 0;
  for (int q = 0; q < k; ++q) {
    const int p = cols[q];
    if (p >= nA || colmark[p] <= 0) continue;
    for (int e = A->ptrb[p]; e < A->ptre[p]; ++e)
      if (rowcnt[A->sub[e]] == 0) {
        rowcnt[A->sub[e]] = -1;
        u += 1;
        break;
      }
  }
  if (u > k / 2) maxdef += u / 2;
  symschur *s = symschur_make(n, k, maxdef, cols, colmark, mm);
  if (!s) {
    memman_free(mm, colmark);
    memman_free(mm, cols);
    memman_free(mm, link);
    return 0;
  }
  f->schur = s;
  f->nschurcol = 0;
  int32_t *mark = f->iwork;
  memset(mark, 0, sizeof(int32_t) * (size_t)n);
  int kept = 0;
  bool linked = false;
  for (int q = 0; q < k; ++q) {
    const int p = cols[q];
    const int first = markcand(f, A, B, p, nA, mark);
    int flag = 1;
    if (first < n) symface_reach(f, mark, first, &flag);
    const bool back = flag == 1 && p < nA && colmark[p] > 0 && !(colclass && colclass[p] == 3);
    if (back) {
      colmark[p] = 0;
    } else {
      cols[kept] = p;
      s->schurlink[kept] = link[q];
      linked = linked || link[q] != 0;
      kept += 1;
      f->nschurcol += p >= nA;
      if (!symschur_putcol(f, s, mark, first, 0)) {
        memman_free(mm, link);
        return 0;
      }
    }
    if (first < n) memset(mark + first, 0, sizeof(int32_t) * (size_t)(n - first));
  }
  memman_free(mm, link);
  f->ndense = kept;
  if (kept == 0) {
    f->denseflag = 0;
    symschur_free(&f->schur);
    return 1;
  }
  if (linked) {
    s->schurcorr = memman_callocn<double>(mm, (size_t)s->maxcol);
    if (!s->schurcorr) return 0;
  }
  for (int q = 0; q < kept; ++q) {
    const int p = cols[q];
    if (p >= nA || colmark[p] <= 0) continue;
    int pos = -1;
    for (int e = A->ptrb[p]; e < A->ptre[p] && pos < 0; ++e)
      if (rowcnt[A->sub[e]] <= 0 && s->defslot[f->iperm[A->sub[e]]] == 0)
        pos = f->iperm[A->sub[e]];
    if (pos >= 0 && !symschur_addcol(f, s, pos, 1.0)) break;
  }
  return symschur_finish(s, f);
}
