/* No kernel allocates: every kernel runs on prepared data while the memory
 * manager, operator new and (outside the sanitizer builds, whose runtimes
 * own malloc) malloc count. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "cpub/memman.h"
#include "kfac/dchblas.h"
#include "support/alloc_hooks.h"

namespace {
// Counts calls of the replaced operator new, including those made by std::vector and by the
// default operator new[], which forwards here. Atomic because an allocation may come from any
// thread.
std::atomic<long> news{0};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
std::atomic<long> mallocs{0};
#endif
}  // namespace

// A zero-size request becomes one byte, because malloc(0) may return null and that would be
// mistaken for exhaustion and throw. Outside the sanitizer builds such a call raises both
// counters, as the block comes from the malloc below.
void *operator new(size_t n) {
  ++news;
  void *p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
/* The replaced operator new takes its blocks from malloc, so free is the
 * matching release; g++ cannot see that through the replacement. */
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The glibc entry points behind the public names. The replacements must forward to these, since
// calling malloc from within malloc would recurse without end.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *malloc(size_t n) {
  ++mallocs;
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s) {
  ++mallocs;
  return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n) {
  ++mallocs;
  return __libc_realloc(p, n);
}
#endif

namespace {

TEST(DchblasAlloc, NoKernelAllocates) {
  // 140 columns divide into 128 + 8 + 4, so a kernel that works by sixteens, an eight and a
  // remainder has columns for each part.
  const int k = 140, n = 40, m = 300;
  // The farthest source rows are used by the rectangle kernels, which start at row n and take m
  // rows, so they end at row 339 of 348.
  std::vector<std::vector<double>> cols(k, std::vector<double>(m + n + 8, 0.5));
  std::vector<std::vector<double>> tcols(m, std::vector<double>(2 * m + 8, 0.25));
  std::vector<const double *> L;
  std::vector<double *> C, T;
  for (auto &c : cols) L.push_back(c.data());
  for (auto &c : tcols) {
    // C and T name the same buffers, so later calls update what earlier ones wrote. That is
    // harmless here because only the counters are checked, not the values.
    C.push_back(c.data());
    T.push_back(c.data());
  }
  std::vector<double> d(k, 1.5), x(2 * m, 0.1), y(2 * m + 8, 1.0), work(4 * m + 2048);
  std::vector<int> idx(m), rel(m);
  for (int i = 0; i < m; ++i) {
    // One gap in otherwise consecutive rows: 0 to 5, then 9 to 302. The list stays strictly
    // increasing and within y.
    idx[i] = i + (i > 5 ? 3 : 0);
    rel[i] = idx[i];
  }
  double s = 0.0;
  std::vector<double *> Tmid;
  for (auto &c : tcols) Tmid.push_back(c.data() + m);
  std::vector<const double *> X(3, x.data());
  std::vector<double *> Y(3, y.data());

  testalloc::reset();
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  ASSERT_NE(mm, nullptr);
  // Baselines are read after all vectors and the manager exist, so setup costs do not count.
  // Nothing that allocates may be added between here and the checks except the kernels under test.
  long mm_calls = testalloc::calls(), mm_live = testalloc::live();
  long news0 = news;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  long mallocs0 = mallocs;
#endif

  const double *const *A = L.data();
  dchblas_dotgath(x.data(), y.data(), &s, idx.data(), m);
  dchblas_axpy(x.data(), y.data(), 0.5, m);
  dchblas_axpyscat(x.data(), y.data(), 0.5, idx.data(), m);
  dchblas_gemv(k, A, y.data(), x.data(), m, 2);
  // Optional buffers are given in some calls and null in others, to reach both ways through a
  // kernel.
  dchblas_gemvscat(k, A, y.data(), x.data(), idx.data(), m, work.data());
  dchblas_gemvscat(20, A, y.data(), x.data(), idx.data(), m, nullptr);
  dchblas_cholcol(k, A, y.data(), m);
  dchblas_gemvt(A, x.data(), y.data(), k, m);
  dchblas_gemvt_gath_drv(A, x.data(), y.data(), idx.data(), k, 200, work.data());
  dchblas_gemvtm_drv(A, X.data(), Y.data(), 3, k, m);
  dchblas_gemvtm_gath_drv(A, X.data(), Y.data(), idx.data(), 3, k, 200, work.data(), (int)work.size());
  dchblas_ldlcolx(k, A, y.data(), d.data(), m, 3, 1);
  dchblas_ldlrect_u16(32, n, A, A, C.data(), d.data(), m, n, 0, n);
  dchblas_ldlrect_u8(8, n, A, A, C.data(), d.data(), m, n, 0, n);
  dchblas_ldlrect_rem(5, n, A, A, C.data(), d.data(), m, n, 0, n);
  dchblas_gemm(k, n, A, A, C.data(), m, work.data());
  dchblas_gemm_u8(8, n, A, A, C.data(), m, 0, 0, 0);
  dchblas_ldlgemm_u16(128, n, A, A, C.data(), d.data(), m, 0, 0, 0, work.data());
  dchblas_ldlgemm_u8(8, n, A, A, C.data(), d.data(), m, 0, 0);
  dchblas_ldlgemm_rem(6, n, A, A, C.data(), d.data(), m, 0, 0);
  dchblas_syr1(n, x.data(), T.data(), 2.0, m);
  dchblas_ger1(n, x.data(), C.data(), 2.0, m + n, m);
  dchblas_ldlsyrk(k, n, A, T.data(), d.data(), m, 0, work.data());
  dchblas_ldlsyrk(k, n, A, T.data(), d.data(), m, 0, nullptr);
  dchblas_ldlscat(k, n, A, T.data(), d.data(), rel.data(), m, (int)work.size(), work.data(), work.data());
  dchblas_ldlscat(100, n, A, T.data(), d.data(), rel.data(), m, 0, nullptr, work.data());
  dchblas_ldlscat(100, n, A, T.data(), d.data(), rel.data(), m, 0, nullptr, nullptr);
  dchblas_ldlscat(1, n, A, T.data(), d.data(), rel.data(), m, 0, nullptr, nullptr);
  dchblas_cholscat_rem(7, n, A, Tmid.data(), idx.data(), 100, 10);

  // Releases never lower this count, so a kernel that allocates and frees again before returning
  // still fails.
  EXPECT_EQ(news, news0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_EQ(mallocs, mallocs0);
#endif
  EXPECT_EQ(testalloc::calls(), mm_calls);
  EXPECT_EQ(testalloc::live(), mm_live);
  memman_delete(&mm);
  // An absolute zero rather than the baseline: deleting the manager must also return what its
  // creation took.
  EXPECT_EQ(testalloc::live(), 0);
}

}  // namespace
