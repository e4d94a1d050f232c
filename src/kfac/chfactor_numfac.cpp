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
#include "kfac/chfactor_int.h"
#include "openmp/pcholfac.h"
#include "openmp/kopenmp.h"

namespace {

// Lower bound chfac_numfac puts under pivtolx, so a zero, negative or NaN pivtol still leaves the
// pivot tests a positive tolerance.
constexpr double PIVTOL_FLOOR = 2.2204460492503132e-17;

double system_wallclock() {
  walltimer t;
  timeext_wallstart(&t);
  return t;
}

// Null selects system_wallclock. The release store in chfac_putwallclock pairs with the acquire
// load in chfac_wallclock, so a thread that sees a new clock also sees what was written before it
// was installed.
std::atomic<chfac_clockfunc> wallclock{nullptr};

/* Update-list heads, row positions and relative-index map of the loops. */
struct loopwork {
  int32_t *head, *rowpos, *idx, *map;
};

// rowpos and map share one array: map[i] is the same storage as rowpos[i + 1]. The threaded loops
// do not use this layout; they take iwork3 as the map and buf2 as the index space.
inline loopwork loopof(symface *f) { return {f->iwork, f->subfree, f->iwork3, f->subfree + 1}; }

/* Factorization of the dense trailing block after its update. */
void densefac(symface *f) {
  // firstdense is 1-based: with n = 100 and firstdense = 91 the block has 10 columns, and
  // firstdense = n + 1 means there is none.
  const int m = f->n - f->firstdense + 1;
  if (m <= 0) return;
  cputimer t0;
  timeext_start(&t0);
  // The factorization works on a copy of the column pointers, so moving entries of the array it is
  // handed leaves ldcol in order.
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

/* The pointer arrays and per-thread buffers are laid out for t threads. */
inline bool fitsteam(const symface *f, int t) {
  return t <= f->nthreads && (int64_t)t * symface_thrbufper(f->cpucode) <= f->thrbufsize;
}

/* The lent buffers hold t·n doubles and 2·t·n ints. */
inline bool buffersfit(const symface *f, int t) {
  // Widened before multiplying: 64 threads times 40,000,000 columns is 2.56e9, beyond a 32-bit
  // int.
  const int64_t tn = (int64_t)t * f->n;
  return f->buf1 && f->buf2 && f->buf1size >= tn && f->buf2size >= 2 * tn;
}

}  // namespace

void chfac_teamfatal(const symface *f, const char *proc) {
  fputs("\n Fatal fault: wrong size buffer parallel", stderr);
  sys_fatal(f->errhdl, "chfactor", proc, 0, " wrong size buffer parallel");
}

// Gate of the threaded loops. The team must equal nthreads exactly; a smaller team that passes
// chfac_teamcheck still gets false here and runs the serial loops.
int chfac_teamok(const symface *f) {
  const int t = kopenmp_numthreads();
  return t > 1 && t == f->nthreads && fitsteam(f, t) && buffersfit(f, t);
}

// Tests the pointer arrays and thread buffers but not buf1 and buf2, which chfac_numfac checks for
// itself.
void chfac_teamcheck(const symface *f, const char *proc) {
  const int t = kopenmp_numthreads();
  if (t > 1 && !fitsteam(f, t)) chfac_teamfatal(f, proc);
}

// The shared scratch starts behind the slices of the t threads. With n = 1000, t = 4 and maxwidth
// = 100, m is 100, cp starts at 1000 + 800 = 1800 and cp2 at 1900 in colptrbuf, x at 4000 in buf1,
// idx at 8000 and map at 9000 in buf2. Below a width of 64, m stays 64.
chfac_scratch chfac_scratchof(symface *f, int t) {
  const int64_t n = f->n;
  int64_t m = 64;
  if (f->maxwidth > m) m = f->maxwidth;
  chfac_scratch sc;
  sc.cp = f->colptrbuf + n + 2 * m * t;
  sc.cp2 = sc.cp + m;
  sc.x = f->buf1 + n * t;
  sc.idx = f->buf2 + 2 * n * t;
  sc.map = sc.idx + n;
  sc.dense = f->work2 ? f->work2 + (int64_t)symface_thrbufper(f->cpucode) * t : nullptr;
  return sc;
}

double chfac_wallclock(void) {
  chfac_clockfunc fn = wallclock.load(std::memory_order_acquire);
  return fn ? fn() : system_wallclock();
}

void chfac_putwallclock(chfac_clockfunc fn) { wallclock.store(fn, std::memory_order_release); }

void chfac_chkprogress(symface *f) {
  // Written as a negated >= so that a NaN interval turns the callback off just as a negative one
  // does.
  if (!f->cbfunc || !(f->cbinterval >= 0.0)) return;
  const double now = chfac_wallclock();
  const double e = now - f->cbstart;
  // The interval is cut to whole seconds, at least 1: 0.5 gives 1 and 2.7 gives 2. The bound
  // against INT_MAX comes before the cast because converting an out-of-range double to int is
  // undefined.
  const int k = f->cbinterval >= 2.0 ? (f->cbinterval < (double)INT_MAX ? (int)f->cbinterval : INT_MAX) : 1;
  if (e > k) {
    // Restarted from the time read before the callback, so the time spent inside it counts towards
    // the next interval. A nonzero answer just sets status; the loops stop when they next test it.
    f->cbstart = now;
    if (f->cbfunc(f->cbhandle) != 0) f->status = CHFAC_STOPPED;
  }
}

namespace {

/* The moved roots of the tree top: runs of one level (a run starts at an
 * entry <= 0); fn(run, length). */
template <class F>
void eachrun(const symface *f, F fn) {
  // Entries -4, 9, 12, -20 give the runs (-4, 9, 12) and (-20). The walk has no early exit, so the
  // callbacks test status themselves.
  const int32_t *sc = f->schcol;
  for (int a = 0; a < f->schncol;) {
    int b = a + 1;
    while (b < f->schncol && sc[b] >= 1) ++b;
    fn(sc + a, b - a);
    a = b;
  }
}

// Entries are 1-based columns whose sign only marks a run start: -4 and 4 both look up
// colsuper[3].
inline int superof(const symface *f, int32_t e) { return f->colsuper[(e < 0 ? -e : e) - 1]; }

/* The right-looking push of s (its row position then covers all its rows),
 * or its factorization here and its link. */
void finish(symface *f, int s, int32_t *segs, int32_t *flags) {
  const int w = f->swidth[s];
  if (f->sflag[s] > 0) {
    if (w == 1)
      pcholfac_pushcol(f, s, segs, flags);
    else
      pcholfac_pushsup(f, s, segs, flags);
    f->subfree[s] = w + f->snsub[s];
    return;
  }
  const int f0 = f->sfirst[s], b = f->snsub[s];
  // chfac_pivot takes the 0-based column and a count that includes the pivot entry, while
  // chfac_denseblk is given the 1-based first column.
  if (w == 1)
    chfac_pivot(f, f->lcol[f0], f->diag + f0, f0, b + 1, 0);
  else
    chfac_denseblk(f, f->lcol + f0, w, w + b, f0 + 1, 1);
  // Set before relinking: the position now stands just past the supernode's own w rows, at its
  // first row below the diagonal block.
  f->subfree[s] = w;
  chfac_relink(f, f->iwork, s, w, f->nsparse);
}

/* The threaded supernodal loops: the task groups, then the tree top. */
void threaded0(symface *f) {
  const int T = kopenmp_numthreads(), ns = f->nsparse;
  int32_t *head = f->iwork, *rowpos = f->subfree, *map = f->iwork3, *ib = f->buf2;
  pcholfac_subtreefacll(f, 0);
  chfac_chkprogress(f);
  if (f->status != 0) return;
  // The last argument 1 has the gather factor the supernode as well, so variant 0 needs no finish
  // step.
  auto top = [&](int s) { pcholfac_gathertop(f, s, f->swidth[s], head, rowpos, map, ib, ns, 1); };
  auto run = [&](const int32_t *list, int k) {
    // Batches of at most one supernode per thread: k = 10 with T = 4 gives 4, 4 and 2.
    for (int off = 0; off < k && f->status == 0; off += T) {
      pcholfac_gatherrun(f, k - off < T ? k - off : T, list + off, head, rowpos, map, ib, ns, 1);
      chfac_chkprogress(f);
    }
  };
  eachrun(f, [&](const int32_t *list, int k) {
    if (f->status != 0) return;
    if (k >= 2) {
      run(list, k);
    } else {
      top(superof(f, list[0]));
      chfac_chkprogress(f);
    }
  });
  int pos = 0;
  // schlist holds the levels back to back, so the lists of the first schnsel levels are skipped to
  // reach the tree top.
  for (int l = 0; l < f->schnsel; ++l) pos += f->schlevcnt[l];
  for (int l = f->schnsel; l < f->schnlev && f->status == 0; ++l) {
    const int c = f->schlevcnt[l], k = f->schlevsel[l];
    const int32_t *list = f->schlist + pos;
    pos += c;
    // A level whose selected part k is smaller than the team goes through top or run as a whole.
    // Otherwise the first k entries are factored as groups and the rest singly: T = 4, k = 5, c =
    // 6 leaves one entry for top.
    if (k < T) {
      if (c == 1) {
        top(superof(f, list[0]));
        chfac_chkprogress(f);
      } else {
        run(list, c);
      }
    } else {
      pcholfac_groupfac(f, ns, k, k, list, l);
      for (int q = k; q < c; ++q) top(superof(f, list[q]));
      chfac_chkprogress(f);
    }
    chfac_chkprogress(f);
  }
}

void threaded1(symface *f) {
  const int T = kopenmp_numthreads(), ns = f->nsparse, n = f->n;
  int32_t *head = f->iwork, *rowpos = f->subfree, *map = f->iwork3, *ib = f->buf2;
  // The last two n-long slices of the 2·T·n ints in buf2, so what the gathers are handed as ib
  // overlaps them from offset (2T-2)·n on.
  int32_t *segs = ib + (int64_t)(2 * T - 2) * n, *flags = segs + n;
  memset(rowpos, 0, sizeof(int32_t) * (size_t)f->nsuper);
  // Taken when at most one level lies above the selected ones: with schnsel = 3, schnlev = 4 goes
  // here and 5 goes to the other walk.
  if (f->schnlev < f->schnsel + 2)
    pcholfac_subtreefac(f, 0);
  else
    pcholfac_subtreefacll(f, 0);
  chfac_chkprogress(f);
  memset(flags, 0, sizeof(int32_t) * (size_t)n);
  if (f->status != 0) return;
  /* one supernode: its gather (factored here when it is left-looking),
   * then its push */
  auto one = [&](int s) {
    pcholfac_gathertop(f, s, f->swidth[s], head, rowpos, map, ib, ns, f->sflag[s] < 0);
    if (f->sflag[s] > 0) finish(f, s, segs, flags);
    chfac_chkprogress(f);
  };
  // Unlike in threaded0, the batches only gather (last argument 0). The factorization or push
  // follows one supernode at a time, after the gathers of the whole run.
  auto run = [&](const int32_t *list, int k) {
    for (int off = 0; off < k && f->status == 0; off += T) {
      pcholfac_gatherrun(f, k - off < T ? k - off : T, list + off, head, rowpos, map, ib, ns, 0);
      chfac_chkprogress(f);
    }
    for (int q = 0; q < k && f->status == 0; ++q) {
      finish(f, superof(f, list[q]), segs, flags);
      chfac_chkprogress(f);
    }
  };
  eachrun(f, [&](const int32_t *list, int k) {
    if (f->status != 0) return;
    if (k >= 2)
      run(list, k);
    else
      one(superof(f, list[0]));
  });
  int pos = 0;
  for (int l = 0; l < f->schnsel; ++l) pos += f->schlevcnt[l];
  for (int l = f->schnsel; l < f->schnlev && f->status == 0; ++l) {
    const int c = f->schlevcnt[l];
    int k = f->schlevsel[l];
    const int32_t *list = f->schlist + pos;
    pos += c;
    // Clearing k sends the whole level through run or one, since both start at list + k.
    if (k < T) k = 0;
    if (k > 0) pcholfac_groupfac(f, ns, k, k, list, l);
    if (c - k > 1)
      run(list + k, c - k);
    else
      for (int q = k; q < c && f->status == 0; ++q) one(superof(f, list[q]));
    chfac_chkprogress(f);
  }
  if (f->status != 0) return;
  // This variant does its dense update here, so chfac_factor1 skips denseupd for a team and the
  // time counts as tsparse.
  pcholfac_denseupd(f, ib);
  chfac_chkprogress(f);
}

}  // namespace

void chfac_sparse0(symface *f) {
  if (chfac_teamok(f)) {
    threaded0(f);
    return;
  }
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
  if (chfac_teamok(f)) {
    threaded1(f);
    return;
  }
  const loopwork lw = loopof(f);
  for (int s = 0; s < f->nsuper; ++s) {
    const int w = f->swidth[s], factor = f->sflag[s] < 0;
    // Reset to -1 for each supernode, whereas chfac_sparse0 carries one running position through
    // its loop.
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

namespace {

/* The dense trailing block of the threaded walk, panel by panel. */
void densepanels(symface *f) {
  const int m = f->n - f->firstdense + 1;
  if (m <= 0) return;
  cputimer t0;
  timeext_start(&t0);
  chfac_panelfac(f, f->ldcol, f->diag + f->firstdense - 1, m, m, f->dpanel, f->firstdense, 1);
  timeext_addelapsed(&f->tdense, nullptr, &t0);
}

}  // namespace

void chfac_factor0(symface *f) {
  const bool thr = chfac_teamok(f);
  cputimer t0;
  timeext_start(&t0);
  memset(f->iwork, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  // With schok set, the subtree walk called with 1 takes the whole tree, so the separate dense
  // steps below are skipped, as are their timers.
  if (thr && f->schok) {
    pcholfac_subtreefacll(f, 1);
    return;
  }
  chfac_sparse0(f);
  timeext_addelapsed(&f->tsparse, nullptr, &t0);
  if (thr) {
    cputimer t1;
    timeext_start(&t1);
    pcholfac_denseupd(f, f->buf2);
    timeext_addelapsed(&f->tdenseupd, nullptr, &t1);
  } else {
    denseupd(f);
  }
  chfac_chkprogress(f);
  if (f->status != 0) return;
  if (thr)
    densepanels(f);
  else
    densefac(f);
}

void chfac_factor1(symface *f) {
  const bool thr = chfac_teamok(f);
  cputimer t0;
  timeext_start(&t0);
  memset(f->iwork, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  memset(f->iwork2, 0, sizeof(int32_t) * ((size_t)f->n + 1));
  if (thr && f->schok) {
    pcholfac_subtreefac(f, 1);
    return;
  }
  chfac_sparse1(f);
  timeext_addelapsed(&f->tsparse, nullptr, &t0);
  if (f->status == 0 && !thr) denseupd(f);
  if (f->status == 0) chfac_chkprogress(f);
  if (f->status != 0) return;
  if (thr)
    densepanels(f);
  else
    densefac(f);
}

int chfac_factorize(symface *f) {
  double *saved = f->work;
  // work is swapped for buf1 while a team runs and put back before the status test, so a stopped
  // factorization restores it too.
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
  // For a diagonal of 4, 1, 1 the ratio is 3·4/6 = 2 and the spread 4; a uniform or all-zero
  // diagonal keeps 1.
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
  if (f->schur && f->status == 0) {
    symschur_factor(f->schur, 1.0, f, 1, f->buf1);
    chfac_chkprogress(f);
  }
  timeext_addelapsed(&f->tnumfac, nullptr, &t0);
  return f->status;
}

int chfac_numfac(symface *f) {
  if (!f->numalloc) SYS_ASSERT(f->errhdl, 0);
  f->cbstart = chfac_wallclock();
  f->status = 0;
  const int t = kopenmp_numthreads();
  // A team smaller than nthreads passes if the buffers fit, and then runs the serial loops because
  // chfac_teamok wants equality.
  if (t > 1 && !(fitsteam(f, t) && buffersfit(f, t))) chfac_teamfatal(f, "chfac_numfac");
  f->pivtolx = f->pivtol > PIVTOL_FLOOR ? f->pivtol : PIVTOL_FLOOR;
  f->pivtolsqrt = std::sqrt(f->pivtolx);
  /* deferred columns of the last factorization: kept ones put their
   * shifts into the matrix again */
  if (f->schur && !f->single) {
    // dropall is a one-time request, cleared as it is served. The shifts in the other branch must
    // enter diag before chfac_factorize, which measures the diagonal spread from it.
    if (f->dropall) {
      f->dropall = 0;
      symschur_dropextra(f->schur);
    } else {
      symschur_dropadded(f->schur);
      symschur_adddiag(f->schur, f->diag);
    }
  }
  return chfac_factorize(f);
}
