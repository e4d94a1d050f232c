/* Host allocators for tests: one that counts live blocks, and one that fails
 * at the k-th call. */
#ifndef KORVA_TESTS_ALLOC_HOOKS_H
#define KORVA_TESTS_ALLOC_HOOKS_H

#include <cstdlib>

namespace testalloc {

inline long &live() {
  static long n = 0;
  return n;
}
inline long &calls() {
  static long n = 0;
  return n;
}
inline long &fail_at() { /* 0: never fail */
  static long n = 0;
  return n;
}

inline void reset(long failat = 0) {
  live() = 0;
  calls() = 0;
  fail_at() = failat;
}

inline void *alloc(size_t bytes) {
  long c = ++calls();
  if (fail_at() != 0 && c == fail_at()) return nullptr;
  void *p = std::malloc(bytes);
  if (p) ++live();
  return p;
}

inline void release(void *p) {
  if (p) --live();
  std::free(p);
}

}  // namespace testalloc

#endif
