/* Symbolic factorization of the normal equations A·Aᵀ beside SuiteSparse
 * CHOLMOD's analysis, one thread, same permutation.
 *   bench_chol_bench [reps] [problem ...]
 * A: the constraint matrices of Netlib and Kennington problems, and the
 * node-edge incidence matrices of grids (A·Aᵀ their Laplacian: "grid2 200"
 * is the 200x200 grid, "grid3 30" the 30x30x30 one).  The permutation is
 * the nested-dissection order of the factor object (method 0), found once
 * and untimed.  Timed, best of reps: the A·Aᵀ count, the pattern layout and
 * build (count and build row-wise from the transposed A, made beforehand),
 * the renumbering by the permutation and the symbolic factorization with
 * the heavy-child postorder; against cholmod_analyze_p on A (stype 0) with
 * the permutation given, supernodal.  Times are processor time of the
 * running thread, the repetitions of the two sides alternating.  "lists"
 * times our part with the linked-list count and build instead of the
 * row-wise ones.  nzl is our count of stored entries of L, xsize CHOLMOD's
 * supernodal storage and lnz its exact count; peak KB is the most memory
 * our side held at once, structure a sum over the symbolic factor (equal
 * sums, equal structures). */
#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/symface.h"
#include "ata_problems.h"

namespace {

/* Processor time of the calling thread: both sides run on one thread, and
 * it does not count the time the machine gives to others. */
struct clock_type {
  typedef double time_point;
  static double now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
  }
};

double ms_since(double t0) { return clock_type::now() - t0; }

using atabench::Cols;

Cols transpose(const Cols &a) {
  Cols t;
  t.m = a.n;
  t.n = a.m;
  t.ptr.assign(a.m + 1, 0);
  for (int r : a.sub) t.ptr[r + 1] += 1;
  for (int r = 0; r < a.m; ++r) t.ptr[r + 1] += t.ptr[r];
  t.sub.resize(a.sub.size());
  std::vector<int> at(t.ptr.begin(), t.ptr.end() - 1);
  for (int j = 0; j < a.n; ++j)
    for (int q = a.ptr[j]; q < a.ptr[j + 1]; ++q) t.sub[at[a.sub[q]]++] = j;
  return t;
}

/* A spmat over the arrays of c. */
struct Wrap {
  std::vector<int32_t> b, e, s;
  std::vector<double> v;
  spmat *a = nullptr;
  Wrap(const Cols &c, memman *mm)
      : b(c.ptr.begin(), c.ptr.end() - 1), e(c.ptr.begin() + 1, c.ptr.end()), s(c.sub) {
    if (s.empty()) s.push_back(0);
    if (b.empty()) b.push_back(0), e.push_back(0);
    v.assign(s.size(), 1.0);
    a = spmat_makewrap(mm, nullptr, std::max(c.n, 1), std::max(c.m, 1), c.n, c.m, 0, (int)s.size(),
                       b.data(), e.data(), s.data(), v.data());
  }
  ~Wrap() { spmat_free(&a); }
};

/* Host allocation that keeps the bytes held and their peak. */
size_t held = 0, peak = 0;
void *counted_malloc(size_t bytes) {
  void *p = malloc(bytes);
  if (p) {
    held += malloc_usable_size(p);
    peak = std::max(peak, held);
  }
  return p;
}
void counted_free(void *p) {
  if (p) held -= malloc_usable_size(p);
  free(p);
}

/* FNV-1a over the symbolic factor: every field and array the factor
 * object holds after the symbolic factorization, so that two builds whose
 * structures differ anywhere print different sums. */
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void *p, size_t n) {
    const unsigned char *c = static_cast<const unsigned char *>(p);
    for (size_t k = 0; k < n; ++k) h = (h ^ c[k]) * 1099511628211ull;
  }
  template <typename T> void val(T v) { bytes(&v, sizeof v); }
  template <typename... T> void vals(T... v) { (val(v), ...); }
  template <typename T> void arr(const T *p, int64_t n) {
    val(n);
    if (p && n > 0) bytes(p, sizeof(T) * (size_t)n);
  }
};

uint64_t structure_sum(const symface *f) {
  Hash h;
  const int n = f->n, ns = f->nsuper;
  h.vals(n, f->firstdense, f->nsparse, f->densesize, f->densenz, f->nzl, f->nzin, f->nsub,
         f->subsize, ns, f->nmsup, f->nmcol, f->variant, f->maxwidth, f->ngrp, f->ngrpcol,
         f->facflops, f->solveflops, f->denseflops);
  h.arr(f->perm, n);
  h.arr(f->iperm, n);
  h.arr(f->pivflag, n);
  h.arr(f->colsuper, f->nsparse);
  h.arr(f->sfirst, ns);
  h.arr(f->swidth, ns);
  h.arr(f->snsub, ns);
  h.arr(f->sdense, ns);
  h.arr(f->sflag, ns);
  for (int s = 0; s < ns; ++s) {
    h.val((int64_t)(f->ssub[s] - f->sub));
    h.arr(f->ssub[s], f->snsub[s]);
  }
  h.val((int64_t)(f->subfree - f->sub));
  if (f->cpanel) h.arr(f->cpanel, f->nsparse);
  if (f->spanel) {
    int64_t len = 0;
    for (int s = 0; s < ns; ++s)
      if (f->swidth[s] > 1) len += 3 + f->spanel[len];
    h.arr(f->spanel, len);
  }
  if (f->dpanel) h.arr(f->dpanel, 3 + f->dpanel[0]);
  if (f->grpstart) {
    h.arr(f->grpstart, f->ngrp + 1);
    h.arr(f->grpcol, f->ngrpcol);
  }
  return h.h;
}

struct Ours {
  double ms = 1e300;
  int64_t nzl = 0;
  int nsuper = 0, firstdense = 0;
  uint64_t sum = 0;
  size_t peak = 0;
  bool ok = false;
};

/* The pattern of A·Aᵀ into a new factor object; rowwise uses At. */
symface *pattern(const Wrap &A, const Wrap &At, const Cols &a, bool rowwise, memman *mm) {
  symface *f = symface_make(1e-12, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, a.m, nullptr, mm, nullptr);
  if (!f) return nullptr;
  std::vector<int> head(a.m + 1), next(a.n + 1), pos(a.n + 1), seen(a.m + 1, 0), list(a.m + 1);
  symface_aatcount(f, A.a, rowwise ? At.a : nullptr, nullptr, nullptr, pos.data(), next.data(), head.data(),
                   seen.data(), nullptr, list.data(), 0, 1, 0, nullptr, nullptr);
  if (symface_patstarts(f, nullptr)) {
    symface_free(&f);
    return nullptr;
  }
  symface_aatpattern(f, A.a, rowwise ? At.a : nullptr, nullptr, head.data(), next.data(),
                     pos.data(), list.data(), nullptr, seen.data(), 0, 0, nullptr, nullptr);
  return f;
}

/* One timed run of our side into o (best time, results of the last run). */
void run_ours(const Wrap &A, const Wrap &At, const Cols &a, const std::vector<int> &perm,
              bool rowwise, memman *mm, Ours *o) {
  std::vector<int> work(a.m);
  const size_t held0 = held;
  peak = held;
  auto t0 = clock_type::now();
  symface *f = pattern(A, At, a, rowwise, mm);
  bool ok = f && symface_putperm(f, perm.data(), work.data()) == 0 &&
            symface_symfac(f, a.m, 1, 0, 1) == 1;
  const double ms = ms_since(t0);
  if (ok) {
    o->ms = o->ok ? std::min(o->ms, ms) : ms;
    o->sum = structure_sum(f);
    o->peak = peak - held0;
    o->nzl = f->nzl;
    o->nsuper = f->nsuper;
    o->firstdense = f->firstdense;
    o->ok = true;
  }
  symface_free(&f);
}

/* CHOLMOD's analysis of A with the permutation given; its workspace stays
 * in the common record between runs, as a caller would keep it. */
struct Peer {
  double ms = 1e300;
  double xsize = 0.0, lnz = 0.0;
  bool ok = false;
  cholmod_common c;
  cholmod_sparse *A = nullptr;
  std::vector<int> perm;

  Peer(const Cols &a, const std::vector<int> &p) : perm(p) {
    cholmod_start(&c);
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    c.supernodal = CHOLMOD_SUPERNODAL;
    A = cholmod_allocate_sparse(a.m, a.n, a.sub.size(), 1, 1, 0, CHOLMOD_PATTERN, &c);
    if (A) {
      std::copy(a.ptr.begin(), a.ptr.end(), static_cast<int *>(A->p));
      std::copy(a.sub.begin(), a.sub.end(), static_cast<int *>(A->i));
    }
  }
  ~Peer() {
    cholmod_free_sparse(&A, &c);
    cholmod_finish(&c);
  }
  void run() {
    if (!A) return;
    auto t0 = clock_type::now();
    cholmod_factor *L = cholmod_analyze_p(A, perm.data(), nullptr, 0, &c);
    const double t = ms_since(t0);
    if (L) {
      ms = std::min(ms, t);
      xsize = (double)L->xsize;
      lnz = c.lnz;
      ok = true;
      cholmod_free_factor(&L, &c);
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  const int reps = atabench::arguments(argc, argv, "scripts/bench-chol", &names);
  memman *mm = memman_make(counted_malloc, counted_free);
  printf("%-10s %7s %8s | %9s %9s %9s %6s | %11s %11s %11s | %7s %7s | %9s %16s\n", "problem",
         "m", "nnz(A)", "ours ms", "lists ms", "cholmod", "ratio", "nzl", "xsize", "lnz", "nsuper",
         "dense", "peak KB", "structure");
  double sours = 0.0, speer = 0.0, logsum = 0.0;
  int count = 0;
  for (auto &name : names) {
    Cols a;
    if (!atabench::problem(name, &a)) {
      printf("%-10s skipped\n", name.c_str());
      continue;
    }
    const Cols at = transpose(a);
    Wrap A(a, mm), At(at, mm);
    /* the order, untimed */
    std::vector<int> perm(a.m), work(a.m);
    {
      symface *f = pattern(A, At, a, true, mm);
      int nnz;
      double fl;
      if (!f || symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0,
                              -1.0, nullptr, nullptr) != 0) {
        printf("%-10s ordering failed\n", name.c_str());
        symface_free(&f);
        continue;
      }
      std::copy(f->perm, f->perm + a.m, perm.begin());
      symface_free(&f);
    }
    /* the repetitions of both sides alternate, so that a changing load
     * on the machine meets both alike */
    Ours o, ol;
    Peer p(a, perm);
    for (int k = 0; k < reps; ++k) {
      run_ours(A, At, a, perm, true, mm, &o);
      run_ours(A, At, a, perm, false, mm, &ol);
      p.run();
    }
    if (!o.ok || !p.ok) {
      printf("%-10s failed\n", name.c_str());
      continue;
    }
    printf("%-10s %7d %8zu | %9.2f %9.2f %9.2f %6.2f | %11lld %11.0f %11.0f | %7d %7d | %9zu "
           "%016llx%s\n",
           name.c_str(), a.m, a.sub.size(), o.ms, ol.ms, p.ms, o.ms / p.ms, (long long)o.nzl,
           p.xsize, p.lnz, o.nsuper, a.m - o.firstdense + 1, o.peak / 1024,
           (unsigned long long)o.sum, o.sum == ol.sum ? "" : " lists differ");
    sours += o.ms;
    speer += p.ms;
    logsum += std::log(o.ms / p.ms);
    ++count;
  }
  if (count)
    printf("%-10s %7s %8s | %9.2f %9s %9.2f %6.2f | geometric mean of the ratios %.2f\n", "total",
           "", "", sours, "", speer, sours / speer, std::exp(logsum / count));
  memman_delete(&mm);
  return 0;
}
