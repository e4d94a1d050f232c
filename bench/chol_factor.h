/* The factor object of the numeric benchmarks: normal equations M (lower
 * triangle by columns, the diagonal first) loaded into it, and the object
 * made, ordered and symbolically factored for the current team. */
#ifndef KORVA_BENCH_CHOL_FACTOR_H
#define KORVA_BENCH_CHOL_FACTOR_H

#include <vector>

#include "cpub/memman.h"
#include "kfac/symface.h"
#include "support/normal_eq.h"

namespace cholbench {

using normaleq::Lower;

inline void load(symface *f, const Lower &M) {
  symface_zeronum(f);
  for (int j = 0; j < M.n; ++j) {
    symface_adddiag(f, j, M.val[M.ptr[j]]);
    for (int q = M.ptr[j] + 1; q < M.ptr[j + 1]; ++q) insLij(f, M.sub[q], j, M.val[q]);
  }
}

/* A factor object of M's pattern: ordered (perm empty: nested dissection,
 * the order returned in perm) and symbolically factored for the current
 * team. */
inline symface *prepare(const Lower &M, memman *mm, std::vector<int> *perm) {
  const int n = M.n;
  symface *f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, n, nullptr, mm, nullptr);
  if (!f) return nullptr;
  std::vector<int> cnt(n), work(n + 1);
  for (int j = 0; j < n; ++j) cnt[j] = M.ptr[j + 1] - M.ptr[j] - 1;
  bool ok = symface_patstarts(f, cnt.data()) == 0;
  for (int j = 0; ok && j < n; ++j)
    for (int q = M.ptr[j] + 1; q < M.ptr[j + 1]; ++q) symface_addsub(f, M.sub[q], j);
  if (ok && perm->empty()) {
    int nnz;
    double fl;
    ok = symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0, -1.0,
                       nullptr, nullptr) == 0;
    if (ok) perm->assign(f->perm, f->perm + n);
  } else if (ok) {
    ok = symface_putperm(f, perm->data(), work.data()) == 0;
  }
  ok = ok && symface_symfac(f, n, 1, 1, 1) == 1;
  if (!ok) symface_free(&f);
  return f;
}

}  // namespace cholbench

#endif
