/* Planted reductions: a problem O is built around a known primal point x0
 * and dual point y0 (so that it is feasible and bounded), the item that one
 * reduction removes is planted in it, and the reduction is applied by hand
 * as presolve does, giving the reduced problem R and the records in the
 * reduction stack's layout. */
#ifndef KORVA_TESTS_PRSLV_PLANT_H
#define KORVA_TESTS_PRSLV_PLANT_H

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "optimize/lp_fixture.h"
#include "prslv_support.h"

namespace plant {

using lpfix::Lp;
using prstest::BIG;
using prstest::Rec;
using Col = std::vector<std::pair<int, double>>;

constexpr double INF = 1.0e30; /* the task's infinite side */
constexpr double TOL = 1e-8;   /* presolve's tolx */

inline bool lo(int bk) { return prslv_haslo(bk); }
inline bool up(int bk) { return prslv_hasup(bk); }

/* O with a primal point x0 inside all its bounds and a dual point y0 that
 * the costs make feasible.  Rows below prot and columns below protc keep
 * their bounds, and rows below prot receive no entry of a column that is
 * not fixed (the infeasible or unbounded core of a certificate test). */
struct Model {
  Lp lp;
  std::vector<double> x0, y0;
  int prot = 0, protc = 0;
};

inline double uni(std::mt19937 &rng, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(rng);
}
/* A nonzero coefficient of a few binary digits. */
inline double coef(std::mt19937 &rng) { return std::round(uni(rng, -3, 3) * 4) / 4 + 0.125; }
inline double dyadic(std::mt19937 &rng, double a, double b) {
  return std::round(uni(rng, a, b) * 8) / 8;
}

inline double act(const Model &M, int i) {
  double s = 0.0;
  for (int j = 0; j < M.lp.n; ++j)
    for (auto &e : M.lp.cols[j])
      if (e.first == i) s += e.second * M.x0[j];
  return s;
}

/* Bounds of key bk around v (gaps of at least 0.25). */
inline void around(int bk, double v, std::mt19937 &rng, double *l, double *u) {
  *l = -INF;
  *u = INF;
  if (bk == KRV_BK_FX) {
    *l = *u = v;
    return;
  }
  if (lo(bk)) *l = v - dyadic(rng, 0.25, 3);
  if (up(bk)) *u = v + dyadic(rng, 0.25, 3);
}

/* Cost of column j with its reduced cost at y0 split over its sides. */
inline void colCost(Model &M, int j, std::mt19937 &rng) {
  double rc = 0.0;
  if (lo(M.lp.bkx[j])) rc += dyadic(rng, 0, 2);
  if (up(M.lp.bkx[j])) rc -= dyadic(rng, 0, 2);
  double aty = 0.0;
  for (auto &e : M.lp.cols[j]) aty += e.second * M.y0[e.first];
  M.lp.c[j] = aty + rc;
}
/* Cost of row i: cc + y0 split over its sides. */
inline void rowCost(Model &M, int i, std::mt19937 &rng) {
  double s = 0.0;
  if (lo(M.lp.bkc[i])) s += dyadic(rng, 0, 2);
  if (up(M.lp.bkc[i])) s -= dyadic(rng, 0, 2);
  M.lp.cc[i] = -M.y0[i] + s;
}

/* A new column; the rows it enters move their bounds by a*x0 so that x0
 * stays inside them.  Its cost is the caller's. */
inline int addCol(Model &M, int bk, double l, double u, double x0, const Col &col) {
  Lp &lp = M.lp;
  for (auto &e : col) {
    const int r = e.first;
    if (lo(lp.bkc[r])) lp.blc[r] += e.second * x0;
    if (up(lp.bkc[r])) lp.buc[r] += e.second * x0;
  }
  lp.n += 1;
  lp.bkx.push_back(bk);
  lp.blx.push_back(l);
  lp.bux.push_back(u);
  lp.c.push_back(0.0);
  lp.cols.push_back(col);
  M.x0.push_back(x0);
  return lp.n - 1;
}
/* A new row over (column, value) entries; its bounds are the caller's. */
inline int addRow(Model &M, int bk, double l, double u, double y0, const Col &row) {
  Lp &lp = M.lp;
  const int i = lp.m;
  lp.m += 1;
  lp.bkc.push_back(bk);
  lp.blc.push_back(l);
  lp.buc.push_back(u);
  lp.cc.push_back(0.0);
  M.y0.push_back(y0);
  for (auto &e : row) lp.cols[e.first].push_back({i, e.second});
  return i;
}

/* A base problem: rows LO, UP, FX or RA and columns LO, UP, FR or RA (no
 * free rows, no fixed columns: presolve would have taken those).  Rows of
 * the base carry no cost: reductions that shift a row's activity by a
 * constant leave the objective alone, which is right only then. */
inline Model baseModel(int m, int n, std::mt19937 &rng) {
  Model M;
  Lp &lp = M.lp;
  lp.resize(m, n);
  const int rowkeys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_RA};
  const int colkeys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FR, KRV_BK_RA};
  M.x0.resize(n);
  for (int j = 0; j < n; ++j) {
    lp.bkx[j] = colkeys[rng() % 4];
    M.x0[j] = dyadic(rng, -3, 3);
    around(lp.bkx[j], M.x0[j], rng, &lp.blx[j], &lp.bux[j]);
    for (int i = 0; i < m; ++i)
      if (rng() % 10 < 4) lp.cols[j].push_back({i, coef(rng)});
  }
  /* no costs on the rows, as in a host's problem: the dual of a row
   * takes the sign of its sides */
  M.y0.resize(m);
  for (int i = 0; i < m; ++i) {
    lp.bkc[i] = rowkeys[rng() % 4];
    around(lp.bkc[i], act(M, i), rng, &lp.blc[i], &lp.buc[i]);
    const double y = dyadic(rng, 0, 3);
    M.y0[i] = lp.bkc[i] == KRV_BK_LO ? y : lp.bkc[i] == KRV_BK_UP ? -y : y - 1.5;
    lp.cc[i] = 0.0;
  }
  for (int j = 0; j < n; ++j) colCost(M, j, rng);
  lp.cfix = dyadic(rng, -3, 3);
  return M;
}

/* ---- picking items ---- */

inline int pickRow(const Model &M, std::mt19937 &rng, bool allowProtected) {
  const int first = allowProtected ? 0 : M.prot;
  if (M.lp.m <= first) return -1;
  return first + (int)(rng() % (M.lp.m - first));
}
inline int pickCol(const Model &M, std::mt19937 &rng, bool allowProtected) {
  const int first = allowProtected ? 0 : M.protc;
  if (M.lp.n <= first) return -1;
  return first + (int)(rng() % (M.lp.n - first));
}
/* Entries of a new column in k distinct existing rows (all rows when
 * anyRow, else unprotected ones). */
inline Col someRows(const Model &M, int k, std::mt19937 &rng, bool anyRow) {
  std::vector<int> rows;
  for (int i = anyRow ? 0 : M.prot; i < M.lp.m; ++i) rows.push_back(i);
  std::shuffle(rows.begin(), rows.end(), rng);
  Col col;
  for (int t = 0; t < k && t < (int)rows.size(); ++t) col.push_back({rows[t], coef(rng)});
  return col;
}

/* ---- presolve's operations on the reduced problem ---- */

/* Row i's entries (column, value) in column order, as the row-wise copy
 * lists them. */
inline Col rowOf(const Lp &R, int i) {
  Col row;
  for (int j = 0; j < R.n; ++j)
    for (auto &e : R.cols[j])
      if (e.first == i) row.push_back({j, e.second});
  return row;
}
inline double entry(const Lp &R, int i, int j) {
  for (auto &e : R.cols[j])
    if (e.first == i) return e.second;
  return 0.0;
}
inline void setEntry(Lp &R, int i, int j, double v) {
  auto &col = R.cols[j];
  for (size_t k = 0; k < col.size(); ++k)
    if (col[k].first == i) {
      if (std::fabs(v) <= 1e-12)
        col.erase(col.begin() + (long)k);
      else
        col[k].second = v;
      return;
    }
  if (std::fabs(v) > 1e-12) col.push_back({i, v});
}
inline void dropRow(Lp &R, int i) {
  for (auto &col : R.cols)
    col.erase(std::remove_if(col.begin(), col.end(), [i](auto &e) { return e.first == i; }),
              col.end());
  R.bkc[i] = KRV_BK_FR;
  R.blc[i] = -BIG;
  R.buc[i] = BIG;
}
/* Column j fixed at v: its entries move into the bounds of its rows that
 * are not free, and leave A. */
inline void fixCol(Lp &R, int j, double v) {
  for (auto &e : R.cols[j]) {
    const int r = e.first;
    if (lo(R.bkc[r])) R.blc[r] -= e.second * v;
    if (up(R.bkc[r])) R.buc[r] -= e.second * v;
  }
  R.cols[j].clear();
  R.bkx[j] = KRV_BK_FX;
  R.blx[j] = R.bux[j] = v;
}

/* The snapshots that presolve pushes first. */
inline void snapshots(const Lp &O, std::vector<Rec> *recs) {
  recs->push_back(prstest::boundsSnapshot(O.bkc, O.blc, O.buc));
  recs->push_back(prstest::objectiveSnapshot(O.cc, O.c));
}

/* A freed row: type 1, its cost moved to its columns. */
inline Rec freeRow(Lp &R, int i) {
  Rec r;
  r.type = RT_CONFREE;
  r.I = {i, R.bkc[i]};
  r.D = {R.blc[i], R.buc[i]};
  int cnt = 0;
  for (auto &e : rowOf(R, i)) {
    if (R.bkx[e.first] == KRV_BK_FX) continue;
    r.I.push_back(e.first);
    r.D.push_back(e.second);
    R.c[e.first] += R.cc[i] * e.second;
    ++cnt;
  }
  r.I.push_back(cnt);
  dropRow(R, i);
  return r;
}

/* A column fixed at v by type 4, 9, 10 or 15 (rows not free; with keepfree
 * the free ones too, moving their costs when they keep other entries). */
inline Rec fixRecord(Lp &R, int type, int j, double v, bool keepfree) {
  Rec r;
  r.type = type;
  r.I = {j, R.bkx[j]};
  if (type == RT_VARFIX) r.D = {R.blx[j], R.bux[j]};
  if (type == RT_VARFIXLO) r.D = {R.bux[j]};
  if (type == RT_VARFIXUP) r.D = {R.blx[j]};
  if (type == RT_VARFIXFREE) r.D = {0.0};
  int cnt = 0;
  for (auto &e : R.cols[j]) {
    const int row = e.first;
    if (R.bkc[row] == KRV_BK_FR) {
      if (!keepfree) continue;
      if (rowOf(R, row).size() > 1) R.c[j] += e.second * R.cc[row];
    }
    r.I.push_back(row);
    r.D.push_back(e.second);
    ++cnt;
  }
  r.I.push_back(cnt);
  fixCol(R, j, v);
  return r;
}

/* Bounds (K, L, U) that row i implies on column j from its other entries,
 * with the key sides of 12.221 (FR when nothing). */
inline void implied(const Lp &R, int i, int j, int *K, double *L, double *U) {
  const double a = entry(R, i, j);
  double lmin = 0.0, umax = 0.0; /* activity bounds of the others */
  bool lfin = true, ufin = true;
  for (auto &e : rowOf(R, i)) {
    if (e.first == j) continue;
    const int k = e.first;
    const double b = e.second, l = R.blx[k], u = R.bux[k];
    const int bk = R.bkx[k];
    if (b > 0) {
      if (lo(bk)) lmin += b * l; else lfin = false;
      if (up(bk)) umax += b * u; else ufin = false;
    } else {
      if (up(bk)) lmin += b * u; else lfin = false;
      if (lo(bk)) umax += b * l; else ufin = false;
    }
  }
  const int bkc = R.bkc[i];
  bool hl = false, hu = false;
  if (a > 0) {
    if (lo(bkc) && ufin) *L = (R.blc[i] - umax) / a, hl = true;
    if (up(bkc) && lfin) *U = (R.buc[i] - lmin) / a, hu = true;
  } else {
    if (lo(bkc) && ufin) *U = (R.blc[i] - umax) / a, hu = true;
    if (up(bkc) && lfin) *L = (R.buc[i] - lmin) / a, hl = true;
  }
  *K = hl && hu ? KRV_BK_RA : hl ? KRV_BK_LO : hu ? KRV_BK_UP : KRV_BK_FR;
  if (hl && hu && *U - *L <= TOL) *K = KRV_BK_FX;
}

/* ---- the plantings, one per record type ---- */

/* The planted problem O (in M), its reduction R and the records. */
struct Planted {
  Lp R;
  std::vector<Rec> recs;
};

/* Type 0: a two-sided row whose bounds meet, made an equality. */
inline bool plantConfix(Model &M, std::mt19937 &rng, Planted *P) {
  const int i = pickRow(M, rng, false);
  if (i < 0) return false;
  const double v = act(M, i);
  M.lp.bkc[i] = KRV_BK_RA;
  M.lp.blc[i] = M.lp.buc[i] = v;
  P->R = M.lp;
  snapshots(M.lp, &P->recs);
  P->recs.push_back({RT_CONFIX, {i, KRV_BK_RA}, {v, v}});
  P->R.bkc[i] = KRV_BK_FX;
  return true;
}

/* Type 1: a free row of the host with a cost, freed. */
inline bool plantConfree(Model &M, std::mt19937 &rng, Planted *P) {
  const int k = 1 + (int)(rng() % 3);
  std::vector<int> cols;
  for (int j = M.protc; j < M.lp.n; ++j) cols.push_back(j);
  if (cols.empty()) return false;
  std::shuffle(cols.begin(), cols.end(), rng);
  cols.resize(std::min<size_t>(k, cols.size()));
  std::sort(cols.begin(), cols.end());
  Col row;
  for (int j : cols) row.push_back({j, coef(rng)});
  const double cc = dyadic(rng, -2, 2);
  const int i = addRow(M, KRV_BK_FR, -INF, INF, -cc, row);
  M.lp.cc[i] = cc;
  /* the row's dual -cc enters its columns' reduced costs */
  for (auto &e : row) M.lp.c[e.first] += e.second * M.y0[i];
  P->R = M.lp;
  snapshots(M.lp, &P->recs);
  P->recs.push_back(freeRow(P->R, i));
  return true;
}

/* Type 2 (and 4 when the bounds close): a singleton row that tightens the
 * bounds of its column. */
inline bool plantConsin(Model &M, std::mt19937 &rng, Planted *P) {
  const int j = pickCol(M, rng, true);
  if (j < 0) return false;
  const int bkx = M.lp.bkx[j];
  const double x = M.x0[j], lj = M.lp.blx[j], uj = M.lp.bux[j];
  /* implied sides strictly inside the column's own where it has them */
  bool wantlo = rng() % 2, wantup = rng() % 2, fx = rng() % 5 == 0;
  if (!wantlo && !wantup) wantlo = true;
  double L = lo(bkx) ? lj + (x - lj) * uni(rng, 0.3, 0.9) : x - dyadic(rng, 0.25, 2);
  double U = up(bkx) ? uj - (uj - x) * uni(rng, 0.3, 0.9) : x + dyadic(rng, 0.25, 2);
  if (lo(bkx) && x - lj < 0.01) wantlo = false, fx = false;
  if (up(bkx) && uj - x < 0.01) wantup = false, fx = false;
  if (!wantlo && !wantup && !fx) return false;
  if (fx) L = U = x, wantlo = wantup = true;
  const double a = coef(rng);
  /* the row's sides from the implied ones */
  const bool rlo = a > 0 ? wantlo : wantup, rup = a > 0 ? wantup : wantlo;
  const double vlo = a > 0 ? a * L : a * U, vup = a > 0 ? a * U : a * L;
  const int rk = fx ? KRV_BK_FX : rlo && rup ? KRV_BK_RA : rlo ? KRV_BK_LO : KRV_BK_UP;
  const int i = addRow(M, rk, rlo ? vlo : -INF, rup ? vup : INF, 0.0, {{j, a}});
  if (fx) M.lp.blc[i] = M.lp.buc[i] = a * x;
  rowCost(M, i, rng);
  P->R = M.lp;
  Lp &R = P->R;
  snapshots(M.lp, &P->recs);
  int K;
  implied(R, i, j, &K, &L, &U);
  if (lo(K) && lo(bkx) && L <= lj + TOL) K = up(K) ? KRV_BK_UP : KRV_BK_FR;
  if (up(K) && up(bkx) && U >= uj - TOL) K = lo(K) ? KRV_BK_LO : KRV_BK_FR;
  if (K == KRV_BK_FR) return false;
  P->recs.push_back({RT_CONSIN, {i, j, K, R.bkc[i], bkx}, {R.blc[i], R.buc[i], lj, uj, a}});
  dropRow(R, i);
  /* merge the column's own bounds */
  if (!lo(K)) L = -INF;
  if (!up(K)) U = INF;
  if (lo(bkx) && (!lo(K) || lj > L)) L = lj, K = up(K) ? KRV_BK_RA : KRV_BK_LO;
  if (up(bkx) && (!up(K) || uj < U)) U = uj, K = lo(K) ? KRV_BK_RA : KRV_BK_UP;
  if (lo(K) && up(K) && std::fabs(U - L) <= TOL) K = KRV_BK_FX;
  R.c[j] += R.cc[i] * a;
  R.bkx[j] = K;
  R.blx[j] = L;
  R.bux[j] = U;
  if (K == KRV_BK_FX) P->recs.push_back(fixRecord(R, RT_VARFIX, j, L, false));
  return true;
}

/* Type 3: a forcing row whose columns sit at the bounds it forces. */
inline bool plantConforce(Model &M, std::mt19937 &rng, Planted *P) {
  const int c = 1 + (int)(rng() % 3);
  const int atlower = (int)(rng() % 2);
  std::vector<int> cols;
  for (int j = 0; j < M.lp.n; ++j) cols.push_back(j);
  std::shuffle(cols.begin(), cols.end(), rng);
  cols.resize(std::min<size_t>(c, cols.size()));
  std::sort(cols.begin(), cols.end());
  Col row;
  for (int j : cols) {
    const double a = coef(rng);
    /* the bound the row forces: at lower forcing the largest activity */
    const bool needup = atlower ? a > 0 : a < 0;
    int &bk = M.lp.bkx[j];
    double &b = needup ? M.lp.bux[j] : M.lp.blx[j];
    if (b != M.x0[j]) {
      if (j < M.protc) return false;
      b = M.x0[j];
    }
    if (needup && !up(bk)) bk = bk == KRV_BK_FR ? KRV_BK_UP : KRV_BK_RA;
    if (!needup && !lo(bk)) bk = bk == KRV_BK_FR ? KRV_BK_LO : KRV_BK_RA;
    row.push_back({j, a});
  }
  double b = 0.0;
  for (auto &e : row) b += e.second * M.x0[e.first];
  const int kind = (int)(rng() % 3);
  const int rk = kind == 0 ? KRV_BK_FX : kind == 1 ? KRV_BK_RA : atlower ? KRV_BK_LO : KRV_BK_UP;
  double l = atlower ? b : b - dyadic(rng, 0.25, 2), u = atlower ? b + dyadic(rng, 0.25, 2) : b;
  if (rk == KRV_BK_FX) l = u = b;
  if (rk == KRV_BK_LO) u = INF;
  if (rk == KRV_BK_UP) l = -INF;
  const int i = addRow(M, rk, l, u, 0.0, row);
  rowCost(M, i, rng);
  P->R = M.lp;
  Lp &R = P->R;
  snapshots(M.lp, &P->recs);
  Rec r;
  r.type = RT_CONFORCE;
  r.I = {(int)row.size(), atlower, i, R.bkc[i]};
  r.D = {R.blc[i], R.buc[i]};
  std::vector<int> blocks;
  std::vector<double> vals;
  for (auto &e : row) {
    const int j = e.first;
    r.I.push_back(j);
    r.I.push_back((int)R.cols[j].size());
    r.I.push_back(R.bkx[j]);
    r.D.push_back(R.blx[j]);
    r.D.push_back(R.bux[j]);
    Col col = R.cols[j];
    for (size_t k = 0; k < col.size(); ++k)
      if (col[k].first == i) std::swap(col[0], col[k]);
    for (auto &x : col) blocks.push_back(x.first), vals.push_back(x.second);
  }
  r.I.insert(r.I.end(), blocks.begin(), blocks.end());
  r.I.push_back((int)r.I.size() + 1);
  r.D.insert(r.D.end(), vals.begin(), vals.end());
  P->recs.push_back(r);
  R.cfix += R.cc[i] * (atlower ? R.blc[i] : R.buc[i]);
  for (auto &e : row) {
    const int j = e.first;
    const bool toup = atlower ? e.second > 0 : e.second < 0;
    fixCol(R, j, toup ? R.bux[j] : R.blx[j]);
  }
  dropRow(R, i);
  return true;
}

/* Type 4: a fixed column; with a free row, fixed with its entry there
 * before the row is freed (type 1), as the first clean-up does. */
inline bool plantVarfix(Model &M, std::mt19937 &rng, Planted *P) {
  const double t = dyadic(rng, -3, 3);
  const bool ra = rng() % 3 == 0, freerow = rng() % 2;
  const int j = addCol(M, ra ? KRV_BK_RA : KRV_BK_FX, t, t, t,
                       someRows(M, 1 + (int)(rng() % 3), rng, true));
  M.lp.c[j] = dyadic(rng, -2, 2);
  int fr = -1;
  if (freerow) {
    Col row = {{j, coef(rng)}};
    const int k = pickCol(M, rng, false);
    if (k >= 0 && k != j) row.insert(row.begin(), {k, coef(rng)});
    const double cc = dyadic(rng, -2, 2);
    fr = addRow(M, KRV_BK_FR, -INF, INF, -cc, row);
    M.lp.cc[fr] = cc;
    for (auto &e : row) M.lp.c[e.first] += e.second * M.y0[fr];
  }
  P->R = M.lp;
  snapshots(M.lp, &P->recs);
  P->recs.push_back(fixRecord(P->R, RT_VARFIX, j, t, true));
  if (fr >= 0) P->recs.push_back(freeRow(P->R, fr));
  return true;
}

/* Types 9, 10, 15: column k2 = r * column j of a free column j, fixed at
 * the bound its cost difference d makes it prefer (at 0 when both are
 * free and d = 0). */
inline bool plantVarfixBound(Model &M, std::mt19937 &rng, Planted *P, int type) {
  const Col cj = someRows(M, 1 + (int)(rng() % 3), rng, false);
  if (cj.empty()) return false;
  const int j = addCol(M, KRV_BK_FR, -INF, INF, dyadic(rng, -2, 2), cj);
  colCost(M, j, rng);
  const double r = coef(rng);
  Col ck = cj;
  for (auto &e : ck) e.second *= r;
  const int bk = type == RT_VARFIXFREE ? KRV_BK_FR
                 : rng() % 2       ? KRV_BK_RA
                 : type == RT_VARFIXLO ? KRV_BK_LO
                                       : KRV_BK_UP;
  double l, u;
  const double xk = dyadic(rng, -2, 2);
  around(bk, xk, rng, &l, &u);
  const int k = addCol(M, bk, l, u, xk, ck);
  const double delta =
      type == RT_VARFIXFREE ? 0.0 : (type == RT_VARFIXLO ? 1 : -1) * dyadic(rng, 0.25, 2);
  M.lp.c[k] = r * M.lp.c[j] + delta;
  P->R = M.lp;
  snapshots(M.lp, &P->recs);
  const double v = type == RT_VARFIXLO ? l : type == RT_VARFIXUP ? u : 0.0;
  P->recs.push_back(fixRecord(P->R, type, k, v, false));
  return true;
}

/* Type 5: a square block of equality rows that fixes its columns. */
inline bool plantBlkfix(Model &M, std::mt19937 &rng, Planted *P, int nb) {
  std::vector<int> cols, rows;
  const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
  for (int t = 0; t < nb; ++t) {
    const int bk = keys[rng() % 4];
    double l, u;
    const double v = dyadic(rng, -2, 2);
    around(bk, v, rng, &l, &u);
    cols.push_back(addCol(M, bk, l, u, v, someRows(M, (int)(rng() % 3), rng, true)));
  }
  for (int t = 0; t < nb; ++t) {
    Col row;
    for (int s = 0; s < nb; ++s)
      if (s == t || rng() % 10 < 6) row.push_back({cols[s], s == t ? 4.0 + std::fabs(coef(rng)) : coef(rng) / 2});
    rows.push_back(addRow(M, KRV_BK_FX, 0, 0, dyadic(rng, -2, 2), row));
  }
  for (int i : rows) {
    M.lp.blc[i] = M.lp.buc[i] = act(M, i);
    M.lp.cc[i] = dyadic(rng, -2, 2);
  }
  for (int j : cols) colCost(M, j, rng);
  P->R = M.lp;
  Lp &R = P->R;
  snapshots(M.lp, &P->recs);
  Rec r;
  r.type = RT_BLKFIX;
  r.I = {nb};
  for (int i : rows) r.I.push_back(i), r.I.push_back(R.bkc[i]);
  int S = 0;
  for (int j : cols) {
    r.I.push_back(j), r.I.push_back(R.bkx[j]), r.I.push_back((int)R.cols[j].size());
    S += (int)R.cols[j].size();
  }
  for (int j : cols)
    for (auto &e : R.cols[j]) r.I.push_back(e.first);
  r.I.push_back(4 * nb + S);
  r.I.push_back(5 * nb + S + 3);
  for (int i : rows) r.D.push_back(R.blc[i]);
  for (int j : cols) r.D.push_back(R.blx[j]), r.D.push_back(R.bux[j]), r.D.push_back(M.x0[j]);
  for (int j : cols)
    for (auto &e : R.cols[j]) r.D.push_back(e.second);
  P->recs.push_back(r);
  for (int i : rows) R.cfix += R.cc[i] * R.blc[i];
  for (int j : cols) fixCol(R, j, M.x0[j]);
  for (int i : rows) dropRow(R, i);
  return true;
}

/* Type 6: a free column substituted out through an inequality row
 * (variant 0), through an equality row (1), or a bounded column through an
 * equality doubleton that stays (2). */
inline bool plantElim(Model &M, std::mt19937 &rng, Planted *P, int variant) {
  int i, j, k = -1;
  const double a = coef(rng);
  if (variant < 2) {
    i = pickRow(M, rng, false);
    if (i < 0) return false;
    const int want = variant == 0 ? (rng() % 2 ? KRV_BK_RA : KRV_BK_LO) : KRV_BK_FX;
    if (M.lp.bkc[i] == KRV_BK_FX || variant == 1) {
      M.lp.bkc[i] = want;
      around(want, act(M, i), rng, &M.lp.blc[i], &M.lp.buc[i]);
    }
    Col col = {{i, a}};
    for (auto &e : someRows(M, (int)(rng() % 3), rng, false))
      if (e.first != i) col.push_back(e);
    j = addCol(M, KRV_BK_FR, -INF, INF, dyadic(rng, -2, 2), col);
    colCost(M, j, rng);
  } else {
    k = pickCol(M, rng, true);
    if (k < 0) return false;
    const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA};
    const int bk = keys[rng() % 3];
    double l, u;
    const double x = dyadic(rng, -2, 2);
    around(bk, x, rng, &l, &u);
    j = addCol(M, bk, l, u, x, someRows(M, (int)(rng() % 3), rng, false));
    const double aik = coef(rng);
    i = addRow(M, KRV_BK_FX, 0, 0, 0.0, {{k, aik}, {j, a}});
    M.lp.blc[i] = M.lp.buc[i] = act(M, i);
    M.lp.cc[i] = dyadic(rng, -2, 2);
    colCost(M, j, rng);
  }
  P->R = M.lp;
  Lp &R = P->R;
  snapshots(M.lp, &P->recs);
  const Col row = rowOf(R, i);
  Col other;
  for (auto &e : R.cols[j])
    if (e.first != i) other.push_back(e);
  const int p = (int)row.size(), q = (int)other.size() + 1, keep = variant == 2;
  Rec r;
  r.type = RT_ELIMINATION;
  r.I = {i, j, p, q, keep, R.bkc[i], R.bkx[j]};
  r.D = {R.cc[i], R.blc[i], R.buc[i], R.c[j], R.blx[j], R.bux[j]};
  for (auto &e : row) r.I.push_back(e.first), r.D.push_back(e.second);
  for (auto &e : other) r.I.push_back(e.first), r.D.push_back(e.second);
  r.I.push_back(p + q - 1);
  P->recs.push_back(r);
  /* costs */
  const double y = R.c[j] / a;
  for (auto &e : row) R.c[e.first] -= y * e.second;
  const bool fx = R.bkc[i] == KRV_BK_FX;
  if (fx)
    R.cfix += R.cc[i] * R.blc[i] + y * R.blc[i];
  else
    R.c[j] = y + R.cc[i];
  R.cc[i] = 0.0;
  const double fl = fx ? R.blc[i] / a : 0.0, fu = fx ? R.buc[i] / a : 0.0;
  /* the other rows: row r - (a_rj/a) row i, shifted */
  for (auto &e : other) {
    const int rr = e.first;
    const double f = e.second / a;
    if (lo(R.bkc[rr])) R.blc[rr] -= fl * e.second;
    if (up(R.bkc[rr])) R.buc[rr] -= fu * e.second;
    for (auto &x : row)
      if (x.first != j) setEntry(R, rr, x.first, entry(R, rr, x.first) - f * x.second);
  }
  const int bkj = R.bkx[j];
  const double lj = R.blx[j], uj = R.bux[j];
  /* row i leaves A (all its entries); column j keeps only what it carries */
  for (auto &x : row) setEntry(R, i, x.first, 0.0);
  R.cols[j].clear();
  if (keep) {
    R.bkc[i] = bkj;
    if (lo(bkj)) R.blc[i] = lj - fl;
    if (up(bkj)) R.buc[i] = uj - fu;
    setEntry(R, i, k, -entry(M.lp, i, k) / a);
    R.bkx[j] = KRV_BK_FX;
    R.blx[j] = R.bux[j] = 0.0;
  } else if (fx) {
    R.bkx[j] = KRV_BK_FX;
    R.blx[j] = R.bux[j] = 0.0;
    R.bkc[i] = KRV_BK_FR;
    R.blc[i] = -BIG;
    R.buc[i] = BIG;
  } else {
    R.bkx[j] = R.bkc[i];
    R.blx[j] = R.blc[i];
    R.bux[j] = R.buc[i];
    for (auto &e : other) R.cols[j].push_back({e.first, e.second / a});
    R.bkc[i] = KRV_BK_FR;
    R.blc[i] = -BIG;
    R.buc[i] = BIG;
  }
  return true;
}

/* Types 7, 8: a row with a free column singleton whose cost makes the row's
 * dual push it to its lower (7) or upper (8) bound. */
inline bool plantConfixBound(Model &M, std::mt19937 &rng, Planted *P, int type) {
  const int i = pickRow(M, rng, false);
  if (i < 0) return false;
  Lp &lp = M.lp;
  const bool atlo = type == RT_CONFIXLO;
  if (lp.bkc[i] == KRV_BK_FX || (atlo ? !lo(lp.bkc[i]) : !up(lp.bkc[i]))) {
    lp.bkc[i] = KRV_BK_RA;
    around(KRV_BK_RA, act(M, i), rng, &lp.blc[i], &lp.buc[i]);
  }
  const double s = dyadic(rng, 0.25, 2);
  lp.cc[i] = -M.y0[i] + (atlo ? s : -s);
  const double a = coef(rng);
  const int j = addCol(M, KRV_BK_FR, -INF, INF, dyadic(rng, -2, 2), {{i, a}});
  lp.c[j] = a * M.y0[i];
  P->R = lp;
  snapshots(lp, &P->recs);
  const double v = atlo ? lp.blc[i] : lp.buc[i];
  P->recs.push_back({type, {i, lp.bkc[i]}, {v}});
  P->R.bkc[i] = KRV_BK_FX;
  P->R.blc[i] = P->R.buc[i] = v;
  return true;
}

/* Types 11, 12, 13: a row over bounded columns that implies the lower,
 * upper or both bounds of a column, which are dropped. */
inline bool plantRelax(Model &M, std::mt19937 &rng, Planted *P, int type) {
  const bool dlo = type != RT_VARRELAXUP, dup = type != RT_VARRELAXLO;
  const double xj = dyadic(rng, -2, 2);
  int bk = dlo && dup ? KRV_BK_RA : rng() % 2 ? KRV_BK_RA : dlo ? KRV_BK_LO : KRV_BK_UP;
  double l, u;
  around(bk, xj, rng, &l, &u);
  const int j = addCol(M, bk, l, u, xj, someRows(M, (int)(rng() % 2), rng, false));
  Col row = {{j, coef(rng)}};
  for (int t = 0, nk = 1 + (int)(rng() % 2); t < nk; ++t) {
    double lk, uk;
    const double x = dyadic(rng, -2, 2);
    around(KRV_BK_RA, x, rng, &lk, &uk);
    const int k = addCol(M, KRV_BK_RA, lk, uk, x, {});
    colCost(M, k, rng);
    row.push_back({k, coef(rng)});
  }
  const double a = row[0].second;
  /* the row's sides that give the implied ones */
  const bool rlo = a > 0 ? dlo : dup, rup = a > 0 ? dup : dlo;
  const int rk = rlo && rup ? KRV_BK_RA : rlo ? KRV_BK_LO : KRV_BK_UP;
  const int i = addRow(M, rk, -INF, INF, 0.0, row);
  const double v = act(M, i);
  if (rlo) M.lp.blc[i] = v - dyadic(rng, 0, 1);
  if (rup) M.lp.buc[i] = v + dyadic(rng, 0, 1);
  rowCost(M, i, rng);
  int K;
  double L, U;
  implied(M.lp, i, j, &K, &L, &U);
  /* the column's own bounds no tighter than the implied ones */
  if (dlo) M.lp.blx[j] = L - dyadic(rng, 0, 1);
  if (dup) M.lp.bux[j] = U + dyadic(rng, 0, 1);
  if (M.lp.blx[j] > M.x0[j] || M.lp.bux[j] < M.x0[j]) return false;
  colCost(M, j, rng);
  P->R = M.lp;
  snapshots(M.lp, &P->recs);
  Rec r{type, {j, bk}, {}};
  if (dlo) r.D.push_back(M.lp.blx[j]);
  if (dup) r.D.push_back(M.lp.bux[j]);
  P->recs.push_back(r);
  int &nk = P->R.bkx[j];
  if (dlo) nk = up(nk) ? KRV_BK_UP : KRV_BK_FR;
  if (dup) nk = lo(nk) ? KRV_BK_LO : KRV_BK_FR;
  return true;
}

/* Type 14: column k2 = alpha * column j with cost alpha * c(j), merged. */
inline bool plantDupvar(Model &M, std::mt19937 &rng, Planted *P) {
  const Col cj = someRows(M, 1 + (int)(rng() % 3), rng, false);
  if (cj.empty()) return false;
  const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
  const int bj = keys[rng() % 4], bk = keys[rng() % 4];
  double lj, uj, lk, uk;
  const double xj = dyadic(rng, -2, 2), xk = dyadic(rng, -2, 2);
  around(bj, xj, rng, &lj, &uj);
  around(bk, xk, rng, &lk, &uk);
  const double alpha = (rng() % 2 ? 1 : -1) * dyadic(rng, 0.5, 2);
  const int j = addCol(M, bj, lj, uj, xj, cj);
  Col ck = cj;
  for (auto &e : ck) e.second *= alpha;
  const int k = addCol(M, bk, lk, uk, xk, ck);
  /* a reduced cost only where both sides of both columns allow it */
  double aty = 0.0;
  for (auto &e : cj) aty += e.second * M.y0[e.first];
  const double rc = bj == KRV_BK_RA && bk == KRV_BK_RA ? dyadic(rng, -1, 1) : 0.0;
  M.lp.c[j] = aty + rc;
  M.lp.c[k] = alpha * M.lp.c[j];
  /* the merged column x = xj + alpha (xk - d) */
  const bool klo = alpha > 0 ? lo(bk) : up(bk), kup = alpha > 0 ? up(bk) : lo(bk);
  const double kl = alpha > 0 ? lk : uk, ku = alpha > 0 ? uk : lk;
  const bool hl = lo(bj) && klo, hu = up(bj) && kup;
  int K = hl && hu ? KRV_BK_RA : hl ? KRV_BK_LO : hu ? KRV_BK_UP : KRV_BK_FR;
  double L = hl ? lj + alpha * kl : -INF, U = hu ? uj + alpha * ku : INF;
  if (K == KRV_BK_RA && U - L <= TOL) return false;
  auto side = [](int b, double l, double u) { return lo(b) ? l : up(b) ? u : 0.0; };
  const double d = K == KRV_BK_FR ? alpha * side(bk, lk, uk) + side(bj, lj, uj) : 0.0;
  P->R = M.lp;
  Lp &R = P->R;
  snapshots(M.lp, &P->recs);
  Rec r{RT_DUPVAR, {j, bj, k, bk}, {alpha, M.lp.c[j], lj, uj, lk, uk}};
  for (auto &e : R.cols[k]) r.I.push_back(e.first), r.D.push_back(e.second);
  r.I.push_back((int)R.cols[k].size());
  P->recs.push_back(r);
  fixCol(R, k, d);
  R.bkx[j] = K;
  R.blx[j] = L;
  R.bux[j] = U;
  return true;
}

/* Type 16: row k = alpha * row i whose bounds cut into row i's. */
inline bool plantDupcon(Model &M, std::mt19937 &rng, Planted *P) {
  const int i = pickRow(M, rng, false);
  if (i < 0) return false;
  Lp &lp = M.lp;
  const double v = act(M, i);
  /* no costs on either row: slc - suc = y0 */
  const double y = M.y0[i];
  if (y > 0 && !lo(lp.bkc[i])) lp.bkc[i] = KRV_BK_RA, lp.blc[i] = v - dyadic(rng, 0.25, 2);
  if (y < 0 && !up(lp.bkc[i])) lp.bkc[i] = KRV_BK_RA, lp.buc[i] = v + dyadic(rng, 0.25, 2);
  lp.cc[i] = 0.0;
  const bool meet = lp.bkc[i] == KRV_BK_RA && rng() % 3 == 0;
  if (meet) lp.buc[i] = v;
  /* the range row k implies on row i's activity */
  const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FX};
  int kk = meet ? (rng() % 2 ? KRV_BK_LO : KRV_BK_RA) : keys[rng() % 4];
  double Lk = meet ? v : v - dyadic(rng, 0, 2), Uk = v + dyadic(rng, 0.25, 2);
  if (kk == KRV_BK_FX) Lk = Uk = v;
  const double alpha = (rng() % 2 ? 1 : -1) * dyadic(rng, 0.5, 2);
  Col row;
  for (auto &e : rowOf(lp, i)) row.push_back({e.first, alpha * e.second});
  const bool klo = alpha > 0 ? lo(kk) : up(kk), kup = alpha > 0 ? up(kk) : lo(kk);
  const int rk = kk == KRV_BK_FX ? KRV_BK_FX : klo && kup ? KRV_BK_RA : klo ? KRV_BK_LO : KRV_BK_UP;
  const double bl = alpha > 0 ? alpha * Lk : alpha * Uk, bu = alpha > 0 ? alpha * Uk : alpha * Lk;
  const int k = addRow(M, rk, klo || rk == KRV_BK_FX ? bl : -INF, kup || rk == KRV_BK_FX ? bu : INF,
                       0.0, row);
  if (row.empty()) return false;
  /* what presolve derives from row k */
  int K = kk;
  double L = alpha > 0 ? lp.blc[k] / alpha : lp.buc[k] / alpha;
  double U = alpha > 0 ? lp.buc[k] / alpha : lp.blc[k] / alpha;
  const int bki = lp.bkc[i];
  const bool redundant = (!lo(bki) || (lo(K) && L >= lp.blc[i] - TOL)) &&
                         (!up(bki) || (up(K) && U <= lp.buc[i] + TOL));
  if (redundant) return false;
  P->R = lp;
  Lp &R = P->R;
  snapshots(lp, &P->recs);
  Rec r{RT_DUPCON, {i, bki, k, R.bkc[k]}, {alpha, R.blc[i], R.buc[i], R.blc[k], R.buc[k]}};
  for (auto &e : row) r.I.push_back(e.first), r.D.push_back(e.second);
  r.I.push_back((int)row.size());
  P->recs.push_back(r);
  if (lo(K)) {
    if (lo(R.bkc[i]) && L >= R.blc[i] + TOL) R.blc[i] = L;
    if (!lo(R.bkc[i])) R.bkc[i] = KRV_BK_RA, R.blc[i] = L;
  }
  if (up(K)) {
    if (up(R.bkc[i]) && U < R.buc[i] - TOL) R.buc[i] = U;
    if (!up(R.bkc[i])) R.bkc[i] = KRV_BK_RA, R.buc[i] = U;
  }
  if (R.bkc[i] == KRV_BK_RA && std::fabs(R.buc[i] - R.blc[i]) <= TOL) R.bkc[i] = KRV_BK_FX;
  dropRow(R, k);
  return true;
}

/* Type 17: a column singleton with cost -cc(i) a acting as a slack of its
 * row, merged into the row. */
inline bool plantDupconandvar(Model &M, std::mt19937 &rng, Planted *P) {
  const int i = pickRow(M, rng, false);
  if (i < 0) return false;
  Lp &lp = M.lp;
  const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
  const int bj = keys[rng() % 4];
  /* an equality keeps its key only when both sides go */
  if (lp.bkc[i] == KRV_BK_FX && bj != KRV_BK_FR) return false;
  double l, u;
  const double x = dyadic(rng, -2, 2), a = coef(rng);
  around(bj, x, rng, &l, &u);
  /* the row's dual slack s = slc - suc gives the column the reduced cost
   * -a s, which its sides must carry */
  double s = 0.0;
  const double mag = dyadic(rng, 0.25, 2);
  for (double cand : {mag, -mag}) {
    const double rc = -a * cand;
    const bool rowok = cand > 0 ? lo(lp.bkc[i]) : up(lp.bkc[i]);
    const bool colok = rc > 0 ? lo(bj) : up(bj);
    if (rowok && colok && rng() % 3) {
      s = cand;
      break;
    }
  }
  lp.cc[i] = -M.y0[i] + s;
  const int j = addCol(M, bj, l, u, x, {{i, a}});
  lp.c[j] = -lp.cc[i] * a;
  P->R = lp;
  Lp &R = P->R;
  snapshots(lp, &P->recs);
  /* x_j out of the row */
  const int bkc = R.bkc[i];
  int Kp = bkc;
  double Lp_ = R.blc[i], Up = R.buc[i];
  if (a < 0) {
    if (up(bkc)) {
      if (up(bj)) Up -= a * u;
      else Kp = lo(bkc) && up(bkc) ? KRV_BK_LO : KRV_BK_FR;
    }
    if (Kp != KRV_BK_FR && lo(bkc)) {
      if (lo(bj)) Lp_ -= a * l;
      else Kp = lo(Kp) && up(Kp) ? KRV_BK_UP : KRV_BK_FR;
    }
  } else {
    if (lo(bkc)) {
      if (up(bj)) Lp_ -= a * u;
      else Kp = lo(bkc) && up(bkc) ? KRV_BK_UP : KRV_BK_FR;
    }
    if (Kp != KRV_BK_FR && up(bkc)) {
      if (lo(bj)) Up -= a * l;
      else Kp = lo(Kp) && up(Kp) ? KRV_BK_LO : KRV_BK_FR;
    }
  }
  Rec r{RT_DUPCONANDVAR, {i, bkc, j, bj}, {R.blc[i], R.buc[i], R.c[j], a, l, u}};
  if (Kp == KRV_BK_FR) {
    for (auto &e : rowOf(R, i))
      if (e.first != j) {
        r.I.push_back(e.first), r.D.push_back(e.second);
        R.c[e.first] += R.cc[i] * e.second;
      }
  }
  r.I.push_back((int)r.I.size() - 4);
  P->recs.push_back(r);
  R.cols[j].clear();
  R.c[j] = 0.0;
  R.bkx[j] = KRV_BK_FX;
  R.blx[j] = R.bux[j] = 0.0;
  if (Kp == KRV_BK_FR) {
    dropRow(R, i);
  } else {
    R.bkc[i] = Kp;
    R.blc[i] = Lp_;
    R.buc[i] = Up;
  }
  return true;
}

/* The planting of one record type (trial picks variants). */
inline bool plantType(int type, int trial, Model &M, std::mt19937 &rng, Planted *P) {
  switch (type) {
    case RT_CONFIX: return plantConfix(M, rng, P);
    case RT_CONFREE: return plantConfree(M, rng, P);
    case RT_CONSIN: return plantConsin(M, rng, P);
    case RT_CONFORCE: return plantConforce(M, rng, P);
    case RT_VARFIX: return plantVarfix(M, rng, P);
    case RT_BLKFIX: return plantBlkfix(M, rng, P, trial % 2 ? 3 : 1);
    case RT_ELIMINATION: return plantElim(M, rng, P, trial % 3);
    case RT_CONFIXLO:
    case RT_CONFIXUP: return plantConfixBound(M, rng, P, type);
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE: return plantVarfixBound(M, rng, P, type);
    case RT_VARRELAXLO:
    case RT_VARRELAXUP:
    case RT_VARRELAX: return plantRelax(M, rng, P, type);
    case RT_DUPVAR: return plantDupvar(M, rng, P);
    case RT_DUPCON: return plantDupcon(M, rng, P);
    case RT_DUPCONANDVAR: return plantDupconandvar(M, rng, P);
    default: return false;
  }
}

}  // namespace plant

#endif
