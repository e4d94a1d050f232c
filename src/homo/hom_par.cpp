/*
 * Supplies default solver settings and forces the working copies in a homlp into ranges the
 * iterations can use; out-of-range values are pulled to the nearest limit without an error.
 */
#include <algorithm>

#include "homo/homo.h"

void hs_setdefaults(hompar *par) {
  par->maxiter = 200;
  par->prtlev = 0;
  par->dbglev = 0;
  par->kktcbfreq = 0.0;
  par->l1cache = 0;
  par->l2cache = 256;
  par->kkttype = 0;
  par->kktlevel = 0;
  par->ordmethod = 0;
  par->kktdpar = 1.0;
  par->pivtol = 1e-13;
  par->densecol = 40;
  par->norows = 0;
  par->noscale = 0;
  par->nlstepfloor = 1e-12;
  par->tolpfeas = 1e-8;
  par->toldfeas = 1e-8;
  par->tolgfeas = 1e-8;
  par->tolrgap = 1e-10;
  par->tolmured = 1e-8;
  par->tolpath = 1e-8;
  par->meritbal = 0.0;
  par->tolinfeas = 1e-8;
  par->stagfac = 10.0;
  par->tolstall = 1e-10;
  par->sptype = 1;
  par->psafe = 1.0;
  par->dsafe = 1.0;
  par->gamma = 1.0;
  par->sigma0 = 0.1;
  par->relstep = 0.9999;
  par->nlrelstep = 0.995;
  par->diffstep = 1;
  par->maxcor = 10;
  par->corbox = 0.001;
  par->corgain = 0.1;
  par->basis = 0;
  par->fastlong = 0.1;
  par->tolrtigh = 100.0;
  par->fastfeas = 100.0;
  par->objsign = 1.0;
}

static double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

void hom_checkpar(homlp *hl) {
  // The limit below 1 makes a step stop short of the boundary, so the pairs stay positive.
  hl->relstep = clamp(hl->relstep, 0.1, 0.999995);
  hl->sigma0 = clamp(hl->sigma0, 1e-6, 0.9999);
  hl->tolstall = std::max(hl->tolstall, 1e-10);
  hl->stepred = clamp(hl->stepred, 0.1, 0.9);
  hl->maxtrial = std::min(std::max(hl->maxtrial, 2), 1000);
  // Staying below 1 keeps tolpath under its square root, which hom_qploop uses as the cap on its
  // neighbourhood bound: 1e-8 gives bounds from 1e-8 to 1e-4.
  hl->tolpath = clamp(hl->tolpath, 1e-10, 0.5);
  // Number of complementarity pairs, the divisor for mu; the extra 1 is the tau-kappa pair, so it
  // stays nonzero without bounds. With nlow 5 and nupp 2 it is 8.
  hl->ncomp = (double)hl->nlow + hl->nupp + 1;
  hl->stagfac = std::max(hl->stagfac, 1.000001);
  hl->flopdiv = 1;
  hl->fastlong = std::max(hl->fastlong, 0.0);
  hl->tolrtigh = std::max(hl->tolrtigh, 1.0);
  hl->fastfeas = std::max(hl->fastfeas, 1.0);
  hl->corbox = clamp(hl->corbox, 1e-10, 1.0);
  hl->corgain = std::max(hl->corgain, 1e-4);
}
