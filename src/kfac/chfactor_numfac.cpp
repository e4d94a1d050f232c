/* Driver of the numeric factorization: tolerances, the diagonal spread, the
 * supernodal loop of the chosen variant, the update and factorization of
 * the dense trailing block, the progress callback and the timers.
 *
 * The diagonal spread s = max(1, (n·max|D| / Σ|D|)²) measures how far the
 * diagonal is from uniform; the pivot tests scale with √s. */
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "openmp/kopenmp.h"

namespace {

constexpr double PIVTOL_FLOOR = 2.2204460492503132e-17;

double system_wallclock() {
  walltimer t;
  timeext_wallstart(&t);
  return t;
}

std::atomic<chfac_clockfunc> wallclock{nullptr};

/* Update-list heads, row positions and relative-index map of the loops. */
struct loopwork {
  int32_t *head, *rowpos, *idx, *map;
};

inline loopwork loopof(symface *f) { return {f->iwork, f->subfree, f->iwork3, f->subfree + 1}; }

/* Factorization of the dense trailing block after its update. */
void densefac(symface *f) {
  const int m = f->n - f->firstdense + 1;
  if (m <= 0) return;
  cputimer t0;
  timeext_start(&t0);
  memcpy(f->colptrbuf, f->ldcol, sizeof(double *) * (size_t)m);
  chfac_blockfac(f, f->colptrbuf, m, m, f->firstdense);
  timeext_addelapsed(&f->tdense, nullptr, &t0);
}

void denseupd(symface *f) {
  cputimer t0;
  timeext_start(&t0);
  chfac_denseupd(f);
  timeext_addelapsed(&f->tdenseupd, nullptr, &t0);
}

}  // namespace

double chfac_wallclock(void) {
  chfac_clockfunc fn = wallclock.load(std::memory_order_acquire);
  return fn ? fn() : system_wallclock();
}

void chfac_putwallclock(chfac_clockfunc fn) { wallclock.store(fn, std::memory_order_release); }

void chfac_chkprogress(symface *f) {
  if (!f->cbfunc || !(f->cbinterval >= 0.0)) return;
  const double now = chfac_wallclock();
  const double e = now - f->cbstart;
  const int k = f->cbinterval >= 2.0 ? (f->cbinterval < (double)INT_MAX ? (int)f->cbinterval : INT_MAX) : 1;
  if (e > k) {
    f->cbstart = now;
    if (f->cbfunc(f->cbhandle) != 0) f->status = CHFAC_STOPPED;
  }
}

void chfac_sparse0(symface *f) {
  const loopwork lw = loopof(f);
  int pos = 0;
  for (int s = 0; s < f->nsuper; ++s) {
    if (f->swidth[s] < 2)
      chfac_updcol(f, lw.head, s, lw.rowpos, lw.idx, lw.map, f->nsparse, 1);
    else
      chfac_updsuper(f, f->swidth[s], s, lw.head, lw.rowpos, lw.idx, lw.map, f->nsparse, &pos, 1);
    chfac_chkprogress(f);
    if (f->status != 0) return;
  }
}

void chfac_sparse1(symface *f) {
  const loopwork lw = loopof(f);
  for (int s = 0; s < f->nsuper; ++s) {
    const int w = f->swidth[s], factor = f->sflag[s] < 0;
    int none = -1;
    if (w < 2)
      chfac_updcol(f, lw.head, s, lw.rowpos, lw.idx, lw.map, f->nsparse, factor);
    else
      chfac_updsuper(f, w, s, lw.head, lw.rowpos, lw.idx, lw.map, f->nsparse, &none, factor);
    if (!factor) {
      if (w == 1)
        chfac_pushcol(f, s);
      else
        chfac_pushsuper(f, s);
    }
    chfac_chkprogress(f);
    if (f->status != 0) return;
  }
}

void chfac_factor0(symface *f) {
  cputimer t0;
  timeext_start(&t0);
  memset(f->iwork, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  chfac_sparse0(f);
  timeext_addelapsed(&f->tsparse, nullptr, &t0);
  denseupd(f);
  chfac_chkprogress(f);
  if (f->status != 0) return;
  densefac(f);
}

void chfac_factor1(symface *f) {
  cputimer t0;
  timeext_start(&t0);
  memset(f->iwork, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  memset(f->iwork2, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  chfac_sparse1(f);
  timeext_addelapsed(&f->tsparse, nullptr, &t0);
  if (f->status == 0) denseupd(f);
  if (f->status == 0) chfac_chkprogress(f);
  if (f->status != 0) return;
  densefac(f);
}

int chfac_factorize(symface *f) {
  double *saved = f->work;
  const int t = kopenmp_numthreads();
  /* the threaded kernels take one accumulator slice per thread */
  if (t > 1) f->work = f->buf1;
  cputimer t0;
  timeext_start(&t0);
  f->cbstart = chfac_wallclock();
  f->status = 0;
  const int n = f->n;
  double mx = 0.0, sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(f->diag[i]);
    mx = a > mx ? a : mx;
    sum += a;
  }
  f->diagspread = 1.0;
  if (sum > 0.0) {
    const double q = (double)n * mx / sum;
    if (q * q > 1.0) f->diagspread = q * q;
  }
  if (f->variant == 0)
    chfac_factor0(f);
  else
    chfac_factor1(f);
  f->work = saved;
  if (f->status != 0) return f->status;
  chfac_chkprogress(f);
  timeext_addelapsed(&f->tnumfac, nullptr, &t0);
  return f->status;
}

int chfac_numfac(symface *f) {
  if (!f->numalloc) SYS_ASSERT(f->errhdl, 0);
  f->cbstart = chfac_wallclock();
  f->status = 0;
  const int t = kopenmp_numthreads();
  if (t > 1) {
    const int64_t tn = (int64_t)t * f->n;
    const bool ok = f->buf1 && f->buf2 && f->buf1size >= tn && f->buf2size >= 2 * tn &&
                    t <= f->nthreads &&
                    (int64_t)t * symface_thrbufper(f->cpucode) <= f->thrbufsize;
    if (!ok) {
      fputs("\n Fatal fault: wrong size buffer parallel", stderr);
      sys_fatal(f->errhdl, "chfactor", "chfac_numfac", 0, " wrong size buffer parallel");
    }
  }
  f->pivtolx = f->pivtol > PIVTOL_FLOOR ? f->pivtol : PIVTOL_FLOOR;
  f->pivtolsqrt = std::sqrt(f->pivtolx);
  return chfac_factorize(f);
}
