/*
 * Writes defaults straight into the caller's struct, so any setting of its own must be made after
 * this call.
 */
#include "basic/prf.h"

void prf_setdefaults(prfpar *par) {
  par->mode = 0;
  par->objsign = 1.0;
  par->tolapiv = 1.0e-8;
  par->lupivtrh = 0.1;
  par->lumaxupd = 100;
  par->tolx = 1.0e-8;
  par->tols = 1.0e-8;
  par->reltolx = 1.0e-12;
  par->reltols = 1.0e-12;
  par->loglevel = 0;
  par->logstream = nullptr;
  par->maxiter = 1000;
  par->readcross = 0;
  par->writecross = 0;
}
