/* The two work blocks of the LP loop.  Integers: saved xkey (n), saved
 * ukey (nupp), partition list (n), rest.  Doubles: saved x (n), xu (nupp),
 * y (m), yu (nupp), s (n), su (nupp), D1 (n), D2 (n), the upper-bound
 * ratios (nupp), the cone vector h (nfree + 2, none without free columns),
 * an m-vector, rest.  The rests serve the KKT object and the direction
 * routines, so an iteration allocates nothing. */
#include <algorithm>
#include <climits>

#include "homo/homo.h"

void hom_allocworksz(homlp *hl, int iw, int rw, int iw2, int rw2, int32_t **iwork,
                     double **rwork, int *iwsize, int32_t **iwrest, int *rwsize,
                     double **rwrest, homwork *w) {
  const int64_t m = hl->m, n = hl->n, nupp = hl->nupp;
  const int64_t f = hl->nfree > 0 ? hl->nfree + 2 : 0;
  hl->trmcode = hl->solsta = hl->prosta = hl->maxncor = 0;
  *iwork = nullptr;
  *rwork = nullptr;
  *w = homwork{};
  const int64_t isz = std::max<int64_t>(iw, iw2);
  const int64_t rsz = std::max<int64_t>(rw, rw2 + 6 * m + 9 * n + 11 * nupp);
  const int64_t ilen = isz + nupp + 2 * n;
  const int64_t rlen = rsz + 2 * m + 4 * n + 4 * nupp + f;
  if (ilen > INT_MAX || rlen > INT_MAX || !memman_alloc0(hl->memman, iwork, ilen) ||
      !memman_alloc0(hl->memman, rwork, rlen)) {
    memman_freep(hl->memman, iwork);
    hl->trmcode = 1;
    return;
  }
  int32_t *ip = *iwork;
  w->xkey = ip;
  w->ukey = ip += n;
  w->part = ip += nupp;
  *iwrest = ip + n;
  *iwsize = (int)isz;
  double *rp = *rwork;
  w->x = rp;
  w->xu = rp += n;
  w->y = rp += nupp;
  w->yu = rp += m;
  w->s = rp += nupp;
  w->su = rp += n;
  w->d1 = rp += nupp;
  w->d2 = rp += n;
  w->wz = rp += n;
  rp += nupp;
  w->h = f > 0 ? rp : nullptr;
  w->mvec = rp += f;
  *rwrest = rp + m;
  *rwsize = (int)rsz;
  hl->gvec = hl->hvec = hl->bvec = nullptr;
  hom_checkpar(hl);
}
