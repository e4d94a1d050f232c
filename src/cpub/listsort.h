/* Sorting of a singly linked list of integers held in link arrays, in
 * place: a bottom-up merge sort, O(k log k) link steps for k elements, no
 * work space.  Elements are ordered by their own values, descending: the
 * order of a list built by prepending ascending elements, as the serial
 * walks of the factorization mostly build theirs. */
#ifndef KORVA_CPUB_LISTSORT_H
#define KORVA_CPUB_LISTSORT_H

#include <cstdint>

/* The list from first, next(e) the link of e (an lvalue), nil its end;
 * returns the new first element. */
template <class Next>
inline int32_t listsort(int32_t first, Next next, int32_t nil) {
  if (first == nil || next(first) == nil) return first;
  for (int size = 1;; size *= 2) {
    int32_t p = first, tail = nil;
    int merges = 0;
    first = nil;
    while (p != nil) {
      ++merges;
      int32_t q = p;
      int np = 0, nq = size;
      while (np < size && q != nil) ++np, q = next(q);
      while (np > 0 || (nq > 0 && q != nil)) {
        int32_t e;
        if (np > 0 && (nq == 0 || q == nil || p >= q)) {
          e = p, p = next(p), --np;
        } else {
          e = q, q = next(q), --nq;
        }
        if (tail != nil)
          next(tail) = e;
        else
          first = e;
        tail = e;
      }
      p = q;
    }
    next(tail) = nil;
    if (merges <= 1) return first;
  }
}

#endif
