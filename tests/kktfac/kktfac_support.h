/* Matrices for the KKT factorization tests: test-owned sparse matrices with
 * values, the prepared constraint matrices of Netlib problems, and an
 * independent symbolic elimination of the augmented system. */
#ifndef KORVA_TESTS_KKTFAC_SUPPORT_H
#define KORVA_TESTS_KKTFAC_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpub/spmat.h"
#include "kfac/kktfac.h"
#include "kfac/sorder1_support.h"
#include "kfac/symface_support.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "optimize/optdat.h"

namespace kkttest {

using Entry = std::pair<int, double>;
using Vecs = std::vector<std::vector<Entry>>;

/* A sparse matrix held by the test: nvec vectors of length vlen; the
 * record comes from mm, the arrays are the test's. */
struct Sp {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *a = nullptr;
  Sp(const Vecs &v, int vlen, memman *mm, int nvec = -1) {
    if (nvec < 0) nvec = (int)v.size();
    for (int k = 0; k < nvec; ++k) {
      ptrb.push_back((int32_t)sub.size());
      if (k < (int)v.size())
        for (auto &e : v[k]) {
          sub.push_back(e.first);
          val.push_back(e.second);
        }
      ptre.push_back((int32_t)sub.size());
    }
    if (sub.empty()) sub.push_back(0), val.push_back(0.0);
    if (ptrb.empty()) ptrb.push_back(0), ptre.push_back(0);
    a = spmat_makewrap(mm, nullptr, std::max(nvec, 1), std::max(vlen, 1), nvec, vlen, 0,
                       (int)sub.size(), ptrb.data(), ptre.data(), sub.data(), val.data());
  }
  Sp(const Sp &) = delete;
  Sp &operator=(const Sp &) = delete;
  ~Sp() { spmat_free(&a); }
};

/* A by columns (m rows, n columns), each column ascending. */
struct Amat {
  int m = 0, n = 0;
  Vecs cols;
  Vecs rows() const {
    Vecs r(m);
    for (int j = 0; j < n; ++j)
      for (auto &e : cols[j]) r[e.first].push_back({j, e.second});
    return r;
  }
};

/* A of the prepared primal form of a problem of the shared data
 * (netlib/, then netlib/kennington/); false when the file is missing. */
inline bool netlibA(const std::string &name, Amat *out) {
  const std::string base = std::string(KORVA_SHARED_DATA) + "/netlib/";
  std::string path = base + name + ".mps.gz";
  if (FILE *f = fopen(path.c_str(), "rb"))
    fclose(f);
  else
    path = base + "kennington/" + name + ".mps.gz";
  if (FILE *f = fopen(path.c_str(), "rb"))
    fclose(f);
  else
    return false;
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  EXPECT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  testing::internal::CaptureStdout();
  const int r = KRV_readdata(env, task, path.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0) << path;
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
  EXPECT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  spmat aview{};
  optprob prob{};
  KRV_getoptprob(task, &aview, &prob);
  EXPECT_EQ(spmat_transpose(prob.a, nullptr, 0, 0, &prob.at), 1);
  optpar par{};
  KRV_setipmopt(task, &par);
  optitrsol itr{};
  itr.memman = prob.memman;
  itr.errhdl = prob.errhdl;
  itr.numcon = itr.maxnumcon = task->numcon;
  itr.numvar = itr.maxnumvar = task->numvar;
  EXPECT_EQ(KRV_getsolptrs(task, KRV_SOL_ITR, &itr.prosta, &itr.solsta, &itr.skc, &itr.skx,
                           nullptr, &itr.xc, &itr.xx, &itr.y, &itr.slc, &itr.suc, &itr.slx,
                           &itr.sux, nullptr),
            0);
  optprep *q = nullptr;
  EXPECT_EQ(opt_prepare(&par, &prob, &itr, nullptr, &q), 0);
  bool ok = q != nullptr;
  if (ok) {
    out->m = q->rnumcon;
    out->n = q->rnumvar;
    out->cols.assign(out->n, {});
    for (int j = 0; j < out->n; ++j) {
      for (int32_t k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k)
        out->cols[j].push_back({q->a->sub[k], q->a->val[k]});
      std::sort(out->cols[j].begin(), out->cols[j].end());
    }
    opt_freeprep(&q);
  }
  spmat_free(&prob.at);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return ok;
}

/* The structure handed to a type-2 set-up: H triples, R by rows. */
struct Extra {
  std::vector<int> qi, qj;
  Vecs R; /* empty: no R */
};

/* nh random off-diagonal H triples (some repeated, both orientations) and,
 * with withR, an R that holds half of A's entries (by row) and as many new
 * ones. */
inline Extra randomExtra(const Amat &A, int nh, bool withR, unsigned seed) {
  std::mt19937 rng(seed);
  Extra x;
  if (A.n >= 2)
    for (int k = 0; k < nh; ++k) {
      int i = (int)(rng() % A.n), j = (int)(rng() % A.n);
      if (i == j) j = (i + 1) % A.n;
      x.qi.push_back(i);
      x.qj.push_back(j);
      if (k % 7 == 0) { /* a repeat, the other way round */
        x.qi.push_back(j);
        x.qj.push_back(i);
      }
    }
  if (withR) {
    x.R.assign(A.m, {});
    Vecs rows = A.rows();
    for (int i = 0; i < A.m; ++i) {
      std::set<int> cols;
      for (auto &e : rows[i])
        if (rng() % 2) cols.insert(e.first);
      const size_t extra = rows[i].size() / 2;
      for (size_t k = 0; k < extra && A.n > 0; ++k) cols.insert((int)(rng() % A.n));
      for (int j : cols) x.R[i].push_back({j, 0.5});
    }
  }
  return x;
}

/* The graph of the augmented matrix: H among the variables, A ∪ R at
 * (n+i, j). */
inline sordtest::Graph augmentedGraph(const Amat &A, const Extra &x) {
  sordtest::Graph g(A.n + A.m);
  for (size_t k = 0; k < x.qi.size(); ++k) g.edge(x.qi[k], x.qj[k]);
  for (int j = 0; j < A.n; ++j)
    for (auto &e : A.cols[j]) g.edge(A.n + e.first, j);
  for (int i = 0; i < (int)x.R.size(); ++i)
    for (auto &e : x.R[i]) g.edge(A.n + i, e.first);
  return g;
}

/* Rows (factor positions, ascending) of column k of the factor's L. */
inline std::vector<int> factorcol(const symface *f, int k) {
  int cnt = 0;
  symface_getcol(f, k, nullptr, &cnt, nullptr, nullptr);
  std::vector<int> r(cnt > 0 ? cnt : 1);
  symface_getcol(f, k, nullptr, &cnt, r.data(), nullptr);
  r.resize(cnt);
  r.erase(std::remove(r.begin(), r.end(), k), r.end());
  std::sort(r.begin(), r.end());
  return r;
}

/* Every edge of g lies in the factor's structure, and the structure holds
 * the exact L of the elimination of g under the factor's permutation. */
inline ::testing::AssertionResult holdsPattern(const symface *f, const sordtest::Graph &g) {
  const int n = g.n;
  const int32_t *perm = symface_getperm(f), *iperm = symface_getiperm(f);
  std::vector<std::vector<int>> stored(n);
  for (int k = 0; k < n; ++k) stored[k] = factorcol(f, k);
  for (int p = 0; p < n; ++p)
    for (int q : g.adj[p]) {
      const int a = std::min(iperm[p], iperm[q]), b = std::max(iperm[p], iperm[q]);
      if (!std::binary_search(stored[a].begin(), stored[a].end(), b))
        return ::testing::AssertionFailure() << "entry (" << p << "," << q << ") is not stored";
    }
  const auto L = symtest::exactL(g, std::vector<int>(perm, perm + n));
  for (int k = 0; k < n; ++k)
    if (!std::includes(stored[k].begin(), stored[k].end(), L[k].begin(), L[k].end()))
      return ::testing::AssertionFailure() << "column " << k << " misses entries of L";
  return ::testing::AssertionSuccess();
}

/* The thread count of the calling thread's pool (t = 1: none). */
inline void use_threads(int t) {
  ASSERT_EQ(kopenmp_setnumthreads(1), 1);
  if (t > 1) {
    ASSERT_EQ(kopenmp_setnumthreads(t), t);
  }
  ASSERT_EQ(kopenmp_numthreads(), t);
}

struct PoolGuard {
  ~PoolGuard() { kthread_stop(); }
};

/* One type-2 set-up of A with x; form 0 gives acol and arow, 1 acol
 * alone, 2 arow alone.  The object stays in kk. */
struct Setup {
  kkttest::Sp acol, arow, R;
  Setup(const Amat &A, const Extra &x, memman *mm)
      : acol(A.cols, A.m, mm), arow(A.rows(), A.n, mm), R(x.R, A.n, mm, x.R.empty() ? 0 : A.m) {}
  int run(kktfac *kk, const Extra &x, int form = 0) {
    return kktfac_autosetup(kk, nullptr, (int)x.qi.size(), x.qi.data(), x.qj.data(), nullptr,
                            nullptr, nullptr, nullptr, x.R.empty() ? nullptr : R.a, nullptr, 0,
                            form == 2 ? nullptr : acol.a, form == 1 ? nullptr : arow.a, nullptr,
                            nullptr, nullptr);
  }
};

}  // namespace kkttest

#endif
