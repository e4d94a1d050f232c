/* Farkas certificates and rays of small problems found by glpsol (a
 * separate program) on the linear systems that define them. */
#ifndef KORVA_TESTS_PRSLV_PEERCERT_H
#define KORVA_TESTS_PRSLV_PEERCERT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "optimize/lp_fixture.h"
#include "optimize/peer_fixture.h"
#include "prslv_support.h"

namespace peercert {

using lpfix::INF;
using lpfix::Lp;
using peerfix::PeerSol;
using Col = std::vector<std::pair<int, double>>;
inline bool lo(int bk) { return prslv_haslo(bk); }
inline bool up(int bk) { return prslv_hasup(bk); }

/* A linear system A x = rhs with bounds on x, for the certificate and ray
 * problems handed to glpsol. */
struct GenLp {
  int nr = 0;
  std::vector<Col> cols; /* (row, value) per column */
  std::vector<double> rhs, lo, up;
  int addCol(double l, double u) {
    cols.emplace_back();
    lo.push_back(l);
    up.push_back(u);
    return (int)cols.size() - 1;
  }
};

/* Solves g by glpsol (exact: in rational arithmetic, for points that
 * must hold to the last digit); false when it finds no feasible point. */
inline bool solveGen(const GenLp &g, std::vector<double> *x, std::string *why, bool exact = false) {
  const std::string base =
      ::testing::TempDir() + "korva_cert_glpsol_" + std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol", log = base + ".log";
  {
    std::ofstream f(mps);
    f << "NAME CERT\nROWS\n N OBJ\n";
    for (int r = 0; r < g.nr; ++r) f << " E R" << r << "\n";
    f << "COLUMNS\n";
    for (size_t j = 0; j < g.cols.size(); ++j) {
      f << " C" << j << " OBJ 0\n";
      for (auto &e : g.cols[j]) f << " C" << j << " R" << e.first << " " << peerfix::num(e.second) << "\n";
    }
    f << "RHS\n";
    for (int r = 0; r < g.nr; ++r)
      if (g.rhs[r] != 0.0) f << " RHS R" << r << " " << peerfix::num(g.rhs[r]) << "\n";
    f << "BOUNDS\n";
    for (size_t j = 0; j < g.cols.size(); ++j) {
      const double l = g.lo[j], u = g.up[j];
      if (l <= -INF && u >= INF) {
        f << " FR BND C" << j << "\n";
      } else if (l == u) {
        f << " FX BND C" << j << " " << peerfix::num(l) << "\n";
      } else {
        if (l <= -INF) f << " MI BND C" << j << "\n";
        else if (l != 0.0) f << " LO BND C" << j << " " << peerfix::num(l) << "\n";
        if (u < INF) f << " UP BND C" << j << " " << peerfix::num(u) << "\n";
      }
    }
    f << "ENDATA\n";
  }
  std::remove(sol.c_str());
  const std::string cmd = "glpsol --freemps " + std::string(exact ? "--exact " : "") + mps +
                          " -w " + sol + " >" + log + " 2>&1";
  PeerSol ps;
  const bool ok = std::system(cmd.c_str()) == 0 && peerfix::readGlpsol(sol, g.nr, (int)g.cols.size(), &ps);
  if (ok) *x = ps.x;
  else *why = peerfix::slurp(log);
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

/* A Farkas certificate of R (bound term 1), found by glpsol: false when R
 * is feasible.  exact: see solveGen. */
inline bool farkas(const Lp &R, prstest::Sol *s, bool exact = false) {
  GenLp g;
  g.nr = R.n + 1;
  g.rhs.assign(g.nr, 0.0);
  g.rhs[R.n] = 1.0;
  std::vector<int> vl(R.m, -1), vu(R.m, -1), wl(R.n, -1), wu(R.n, -1);
  std::vector<Col> rows(R.m);
  for (int j = 0; j < R.n; ++j)
    for (auto &e : R.cols[j]) rows[e.first].push_back({j, e.second});
  for (int i = 0; i < R.m; ++i) {
    if (lo(R.bkc[i])) {
      vl[i] = g.addCol(0.0, INF);
      for (auto &e : rows[i]) g.cols[vl[i]].push_back({e.first, e.second});
      g.cols[vl[i]].push_back({R.n, R.blc[i]});
    }
    if (up(R.bkc[i])) {
      vu[i] = g.addCol(0.0, INF);
      for (auto &e : rows[i]) g.cols[vu[i]].push_back({e.first, -e.second});
      g.cols[vu[i]].push_back({R.n, -R.buc[i]});
    }
  }
  for (int j = 0; j < R.n; ++j) {
    if (lo(R.bkx[j])) wl[j] = g.addCol(0.0, INF), g.cols[wl[j]] = {{j, 1.0}, {R.n, R.blx[j]}};
    if (up(R.bkx[j])) wu[j] = g.addCol(0.0, INF), g.cols[wu[j]] = {{j, -1.0}, {R.n, -R.bux[j]}};
  }
  std::vector<double> x;
  std::string why;
  if (!solveGen(g, &x, &why, exact)) return false;
  s->resize(R.m, R.n);
  for (int i = 0; i < R.m; ++i) {
    s->slc[i] = vl[i] >= 0 ? x[vl[i]] : 0.0;
    s->suc[i] = vu[i] >= 0 ? x[vu[i]] : 0.0;
    s->y[i] = s->slc[i] - s->suc[i];
    s->skc[i] = R.bkc[i] == KRV_BK_FX ? KRV_SK_FIX : s->slc[i] > 0 ? KRV_SK_LOW
                : s->suc[i] > 0 ? KRV_SK_UPR : KRV_SK_SUPBAS;
  }
  for (int j = 0; j < R.n; ++j) {
    s->slx[j] = wl[j] >= 0 ? x[wl[j]] : 0.0;
    s->sux[j] = wu[j] >= 0 ? x[wu[j]] : 0.0;
    s->skx[j] = R.bkx[j] == KRV_BK_FX ? KRV_SK_FIX : s->slx[j] > 0 ? KRV_SK_LOW
                : s->sux[j] > 0 ? KRV_SK_UPR : KRV_SK_SUPBAS;
  }
  return true;
}

}  // namespace peercert

#endif
