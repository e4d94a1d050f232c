/*
 * Runs the presolve of a problem with quadratic blocks, from setup to the norms of the reduced b
 * and c, and reports progress to the user's callback. qcprs_presolve sets up the working problem,
 * starts the record stack, gives columns their block roles through qcprs_checksep and then hands
 * over to the step loop. Once setup has run, success and failure meet in one finish section, which
 * frees the working problem and gives the callback a last chance to stop the run.
 */
#include <cmath>

#include "cpub/timeext.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

// Folds the callback's answer: no callback or 0 means go on, 5 and 7 pass through, and another
// nonzero value, such as 3, comes back as 6.
int qctask_callback(qctask *task, int code) {
  if (!task->cbfn) return 0;
  const int a = task->cbfn(task->cbhandle, code, task->inf);
  if (a == 0) return 0;
  return a == 5 || a == 7 ? a : 6;
}

int qcprs_report(const qcprs_prob *prob, const char *label, qctask *task) {
  (void)label;
  if (optinf *inf = task->inf) {
    inf->numcon = prob->nrowact + prob->nqcact;
    inf->numvar = prob->ncolact;
    inf->numcone = prob->nqcact;
    inf->prscount[OPT_NUMPRSCOUNT - 1] = prob->nnzact;
    inf->prselitries = task->nelim;
    inf->prselinum = task->nelimrow;
    inf->prsldptries = task->ndep;
    inf->prsldpnum = task->ndeprow;
  }
  return qctask_callback(task, 16);
}

// Counts in qcrole, which must come in zeroed, how often the blocks use a column; a second use
// returns 18. qcblkfirst serves here as a map from column to block, which qcprs_pushqccolremove
// reads.
int qcprs_checksep(qpqc *q, qctask *task, int n, int32_t *qcrole) {
  task->qpqc = q;
  task->nqc = q->nblocks;
  memman_freep(task->memman, &task->qcblkfirst);
  task->qcblkqb = task->qcblksize = task->qcblkof = nullptr;
  task->qcblkfirst = memman_callocn<int32_t>(task->memman, (size_t)n + 1);
  if (!task->qcblkfirst) return 1;
  int32_t *qccol = task->qcblkfirst;
  auto mark = [&](int k, int b) {
    ++qcrole[k];
    qccol[k] = b;
  };
  for (int b = 0; b < q->nblocks; ++b) {
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) mark(q->dsub[t], b);
    const int kind = q->kind[b];
    if (kind == 1 || kind == 2 || kind == 3) mark(q->pair[2 * b], b);
    if (kind == 3) mark(q->pair[2 * b + 1], b);
  }
  for (int j = 0; j < n; ++j)
    if (qcrole[j] > 1) return 18;
  // The counts turn into roles: squares keep 1, while extra columns take 2 to 5 by kind and side.
  for (int b = 0; b < q->nblocks; ++b) {
    const int kind = q->kind[b];
    if (kind == 1) qcrole[q->pair[2 * b]] = 2;
    if (kind == 2) qcrole[q->pair[2 * b]] = 3;
    if (kind == 3) {
      qcrole[q->pair[2 * b]] = 4;
      qcrole[q->pair[2 * b + 1]] = 5;
    }
  }
  return 0;
}

int qcprs_presolve(qctask *task, qpqc *q, const optprob *p) {
  memman *mm = task->memman;
  int r = qctask_callback(task, 15);
  if (r) {
    task->status = 5;
    return r;
  }
  task->status = 4;
  const int numcon = p->numcon;
  int32_t *pairs = memman_callocn<int32_t>(mm, (size_t)(2 * numcon > 1 ? 2 * numcon : 1));
  if (!pairs && numcon != 0) return 1;
  qcprs_prob prob{};
  prob.memman = mm;
  prob.errhdl = task->errhdl;
  int32_t npairs = 0, *qcrole = nullptr;
  cputimer t0;
  r = qcprs_setup(task, p, q, &prob, pairs, &npairs);
  if (r || prob.n == 0) {
    memman_freep(mm, &pairs);
    goto finish;
  }
  timeext_start(&t0);
  qcrole = memman_callocn<int32_t>(mm, (size_t)prob.n);
  if (!qcrole || !qcstk_init(&task->prs.stk, 3 * (prob.n + prob.m), mm, task->errhdl)) {
    memman_freep(mm, &pairs);
    memman_freep(mm, &qcrole);
    r = 1;
    goto finish;
  }
  // Pushed first, the start record lies beneath those of the later steps.
  r = npairs != 0 ? qcprs_pushstart(&task->prs, npairs, pairs) : 0;
  memman_freep(mm, &pairs);
  if (r == 0 && q->nblocks > 0) r = qcprs_checksep(q, task, prob.n, qcrole);
  if (r == 0) r = qcprs_steploop(q, task, &prob, qcrole);
  memman_freep(mm, &qcrole);
  if (r == 0) {
    qcprs_scaleqc(task, task->ubnd);
    double sb = 0.0, sc = 0.0;
    for (int i = 0; i < task->nrow; ++i) sb += task->b[i] * task->b[i];
    for (int j = 0; j < task->ncol; ++j) sc += task->c[j] * task->c[j];
    task->nrmb = std::sqrt(sb);
    task->nrmc = std::sqrt(sc);
    qcstk_shrink(&task->prs.stk);
    timeext_addelapsed(&task->tprs, nullptr, &t0);
  }

finish:
  qcprs_freeprob(&prob);
  task->cfix += prob.cfix;
  // With no column left, the objective is just the constant, so primal and dual values agree.
  if (r == 0 && task->ncol == 0) {
    task->status = 0;
    task->pobj = task->dobj = task->cfix;
  }
  if (task->cbfn) {
    qctask_putinfo(task, 1);
    const int s = qctask_callback(task, 17);
    if (s) {
      task->status = 5;
      return s;
    }
  }
  return r;
}
