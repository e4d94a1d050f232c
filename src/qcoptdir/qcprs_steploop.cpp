/*
 * Drives the presolve: reduction passes run in a fixed order over one problem and its shared live
 * counts until a sweep changes nothing, then the remaining problem is bounded, shifted to standard
 * form and handed to the task. The flag changed steers each sweep: once a pass sets it, the later
 * ones are mostly skipped and control returns to the simple columns and rows. A nonzero r ends the
 * loops and skips the steps after them, and pstat holds the status to store if r is 12.
 */
#include <algorithm>
#include <cmath>

#include "cpub/timeext.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Stand-ins of the passes not built: nothing changes. */
int nopforce(int *badcol, int *changes, qcprs_prob *, qcprs_state *, int32_t *, int32_t *,
             int32_t *, double, double, double, int32_t *) {
  *badcol = -1;
  *changes = 0;
  return 0;
}
// The 0 returned here goes through mapanswer as "nothing changed", so the loop needs no test of
// its own for a disabled pass.
int nodfor(qcprs_prob *, int *badcol, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
           double) {
  *badcol = -1;
  return 0;
}
int nodupr(qcprs_prob *, int *badrow, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
           double, double) {
  *badrow = -1;
  return 0;
}
int nosparse(qcprs_prob *, int *badrow, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
             double) {
  *badrow = -1;
  return 0;
}
int nodupc(qcprs_prob *, int *badcol, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
           double, double, double) {
  *badcol = -1;
  return 0;
}
int noelim(int *result, int *badrow, qcprs_prob *, int32_t *, int32_t *, int32_t *, qcprs_state *,
           int, int, int, double, double) {
  *result = 0;
  *badrow = -1;
  return 0;
}
int nofinal(int *badcol, qcprs_prob *, qcprs_state *, int32_t *, int32_t *, int32_t *, double) {
  *badcol = -1;
  return 0;
}

/* A pass answer of the dfor/dupr/dupc form as a step result: -1 primal,
 * other negative dual infeasibility, 2 out of memory. */
int mapanswer(int d, int *pstat, bool *changed) {
  if (d < 0) {
    *pstat = d == -1 ? -1 : 1;
    return 12;
  }
  if (d == 2) return 1;
  // The flag is only raised here, never cleared, so the caller must reset it before the pass.
  if (d != 0) *changed = true;
  return 0;
}

}  // namespace

// The initializer is positional: the order must follow the fields of qcprs_passes.
const qcprs_passes qcprs_defaultpasses = {qcprs_primalforce, qcprs_dominatedcols, qcprs_duprows,
                                          qcprs_sparsifyrows, qcprs_dupcols,      qcprs_eliminate,
                                          qcprs_finalbounds};

int qcprs_steploop(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *qcrole) {
  memman *mm = task->memman;
  /* a pass left out of the mask gets its stand-in */
  qcprs_passes use = task->passes ? *task->passes : qcprs_defaultpasses;
  const uint32_t mask = task->passmask;
  if (!(mask & (1u << QCPRS_PASS_PFOR))) use.primalforce = nopforce;
  if (!(mask & (1u << QCPRS_PASS_DFOR))) use.dominatedcols = nodfor;
  if (!(mask & (1u << QCPRS_PASS_DUPR))) use.duprows = nodupr;
  if (!(mask & (1u << QCPRS_PASS_SPARSE))) use.sparsifyrows = nosparse;
  if (!(mask & (1u << QCPRS_PASS_DUPC))) use.dupcols = nodupc;
  if (!(mask & (1u << QCPRS_PASS_ELIM))) use.eliminate = noelim;
  if (!(mask & (1u << QCPRS_PASS_FINAL))) use.finalbounds = nofinal;
  const qcprs_passes *ps = &use;
  for (int k = 0; k < QCPRS_NPASS; ++k) task->passcols[k] = task->passrows[k] = task->passbnds[k] = 0;
  qcprs_state *st = &task->prs;
  const int n = prob->n, m = prob->m;
  const bool noblocks = q->nblocks == 0;
  // One zeroed block serves three arrays: rowcnt[m], colcnt[n] and the worklist collist[n]. Only
  // rowcnt may be freed, as the other two point into it.
  int32_t *rowcnt = memman_callocn<int32_t>(mm, (size_t)m + 2 * (size_t)n + 1);
  if (!rowcnt) return 1;
  int32_t *colcnt = rowcnt + m, *collist = colcnt + n;
  for (int j = 0; j < n; ++j)
    for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
      // A negative row index marks an entry that is no longer live; counting it would also index
      // rowcnt out of range.
      if (prob->asub[k] < 0) continue;
      ++colcnt[j];
      ++rowcnt[prob->asub[k]];
    }
  if (task->prshook) task->prshook(task->prshandle, 0, prob, colcnt, rowcnt, q, qcrole);
  double tolfix = task->tolval;
  // The fill limit for block columns: -1 keeps the eliminator from pivoting on rows that hold one,
  // 10 allows some fill when the mask asks for it.
  const int elimp = noblocks ? 100 : (mask & QCPRS_ELIM_BLOCKFILL) ? 10 : -1;
  int pstat = 4, nduprs = 0, ndepchk = 0, nelimcalls = 0, bad = -1;
  bool depdone = false, changed = false, reported = false;
  int r = qcprs_report(prob, "init", task);
  /* what a pass removed since c0 columns and r0 rows were live */
  auto tally = [&](int pass, int c0, int r0) {
    task->passcols[pass] += c0 - prob->ncolact;
    task->passrows[pass] += r0 - prob->nrowact;
  };
  int c0 = 0, r0 = 0;
  // Must run just before the pass it measures. With 50 live columns at mark() and 47 afterwards,
  // tally adds 3.
  auto mark = [&]() {
    c0 = prob->ncolact;
    r0 = prob->nrowact;
  };

  /* one dependency check: rows removed count, a bad row settles it */
  auto linr = [&]() {
    ++task->ndep;
    ++ndepchk;
    const int before = prob->nrowact;
    if (!qcprs_deprows(prob, &bad, rowcnt, colcnt, task->tolbnd2, task->tolval, task->tollindep))
      return false;
    task->ndeprow += before - prob->nrowact;
    if (bad != -1) {
      r = 12;
      pstat = -1;
    }
    return true;
  };

  while (r == 0) {
    for (;;) {
      changed = reported = false;
      /* simp */
      int nsimp;
      // Removing a column can empty a row and fixing a singleton row can empty a column, so both
      // sweeps repeat until neither counts a change.
      do {
        nsimp = 0;
        r = qcprs_simplecols(task, prob, qcrole, colcnt, rowcnt, &nsimp, tolfix);
        // The column sweep can prove either infeasibility or unboundedness, so its verdict is
        // taken from the task; the row sweep below can only prove infeasibility.
        if (r == 12) pstat = task->status;
        if (r == 0) {
          r = qcprs_simplerows(task, prob, qcrole, rowcnt, colcnt, &nsimp);
          if (r == 12) pstat = -1;
        }
        if (nsimp > 0) changed = true;
      } while (nsimp > 0 && r == 0);
      if (changed && r == 0) {
        r = qcprs_report(prob, "simp", task);
        changed = false;
      }
      /* pfor */
      if (r == 0 && !changed && m > 0) {
        int nch = 0;
        mark();
        r = ps->primalforce(&bad, &nch, prob, st, qcrole, colcnt, rowcnt, task->tolval,
                            task->tolbnd, tolfix, collist);
        tally(QCPRS_PASS_PFOR, c0, r0);
        if (r == 12) pstat = -1;
        if (nch > 0) changed = true;
      }
      /* dfor */
      if (r == 0 && !changed && m > 0) {
        mark();
        r = mapanswer(ps->dominatedcols(prob, &bad, rowcnt, colcnt, qcrole, st, task->tolval,
                                        task->tolbnd),
                      &pstat, &changed);
        tally(QCPRS_PASS_DFOR, c0, r0);
      }
      /* dupr, dupc */
      if (r == 0 && !changed) {
        int d = 0;
        // The row passes get two visits, then rest until an elimination resets nduprs; dupcols
        // below has no such limit. Sparsification runs only when duprows found nothing.
        if (nduprs < 2 && m > 0) {
          mark();
          d = ps->duprows(prob, &bad, rowcnt, colcnt, qcrole, st, task->tolbnd2, task->tolval,
                          task->tolbnd);
          tally(QCPRS_PASS_DUPR, c0, r0);
          if (d == 0) {
            mark();
            d = ps->sparsifyrows(prob, &bad, rowcnt, colcnt, qcrole, st, task->tolbnd2,
                                 task->tolval);
            tally(QCPRS_PASS_SPARSE, c0, r0);
          }
        }
        ++nduprs;
        r = mapanswer(d, &pstat, &changed);
        // A row change is reported at once and changed cleared; reported remembers it, so that the
        // sweep still restarts if dupcols then finds nothing.
        if (changed) {
          if (r == 0) r = qcprs_report(prob, "dupr", task);
          reported = true;
          changed = false;
        }
        bool chc = false;
        mark();
        const int rc = mapanswer(ps->dupcols(prob, &bad, rowcnt, colcnt, qcrole, st,
                                             task->tolbnd2, task->tolval, task->tolbnd,
                                             task->tolrgap),
                                 &pstat, &chc);
        tally(QCPRS_PASS_DUPC, c0, r0);
        if (rc != 0) r = rc;
        if (chc) {
          changed = true;
          reported = false;
        } else {
          // Restores the row passes' change without a second report at the end of the sweep.
          changed = reported;
        }
      }
      // A dependency check made before these changes no longer covers the current rows.
      if (changed) depdone = false;
      /* linr, first form */
      if (r == 0 && ndepchk == 0 && noblocks && !changed && m > 0 && linr()) {
        depdone = true;
        changed = true;
      }
      /* spqc */
      if (r == 0 && !changed) {
        int nch = 0;
        r = qcprs_qcblocks(q, task, prob, qcrole, rowcnt, colcnt, &nch);
        if (r == 12) pstat = task->status;
        if (nch > 0) changed = true;
      }
      /* peli */
      if (r == 0 && !changed && nelimcalls < 20 && m > 0) {
        cputimer t0;
        timeext_start(&t0);
        const int before = prob->nrowact;
        int res = 0;
        mark();
        r = ps->eliminate(&res, &bad, prob, qcrole, colcnt, rowcnt, st, 1, 100, elimp,
                          task->tolval, task->tolbnd);
        tally(QCPRS_PASS_ELIM, c0, r0);
        ++nelimcalls;
        ++task->nelim;
        timeext_addelapsed(&task->telim, nullptr, &t0);
        task->nelimrow += before - prob->nrowact;
        if (res == 3) {
          r = 12;
          // res stays 3 and sets changed below, but r = 12 still ends the loop.
          pstat = -1;
        } else if (res == 1) {
          res = 0;
        }
        if (res != 0) {
          changed = true;
          // Substitution rewrites rows, which may create new parallel or dependent ones, so both
          // kinds of search are opened again.
          nduprs = 0;
          depdone = false;
        }
      }
      // The label covers every change not yet reported, also those of pfor, dfor, dupc, linr and
      // spqc.
      if (changed && r == 0 && !reported) r = qcprs_report(prob, "peli", task);
      // When nothing changes, the fixing tolerance is loosened once and the sweep repeated: 1e-10
      // becomes max(1e-9, 1e-8) = 1e-8, and 5e-9 becomes 5e-8. Neither is below 1e-8, so this
      // cannot recur.
      if (!changed && tolfix < 1.0e-8) {
        tolfix = std::max(10.0 * tolfix, 1.0e-8);
        changed = true;
      }
      if (!(changed && r == 0)) break;
    }
    changed = false;
    /* linr, second form: a new sweep when it removed rows */
    if (r == 0 && noblocks && m > 0 && !depdone && linr() && r == 0) continue;
    break;
  }

  if (r == 0 && m > 0) {
    // The largest value the linear objective can take within the column bounds: c = 2 with bu = 3
    // gives 6, c = -1 with bl = -4 gives 4, together 10. It is taken before finalbounds moves or
    // drops bounds.
    double sum = 0.0;
    bool valid = true;
    for (int j = 0; j < n && valid; ++j) {
      const double c = prob->c[j];
      if (colcnt[j] < 0 || std::fabs(c) <= task->tolval) continue;
      const int bk = prob->bk[j];
      if (c >= 0.0) {
        // A missing bound on the needed side stops the loop and leaves a partial sum, so objbound
        // means something only when hasobjbound is 1.
        valid = qcprs_keyup(bk);
        sum += c * prob->bu[j];
      } else {
        valid = qcprs_keylo(bk);
        sum += c * prob->bl[j];
      }
    }
    task->objbound = sum + prob->cfix + task->cfix;
    task->hasobjbound = valid ? 1 : 0;
    /* the bounds before, to count what the pass changed */
    double *old = memman_allocn<double>(mm, 2 * (size_t)n + 1);
    if (!old) {
      r = 1;
    } else {
      // Lower bounds fill old[0..n), upper bounds old[n..2n); a column with both sides changed
      // counts twice.
      for (int j = 0; j < n; ++j) {
        old[j] = prob->bl[j];
        old[n + j] = prob->bu[j];
      }
      r = ps->finalbounds(&bad, prob, st, qcrole, colcnt, rowcnt, task->tolbnd);
      for (int j = 0; j < n; ++j)
        if (colcnt[j] >= 0)
          task->passbnds[QCPRS_PASS_FINAL] += (old[j] != prob->bl[j]) + (old[n + j] != prob->bu[j]);
      memman_free(mm, old);
    }
    if (r == 12) pstat = -1;
    if (r == 2) r = 1; /* a record that cannot be reserved is out of memory */
  }
  if (r == 0 && task->prshook) task->prshook(task->prshandle, 1, prob, colcnt, rowcnt, q, qcrole);
  if (r == 0) {
    double *x = memman_allocn<double>(mm, (size_t)n + 1);
    if (!x) {
      r = 1;
    } else {
      // Shifting comes first: it removes live fixed columns, updates the counts that the numbering
      // relies on, and fills x, which setup_reduce_data reads.
      r = qcprs_shiftcols(task, prob, qcrole, colcnt, rowcnt, x);
      if (r == 0) {
        r = setup_reduce_data(prob, task, q, qcrole, x, rowcnt, colcnt);
        if (r == 12) pstat = task->status;
      }
      memman_free(mm, x);
    }
  }
  if (r == 0 && task->a) {
    const spmat *a = task->a;
    int ns = 0;
    // Counts the columns of the reduced matrix with exactly one entry; the second pass below
    // stores their indices in rising order.
    for (int j = 0; j < task->ncol; ++j) ns += a->ptre[j] - a->ptrb[j] == 1;
    task->nsingcol = ns;
    memman_freep(mm, &task->singcol);
    if (ns > 0) {
      task->singcol = memman_allocn<int32_t>(mm, (size_t)ns);
      if (!task->singcol) {
        r = 1;
      } else {
        ns = 0;
        for (int j = 0; j < task->ncol; ++j)
          if (a->ptre[j] - a->ptrb[j] == 1) task->singcol[ns++] = j;
      }
    }
  }
  // Out of memory and code 18 leave the task's status untouched here.
  if (r == 12) {
    task->status = pstat;
  } else if (r == 0) {
    r = qcprs_report(prob, "endp", task);
  }
  // Tested after the last report, because that call can itself return a stop code.
  if (r == 5 || r == 6 || r == 7) task->status = 5;
  memman_free(mm, rowcnt);
  return r;
}
