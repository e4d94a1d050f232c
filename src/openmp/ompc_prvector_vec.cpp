/* Threaded element products, ratio tests and sum of squares: a static split
 * of the positions over the team. */
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_parframe.h"
#include "openmp/ompc_prvector.h"

/* ---- element products ---- */

static void elemmul_range(int32_t lo, int32_t hi, double a, const double *x, double *y) {
  if (a == 1.0) {
    for (int32_t i = lo; i < hi; ++i) y[i] = y[i] * x[i];
  } else if (a == -1.0) {
    for (int32_t i = lo; i < hi; ++i) y[i] = -x[i] * y[i];
  } else {
    for (int32_t i = lo; i < hi; ++i) y[i] = (a * x[i]) * y[i];
  }
}

// The slots are read by number and carry no type, so the indices and the types asked for here must
// match the frame built in par_rvec_elemmul: t, n, a, x, y.
static void elemmul_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  // Shares are contiguous and disjoint, so y needs no lock. With n = 10 and t = 4, q is 2 and r0
  // is 2: threads 0 and 1 take [0,2) and [2,4), threads 2 and 3 take [4,7) and [7,10). When n < t
  // the first t - n threads get an empty range.
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  elemmul_range(lo, hi, parframe_get<double>(f, 2), parframe_get<const double *>(f, 3),
                parframe_get<double *>(f, 4));
}

void par_rvec_elemmul(int32_t n, double a, const double *x, double *y) {
  if (n < 1) return;
  int32_t t = kopenmp_numthreads();
  if (t < 2) {
    elemmul_range(0, n, a, x, y);
    return;
  }
  void *frame[] = {&t, &n, &a, &x, &y};
  kthread_parallel(elemmul_body, frame);
}

/* b = 0: z is written without being read. */
static void elemmuladd_b0(int32_t lo, int32_t hi, double a, const double *x, const double *y,
                          double *z) {
  // Because z is not read, a NaN or infinity left in it disappears here, whereas z[i] * 0 would
  // yield NaN.
  if (a == 1.0) {
    for (int32_t i = lo; i < hi; ++i) z[i] = x[i] * y[i];
  } else if (a == -1.0) {
    for (int32_t i = lo; i < hi; ++i) z[i] = -x[i] * y[i];
  } else {
    for (int32_t i = lo; i < hi; ++i) z[i] = (a * x[i]) * y[i];
  }
}

static void elemmuladd_b(int32_t lo, int32_t hi, double a, const double *x, const double *y,
                         double b, double *z) {
  // Only b = 1 gets separate loops for a = 1 and a = -1; with another b the last loop serves every
  // a. A zero b does not arrive here, since par_rvec_elemmuladd sends it to elemmuladd_b0.
  if (b == 1.0) {
    if (a == 1.0) {
      for (int32_t i = lo; i < hi; ++i) z[i] = x[i] * y[i] + z[i];
    } else if (a == -1.0) {
      for (int32_t i = lo; i < hi; ++i) z[i] = z[i] - x[i] * y[i];
    } else {
      for (int32_t i = lo; i < hi; ++i) z[i] = (a * x[i]) * y[i] + z[i];
    }
  } else {
    for (int32_t i = lo; i < hi; ++i) z[i] = (a * x[i]) * y[i] + z[i] * b;
  }
}

// Shares the seven-slot frame with elemmuladd_body, which is why z is taken from slot 6 and slot
// 5, holding b, is passed over.
static void elemmuladd_body0(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  elemmuladd_b0(lo, hi, parframe_get<double>(f, 2), parframe_get<const double *>(f, 3),
                parframe_get<const double *>(f, 4), parframe_get<double *>(f, 6));
}

static void elemmuladd_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  elemmuladd_b(lo, hi, parframe_get<double>(f, 2), parframe_get<const double *>(f, 3),
               parframe_get<const double *>(f, 4), parframe_get<double>(f, 5),
               parframe_get<double *>(f, 6));
}

void par_rvec_elemmuladd(int32_t n, double a, const double *x, const double *y, double b,
                         double *z) {
  if (n < 1) return;
  int32_t t = kopenmp_numthreads();
  if (t < 2) {
    if (b == 0.0)
      elemmuladd_b0(0, n, a, x, y, z);
    else
      elemmuladd_b(0, n, a, x, y, b, z);
    return;
  }
  void *frame[] = {&t, &n, &a, &x, &y, &b, &z};
  kthread_parallel(b == 0.0 ? elemmuladd_body0 : elemmuladd_body, frame);
}

/* ---- ratio tests ---- */

/* The serial rule over list positions [lo, hi), starting from step s. */
static double maxstep_range(int32_t lo, int32_t hi, const double *x, const int32_t *idx,
                            const double *dx, double s) {
  if (idx) {
    for (int32_t k = lo; k < hi; ++k) {
      int32_t i = idx[k];
      // Cuts s to the ratio at which x[i] + s * dx[i] reaches zero. With x[i] = 2, dx[i] = -4 and
      // s = 1, 2 < 4 holds and s becomes 0.5. For x[i] >= 0 and s >= 0 the test can hold only when
      // dx[i] < 0, so the divisor is not zero and s cannot grow or go negative.
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
    }
  } else {
    for (int32_t i = lo; i < hi; ++i)
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
  }
  return s;
}

/* frame: t, n, x, idx, dx, caller's step, shared step */
static void maxstep_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  // Each thread starts from the caller's step in slot 5, which stays constant during the region,
  // and not from the shared one, which other threads may be lowering.
  double s = maxstep_range(lo, hi, parframe_get<const double *>(f, 2),
                           parframe_get<const int32_t *>(f, 3),
                           parframe_get<const double *>(f, 4), parframe_get<double>(f, 5));
  double &shared = parframe_get<double>(f, 6);
  kthread_lock_t *lk = kthread_lockaddr(0);
  kthread_lock(lk);
  // The minimum does not depend on the order in which threads arrive: from step 1, thread results
  // 0.5 and 0.8 leave 0.5 either way.
  if (s < shared) shared = s;
  kthread_unlock(lk);
}

void par_rvec_maxstep(int32_t n, const double *x, const int32_t *idx, const double *dx,
                      double *step) {
  if (n < 1) return;
  int32_t t = kopenmp_numthreads();
  if (t < 2) {
    *step = maxstep_range(0, n, x, idx, dx, *step);
    return;
  }
  double step0 = *step, shared = *step;
  void *frame[] = {&t, &n, &x, &idx, &dx, &step0, &shared};
  kthread_parallel(maxstep_body, frame);
  *step = shared;
}

/* Both rules in one pass over list positions [lo, hi). */
static void maxstep2_range(int32_t lo, int32_t hi, const double *x, const double *z,
                           const int32_t *idx, const double *dx, const double *dz, double *sx,
                           double *sz) {
  // Here t is the second step, not a thread count. Both steps live in locals during the loop and
  // shrink independently, so a cut caused by x leaves the bound for z alone.
  double s = *sx, t = *sz;
  if (idx) {
    for (int32_t k = lo; k < hi; ++k) {
      int32_t i = idx[k];
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
      if (z[i] < -t * dz[i]) t = -z[i] / dz[i];
    }
  } else {
    for (int32_t i = lo; i < hi; ++i) {
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
      if (z[i] < -t * dz[i]) t = -z[i] / dz[i];
    }
  }
  *sx = s;
  *sz = t;
}

/* frame: t, n, x, z, idx, dx, dz, caller's stepx, stepz, shared stepx, stepz */
static void maxstep2_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  double sx = parframe_get<double>(f, 7), sz = parframe_get<double>(f, 8);
  maxstep2_range(lo, hi, parframe_get<const double *>(f, 2), parframe_get<const double *>(f, 3),
                 parframe_get<const int32_t *>(f, 4), parframe_get<const double *>(f, 5),
                 parframe_get<const double *>(f, 6), &sx, &sz);
  double &sharedx = parframe_get<double>(f, 9);
  double &sharedz = parframe_get<double>(f, 10);
  kthread_lock_t *lk = kthread_lockaddr(0);
  kthread_lock(lk);
  if (sx < sharedx) sharedx = sx;
  if (sz < sharedz) sharedz = sz;
  kthread_unlock(lk);
}

void par_rvec_maxstep2(int32_t n, const double *x, const double *z, const int32_t *idx,
                       const double *dx, const double *dz, double *stepx, double *stepz) {
  if (n < 1) return;
  int32_t t = kopenmp_numthreads();
  if (t < 2) {
    maxstep2_range(0, n, x, z, idx, dx, dz, stepx, stepz);
    return;
  }
  // Each step needs two copies: one fixed as the starting value the threads read without a lock,
  // and one they lower under it.
  double sx0 = *stepx, sz0 = *stepz, sharedx = *stepx, sharedz = *stepz;
  void *frame[] = {&t, &n, &x, &z, &idx, &dx, &dz, &sx0, &sz0, &sharedx, &sharedz};
  kthread_parallel(maxstep2_body, frame);
  *stepx = sharedx;
  *stepz = sharedz;
}

/* ---- sum of squares ---- */

/* Pairwise over halves down to blocks of 256, each block with four running
 * sums: the rounding error grows with log n rather than n. */
static double sumsq_range(int32_t lo, int32_t hi, const double *x) {
  // A range of 1000 splits into 500 and 500, then into four blocks of 250. The midpoint is taken
  // from the length, so lo + hi is not formed and cannot overflow.
  if (hi - lo > 256) {
    int32_t mid = lo + (hi - lo) / 2;
    return sumsq_range(lo, mid, x) + sumsq_range(mid, hi, x);
  }
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int32_t i = lo;
  for (; i + 4 <= hi; i += 4) {
    s0 += x[i] * x[i];
    s1 += x[i + 1] * x[i + 1];
    s2 += x[i + 2] * x[i + 2];
    s3 += x[i + 3] * x[i + 3];
  }
  // Up to three leftover entries go to s0: a block of 250 has 62 groups of four and two left. An
  // empty range falls through both loops and returns 0.
  for (; i < hi; ++i) s0 += x[i] * x[i];
  return (s0 + s1) + (s2 + s3);
}

/* frame: t, n, x, shared total */
static void sumsq_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), n = parframe_get<int32_t>(f, 1);
  int32_t lo, hi;
  par_share(n, t, kopenmp_threadnum(), &lo, &hi);
  double s = sumsq_range(lo, hi, parframe_get<const double *>(f, 2));
  double &total = parframe_get<double>(f, 3);
  kthread_lock_t *lk = kthread_lockaddr(0);
  kthread_lock(lk);
  // Partial sums are added in the order the threads get the lock, so with three or more threads
  // the last digits may vary between runs.
  total += s;
  kthread_unlock(lk);
}

double par_rvec_sumsq(int32_t n, const double *x) {
  if (n < 1) return 0.0;
  int32_t t = kopenmp_numthreads();
  if (t < 2) return sumsq_range(0, n, x);
  double total = 0.0;
  void *frame[] = {&t, &n, &x, &total};
  kthread_parallel(sumsq_body, frame);
  return total;
}
