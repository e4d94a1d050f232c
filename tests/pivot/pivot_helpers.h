/* Shared helpers of the basis tests: A as a sparse matrix record and the
 * basis matrix of a basis list as a test matrix. */
#ifndef KORVA_TESTS_PIVOT_HELPERS_H
#define KORVA_TESTS_PIVOT_HELPERS_H

#include <vector>

#include "pivot/pivlp.h"
#include "support/lu_testmat.h"
#include "support/mps_columns.h"
#include "support/netlib_basis.h"

namespace pivtest {

using basistest::make_spmat;

inline mpstest::ColMat from_columns(int m, const std::vector<std::vector<std::pair<int, double>>> &c) {
  mpstest::ColMat a;
  a.m = m;
  a.n = (int)c.size();
  a.ptr.assign(1, 0);
  for (auto &col : c) {
    for (auto &e : col) {
      a.sub.push_back(e.first);
      a.val.push_back(e.second);
    }
    a.ptr.push_back((int)a.sub.size());
  }
  return a;
}

/* B of a basis list: column k is entry k. */
inline lutest::Mat basis_matrix(const mpstest::ColMat &a, const basis *bas, int m) {
  lutest::Mat B(m);
  for (int k = 0; k < m; ++k) {
    if (bas[k].vt == PIV_STR) {
      for (int q = a.ptr[bas[k].j]; q < a.ptr[bas[k].j + 1]; ++q) B.add(a.sub[q], k, a.val[q]);
    } else {
      B.add(bas[k].j, k, bas[k].vt == PIV_SLK ? -1.0 : 1.0);
    }
  }
  return B;
}

}  // namespace pivtest

#endif
