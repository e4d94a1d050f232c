/* Threaded weighted diagonal-block update of a lower trapezoid: the whole
 * update split by the rows of every column, and its 16-, 8- and 1..7-column
 * parts split by target columns over the block and by rows below it. */
#include "kfac/dchblas.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

namespace {

enum class Part { U16, U8, Rem };

/* Phase 1 piece: columns [b, b+n) cut off at row ntop. */
template <Part P>
inline void part_block(int nsrc, int n, const double *const *src, double *const *dst, const double *d, int rows,
                       int off, double *scratch) {
  if (P == Part::U16) dchblas_ldlsyrk_u16(nsrc, n, src, dst, d, rows, off, scratch);
  if (P == Part::U8) dchblas_ldlsyrk_u8(nsrc, n, src, dst, d, rows, off);
  if (P == Part::Rem) dchblas_ldlsyrk_rem(nsrc, n, src, dst, d, rows, off);
}

/* Phase 2 piece: rows [ndst+a, ndst+a+l) below the block, all columns. */
template <Part P>
inline void part_rect(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d, int l,
                      int off, int a) {
  if (P == Part::U16) dchblas_ldlrect_u16(nsrc, ndst, src, src, dst, d, l, off + ndst + a, off, ndst + a);
  if (P == Part::U8) dchblas_ldlrect_u8(nsrc, ndst, src, src, dst, d, l, off + ndst + a, off, ndst + a);
  if (P == Part::Rem) dchblas_ldlrect_rem(nsrc, ndst, src, src, dst, d, l, off + ndst + a, off, ndst + a);
}

/* Phase 1 writes rows < ntop = ndst and phase 2 rows >= ndst whenever there
 * is a phase 2, so a thread moves on without waiting for the others. */
template <Part P>
void syrk_part(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d, int nrow,
               int off, double *work) {
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  int32_t ntop = parblas_ntop(t, ndst, nrow);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    double *scratch = parblas_slice(work, i);
    auto rule = [&](int32_t next) { return parblas_panel(ndst, nrow, next, t); };
    int32_t b, cnt;
    while ((cnt = parblas_draw(t, &counter, ndst, rule, &b)) > 0)
      part_block<P>(nsrc, cnt, src, dst + b, d, ntop - b, off + b, scratch);
    if (ntop < nrow) {
      int32_t a, l = parblas_share(nrow - ndst, t, i, &a);
      if (l > 0) part_rect<P>(nsrc, ndst, src, dst, d, l, off, a);
    }
  };
  parblas_region(t, body);
}

}  // namespace

void parblas_ldlsyrk(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d, int nrow,
                     int off, double *work) {
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  /* no lock and no barrier: the slices of a column never overlap, and
   * sources and weights are only read */
  auto body = [&](int32_t i) {
    for (int j = 0; j < ndst; ++j) {
      int32_t a, l = parblas_share(nrow - j, t, i, &a);
      if (l > 0) dchblas_ldlcolx(nsrc, src, dst[j] + a, d, l, off + j + a, off + j);
    }
  };
  parblas_region(t, body);
}

void parblas_ldlsyrk_u16(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off, double *work) {
  syrk_part<Part::U16>(nsrc, ndst, src, dst, d, nrow, off, work);
}

void parblas_ldlsyrk_u8(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                        int nrow, int off) {
  syrk_part<Part::U8>(nsrc, ndst, src, dst, d, nrow, off, nullptr);
}

void parblas_ldlsyrk_rem(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off) {
  syrk_part<Part::Rem>(nsrc, ndst, src, dst, d, nrow, off, nullptr);
}
