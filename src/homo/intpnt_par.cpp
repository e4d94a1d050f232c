/*
 * Sets an intpntpar to its starting values by plain stores, so it must run before a caller changes
 * single fields, which it would overwrite.
 */
#include "homo/intpnt.h"

void intpnt_setdefaults(intpntpar *par) {
  par->maxiter = 200;
  par->debuglvl = 0;
  par->ipar2 = 0;
  par->cachel1 = 256;
  par->cachel2 = 256;
  par->ordermethod = 0;
  par->dpar0 = 0.0;
  par->dpar1 = 1e-13;
  par->ipar9 = 0;
  par->offcoltrh = 30;
  par->ipar11 = 1;
  par->tolnearrel = 100.0;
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
  // Must start at 1: intpnt_scaleprob multiplies sc * sc into it and intpnt_scale divides the same
  // factor out again.
  par->objscale = 1.0;
}
