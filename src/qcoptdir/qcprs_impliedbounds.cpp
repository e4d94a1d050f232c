/*
 * Derives bounds on one column from the activity limits of its rows and keeps the tightest on
 * either side, with the row that gave it. U and L start from the column's own bounds, so they are
 * usable even when nothing is found and 0 is returned.
 */
#include "qcoptdir/qcprs.h"

int qcprs_impliedbounds(int j, const int32_t *qcrole, const int32_t *rowcnt, const int32_t *colcnt,
                        const qcprs_prob *prob, double *U, double *L, int *upperfound,
                        int *lowerfound, int *minlen, const qcprs_rowact *ra, int skipq, int *rowL,
                        int *rowU) {
  *rowU = *rowL = -1;
  *minlen = prob->m;
  const int bk = prob->bk[j];
  const double bl = prob->bl[j], bu = prob->bu[j];
  *U = bu;
  *L = bl;
  *upperfound = *lowerfound = 0;
  if ((skipq && qcrole[j] != 0) || colcnt[j] < 0) return 0;
  const bool fu = qcprs_finiteup(bk, bu), fl = qcprs_finitelo(bk, bl);
  double u = bu, l = bl;
  int uf = 0, lf = 0, ru = -1, rl = -1, mlen = prob->m;
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    const int i = prob->asub[k];
    const double a = prob->aval[k];
    if (i < 0 || rowcnt[i] <= 0 || a == 0.0) continue;
    const int mi = rowcnt[i];
    if (mi < mlen) mlen = mi;
    /* the column's own terms and whether they are finite */
    const bool ownminfin = a > 0 ? fl : fu, ownmaxfin = a > 0 ? fu : fl;
    const double ownmin = a > 0 ? a * bl : a * bu, ownmax = a > 0 ? a * bu : a * bl;
    const bool mincomplete = ra->nlo[i] == mi, maxcomplete = ra->nup[i] == mi;
    const double rmin = ra->rlo[i] + (mincomplete ? ownmin : 0.0);
    const double rmax = ra->rup[i] + (maxcomplete ? ownmax : 0.0);
    // A row serves when its other terms are all finite. If one term is missing and the column's
    // own is infinite, the missing one is its own, and the row sum already excludes it. Otherwise
    // the own term is added back: rlo = 2, a = 2, bl = 3 give (2 + 6) / 2 = 4 as upper limit.
    const bool minuse = mincomplete || (ra->nlo[i] == mi - 1 && !ownminfin);
    const bool maxuse = maxcomplete || (ra->nup[i] == mi - 1 && !ownmaxfin);
    const bool hasup = a > 0 ? minuse : maxuse, haslo = a > 0 ? maxuse : minuse;
    if (hasup) {
      const double v = (a > 0 ? rmin : rmax) / a;
      // The second test lets the first candidate in when the column has no finite bound, whatever
      // number bu holds. On ties the later row wins.
      if (v <= u || (!uf && !fu)) {
        u = v;
        ru = i;
        uf = 1;
      }
    }
    if (haslo) {
      const double v = (a > 0 ? rmax : rmin) / a;
      if (v >= l || (!lf && !fl)) {
        l = v;
        rl = i;
        lf = 1;
      }
    }
  }
  // A limit that merely equals the column's own bound names no row, though its found flag stays
  // set.
  if (qcprs_keylo(bk) && !(l > bl)) rl = -1;
  if (qcprs_keyup(bk) && !(u < bu)) ru = -1;
  *U = u;
  *L = l;
  *upperfound = uf;
  *lowerfound = lf;
  *minlen = mlen;
  *rowL = rl;
  *rowU = ru;
  return uf || lf;
}
