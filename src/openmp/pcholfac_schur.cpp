/* Deferral of a failed pivot into the Schur set from a worker thread: the
 * whole add, counter included, under lock 0. */
#include "kfac/symschur.h"
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_int.h"

int pcholfac_schuradd(symface *, symschur *s, int j, double x) {
  int taken = 0;
  pchol::locked(0, [&] {
    if (s->addcnt >= 0) s->addcnt += 1;
    const int slot = s->defslot[j];
    if (slot > 0) {
      s->defval[slot - 1] += x;
      taken = 1;
      return;
    }
    if (s->addcnt >= 0 && (s->ncol >= s->maxcol || s->ndef >= s->maxdef)) s->nfull += 1;
    if (s->addcnt < 0 || s->ncol >= s->maxcol || s->ndef >= s->maxdef) return;
    const int k = s->ndef;
    s->defcol[k] = -1 - j;
    s->defslot[j] = k + 1;
    s->defval[k] = x;
    s->ndef += 1;
    s->ncol += 1;
    taken = 1;
  });
  return taken;
}
