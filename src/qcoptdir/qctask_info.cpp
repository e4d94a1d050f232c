/*
 * Copies the task's sizes, timers and factor figures into the information record, leaving the
 * factor fields alone when no factor exists.
 */
#include "kfac/symface.h"
#include "qcoptdir/qctask.h"

void qctask_putinfo(qctask *t, int prsflag) {
  optinf *inf = t->inf;
  if (!inf) return;
  // Each cone group counts as one more constraint: 30 rows and 4 groups give 34.
  inf->numcon = t->nrow + t->nqc;
  inf->numvar = t->ncol;
  inf->numblo = t->nbound;
  inf->numbup = t->nrange;
  inf->numbfr = t->nfree;
  inf->numcone = t->nqc;
  inf->numconevar = t->nblkcol;
  inf->prsmade = 1;
  inf->prstime = t->tprs;
  inf->prselitime = t->telim;
  inf->prselitries = t->nelim;
  inf->prselinum = t->nelimrow;
  inf->prsldptries = t->ndep;
  inf->prsldpnum = t->ndeprow;
  if (const symface *f = t->symf) {
    if (t->kkt) {
      qctask_kktinfo(t, inf);
    } else {
      // Without a KKT object the counts follow from the iterations, one factorization and two
      // solves each: 12 iterations report 12 and 24.
      inf->numfac = t->iter;
      inf->numslv = 2 * t->iter;
      inf->factime = f->tnumfac;
      inf->slvtime = f->tsolve;
    }
    inf->facdim = t->nrow;
    inf->facword0 = t->ncol;
    inf->facword1 = t->nrow;
    inf->numnzaat = symface_getnzin(f);
    inf->numfacnz = symface_getnzl(f);
    inf->offcols = symface_getndense(f);
    inf->flops = symface_getfacflops(f);
    inf->ordtime = f->torder;
  }
  if (prsflag) {
    inf->iter = 0;
  } else {
    inf->pobj = t->pobj;
    inf->dobj = t->dobj;
  }
}
