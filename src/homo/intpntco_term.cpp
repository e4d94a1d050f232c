/* Status decision and progress report of the conic iterations.
 *
 * A solution is (x, y, s)/tau; when tau has become small against kappa while
 * the complementarity fell by tolmured, (x, y, s) is a certificate: of
 * primal infeasibility when the dual objective term by is positive and
 * beats -cx, else of dual infeasibility.
 *
 * The relative primal residual divides by the largest row norm, so on rows
 * far shorter than the longest one it can pass while x/tau still violates
 * them badly; an optimal or near-optimal grade therefore also asks the
 * residual of x/tau itself to meet the relaxed tolerance against the
 * right-hand sides:
 *   pfeas/tau <= tolpfeas·max(f, tolnearrel)·(1 + max(||b||inf, ||bnd||inf)). */
#include <algorithm>
#include <cmath>

#include "cpub/syspri.h"
#include "homo/intpntco.h"
#include "korva.h"
#include "math/symles.h"

namespace {

void term_classify(intpntinf *inf) {
  const double cx = inf->cx, by = inf->by;
  const bool primal = (cx < 0.0 && by > 0.0) ? -cx < by : by > 0.0;
  if (primal) {
    inf->prosta = KRV_PRO_STA_PRIM_INFEAS;
    inf->solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
  } else {
    inf->prosta = KRV_PRO_STA_DUAL_INFEAS;
    inf->solsta = KRV_SOL_STA_DUAL_INFEAS_CER;
  }
}

/* The residual of the solution x/tau within the relaxed tolerance, in the
 * units of the right-hand sides. */
bool term_pfeasabs(const intpntpar *par, const intpntdat *dat, const intpntinf *inf, double f) {
  double bmax = 0.0;
  for (int i = 0; i < dat->numcon; ++i) bmax = std::max(bmax, std::fabs(dat->b[i]));
  for (int k = 0; k < dat->numbup + dat->numbfx; ++k)
    bmax = std::max(bmax, std::fabs(dat->bnd[k]));
  return inf->pfeas <= par->tolpfeas * std::max(f, par->tolnearrel) * dat->tau * (1.0 + bmax);
}

}  // namespace

int intpnt_chkterm(const intpntpar *par, const intpntdat *dat, intpntinf *inf, double f) {
  const double tau = dat->tau, kappa = dat->kappa;
  if (inf->cgap <= par->tolmured * inf->cgap0 && tau <= par->tolinfeas * std::min(1.0, kappa)) {
    if (inf->rpfeas > par->tolpfeas || inf->rdfeas > par->toldfeas) return 0;
    term_classify(inf);
    return 1;
  }
  if (inf->rpfeas > par->tolpfeas * f || inf->rdfeas > par->toldfeas * f) return 0;
  if (tau <= par->tolinfeas * std::max(1.0, kappa) &&
      tau <= std::sqrt(par->tolinfeas) * std::min(1.0, kappa) &&
      inf->rgfeas <= par->tolgfeas * f && inf->cgap <= par->tolmured * inf->cgap0) {
    if (par->debuglvl != 0) syspri_printf(nullptr, "The problem is primal or dual infeasible\n");
    term_classify(inf);
    return 1;
  }
  const double r = par->tolrelgap * f;
  if (!term_pfeasabs(par, dat, inf, f)) return 0;
  if (inf->relgap <= r && f <= 1.0) {
    inf->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    inf->solsta = KRV_SOL_STA_OPTIMAL;
    return 1;
  }
  if (inf->relgap2 <= r && f > 1.0) {
    inf->prosta = KRV_PRO_STA_NEAR_PRIM_AND_DUAL_FEAS;
    inf->solsta = KRV_SOL_STA_NEAR_OPTIMAL;
    return 1;
  }
  return 0;
}

void intpnt_progress(intpntdat *dat, intpntinf *inf, void *handle, intpnt_progfunc func) {
  if (dat->symles) symles_getstat(dat->symles, &inf->fac);
  if (func) inf->code = func(handle, inf);
}
