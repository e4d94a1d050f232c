#include "cpub/ivector.h"
#include "cpub/maxmin.h"
#include "cpub/rvector.h"
#include "lu/lu.h"
#include "pivot/pivlp.h"
#include "prslv/prslv.h"

#define BLK_FATAL(eh, ...) sys_fatal((eh), "postsolv", "prslv_undoblkfix", __LINE__, __VA_ARGS__)

/* A square block B of nb constraints and nb columns, whose rows fixed the
 * columns' values, comes back: the columns' activities return to their
 * rows, and the block constraints take duals w with B'w = d, d(t) the
 * reduced cost of block column t, so that every block column ends with a
 * zero reduced cost. */
int prslv_undoblkfix(const prsdat *pd, const double *cc, int32_t *bkc, double *blc, double *buc,
                     int32_t *bkx, double *blx, double *bux, int32_t *skc, int32_t *skx,
                     double *xc, double *xx, double *y, double *slc, double *suc, double *slx,
                     double *sux, basis *bas, double *xb, int32_t *iinb, int32_t *jinb,
                     const int32_t *ints, const double *dbls, int iwsize, int32_t *iwork,
                     int dwsize, double *dwork, double df) {
  const int m = pd->numcon, n = pd->numvar, nb = ints[0];
  errhdl *eh = pd->errhdl;
  memman *mm = pd->memman;
  if (iwsize < 2 * (int64_t)m) return 3;
  if (dwsize < 2 * (int64_t)nb) return 2;

  const int32_t *rowpairs = ints + 1, *coltrip = ints + 1 + 2 * nb, *rows = ints + 1 + 5 * nb;
  const double *coldbl = dbls + nb, *vals = dbls + 4 * nb;
  int32_t *pos = iwork;
  double *d = dwork, *w = dwork + nb;
  ivec_fill(m, m, pos);
  for (int t = 0; t < nb; ++t) {
    const int i = rowpairs[2 * t];
    bkc[i] = rowpairs[2 * t + 1];
    skc[i] = KRV_SK_FIX;
    blc[i] = buc[i] = 0.0;
    pos[i] = t;
  }
  for (int t = 0; t < nb; ++t) {
    const int j = coltrip[3 * t];
    bkx[j] = coltrip[3 * t + 1];
    skx[j] = KRV_SK_SUPBAS;
    blx[j] = coldbl[3 * t];
    bux[j] = coldbl[3 * t + 1];
    if (bkx[j] == KRV_BK_FX) BLK_FATAL(eh, "bkx[%d]==BK_FX", j);
  }
  /* outside the block this takes back the shift of the fix; inside it
   * rebuilds the block constraints' sides */
  int64_t nz = 0;
  for (int t = 0, off = 0; t < nb; ++t) {
    const int j = coltrip[3 * t], cnt = coltrip[3 * t + 2];
    const double v = coldbl[3 * t + 2];
    for (int l = off; l < off + cnt; ++l) {
      const int r = rows[l];
      const double a = vals[l];
      xc[r] += a * xx[j];
      if (prslv_haslo(bkc[r])) blc[r] += a * v;
      if (prslv_hasup(bkc[r])) buc[r] += a * v;
    }
    off += cnt;
    nz += cnt;
  }

  int result = 0;
  basis *desc = memman_callocn<basis>(mm, (size_t)nb);
  spmat *b = spmat_make(mm, eh, nb, nb);
  lufactor *lf = nullptr;
  if (!desc || !b || nz > INT32_MAX || !spmat_alloc(b, (int)nz) || lu_make(mm, eh, nb, nb, &lf))
    result = 1;
  if (result == 0) {
    for (int t = 0, off = 0; t < nb; ++t) {
      const int j = coltrip[3 * t], cnt = coltrip[3 * t + 2];
      desc[t].vt = PIV_STR;
      desc[t].j = t;
      d[t] = (slx[j] - rvec_gatherdot(cnt, vals + off, rows + off, y)) - sux[j];
      slx[j] = sux[j] = 0.0;
      int inblk = 0;
      for (int l = off; l < off + cnt; ++l)
        if (pos[rows[l]] < nb) ++inblk;
      if (!spmat_vresize(b, t, inblk)) BLK_FATAL(eh, "%s", "");
      int at = b->ptrb[t];
      for (int l = off; l < off + cnt; ++l)
        if (pos[rows[l]] < nb) {
          b->sub[at] = pos[rows[l]];
          b->val[at] = vals[l];
          ++at;
        }
      off += cnt;
    }
    /* the factorization's work is what pos, d and w leave; too little of
     * it is its out-of-workspace answer */
    const int iw = iwsize - m, dw = dwsize - 2 * nb;
    int code;
    if (iw < 11 * (int64_t)nb + 2)
      code = 10;
    else if (dw < 2 * (int64_t)nb)
      code = 11;
    else
      code = pivlp_factor1(eh, nb, nb, nullptr, nullptr, b, 1, desc, lf, iw, iwork + m, dw,
                           dwork + 2 * nb);
    switch (code) {
      case 0: break;
      case 9:
      case 12: result = 1; break;
      case 10: result = 3; break;
      case 11: result = 2; break;
      default: BLK_FATAL(eh, "lresp");
    }
  }
  if (result == 0) {
    int rank = 0;
    lu_getrank(lf, &rank);
    if (rank < nb) result = 10;
  }
  if (result == 0) {
    if (lu_btran(lf, d, w)) BLK_FATAL(eh, "lresp");
    if (bas) {
      for (int t = 0; t < nb; ++t) {
        const int i = rowpairs[2 * t], j = coltrip[3 * t];
        const int p = iinb[i];
        if (p < 0 || p >= m) BLK_FATAL(eh, "iinb[i]=%d", p);
        if (j < 0 || j >= n) BLK_FATAL(eh, "j=%d", j);
        bas[p].vt = PIV_STR;
        bas[p].j = j;
        skx[j] = KRV_SK_BAS;
        xb[p] = xx[j];
        jinb[j] = p;
        iinb[i] = m;
      }
    }
    for (int i = 0; i < m; ++i) {
      if (pos[i] >= nb) continue;
      y[i] += w[pos[i]];
      const double u = df * cc[i] + y[i];
      slc[i] = maxmin_rmax(0.0, u);
      suc[i] = maxmin_rmax(0.0, -u);
    }
  }
  lu_free(&lf);
  memman_freep(mm, &desc);
  spmat_free(&b);
  return result;
}
