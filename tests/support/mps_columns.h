/* The constraint matrix A of an MPS file, plain or gzip-compressed, read
 * through KRV_readdata: free rows are left out unless asked for, so that A
 * holds only rows that bind.  Used by the LU tests and the benchmarks. */
#ifndef KORVA_TESTS_MPS_COLUMNS_H
#define KORVA_TESTS_MPS_COLUMNS_H

#include <string>
#include <vector>

#include "korva.h"

namespace mpstest {

/* A by columns: column j holds sub/val[ptr[j] .. ptr[j+1]). */
struct ColMat {
  int m = 0, n = 0;
  std::vector<int> ptr, sub;
  std::vector<double> val;
  long nnz() const { return (long)sub.size(); }
};

/* Reads A of the file (with its free rows when keepfree); false when it
 * cannot be read. */
inline bool read_columns(const std::string &path, ColMat *a, bool keepfree = false) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return false;
  bool ok = KRV_maketask(env, nullptr, 0, 0, &task) == 0 &&
            KRV_readdata(env, task, path.c_str()) == 0;
  int m = 0, n = 0, nz = 0, surp = 0;
  ok = ok && KRV_getnumcon(env, task, &m) == 0 && KRV_getnumvar(env, task, &n) == 0 &&
       KRV_getnumanz(env, task, &nz) == 0;
  std::vector<int> bk(m), pb(n), pe(n), sub(nz);
  std::vector<double> bl(m), bu(m), val(nz);
  ok = ok && (m == 0 || KRV_getboundslice(env, task, 1, 0, m, bk.data(), bl.data(), bu.data()) == 0);
  surp = nz;
  ok = ok && (n == 0 || KRV_getaslice(env, task, 0, 0, n, nz, &surp, pb.data(), pe.data(),
                                      sub.data(), val.data()) == 0);
  if (task) KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  if (!ok) return false;
  std::vector<int> row(m, -1);
  a->m = 0;
  for (int i = 0; i < m; ++i)
    if (keepfree || bk[i] != KRV_BK_FR) row[i] = a->m++;
  a->n = n;
  a->ptr.assign(1, 0);
  a->sub.clear();
  a->val.clear();
  for (int j = 0; j < n; ++j) {
    for (int k = pb[j]; k < pe[j]; ++k)
      if (row[sub[k]] >= 0) {
        a->sub.push_back(row[sub[k]]);
        a->val.push_back(val[k]);
      }
    a->ptr.push_back((int)a->sub.size());
  }
  return true;
}

}  // namespace mpstest

#endif
