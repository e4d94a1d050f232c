/* Helpers of the solution file tests: the fixture task, the expected text
 * of a table row composed from the file's formats, and solutions put from
 * a seeded generator. */
#ifndef KORVA_TESTS_KORVA_SOL_FILES_H
#define KORVA_TESTS_KORVA_SOL_FILES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "task_fixture.h"
#include "temp_files.h"

namespace solfiles {

inline bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
inline bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

inline std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char *f, ...) {
  va_list ap;
  va_start(ap, f);
  const int n = vsnprintf(nullptr, 0, f, ap);
  va_end(ap);
  std::string s((size_t)n + 1, '\0');
  va_start(ap, f);
  vsnprintf(&s[0], s.size(), f, ap);
  va_end(ap);
  s.pop_back();
  return s;
}

/* One table row as the file's formats give it. */
inline std::string row(int i, const std::string &name, int w, const char *key, double x, int bk,
                       double bl, double bu, const std::vector<double> &duals) {
  std::string s = fmt("%-6d %-*s %-2s %-18.8e", i + 1, w, name.c_str(), key, x);
  s += haslo(bk) ? fmt(" %-18.8e", bl) : fmt(" %-18s", "NONE");
  s += hasup(bk) ? fmt(" %-18.8e", bu) : fmt(" %-18s", "NONE");
  for (double d : duals) s += fmt(" %-18.8e", d);
  return s + "\n";
}

inline std::string columns(int w, bool duals, bool conic) {
  std::string s = fmt("%-6s %-*s %-2s %-18s %-18s %-18s", "INDEX", w, "NAME", "AT", "ACTIVITY",
                      "LOWER LIMIT", "UPPER LIMIT");
  if (duals) s += fmt(" %-18s %-18s", "DUAL LOWER", "DUAL UPPER");
  if (conic) s += fmt(" %-18s", "DUAL CONIC");
  return s + "\n";
}

/* The value that a file written at %.8e gives back. */
inline double at8(double v) {
  char t[64];
  snprintf(t, sizeof t, "%.8e", v);
  return strtod(t, nullptr);
}

/* The fixture task:
 *   minimize  x0 - 2 x1 + 0.5 x2 + 0.25          (objective "obj")
 *   cap:                  x0 + 2 x1        <= 8
 *   a_constraint_name_20:        x1 + x2   in [1, 5]
 *   alpha >= 0, beta in [0, 3] integer, gamma free */
inline void fixture(KRVenv_t env, KRVtask_t task) {
  const double c[3] = {1.0, -2.0, 0.5};
  const int aptrb[3] = {0, 1, 3}, aptre[3] = {1, 3, 4}, asub[4] = {0, 0, 1, 1};
  const double aval[4] = {1.0, 2.0, 1.0, 1.0};
  const int bkc[2] = {KRV_BK_UP, KRV_BK_RA}, bkx[3] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR};
  const double blc[2] = {-KRV_INFINITY, 1.0}, buc[2] = {8.0, 5.0};
  const double blx[3] = {0.0, 0.0, -KRV_INFINITY}, bux[3] = {KRV_INFINITY, 3.0, KRV_INFINITY};
  ASSERT_EQ(KRV_inputdata(env, task, 2, 3, 2, 3, c, 0.25, aptrb, aptre, asub, aval, bkc, blc,
                          buc, bkx, blx, bux),
            0);
  ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
  ASSERT_EQ(KRV_puttaskname(env, task, "fixture"), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "obj"), 0);
  const char *con[2] = {"cap", "a_constraint_name_20"}, *var[3] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, i, con[i]), 0);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, j, var[j]), 0);
}

/* A solution of a task: keys and values as KRV_putsolution takes them. */
struct sol {
  std::vector<int> skc, skx, skn;
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
};

inline int put(KRVenv_t env, KRVtask_t task, int w, const sol &s) {
  auto p = [](const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); };
  return KRV_putsolution(env, task, w, s.skc.data(), s.skx.data(),
                         s.skn.empty() ? nullptr : s.skn.data(), p(s.xc), p(s.xx), p(s.y),
                         p(s.slc), p(s.suc), p(s.slx), p(s.sux), p(s.snx));
}

/* A solution of task for whichsol from a seeded generator: keys the bounds
 * allow (the basic solution with numcon BS keys), activities at the bound
 * of their key and anywhere for BS and SB, nonnegative duals; values of
 * every magnitude. */
inline sol random_solution(KRVtask_t task, int whichsol, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-12, 12);
  auto val = [&] { return u(gen) * std::pow(10.0, expo(gen)); };
  auto pos = [&] { return std::fabs(val()); };
  /* a key other than BS that the bound key allows */
  auto nonbasic = [&](int bk) {
    std::vector<int> ks = {KRV_SK_SUPBAS};
    if (haslo(bk)) ks.push_back(bk == KRV_BK_FX ? KRV_SK_FIX : KRV_SK_LOW);
    if (hasup(bk) && bk != KRV_BK_FX) ks.push_back(KRV_SK_UPR);
    return ks[std::uniform_int_distribution<size_t>(0, ks.size() - 1)(gen)];
  };
  const int m = task->numcon, n = task->numvar;
  sol s;
  /* the basic solution: every fourth slack leaves the basis for a variable */
  int swapped = 0;
  for (int i = 0; i < m; ++i) {
    int k;
    if (whichsol != KRV_SOL_BAS) {
      k = gen() % 3 == 0 ? KRV_SK_BAS : nonbasic(task->bkc[i]);
    } else if (i % 4 == 1 && swapped < n) {
      k = nonbasic(task->bkc[i]);
      ++swapped;
    } else {
      k = KRV_SK_BAS;
    }
    s.skc.push_back(k);
    s.xc.push_back(val());
  }
  for (int j = 0; j < n; ++j) {
    int k;
    if (whichsol == KRV_SOL_BAS) k = j < swapped ? KRV_SK_BAS : nonbasic(task->bkx[j]);
    else k = gen() % 3 == 0 ? KRV_SK_BAS : nonbasic(task->bkx[j]);
    s.skx.push_back(k);
    s.xx.push_back(val());
  }
  if (whichsol != KRV_SOL_INT) {
    for (int i = 0; i < m; ++i) {
      s.slc.push_back(pos());
      s.suc.push_back(pos());
      s.y.push_back(val());
    }
    for (int j = 0; j < n; ++j) {
      s.slx.push_back(pos());
      s.sux.push_back(pos());
    }
  }
  if (whichsol == KRV_SOL_ITR) {
    for (int j = 0; j < n; ++j) s.snx.push_back(val());
    s.skn.assign((size_t)task->numcone, KRV_SK_SUPBAS);
  }
  return s;
}

}  // namespace solfiles

#endif
