/* Threaded twins of the Schur object's vector work.  The formation and the
 * dot products take one column per grab (lock 0): column i of the
 * formation costs the columns after it.  The update writes y by row ranges
 * that hold about the same number of entries over all dense columns, so
 * that no two threads meet on an entry. */
#include <algorithm>
#include <atomic>

#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "openmp/pcholfac_int.h"
#include "openmp/psschur.h"

namespace {

/* v·x for list c, the run from tail on read contiguously. */
inline double dot(const schurcol &c, int tail, const double *x) {
  double a = 0.0;
  const int p = tail < c.cnt ? tail : c.cnt;
  for (int k = 0; k < p; ++k) a += x[c.idx[k]] * c.val[k];
  if (p < c.cnt) {
    const double *xr = x + c.idx[p];
    for (int k = p; k < c.cnt; ++k) a += xr[k - p] * c.val[k];
  }
  return a;
}

/* y[idx[k]] -= ci·val[k] for positions [a, b) of list c. */
inline void axpy(double *y, const schurcol &c, double ci, int a, int b) {
  for (int k = a; k < b; ++k) y[c.idx[k]] -= ci * c.val[k];
}

/* The split table for T threads in thrpos; false without memory for it. */
bool splits(symschur *s, int T, int32_t *rowcnt) {
  const int nreg = s->ncol - s->ndef, n = s->n;
  if (s->thrready == T) return true;
  /* thrpos holds at least max(nthreads, thrready)·maxcol ints */
  const int cap = std::max(s->nthreads, s->thrready);
  if (T - 1 > cap) {
    int32_t *nt = memman_allocn<int32_t>(s->mm, (size_t)T * (size_t)std::max(s->maxcol, 1));
    if (!nt) return false;
    memman_freep(s->mm, &s->thrpos);
    s->thrpos = nt;
  }
  int64_t total = 0;
  for (int r = 0; r < n; ++r) rowcnt[r] = 0;
  for (int i = 0; i < nreg; ++i) {
    const schurcol &c = s->col[i];
    for (int k = 0; k < c.cnt; ++k) rowcnt[c.idx[k]] += 1;
    total += c.cnt;
  }
  const int64_t target = total / T;
  int row = 0;
  for (int b = 0; b < T - 1; ++b) {
    int64_t run = 0;
    while (row < n && run < target) run += rowcnt[row++];
    /* rows below `row` belong to threads 0 .. b */
    int32_t *sp = s->thrpos + (size_t)b * nreg;
    for (int i = 0; i < nreg; ++i) {
      const schurcol &c = s->col[i];
      int k = b == 0 ? 0 : s->thrpos[(size_t)(b - 1) * nreg + i];
      while (k < c.cnt && c.idx[k] < row) ++k;
      sp[i] = k;
    }
  }
  s->thrready = T;
  return true;
}

}  // namespace

void psschur_formschur(symschur *s, double shift, const symface *f, int divide, double *work) {
  const int T = kopenmp_numthreads(), n = s->n, ncol = s->ncol, nreg = ncol - s->ndef;
  const double *D = f->diag;
  std::atomic<int32_t> next(0);
  auto body = [&](int32_t t) {
    double *g = work + (size_t)t * n;
    for (int r = 0; r < n; ++r) g[r] = 0.0;
    int32_t i;
    while ((i = T > 1 ? pchol::drawone(0, &next, ncol) : next.fetch_add(1)) >= 0 && i < ncol) {
      const schurcol &ci = s->col[i];
      double w = 0.0;
      for (int k = 0; k < ci.cnt; ++k) {
        const int r = ci.idx[k];
        const double a = ci.val[k];
        g[r] = divide ? a / D[r] : a;
        w += a * g[r];
      }
      double *col = s->scol[i];
      if (i < nreg) {
        col[0] = w + s->wgt[i];
      } else {
        const double x = s->defval[i - nreg];
        col[0] = w - (x < 0.0 ? -shift : shift);
      }
      s->sptr[i] = col;
      for (int j = i + 1; j < ncol; ++j) col[j - i] = dot(s->col[j], s->col[j].cnt, g);
      for (int k = 0; k < ci.cnt; ++k) g[ci.idx[k]] = 0.0;
    }
  };
  pchol::region(T, body);
}

void psschur_coldots(double *out, const symschur *s, const double *x) {
  const int T = kopenmp_numthreads(), ncol = s->ncol;
  std::atomic<int32_t> next(0);
  auto body = [&](int32_t) {
    int32_t i;
    while ((i = T > 1 ? pchol::drawone(0, &next, ncol) : next.fetch_add(1)) >= 0 && i < ncol)
      out[i] = dot(s->col[i], s->runstart[i], x);
  };
  pchol::region(T, body);
}

void psschur_colupdate(double *y, symschur *s, const double *c, int32_t *rowcnt) {
  const int T = kopenmp_numthreads(), ncol = s->ncol, nreg = ncol - s->ndef;
  if (T > 1 && nreg > 0 && splits(s, T, rowcnt)) {
    const int32_t *sp = s->thrpos;
    auto body = [&](int32_t t) {
      for (int i = 0; i < nreg; ++i) {
        const schurcol &col = s->col[i];
        const int a = t == 0 ? 0 : sp[(size_t)(t - 1) * nreg + i];
        const int b = t == T - 1 ? col.cnt : sp[(size_t)t * nreg + i];
        axpy(y, col, c[i], a, b);
      }
    };
    pchol::region(T, body);
  } else {
    for (int i = 0; i < nreg; ++i) axpy(y, s->col[i], c[i], 0, s->col[i].cnt);
  }
  for (int i = nreg; i < ncol; ++i) {
    const schurcol &col = s->col[i];
    if (T > 1 && col.cnt > 500) {
      auto body = [&](int32_t t) {
        int32_t a, l = pchol::share(col.cnt, T, t, &a);
        axpy(y, col, c[i], a, a + l);
      };
      pchol::region(T, body);
    } else {
      axpy(y, col, c[i], 0, col.cnt);
    }
  }
}

void psschur_divdiag(int n, double *x, const double *d) {
  const int T = kopenmp_numthreads();
  auto body = [&](int32_t t) {
    int32_t a, l = pchol::share(n, T, t, &a);
    for (int i = a; i < a + l; ++i) x[i] /= d[i];
  };
  pchol::region(T, body);
}

/* The parts are added in thread order, not as the threads finish: the
 * sum steers the refinement's stop and must repeat from run to run. */
void psschur_residual(double *r, int n, const double *a, const double *b, double *sum) {
  const int T = kopenmp_numthreads();
  double part[KTHREAD_MAXPROCS];
  auto body = [&](int32_t t) {
    int32_t lo, l = pchol::share(n, T, t, &lo);
    double p = 0.0;
    for (int i = lo; i < lo + l; ++i) {
      r[i] += a[i] - b[i];
      p += r[i] * r[i];
    }
    part[t] = p;
  };
  pchol::region(T, body);
  *sum = 0.0;
  for (int t = 0; t < T; ++t) *sum += part[t];
}

void psschur_adddiv(double *x, int n, const double *p, const double *d, int sw) {
  if (!sw) return;
  const int T = kopenmp_numthreads();
  auto body = [&](int32_t t) {
    int32_t a, l = pchol::share(n, T, t, &a);
    for (int i = a; i < a + l; ++i) x[i] += p[i] / d[i];
  };
  pchol::region(T, body);
}
