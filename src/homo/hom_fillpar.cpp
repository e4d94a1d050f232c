/* The homogeneous parameters as the interior-point driver sets them from
 * the general option record. */
#include "homo/homo.h"
#include "korva.h"
#include "optimize/opttask.h"

// Defaults go in first, so a field not assigned below keeps its value from hs_setdefaults. The
// order matters: calling it later would undo the options.
void hs_fillpar(const optpar *op, int kind, int dual, double objscale, hompar *par) {
  hs_setdefaults(par);
  par->maxiter = op->maxiter;
  par->prtlev = 0;
  par->dbglev = 0;
  par->kktcbfreq = 0.0;
  par->l1cache = op->cachel1;
  // An option of 0 selects 256; other values pass unchanged.
  par->l2cache = op->cachel2 == 0 ? 256 : op->cachel2;
  par->kkttype = 0;
  par->kktlevel = 0;
  par->ordmethod = op->ordermethod;
  par->kktdpar = 1.0;
  par->pivtol = 1e-12;
  par->densecol = op->offcoltrh;
  par->norows = 0;
  par->noscale = op->scaling == KRV_SCALING_NONE ? 1 : 0;
  par->nlstepfloor = 1e-10;
  const bool nl = kind >= 3;
  par->tolmured = nl ? op->nltolmured : op->tolmured;
  par->tolrgap = nl ? op->nltolrelgap : op->tolrelgap;
  // The feasibility tolerances split at kind 1, the gap and mu tolerances at kind 3: kind 2 takes
  // nltolpfeas but tolrelgap.
  par->tolpfeas = kind == 1 ? op->tolpfeas : op->nltolpfeas;
  par->toldfeas = kind == 1 ? op->toldfeas : op->nltoldfeas;
  par->tolgfeas = 1e-8;
  par->tolpath = op->tolpath;
  par->meritbal = op->nlmeritbal;
  par->tolinfeas = op->tolinfeas;
  par->stagfac = 100.0;
  par->tolstall = 1e-10;
  par->sptype = 1;
  par->psafe = op->tolpsafe;
  par->dsafe = op->toldsafe;
  par->gamma = 2.0;
  par->sigma0 = 0.1;
  // Only one of the two step parameters is set; the other keeps its default.
  if (nl)
    par->nlrelstep = op->nltolrelstep;
  else
    par->relstep = op->tolrelstep;
  par->diffstep = op->diffstep;
  par->maxcor = 10;
  par->corbox = 0.001;
  par->corgain = 0.2;
  par->basis = op->bibasis;
  par->fastlong = 0.1;
  par->tolrtigh = 100.0;
  par->fastfeas = 100.0;
  // objscale counts only for kind 3 and above and must be nonzero there: objscale 4 gives 0.25, or
  // -0.25 in the dual form.
  double sign = nl ? 1.0 / objscale : 1.0;
  if (dual) sign = -sign;
  par->objsign = sign;
}
