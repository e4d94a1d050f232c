/* The eliminator pass: the linked copy of A, the pivot choice from the two
 * queues, row singletons, redundant rows, and A written back. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "optimize/optext.h"
#include "prslv/prslv_act.h"
#include "prslv/prslv_eliminator.h"

namespace {

#define ELI_FATAL(pd, ...) sys_fatal((pd)->errhdl, "elimin", __func__, __LINE__, __VA_ARGS__)
#define ELI_ASSERT(pd, cond) syserr_assert((pd)->errhdl, "elimin", __func__, __LINE__, (cond) ? 1 : 0)

const char *const LABEL = "Eliminator";

/* Takes every element of row r out of the linked matrix; the element's
 * column is queued with priority varnz when varcla is nonzero (always),
 * or only when it is queued already (requeued). */
void droprow(matlnk *ml, int r, const prsdat *pd, const int32_t *varcla, const int32_t *varnz,
             prque *colq, bool onlyqueued) {
  const int nil = ml->cap;
  for (int e = ml->rowhead[r]; e != nil;) {
    // The link is read before the element is removed, since the removal may reuse it.
    const int next = ml->rownext[e], k = ml->colidx[e];
    matlnk_remove(ml, e);
    const bool fixed = prslv_isfixed(pd, varnz, k);
    if (!fixed && (onlyqueued ? eli_queued(colq, k) : varcla[k] != 0))
      pq_putp(colq, k, varnz[k]);
    e = next;
  }
}

/* The state of one run. */
struct elim {
  const prslvpar *par;
  prsdat *pd;
  prssol *sol;
  prsstat *st;
  int32_t *concal, *varcla, *connz, *varnz, *ncilax, *nciuax;
  double *lax, *uax;
  prque *rowq, *colq;
  matlnk *ml;
  int32_t *scratch = nullptr; /* scratch[scrsz], zero between steps */
  int scrsz = 0;
  // Copy of varnz taken at the start of each pass.
  int32_t *oldvarnz = nullptr; /* oldvarnz[n] */
  // Largest absolute value of each row, collected while the linked copy is built.
  double *rowmax = nullptr;    /* rowmax[m] */
  int irestsz = 0, drestsz = 0;
  int32_t *irest = nullptr; /* gather buffers and the substitution step's work */
  double *drest = nullptr;
  int nfixvar = 0;
  int skipped = 0;
  int passelim = 0; /* eliminations of the current pass */
  int newdbl = 0;
};

/* Row singleton i on column j. */
int singleton(elim &E, int i, int j) {
  const prsdat *pd = E.pd;
  matlnk *ml = E.ml;
  const int m = pd->numcon, n = pd->numvar, nil = ml->cap;
  ELI_ASSERT(pd, i < m && j < n);
  ELI_ASSERT(pd, E.concal[i] != 0);
  ELI_ASSERT(pd, E.irestsz >= m + n && E.drestsz >= m + n);
  const int p = ml->rowhead[i];
  if (p == nil || ml->colidx[p] != j)
    ELI_FATAL(E.pd, "p: %d i: %d j: %d subj: %d\n", p, i, j, p == nil ? -1 : ml->colidx[p]);
  /* the column's rows here, the rows' columns behind them */
  int32_t *rows = E.irest, *cols = E.irest + m;
  double *rvals = E.drest, *cvals = E.drest + m;
  // The column is copied before anything is unlinked. The loop over its rows can then free rows,
  // which removes elements from the lists, without losing its place.
  const int len = eli_gathercol(ml, j, rows, rvals);
  int nfix = 0;
  int result = prslv_consin(E.par, E.pd, E.sol, E.st, E.concal, E.varcla, E.connz, E.varnz, i, j,
                            len, rows, rvals, E.ncilax, E.nciuax, E.lax, E.uax, &nfix, nullptr,
                            nullptr, nullptr, nullptr);
  E.nfixvar += nfix;
  if (result != 0) return result;
  pq_remove(E.rowq, i);
  pq_remove(E.colq, j);
  if (pd->bkc[i] == OPT_BK_FR) droprow(ml, i, pd, E.varcla, E.varnz, E.colq, true);
  for (int t = 0; t < len && result == 0 && E.st->prosta == 0; ++t) {
    const int r = rows[t];
    if (E.concal[r] == 0 || pd->bkc[r] == OPT_BK_FR ||
        !eli_redundant(E.par, pd, E.ncilax, E.nciuax, E.lax, E.uax, r))
      continue;
    int freed = 0;
    result = eli_freerow(E.par, E.pd, E.concal, E.varcla, E.connz, E.varnz, ml, E.rowq, E.colq, r,
                         cols, cvals, &freed);
    E.passelim += freed;
  }
  if (prslv_isfixed(pd, E.varnz, j)) {
    pq_remove(E.colq, j);
    for (int e = ml->colhead[j]; e != nil;) {
      const int next = ml->colnext[e], r = ml->rowidx[e];
      matlnk_remove(ml, e);
      // Each remaining row has lost an element, so it is queued again with a priority from its
      // current count.
      if (pd->bkc[r] != OPT_BK_FR && E.concal[r] != 0)
        pq_putp(E.rowq, r, eli_rowprio(pd, E.connz, r));
      e = next;
    }
  }
  return result;
}

/* The column of the equality doubleton i to substitute, or -1 for none. */
int doubletoncol(const elim &E, int i) {
  const prsdat *pd = E.pd;
  const matlnk *ml = E.ml;
  const int e1 = ml->rowhead[i], e2 = ml->rownext[e1];
  const int c1 = ml->colidx[e1], c2 = ml->colidx[e2];
  int pick;
  if (E.varcla[c2] == 0)
    pick = c1;
  else if (E.varcla[c1] == 0 || pd->bkx[c2] == OPT_BK_FR ||
           std::fabs(ml->val[e2]) > std::fabs(ml->val[e1]))
    pick = c2;
  else
    pick = c1;
  int other = pick == c1 ? c2 : c1;
  /* an integer column cannot be substituted: the other one may, when it
   * is linear, continuous and what stays behind is not free */
  if (prslv_intkey(pd->bkx[pick])) {
    if (E.varcla[other] == 0 || prslv_intkey(pd->bkx[other]) || pd->bkx[pick] == OPT_BK_FR)
      return -1;
    std::swap(pick, other);
  }
  // Also applies after a swap: the column left behind must have a bound and the chosen one must be
  // linear, otherwise the row is given up for this step.
  if (pd->bkx[other] == OPT_BK_FR || E.varcla[pick] == 0) return -1;
  return pick;
}

/* One step of a pass; *stop asks to end the pass after it, *ended ends it
 * at once (no row left). */
int step(elim &E, int pass, int T, int S, double D, bool *stop, bool *ended) {
  const prsdat *pd = E.pd;
  const int m = pd->numcon;
  int j = -1, cj = 0, i = -1, ci = 0;
  if (E.colq->count > 0) {
    pq_tomin(E.colq);
    pq_get(E.colq, &j, &cj);
    ELI_ASSERT(pd, E.varcla[j] != 0 && pd->bkx[j] != OPT_BK_FX);
    if (cj != E.varnz[j]) {
      printf("j=%d nzj=%d varnz=%d\n", j, cj, E.varnz[j]);
      ELI_ASSERT(pd, cj == E.varnz[j]);
    }
  }
  if (E.rowq->count > 0) {
    pq_tomin(E.rowq);
    pq_get(E.rowq, &i, &ci);
  }
  bool rowstep;
  // The column is the shortest one left, so when even it is too long the pass ends after one last
  // row step. With T = 64 the limit is 256, first reached at cj = 17; with T = 128 it is 512,
  // reached at cj = 24.
  if (j >= 0 && (int64_t)(cj - 1) * (cj - 1) >= 4 * (int64_t)T) {
    *stop = true;
    rowstep = true;
  } else if (i >= 0 && (int64_t)cj * (ci - 1) >= 4 * (int64_t)T) {
    *stop = true;
    rowstep = true;
  } else {
    // A tie goes to the column.
    rowstep = j < 0 || (i >= 0 && cj > ci);
  }

  matlnk *ml = E.ml;
  const int nil = ml->cap;
  bool pair = false;
  if (!rowstep) {
    pq_remove(E.colq, j);
    // An integer column has left the queue but is not searched, so the step ends without a pivot.
    if (!prslv_intkey(pd->bkx[j]))
      pair = eli_searchcol(E.par, pd, E.concal, E.connz, E.ncilax, E.nciuax, E.lax, E.uax, ml,
                           &i, j) != 0;
  } else {
    if (i < 0) {
      *ended = true;
      return 0;
    }
    pq_remove(E.rowq, i);
    // Longer rows accept only shorter columns. T = 64 and 5 entries give 512 / 4 + 1 = 129, while
    // a row singleton accepts any length up to m.
    int limit = E.connz[i] >= 2 ? (int)(8 * (int64_t)T / (E.connz[i] - 1)) + 1 : m;
    double amag = 0.0;
    j = -1;
    for (int e = ml->rowhead[i]; e != nil; e = ml->rownext[e]) {
      const int k = ml->colidx[e];
      const double a = ml->val[e];
      // Columns missing from the queue are no candidates, so one that was already tried stays out
      // until something queues it again.
      if (!eli_queued(E.colq, k) || prslv_intkey(pd->bkx[k]) || E.varcla[k] == 0 ||
          E.varnz[k] > limit)
        continue;
      if (!prslv_isimpliedfree(E.par, pd, E.ncilax, E.nciuax, E.lax, E.uax, i, k, a)) continue;
      if (j < 0 || E.varnz[k] < E.varnz[j] ||
          (E.varnz[k] == E.varnz[j] && std::fabs(a) >= amag)) {
        j = k;
        amag = std::fabs(a);
        // Tightening the limit to the best length so far rejects longer columns before the
        // costlier bound test. Equal lengths still pass, and the larger coefficient decides among
        // them.
        limit = E.varnz[k];
      }
    }
    pair = j >= 0;
  }
  if (!pair) return 0;

  // From pass 2 on, an inequality doubleton is left alone when its column has more than T = 128
  // entries.
  if (pass >= 2 && E.connz[i] == 2 && pd->bkc[i] != OPT_BK_FX && E.varnz[j] > T) return 0;
  if (E.connz[i] == 1) return singleton(E, i, j);
  // Both columns of an equality doubleton may serve, so the choice is made again from the
  // coefficients and types. A free column j is kept as it is.
  if (E.connz[i] == 2 && pd->bkc[i] == OPT_BK_FX && pd->bkx[j] != OPT_BK_FR) {
    const int c = doubletoncol(E, i);
    if (c < 0) return 0;
    j = c;
  }
  return prslv_dopivot(E.par, E.pd, E.sol, E.st, E.concal, E.varcla, E.connz, E.varnz, E.ncilax,
                       E.nciuax, E.lax, E.uax, E.oldvarnz, E.rowmax, ml, S, 8, D, T, i, j,
                       E.rowq, E.colq, &E.passelim, &E.newdbl, &E.skipped, E.scrsz, E.scratch,
                       E.irestsz, E.irest, E.drestsz, E.drest);
}

/* Writes the linked matrix back into pd->a: column j gets varnz[j] rows,
 * ascending.  The number of entries. */
int writeback(elim &E) {
  prsdat *pd = E.pd;
  spmat *a = pd->a;
  matlnk *ml = E.ml;
  const int m = pd->numcon, n = pd->numvar, nil = ml->cap;
  ELI_ASSERT(pd, E.irestsz >= n);
  int32_t *cnt = E.irest;
  spmat_clear(a);
  for (int j = 0; j < n; ++j) {
    cnt[j] = 0;
    // All columns get their space before any is filled, so the ptrb values read below are final.
    if (pd->bkx[j] != OPT_BK_FX && !spmat_vresize(a, j, E.varnz[j])) ELI_FATAL(pd, "%s", "");
  }
  // Walking the rows upward is what makes each column's indices ascend, so no sort is needed.
  for (int i = 0; i < m; ++i)
    for (int e = ml->rowhead[i]; e != nil; e = ml->rownext[e]) {
      const int k = ml->colidx[e];
      if (pd->bkx[k] == OPT_BK_FX) continue;
      const int at = a->ptrb[k] + cnt[k]++;
      // An overfull column is not written past its end, but cnt still grows and the comparison
      // below reports it.
      if (at < a->ptre[k]) {
        a->sub[at] = i;
        a->val[at] = ml->val[e];
      }
    }
  int total = 0;
  for (int j = 0; j < n; ++j) {
    const int len = a->ptre[j] - a->ptrb[j];
    if (pd->bkx[j] == OPT_BK_FX) continue;
    if (len != cnt[j]) ELI_FATAL(pd, "j=%d nzj=%d ptrj[j]=%d", j, len, cnt[j]);
    if (len != E.varnz[j]) ELI_FATAL(pd, "j=%d nz=%d varnz=%d\n", j, len, E.varnz[j]);
    total += len;
  }
  return total;
}

}  // namespace

// The caller provides room for the whole row, at most n entries. The list ends at ml->cap, which
// is no valid element, and an empty row gives 0.
int eli_gatherrow(const matlnk *ml, int r, int32_t *cols, double *vals) {
  int len = 0;
  for (int e = ml->rowhead[r]; e != ml->cap; e = ml->rownext[e]) {
    cols[len] = ml->colidx[e];
    vals[len++] = ml->val[e];
  }
  return len;
}

int eli_gathercol(const matlnk *ml, int j, int32_t *rows, double *vals) {
  int len = 0;
  for (int e = ml->colhead[j]; e != ml->cap; e = ml->colnext[e]) {
    rows[len] = ml->rowidx[e];
    vals[len++] = ml->val[e];
  }
  return len;
}

// The row is gathered first because prslv_confree works on plain arrays. Whether it was freed is
// read from its key and not from the result, so queue and lists are kept in step even when an
// error is returned.
int eli_freerow(const prslvpar *par, prsdat *pd, const int32_t *concal, const int32_t *varcla,
                int32_t *connz, int32_t *varnz, matlnk *ml, prque *rowq, prque *colq, int r,
                int32_t *cols, double *vals, int *freed) {
  *freed = 0;
  const int len = eli_gatherrow(ml, r, cols, vals);
  const int result = prslv_confree(par, pd, concal, connz, varnz, r, len, cols, vals, nullptr,
                                   nullptr, nullptr, nullptr);
  if (pd->bkc[r] == OPT_BK_FR) {
    *freed = 1;
    pq_remove(rowq, r);
    // Comes after prslv_confree so that the columns are queued by their updated lengths. Columns
    // that had left the queue return too, because a shorter column deserves another try.
    droprow(ml, r, pd, varcla, varnz, colq, false);
  }
  return result;
}

// First checks that the rows of column j imply each bound it has, then picks the pivot row. The
// two sides may be implied by different rows, and a free column passes at once. Returns 0 and
// leaves *i alone when there is no pivot.
int eli_searchcol(const prslvpar *par, const prsdat *pd, const int32_t *concal,
                  const int32_t *connz, const int32_t *ncilax, const int32_t *nciuax,
                  const double *lax, const double *uax, const matlnk *ml, int *i, int j) {
  const int bkx = pd->bkx[j], nil = ml->cap, n = pd->numvar;
  const bool haslo = prslv_haslo(bkx), hasup = prslv_hasup(bkx);
  // Both bounds are widened by tolx, so an implied bound that misses by rounding still counts.
  const double l = haslo ? pd->blx[j] - par->tolx : pd->blx[j];
  const double u = hasup ? pd->bux[j] + par->tolx : pd->bux[j];
  bool klo = haslo, kup = hasup; /* the sides of the copied key */
  double amax = 0.0;
  int e = ml->colhead[j];
  for (; e != nil && (klo || kup); e = ml->colnext[e]) {
    const int r = ml->rowidx[e];
    const double a = ml->val[e];
    if (concal[r] == 0) continue;
    amax = std::max(amax, std::fabs(a));
    // The counts tell how many infinite terms each activity bound has. With two or more, at least
    // one belongs to another column, so that bound implies nothing about x_j.
    if ((ncilax[r] >= 2 && nciuax[r] >= 2) || a == 0.0) continue;
    const int bk = pd->bkc[r];
    bool gotL = false, gotU = false;
    double L = 0.0, U = 0.0;
    if (a > 0.0) {
      if (prslv_haslo(bk)) {
        // uax includes x_j's own term a u, and adding u takes it out again. For x_j + x_k >= 5
        // with x_j in [0, 10] and x_k in [0, 3], uax is 13 and L = 5 - 13 + 10 = 2, apart from the
        // tolerance, so the lower bound 0 is implied.
        if (hasup && nciuax[r] == 0)
          L = (pd->blc[r] - uax[r]) / a + u, gotL = true;
        else if (!hasup && nciuax[r] == 1)
          L = (pd->blc[r] - uax[r]) / a, gotL = true;
      }
      if (prslv_hasup(bk)) {
        if (haslo && ncilax[r] == 0)
          U = (pd->buc[r] - lax[r]) / a + l, gotU = true;
        else if (!haslo && ncilax[r] == 1)
          U = (pd->buc[r] - lax[r]) / a, gotU = true;
      }
    } else {
      // A negative coefficient turns the inequality round: the row's lower side now limits x_j
      // from above, and x_j's term in uax comes from its lower bound.
      if (prslv_haslo(bk)) {
        if (haslo && nciuax[r] == 0)
          U = (pd->blc[r] - uax[r]) / a + l, gotU = true;
        else if (!haslo && nciuax[r] == 1)
          U = (pd->blc[r] - uax[r]) / a, gotU = true;
      }
      if (prslv_hasup(bk)) {
        if (hasup && ncilax[r] == 0)
          L = (pd->buc[r] - lax[r]) / a + u, gotL = true;
        else if (!hasup && ncilax[r] == 1)
          L = (pd->buc[r] - lax[r]) / a, gotL = true;
      }
    }
    if (gotL && klo && l <= L) klo = false;
    if (gotU && kup && U <= u) kup = false;
  }
  if (klo || kup) return 0;
  // Goes on from where the first loop stopped, so the pivot threshold also takes in the elements
  // that loop did not reach.
  for (; e != nil; e = ml->colnext[e]) amax = std::max(amax, std::fabs(ml->val[e]));
  const double tau = par->tolelimpiv * amax;
  // A cost c is at most n + 1, so n + 2 stands for no row found.
  int best = n + 2, take = -1;
  double bmag = 0.0;
  for (e = ml->colhead[j]; e != nil; e = ml->colnext[e]) {
    const int r = ml->rowidx[e];
    if (concal[r] == 0) continue;
    // An inequality row costs one more, as its activity stays in the problem as a column. An
    // equality of 4 entries therefore ties with an inequality of 3.
    const int c = connz[r] + (pd->bkc[r] != OPT_BK_FX ? 1 : 0);
    const double mag = std::fabs(ml->val[e]);
    // The tie branch needs no threshold test, because bmag belongs to a row that already passed
    // it.
    if ((mag >= tau && c < best) || (c == best && mag > bmag)) {
      take = r;
      best = c;
      bmag = mag;
    }
  }
  if (best <= n + 1) {
    *i = take;
    return 1;
  }
  return 0;
}

int prslv_eliminator(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                     int32_t *concal, int32_t *varcla, int32_t *connz, int32_t *varnz,
                     int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nelim,
                     int *nfixvar, prque *rowq, prque *colq, int iwsize, int32_t *iwork,
                     int dwsize, double *dwork, void *cbhandle, prslv_cbfunc cbfunc) {
  prslv_tracebegin(par, pd, LABEL);
  cputimer t0;
  timeext_start(&t0);
  *nelim = *nfixvar = 0;
  const int m = pd->numcon, n = pd->numvar;
  const int nz = spmat_getmaxsze(pd->a);
  int result = 0, skipped = 0, nzinit = 0, nzfinal = 0, avail = 0;
  matlnk *ml = nullptr;
  if (m > 0) {
    int64_t ineed = 0, dneed = 0;
    prslv_elimwsze(m, n, nz, &ineed, &dneed);
    if (iwsize < ineed) syserr_workspace(pd->errhdl, "elimin", "prslv_eliminator", 1, 0, ineed, iwsize);
    if (dwsize < dneed) syserr_workspace(pd->errhdl, "elimin", "prslv_eliminator", 0, 1, dneed, dwsize);
    int irestsz = 0, drestsz = 0;
    int32_t *irest = nullptr;
    double *drest = nullptr;
    ml = matlnk_make(pd->memman, pd->errhdl, m, n, nz, iwsize, iwork, &irestsz, &irest, dwsize,
                     dwork, &drestsz, &drest);
    if (ml) {
      elim E{par, pd, sol, st, concal, varcla, connz, varnz, ncilax, nciuax, lax, uax, rowq,
             colq, ml};
      // Both sizes follow one pattern: three times the second argument of pq_setup, plus the
      // third, plus one. With m = 2 and n = 3 they are 11 and 12.
      const int rq = n + 3 * m + 2, cq = m + 3 * n + 1;
      if (!pq_setup(rowq, m, n + 1, rq, irest)) ELI_FATAL(pd, "%s", "");
      if (!pq_setup(colq, n, m, cq, irest + rq)) ELI_FATAL(pd, "%s", "");
      irest += rq + cq;
      irestsz -= rq + cq;
      E.scrsz = std::max(2 * n, m);
      if (irestsz < n + E.scrsz) syserr_workspace(pd->errhdl, "elimin", "prslv_eliminator", 1, 0, n + E.scrsz, irestsz);
      if (drestsz < std::max(m, n)) syserr_workspace(pd->errhdl, "elimin", "prslv_eliminator", 0, 1, std::max(m, n), drestsz);
      E.scratch = irest;
      memset(E.scratch, 0, sizeof(int32_t) * (size_t)E.scrsz);
      E.oldvarnz = irest + E.scrsz;
      E.irest = E.oldvarnz + n;
      E.irestsz = irestsz - E.scrsz - n;
      // singleton() splits this remainder into m row indices followed by n column indices.
      ELI_ASSERT(pd, E.irestsz >= m + n);
      E.rowmax = drest;
      memset(E.rowmax, 0, sizeof(double) * (size_t)m);
      E.drest = drest + m;
      E.drestsz = drestsz - m;

      /* the linked copy: rows in ascending column order */
      const spmat *a = pd->a;
      // The descending loop is what leaves each row's list in ascending column order.
      for (int j = n - 1; j >= 0; --j) {
        if (pd->bkx[j] == OPT_BK_FX) continue;
        int put = 0;
        for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
          const int r = a->sub[k];
          if (pd->bkc[r] == OPT_BK_FR) continue;
          E.rowmax[r] = std::max(E.rowmax[r], std::fabs(a->val[k]));
          if (!matlnk_insert(ml, r, j, a->val[k])) ELI_FATAL(pd, "Unexpected out of space");
          put += 1;
        }
        // A linear column must match its count, since varnz becomes its queue priority and later
        // its length in the matrix.
        if (varcla[j] != 0 && put != varnz[j]) {
          opt_printvar("xx", (unsigned)j, 0.0, pd->bkx[j], pd->blx[j], pd->bux[j]);
          ELI_FATAL(pd, "nzj=%d varnz[%d]=%d", put, j, varnz[j]);
        }
        nzinit += put;
      }

      /* rows the activity bounds make redundant */
      for (int i = 0; i < m; ++i) {
        if (concal[i] == 0 || pd->bkc[i] == OPT_BK_FR ||
            !eli_redundant(par, pd, ncilax, nciuax, lax, uax, i))
          continue;
        int freed = 0;
        result = eli_freerow(par, pd, concal, varcla, connz, varnz, ml, rowq, colq, i, E.irest,
                             E.drest, &freed);
        E.passelim += freed;
      }

      int T = 64, S = 16;
      double D = 2.0;
      bool progress = true;
      int steps = 0;
      for (int pass = 0; result == 0; ++pass) {
        // A weak first pass does not end the run, because T is still 64 then and the wider limits
        // of pass 1 have yet to be tried. Later a pass with fewer than 10 eliminations is the
        // last: counts of 7, 12 and 4 make three passes.
        if (st->prosta != 0 || (!progress && T >= 128)) break;
        if (pass == 1) {
          T = 128;
          D = 4.0;
          S = 64;
        }
        // The queues are refilled in each pass, so rows and columns that were taken out without a
        // pivot get another chance under the new limits.
        pq_reset(rowq);
        pq_reset(colq);
        for (int i = 0; i < m; ++i)
          if (pd->bkc[i] != OPT_BK_FR && concal[i] != 0)
            pq_putp(rowq, i, eli_rowprio(pd, connz, i));
        for (int j = 0; j < n; ++j)
          if (pd->bkx[j] != OPT_BK_FX && varcla[j] != 0) pq_putp(colq, j, varnz[j]);
        memcpy(E.oldvarnz, varnz, sizeof(int32_t) * (size_t)n);
        E.newdbl = 0;
        // skipped runs over all passes, so the start value is kept to print this pass's share.
        const int skip0 = E.skipped;
        bool stop = false, ended = false;
        while (result == 0 && st->prosta == 0 && !stop && !ended) {
          result = step(E, pass, T, S, D, &stop, &ended);
          if (ended) break;
          steps += 1;
          // steps is not reset between passes, so the callback comes at every 100th step of the
          // run. A nonzero return becomes the result and ends it.
          if (result == 0 && st->prosta == 0 && cbfunc && steps % 100 == 0)
            result = cbfunc(cbhandle, 16, st);
        }
        prslv_printf(par, pd, 1, "Eliminations: %-6d  skipped: %-6d  new doubletons: %-d\n",
                     E.passelim, E.skipped - skip0, E.newdbl);
        progress = E.passelim >= 10;
        *nelim += E.passelim;
        E.passelim = 0;
      }
      /* rows freed by a scan that ended the run count too */
      *nelim += E.passelim;
      *nfixvar = E.nfixvar;
      skipped = E.skipped;
      // Without an elimination or a fixed variable pd->a still holds the matrix as it was, so the
      // rewrite is skipped. It does run after an error if something was changed before.
      nzfinal = *nelim == 0 && *nfixvar == 0 ? nzinit : writeback(E);
      // Read before the linked matrix is released.
      avail = matlnk_avail(ml);
      matlnk_free(pd->memman, &ml);
    }
  }
  prslv_printf(par, pd, 1, "Number of eliminations      : %d\n", *nelim);
  prslv_printf(par, pd, 1, "Num. of skiped. eliminations: %d\n", skipped);
  prslv_printf(par, pd, 1, "Number of variables fixed   : %d\n", *nfixvar);
  prslv_printf(par, pd, 1, "Initial nz(A)               : %d\n", nzinit);
  prslv_printf(par, pd, 1, "Final nz(A)                 : %d\n", nzfinal);
  prslv_printf(par, pd, 1, "Free A space                : %d\n", avail);
  // The run is counted even when there are no rows and the work above was skipped.
  st->elimruns += 1;
  st->elimnum += *nelim;
  st->elimskip += skipped;
  timeext_addelapsed(&st->tmeelim, nullptr, &t0);
  prslv_traceend(par, pd, LABEL, result, &t0);
  return result;
}
