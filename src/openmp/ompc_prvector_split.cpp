/* When to go threaded, and how the work is split. */
#include "openmp/kopenmp.h"
#include "openmp/ompc_prvector.h"

int par_use(int kind, int32_t n) {
  if (kind <= 0) return 0;
  if (kopenmp_numthreads() <= 1) return 0;
  return kind >= 2 || n >= PAR_VECTOR_MIN;
}

void par_share(int32_t n, int32_t t, int32_t k, int32_t *first, int32_t *last) {
  int32_t q = n / t;
  int32_t r0 = t - n % t;
  if (k < r0) {
    *first = k * q;
    *last = *first + q;
  } else {
    *first = k * q + (k - r0);
    *last = *first + q + 1;
  }
}

int32_t par_chunk(int32_t nvec, int32_t e, int32_t t) {
  if (e >= nvec) return 0;
  /* a quarter of the remaining work per thread, plus one */
  return (nvec - e) / (4 * t) + 1;
}
