#include <algorithm>
#include <cmath>

#include "basic/prf.h"
#include "optimize/optdef.h"

namespace {

/* One direction of the ratio test: the step t at which the basic variable
 * at row `row` reaches a bound (status 1 lower, 2 upper), |d| there. */
struct blocking {
  bool has = false;
  double t = 0.0;
  int row = 0;
  int status = 0;
  double dabs = 0.0;

  /* A basic variable reaching its bound at `ratio` with |d_k| = a: it
   * takes over when the current step would carry it past its bound by
   * more than tolx; at a tie within tolx the larger |d_k| blocks. */
  void offer(double ratio, int r, int st, double a, double tolx) {
    ratio = std::max(ratio, 0.0);
    const double excess = (t - ratio) * a;
    if (!has || excess > tolx) {
      *this = blocking{true, ratio, r, st, a};
    } else if (excess >= -tolx && a > dabs) {
      row = r;
      status = st;
      dabs = a;
    }
  }
};

int answer(const blocking &b, bool decrease, int *r, double *theta) {
  *r = b.row;
  *theta = decrease ? -b.t : b.t;
  return b.status;
}

}  // namespace

int prf_pstepsize(errhdl *eh, const prfpar *par, int mnone, double dj, const prfprob *p,
                  const int *rows, int j, double xj, int nnz, const double *dval,
                  const int *dpos, int *r, double *dmax, double *theta) {
  const double tolx = par->tolx;
  blocking dec, inc;           /* j decreases: xb += t d;  j increases: xb -= t d */
  int zrow = -1, zstatus = 0;  /* a basic variable that sat on a bound blocks at once */
  double zabs = 0.0, dm = 0.0;
  for (int t = 0; t < nnz; ++t) dm = std::max(dm, std::fabs(dval[dpos[t]]));

  for (int t = 0; t < nnz; ++t) {
    const int k = dpos[t];
    const double dk = dval[k], a = std::fabs(dk);
    if (a <= par->tolapiv) continue;
    const int row = rows[k];
    const basis &e = p->bas[row];
    int bk, ikey;
    double l, u;
    if (e.vt == PIV_STR) {
      bk = p->bkx[e.j];
      l = prf_lower(p->blx, e.j);
      u = prf_upper(p->bux, e.j);
      ikey = p->icsk[e.j];
    } else if (e.vt == PIV_SLK) {
      bk = p->bkc ? p->bkc[e.j] : OPT_BK_FX;
      l = p->blc ? p->blc[e.j] : 0.0;
      u = p->buc ? p->buc[e.j] : 0.0;
      ikey = p->irsk ? p->irsk[e.j] : OPT_SK_FIX;
    } else {
      bk = OPT_BK_FX;
      l = u = 0.0;
      ikey = OPT_SK_FIX;
    }
    if (ikey == OPT_SK_BAS || ikey == OPT_SK_SUPBAS) {
      const double v = p->xb[row];
      const bool lo = opt_haslower(bk), up = opt_hasupper(bk);
      if (dk < 0.0 && lo) dec.offer((v - l) / -dk, row, 1, a, tolx);
      if (dk > 0.0 && up) dec.offer((u - v) / dk, row, 2, a, tolx);
      if (dk > 0.0 && lo) inc.offer((v - l) / dk, row, 1, a, tolx);
      if (dk < 0.0 && up) inc.offer((u - v) / -dk, row, 2, a, tolx);
    } else if (zrow < 0 || a > zabs) {
      zrow = row;
      zstatus = ikey == OPT_SK_LOW || ikey == OPT_SK_FIX ? 1 : 2;
      zabs = a;
    }
  }
  if (zrow >= 0) dec = inc = blocking{true, 0.0, zrow, zstatus, zabs};
  *dmax = dm;
  *r = mnone;

  const int bkj = p->bkx[j];
  const bool lo = opt_haslower(bkj), up = opt_hasupper(bkj);
  const double l = prf_lower(p->blx, j), u = prf_upper(p->bux, j);

  if (par->mode == 1 && std::fabs(dj) > par->tols) {
    if (dj > 0.0) {
      if (!lo) return dec.has ? answer(dec, true, r, theta) : (*theta = 0.0, 0);
      if (dec.has && dec.t + tolx < xj - l) return answer(dec, true, r, theta);
      double s = std::max(xj - l, 0.0);
      if (dec.has) s = std::min(s, dec.t);
      *theta = -s;
      return 3;
    }
    if (!up) return inc.has ? answer(inc, false, r, theta) : (*theta = 0.0, 0);
    if (inc.has && inc.t + tolx < u - xj) return answer(inc, false, r, theta);
    double s = std::max(u - xj, 0.0);
    if (inc.has) s = std::min(s, inc.t);
    *theta = s;
    return 4;
  }

  if (bkj != OPT_BK_FR) {
    if (lo && dec.has && xj - l <= dec.t + tolx) {
      *theta = -std::max(xj - l, 0.0);
      return 3;
    }
    if (up && inc.has && u - xj <= inc.t + tolx) {
      *theta = std::max(u - xj, 0.0);
      return 4;
    }
    if (!dec.has) {
      if (lo) {
        *theta = -std::max(xj - l, 0.0);
        return 3;
      }
      /* with a blocking increase the move to the upper bound would carry
       * that basic variable past its bound: the blocking decides */
      if (!inc.has) {
        *theta = std::max(u - xj, 0.0);
        return 4;
      }
    }
  } else {
    if (xj >= 0.0 && (!dec.has || xj <= dec.t + tolx)) {
      *theta = -xj;
      return 3;
    }
    if (xj <= 0.0 && (!inc.has || -xj <= inc.t + tolx)) {
      *theta = -xj;
      return 4;
    }
  }

  if (dec.has && (!inc.has || dec.dabs >= inc.dabs)) return answer(dec, true, r, theta);
  if (inc.has) return answer(inc, false, r, theta);
  *theta = 0.0;
  return 0;
}
