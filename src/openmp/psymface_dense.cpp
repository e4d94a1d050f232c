/* Threaded fill of the factor's dense (Schur) value lists: the slots are
 * independent (each writes its own list and weight sign), so they are
 * drawn in chunks and each thread scatters into its own work vector. */
#include <algorithm>
#include <atomic>

#include "kfac/kktfac_int.h"
#include "openmp/parblas_int.h"
#include "openmp/psymface.h"

int psymface_filldense(symface *f, const spmat *A, const spmat *G, const double *d,
                       const double *g, double *work, int divide) {
  const int32_t nd = f->ndense, T = std::max(kopenmp_numthreads(), 1);
  const int64_t order = f->n;
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    double *w = work + order * t;
    int32_t at = 0;
    for (int32_t c; (c = parblas_draw(T, &counter, nd,
                                      [&](int32_t next) { return (nd - next) / (T * 20) + 1; },
                                      &at)) > 0;)
      for (int32_t k = at; k < at + c; ++k) kktfac_denseslot(f, A, G, d, g, k, w, divide);
  };
  parblas_region(T, body);
  return 0;
}
