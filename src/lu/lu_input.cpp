/*
 * Empties the object for a new matrix and stores its entries one by one in arrival order. Each
 * entry joins two linked chains, one for its row and one for its column, and the counts uuser and
 * uusec grow along with them. lu_reset has to run first, since it sets the chain heads to the end
 * mark wsze and the fill position to zero.
 */
#include <cmath>

#include "lu/lu.h"

int lu_reset(lufactor *lf) {
  lustat *st = &lf->stat;
  st->flopstot += st->flops;
  st->flops = 0.0;
  st->ndltot += st->ndl;
  st->nsltot += st->nsl;
  st->ndutot += st->ndu;
  st->nsutot += st->nsu;
  st->ndl = st->nsl = st->ndu = st->nsu = 0;
  lf->isfac = 0;
  lf->stpf = lf->stpb = 0;
  lf->exclrow = lf->nrow;
  lf->outspc = 0;
  lf->lbeg = lf->wsze;
  lf->uendr = lf->uendc = 0;
  lf->uhdc = lf->utlc = lf->ncol;
  lf->lupds = 0;
  st->nnzl = st->nnzu = 0;
  st->ncomp = 0;
  for (int i = 0; i < lf->nrow; ++i) {
    lf->uuser[i] = 0;
    lf->ufirr[i] = lf->wsze;
  }
  for (int j = 0; j < lf->ncol; ++j) {
    lf->uusec[j] = 0;
    lf->ufirc[j] = lf->wsze;
    lf->invq[j] = lf->nrow;
  }
  return 0;
}

int lu_inaij(lufactor *lf, double value, int i, int j) {
  if (std::fabs(value) <= lf->droptol) return 0;
  if (lf->uendr == lf->wsze) return 12;
  int k = lf->uendr++;
  lf->valc[k] = value;
  lf->posr[k] = i;
  lf->posc[k] = j;
  // The entry goes in front of its row chain: if entries 0 and 4 share a row, ufirr holds 4,
  // subi[4] is 0 and subi[0] is wsze.
  lf->subi[k] = lf->ufirr[i];
  lf->ufirr[i] = k;
  ++lf->uuser[i];
  lf->subj[k] = lf->ufirc[j];
  lf->ufirc[j] = k;
  ++lf->uusec[j];
  return 0;
}

int lu_inaj(lufactor *lf, int j, int n, const double *val, const int *sub, const int *mask) {
  for (int k = 0; k < n; ++k) {
    if (mask && mask[sub[k]] == 0) continue;
    int r = lu_inaij(lf, val[k], sub[k], j);
    if (r) return r;
  }
  return 0;
}

int lu_inaj2(lufactor *lf, int j, int n, const double *val, const int *sub, int b,
             const int *map) {
  for (int k = 0; k < n; ++k) {
    int i = map[sub[k]];
    // Mapped rows from b upwards are skipped silently; only one below b but outside the matrix
    // gives error 16.
    if (i >= b) continue;
    if (i >= lf->nrow) return 16;
    int r = lu_inaij(lf, val[k], i, j);
    if (r) return r;
  }
  return 0;
}
