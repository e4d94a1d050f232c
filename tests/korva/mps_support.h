/* Helpers of the problem-file tests: temporary files, a snapshot of a
 * task's problem taken through the interface, and its comparison. */
#ifndef KORVA_TESTS_KORVA_MPS_SUPPORT_H
#define KORVA_TESTS_KORVA_MPS_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>
#include <utility>
#include <vector>

#include "korva.h"
#include "temp_files.h"

namespace mpstest {

using tmpfiles::read_text;
using tmpfiles::temp_path;
using tmpfiles::TempFiles;
using tmpfiles::write_text;

inline bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string shared_data(const std::string &sub) {
  return std::string(KORVA_SHARED_DATA) + "/" + sub;
}

using Entries = std::map<std::pair<int, int>, double>;

// Members are variable indices kept in the order the interface returns them, and problem_diff
// compares them in that order, so the same set in another order counts as a difference.
struct Cone {
  int type = 0;
  double par = 0.0;
  std::vector<int> members;
};

/* The problem of a task as the interface gives it. */
struct Problem {
  // m counts constraints and n variables. In a filled snapshot the constraint vectors have length
  // m and the variable vectors length n, and problem_diff relies on that when it indexes them.
  int m = 0, n = 0;
  std::vector<int> bkc, bkx, type;
  std::vector<double> blc, buc, blx, bux, c;
  double cfix = 0.0;
  Entries a;                /* (row, column) */
  Entries qo;               /* symmetric: (larger, smaller index), summed */
  std::vector<Entries> qc;  /* per constraint, as qo */
  std::vector<Cone> cones;
  std::string taskname, objname;
  std::vector<std::string> conname, varname, conename;
};

// Each term goes to the key (larger, smaller index) and is added there, so both orientations and
// repeats merge: (0,1)=2 and (1,0)=1 give the single entry (1,0)=3. The count num is passed apart
// from the vectors because the callers' buffers are one element longer than the data.
inline Entries symmetric(int num, const std::vector<int> &i, const std::vector<int> &j,
                         const std::vector<double> &v) {
  Entries e;
  for (int k = 0; k < num; ++k) e[{std::max(i[k], j[k]), std::min(i[k], j[k])}] += v[k];
  return e;
}

// Two calls: the first passes no buffer and only asks for the length, the second fills a buffer of
// len + 1 characters. The extra character makes room for the terminator, and the last resize drops
// it so that the string compares equal to a plain name.
inline std::string name_of(KRVenv_t env, KRVtask_t task, int kind, int i) {
  int len = 0;
  KRV_getname(env, task, kind, i, 0, &len, nullptr);
  std::string s(len + 1, '\0');
  KRV_getname(env, task, kind, i, len + 1, nullptr, &s[0]);
  s.resize(len);
  return s;
}

// The sizes are read first because every later buffer is sized from them. Quadratic terms pass
// through symmetric(), so two tasks that store the same terms in different order or orientation
// give equal snapshots.
inline Problem snapshot(KRVenv_t env, KRVtask_t task) {
  Problem p;
  KRV_getnumcon(env, task, &p.m);
  KRV_getnumvar(env, task, &p.n);
  const int m = p.m, n = p.n;
  p.bkc.resize(m);
  p.blc.resize(m);
  p.buc.resize(m);
  p.bkx.resize(n);
  p.blx.resize(n);
  p.bux.resize(n);
  p.c.resize(n);
  p.type.resize(n);
  // With no rows, as with no columns below, there is nothing to fetch and data() of an empty
  // vector may be null, so the call is skipped. The first number picks the side: 1 for
  // constraints, 0 for variables.
  if (m) KRV_getboundslice(env, task, 1, 0, m, p.bkc.data(), p.blc.data(), p.buc.data());
  if (n) {
    KRV_getboundslice(env, task, 0, 0, n, p.bkx.data(), p.blx.data(), p.bux.data());
    KRV_getc(env, task, p.c.data());
  }
  KRV_getcfix(env, task, &p.cfix);
  for (int j = 0; j < n; ++j) KRV_getvartype(env, task, j, &p.type[j]);
  int anz = 0;
  KRV_getnumanz(env, task, &anz);
  if (n) {
    // One element more than needed keeps data() a real buffer when the matrix has no entries; the
    // quadratic buffers below do the same.
    std::vector<int> ptrb(n), ptre(n), sub(anz + 1);
    std::vector<double> val(anz + 1);
    int surp = anz + 1;
    KRV_getaslice(env, task, 0, 0, n, anz + 1, &surp, ptrb.data(), ptre.data(), sub.data(),
                  val.data());
    // Column j owns the positions ptrb[j] up to but not including ptre[j]. Keying by (row, column)
    // makes the order inside a column irrelevant, but a stored zero still becomes an entry and
    // counts in entries_diff.
    for (int j = 0; j < n; ++j)
      for (int k = ptrb[j]; k < ptre[j]; ++k) p.a[{sub[k], j}] += val[k];
  }
  int nq = 0;
  KRV_getnumqobjnz(env, task, &nq);
  {
    std::vector<int> qi(nq + 1), qj(nq + 1);
    std::vector<double> qv(nq + 1);
    // got receives the number of terms delivered and bounds what symmetric() reads; the spare
    // element at the end of the buffers is never taken for a term.
    int surp = nq + 1, got = 0;
    KRV_getqobj(env, task, nq + 1, &surp, &got, qi.data(), qj.data(), qv.data());
    p.qo = symmetric(got, qi, qj, qv);
  }
  // One map per constraint, left empty for a row without quadratic terms, so that problem_diff can
  // walk all rows alike.
  p.qc.resize(m);
  for (int i = 0; i < m; ++i) {
    int nk = 0;
    KRV_getnumqconnz(env, task, i, &nk);
    std::vector<int> qi(nk + 1), qj(nk + 1);
    std::vector<double> qv(nk + 1);
    int surp = nk + 1, got = 0;
    KRV_getqconk(env, task, i, nk + 1, &surp, &got, qi.data(), qj.data(), qv.data());
    p.qc[i] = symmetric(got, qi, qj, qv);
  }
  int K = 0;
  KRV_getnumcone(env, task, &K);
  for (int k = 0; k < K; ++k) {
    Cone cone;
    int nm = 0;
    // The member count has to be known before the index buffer can be sized. The second call then
    // passes null for the values already obtained here and fetches only the members.
    KRV_getconeinfo(env, task, k, &cone.type, &cone.par, &nm);
    cone.members.resize(nm);
    KRV_getcone(env, task, k, nullptr, nullptr, nullptr, cone.members.data());
    p.cones.push_back(cone);
    p.conename.push_back(name_of(env, task, KRV_PI_CONE, k));
  }
  int len = 0;
  // The same ask-then-fill pair as in name_of, written out because the task and objective names
  // have their own calls without a kind or index.
  KRV_gettaskname(env, task, 0, &len, nullptr);
  p.taskname.assign(len + 1, '\0');
  KRV_gettaskname(env, task, len + 1, nullptr, &p.taskname[0]);
  p.taskname.resize(len);
  KRV_getobjname(env, task, 0, &len, nullptr);
  p.objname.assign(len + 1, '\0');
  KRV_getobjname(env, task, len + 1, nullptr, &p.objname[0]);
  p.objname.resize(len);
  for (int i = 0; i < m; ++i) p.conname.push_back(name_of(env, task, KRV_PI_CON, i));
  for (int j = 0; j < n; ++j) p.varname.push_back(name_of(env, task, KRV_PI_VAR, j));
  return p;
}

/* The sides a bound key gives, -+inf for an open one. */
inline double lower_of(int bk, double bl) {
  return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA ? bl : -INFINITY;
}
// For a lower-bounded or free key the stored number is ignored and the side is +inf, so whatever a
// task keeps in an unused bound cannot cause a difference.
inline double upper_of(int bk, double bu) {
  return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA ? bu : INFINITY;
}

// Returns "" for equal maps, else a text that starts with what and gives the two sizes or the
// first differing entry.
inline std::string entries_diff(const char *what, const Entries &x, const Entries &y) {
  if (x.size() != y.size())
    return std::string(what) + ": " + std::to_string(x.size()) + " against " +
           std::to_string(y.size()) + " entries";
  // Both maps are sorted by key, so equal contents line up step by step. The size check above
  // keeps jt from running past the end of y.
  for (auto it = x.begin(), jt = y.begin(); it != x.end(); ++it, ++jt)
    if (it->first != jt->first || it->second != jt->second)
      return std::string(what) + ": entry (" + std::to_string(it->first.first) + "," +
             std::to_string(it->first.second) + ")";
  return "";
}

/* "" when both problems hold the same data (names too when names is set),
 * else the first difference.  Values are compared exactly. */
inline std::string problem_diff(const Problem &x, const Problem &y, bool names) {
  auto at = [](const char *what, int k) { return std::string(what) + " " + std::to_string(k); };
  // This has to come first: the loops below run to the sizes of x and index y with the same
  // numbers.
  if (x.m != y.m || x.n != y.n) return "sizes";
  // The sides are compared, not the keys: a fixed row at 1 equals a ranged row from 1 to 1.
  for (int i = 0; i < x.m; ++i)
    if (lower_of(x.bkc[i], x.blc[i]) != lower_of(y.bkc[i], y.blc[i]) ||
        upper_of(x.bkc[i], x.buc[i]) != upper_of(y.bkc[i], y.buc[i]))
      return at("bounds of constraint", i);
  for (int j = 0; j < x.n; ++j) {
    if (lower_of(x.bkx[j], x.blx[j]) != lower_of(y.bkx[j], y.blx[j]) ||
        upper_of(x.bkx[j], x.bux[j]) != upper_of(y.bkx[j], y.bux[j]))
      return at("bounds of variable", j);
    if (x.c[j] != y.c[j]) return at("objective coefficient", j);
    if (x.type[j] != y.type[j]) return at("type of variable", j);
  }
  if (x.cfix != y.cfix) return "cfix";
  std::string d = entries_diff("A", x.a, y.a);
  if (d.empty()) d = entries_diff("objective Q", x.qo, y.qo);
  // The loop stops at the first non-empty d, so an earlier difference in A or the objective is
  // never overwritten.
  for (int i = 0; i < x.m && d.empty(); ++i) d = entries_diff("constraint Q", x.qc[i], y.qc[i]);
  if (!d.empty()) return d;
  if (x.cones.size() != y.cones.size()) return "number of cones";
  for (size_t k = 0; k < x.cones.size(); ++k)
    if (x.cones[k].type != y.cones[k].type || x.cones[k].par != y.cones[k].par ||
        x.cones[k].members != y.cones[k].members)
      return at("cone", (int)k);
  // The task name takes no part even when names is set; a test that cares about it has to compare
  // it separately.
  if (names) {
    if (x.objname != y.objname) return "objective name";
    if (x.conname != y.conname) return "constraint names";
    if (x.varname != y.varname) return "variable names";
    if (x.conename != y.conename) return "cone names";
  }
  return "";
}

}  // namespace mpstest

#endif
