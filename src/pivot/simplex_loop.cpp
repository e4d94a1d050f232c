/* Driver, pricing, ratio test, dual updates and iteration loop of the
 * second primal simplex.
 *
 * Pricing keeps a queue of attractive candidates (methods 2 and 3) with
 * constant-time insertion and removal; method 3 scores d^2/(1 + w) with
 * reference weights w updated from the pivot row.  The ratio test takes
 * two passes (bound with tolx-relaxed bounds, then the largest pivot under
 * it); in phase 1 a third pass steps to the last breakpoint at which an
 * infeasible basic value becomes feasible. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "optimize/optdef.h"
#include "optimize/optext.h"
#include "pivot/prisim_int.h"
#include "pivot/simplex.h"
#include "pivot/simplex_int.h"

namespace {

constexpr double SOLVE_DROP = 1e-14;
constexpr int CYCLE_WINDOW = 200;
constexpr int MAX_REJECT = 16; /* candidates set aside between two steps */
/* A degenerate window also relaxes the bounds by RELAX_SCALE·tolx (at most
 * RELAX_MAX, pseudo-random per variable) until the next conclusion, at
 * most RELAX_ROUNDS times a run. */
constexpr double RELAX_SCALE = 100.0;
constexpr double RELAX_MAX = 1.0e-5;
constexpr int RELAX_ROUNDS = 3;

struct sctx {
  errhdl *eh;
  const simplexpar *par;
  simplexres *res;
  int m, n;
  double cfix;
  const double *cc, *c;
  const spmat *A;
  spmat *At;
  const int *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  int *prosta, *solsta;
  int *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  int *basidx;
  double *xB, *wtc, *wtx;
  lufactor *lu;
  void *cbhandle;
  simplexcbfunc cbfunc;
  const cputimer *start;

  int method;
  double tolx, tols, tolpiv;

  /* candidate queue */
  int qscan, qcount;
  int *qlist;   /* qlist[m+n] */
  int *qpos;    /* qpos[m+n]: list position + 1, 0 absent (zero work) */
  double *qval; /* qval[m+n] */
  double thresh;
  int resetcount;

  int *chg, *chgpos, nchg; /* columns that left the basis since the rebuild */
  int *rowlen;             /* rowlen[m]: nonbasic entries per row of At */
  int *chidx, nchidx;      /* chidx[m+n]: indices whose reduced cost changed */
  int *lureg, lulen;       /* integer work of a refactorization */
  int *colpat, *apat, *zpat, *pcols, *pw;
  int ncol, nalpha, nzz, npcol;
  int *rowflag, *colflag; /* zero work */
  double *d, *prow, *rest;
  int restlen;
  double *w, *col, *alpha, *change, *z; /* zero work, m each */
  int bland;
  int cycdeg; /* degenerate steps that a cycle could repeat */
  double pert; /* bound relaxation in force (0: none) */
  int npert;   /* relaxations made */
  int rejected[MAX_REJECT], nrejected; /* priced from their column as noise */
};

inline double cost(const sctx &s, int k) {
  return k < s.m ? (s.cc ? s.cc[k] : 0.0) : s.c[k - s.m];
}
inline int bkey(const sctx &s, int k) { return k < s.m ? s.bkc[k] : s.bkx[k - s.m]; }
inline double truelob(const sctx &s, int k) { return k < s.m ? s.blc[k] : s.blx[k - s.m]; }
inline double trueupb(const sctx &s, int k) { return k < s.m ? s.buc[k] : s.bux[k - s.m]; }
/* The bounds in force: relaxed while a relaxation runs. */
inline double lob(const sctx &s, int k) {
  double l = truelob(s, k);
  return s.pert > 0.0 ? prisim_relax({bkey(s, k), l, l}, k, s.pert).l : l;
}
inline double upb(const sctx &s, int k) {
  double u = trueupb(s, k);
  return s.pert > 0.0 ? prisim_relax({bkey(s, k), u, u}, k, s.pert).u : u;
}
inline int &stat(sctx &s, int k) { return k < s.m ? s.skc[k] : s.skx[k - s.m]; }
inline double &val(sctx &s, int k) { return k < s.m ? s.xc[k] : s.xx[k - s.m]; }
inline double sigma(const sctx &s) { return *s.solsta == 0 ? 0.0 : 1.0; }

double coldot(const spmat *A, int j, const double *v) {
  double t = 0.0;
  for (int p = A->ptrb[j]; p < A->ptre[j]; ++p) t += A->val[p] * v[A->sub[p]];
  return t;
}

/* Reduced cost of index k; structurals from d for the queue methods. */
double redcost(const sctx &s, int k) {
  if (k < s.m) return sigma(s) * cost(s, k) + s.y[k];
  if (s.method != 1) return s.d[k - s.m];
  return sigma(s) * s.c[k - s.m] - coldot(s.A, k - s.m, s.y);
}

bool rejected(const sctx &s, int k) {
  for (int t = 0; t < s.nrejected; ++t)
    if (s.rejected[t] == k) return true;
  return false;
}

bool attractive(int sk, double dv, double t) {
  switch (sk) {
    case 3: return dv < -t;
    case 4: return dv > t;
    case 2:
    case 7: return std::fabs(dv) > t;
    default: return false;
  }
}

double candval(const sctx &s, int k, int sk, double dv) {
  if (s.method == 2) return sk == 3 ? -dv : sk == 4 ? dv : std::fabs(dv);
  double wt = k < s.m ? s.wtc[k] : s.wtx[k - s.m];
  return dv * dv / (1.0 + wt);
}

/* ---- queue ---- */
void que_move(sctx &s, int k, double v) {
  if (s.qpos[k] == 0) {
    s.qlist[s.qcount++] = k;
    s.qpos[k] = s.qcount;
  }
  s.qval[k] = v;
}
void que_remove(sctx &s, int k) {
  int p = s.qpos[k];
  if (!p) return;
  --s.qcount;
  if (s.qcount && p - 1 != s.qcount) {
    int last = s.qlist[s.qcount];
    s.qlist[p - 1] = last;
    s.qpos[last] = p;
  }
  s.qpos[k] = 0;
}
void que_clear(sctx &s) {
  while (s.qcount > 0) s.qpos[s.qlist[--s.qcount]] = 0;
}
/* Insert-or-update k when attractive at threshold t, else remove. */
void que_refresh(sctx &s, int k, double t) {
  int sk = stat(s, k);
  double dv = redcost(s, k);
  if (attractive(sk, dv, t))
    que_move(s, k, candval(s, k, sk, dv));
  else
    que_remove(s, k);
}

/* ---- pricing ---- */
int select_partial(sctx &s) {
  const int N = s.m + s.n;
  int block = std::max(100, s.m / 100 + s.n / 100);
  int start = N ? s.qscan % N : 0, cnt = 0, best = N, visited = 0;
  double bestd = s.tols;
  for (; visited < N; ++visited) {
    if (best != N && cnt >= block) break;
    int k = (start + visited) % N, sk = stat(s, k);
    if (sk == 1 || sk == 5 || (s.nrejected && rejected(s, k))) continue;
    ++cnt;
    double dv = redcost(s, k);
    if (attractive(sk, dv, bestd)) {
      best = k;
      bestd = std::fabs(dv);
    }
  }
  s.qscan = start + visited;
  return best;
}

int select_queue(sctx &s) {
  const int N = s.m + s.n;
  for (int pass = 0; pass < 2; ++pass) {
    if (s.qcount == 0) {
      if (s.par->deblev) printf("### empty que tols: %e\n", s.tols);
      s.thresh = 0.0;
      for (int k = 0; k < N; ++k) {
        int sk = stat(s, k);
        if (sk != 3 && sk != 4 && sk != 2 && sk != 7) continue;
        if (s.nrejected && rejected(s, k)) continue;
        double dv = redcost(s, k);
        if (attractive(sk, dv, s.tols)) que_move(s, k, candval(s, k, sk, dv));
      }
    }
    int best = N;
    double bv = 0.0;
    for (int p = s.qcount - 1; p >= 0; --p) {
      int k = s.qlist[p];
      if (s.qval[k] <= s.thresh) {
        que_remove(s, k);
        continue;
      }
      if (s.qval[k] > bv) {
        bv = s.qval[k];
        best = k;
      }
    }
    if (best != N) return best;
    if (s.qcount) SIMPLEX_FATAL(s.eh, "assertion: queue not empty");
  }
  return N;
}

/* The first attractive index: the anti-cycling rule. */
int select_first(sctx &s) {
  const int N = s.m + s.n;
  for (int k = 0; k < N; ++k)
    if (attractive(stat(s, k), redcost(s, k), s.tols) && !(s.nrejected && rejected(s, k)))
      return k;
  return N;
}

int select_entering(sctx &s, double *price, int *dir) {
  const int N = s.m + s.n;
  int q;
  if (s.bland)
    q = select_first(s);
  else if (s.method == 1)
    q = select_partial(s);
  else if (s.method == 2 || s.method == 3)
    q = select_queue(s);
  else
    SIMPLEX_FATAL(s.eh, "%s", "");
  if (q == N) return N;
  double pr = redcost(s, q);
  *price = pr;
  if (pr >= s.tols)
    *dir = -1;
  else if (pr < -s.tols)
    *dir = 1;
  else
    SIMPLEX_FATAL(s.eh, "Super basic variable. numcon: %d i: %d j: %d sinc[0]: %e", s.m, q, q,
                  pr);
  return q;
}

void reset_weights(sctx &s) {
  if (s.par->deblev) printf("reset weights\n");
  s.resetcount = 0;
  if ((s.m && !s.wtc) || (s.n && !s.wtx)) SIMPLEX_FATAL(s.eh, "assertion: weights");
  for (int i = 0; i < s.m; ++i) s.wtc[i] = 1.0;
  for (int j = 0; j < s.n; ++j) s.wtx[j] = spmat_vecsumsq(s.A, j);
  que_clear(s);
}

/* ---- ratio test ---- */
struct ratio {
  int kind, r;
  double theta, dj, norm2;
};

ratio ratio_test(sctx &s, int dir, int q) {
  const int m = s.m;
  const double tol = s.tolx, tpiv = s.tolpiv;
  const bool ph1 = *s.solsta == 0;
  const double xq = val(s, q), lq = lob(s, q), uq = upb(s, q);
  const int bkq = bkey(s, q);
  ratio rt{2, m, 0.0, 0.0, 0.0};
  double *a = s.alpha;
  if (dir < 0)
    for (int p = 0; p < s.nalpha; ++p) a[s.apat[p]] = -a[s.apat[p]];
  double S = 0.0, bound = 0.0;
  bool found = false;
  for (int p = 0; p < s.nalpha; ++p) {
    int k = s.apat[p], i = s.basidx[k];
    double ak = a[k], v = s.xB[k];
    rt.norm2 += ak * ak;
    S += cost(s, i) * ak;
    double t;
    if (ak > tpiv && opt_haslower(bkey(s, i)))
      t = (v + tol - lob(s, i)) / ak;
    else if (ak < -tpiv && opt_hasupper(bkey(s, i)))
      t = (upb(s, i) + tol - v) / (-ak);
    else
      continue;
    if (ph1 && t < 0.0) continue;
    if (!found || t < bound) bound = t;
    found = true;
  }
  if (!ph1 && found) bound = std::max(bound, 0.0);
  if (dir >= 0 && opt_hasupper(bkq) && (!found || uq - xq <= bound)) {
    rt.kind = 1;
    rt.theta = std::max(uq - xq, 0.0);
    found = true;
  } else if (dir < 0 && opt_haslower(bkq) && (!found || xq - lq <= bound)) {
    rt.kind = 0;
    rt.theta = std::max(xq - lq, 0.0);
    found = true;
  }
  if (found && rt.kind == 2) {
    double biggest = 0.0, bestratio = 0.0;
    int bestidx = s.m + s.n;
    for (int p = 0; p < s.nalpha; ++p) {
      int k = s.apat[p], i = s.basidx[k];
      double ak = a[k], v = s.xB[k], sdist;
      int kind;
      if (std::fabs(ak) <= tpiv) continue;
      if (ak < 0 && opt_hasupper(bkey(s, i))) {
        sdist = upb(s, i) - v;
        kind = 4;
      } else if (ak >= 0 && opt_haslower(bkey(s, i))) {
        sdist = v - lob(s, i);
        kind = 3;
      } else {
        continue;
      }
      if (sdist > std::fabs(ak) * bound) continue;
      if (ph1 && sdist < -tol) continue;
      double th = std::max(sdist, 0.0) / std::fabs(ak);
      bool take = s.bland ? (bestidx == s.m + s.n || th < bestratio ||
                             (th == bestratio && i < bestidx))
                          : std::fabs(ak) > biggest;
      if (!take) continue;
      rt.kind = kind;
      rt.r = k;
      rt.theta = th;
      biggest = std::fabs(ak);
      bestratio = th;
      bestidx = i;
    }
  }
  if (ph1 && rt.kind == 2) {
    double thcur = 0.0, biggest = 0.0;
    bool chosen = false;
    for (int p = 0; p < s.nalpha; ++p) {
      int k = s.apat[p], i = s.basidx[k];
      double ak = a[k], v = s.xB[k];
      if (std::fabs(ak) <= tpiv) continue;
      int bk = bkey(s, i), kind;
      double sdist, th;
      if (ak >= 0 && opt_hasupper(bk) && v > upb(s, i) + tol) {
        sdist = upb(s, i) - (v - ak * thcur);
        kind = 4;
        th = (v - upb(s, i)) / ak;
      } else if (ak < 0 && opt_haslower(bk) && v < lob(s, i) - tol) {
        sdist = (v - ak * thcur) - lob(s, i);
        kind = 3;
        th = (v - lob(s, i)) / ak;
      } else {
        continue;
      }
      if (sdist < -tol || (sdist <= tol && (!chosen || std::fabs(ak) > biggest))) {
        rt.kind = kind;
        rt.r = k;
        thcur = th;
        chosen = true;
        biggest = std::fabs(ak);
        rt.theta = thcur;
      }
    }
  }
  if (dir < 0) {
    for (int p = 0; p < s.nalpha; ++p) a[s.apat[p]] = -a[s.apat[p]];
    rt.theta = -rt.theta;
    S = -S;
  }
  rt.dj = cost(s, q) - S;
  return rt;
}

/* ---- primal update ---- */
void chg_remove(sctx &s, int j) {
  int p = s.chgpos[j];
  if (!p) return;
  --s.nchg;
  if (p - 1 != s.nchg) {
    int last = s.chg[s.nchg];
    s.chg[p - 1] = last;
    s.chgpos[last] = p;
  }
  s.chgpos[j] = 0;
}

void update_solution(sctx &s, int q, const ratio &rt) {
  const int m = s.m;
  if (std::fabs(rt.theta) <= s.tolx) {
    ++s.res->degiter;
    /* A fixed variable that leaves never enters again, so no cycle passes
     * through such a step: the cycling guard does not count it. */
    if (!((rt.kind == 3 || rt.kind == 4) && bkey(s, s.basidx[rt.r]) == 2)) ++s.cycdeg;
  }
  if (rt.kind == 0 || rt.kind == 1) ++s.res->bflips;
  val(s, q) += rt.theta;
  for (int p = 0; p < s.nalpha; ++p) s.xB[s.apat[p]] -= rt.theta * s.alpha[s.apat[p]];
  que_remove(s, q);
  if (rt.kind == 2) SIMPLEX_FATAL(s.eh, "Unbound model");
  if (rt.kind == 3 || rt.kind == 4) {
    int r = rt.r, v = s.basidx[r];
    if (v >= m && !s.chgpos[v - m]) {
      s.chg[s.nchg++] = v - m;
      s.chgpos[v - m] = s.nchg;
    }
    stat(s, v) = bkey(s, v) == 2 ? 5 : rt.kind == 3 ? 3 : 4;
    /* The step (Harris-relaxed) may leave it a tolerance off its bound: the
     * value stays consistent with xB until a conclusion puts it on. */
    val(s, v) = s.xB[r];
    s.basidx[r] = q;
    stat(s, q) = 1;
    s.xB[r] = val(s, q);
    if (q >= m) chg_remove(s, q - m);
  } else if (rt.kind == 0 || rt.kind == 1) {
    stat(s, q) = bkey(s, q) == 3 ? 7 : rt.kind == 1 ? 4 : 3;
    val(s, q) = rt.kind == 1 ? upb(s, q) : lob(s, q);
  } else {
    SIMPLEX_FATAL(s.eh, "%s", "");
  }
}

/* ---- duals ---- */

/* Phase-1 cost of basis position k (-1 below, +1 above its bounds by
 * more than tolx, else 0) and its infeasibility. */
double phase1_cost(const sctx &s, int k, double *infeas) {
  const int i = s.basidx[k], bk = bkey(s, i);
  const double v = s.xB[k];
  *infeas = 0.0;
  if (opt_haslower(bk) && lob(s, i) - v > s.tolx) {
    *infeas = lob(s, i) - v;
    return -1.0;
  }
  if (opt_hasupper(bk) && v - upb(s, i) > s.tolx) {
    *infeas = v - upb(s, i);
    return 1.0;
  }
  return 0.0;
}

/* w, sumpbi and y from scratch; switches to phase 2 when xB is feasible. */
void formy(sctx &s, double *sumpbi) {
  const int m = s.m;
  *sumpbi = 0.0;
  double *q = s.rest, *zz = s.rest + m;
  if (*s.solsta == 0) {
    int ninf = 0;
    for (int k = 0; k < m; ++k) {
      double inf = 0.0;
      s.w[k] = phase1_cost(s, k, &inf);
      *sumpbi += inf;
      if (s.w[k] != 0.0) ++ninf;
    }
    if (s.par->deblev > 3) {
      printf("%-20s: %-e\n", "tolx", s.tolx);
      printf("%-20s: %-d\n", "Num inf. (cbi)", ninf);
    }
    if (ninf) {
      for (int k = 0; k < m; ++k) q[k] = s.w[k];
      std::fill(s.y, s.y + m, 0.0);
      if (m && lu_btran(s.lu, q, s.y)) SIMPLEX_FATAL(s.eh, "LU");
      std::fill(q, q + 2 * m, 0.0);
      return;
    }
    *s.prosta = 2;
    *s.solsta = 2;
  }
  if (m == 0) return;
  for (int k = 0; k < m; ++k) {
    int i = s.basidx[k];
    q[k] = i < m ? cost(s, i) + s.y[i] : s.c[i - m] - coldot(s.A, i - m, s.y);
  }
  std::fill(zz, zz + m, 0.0);
  if (lu_btran(s.lu, q, zz)) SIMPLEX_FATAL(s.eh, "LU");
  for (int i = 0; i < m; ++i) s.y[i] += zz[i];
  std::fill(q, q + 2 * m, 0.0);
}

/* Row-wise copy of the nonbasic, non-fixed columns into At. */
void form_acolt(sctx &s) {
  if (!s.A || (s.m && !s.At)) SIMPLEX_FATAL(s.eh, "assertion: A");
  std::fill(s.rowlen, s.rowlen + s.m, 0);
  for (int j = 0; j < s.n; ++j) {
    if (s.skx[j] == 1 || s.skx[j] == 5) continue;
    for (int p = s.A->ptrb[j]; p < s.A->ptre[j]; ++p) {
      int i = s.A->sub[p], at = s.At->ptrb[i] + s.rowlen[i]++;
      s.At->sub[at] = j;
      s.At->val[at] = s.A->val[p];
    }
  }
  while (s.nchg > 0) s.chgpos[s.chg[--s.nchg]] = 0;
}

/* d from y with the row-wise copy; clears the queue. */
void form_d(sctx &s) {
  const double sg = sigma(s);
  for (int j = 0; j < s.n; ++j) s.d[j] = sg * s.c[j];
  for (int i = 0; i < s.m; ++i) {
    double yi = s.y[i];
    if (yi == 0.0) continue;
    const int b = s.At->ptrb[i];
    for (int p = 0; p < s.rowlen[i]; ++p) s.d[s.At->sub[b + p]] -= yi * s.At->val[b + p];
  }
  for (int t = 0; t < s.nchg; ++t) {
    int j = s.chg[t];
    s.d[j] = sg * s.c[j] - coldot(s.A, j, s.y);
  }
  que_clear(s);
}

/* B'z = v (old factor) for the nv positions vpat of v in change (cleared
 * here), y += theta z and, for the queue methods, the pivot row p = A'z
 * updating d; the rows and columns stay listed. */
void dual_change(sctx &s, int nv, const int *vpat, double theta) {
  const int m = s.m;
  if (lu_btrans(s.lu, nv, s.change, vpat, &s.nzz, s.z, s.zpat, s.rowflag))
    SIMPLEX_FATAL(s.eh, "LU");
  for (int p = 0; p < nv; ++p) s.change[vpat[p]] = 0.0;
  for (int p = 0; p < s.nzz; ++p) s.rowflag[s.zpat[p]] = 0;
  for (int p = 0; p < s.nzz; ++p) s.y[s.zpat[p]] += theta * s.z[s.zpat[p]];
  if (s.method == 1) return;
  s.npcol = 0;
  for (int p = 0; p < s.nzz; ++p) {
    int i = s.zpat[p];
    double zi = s.z[i];
    const int b = s.At->ptrb[i];
    for (int t = 0; t < s.rowlen[i]; ++t) {
      int j = s.At->sub[b + t];
      if (!s.colflag[j]) {
        s.colflag[j] = 1;
        s.pcols[s.npcol++] = j;
      }
      s.prow[j] += zi * s.At->val[b + t];
    }
  }
  for (int t = 0; t < s.nchg; ++t) {
    int j = s.chg[t];
    double pj = coldot(s.A, j, s.z);
    if (pj == 0.0 && !s.colflag[j]) continue;
    if (!s.colflag[j]) {
      s.colflag[j] = 1;
      s.pcols[s.npcol++] = j;
    }
    s.prow[j] = pj;
  }
  for (int t = 0; t < s.npcol; ++t) s.d[s.pcols[t]] -= theta * s.prow[s.pcols[t]];
  (void)m;
}

/* The same with z = B^-T e_r, a row of the inverse. */
void dual_update(sctx &s, int r, double theta) {
  s.change[r] = 1.0;
  dual_change(s, 1, &r, theta);
}

void clear_dual_change(sctx &s) {
  for (int p = 0; p < s.nzz; ++p) s.z[s.zpat[p]] = 0.0;
  s.nzz = 0;
  for (int t = 0; t < s.npcol; ++t) {
    s.prow[s.pcols[t]] = 0.0;
    s.colflag[s.pcols[t]] = 0;
  }
  s.npcol = 0;
}

/* Queue and weight refresh after a basis change at r (pivot alpha_r). */
void refresh_queue(sctx &s, int r, double pivot, double norm2, int leaving,
                   bool weights = true) {
  if (s.method == 1) return;
  const int m = s.m;
  const bool m3 = s.method == 3 && weights;
  double g = 0.0;
  if (m3 && r != m) {
    ++s.resetcount;
    g = (1.0 + norm2) / (pivot * pivot) - 2.0;
  }
  auto upd = [g](double &wt, double q) { wt = q <= wt ? wt + q * g : (1.0 + g) * q; };
  const double t2 = s.method == 3 ? s.tols : std::max(s.thresh, s.tols);
  for (int p = 0; p < s.nzz; ++p) {
    int i = s.zpat[p];
    if (m3 && r != m) upd(s.wtc[i], s.z[i] * s.z[i]);
    que_refresh(s, i, t2);
  }
  for (int t = 0; t < s.npcol; ++t) {
    int j = s.pcols[t];
    if (m3 && r != m) upd(s.wtx[j], s.prow[j] * s.prow[j]);
    que_refresh(s, m + j, s.tols);
  }
  if (leaving != m + s.n) {
    if (m3) {
      double wl = (1.0 + norm2) / (pivot * pivot) - 1.0;
      if (leaving < m)
        s.wtc[leaving] = wl;
      else
        s.wtx[leaving - m] = wl;
    }
    que_refresh(s, leaving, s.tols);
  }
}

/* Composite phase 1, before the primal step: the infeasibilities of the
 * positions that the step moves leave sumpbi. */
void phase1_before(const sctx &s, double *sumpbi) {
  for (int p = 0; p < s.nalpha; ++p) {
    double inf = 0.0;
    phase1_cost(s, s.apat[p], &inf);
    *sumpbi -= inf;
  }
}

/* Composite phase 1, after the primal step (position r holds the entering
 * variable when r < m): new costs and infeasibilities of the moved
 * positions, and the dual change v with B'Δy = v that keeps B'y = w for
 * the new basis and costs, solved on the old factor.  The entering column's
 * equation alpha'u = w_r - alpha'w_old gives u_r = v_r + (s - w_r)/(-alpha_r)
 * with s = alpha'w_new.  A change at r alone is a row of the inverse and
 * refreshes the queue and weights as in phase 2. */
void phase1_update(sctx &s, int r, double pivot, double norm2, int leaving, double *sumpbi) {
  const int m = s.m;
  int *vpat = s.chidx, nv = 0;
  double acc = 0.0;
  for (int p = 0; p < s.nalpha; ++p) {
    const int k = s.apat[p];
    double inf = 0.0, wk = phase1_cost(s, k, &inf);
    *sumpbi += inf;
    acc += s.alpha[k] * wk;
    if (wk != s.w[k]) {
      s.change[k] = wk - s.w[k];
      s.rowflag[k] = 1;
      vpat[nv++] = k;
      s.w[k] = wk;
    }
  }
  if (r != m) {
    if (r < 0 || r > m) SIMPLEX_FATAL(s.eh, "assertion: r");
    if (!s.rowflag[r]) {
      s.rowflag[r] = 1;
      vpat[nv++] = r;
    }
    s.change[r] += (acc - s.w[r]) / (-pivot);
  }
  for (int p = 0; p < nv; ++p) s.rowflag[vpat[p]] = 0;
  if (nv == 0) return;
  if (nv == 1 && vpat[0] == r) {
    const double theta = s.change[r];
    s.change[r] = 0.0;
    dual_update(s, r, theta);
    if (leaving >= m && s.method != 1) s.d[leaving - m] = -coldot(s.A, leaving - m, s.y);
    refresh_queue(s, r, pivot, norm2, leaving);
  } else {
    dual_change(s, nv, vpat, 1.0);
    if (leaving < m + s.n && leaving >= m && s.method != 1)
      s.d[leaving - m] = -coldot(s.A, leaving - m, s.y);
    refresh_queue(s, m, pivot, norm2, leaving, false);
  }
  clear_dual_change(s);
}

/* Whether the phase-1 price of the entering column is made only of entries
 * below the pivot tolerance: those can neither block the step nor be
 * repaired by it, so an unbounded phase-1 ray priced by them is noise. */
bool pivot_rate_noise(const sctx &s, int dir) {
  double rate = 0.0;
  for (int p = 0; p < s.nalpha; ++p) {
    const int k = s.apat[p];
    if (std::fabs(s.alpha[k]) > s.tolpiv) rate -= s.w[k] * s.alpha[k];
  }
  return dir == 1 ? rate >= -s.tols : rate <= s.tols;
}

/* Nonbasic variables back onto the true bounds their keys name; whether
 * any moved. */
bool snap_nonbasic(sctx &s) {
  bool moved = false;
  for (int k = 0; k < s.m + s.n; ++k) {
    const int sk = stat(s, k);
    double v = val(s, k);
    if (sk == 3 || sk == 5) v = truelob(s, k);
    if (sk == 4) v = trueupb(s, k);
    if (v != val(s, k)) {
      val(s, k) = v;
      moved = true;
    }
  }
  return moved;
}

/* Largest bound violation of the basic values. */
double basic_violation(const sctx &s) {
  double v = 0.0;
  for (int k = 0; k < s.m; ++k) {
    int i = s.basidx[k], bk = bkey(s, i);
    if (opt_haslower(bk)) v = std::max(v, lob(s, i) - s.xB[k]);
    if (opt_hasupper(bk)) v = std::max(v, s.xB[k] - upb(s, i));
  }
  return v;
}

/* cc'xc + c'xx + cfix from the values in xc and xx. */
double objective(const sctx &s) {
  double obj = s.cfix;
  for (int i = 0; i < s.m; ++i) obj += cost(s, i) * s.xc[i];
  for (int j = 0; j < s.n; ++j) obj += s.c[j] * s.xx[j];
  return obj;
}

/* Bound duals from y (and the phase-1 costs when infeasible), the values
 * and the objective. */
void chkopt(sctx &s) {
  const int m = s.m, n = s.n;
  const bool infeas = *s.solsta == 0 || *s.solsta == 5;
  const double w12 = infeas ? 0.0 : 1.0;
  if (s.par->deblev) {
    printf("check optimality\n");
    printf("solsta: %d w12: %e\n", *s.solsta, w12);
  }
  double mins = 0.0;
  auto setd = [&mins](int sk, double dv, double &sl, double &su) {
    sl = su = 0.0;
    switch (sk) {
      case 3: sl = dv; mins = std::min(mins, dv); break;
      case 4: su = -dv; mins = std::min(mins, -dv); break;
      case 5: sl = std::max(0.0, dv); su = std::max(0.0, -dv); break;
      case 1: break;
      default: mins = std::min(mins, -std::fabs(dv)); break;
    }
  };
  for (int i = 0; i < m; ++i) setd(s.skc[i], w12 * cost(s, i) + s.y[i], s.slc[i], s.suc[i]);
  for (int j = 0; j < n; ++j)
    setd(s.skx[j], w12 * s.c[j] - coldot(s.A, j, s.y), s.slx[j], s.sux[j]);
  if (infeas) {
    for (int k = 0; k < m; ++k) {
      int v = s.basidx[k];
      double *sl = v < m ? &s.slc[v] : &s.slx[v - m], *su = v < m ? &s.suc[v] : &s.sux[v - m];
      if (s.w[k] <= 0.0)
        *sl = -s.w[k];
      else
        *su = s.w[k];
    }
  }
  simplex_putxb(s.eh, m, s.basidx, s.xc, s.xx, s.xB);
  s.res->pobj = s.res->pobj2 = objective(s);
  if (s.par->deblev) printf("mins: %e tols: %e\n", mins, s.tols);
}

int callback(sctx &s, int code) {
  timeext_elapsed(&s.res->tottime, nullptr, s.start);
  return s.cbfunc(s.cbhandle, code, s.res);
}

void prolresp(sctx &s, int lresp, int *refactored, int *nart) {
  *refactored = 0;
  *nart = 0;
  if (lresp == 0) return;
  if (lresp != 13 && lresp != 14) SIMPLEX_FATAL(s.eh, "lresp: %d", lresp);
  *refactored = 1;
  simplex_factor(s.eh, s.par, s.res, s.m, s.n, s.A, s.skc, s.skx, s.xc, s.xx, s.basidx, s.xB,
                 s.lu, nart, s.lulen, s.lureg, 2 * s.m, s.col);
  std::fill(s.col, s.col + 2 * s.m, 0.0);
}

/* Clears the entering column, its spike and alpha. */
void clear_column(sctx &s) {
  std::fill(s.col, s.col + s.m, 0.0);
  s.ncol = 0;
  for (int p = 0; p < s.nalpha; ++p) s.alpha[s.apat[p]] = 0.0;
  s.nalpha = 0;
}

/* alpha = B^-1 a_q; the spike L^-1 a_q stays in col for the update. */
void entering_column(sctx &s, int q) {
  const int m = s.m;
  s.ncol = 0;
  s.nalpha = 0;
  if (q < m) {
    s.col[q] = -1.0;
    s.colpat[s.ncol++] = q;
  } else {
    for (int p = s.A->ptrb[q - m]; p < s.A->ptre[q - m]; ++p) {
      s.col[s.A->sub[p]] = s.A->val[p];
      s.colpat[s.ncol++] = s.A->sub[p];
    }
  }
  if (m == 0) return;
  for (int p = 0; p < s.ncol; ++p) s.rowflag[s.colpat[p]] = 1;
  if (lu_ftranl(s.lu, &s.ncol, s.col, s.colpat, s.rowflag)) SIMPLEX_FATAL(s.eh, "lu_ftranl");
  for (int p = 0; p < s.ncol; ++p) {
    s.rowflag[s.colpat[p]] = 0;
    s.alpha[s.colpat[p]] = s.col[s.colpat[p]];
  }
  if (lu_ftranu(SOLVE_DROP, SOLVE_DROP, s.lu, s.ncol, s.alpha, s.colpat, &s.nalpha, s.change,
                s.apat))
    SIMPLEX_FATAL(s.eh, "lu_ftranu");
  for (int p = 0; p < s.ncol; ++p) s.alpha[s.colpat[p]] = 0.0;
  for (int p = 0; p < s.nalpha; ++p) {
    int k = s.apat[p];
    s.alpha[k] = s.change[k];
    s.change[k] = 0.0;
  }
}

void carve(sctx &s, int *wi, int *wzi, double *wr, double *wzr) {
  const int m = s.m, n = s.n;
  s.qlist = wi;
  s.chg = wi + m + n;
  s.rowlen = s.chg + n;
  s.chidx = s.rowlen + m;
  s.lureg = s.chidx + m + n;
  s.lulen = std::max(11 * m + 2, 7 * m + 4 * n);
  s.colpat = s.lureg;
  s.apat = s.colpat + m;
  s.pw = s.apat + m;
  s.zpat = s.pw + m;
  s.pcols = s.zpat + m;
  s.qpos = wzi;
  s.rowflag = wzi + m + n;
  s.colflag = s.rowflag + m;
  s.chgpos = s.colflag + n;
  s.qval = wr;
  s.d = wr + m + n;
  s.prow = s.d + n;
  s.rest = s.prow + n;
  s.restlen = 2 * m + n;
  s.w = wzr;
  s.col = wzr + m;
  s.alpha = wzr + 2 * m;
  s.change = wzr + 3 * m;
  s.z = wzr + 4 * m;
}

void optimize_loop(sctx &s) {
  const int m = s.m, n = s.n, N = m + n;
  simplexres *res = s.res;
  const simplexpar *par = s.par;
  const int dl = par->deblev;
  if (res->iter > par->maxiter[1]) res->trmcode = 4;

  bool recxb = false, recy = true, recd = false, rebuild = true;
  bool xbfresh = true, yfresh = false;
  s.qscan = s.qcount = 0;
  s.nchg = s.nchidx = 0;
  s.resetcount = 210;
  s.thresh = 0.0;
  s.bland = 0;
  s.nrejected = 0;
  s.ncol = s.nalpha = s.nzz = s.npcol = 0;
  s.cycdeg = 0;
  s.pert = 0.0;
  s.npert = 0;
  int winiter = res->iter, windeg = s.cycdeg, local = 0;
  simplex_putxb(s.eh, m, s.basidx, s.xc, s.xx, s.xB);
  double pobj = objective(s), sumpbi = 0.0;
  cputimer inftimer;
  timeext_start(&inftimer);
  int idle = 0;      /* passes since the last step that made no step */

  while (res->trmcode == 0 && (*s.solsta == 0 || *s.solsta == 2)) {
    /* Recomputations that keep undoing each other end as instability. */
    if (++idle > 20 + MAX_REJECT) {
      res->trmcode = 9;
      break;
    }
    ++local;
    if (dl > 10) {
      double umin = 0, umax = 0;
      printf("%-20s: %d\n", "Iteration", res->iter);
      lu_chku(s.lu, __func__);
      lu_getminmaxu(s.lu, &umin, &umax);
      printf("%-20s: %e\n%-20s: %e\n", "min(uii)", umin, "max(uii)", umax);
    }
    if (res->iter >= winiter + CYCLE_WINDOW) {
      if (s.cycdeg - windeg >= res->iter - winiter - 2) {
        if (dl) printf("%-20s: %-e (%d)\n", "tolexpand", 0.0, res->iter);
        s.bland = 1;
        if (s.pert == 0.0 && s.npert < RELAX_ROUNDS) {
          /* Shifted bounds make the stalled vertex nondegenerate. */
          s.pert = std::min(RELAX_SCALE * s.tolx, RELAX_MAX);
          ++s.npert;
          recy = true;
        }
      }
      winiter = res->iter;
      windeg = s.cycdeg;
    }
    if (s.method != 1) rebuild = s.nchg >= 300;
    if (rebuild) {
      form_acolt(s);
      rebuild = false;
    }
    if (s.method == 3 && s.resetcount > 200) reset_weights(s);
    if (recxb) {
      simplex_formxb(s.eh, par, res, m, n, s.A, s.xc, s.xx, s.basidx, s.xB, s.lu, s.restlen,
                     s.rest);
      simplex_putxb(s.eh, m, s.basidx, s.xc, s.xx, s.xB);
      pobj = objective(s);
      recxb = false;
      xbfresh = true;
    }
    const int oldsolsta = *s.solsta;
    if (recy) {
      formy(s, &sumpbi);
      recy = false;
      yfresh = true;
      if (s.method != 1) {
        form_acolt(s);
        form_d(s);
      }
      recd = false;
    } else if (recd) {
      form_acolt(s);
      form_d(s);
      recd = false;
    }
    res->pobj = res->pobj2 = pobj;
    res->sumpbi = sumpbi;
    if (dl > 5)
      printf("%-20s: %-e\n%-20s: %-d\n%-20s: %-e\n", "pobj (upd)", pobj, "solsta", *s.solsta,
             "sumpbi", sumpbi);
    if (oldsolsta == 0 && *s.solsta != 0) {
      timeext_addelapsed(&res->inftime, nullptr, &inftimer);
      s.nrejected = 0;
    }
    if (s.cbfunc && par->logfreq && res->iter % par->logfreq == 0) {
      res->trmcode = callback(s, 21);
      if (res->trmcode) break;
    }

    double price = 0.0;
    int dir = 0;
    int q = select_entering(s, &price, &dir);
    if (q == N) {
      if (!xbfresh || !yfresh) {
        /* Conclude only on values recomputed from the factor. */
        recxb = recy = true;
        continue;
      }
      if (s.pert > 0.0) {
        /* A conclusion on relaxed bounds is decided again on the true ones. */
        snap_nonbasic(s);
        s.pert = 0.0;
        if (*s.solsta != 0) timeext_start(&inftimer);
        *s.solsta = *s.prosta = 0;
        s.nrejected = 0;
        recxb = recy = true;
        continue;
      }
      if (snap_nonbasic(s)) {
        /* A variable keyed at a bound takes it before a conclusion; the
         * basic values follow. */
        recxb = recy = true;
        continue;
      }
      if (*s.solsta == 2 && basic_violation(s) > s.tolx) {
        /* The recomputed values left the bounds: an optimum would be
         * infeasible, so minimize the infeasibilities again. */
        *s.solsta = *s.prosta = 0;
        s.nrejected = 0;
        recy = true;
        timeext_start(&inftimer);
        continue;
      }
      chkopt(s);
      if (*s.solsta == 2) {
        *s.prosta = 1;
        *s.solsta = 1;
      } else {
        *s.prosta = 4;
        *s.solsta = 5;
      }
      if (s.cbfunc) res->trmcode = callback(s, 21);
      continue;
    }

    entering_column(s, q);
    ratio rt = ratio_test(s, dir, q);
    if (dl > 5 || rt.kind == 2) {
      if (dl) {
        if (q < m)
          printf("%-20s: xc[%-d]\n", "Incoming", q);
        else
          printf("%-20s: xx[%d]\n", "Incoming", q - m);
        if (rt.kind == 2)
          printf("%-20s: Unbounded\n", "Step size");
        else
          printf("%-20s: %-24.12e\n", "Step size", rt.theta);
      }
    }
    const bool ph1 = *s.solsta == 0;
    double chk;
    if (ph1) {
      chk = 0.0;
      for (int p = 0; p < s.nalpha; ++p) chk -= s.w[s.apat[p]] * s.alpha[s.apat[p]];
    } else {
      chk = rt.dj;
    }
    if ((dir == 1 && chk >= -s.tols) || (dir == -1 && chk <= s.tols) ||
        (ph1 && rt.kind == 2 && xbfresh && yfresh && pivot_rate_noise(s, dir))) {
      clear_column(s);
      if (!xbfresh || !yfresh) {
        /* The price came from updated duals: recompute them and price again. */
        recxb = recy = true;
        continue;
      }
      if (s.nrejected < MAX_REJECT) {
        /* Fresh duals and a price at the noise level: take the price that
         * the column gives, set the candidate aside until the next step and
         * choose again. */
        s.rejected[s.nrejected++] = q;
        if (q >= m && s.method != 1) s.d[q - m] = chk;
        que_remove(s, q);
        continue;
      }
      res->trmcode = 9;
    } else if (rt.kind == 2) {
      if (!xbfresh || !yfresh) {
        clear_column(s);
        recxb = recy = true;
        continue;
      }
      if (!ph1) {
        *s.prosta = 5;
        *s.solsta = 6;
        std::fill(s.xc, s.xc + m, 0.0);
        std::fill(s.xx, s.xx + n, 0.0);
        double delta = price >= 0 ? -1.0 : 1.0;
        stat(s, q) = 2;
        val(s, q) = delta;
        std::fill(s.xB, s.xB + m, 0.0);
        for (int p = 0; p < s.nalpha; ++p) s.xB[s.apat[p]] = -delta * s.alpha[s.apat[p]];
      } else {
        if (dl) {
          printf("Unbounded pivot while being infeasible\n");
          opt_printvar(q < m ? "xc" : "xx", (unsigned)(q < m ? q : q - m), val(s, q),
                       bkey(s, q), lob(s, q), upb(s, q));
        }
        res->trmcode = 12;
        *s.prosta = 0;
      }
      clear_column(s);
    } else {
      const int r = rt.r;
      if (rt.kind >= 3 && (r < 0 || r >= m)) SIMPLEX_FATAL(s.eh, "assertion: r");
      const int leaving = rt.kind >= 3 ? s.basidx[r] : N;
      const double pivot = rt.kind >= 3 ? s.alpha[r] : 0.0;
      if (ph1) phase1_before(s, &sumpbi);
      update_solution(s, q, rt);
      s.nrejected = 0;
      idle = 0;
      pobj += rt.theta * rt.dj;
      xbfresh = false;
      if (std::fabs(rt.theta) > s.tolx) s.bland = 0;
      if (ph1) {
        phase1_update(s, rt.kind >= 3 ? r : m, pivot, rt.norm2, leaving, &sumpbi);
        yfresh = false;
        if (sumpbi <= s.tolx) {
          /* Feasible: phase 2 starts from a full recomputation. */
          if (dl > 5) {
            printf("Recompute yb because solution got feasible\n");
            printf("%-20s: %-e\n", "sumpbi", sumpbi);
          }
          recy = true;
        }
      } else if (rt.kind >= 3) {
        double theta = price / pivot;
        if (theta != 0.0 || s.method == 3) {
          dual_update(s, r, theta);
          yfresh = false;
        }
        if (leaving >= m && s.method != 1)
          s.d[leaving - m] = s.c[leaving - m] - coldot(s.A, leaving - m, s.y);
        refresh_queue(s, r, pivot, rt.norm2, leaving);
        clear_dual_change(s);
      }
      for (int p = 0; p < s.nalpha; ++p) s.alpha[s.apat[p]] = 0.0;
      s.nalpha = 0;
      int lresp = 0;
      if (rt.kind >= 3) {
        lresp = lu_supdl(0, s.lu, r, r, &s.ncol, s.col, s.colpat, s.pw, s.zpat, m, s.rowflag);
        std::fill(s.col, s.col + m, 0.0);
        s.ncol = 0;
      } else {
        clear_column(s);
      }
      int refac = 0, nart = 0;
      prolresp(s, lresp, &refac, &nart);
      if (refac && (dl > 5 || (dl && nart)))
        printf("LU decomposition has been recomputed at iteration: %d Art. ins.: %d.\n",
               res->iter, nart);
      if (nart) recxb = recy = true;
    }
    if (res->trmcode == 9 && lu_getnupd(s.lu) > 5) {
      res->trmcode = 0;
      s.nrejected = 0;
      int refac = 0, nart = 0;
      prolresp(s, 14, &refac, &nart);
      recxb = recy = true;
    }
    if (local > 500) {
      recxb = recy = true;
      local = 0;
    }
    ++res->iter;
    if (*s.solsta == 0) ++res->infiter;
    if (res->iter > par->maxiter[1] && res->trmcode == 0) res->trmcode = 4;
  }
  s.pert = 0.0;
  /* A stopped run returns its nonbasic values on their true bounds (a ray
   * keeps its direction). */
  if (*s.solsta != 6 && snap_nonbasic(s) && res->trmcode != 1 && m)
    simplex_formxb(s.eh, par, res, m, n, s.A, s.xc, s.xx, s.basidx, s.xB, s.lu, s.restlen,
                   s.rest);
  /* A run that ends without a feasible basis was infeasible to its end. */
  if (*s.solsta == 0 || *s.solsta == 5) timeext_addelapsed(&res->inftime, nullptr, &inftimer);
  std::fill(s.w, s.w + 5 * m, 0.0);
  while (s.nchg > 0) s.chgpos[s.chg[--s.nchg]] = 0;
  simplex_putxb(s.eh, m, s.basidx, s.xc, s.xx, s.xB);
  que_clear(s);
}

}  // namespace

void simplex_optimize(memman *, errhdl *eh, const simplexpar *par, simplexres *res, int m,
                      int n, double cfix, const double *cc, const double *c, const spmat *A,
                      spmat *At, const int *bkc, const int *bkx, const double *blc,
                      const double *buc, const double *blx, const double *bux, int *prosta,
                      int *solsta, int *skc, int *skx, double *xc, double *xx, double *y,
                      double *slc, double *suc, double *slx, double *sux, int *basidx,
                      double *xB, double *wtc, double *wtx, lufactor *lu, void *cbhandle,
                      simplexcbfunc cbfunc, int wisze, int *wi, int wzisze, int *wzi, int wrsze,
                      double *wr, int wzrsze, double *wzr) {
  if (par->optimizer != 0 && par->optimizer != 1)
    SIMPLEX_FATAL(eh, "optimizer: %d", par->optimizer);
  cputimer start;
  timeext_start(&start);
  int cbans = cbfunc ? cbfunc(cbhandle, 20, res) : 0;
  int nwi, nwzi, nwr, nwzr;
  simplex_wsze(par, m, n, &nwi, &nwzi, &nwr, &nwzr);
  if (wisze < nwi || !wi) syserr_workspace(eh, SIMPLEX_FILE, __func__, 1, 0, nwi, wisze);
  if (wzisze < nwzi || !wzi) syserr_workspace(eh, SIMPLEX_FILE, __func__, 1, 1, nwzi, wzisze);
  if (wrsze < nwr || !wr) syserr_workspace(eh, SIMPLEX_FILE, __func__, 0, 0, nwr, wrsze);
  if (wzrsze < nwzr || !wzr) syserr_workspace(eh, SIMPLEX_FILE, __func__, 0, 1, nwzr, wzrsze);
  const int dl = par->deblev;
  if (dl) {
    printf("Simplex optimizer\n");
    printf("%-20s: %d\n", "deblev", dl);
    printf("%-20s: %d\n", "log freq", par->logfreq);
    printf("%-20s: %d\n", "select_method", par->select_method[1]);
    printf("%-20s: %d\n", "max iterations", par->maxiter[1]);
    printf("%-20s: %d\n", "hotstart", par->hotstart[1]);
    printf("%-20s: %d\n%-20s: %d\n%-20s: %d\n%-20s: %d\n", "wisze", wisze, "wzisze", wzisze,
           "wrsze", wrsze, "wzrsze", wzrsze);
  }

  sctx s{};
  s.eh = eh;
  s.par = par;
  s.res = res;
  s.m = m;
  s.n = n;
  s.cfix = cfix;
  s.cc = cc;
  s.c = c;
  s.A = A;
  s.At = At;
  s.bkc = bkc;
  s.bkx = bkx;
  s.blc = blc;
  s.buc = buc;
  s.blx = blx;
  s.bux = bux;
  s.prosta = prosta;
  s.solsta = solsta;
  s.skc = skc;
  s.skx = skx;
  s.xc = xc;
  s.xx = xx;
  s.y = y;
  s.slc = slc;
  s.suc = suc;
  s.slx = slx;
  s.sux = sux;
  s.basidx = basidx;
  s.xB = xB;
  s.wtc = wtc;
  s.wtx = wtx;
  s.lu = lu;
  s.cbhandle = cbhandle;
  s.cbfunc = cbfunc;
  s.start = &start;
  int meth = par->select_method[1];
  s.method = meth == 0 ? 2 : (meth >= 1 && meth <= 3) ? meth : 3;
  s.tolx = par->tolx[1];
  s.tols = par->tols[1];
  s.tolpiv = par->tolpiv[1];
  carve(s, wi, wzi, wr, wzr);

  /* start step */
  res->trmcode = 0;
  res->iter = res->infiter = res->degiter = res->bflips = 0;
  res->inftime = 0;
  const int hot = par->hotstart[1];
  if (hot != 0 && hot != 1) SIMPLEX_FATAL(eh, "Implement");
  if (hot == 0) lu_clrisfac(lu);
  *prosta = *solsta = 0;
  if (hot == 0) {
    for (int i = 0; i < m; ++i) {
      basidx[i] = i;
      skc[i] = 1;
      xc[i] = y[i] = slc[i] = suc[i] = 0.0;
    }
    for (int j = 0; j < n; ++j) {
      slx[j] = sux[j] = 0.0;
      switch (bkx[j]) {
        case 3: skx[j] = 7; xx[j] = 0.0; break;
        case 2: skx[j] = 5; xx[j] = blx[j]; break;
        case 0:
        case 4: skx[j] = 3; xx[j] = blx[j]; break;
        default: skx[j] = 4; xx[j] = bux[j]; break;
      }
    }
  }
  if (!lu_getisfac(lu)) {
    if (dl) printf("Refactorizing the basis\n");
    int nart = 0;
    simplex_factor(eh, par, res, m, n, A, skc, skx, xc, xx, basidx, xB, lu, &nart,
                   std::min(11 * m + 2, wisze), wi, std::min(2 * m, wzrsze), wzr);
    std::fill(wzr, wzr + std::min(2 * m, wzrsze), 0.0);
  } else if (dl) {
    printf("The basis is factorized.\n");
  }
  if (res->trmcode == 0)
    simplex_formxb(eh, par, res, m, n, A, xc, xx, basidx, xB, lu, wrsze, wr);
  if (cbans) res->trmcode = cbans;

  optimize_loop(s);
  timeext_elapsed(&res->tottime, nullptr, &start);
  if (dl) {
    char tt[TIMEEXT_STRLEN], ti[TIMEEXT_STRLEN];
    snprintf(tt, sizeof tt, "%.2f", res->tottime / 1000.0);
    snprintf(ti, sizeof ti, "%.2f", res->inftime / 1000.0);
    printf("%-20s: %-d\n", "Solver status", res->trmcode);
    printf("%-20s: %-d\n", "Problem status", *prosta);
    printf("%-20s: %-d\n", "Solution status", *solsta);
    printf("%-20s: %-d\n%-20s: %-d\n%-20s: %-d\n", "Iterations", res->iter, "Deg. iterations",
           res->degiter, "Inf. iterations", res->infiter);
    printf("%-20s: %-s\n%-20s: %-s\n", "Total time", tt, "Time while inf. sol.", ti);
    printf("Simplex optimizer end\n");
  }
  if (cbfunc) {
    int a = callback(s, 22);
    if (res->trmcode == 0) res->trmcode = a;
  }
}
