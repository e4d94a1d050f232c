/* Supernode partition, numeric variant and panel widths of the symbolic
 * factor, then the trailing runs and the flop estimates.
 *
 * Panel model: a panel of p columns with r rows below its top is worth
 * factoring at once when it and its update fit the cache budget of o
 * doubles, p·(r - p/2) <= o roughly; p = r + 1.5 - sqrt((r + 1.5)² - 2o)
 * solves that for p.  Widths are cut to multiples of 16 (or to 8) so that
 * the dense kernels run their unrolled paths. */
#include <cmath>
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "openmp/kopenmp.h"

namespace {

/* Panel list of one block, [stored, single steps, narrow, widths...], into
 * out; i0 = first column in a panel, q0 = columns, C = rows of the block's
 * first column.  B <= 0 takes the rest at once.  Returns the ints written. */
int64_t panellist(int32_t *out, int i0, int w, int64_t C, double o, bool budget) {
  int32_t *wd = out + 3;
  int stored = 0, singles = 0, narrow = 0;
  bool wide = false;
  for (int i = i0; i < w;) {
    const int q = w - i;
    const double r = (double)(C - i);
    int p;
    if (!budget) {
      p = q;
    } else {
      const double F = (r + 1.5) * (r + 1.5) - 2.0 * o;
      const double v = F >= 0 ? std::trunc(r + 1.5 - std::sqrt(F)) : std::trunc(r);
      p = v < 1.0 ? 1 : v > (double)q ? q : (int)v;
    }
    if (p >= q) break;
    if (wide) {
      if (p < 16) break;
      p -= p % 16;
      wd[stored++] = p;
    } else if (p == 1) {
      singles += 1;
    } else if (p >= 16) {
      p -= p % 16;
      wd[stored++] = p;
      wide = true;
    } else {
      if (p > 8) p = 8;
      wd[stored++] = p;
      narrow += 1;
    }
    i += p;
  }
  out[0] = stored;
  out[1] = singles;
  out[2] = narrow;
  return 3 + stored;
}

/* The cache budget in bytes of the sparse panels. */
double budget(const symface *f) {
  const int base = f->cpucode == 11 || f->cpucode == 12 ? 8192 : 2048;
  const int c1 = f->cache1, c2 = f->cache2;
  if ((c2 < 2 * c1 && c2 <= 128) || f->cpucode == 7 || f->cpucode == 11 || f->cpucode == 12)
    return 0.0;
  const int m = base > c1 ? base : c1;
  return c2 > 2 * m ? 0.95 * (1024.0 * c2 - 16384.0) : 0.95 * 1024.0 * c2;
}

/* Variant 1: one panel width per panel start. */
void colpanels(symface *f, double o) {
  for (int s = 0; s < f->nsuper; ++s) {
    const int w = f->swidth[s], a = f->sfirst[s];
    const int64_t C = (int64_t)w + f->snsub[s];
    if (w == 1) {
      f->cpanel[a] = 1;
      continue;
    }
    if ((double)w / (1.0 + o / (double)C) > 128.0 || o <= 0.0) {
      f->cpanel[a] = w;
      continue;
    }
    bool cut16 = false;
    for (int i = 0; i < w;) {
      const double r = (double)(C - i);
      const int q = w - i;
      const double F = (r + 1.5) * (r + 1.5) - 2.0 * o;
      int p;
      if (F < 0) {
        p = q;
      } else if (r >= o) {
        p = 1;
      } else {
        const double v = std::trunc(r + 1.0 - std::sqrt(F));
        p = v < 1.0 ? 1 : v > (double)q ? q : (int)v;
      }
      if (p > q) p = q;
      if (p < q) {
        if (p > 16) {
          p -= p % 16;
          cut16 = true;
        } else if (p >= 9 && p <= 15 && !cut16) {
          p = 8;
        }
      }
      f->cpanel[a + i] = p;
      i += p;
    }
  }
}

/* Variant 0: a panel list per supernode wider than one column. */
bool superpanels(symface *f, double B) {
  int64_t size = 1;
  for (int s = 0; s < f->nsuper; ++s)
    if (f->swidth[s] > 1) size += 3 + f->swidth[s];
  f->spanel = memman_allocn<int32_t>(f->mm, (size_t)size);
  if (!f->spanel) return false;
  const double o = B / 8.0;
  int64_t at = 0;
  for (int s = 0; s < f->nsuper; ++s) {
    const int w = f->swidth[s];
    if (w > 1) at += panellist(f->spanel + at, 1, w, (int64_t)w + f->snsub[s], o, B > 0.0);
  }
  if (at + 1 < size) {
    int32_t *p = static_cast<int32_t *>(memman_realloc(
        f->mm, f->spanel, sizeof(int32_t) * (size_t)size, sizeof(int32_t) * (size_t)(at + 1)));
    if (p) f->spanel = p;
  }
  return true;
}

/* Update load of every supernode from the earlier ones, and the small
 * flags; variant 2 becomes 0 or 1. */
void variantchoice(symface *f) {
  int32_t *load = f->iwork;
  const int ns = f->nsuper, fd = f->firstdense;
  for (int t = 0; t < ns; ++t) load[t] = 0;
  for (int s = 0; s < ns; ++s) {
    const int64_t w = f->swidth[s];
    int64_t v = (int64_t)f->snsub[s] * w;
    const int32_t *sub = f->ssub[s];
    for (int q = 0; q < f->snsub[s] && sub[q] < fd; ++q) {
      int32_t &l = load[f->colsuper[sub[q] - 1]];
      const int64_t x = (int64_t)l + v;
      l = x < INT32_MAX ? (int32_t)x : INT32_MAX;
      v -= w;
    }
  }
  const int64_t L = (int64_t)f->cache2 * 995 / 8 > 1978 ? (int64_t)f->cache2 * 995 / 8 : 1978;
  bool allsmall = true;
  int64_t M = 0;
  for (int s = 0; s < ns; ++s) {
    const int64_t w = f->swidth[s], u = f->snsub[s];
    const int64_t tri = (w * w - w) / 2 + w + u * w;
    if (w + u * w + load[s] < L || tri < 1978)
      f->sflag[s] = 1;
    else
      allsmall = false;
    if (tri > M) M = tri;
  }
  if (f->variant == 2) {
    if (M < (int64_t)f->cache2 * 1000 / 16 && allsmall) {
      f->variant = 0;
      for (int s = 0; s < ns; ++s) f->sflag[s] = 1;
    } else {
      f->variant = 1;
    }
  }
}

}  // namespace

int symface_partition(symface *f, symface_cpass *c) {
  memman *mm = f->mm;
  const int n = c->n;
  const int nsparse = f->firstdense - 1, d = n - nsparse;
  f->nsparse = nsparse;
  f->densesize = d;
  f->densenz = ((int64_t)d * d + d) / 2;
  int ns = 0, e = 0;
  for (int a = 1; a <= nsparse; a = c->link[a] + 1) {
    ns += 1;
    if (c->link[a] - a + 1 > e) e = c->link[a] - a + 1;
  }
  f->nsuper = ns;
  f->sub = c->store;
  f->subsize = c->cap;
  c->store = nullptr;
  f->nsub = c->nsub;
  int64_t w = 0;
  if (ns > 0) {
    f->colsuper = memman_allocn<int32_t>(mm, (size_t)nsparse + 5 * (size_t)ns);
    f->ssub = memman_allocn<int32_t *>(mm, (size_t)ns);
    if (!f->colsuper || !f->ssub) return 0;
    f->sfirst = f->colsuper + nsparse;
    f->swidth = f->sfirst + ns;
    f->snsub = f->swidth + ns;
    f->sdense = f->snsub + ns;
    f->sflag = f->sdense + ns;
    int s = 0;
    for (int a = 1; a <= nsparse; a = c->link[a] + 1, ++s) {
      const int b = c->link[a];
      f->sfirst[s] = a - 1;
      f->swidth[s] = b - a + 1;
      for (int q = a - 1; q < b; ++q) f->colsuper[q] = s;
      const int cnt = c->count[b];
      const int ns1 = cnt >= 2 ? cnt - 1 : 0;
      f->snsub[s] = ns1;
      f->ssub[s] = f->sub + w; /* the lists lie one after the other */
      w += ns1;
      f->sflag[s] = -1;
    }
    if (f->variant != 0) variantchoice(f);
  } else if (f->variant == 2) {
    f->variant = 1;
  }
  f->subfree = f->sub + w;
  f->maxwidth = e > d ? e : d;
  const int t = kopenmp_numthreads() > 1 ? kopenmp_numthreads() : 1;
  f->nthreads = t;
  int64_t m = 64;
  if (e > m) m = e;
  if (d > m) m = d;
  /* two arrays of m pointers per thread: a source's and a target's columns */
  const int64_t slots = (int64_t)nsparse + d + n + 2 * t * m + 128;
  f->lcol = memman_callocn<double *>(mm, (size_t)slots);
  if (!f->lcol) return 0;
  f->ldcol = f->lcol + nsparse;
  f->colptrbuf = f->ldcol + d;
  /* panels */
  const double B = budget(f);
  if (f->variant == 0) {
    if (!superpanels(f, B)) return 0;
  } else if (nsparse > 0) {
    f->cpanel = memman_callocn<int32_t>(mm, (size_t)nsparse);
    if (!f->cpanel) return 0;
    colpanels(f, B / 8.0);
  }
  f->dpanel = memman_allocn<int32_t>(mm, 3 + (size_t)d);
  if (!f->dpanel) return 0;
  const double od = f->cache2 * 1024.0 * 0.95 / 8.0;
  panellist(f->dpanel, 0, d, d, od, od > 0.0);
  f->nzl += f->densenz;
  return 1;
}

void symface_finish(symface *f) {
  const int n = f->n;
  double fl = 0.0;
  for (int s = 0; s < f->nsuper; ++s) {
    const int ns = f->snsub[s];
    const int32_t *sub = f->ssub[s];
    int j = ns;
    if (ns > 0 && sub[ns - 1] == n) {
      const int lo = f->sdense[s] - 2;
      j = ns - 1;
      while (j > lo && sub[j - 1] == sub[j] - 1) --j;
    }
    f->sflag[s] = -(j + 1) * f->sflag[s];
    for (int i = 0; i < f->swidth[s]; ++i) {
      const double x = (double)ns + i;
      const double v = x * x + x / 2.0 - 1.0;
      fl += v > 1.0 ? v : 1.0;
    }
  }
  const double d = (double)(n - f->firstdense + 1);
  f->facflops = fl + d * d * d / 3.0 + 1.0;
  f->solveflops = 2.0 * (double)f->nzl;
  const double m = (double)(n - f->nsparse);
  f->denseflops = m * m * m / 3.0;
}
