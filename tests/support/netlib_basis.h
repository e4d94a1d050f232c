/* Bases drawn from a constraint matrix: structural columns offered in
 * random order, in chunks, completed by lu_extendbasis; a chunk that makes
 * the set dependent is halved until its dependent columns are found and
 * left out.  Shared by the basis tests and the LU benchmark. */
#ifndef KORVA_TESTS_NETLIB_BASIS_H
#define KORVA_TESTS_NETLIB_BASIS_H

#include <algorithm>
#include <random>
#include <vector>

#include "pivot/pivlp.h"
#include "support/mps_columns.h"

namespace basistest {

/* An m x n matrix by columns as a sparse matrix record (NULL on failure). */
inline spmat *make_spmat(memman *mm, const mpstest::ColMat &a) {
  spmat *s = spmat_make(mm, nullptr, a.n, a.m);
  if (!s) return nullptr;
  if (!spmat_alloc(s, (int)std::max<long>(a.nnz(), 1))) {
    spmat_free(&s);
    return nullptr;
  }
  for (int j = 0; j < a.n; ++j) {
    s->ptrb[j] = a.ptr[j];
    s->ptre[j] = a.ptr[j + 1];
  }
  for (long k = 0; k < a.nnz(); ++k) {
    s->sub[k] = a.sub[k];
    s->val[k] = a.val[k];
  }
  s->ffree = (int)a.nnz();
  return s;
}

struct BasisMaker {
  memman *mm;
  const mpstest::ColMat &A;
  spmat *a;
  std::vector<basis> bas;
  int nb = 0;
  int bad = 0;  /* answers other than 0 and 12, or a list changed by a refusal */
  lufactor *lf = nullptr; /* kept across the calls, so its store grows once */
  std::vector<int> iw;
  std::vector<double> rw;
  BasisMaker(memman *mm_, const mpstest::ColMat &A_, spmat *a_)
      : mm(mm_), A(A_), a(a_), bas(A_.m), iw(11 * A_.m + 2), rw(2 * A_.m) {
    lu_make(mm, nullptr, A.m, A.m, &lf);
  }
  ~BasisMaker() { lu_free(&lf); }
  BasisMaker(const BasisMaker &) = delete;
  BasisMaker &operator=(const BasisMaker &) = delete;

  bool fits(const std::vector<int> &chunk) {
    if (nb + (int)chunk.size() > A.m) return false;
    for (size_t k = 0; k < chunk.size(); ++k) bas[nb + k] = basis{PIV_STR, chunk[k]};
    std::vector<basis> save(bas.begin(), bas.begin() + nb + chunk.size());
    int r = lu_extendbasis(mm, nullptr, A.m, a, nb + (int)chunk.size(), bas.data(), lf,
                           (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    if (r != 0 && r != 12) ++bad;
    if (r == 12)
      for (size_t k = 0; k < save.size(); ++k)
        if (bas[k].vt != save[k].vt || bas[k].j != save[k].j) ++bad;
    return r == 0;
  }
  void add(const std::vector<int> &chunk) {
    if (chunk.empty()) return;
    if (fits(chunk)) {
      nb += (int)chunk.size();
      return;
    }
    if (chunk.size() == 1) return;
    size_t h = chunk.size() / 2;
    add(std::vector<int>(chunk.begin(), chunk.begin() + h));
    add(std::vector<int>(chunk.begin() + h, chunk.end()));
  }
  /* Up to frac*m structurals drawn with the seed, then completed. */
  bool make(unsigned seed, double frac) {
    std::mt19937 g(seed);
    std::vector<int> cols(A.n);
    for (int j = 0; j < A.n; ++j) cols[j] = j;
    std::shuffle(cols.begin(), cols.end(), g);
    int want = std::min(A.n, (int)(frac * A.m));
    const int chunk = std::max(1, want / 8);
    for (int k = 0; k < want && nb < want; k += chunk)
      add(std::vector<int>(cols.begin() + k, cols.begin() + std::min(want, k + chunk)));
    return fits({});
  }
};

}  // namespace basistest

#endif
