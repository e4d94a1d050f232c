/* Termination test of the LP loop.  tau -> 0 with kappa bounded away from
 * it certifies infeasibility; feasibility, a small relative gap and a
 * kappa/tau that is small enough give an optimal point. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"

namespace {

/* b'y + u'yu against -c'x tells which side the certificate proves. */
void classify(homlp *hl) {
  if (hl->bywu > std::max(0.0, -hl->cx)) {
    hl->prosta = 4;
    hl->solsta = 5;
  } else {
    hl->prosta = 5;
    hl->solsta = 6;
  }
}

}  // namespace

int hom_raycert(homlp *hl) {
  if (!hl->rayexact) {
    classify(hl);
    return 1;
  }
  /* tau and kappa vanishing together leave tau/kappa small while the ray
   * is still coarse; the returned certificate is the iterate itself, so
   * it is its own residual that must pass */
  /* when both rays pass the problem has no feasible point, and that is
   * what is reported: a primal ray alone reads as unboundedness */
  const bool dual = hl->drayviol <= hl->tolinfeas && hl->drayval > 0.0;
  const bool primal = hl->prayviol <= hl->tolinfeas && hl->prayval < 0.0;
  if (dual) {
    hl->prosta = 4;
    hl->solsta = 5;
    return 1;
  }
  if (primal) {
    hl->prosta = 5;
    hl->solsta = 6;
    return 1;
  }
  if (hl->prtlev != 0)
    syspri_printf(nullptr, "Ray refused. dual: %e %e  primal: %e %e\n", hl->drayviol,
                  hl->drayval, hl->prayviol, hl->prayval);
  return 0;
}

int hom_pointfeasible(const homlp *hl) {
  return hl->prelfac * hl->pfeas <= 100.0 * hl->tolpfeas &&
         hl->drelfac * hl->dfeas <= 100.0 * hl->toldfeas;
}

double hom_pointgap(const homlp *hl) {
  const double tau = hl->tau;
  /* c'x - b'y - u'yu equals compl/tau only at a feasible iterate; the
   * residuals' products with x and y shift both objectives alike, so the
   * difference can be far below the distance of either to the optimum,
   * which the complementarity bounds */
  const double gap = std::max(std::min(hl->cmpl / (tau * tau), std::fabs(hl->cx - hl->bywu)),
                              hl->cmpl / tau);
  const double ts = tau / std::fabs(hl->objscale);
  double rel = gap / (ts + std::max(std::min(1.0, tau), std::fabs(hl->bywu)));
  /* The objective reported counts the constant, which can cancel nearly
   * all of b'y + u'yu (a dual form whose bound shifts make it); the gap
   * is then judged against what is left, in the objective's own units
   * (tau/|objscale| is its 1). */
  if (hl->cfix != 0.0) rel = std::max(rel, gap / (ts + std::fabs(hl->bywu + tau * hl->cfix)));
  return rel;
}

int hom_chktrm(homlp *hl, int soft, double ncount, double relax, int *flag) {
  const bool pr = hl->prtlev != 0;
  if (hl->prtlev > 0)
    syspri_printf(nullptr, "Checking for termination. soft: %d relax: %e\n", soft, relax);
  if (flag) *flag = 0;
  const double mu = hl->cmpl / ncount;
  const bool tausmall = hl->tau <= hl->tolinfeas * std::min(1.0, hl->kappa);
  if (mu <= hl->tolmured * hl->mu0 && tausmall && hom_raycert(hl)) {
    if (pr)
      syspri_printf(nullptr, "a. Problem is infeasible. relax: %e tolinf: %e\n", relax,
                    hl->tolinfeas);
    return 1;
  }
  if (hl->rpfeas > hl->tolpfeas * relax || hl->rdfeas > hl->toldfeas * relax) return 0;
  if (hl->dbglev != 0) syspri_printf(nullptr, "Homo. primal and dual feasible\n");
  if (tausmall && hl->rgfeas <= hl->tolgfeas * relax && hom_raycert(hl)) {
    if (pr)
      syspri_printf(nullptr, "b. Problem is infeasible. relax: %e tolinf: %e\n", relax,
                    hl->tolinfeas);
    return 1;
  }
  if (pr)
    syspri_printf(nullptr, "rgap: %e tolrtigh: %e tolrgap: %e\n", hl->relgap, hl->tolrtigh,
                  hl->tolrgap);
  /* relgap measures the gap on the iterate's scale; below tau = 1 the
   * point's own gap is larger (an objective near 0 hides it), and that is
   * the gap of the solution returned */
  const double rgap = std::max(hl->relgap, hom_pointgap(hl));
  const bool gap = soft != 0 ? rgap * hl->tolrtigh <= relax * hl->tolrgap
                             : rgap <= relax * hl->tolrgap;
  if (!gap) return 0;
  /* The measures are those of the iterate on the data's scale; the point
   * returned is x/tau, y/tau, whose residuals are the iterate's over tau.
   * A shrinking iterate (tau and kappa both going to 0 on an infeasible
   * problem) passes them with any point, so an optimal point must itself
   * meet the relaxed tolerances in the problem's own units. */
  if (!hom_pointfeasible(hl)) return 0;
  if (std::sqrt(hl->tolinfeas) * hl->tau >= hl->kappa ||
      100.0 * rgap * hl->tolrtigh <= hl->tolrgap) {
    hl->prosta = hl->solsta = 1;
    return 1;
  }
  if (hl->prtlev > 8) {
    syspri_printf(nullptr, "Solution is optimal but kappa/tau is not good\n");
    if (flag) *flag = 1;
  }
  return 0;
}

double hom_cxmby(const homlp *hl, const double *p, const double *q, const double *r) {
  double v = rvec_dot(hl->m, hl->b, q) - rvec_dot(hl->n, hl->c, p);
  if (hl->nupp > 0) v += rvec_dot(hl->nupp, hl->u, r);
  return v;
}

int hom_fastheld(const homlp *hl, double pest, double dest) {
  return hl->pfeas <= std::max(hl->stagfac * pest, hl->tolpfeas * std::max(1.0, hl->pfeas0)) &&
         hl->dfeas <= std::max(hl->stagfac * dest, hl->toldfeas * std::max(1.0, hl->dfeas0));
}
