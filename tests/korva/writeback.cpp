/* The write-back property: snapshot of a task's problem, the write and the
 * read-back, and the comparison through the formats' mappings. */
#include "writeback.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace writeback {

namespace {

using Pair = std::pair<int, int>;
using Terms = std::map<Pair, double>;

struct Bound {
  int bk = 0;
  double bl = 0.0, bu = 0.0;
};

struct Cone {
  int type = 0;
  double par = 0.0;
  std::vector<int> members;
};

/* A task's problem as its record holds it. */
struct Problem {
  int m = 0, n = 0, sense = 0;
  double cfix = 0.0, tolinf = 0.0, tolx = 0.0;
  std::string taskname, objname;
  std::vector<std::string> rowname, varname, conename;
  std::vector<Bound> rows, vars;
  std::vector<double> c;
  std::vector<int> type;
  std::vector<std::map<int, double>> col; /* col[j]: row -> value */
  Terms qobj;                             /* (larger, smaller index) -> summed value */
  std::vector<Terms> qcon;
  std::vector<Cone> cones;
};

std::string text_of(const char *s) { return s ? s : ""; }

/* The summed lower-triangle entries of the triplets [b, e) of the store;
 * sums at or below tol are left out, as the MPS writer drops them. */
Terms terms_of(const krvtask *t, int b, int e, double tol) {
  Terms q;
  for (int k = b; k < e; ++k) {
    const int i = t->qsubi[k], j = t->qsubj[k];
    q[i >= j ? Pair(i, j) : Pair(j, i)] += t->qval[k];
  }
  for (auto it = q.begin(); it != q.end();)
    it = std::fabs(it->second) > tol ? std::next(it) : q.erase(it);
  return q;
}

Problem snapshot(const krvtask *t) {
  Problem p;
  p.m = t->numcon;
  p.n = t->numvar;
  p.sense = t->iparval[KRV_IPAR_OBJECTIVE_SENSE];
  p.cfix = t->cfix;
  p.tolinf = t->dparval[KRV_DPAR_DATA_TOL_BOUND_INF];
  p.tolx = t->dparval[KRV_DPAR_DATA_TOL_X];
  const double tolq = t->dparval[KRV_DPAR_DATA_TOL_QIJ];
  p.taskname = text_of(t->taskname);
  p.objname = t->namebuf ? t->namebuf + t->objname : "";
  for (int i = 0; i < p.m; ++i) {
    p.rowname.push_back(KRV_nameof(t, KRV_PI_CON, i));
    p.rows.push_back({t->bkc[i], t->blc[i], t->buc[i]});
    p.qcon.push_back(t->qcbeg ? terms_of(t, t->qcbeg[i], t->qcend[i], tolq) : Terms());
  }
  p.col.resize(p.n);
  for (int j = 0; j < p.n; ++j) {
    p.varname.push_back(KRV_nameof(t, KRV_PI_VAR, j));
    p.vars.push_back({t->bkx[j], t->blx[j], t->bux[j]});
    p.c.push_back(t->c[j]);
    p.type.push_back(t->vartype ? t->vartype[j] : 0);
    for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) p.col[j][t->asub[k]] += t->aval[k];
  }
  p.qobj = terms_of(t, t->qobeg, t->qoend, tolq);
  for (int k = 0; k < t->numcone; ++k) {
    Cone cone;
    cone.type = t->conetype[k];
    cone.par = t->conepar[k];
    cone.members.assign(t->conemem + t->conebeg[k], t->conemem + t->coneend[k]);
    p.cones.push_back(cone);
    p.conename.push_back(KRV_nameof(t, KRV_PI_CONE, k));
  }
  return p;
}

/* Equal values, NaN equal to NaN. */
bool same(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

bool near(double x, double y, double tol) {
  return same(x, y) || std::fabs(x - y) <= tol * std::fmax(std::fabs(x), std::fabs(y));
}

bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_RA; }

/* The bound as KRV_putbound leaves it: sides beyond the infinity threshold
 * open, a range within tolx fixed. */
Bound normalized(Bound b, double tolinf, double tolx) {
  int key = b.bk;
  if (!KRV_normboundkey(&key, b.bl <= -tolinf, b.bu >= tolinf)) return b;
  if ((key == KRV_BK_FX || key == KRV_BK_RA) && std::fabs(b.bu - b.bl) <= tolx) key = KRV_BK_FX;
  b.bk = key;
  return b;
}

std::string num(double x) {
  std::ostringstream s;
  s.precision(17);
  s << x;
  return s.str();
}

/* The difference of two bounds: keys, then the sides the key has (a fixed
 * item by its lower side); the upper sides within uptol relative to
 * upscale as well. */
std::string bound_diff(const std::string &what, const Bound &x, const Bound &y, double tol,
                       double uptol, double upscale) {
  if (x.bk != y.bk) return what + ": key " + std::to_string(x.bk) + " vs " + std::to_string(y.bk);
  bool bad = haslower(x.bk) && !near(x.bl, y.bl, tol);
  if (hasupper(x.bk) && !near(x.bu, y.bu, tol))
    bad = bad || !(std::fabs(x.bu - y.bu) <= uptol * upscale);
  if (bad)
    return what + ": [" + num(x.bl) + ", " + num(x.bu) + "] vs [" + num(y.bl) + ", " + num(y.bu) +
           "]";
  return "";
}

std::string stored_diff(const std::string &what, const Bound &x, const Bound &y) {
  if (x.bk == y.bk && same(x.bl, y.bl) && same(x.bu, y.bu)) return "";
  return what + ": key " + std::to_string(x.bk) + " [" + num(x.bl) + ", " + num(x.bu) +
         "] vs key " + std::to_string(y.bk) + " [" + num(y.bl) + ", " + num(y.bu) + "]";
}

std::string terms_diff(const std::string &what, const Terms &x, const Terms &y,
                       const std::vector<int> &map, double tol) {
  Terms z;
  for (auto &e : x) z[{map[e.first.first], map[e.first.second]}] = e.second;
  /* the pair order after mapping the indices */
  Terms w;
  for (auto &e : z)
    w[e.first.first >= e.first.second ? e.first : Pair(e.first.second, e.first.first)] += e.second;
  if (w.size() != y.size())
    return what + ": " + std::to_string(w.size()) + " vs " + std::to_string(y.size()) +
           " quadratic entries";
  for (auto &e : w) {
    auto f = y.find(e.first);
    if (f == y.end() || !near(e.second, f->second, tol))
      return what + ": quadratic entry (" + std::to_string(e.first.first) + "," +
             std::to_string(e.first.second) + ") " + num(e.second) + " vs " +
             (f == y.end() ? std::string("none") : num(f->second));
  }
  return "";
}

/* MPS: index by index, values exact; exact (the binary task file) also
 * compares the sides that a key leaves open and takes ranges as stored. */
std::string compare_mps(const Problem &a, const Problem &b, bool exact) {
  if (a.m != b.m || a.n != b.n)
    return "sizes " + std::to_string(a.m) + "x" + std::to_string(a.n) + " vs " +
           std::to_string(b.m) + "x" + std::to_string(b.n);
  if (a.taskname != b.taskname) return "task name '" + a.taskname + "' vs '" + b.taskname + "'";
  if (a.objname != b.objname) return "objective name '" + a.objname + "' vs '" + b.objname + "'";
  if (!same(a.cfix, b.cfix)) return "cfix " + num(a.cfix) + " vs " + num(b.cfix);
  std::vector<int> same_index(a.n);
  for (int j = 0; j < a.n; ++j) same_index[j] = j;
  for (int i = 0; i < a.m; ++i) {
    const std::string what = "row " + std::to_string(i);
    if (a.rowname[i] != b.rowname[i]) return what + ": name";
    Bound x = a.rows[i];
    /* written as the lower side and the range's width */
    if (x.bk == KRV_BK_RA && !exact) x.bu = x.bl + (x.bu - x.bl);
    std::string d = exact ? stored_diff(what, x, b.rows[i]) : bound_diff(what, x, b.rows[i], 0.0, 0.0, 0.0);
    if (d.empty()) d = terms_diff(what, a.qcon[i], b.qcon[i], same_index, 0.0);
    if (!d.empty()) return d;
  }
  for (int j = 0; j < a.n; ++j) {
    const std::string what = "variable " + std::to_string(j);
    if (a.varname[j] != b.varname[j]) return what + ": name";
    if (!same(a.c[j], b.c[j])) return what + ": c " + num(a.c[j]) + " vs " + num(b.c[j]);
    if (a.type[j] != b.type[j]) return what + ": type";
    std::string d = exact ? stored_diff(what, a.vars[j], b.vars[j])
                          : bound_diff(what, a.vars[j], b.vars[j], 0.0, 0.0, 0.0);
    if (!d.empty()) return d;
    if (a.col[j].size() != b.col[j].size()) return what + ": number of entries";
    for (auto &e : a.col[j]) {
      auto f = b.col[j].find(e.first);
      if (f == b.col[j].end() || !same(e.second, f->second))
        return what + ": entry of row " + std::to_string(e.first);
    }
  }
  std::string d = terms_diff("objective", a.qobj, b.qobj, same_index, 0.0);
  if (!d.empty()) return d;
  if (a.cones.size() != b.cones.size()) return "number of cones";
  for (size_t k = 0; k < a.cones.size(); ++k) {
    const Cone &x = a.cones[k], &y = b.cones[k];
    /* a parameter that needs more digits than its columns hold is rounded */
    const bool par = same(x.par, y.par) || (!exact && near(x.par, y.par, 1e-6));
    if (x.type != y.type || !par || x.members != y.members || a.conename[k] != b.conename[k])
      return "cone " + std::to_string(k);
  }
  return "";
}

/* The name the LP writer gives item i of a task that has none: the letter
 * and i, or those with a suffix "_k" when another item carries that. */
bool generated_name(const std::string &name, char letter, int i) {
  const std::string base = letter + std::to_string(i);
  if (name.compare(0, base.size(), base) != 0) return false;
  if (name.size() == base.size()) return true;
  return name.size() > base.size() + 1 && name[base.size()] == '_' &&
         name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

/* LP: by name, generated variables folded back, within 1e-10. */
std::string compare_lp(const Problem &a, Problem b) {
  const double tol = 1e-10;
  if (a.sense != b.sense) return "objective sense";
  /* an objective without a name reads back under the reader's "obj" */
  if (a.objname != b.objname && !(a.objname.empty() && b.objname == "obj"))
    return "objective name '" + a.objname + "' vs '" + b.objname + "'";
  if (a.m != b.m) return "rows " + std::to_string(a.m) + " vs " + std::to_string(b.m);
  std::map<std::string, int> avar;
  for (int j = 0; j < a.n; ++j) avar[a.varname[j]] = j;
  /* map[j]: variable of a that variable j of b is, -1 for a generated one */
  std::vector<int> map(b.n, -1), back(a.n, -1);
  for (int j = 0; j < b.n; ++j) {
    auto it = avar.find(b.varname[j]);
    if (it != avar.end()) {
      map[j] = it->second;
      back[it->second] = j;
    }
  }
  for (int j = 0; j < a.n; ++j)
    if (back[j] < 0) return "variable " + a.varname[j] + " missing";
  /* rows of b in a's normal form, ranged rows restored from their slacks */
  std::vector<Bound> brow(b.m);
  std::vector<double> upscale(b.m, 0.0);
  for (int i = 0; i < b.m; ++i) brow[i] = b.rows[i];
  std::set<int> generated_rows;
  for (int j = 0; j < b.n; ++j) {
    if (map[j] >= 0) continue;
    const std::string &name = b.varname[j];
    const Bound v = normalized(b.vars[j], b.tolinf, b.tolx);
    bool inq = false;
    for (auto &e : b.qobj) inq |= e.first.first == j || e.first.second == j;
    for (auto &q : b.qcon)
      for (auto &e : q) inq |= e.first.first == j || e.first.second == j;
    if (inq) return "generated variable " + name + " in a quadratic term";
    if (b.type[j] != 0) return "generated variable " + name + " is integer";
    if (b.col[j].empty() && b.c[j] == 1.0 && v.bk == KRV_BK_FX) {
      b.cfix += v.bl;
      continue;
    }
    if (b.col[j].size() != 1 || b.col[j].begin()->second != -1.0 || b.c[j] != 0.0)
      return "variable " + name + " is neither a slack nor the objective constant";
    const int i = b.col[j].begin()->first;
    if (brow[i].bk != KRV_BK_FX || generated_rows.count(i))
      return "slack " + name + " of a row that is not fixed or has one already";
    generated_rows.insert(i);
    const double l = brow[i].bl;
    if (v.bk == KRV_BK_RA && v.bl == 0.0) {
      brow[i] = {KRV_BK_RA, l, l + v.bu};
      upscale[i] = std::fmax(std::fabs(l), std::fabs(l + v.bu));
    } else if (v.bk == KRV_BK_LO && v.bl == 0.0) {
      brow[i] = {KRV_BK_LO, l, KRV_INFINITY};
    } else if (!(v.bk == KRV_BK_FX && v.bl == 0.0)) {
      return "slack " + name + " with bounds other than [0, u]";
    }
  }
  if (!near(a.cfix, b.cfix, tol)) return "cfix " + num(a.cfix) + " vs " + num(b.cfix);
  for (int i = 0; i < a.m; ++i) {
    const std::string what = "row " + a.rowname[i];
    if (a.rowname[i] != b.rowname[i] &&
        !(a.rowname[i].empty() && generated_name(b.rowname[i], 'c', i)))
      return "row " + std::to_string(i) + ": name '" + a.rowname[i] + "' vs '" + b.rowname[i] + "'";
    const Bound x = normalized(a.rows[i], a.tolinf, a.tolx);
    const Bound y = normalized(brow[i], b.tolinf, b.tolx);
    std::string d = bound_diff(what, x, y, tol, tol, upscale[i]);
    if (d.empty()) d = terms_diff(what, a.qcon[i], b.qcon[i], back, tol);
    if (!d.empty()) return d;
  }
  for (int j = 0; j < a.n; ++j) {
    const int k = back[j];
    const std::string what = "variable " + a.varname[j];
    if (!near(a.c[j], b.c[k], tol)) return what + ": c " + num(a.c[j]) + " vs " + num(b.c[k]);
    if (a.type[j] != b.type[k]) return what + ": type";
    std::string d = bound_diff(what, normalized(a.vars[j], a.tolinf, a.tolx),
                               normalized(b.vars[k], b.tolinf, b.tolx), tol, 0.0, 0.0);
    if (!d.empty()) return d;
    std::map<int, double> bcol = b.col[k];
    if (a.col[j].size() != bcol.size()) return what + ": number of entries";
    for (auto &e : a.col[j]) {
      auto f = bcol.find(e.first);
      if (f == bcol.end() || !near(e.second, f->second, tol))
        return what + ": entry of row " + a.rowname[e.first];
    }
  }
  return terms_diff("objective", a.qobj, b.qobj, back, tol);
}

}  // namespace

std::string compare(const krvtask *a, const krvtask *b, int format) {
  if (format == KRV_DATA_FORMAT_LP) return compare_lp(snapshot(a), snapshot(b));
  return compare_mps(snapshot(a), snapshot(b), format == KRV_DATA_FORMAT_KBT);
}

std::string check(krvtask *task, int format, int readmode, const std::string &path,
                  bool *applied) {
  *applied = true;
  krvenv *env = task->env;
  const bool lp = format == KRV_DATA_FORMAT_LP;
  /* the writer leaves the quadratic terms normalized: the problem as read
   * is taken first */
  const Problem a = snapshot(task);
  int r = KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 17);
  if (!r) r = KRV_putintparam(env, task, KRV_IPAR_WRITE_DATA_FORMAT, format);
  if (!r) r = KRV_writedata(env, task, path.c_str());
  /* no memory for the write (the fuzz targets cap it) is no fault either */
  if (r == KRV_RES_ERR_SPACE ||
      (lp && ((r == KRV_RES_ERR_INV_PROBLEM && (task->numcon == 0 || task->numvar == 0)) ||
              (r == KRV_RES_ERR_LP_INCOMPATIBLE && task->numcone > 0) ||
              r == KRV_RES_ERR_LP_INVALID_VAR_NAME))) {
    *applied = false;
    std::remove(path.c_str());
    return "";
  }
  if (r) {
    std::remove(path.c_str());
    return "the write failed with " + std::to_string(r);
  }
  KRVtask_t back = nullptr;
  r = KRV_maketask(env, nullptr, 0, 0, &back);
  if (!r) r = KRV_putintparam(env, back, KRV_IPAR_READ_DATA_FORMAT, format);
  if (!r) r = KRV_putintparam(env, back, KRV_IPAR_READ_MPS_FORMAT, readmode);
  /* the first capacities of the LP reader as the first read had them */
  for (int p : {KRV_IPAR_READ_CON, KRV_IPAR_READ_VAR, KRV_IPAR_READ_ANZ, KRV_IPAR_READ_QNZ})
    if (!r) r = KRV_putintparam(env, back, p, task->iparval[p]);
  if (!r) r = KRV_readdata(env, back, path.c_str());
  std::string d;
  if (r == KRV_RES_ERR_SPACE)
    *applied = false;
  else if (r)
    d = "the read-back failed with " + std::to_string(r);
  else
    d = lp ? compare_lp(a, snapshot(back)) : compare_mps(a, snapshot(back), false);
  KRV_deletetask(env, &back);
  std::remove(path.c_str());
  return d;
}

}  // namespace writeback
