/* The KKT factorization object: creation, release, settings, statistics
 * and work sizes. */
#include <climits>
#include <cstdio>

#include "cpub/mcache.h"
#include "kfac/kktfac.h"
#include "lu/lu.h"
#include "openmp/kopenmp.h"

namespace {

// Saturates instead of wrapping, so a 64-bit count keeps its sign in an int field: 3000000000
// becomes 2147483647.
int clampint(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

// Rejects an unknown ktpe before allocating anything. A failed allocation answers null, which the
// caller must test.
kktfac *kktfac_make(memman *mm, errhdl *eh, int m, int n, int ktpe) {
  if (ktpe != 0 && ktpe != 1 && ktpe != 2 && ktpe != 4)
    sys_fatal(eh, "kktfac", "kktfac_make", __LINE__, "Assertion failed");
  kktfac *kk = memman_callocn<kktfac>(mm, 1);
  if (!kk) return nullptr;
  kk->memman = mm;
  kk->errhdl = eh;
  kk->maxm = kk->m = m;
  kk->maxn = kk->n = n;
  kk->ktpe = ktpe;
  kk->iopt2 = 8000;
  kk->dpar = 1.0;
  return kk;
}

// Takes the address of the caller's pointer so it can be cleared; a null argument or an already
// cleared pointer does nothing, so a second call is harmless.
void kktfac_free(kktfac **pkk) {
  if (!pkk || !*pkk) return;
  kktfac *kk = *pkk;
  if (kk->sf) {
    // The auxiliary array hangs on the factor but comes from this object's memman, so it is
    // released here and detached before the factor goes, leaving no dangling pointer behind.
    void *chain = symface_getaux(kk->sf);
    if (chain) memman_free(kk->memman, chain);
    symface_setaux(kk->sf, nullptr);
    symface_free(&kk->sf);
  }
  lu_free(&kk->lu);
  memman_free(kk->memman, kk);
  *pkk = nullptr;
}

void kktfac_putiopt(kktfac *kk, int which, int value) {
  if (which == 1)
    kk->iopt1 = value;
  else if (which == 2)
    kk->iopt2 = value;
}

// The setters here only store into kk. kktfac_newfactor hands dense, dpar, pivtol, iopt1, iopt2
// and the strategy to the factor it makes, so a later change does not alter an existing factor.
void kktfac_putdense(kktfac *kk, int value) { kk->dense = value < 0 ? 0 : value; }
void kktfac_putdpar(kktfac *kk, double x) { kk->dpar = x; }
void kktfac_putorder(kktfac *kk, int code) { kk->ordmet = code; }
void kktfac_putpivtol(kktfac *kk, double x) { kk->pivtol = x > 0.0 ? x : 0.0; }
// Held to 0..4: 7 is stored as 4 and -2 as 0.
void kktfac_putlevel(kktfac *kk, int value) {
  kk->level = value < 0 ? 0 : (value > 4 ? 4 : value);
}
void kktfac_putstrategy(kktfac *kk, int value) { kk->strategy = value; }

void kktfac_putcallback(kktfac *kk, double interval, void *handle, kktfac_cbfunc fn) {
  kk->cbinterval = interval;
  kk->cbhandle = handle;
  kk->cbfunc = fn;
  // Unlike the other settings, the callback is also passed on to a factor that already exists.
  if (kk->sf) symface_setcallback(kk->sf, interval, handle, fn);
}

int kktfac_ordercode(const kktfac *kk) {
  return kk->ordmet >= 1 && kk->ordmet <= 5 ? kk->ordmet : 0;
}

int kktfac_variant(const kktfac *kk) {
  return kk->strategy == 0 ? 2 : (kk->strategy == 2 ? 0 : 1);
}

// The caller owns the result, which is not attached to kk->sf here; null when the factor could not
// be made.
symface *kktfac_newfactor(kktfac *kk, int order) {
  int32_t l1 = 0, l2 = 0, cpucode = 0;
  mcache_getinfo(&l1, &l2, &cpucode);
  symface *sf = symface_make(kk->pivtol, kk->pivtol, kk->dpar, kktfac_variant(kk), kk->iopt1,
                             kk->iopt2, cpucode, kk->dense != 0, kk->dense, order, stdout,
                             kk->memman, kk->errhdl);
  if (sf) symface_setcallback(sf, kk->cbinterval, kk->cbhandle, kk->cbfunc);
  return sf;
}

// Answers a pointer into kk that the next call overwrites. Without a factor only ktpe and ordmet
// are refreshed.
kktfacstat *kktfac_getstat(kktfac *kk) {
  kktfacstat *st = &kk->stat;
  st->ktpe = kk->ktpe;
  st->ordmet = kk->ordmet;
  symface *sf = kk->sf;
  if (!sf) return st;
  const int64_t nzl = symface_getnzl(sf);
  const int64_t ds = symface_getdensesize(sf);
  st->nzl = clampint(nzl);
  st->ndense = symface_getndense(sf);
  st->densenz = clampint(sf->densenz);
  st->densesize = (int)ds;
  symface_getsymcount(sf, &st->symcnt1, &st->symcnt2, &st->symcnt3, &st->symcnt4);
  // Takes the dense block's lower triangle with its diagonal out of the total: for ds = 3 that is
  // 3 + 3 = 6 entries.
  st->spnzl = clampint(nzl - (ds * ds - ds) / 2 - ds);
  st->nzin = clampint(symface_getnzin(sf));
  st->facflops = symface_getfacflops(sf);
  st->solveflops = symface_getsolveflops(sf);
  st->nsub = clampint(symface_getnsub(sf));
  st->tfac = sf->tnumfac;
  st->tfac2 = sf->tsparse;
  st->tfac3 = sf->tdense;
  // Assigned before the addition, so repeated calls do not accumulate the symbolic time.
  st->tpat = kk->tpattern;
  timeext_add(&st->tpat, &sf->tsymfac);
  int torder = 0, tnd = 0, altord = 0, altnzl = 0;
  double altflops = 0.0;
  symface_getordinfo(sf, &torder, &tnd, &altord, &altnzl, &altflops);
  st->tord = torder;
  st->tnd = tnd;
  st->altord = altord;
  if (altord >= 1) {
    st->altnzdiff = clampint((int64_t)altnzl - nzl);
    st->altflopdiff = altflops - st->facflops;
  } else {
    st->altnzdiff = 0;
    st->altflopdiff = 0.0;
  }
  return st;
}

// Mirrors the length test in kktfac_numfac, so change both together. For type 2 with m = 100, n =
// 200 and one thread: iw = max(900, 600) + 1 = 901, rw = max(400, 300) + 1 = 401.
void kktfac_getwsze(const kktfac *kk, int *iwsze, int *rwsze) {
  const int64_t t = max64(kopenmp_numthreads(), 1), m = kk->m, n = kk->n;
  int64_t iw, rw;
  if (kk->ktpe == 2) {
    iw = max64(m + 4 * n, 2 * t * (m + n)) + 1;
    rw = max64(n + 2 * m, t * (m + n)) + 1;
  } else {
    const int64_t e = kktfac_numexcess(kk, kk->stat.nq);
    iw = max64(max64(2 * t * m, m + 2 * n), 2 * t * n) + 1;
    rw = e + n + max64(2 * m, t * m) + 1;
  }
  *iwsze = clampint(iw);
  *rwsze = clampint(rw);
}

void kktfac_getwszet(const kktfac *kk, int *iwsze, int *rwsze) {
  const int64_t t = kopenmp_numthreads();
  *iwsze = 0;
  if (t < 2)
    *rwsze = 0;
  else
    *rwsze = clampint((t - 1) * ((int64_t)kk->m + (kk->ktpe == 2 ? kk->n : 0) + 1));
}
