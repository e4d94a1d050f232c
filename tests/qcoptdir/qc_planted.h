/* Random feasible, bounded LPs with planted structure for the presolve
 * passes, solved on the QC road with a chosen pass mask and checked
 * against the original problem and against glpsol. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_PLANTED_H
#define KORVA_TESTS_QCOPTDIR_QC_PLANTED_H

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "korva/glpsol_run.h"
#include "qc_kkt.h"
#include "qc_maskrun.h"
#include "qc_support.h"

namespace qct {

/* A feasible point x0 inside the bounds, rows through it, and costs
 * c = A'y + z with (y, z) dual feasible, so an optimum exists.  Planted:
 * fixed columns, singleton and doubleton rows, a forcing row (its columns
 * at their lower bounds, b the minimum activity), a parallel row (twice
 * another) and duplicate columns (half of another). */
inline Model plantedlp(std::mt19937 &rng, int m = 14, int n = 26) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  const int ndup = 2;
  const int nbase = n - ndup;
  Model md(m, n);
  std::vector<double> x0(n);
  for (int j = 0; j < nbase; ++j) {
    const double t = u(rng), x = val(rng);
    x0[j] = x;
    if (t < 0.35) md.var(j, OPT_BK_BO, x - 1.0 - u(rng), x + 1.0 + u(rng));
    else if (t < 0.55) md.var(j, OPT_BK_LO, x - u(rng), INF);
    else if (t < 0.7) md.var(j, OPT_BK_UP, -INF, x + u(rng));
    else if (t < 0.9) md.var(j, OPT_BK_FR, -INF, INF);
    else md.var(j, OPT_BK_FX, x, x);
  }
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  const int rsing = 0, rdbl = 1, rforce = 2, rpar = m - 1;
  for (int i = 0; i < m; ++i) {
    if (i == rsing) {
      rows[i].push_back({(int)(rng() % nbase), 1.0 + u(rng)});
    } else if (i == rdbl) {
      const int a = (int)(rng() % nbase), b = (a + 1 + (int)(rng() % (nbase - 1))) % nbase;
      rows[i] = {{std::min(a, b), val(rng) + 4.0}, {std::max(a, b), val(rng) - 4.0}};
    } else if (i == rforce) {
      /* two boxed columns at their lower bounds, positive coefficients */
      for (int j = 0, got = 0; j < nbase && got < 2; ++j)
        if (md.bkx[j] == OPT_BK_BO) {
          x0[j] = md.blx[j];
          rows[i].push_back({j, 1.0 + u(rng)});
          ++got;
        }
    } else if (i == rpar) {
      for (auto &e : rows[3]) rows[i].push_back({e.first, 2.0 * e.second});
    } else {
      for (int j = 0; j < nbase; ++j)
        if (u(rng) < 0.2) rows[i].push_back({j, val(rng)});
    }
  }
  /* duplicate columns: half of a column with entries */
  for (int d = 0; d < ndup; ++d) {
    const int j = nbase + d, src = 3 + 2 * d;
    md.var(j, OPT_BK_BO, -1.0 - u(rng), 1.0 + u(rng));
    x0[j] = 0.5 * (md.blx[j] + md.bux[j]);
    for (int i = 0; i < m; ++i) {
      double a = 0.0;
      for (auto &e : rows[i])
        if (e.first == src) a = e.second;
      if (a != 0.0) rows[i].push_back({j, 0.5 * a});
    }
  }
  std::vector<double> y(m);
  for (int i = 0; i < m; ++i) {
    double act = 0.0;
    for (auto &e : rows[i]) {
      md.cols[e.first].push_back({i, e.second});
      act += e.second * x0[e.first];
    }
    const double t = u(rng);
    if (i == rforce || i == rpar || i == 3 || t < 0.6) {
      md.row(i, OPT_BK_FX, act, act);
      y[i] = val(rng);
    } else if (t < 0.8) {
      md.row(i, OPT_BK_LO, act - u(rng), INF);
      y[i] = u(rng);
    } else {
      md.row(i, OPT_BK_UP, -INF, act + u(rng));
      y[i] = -u(rng);
    }
  }
  for (int j = 0; j < n; ++j) {
    double c = 0.0;
    for (auto &e : md.cols[j]) c += y[e.first] * e.second;
    const int k = md.bkx[j];
    if (k == OPT_BK_LO) c += u(rng);
    if (k == OPT_BK_UP) c -= u(rng);
    if (k == OPT_BK_BO || k == OPT_BK_FX) c += val(rng);
    md.c[j] = c;
  }
  md.cfix = val(rng);
  return md;
}

/* Cone-side structure a planted QCQP may add (bits of plantedqcqp's
 * extra): a head without cost, so the cone goes with its head empty; a
 * ball over three new free columns without entries or cost, which the
 * presolve fixes at 0, so the ball goes; and the same with a linear part,
 * squares + x_k <= u_k + 1 for a boxed column k, whose slack bounds the
 * squares until they are fixed; and a rotated cone x_a² + x_b² <= u·v over
 * two free columns, u, v >= 0 new of cost 1/2. */
constexpr int PLANT_FREEHEAD = 1, PLANT_EMPTYBALL = 2, PLANT_EMPTYSLACK = 4, PLANT_ROTATED = 8;

/* A planted LP with two quadratic rows over disjoint sets of its boxed
 * columns: a ball that their boxes keep feasible (sum of x² at most the
 * sum of their largest squares) and a cone x_S'x_S <= t² with a new
 * column t >= 0 of cost 1/2, which keeps the optimum bounded; with extra,
 * the structure above (new columns and rows after these). */
inline Model plantedqcqp(std::mt19937 &rng, int extra = 0) {
  Model lp = plantedlp(rng);
  const int m = lp.m, n = lp.n;
  const int nball = (extra & PLANT_EMPTYBALL ? 1 : 0) + (extra & PLANT_EMPTYSLACK ? 1 : 0);
  std::vector<int> freecols;
  for (int j = 0; j < n; ++j)
    if (lp.bkx[j] == OPT_BK_FR) freecols.push_back(j);
  const bool rot = (extra & PLANT_ROTATED) && freecols.size() >= 2;
  Model md(m + 2 + nball + rot, n + 1 + 3 * nball + 2 * rot);
  for (int i = 0; i < m; ++i) md.row(i, lp.bkc[i], lp.blc[i], lp.buc[i]);
  for (int j = 0; j < n; ++j) {
    md.var(j, lp.bkx[j], lp.blx[j], lp.bux[j]);
    md.cols[j] = lp.cols[j];
    md.c[j] = lp.c[j];
  }
  md.cfix = lp.cfix;
  std::vector<int> boxed;
  for (int j = 0; j < n; ++j)
    if (lp.bkx[j] == OPT_BK_BO) boxed.push_back(j);
  std::shuffle(boxed.begin(), boxed.end(), rng);
  const size_t half = std::min<size_t>(3, boxed.size() / 2);
  double r = 0.0;
  for (size_t k = 0; k < half; ++k) {
    const int j = boxed[k];
    md.qcon[m].emplace_back(j, j, 2.0);
    r += std::max(lp.blx[j] * lp.blx[j], lp.bux[j] * lp.bux[j]);
  }
  md.row(m, OPT_BK_UP, -INF, r);
  for (size_t k = half; k < 2 * half; ++k) md.qcon[m + 1].emplace_back(boxed[k], boxed[k], 2.0);
  md.qcon[m + 1].emplace_back(n, n, -2.0);
  md.row(m + 1, OPT_BK_UP, -INF, 0.0);
  md.var(n, OPT_BK_LO, 0.0, INF);
  md.c[n] = extra & PLANT_FREEHEAD ? 0.0 : 0.5;
  int row = m + 2, col = n + 1;
  for (int kind : {PLANT_EMPTYBALL, PLANT_EMPTYSLACK}) {
    if (!(extra & kind)) continue;
    double u = 1.0;
    if (kind == PLANT_EMPTYSLACK && !boxed.empty()) {
      const int k = boxed.back();
      md.cols[k].push_back({row, 1.0});
      u += lp.bux[k];
    }
    for (int t = 0; t < 3; ++t, ++col) md.qcon[row].emplace_back(col, col, 2.0);
    md.row(row++, OPT_BK_UP, -INF, u);
  }
  if (rot) {
    for (int t = 0; t < 2; ++t) md.qcon[row].emplace_back(freecols[t], freecols[t], 2.0);
    md.qcon[row].emplace_back(col + 1, col, -2.0);
    for (int t = 0; t < 2; ++t, ++col) {
      md.var(col, OPT_BK_LO, 0.0, INF);
      md.c[col] = 0.5;
    }
    md.row(row++, OPT_BK_UP, -INF, 0.0);
  }
  return md;
}

inline std::string lpnum(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

/* The model as an LP file (rows FX, LO or UP only). */
inline void writelp(const Model &md, const std::string &path) {
  std::ofstream f(path);
  auto term = [&](double a, int j) {
    return std::string(a < 0 ? " - " : " + ") + lpnum(std::fabs(a)) + " x" + std::to_string(j);
  };
  f << "Minimize\n obj:";
  bool any = false;
  for (int j = 0; j < md.n; ++j)
    if (md.c[j] != 0.0) f << term(md.c[j], j), any = true;
  if (!any) f << " 0 x0";
  f << "\nSubject To\n";
  std::vector<std::vector<std::pair<int, double>>> rows(md.m);
  for (int j = 0; j < md.n; ++j)
    for (auto &e : md.cols[j]) rows[e.first].push_back({j, e.second});
  for (int i = 0; i < md.m; ++i) {
    if (md.bkc[i] == OPT_BK_FR || rows[i].empty()) continue;
    f << " r" << i << ":";
    for (auto &e : rows[i]) f << term(e.second, e.first);
    if (md.bkc[i] == OPT_BK_FX) f << " = " << lpnum(md.blc[i]);
    else if (md.bkc[i] == OPT_BK_LO) f << " >= " << lpnum(md.blc[i]);
    else f << " <= " << lpnum(md.buc[i]);
    f << "\n";
  }
  f << "Bounds\n";
  for (int j = 0; j < md.n; ++j) {
    const std::string x = " x" + std::to_string(j);
    switch (md.bkx[j]) {
      case OPT_BK_FR: f << x << " free\n"; break;
      case OPT_BK_LO: f << x << " >= " << lpnum(md.blx[j]) << "\n"; break;
      case OPT_BK_UP: f << " -inf <=" << x << " <= " << lpnum(md.bux[j]) << "\n"; break;
      case OPT_BK_FX: f << x << " = " << lpnum(md.blx[j]) << "\n"; break;
      default: f << " " << lpnum(md.blx[j]) << " <=" << x << " <= " << lpnum(md.bux[j]) << "\n";
    }
  }
  f << "End\n";
}

/* glpsol's optimum of the model plus its constant; NAN when it cannot run. */
inline double glpsolopt(const Model &md, const std::string &tag) {
  const std::string base = "/tmp/korva_qcplant_" + std::to_string(getpid()) + "_" + tag;
  writelp(md, base + ".lp");
  const glpsol::Result r = glpsol::solve(base + ".lp", base + ".out");
  std::remove((base + ".lp").c_str());
  if (!r.ran || r.status != "OPTIMAL") return NAN;
  return r.objective + md.cfix;
}

/* One solve of the model on the QC road with the given passes; obj is
 * the model's objective at the postsolved x. */
struct ModelSolve : MaskSolve {
  double obj = NAN;
};

inline ModelSolve solvemask(const Model &md, uint32_t mask, memman *mm,
                            const std::function<void(const qctask *)> &inspect = {},
                            const std::function<void(qctask *)> &prepare = {}) {
  View v;
  v.build(md, mm);
  ModelSolve res;
  static_cast<MaskSolve &>(res) = solveprob(v.p, mask, mm, inspect, prepare);
  if (res.rc == 0) {
    res.obj = md.objective(res.x);
  }
  return res;
}

/* The optimality check of a solve's values on the problem data d. */
inline qckkt::Measures maskkkt(const qckkt::Data &d, const MaskSolve &s) {
  qckkt::Sol so;
  so.xx = s.x, so.xc = s.xc, so.y = s.y, so.slc = s.slc, so.suc = s.suc, so.slx = s.slx,
  so.sux = s.sux;
  return qckkt::measures(d, so);
}

/* prob (read back as d) with the passes on, and off unless withoff is
 * false: solved (the run without the passes ending with offstatus), the
 * objective ref to 1e-6 and the optimality check to 1e-6. */
inline void expectonoff(const optprob &prob, const qckkt::Data &d, double ref,
                        bool withoff = true, int offstatus = 0) {
  for (uint32_t mask : {QCPRS_PASS_ALL, 0u}) {
    if (mask == 0 && !withoff) continue;
    SCOPED_TRACE(mask ? "passes on" : "passes off");
    const MaskSolve s = solveprob(prob, mask, prob.memman);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.status, mask ? 0 : offstatus);
    const qckkt::Measures ms = maskkkt(d, s);
    EXPECT_LE(qckkt::relerr(ms.obj, ref), 1e-6) << ms.obj << " " << ref;
    EXPECT_LE(ms.worst(), 1e-6) << ms.relp << " " << ms.reld << " " << ms.relc;
  }
}

/* The model as the optimality check reads it (row costs folded into c
 * and the quadratic objective). */
inline qckkt::Data modeldata(const Model &md) {
  qckkt::Data d;
  d.m = md.m;
  d.n = md.n;
  d.c = md.c;
  d.cfix = md.cfix;
  d.q0 = md.qobj;
  d.qk = md.qcon;
  for (int j = 0; j < md.n; ++j)
    for (auto &e : md.cols[j]) {
      d.a.emplace_back(e.first, j, e.second);
      d.c[j] += md.cc[e.first] * e.second;
    }
  for (int i = 0; i < md.m; ++i)
    if (md.cc[i] != 0.0)
      for (auto &t : md.qcon[i])
        d.q0.emplace_back(std::get<0>(t), std::get<1>(t), md.cc[i] * std::get<2>(t));
  /* the keys share their codes, BO being RA */
  d.bkc = md.bkc, d.blc = md.blc, d.buc = md.buc;
  d.bkx = md.bkx, d.blx = md.blx, d.bux = md.bux;
  return d;
}

/* The optimality check of a solve's values against the model alone: the
 * largest of its relative primal and dual infeasibility and its
 * complementarity. */
inline double kktworst(const Model &md, const MaskSolve &s) {
  return maskkkt(modeldata(md), s).worst();
}

/* Largest violation of the rows (quadratic parts included) and bounds at
 * x, relative to 1 + |bound|. */
inline double violation(const Model &md, const std::vector<double> &x) {
  std::vector<double> ax = md.acts(x);
  for (int i = 0; i < md.m; ++i) ax[i] += Model::quad(md.qcon[i], x);
  double w = 0.0;
  auto side = [&](int bk, double l, double u, double v) {
    const bool lo = bk == OPT_BK_LO || bk == OPT_BK_FX || bk == OPT_BK_BO;
    const bool up = bk == OPT_BK_UP || bk == OPT_BK_FX || bk == OPT_BK_BO;
    if (lo) w = std::max(w, (l - v) / (1.0 + std::fabs(l)));
    if (up) w = std::max(w, (v - u) / (1.0 + std::fabs(u)));
  };
  for (int i = 0; i < md.m; ++i) side(md.bkc[i], md.blc[i], md.buc[i], ax[i]);
  for (int j = 0; j < md.n; ++j) side(md.bkx[j], md.blx[j], md.bux[j], x[j]);
  return w;
}

}  // namespace qct

#endif
