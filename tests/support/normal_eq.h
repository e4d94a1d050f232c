/* The normal equations M = A·D·Aᵀ + 1e-8·(max diagonal)·I of a sparse A,
 * D uniform in [0.5, 2] from a fixed seed: the matrices on which the sparse
 * Cholesky factorization is tested and measured. */
#ifndef KORVA_TESTS_NORMAL_EQ_H
#define KORVA_TESTS_NORMAL_EQ_H

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace normaleq {

/* The lower triangle of M by columns: rows ascending, the diagonal first. */
struct Lower {
  int n = 0;
  std::vector<int> ptr, sub;
  std::vector<double> val;
};

/* A: m rows, nc columns, column j in sub/val[ptr[j] .. ptr[j+1]). */
inline Lower make(int m, int nc, const std::vector<int> &ptr, const std::vector<int> &sub,
                  const std::vector<double> &val, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  std::vector<double> d(nc);
  for (auto &x : d) x = u(rng);
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  for (int j = 0; j < nc; ++j)
    for (int q = ptr[j]; q < ptr[j + 1]; ++q) rows[sub[q]].push_back({j, val[q]});
  Lower M;
  M.n = m;
  M.ptr.push_back(0);
  std::vector<double> w(m, 0.0);
  std::vector<char> seen(m, 0);
  std::vector<int> list;
  double maxd = 0.0;
  for (int r = 0; r < m; ++r) {
    list.clear();
    seen[r] = 1;
    list.push_back(r);
    for (auto &e : rows[r]) {
      const int j = e.first;
      for (int q = ptr[j]; q < ptr[j + 1]; ++q) {
        const int i = sub[q];
        if (i < r) continue;
        if (!seen[i]) {
          seen[i] = 1;
          list.push_back(i);
        }
        w[i] += e.second * d[j] * val[q];
      }
    }
    std::sort(list.begin() + 1, list.end());
    maxd = std::max(maxd, w[r]);
    for (int i : list) {
      M.sub.push_back(i);
      M.val.push_back(w[i]);
      w[i] = 0.0;
      seen[i] = 0;
    }
    M.ptr.push_back((int)M.sub.size());
  }
  for (int r = 0; r < m; ++r) M.val[M.ptr[r]] += 1e-8 * maxd;
  return M;
}

}  // namespace normaleq

#endif
