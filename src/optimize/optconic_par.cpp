/*
 * Holds the conic optimizer's parameter record and hands its values on to two consumers. Defaults
 * are written field by field, with 0 returned as there is no failing step. One copy then fills the
 * presolve record from a zeroed start, the other overlays the interior-point record on that
 * module's own defaults. conic_setup calls the latter as its last step before marking the problem
 * complete, so later changes to the conicpar no longer reach that problem.
 */
#include "optimize/optconic.h"
#include "prslv/prslv.h"

int conic_setdefaults(conicpar *par) {
  par->maxiter = 200;
  par->debuglvl = 0;
  par->ipar2 = 0;
  par->cachel1 = 0;
  par->cachel2 = 256;
  par->ordermethod = 0;
  par->dpar0 = 0.0;
  par->dpar1 = 1e-13;
  par->ipar9 = 0;
  par->offcoltrh = 30;
  par->ipar11 = 1;
  par->tolnearrel = 1.0;
  par->tolpfeas = 1e-10;
  par->toldfeas = 1e-10;
  par->tolgfeas = 1e-10;
  par->tolrelgap = 1e-8;
  par->tolmured = 1e-8;
  par->tolinfeas = 1e-8;
  par->tolpath = 1e-8;
  par->minstep = 1e-10;
  par->stallfactor = 10.0;
  par->ipar22 = 1;
  par->tolpsafe = 1.0;
  par->toldsafe = 1.0;
  par->dpar25 = 10.0;
  par->dpar26 = 0.1;
  par->dpar27 = 0.25;
  par->tolrelstep = 0.9999;
  par->dpar29 = 0.9999;
  par->ipar30 = 1;
  par->ipar31 = 10;
  par->dpar32 = 0.001;
  par->dpar33 = 0.1;
  par->dpar34 = 0.1;
  par->dpar35 = 100.0;
  par->dpar36 = 100.0;
  par->dpar37 = 100.0;
  par->objscale = 1.0;
  par->loglevel = 0;
  par->usesimple = 0;
  par->elimfill = 0;
  par->tolx = 1e-6;
  par->tols = 1e-6;
  par->tolaij = 1e-12;
  par->tollindep = 1e-8;
  par->prsdpar6 = 1e-8;
  par->prsdpar7 = 0.01;
  return 0;
}

void conic_prslvpar(const conicpar *par, prslvpar *pp) {
  *pp = prslvpar{};
  // After the zeroing above, a presolve field without a line here stays zero, so a new presolve
  // option takes effect only once it is copied too.
  pp->loglevel = par->loglevel;
  pp->usesimple = par->usesimple;
  pp->uselindep = par->uselindep;
  pp->useelim = par->useelim;
  pp->tolx = par->tolx;
  pp->tols = par->tols;
  pp->tolaij = par->tolaij;
  pp->tollindep = par->tollindep;
  pp->toldeppiv = par->prsdpar6;
  pp->tolelimpiv = par->prsdpar7;
}

void conic_intpntpar(const conicpar *par, intpntpar *ip) {
  // This must run first: it would overwrite the copied values, and it supplies the interior-point
  // fields that have no counterpart below.
  intpnt_setdefaults(ip);
  ip->maxiter = par->maxiter;
  ip->debuglvl = par->debuglvl;
  ip->ipar2 = par->ipar2;
  ip->cachel1 = par->cachel1;
  ip->cachel2 = par->cachel2;
  ip->ordermethod = par->ordermethod;
  ip->dpar0 = par->dpar0;
  ip->dpar1 = par->dpar1;
  ip->offcoltrh = par->offcoltrh;
  ip->tolnearrel = par->tolnearrel;
  ip->tolpfeas = par->tolpfeas;
  ip->toldfeas = par->toldfeas;
  ip->tolgfeas = par->tolgfeas;
  ip->tolrelgap = par->tolrelgap;
  ip->tolmured = par->tolmured;
  ip->tolinfeas = par->tolinfeas;
  ip->tolpath = par->tolpath;
  ip->minstep = par->minstep;
  ip->stallfactor = par->stallfactor;
  ip->ipar22 = par->ipar22;
  ip->tolpsafe = par->tolpsafe;
  ip->toldsafe = par->toldsafe;
  ip->dpar25 = par->dpar25;
  ip->tolrelstep = par->tolrelstep;
}
