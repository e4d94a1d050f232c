/*
 * Corrects the duals y and the basic values xb against the original matrix rather than recomputing
 * them from nothing. Each routine forms the residual at the current point, solves for a correction
 * with the LU factor and adds it. The first m entries of rw hold the residual and the next m the
 * correction, which is zeroed again after use.
 */
#include <cmath>

#include "cpub/rvector.h"
#include "pivot/pivlp.h"

#define PIV_FATAL(eh, ...) sys_fatal((eh), "pivextlp", __func__, __LINE__, __VA_ARGS__)

namespace {

/* r[m] = c_B - B'·y with slack costs cc (NULL: 0); the largest |cx| of the
 * basic structurals goes to *cmax. */
void dual_residual(int m, const spmat *a, const double *cc, const double *cx, const basis *bas,
                   const double *y, double *r, double *cmax) {
  double mx = 0.0;
  for (int i = 0; i < m; ++i) {
    const basis &e = bas[i];
    if (e.vt == PIV_SLK) {
      // The slack column is -e_j, so subtracting its product with y adds y[j]; an artificial, +e_j
      // at no cost, gives -y[j].
      r[i] = (cc ? cc[e.j] : 0.0) + y[e.j];
    } else if (e.vt == PIV_STR) {
      r[i] = cx[e.j] - spmat_vecdot(a, e.j, y);
      mx = std::fmax(mx, std::fabs(cx[e.j]));
    } else {
      r[i] = -y[e.j];
    }
  }
  if (cmax) *cmax = mx;
}

void solve_add(errhdl *eh, int m, lufactor *lf, double *r, double *d, double *y) {
  if (lu_btran(lf, r, d)) PIV_FATAL(eh, "%s", "");
  for (int i = 0; i < m; ++i) {
    y[i] += d[i];
    d[i] = 0.0;
  }
}

}  // namespace

void pivlp_formyb(errhdl *eh, int m, const spmat *a, const double *cc, const double *cx,
                  const basis *bas, double *y, lufactor *lf, int rwsz, double *rw) {
  if (rwsz < 2 * m) PIV_FATAL(eh, "Work space (real)");
  double *r = rw, *d = rw + m;
  dual_residual(m, a, cc, cx, bas, y, r, nullptr);
  solve_add(eh, m, lf, r, d, y);
}

void pivlp_formiteyb(errhdl *eh, int m, const spmat *a, const double *cx, const basis *bas,
                     double *y, lufactor *lf, double tol, int maxpass, double *resnorm, int rwsz,
                     double *rw) {
  if (rwsz < 2 * m) PIV_FATAL(eh, "Work space (real)");
  double *r = rw, *d = rw + m;
  for (int pass = 0; pass < maxpass; ++pass) {
    double cmax;
    dual_residual(m, a, nullptr, cx, bas, y, r, &cmax);
    *resnorm = rvec_maxabs(m, r);
    // Relative to the largest basic cost, but never tighter than tol: with tol 1e-9, cmax 50
    // allows 5e-8 and cmax 0.1 allows 1e-9.
    if (*resnorm <= tol * std::fmax(1.0, cmax)) {
      rvec_zero(m, r);
      return;
    }
    solve_add(eh, m, lf, r, d, y);
  }
}

void pivlp_putxb(int m, const basis *bas, double *xc, double *xx, const double *xb) {
  for (int i = 0; i < m; ++i) {
    if (bas[i].vt == PIV_SLK)
      xc[bas[i].j] = xb[i];
    else if (bas[i].vt == PIV_STR)
      xx[bas[i].j] = xb[i];
  }
}

void pivlp_formxb(errhdl *eh, int m, const spmat *a, const spmat *at, const double *rhs,
                  const basis *bas, double *xc, double *xx, double *xb, lufactor *lf, int rwsz,
                  double *rw) {
  if (rwsz < 2 * m) syserr_workspace(eh, "pivextlp", __func__, 0, 1, 2 * (int64_t)m, rwsz);
  for (int i = 0; i < m; ++i) {
    const basis &e = bas[i];
    // Must precede pivlp_putxb, which writes a basic slack through xc; without xc such a value has
    // no place to go.
    if (e.vt == PIV_SLK && (e.j >= m || !xc)) PIV_FATAL(eh, "%s", "");
  }
  pivlp_putxb(m, bas, xc, xx, xb);
  double *r = rw, *d = rw + m;
  if (xc)
    rvec_copy(m, xc, r);
  else if (rhs)
    rvec_copy(m, rhs, r);
  else
    rvec_zero(m, r);
  // Leaves r = xc - A·xx, or rhs - A·xx without xc. A basic slack with xc = 5 where A·xx = 7 gives
  // r = -2, and its column -1 turns that into d = 2, so xb becomes 7.
  spmat_mulvec(0, -1.0, a, at, xx, 1.0, r);
  for (int i = 0; i < m; ++i)
    if (bas[i].vt == PIV_ART) r[bas[i].j] -= xb[i];
  if (lu_ftran(lf, r, d)) PIV_FATAL(eh, "%s", "");
  for (int i = 0; i < m; ++i) {
    xb[i] += d[i];
    d[i] = 0.0;
  }
  pivlp_putxb(m, bas, xc, xx, xb);
}
