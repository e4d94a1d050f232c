/* Status decision and progress report of the conic iterations.
 *
 * A solution is (x, y, s)/tau; when tau has become small against kappa while
 * the complementarity fell by tolmured, (x, y, s) is a certificate: of
 * primal infeasibility when the dual objective term by is positive and
 * beats -cx, else of dual infeasibility.
 *
 * The relative residuals divide by the largest row norm (primal) and by
 * the largest norm of a nonnegative column (dual; the cone columns do not
 * enter it), so they can pass while (x, y, s)/tau still violates rows or
 * cone columns badly; an optimal or near-optimal grade therefore also asks
 * the residuals of (x, y, s)/tau themselves to meet the tolerances against
 * the right-hand sides and the objective:
 *   pfeas/tau <= tolpfeas·g·(1 + max(||b||inf, ||bnd||inf)),
 *   dfeas/tau <= toldfeas·g·(1 + ||c||inf),
 * g = 1 for the optimal grade (f <= 1), max(f, tolnearrel) for the near
 * optimal one: relaxed for the optimal grade as well, a scheduling file was
 * graded optimal with task rows missed by 4e-5 at a data scale of 1. */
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

/* The residuals of the solution (x, y, s)/tau within the relaxed
 * tolerances, in the units of the right-hand sides and of the objective. */
bool term_feasabs(const intpntpar *par, const intpntdat *dat, const intpntinf *inf, double f) {
  double bmax = 0.0, cmax = 0.0;
  for (int i = 0; i < dat->numcon; ++i) bmax = std::max(bmax, std::fabs(dat->b[i]));
  for (int k = 0; k < dat->numbup + dat->numbfx; ++k)
    bmax = std::max(bmax, std::fabs(dat->bnd[k]));
  for (int j = 0; j < dat->numvar; ++j) cmax = std::max(cmax, std::fabs(dat->c[j]));
  const double g = (f <= 1.0 ? f : std::max(f, par->tolnearrel)) * dat->tau;
  return inf->pfeas <= par->tolpfeas * g * (1.0 + bmax) &&
         inf->dfeas <= par->toldfeas * g * (1.0 + cmax);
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
  if (!term_feasabs(par, dat, inf, f)) return 0;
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
