/*
 * Measures how far a primal solution is from feasible and sets nonbasic variables to the values
 * their keys call for. prf_priinflp builds a row residual in the work array: nonbasic
 * contributions first, then the basic ones from xb, so that an exact solution leaves zeros. Bound
 * violations are gathered alongside and everything ends up in inf->pri. When the problem status is
 * dual infeasible, the solution is measured as a ray instead. prf_setnonbasx rewrites oxx from the
 * keys and relies on prf_tobound for super-basics; neither touches xb.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/rvector.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfinfeas", __func__, __LINE__, __VA_ARGS__)

namespace {

struct violsum {
  int count = 0;
  double max = 0.0, sum = 0.0;
  // The tolerance affects only the count. With tol 1e-8, a violation of 5e-9 is not counted but
  // still enters max and sum.
  void add(double v, double tol) {
    if (v > tol) ++count;
    max = std::max(max, v);
    sum += v;
  }
};

// Without row keys every row is treated as fixed.
inline int rowkey(const int *bkc, int i) { return bkc ? bkc[i] : OPT_BK_FX; }

/* The value a variable contributes to the right-hand side by its output
 * key: its bound when nonbasic, its value when super-basic, 0 when basic. */
double nonbasic_value(errhdl *eh, int j, int sk, int bk, const double *blx, const double *bux,
                      const double *oxx) {
  switch (sk) {
    case OPT_SK_LOW:
    case OPT_SK_FIX:
      if (!opt_haslower(bk)) PRF_FATAL(eh, "LO error");
      return prf_lower(blx, j);
    case OPT_SK_UPR:
      if (!opt_hasupper(bk)) {
        opt_printvar("x", (unsigned)j, oxx[j], bk, prf_lower(blx, j), prf_upper(bux, j));
        PRF_FATAL(eh, "2. UP error");
      }
      return prf_upper(bux, j);
    // Basic variables are taken from xb later on; giving their value here would subtract them
    // twice.
    case OPT_SK_FREEZERO:
    case OPT_SK_BAS: return 0.0;
    case OPT_SK_SUPBAS: return oxx[j];
    default:
      printf("\nocsk[%d]=%d", j, sk);
      PRF_FATAL(eh, "2. csk");
  }
}

}  // namespace

// The work array needs m entries and holds the residual. The keys must agree with the bounds and
// the basis, since a mismatch ends in a fatal error rather than in a measured violation.
void prf_priinflp(errhdl *eh, const prfpar *par, int m, int n, const double *c, double cfix,
                  const spmat *arow, const spmat *acol, const int *bkc, const double *blc,
                  const double *buc, const int *bkx, const double *blx, const double *bux,
                  const basis *bas, const int *orsk, const int *ocsk, const double *oxc,
                  const double *oxx, const double *xb, prfinf *inf, int rwsze, double *rws) {
  if (rwsze < m) PRF_FATAL(eh, "Work space");
  double *r = rws;
  rvec_zero(m, r);
  violsum viol;
  prfphase &pm = inf->pri;
  double obj = 0.0;

  if (inf->prosta != OPT_PRO_DINFEAS) {
    for (int i = 0; i < m; ++i) {
      // A fixed row contributes its lower limit whatever its output key says.
      if (rowkey(bkc, i) == OPT_BK_FX) {
        r[i] += prf_lower(blc, i);
        continue;
      }
      const int sk = orsk ? orsk[i] : -1;
      if (sk == OPT_SK_LOW || sk == OPT_SK_FIX)
        r[i] += prf_lower(blc, i);
      else if (sk == OPT_SK_UPR)
        r[i] += prf_upper(buc, i);
      else if (sk != OPT_SK_BAS && sk != OPT_SK_SUPBAS && sk != OPT_SK_FREEZERO)
        PRF_FATAL(eh, "orsk");
    }
    for (int j = 0; j < n; ++j) {
      // Nonbasic and super-basic columns move to the right-hand side with their sign reversed.
      const double v = nonbasic_value(eh, j, ocsk[j], bkx[j], blx, bux, oxx);
      if (v != 0.0) spmat_vecaxpy(-v, acol, j, r);
    }
    // These two must be taken before the basic columns are subtracted: at this point r is the
    // right-hand side of the basis system, afterwards it is the residual.
    pm.sumrhs = rvec_asum(m, r);
    pm.maxrhs = rvec_maxabs(m, r);
    for (int k = 0; k < m; ++k) {
      const basis &e = bas[k];
      const double b = xb[k];
      if (e.vt == PIV_ART) {
        // An artificial should be zero, so its whole absolute value is a violation.
        viol.add(std::fabs(b), par->tolx);
        r[e.j] -= b;
      } else if (e.vt == PIV_SLK) {
        viol.add(opt_boundviol(b, rowkey(bkc, e.j), prf_lower(blc, e.j), prf_upper(buc, e.j)),
                 par->tolx);
        // A slack carries the row activity and enters with coefficient -1. If a nonbasic column at
        // 2 has the entry 3 in this row, r is -6, and a basic slack of 6 brings it back to 0.
        r[e.j] += b;
      } else if (e.vt == PIV_STR) {
        const int j = e.j;
        if (j < 0 || j >= n) PRF_FATAL(eh, "Basis error");
        if (ocsk[j] != OPT_SK_BAS) PRF_FATAL(eh, "Not basic");
        viol.add(opt_boundviol(b, bkx[j], prf_lower(blx, j), prf_upper(bux, j)), par->tolx);
        spmat_vecaxpy(-b, acol, j, r);
        // The objective below is computed from oxx, so oxx has to agree with xb for basic columns.
        if (std::fabs(oxx[j] - b) > 1.0e-6) PRF_FATAL(eh, "1. oxx");
      } else {
        PRF_FATAL(eh, "%s", "");
      }
    }
    obj = rvec_dot(n, c, oxx) + cfix;
  } else {
    /* The solution is a ray: every bound counts as 0. */
    for (int i = 0; i < m; ++i) {
      const int bk = rowkey(bkc, i);
      if (bk == OPT_BK_FX) continue;
      if (orsk && orsk[i] == OPT_SK_SUPBAS) PRF_FATAL(eh, "Unexpected superbasic row");
      const double a = oxc ? oxc[i] : 0.0;
      viol.add(opt_boundviol(a, bk, 0.0, 0.0), par->tolx);
      r[i] = a;
    }
    for (int j = 0; j < n; ++j) {
      const int sk = ocsk[j], bk = bkx[j];
      if ((sk == OPT_SK_LOW || sk == OPT_SK_FIX) && !opt_haslower(bk)) PRF_FATAL(eh, "LO error");
      if (sk == OPT_SK_UPR && !opt_hasupper(bk)) {
        opt_printvar("xx", (unsigned)j, oxx[j], bk, prf_lower(blx, j), prf_upper(bux, j));
        PRF_FATAL(eh, "1. UP error");
      }
      if (sk != OPT_SK_LOW && sk != OPT_SK_FIX && sk != OPT_SK_UPR && sk != OPT_SK_FREEZERO &&
          sk != OPT_SK_SUPBAS && sk != OPT_SK_BAS) {
        printf("\nocsk[%d]=%d", j, sk);
        PRF_FATAL(eh, "1. csk");
      }
      const double x = oxx[j];
      viol.add(opt_boundviol(x, bk, 0.0, 0.0), par->tolx);
      // The fixed term cfix is left out, since it does not change along a ray.
      obj += c[j] * x;
      if (x != 0.0) spmat_vecaxpy(-x, acol, j, r);
    }
    pm.sumrhs = 0.0;
    pm.maxrhs = 0.0;
    // Artificials appear in neither oxc nor oxx, so their values have to be picked up from the
    // basis.
    for (int k = 0; k < m; ++k)
      if (bas[k].vt == PIV_ART) viol.add(std::fabs(xb[k]), par->tolx);
  }
  pm.obj = obj * par->objsign;
  pm.numviol = viol.count;
  pm.maxviol = viol.max;
  pm.sumviol = viol.sum;
  pm.sumres = rvec_asum(m, r);
  pm.maxres = rvec_maxabs(m, r);
  pm.sumbas = rvec_asum(m, xb);
}

// Basic variables are left alone. With moveflag zero super-basics keep their value and key;
// otherwise both change, and xb is not recomputed for the shift.
void prf_setnonbasx(const prfpar *par, int moveflag, int m, int n, const int *bkc,
                    const double *blc, const double *buc, const int *bkx, const double *blx,
                    const double *bux, const basis *bas, const int *orsk, int *ocsk, double *oxc,
                    double *oxx, const double *xb) {
  for (int j = 0; j < n; ++j) {
    const double l = prf_lower(blx, j), u = prf_upper(bux, j);
    switch (ocsk[j]) {
      case OPT_SK_LOW:
      case OPT_SK_FIX: oxx[j] = l; break;
      case OPT_SK_UPR: oxx[j] = u; break;
      case OPT_SK_FREEZERO: oxx[j] = 0.0; break;
      case OPT_SK_SUPBAS:
        if (moveflag) prf_tobound(bkx[j], l, u, &ocsk[j], &oxx[j]);
        break;
      default: break;
    }
  }
}

// A variable with one bound goes there however far away it is, and a free one goes to 0. Key and
// value are written together so that they keep matching.
void prf_tobound(int bk, double l, double u, int *sk, double *x) {
  const bool lo = opt_haslower(bk), up = opt_hasupper(bk);
  if (lo && up) {
    // The nearer bound wins and a tie goes to the lower one: between 0 and 10, a value of 7 moves
    // to 10 and a value of 5 to 0.
    const bool toup = u - *x < *x - l;
    *sk = toup ? OPT_SK_UPR : OPT_SK_LOW;
    *x = toup ? u : l;
  } else if (lo) {
    *sk = OPT_SK_LOW;
    *x = l;
  } else if (up) {
    *sk = OPT_SK_UPR;
    *x = u;
  } else {
    *sk = OPT_SK_FREEZERO;
    *x = 0.0;
  }
}
