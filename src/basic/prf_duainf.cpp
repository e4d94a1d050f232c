/*
 * Measures how far a dual basic solution is from feasible and stores the figures in inf->dua.
 * Reduced costs w = c - A'y are rebuilt from yb in the first n entries of rws; basic entries then
 * give the residuals, nonbasic columns the sign violations, and the same w goes into the dual
 * objective. When inf holds a primal infeasibility certificate, c and cfix count as zero.
 */
#include <algorithm>
#include <cmath>

#include "basic/prf.h"
#include "cpub/rvector.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfinfeas", __func__, __LINE__, __VA_ARGS__)

void prf_duainflp(errhdl *eh, const prfpar *par, int m, int n, const double *c, double cfix,
                  const spmat *arow, const spmat *acol, const int *bkc, const double *blc,
                  const double *buc, const int *bkx, const double *blx, const double *bux,
                  const basis *bas, const int *orsk, const int *ocsk, const double *yb,
                  prfinf *inf, int rwsze, double *rws) {
  if (rwsze < n) PRF_FATAL(eh, "Work space");
  const bool cert = inf->prosta == OPT_PRO_PINFEAS;
  const bool flagged = cert && inf->cert;
  double *w = rws;
  for (int j = 0; j < n; ++j) w[j] = (cert ? 0.0 : c[j]) - spmat_vecdot(acol, j, yb);
  if (flagged && inf->certvt == PIV_STR) w[inf->certj] += inf->certsign;

  double bsum = 0.0, bmax = 0.0, csum = 0.0, cmax = 0.0;
  for (int k = 0; k < m; ++k) {
    const basis &e = bas[k];
    double v;
    if (e.vt == PIV_SLK || e.vt == PIV_ART) {
      const bool blocked = flagged && (inf->certvt == PIV_SLK || inf->certvt == PIV_ART) &&
                           inf->certj == e.j;
      // The blocked variable has cost certsign where the others have 0, so its residual is taken
      // against that; a structural one got the same shift in w above. With certsign = 1 and yb = 1
      // at its row the residual is 0, not 1.
      v = blocked ? std::fabs(inf->certsign - yb[e.j]) : std::fabs(yb[e.j]);
    } else if (e.vt == PIV_STR) {
      v = std::fabs(w[e.j]);
      if (!cert) {
        csum += std::fabs(c[e.j]);
        cmax = std::max(cmax, std::fabs(c[e.j]));
      }
    } else {
      PRF_FATAL(eh, "%s", "");
    }
    bsum += v;
    bmax = std::max(bmax, v);
  }

  int cnt = 0;
  double vmax = 0.0, vsum = 0.0;
  for (int j = 0; j < n; ++j) {
    double ej;
    // With w = -0.3 a column at its lower bound violates by 0.3 and one at its upper bound by 0.
    // Super-basic and free columns violate by 0.3 for either sign of w.
    switch (ocsk[j]) {
      case OPT_SK_LOW: ej = std::max(0.0, -w[j]); break;
      case OPT_SK_UPR: ej = std::max(0.0, w[j]); break;
      case OPT_SK_SUPBAS:
      case OPT_SK_FREEZERO: ej = std::fabs(w[j]); break;
      case OPT_SK_BAS:
      case OPT_SK_FIX: ej = 0.0; break; /* a fixed variable's reduced cost has no sign */
      default: PRF_FATAL(eh, "Unknown variable status");
    }
    if (ej > par->tols) ++cnt;
    vmax = std::max(vmax, ej);
    vsum += ej;
  }

  prfphase &dm = inf->dua;
  dm.obj = par->objsign * pivlp_dualobj(m, n, cert ? 0.0 : cfix, bkc, blc, buc, blx, bux, orsk,
                                        ocsk, yb, w);
  dm.numviol = cnt;
  dm.maxviol = vmax;
  dm.sumviol = vsum;
  dm.sumres = bsum;
  dm.maxres = bmax;
  dm.sumbas = rvec_asum(m, yb);
  dm.sumrhs = cert ? 1.0 : csum;
  dm.maxrhs = cert ? 1.0 : cmax;
}
