/*
 * Fills the task's parameters from the option record and fixed constants; option values are
 * copied, while inf and cbhandle are kept as pointers and must stay valid while the task uses
 * them.
 */
#include "qcoptdir/qctask.h"

void qctask_putparam(qctask *t, const optpar *par, optinf *inf, optprogfunc cbfn, void *cbhandle) {
  t->tolpfeas = par->nltolpfeas;
  t->toldfeas = par->nltoldfeas;
  // A hundredth of the option: 1e-6 becomes 1e-8.
  t->tolrgap = par->nltolrelgap / 100;
  t->tolbnd = 1.0e-6;
  t->tolval = 1.0e-10;
  t->tolpiv = 1.0e-12;
  t->tolzero = 2.220446049250313e-16;
  t->tolval2 = 1.0e-10;
  t->tolnrm = 1.0e-10;
  t->tollindep = par->presolvetollindep;
  t->tolbnd2 = 1.0e-6;
  t->steplen = 0.99;
  t->freebndmin = 1.0;
  t->stepgrow = 1.05;
  t->dpar = par->ipmdconst0;
  t->maxiter = par->maxiter;
  t->corrmode = 2;
  /* dense-column handling below 40 entries costs more than it saves */
  t->offcol = par->offcoltrh != 0 && par->offcoltrh < 40 ? 40 : par->offcoltrh;
  t->facstrat = 2;
  t->l1cache = par->cachel1;
  t->l2cache = par->cachel2;
  // An ordering outside 0..5 falls back to 0, so 7 gives 0.
  t->ordmeth = par->ordermethod >= 0 && par->ordermethod <= 5 ? par->ordermethod : 0;
  t->nthreads = par->numthreads;
  t->cbfreq = par->callbackfreq;
  t->cbfn = cbfn;
  t->cbhandle = cbhandle;
  t->inf = inf;
  t->reported = 0;
}
