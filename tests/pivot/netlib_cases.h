/* The Netlib LP sets of the simplex tests: the cases of OPTIMA.tsv and
 * REFERENCE.tsv, reading a file into an Lp, and the independent check of a
 * returned basis (refactored here, x_B and y recomputed from it). */
#ifndef KORVA_TESTS_PIVOT_NETLIB_CASES_H
#define KORVA_TESTS_PIVOT_NETLIB_CASES_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "prisim_support.h"

namespace simtest {

inline const std::string NETLIB = KORVA_SHARED_DATA "/netlib";

struct Ref {
  double obj = 0.0;
  double tol = 1e-8;
};

inline std::vector<std::vector<std::string>> read_tsv(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string c;
    while (std::getline(s, c, '\t')) cells.push_back(c);
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin()); /* header */
  return rows;
}

/* name -> reference objective of a REFERENCE.tsv */
inline std::map<std::string, Ref> references(const std::string &dir) {
  std::map<std::string, Ref> m;
  for (auto &r : read_tsv(dir + "/REFERENCE.tsv")) {
    if (r.size() < 4 || r[2].empty()) continue;
    Ref ref;
    ref.obj = std::stod(r[2]);
    if (r[3].rfind("published(", 0) == 0) ref.tol = 1e-6;
    m[r[0]] = ref;
  }
  return m;
}

struct Case {
  std::string dir;   /* "", "kennington" or "infeas" */
  std::string name;
  int mode;          /* 0 slack basis with pricing 3, 1 crash basis with pricing 1 */
};

inline void PrintTo(const Case &c, std::ostream *os) {
  *os << (c.dir.empty() ? "" : c.dir + "/") << c.name << (c.mode ? " crash" : " slack");
}

/* LPs that take the primal simplex minutes each; bench/primal_bench runs
 * them. */
inline const char *const SLOW[] = {"dfl001", "qap12", "qap15"};

inline std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  std::string s = (info.param.dir.empty() ? "" : info.param.dir + "_") + info.param.name +
                  (info.param.mode ? "_crash" : "_slack");
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

inline bool release_build() {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

inline long file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

/* Modes of the k-th LP of a default suite: both in a release build; in a
 * sanitizer or debug build one, in turn, and none for the LPs that take
 * that build minutes (their release runs stay). */
inline const char *const HEAVY_DEBUG[] = {"klein2", "qap8"};

inline std::vector<int> modes(const std::string &name, size_t k, bool all) {
  if (all || release_build()) return {0, 1};
  if (std::find(std::begin(HEAVY_DEBUG), std::end(HEAVY_DEBUG), name) != std::end(HEAVY_DEBUG))
    return {};
  return {(int)(k % 2)};
}

/* The LPs of OPTIMA.tsv, all or those with at most 10,000 nonzeros. */
inline std::vector<Case> optimal_cases(bool all) {
  std::vector<Case> v;
  size_t k = 0;
  for (auto &r : read_tsv(NETLIB + "/OPTIMA.tsv")) {
    if (r.size() < 5) continue;
    if (!all && std::stol(r[4]) > 10000) continue;
    if (std::find(std::begin(SLOW), std::end(SLOW), r[0]) != std::end(SLOW)) continue;
    for (int mode : modes(r[0], k++, all)) v.push_back({"", r[0], mode});
  }
  if (all)
    for (auto &r : read_tsv(NETLIB + "/kennington/REFERENCE.tsv"))
      for (int mode : {0, 1}) v.push_back({"kennington", r[0], mode});
  return v;
}

inline std::vector<Case> infeasible_cases(bool all) {
  std::vector<Case> v;
  size_t k = 0;
  for (auto &r : read_tsv(NETLIB + "/infeas/REFERENCE.tsv")) {
    if (!all && file_size(NETLIB + "/infeas/" + r[0] + ".mps.gz") >= 100 * 1024) continue;
    for (int mode : modes(r[0], k++, all)) v.push_back({"infeas", r[0], mode});
  }
  return v;
}

struct Netlib {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  memman *mm = nullptr;
  Lp lp;
  bool ok = false;
  explicit Netlib(const Case &c) {
    std::string path = NETLIB + "/" + (c.dir.empty() ? "" : c.dir + "/") + c.name + ".mps.gz";
    if (access(path.c_str(), R_OK) != 0) return;
    KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KRV_maketask(env, nullptr, 0, 0, &task);
    if (KRV_readdata(env, task, path.c_str()) != 0) return;
    lp = lp_from_task(task);
    mm = memman_make(malloc, free);
    ok = true;
  }
  ~Netlib() {
    if (mm) memman_delete(&mm);
    if (task) KRV_deletetask(env, &task);
    if (env) KRV_deleteenv(&env);
  }
};

inline double reldiff(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

/* Refactors a returned basis, recomputes x_B and y from it and checks an
 * optimum against them: bounds, reduced-cost signs and the objective. */
template <class Run>
void check_basis(const Lp &lp, const Run &r, memman *mm, const Ref &ref) {
  const int m = lp.m, n = lp.n;
  /* the keys name exactly the entries of the basis list */
  std::vector<int> kc(m, 0), kx(n, 0);
  for (int k = 0; k < m; ++k) {
    const basis &e = r.bas[k];
    ASSERT_NE(e.vt, PIV_ART) << "artificial at " << k;
    (e.vt == PIV_SLK ? kc[e.j] : kx[e.j])++;
  }
  for (int i = 0; i < m; ++i) ASSERT_EQ(kc[i], r.skc[i] == 1 ? 1 : 0) << "row " << i;
  for (int j = 0; j < n; ++j) ASSERT_EQ(kx[j], r.skx[j] == 1 ? 1 : 0) << "column " << j;

  spmat *a = pivtest::make_spmat(mm, lp.colmat());
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, m, m, &lf), 0);
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m);
  ASSERT_EQ(pivlp_factor1(nullptr, m, m, nullptr, nullptr, a, 1, r.bas.data(), lf, (int)iw.size(),
                          iw.data(), (int)rw.size(), rw.data()),
            0);
  int rank = 0;
  lu_getrank(lf, &rank);
  ASSERT_EQ(rank, m);

  /* B·x_B = xc_N - A_N·xx_N, with one step of refinement on the residual
   * A·xx - xc */
  std::vector<double> xx = r.xx, xc = r.xc;
  for (int k = 0; k < m; ++k) (r.bas[k].vt == PIV_SLK ? xc[r.bas[k].j] : xx[r.bas[k].j]) = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> rhs = lp.times(xx), dxb(m, 0.0);
    for (int i = 0; i < m; ++i) rhs[i] = xc[i] - rhs[i];
    ASSERT_EQ(lu_ftran(lf, rhs.data(), dxb.data()), 0);
    for (int k = 0; k < m; ++k) (r.bas[k].vt == PIV_SLK ? xc[r.bas[k].j] : xx[r.bas[k].j]) += dxb[k];
  }
  double pviol = 0.0;
  auto bound = [&](int bk, double l, double u, double v) {
    if (haslo(bk)) pviol = std::max(pviol, (l - v) / std::max(1.0, std::fabs(l)));
    if (hasup(bk)) pviol = std::max(pviol, (v - u) / std::max(1.0, std::fabs(u)));
  };
  for (int i = 0; i < m; ++i) bound(lp.bkc[i], lp.blc[i], lp.buc[i], xc[i]);
  for (int j = 0; j < n; ++j) bound(lp.bkx[j], lp.blx[j], lp.bux[j], xx[j]);
  EXPECT_LE(pviol, 1e-9) << "bound violation";

  /* B'·y = c_B, refined once */
  std::vector<double> y(m, 0.0);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> res(m), dy(m, 0.0), aty = lp.ttimes(y);
    for (int k = 0; k < m; ++k) {
      const basis &e = r.bas[k];
      res[k] = e.vt == PIV_SLK ? lp.cc[e.j] + y[e.j] : lp.c[e.j] - aty[e.j];
    }
    ASSERT_EQ(lu_btran(lf, res.data(), dy.data()), 0);
    for (int i = 0; i < m; ++i) y[i] += dy[i];
  }
  double cscale = 1.0;
  for (int j = 0; j < n; ++j) cscale = std::max(cscale, std::fabs(lp.c[j]));
  std::vector<double> d = lp.ttimes(y);
  double dviol = 0.0;
  auto sign = [&](int sk, double dj) {
    if (sk == 3 || sk == 1) dviol = std::max(dviol, -dj);
    if (sk == 4 || sk == 1) dviol = std::max(dviol, dj);
    if (sk == 0 || sk == 2 || sk == 7) dviol = std::max(dviol, std::fabs(dj));
  };
  for (int i = 0; i < m; ++i) sign(r.skc[i], (lp.cc[i] + y[i]) / cscale);
  for (int j = 0; j < n; ++j) sign(r.skx[j], (lp.c[j] - d[j]) / cscale);
  EXPECT_LE(dviol, 1e-9) << "reduced-cost sign violation";

  double pobj = lp.cfix;
  for (int i = 0; i < m; ++i) pobj += lp.cc[i] * xc[i];
  for (int j = 0; j < n; ++j) pobj += lp.c[j] * xx[j];
  EXPECT_LE(reldiff(pobj, ref.obj), ref.tol) << pobj << " vs " << ref.obj;
  lu_free(&lf);
  spmat_free(&a);
}


}  // namespace simtest

#endif
