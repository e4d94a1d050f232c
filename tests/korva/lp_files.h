/* Helpers of the file-format tests: temporary files, LP text in and out of
 * a task, and a comparison of two tasks' problems by name. */
#ifndef KORVA_TESTS_KORVA_LP_FILES_H
#define KORVA_TESTS_KORVA_LP_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "korva/korva_int.h"
#include "korva/korvaio_lp.h"
#include "korva/korvasys.h"
#include "temp_files.h"

namespace lpfiles {

using tmpfiles::read_text;
using tmpfiles::temp_path;
using tmpfiles::write_text;

/* Reads text as an LP file into task. */
inline int read_lp(KRVtask_t task, const std::string &text, const std::string &tag = "in.lp") {
  const std::string path = temp_path(tag);
  write_text(path, text);
  sysfile *f = nullptr;
  int r = KRV_fopen(task, path.c_str(), 1, 1, -1, &f);
  if (!r) r = KRV_readlpfile(task, f);
  // Close and removal happen after a failed open or read as well. The answer is the code of the
  // open or the read; the result of the close is dropped, as nothing was written.
  KRV_fclose(&f);
  std::remove(path.c_str());
  return r;
}

/* Writes task as an LP file; *text receives the file. */
inline int write_lp(KRVtask_t task, std::string *text, const std::string &tag = "out.lp") {
  const std::string path = temp_path(tag);
  sysfile *f = nullptr;
  int r = KRV_fopen(task, path.c_str(), 1, 0, -1, &f);
  if (!r) r = KRV_writelpfile(task, f);
  // Buffered output may fail as late as the close, so its code counts here, but an earlier error
  // takes precedence. The file must be closed before it is read back, or its tail could be
  // missing.
  int rc = KRV_fclose(&f);
  if (!r) r = rc;
  *text = read_text(path);
  // The text is already in *text by now; after an error it holds whatever reached the file.
  std::remove(path.c_str());
  return r;
}

/* ---- problems by name ---- */

struct Bound {
  // The bound key, which decides whether bl and bu carry meaning: bound_diff ignores a side that
  // the key leaves open.
  int bk;
  double bl, bu;
};

struct Var {
  double c = 0.0;
  Bound b{};
  // Stays 0 for each variable of a task that has no type array.
  int type = 0;
  std::map<std::string, double> col; /* row name -> value */
};

using Pair = std::pair<std::string, std::string>;

// Names replace indices as keys, so two tasks that number their rows or variables differently can
// still compare equal.
struct Model {
  int sense = 0;
  double cfix = 0.0;
  std::map<std::string, Var> vars;
  std::map<std::string, Bound> rows;
  std::map<Pair, double> qobj;
  std::map<std::string, std::map<Pair, double>> qcon;
};

// Orders the two names, so that (y, x) and (x, y) share the key (x, y) and it does not matter
// which triangle a triplet was stored in.
inline Pair qpair(const std::string &a, const std::string &b) {
  return a < b ? Pair(a, b) : Pair(b, a);
}

/* The problem of t keyed by names (items must be named and unique). */
inline Model model_of(const krvtask *t) {
  Model m;
  m.sense = t->iparval[KRV_IPAR_OBJECTIVE_SENSE];
  m.cfix = t->cfix;
  // Rows come first because the column loop turns row indices into names through rn, and the
  // quadratic loops need both rn and vn.
  std::vector<std::string> rn(t->numcon), vn(t->numvar);
  for (int i = 0; i < t->numcon; ++i) {
    rn[i] = KRV_nameof(t, KRV_PI_CON, i);
    m.rows[rn[i]] = {t->bkc[i], t->blc[i], t->buc[i]};
  }
  for (int j = 0; j < t->numvar; ++j) {
    vn[j] = KRV_nameof(t, KRV_PI_VAR, j);
    Var &v = m.vars[vn[j]];
    v.c = t->c[j];
    v.b = {t->bkx[j], t->blx[j], t->bux[j]};
    v.type = t->vartype ? t->vartype[j] : 0;
    // Each column has its own begin and end, so unused room between columns is skipped. Adding
    // instead of assigning sums entries that repeat a row.
    for (int p = t->aptrb[j]; p < t->aptre[j]; ++p) v.col[rn[t->asub[p]]] += t->aval[p];
  }
  // The objective and the rows share the triplet arrays qsubi, qsubj and qval; each owns a
  // half-open range of them.
  for (int k = t->qobeg; k < t->qoend; ++k)
    m.qobj[qpair(vn[t->qsubi[k]], vn[t->qsubj[k]])] += t->qval[k];
  // A null qcbeg means that no row has quadratic terms. Rows with an empty range get no entry in
  // qcon either.
  if (t->qcbeg)
    for (int i = 0; i < t->numcon; ++i)
      for (int k = t->qcbeg[i]; k < t->qcend[i]; ++k)
        m.qcon[rn[i]][qpair(vn[t->qsubi[k]], vn[t->qsubj[k]])] += t->qval[k];
  return m;
}

/* Folds the variables of b that a does not have back into b: a slack
 * (one entry -1 in a fixed row, bounds [0, u], no objective) makes its row
 * ranged [l, l + u]; a fixed variable of objective coefficient 1 and no
 * entries is the objective constant.  "" or what could not be folded. */
inline std::string fold(const Model &a, Model *b) {
  // The names are gathered first because the loop below erases from b->vars, which must not happen
  // while that map is being iterated.
  std::set<std::string> extra;
  for (auto &kv : b->vars)
    if (!a.vars.count(kv.first)) extra.insert(kv.first);
  for (const std::string &name : extra) {
    const Var v = b->vars[name];
    bool used_q = false;
    for (auto &q : b->qobj) used_q |= q.first.first == name || q.first.second == name;
    // A return with a message leaves b partly folded, with the variables before this name already
    // gone, so b should not be compared after one.
    if (used_q) return "generated variable " + name + " in the quadratic objective";
    // For example, a variable fixed at 7 with objective coefficient 1 contributes 7 to the
    // objective whatever the solution is, so 7 moves into cfix.
    if (v.col.empty() && v.c == 1.0 && v.b.bk == KRV_BK_FX) {
      b->cfix += v.b.bl;
    } else if (v.col.size() == 1 && v.col.begin()->second == -1.0 && v.c == 0.0 &&
               v.b.bk == KRV_BK_RA && v.b.bl == 0.0) {
      // The row x - s = l with 0 <= s <= u says x = l + s. A row fixed at 2 with a slack in [0, 5]
      // thus becomes [2, 7]. It is ranged from then on, so a second slack in the same row is
      // refused.
      Bound &row = b->rows[v.col.begin()->first];
      if (row.bk != KRV_BK_FX) return "slack " + name + " in a row that is not fixed";
      row = {KRV_BK_RA, row.bl, row.bl + v.b.bu};
    } else {
      return "variable " + name + " is neither a slack nor the objective constant";
    }
    b->vars.erase(name);
    for (auto &kv : b->vars) kv.second.col.erase(name);
  }
  return "";
}

inline bool near(double x, double y, double tol) {
  // Needed for equal infinities, whose difference is NaN and would fail the test below.
  if (x == y) return true;
  // The tolerance scales with the larger magnitude: with tol 0.01, 100 and 100.5 agree since 0.5
  // <= 1.005. Nothing is added for values at zero, so 0 and 1e-12 differ for any tol below 1.
  return std::fabs(x - y) <= tol * std::fmax(std::fabs(x), std::fabs(y));
}

inline std::string bound_diff(const std::string &what, const Bound &x, const Bound &y,
                              double tol) {
  if (x.bk != y.bk) return what + ": key " + std::to_string(x.bk) + " vs " + std::to_string(y.bk);
  // The key tells which sides are finite. A fixed or ranged item has both compared, a free one
  // neither, so leftover values on an open side cause no difference.
  const bool lo = x.bk == KRV_BK_LO || x.bk == KRV_BK_FX || x.bk == KRV_BK_RA;
  const bool up = x.bk == KRV_BK_UP || x.bk == KRV_BK_FX || x.bk == KRV_BK_RA;
  if ((lo && !near(x.bl, y.bl, tol)) || (up && !near(x.bu, y.bu, tol))) {
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart, so a message does not show two
    // equal-looking numbers.
    s.precision(17);
    s << what << ": [" << x.bl << ", " << x.bu << "] vs [" << y.bl << ", " << y.bu << "]";
    return s.str();
  }
  return "";
}

/* "" when a and b hold the same problem within the relative tolerance,
 * else the first difference. */
inline std::string diff(const Model &a, const Model &b, double tol) {
  std::ostringstream s;
  s.precision(17);
  if (a.sense != b.sense) return "objective sense";
  if (!near(a.cfix, b.cfix, tol)) {
    s << "cfix " << a.cfix << " vs " << b.cfix;
    return s.str();
  }
  // With equal counts, finding each name of a in b is enough to prove that the name sets match, so
  // no second pass from b to a is needed.
  if (a.rows.size() != b.rows.size()) return "number of rows";
  if (a.vars.size() != b.vars.size()) return "number of variables";
  for (auto &kv : a.rows) {
    auto it = b.rows.find(kv.first);
    if (it == b.rows.end()) return "row " + kv.first + " missing";
    std::string d = bound_diff("row " + kv.first, kv.second, it->second, tol);
    if (!d.empty()) return d;
  }
  for (auto &kv : a.vars) {
    auto it = b.vars.find(kv.first);
    if (it == b.vars.end()) return "variable " + kv.first + " missing";
    const Var &x = kv.second, &y = it->second;
    if (!near(x.c, y.c, tol)) {
      s << "c of " << kv.first << ": " << x.c << " vs " << y.c;
      return s.str();
    }
    if (x.type != y.type) return "type of " + kv.first;
    std::string d = bound_diff("variable " + kv.first, x.b, y.b, tol);
    if (!d.empty()) return d;
    // Explicit zeros are dropped on both sides, so a stored 0.0 equals an absent entry.
    std::map<std::string, double> cx, cy;
    for (auto &e : x.col)
      if (e.second != 0.0) cx.insert(e);
    for (auto &e : y.col)
      if (e.second != 0.0) cy.insert(e);
    if (cx.size() != cy.size()) return "entries of column " + kv.first;
    for (auto &e : cx) {
      auto f = cy.find(e.first);
      if (f == cy.end() || !near(e.second, f->second, tol)) {
        s << "a(" << e.first << ", " << kv.first << ") " << e.second << " vs "
          << (f == cy.end() ? 0.0 : f->second);
        return s.str();
      }
    }
  }
  // Compares two sets of terms with the same one-way look-up. Zeros are not dropped here: a term
  // that sums to 0 still counts as a term.
  auto qdiff = [&](const std::string &what, const std::map<Pair, double> &x,
                   const std::map<Pair, double> &y) -> std::string {
    if (x.size() != y.size()) return what + ": number of quadratic terms";
    for (auto &e : x) {
      auto f = y.find(e.first);
      if (f == y.end() || !near(e.second, f->second, tol))
        return what + ": term " + e.first.first + "*" + e.first.second;
    }
    return "";
  };
  std::string d = qdiff("objective", a.qobj, b.qobj);
  if (!d.empty()) return d;
  for (auto &kv : a.rows) {
    // Stands in for a row without an entry in qcon, so a row that has terms on one side alone is
    // reported by its count.
    static const std::map<Pair, double> none;
    auto x = a.qcon.find(kv.first), y = b.qcon.find(kv.first);
    d = qdiff("row " + kv.first, x == a.qcon.end() ? none : x->second,
              y == b.qcon.end() ? none : y->second);
    if (!d.empty()) return d;
  }
  return "";
}

}  // namespace lpfiles

#endif
