/* Objective values and largest violations of a task-form solution.  A
 * rotated cone 2 x1 x2 >= ||x_R||^2 is measured as the quadratic cone
 * (x1 + x2)/sqrt2 >= ||((x1 - x2)/sqrt2, x_R)||. */
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "cpub/rvector.h"
#include "optimize/optconic_int.h"

namespace {

/* Margin of cone k at v with the head scaled by s. */
double conemargin(errhdl *eh, int type, const int32_t *sub, int b, int e, const double *v,
                  double s) {
  double sq = 0.0, head;
  int first;
  if (type == KRV_CT_QUAD) {
    head = s * v[sub[b]];
    first = 1;
  } else if (type == KRV_CT_RQUAD) {
    const double x1 = v[sub[b]], x2 = e - b > 1 ? v[sub[b + 1]] : 0.0;
    // For members 3, 4, 5 and s = 1 the head is 7/sqrt2 = 4.950 and the norm sqrt(0.5 + 25) =
    // 5.050. The margin of -0.100 is negative, in line with 2*3*4 = 24 < 25.
    head = s * (x1 + x2) / std::sqrt(2.0);
    sq = (x1 - x2) * (x1 - x2) / 2.0;
    first = 2;
  } else {
    SYS_FATAL(eh, "Unknown cone type");
  }
  for (int q = b + first; q < e; ++q) sq += v[sub[q]] * v[sub[q]];
  // s reaches only the head because the norm is the same for v and -v; with s = -1 the result is
  // therefore the margin of -v.
  return head - std::sqrt(sq);
}

}  // namespace

void conic_chksol(errhdl *eh, int numcon, int numvar, int numcone, const double *cc,
                  const double *c, double cfix, const int32_t *aptrb, const int32_t *aptre,
                  const int32_t *asub, const double *aval, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const int32_t *conebeg, const int32_t *coneend,
                  const int32_t *conetype, const double *conepar, const int32_t *conesub,
                  double sense, int prosta, int solsta, const double *xc, const double *xx,
                  const double *y, const double *slc, const double *suc, const double *slx,
                  const double *sux, const double *snx, double *pobj, double *maxpbi,
                  double *maxpcni, double *maxpeqi, double *dobj, double *maxdbi,
                  double *maxdcni, double *maxdeqi, int worklen, double *work) {
  (void)conepar;
  const int m = numcon, n = numvar;
  // work serves twice, first for m row sums and later for n column sums, hence the larger of the
  // two.
  SYS_CHKWORKSPACE(eh, 0, 0, std::max(m, n), worklen);
  const bool pinf = prosta == KRV_PRO_STA_PRIM_INFEAS || prosta == KRV_PRO_STA_DUAL_INFEAS ||
                    prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS;
  const bool cert =
      solsta == KRV_SOL_STA_PRIM_INFEAS_CER || solsta == KRV_SOL_STA_DUAL_INFEAS_CER;
  // With sd = 0 the bounds in the primal test become 0, as a certificate is a direction and not a
  // point: blc = 5 and xc = 3 give a violation of 2 for a solution and none for a certificate.
  const double sp = pinf ? 0.0 : 1.0, sd = cert ? 0.0 : 1.0;

  /* primal: work = A xx - xc */
  rvec_zero(m, work);
  for (int j = 0; j < n; ++j)
    for (int q = aptrb[j]; q < aptre[j]; ++q) work[asub[q]] += aval[q] * xx[j];
  double vpeq = 0.0;
  for (int i = 0; i < m; ++i) vpeq = std::max(vpeq, std::fabs(work[i] - xc[i]));
  if (pobj) *pobj = rvec_dot(m, cc, xc) + sp * cfix + rvec_dot(n, c, xx);
  if (maxpeqi) *maxpeqi = vpeq;
  if (maxpbi) {
    double v = 0.0;
    for (int i = 0; i < m; ++i) {
      if (opt_haslower(bkc[i])) v = std::max(v, sd * blc[i] - xc[i]);
      if (opt_hasupper(bkc[i])) v = std::max(v, xc[i] - sd * buc[i]);
    }
    for (int j = 0; j < n; ++j) {
      if (opt_haslower(bkx[j])) v = std::max(v, sd * blx[j] - xx[j]);
      if (opt_hasupper(bkx[j])) v = std::max(v, xx[j] - sd * bux[j]);
    }
    *maxpbi = std::fabs(v);
  }
  if (maxpcni) {
    double v = 0.0;
    // Empty cones are skipped because conemargin reads the first member without a check.
    for (int k = 0; k < numcone; ++k)
      if (coneend[k] > conebeg[k])
        v = std::max(v, -conemargin(eh, conetype[k], conesub, conebeg[k], coneend[k], xx, 1.0));
    *maxpcni = std::fabs(v);
  }

  /* dual, only with the duals */
  const bool hasdual = (m == 0 || (y && slc && suc)) && (n == 0 || (slx && sux));
  // With m = 0 or n = 0 the arrays of that side may be NULL. snx is not required here; the tests
  // below take a missing one as 0.
  if (!hasdual) return;
  // A'y overwrites the primal row sums, so whatever reads those must come before this line.
  rvec_zero(n, work);
  for (int j = 0; j < n; ++j)
    for (int q = aptrb[j]; q < aptre[j]; ++q) work[j] += aval[q] * y[asub[q]];
  if (dobj) {
    double d = sd * cfix;
    for (int i = 0; i < m; ++i) {
      // The key decides whether a side counts, so the value stored for an absent bound is not
      // read. Bounds are not scaled by sd, since for a certificate these sums are the whole dual
      // objective.
      if (opt_haslower(bkc[i])) d += blc[i] * slc[i];
      if (opt_hasupper(bkc[i])) d -= buc[i] * suc[i];
    }
    for (int j = 0; j < n; ++j) {
      if (opt_haslower(bkx[j])) d += blx[j] * slx[j];
      if (opt_hasupper(bkx[j])) d -= bux[j] * sux[j];
    }
    *dobj = d;
  }
  if (maxdeqi) {
    double v = 0.0;
    // y balances the net bound dual: with cc = 0, slc = 3 and suc = 1 the residual is 0 for y = 2.
    for (int i = 0; i < m; ++i) v = std::max(v, std::fabs(sd * cc[i] + y[i] - slc[i] + suc[i]));
    for (int j = 0; j < n; ++j)
      v = std::max(v, std::fabs(sd * c[j] - work[j] - slx[j] + sux[j] - (snx ? snx[j] : 0.0)));
    *maxdeqi = v;
  }
  if (maxdbi) {
    double v = 0.0;
    // For minimization (sense 1) a dual of -0.2 is a violation of 0.2; for maximization a dual of
    // +0.2 is.
    for (int i = 0; i < m; ++i) v = std::max({v, -sense * slc[i], -sense * suc[i]});
    for (int j = 0; j < n; ++j) v = std::max({v, -sense * slx[j], -sense * sux[j]});
    *maxdbi = std::fabs(v);
  }
  if (maxdcni) {
    double v = 0.0;
    if (snx)
      for (int k = 0; k < numcone; ++k)
        if (coneend[k] > conebeg[k])
          v = std::max(
              v, -conemargin(eh, conetype[k], conesub, conebeg[k], coneend[k], snx, sense));
    *maxdcni = std::fabs(v);
  }
}
