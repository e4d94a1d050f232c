/* The reduced problem of the QC presolve rebuilt from the problem it
 * started with and its log, for the tests.
 *
 * The task's presolve seam hands over the presolve problem (every row an
 * equality A x = b, bounds by key) when the step loop starts and once the
 * passes are done.  From the first and the records pushed in between, the
 * rebuild applies each reduction as the mathematics of its kind says:
 *
 *   2  column j fixed at v:       b -= v·a_j,  cfix += c_j·v (9, a block
 *      column, the same for the linear part; 7, 10 and a 2 or 9 that only
 *      names a block's dual change nothing in it);
 *   3  column j substituted out through row r:  x_j = (b_r - a_r,-j x)/a_rj,
 *      every other row i loses (a_ij/a_rj)·row r, c loses (c_j/a_rj)·row r,
 *      cfix gains c_j·b_r/a_rj; with a kept column k (row r a doubleton),
 *      k's bounds meet the range that j's bounds give it through row r;
 *   4  column k merged into j as z = x_j + v·x_k, z's bounds from both;
 *   8  row r2 := row r1 - ratio·row r2.
 *
 * Each record's entries, costs and right-hand sides are checked against
 * the rebuilt problem at the moment it is applied.  The rebuilt problem is
 * then compared with the presolve's: the same live columns, A, b, c and
 * cfix to 1e-12 relative (an entry the presolve dropped may be at most
 * 1e-10, its zero tolerance), the rows the presolve removed without a
 * record are combinations of the live ones, and a bound that differs from
 * the rebuilt one must be one the rows imply (it cuts nothing off, and a
 * side it drops is implied).
 *
 * The cone side goes along: a ball (kind 0) goes once its members are all
 * fixed, their squares within its right-hand side; a kind-1 block of a
 * constraint goes with a 9 whose p names it, its extra column e then an
 * ordinary column with e >= s/p (s the squares of the fixed members); a
 * cone goes with a 10, its head without entries or cost, its columns then
 * ordinary.  Block columns are never substituted or merged, and a 2 or 9
 * names the block and role the column has.  At the end the same blocks
 * are live, with the same members and heads, the roles are the ones the
 * live blocks give, and a live cone keeps no fixed squares (the reduced
 * problem has no place for them). */
#ifndef KORVA_TESTS_QCOPTDIR_QC_REBUILD_H
#define KORVA_TESTS_QCOPTDIR_QC_REBUILD_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qc_log_reader.h"
#include "qc_planted.h"
#include "qc_support.h"
#include "qcoptdir/qcprs.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace qct {

/* A block of the QP-QC record in the presolve numbering: sum of w_t·x_mem_t²
 * bounded by the special term of its kind over e (and e2); part is its
 * state word, live while >= -1. */
struct Blk {
  int kind = 0, part = 0, e = -1, e2 = -1;
  double pval = 0.0, aux = 0.0;
  std::vector<int> mem;
  std::vector<double> w;
  bool live() const { return part >= -1; }
};

/* The live part of a presolve problem, dense, in its own numbering, with
 * its blocks and the columns' block roles. */
struct Snap {
  int n = 0, m = 0;
  std::vector<int> colorig, roworig;
  std::vector<char> collive, rowlive;
  std::vector<std::vector<double>> a; /* a[i][j] */
  std::vector<double> b, c, bl, bu;
  std::vector<int> bk;
  double cfix = 0.0;
  std::vector<int> role;
  std::vector<Blk> blk;
};

inline bool rbhaslo(int bk) { return qcprs_keylo(bk); }
inline bool rbhasup(int bk) { return qcprs_keyup(bk); }

inline Snap snapshot(const qcprs_prob *p, const int32_t *colcnt, const int32_t *rowcnt,
                     const qpqc *q, const int32_t *qcrole) {
  Snap s;
  s.role.assign(qcrole, qcrole + p->n);
  for (int b = 0; q && b < q->nblocks; ++b) {
    Blk k;
    k.kind = q->kind[b];
    k.part = q->part[b];
    k.e = k.kind != 0 ? q->pair[2 * b] : -1;
    k.e2 = k.kind == 3 ? q->pair[2 * b + 1] : -1;
    k.pval = q->pval[b];
    k.aux = q->aux[b];
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
      EXPECT_GE(q->dsub[t], 0) << "block " << b;
      if (q->dsub[t] < 0) continue;
      k.mem.push_back(q->dsub[t]);
      k.w.push_back(q->dval[t]);
    }
    s.blk.push_back(k);
  }
  s.n = p->n;
  s.m = p->m;
  s.colorig.assign(p->colorig, p->colorig + p->n);
  s.roworig.assign(p->roworig, p->roworig + p->m);
  s.collive.assign(s.n, 0);
  s.rowlive.assign(s.m, 0);
  for (int j = 0; j < s.n; ++j) s.collive[j] = colcnt[j] >= 0;
  for (int i = 0; i < s.m; ++i) s.rowlive[i] = rowcnt[i] >= 0;
  s.a.assign(s.m, std::vector<double>(s.n, 0.0));
  for (int j = 0; j < s.n; ++j) {
    if (!s.collive[j]) continue;
    for (int k = p->aptr[j]; k < p->aptr[j + 1]; ++k) {
      const int i = p->asub[k];
      if (i >= 0 && s.rowlive[i]) s.a[i][j] += p->aval[k];
    }
  }
  s.b.assign(p->b, p->b + s.m);
  s.c.assign(p->c, p->c + s.n);
  s.bl.assign(p->bl, p->bl + s.n);
  s.bu.assign(p->bu, p->bu + s.n);
  s.bk.assign(p->bk, p->bk + s.n);
  s.cfix = p->cfix + p->task->cfix; /* the simple steps collect into the task's */
  return s;
}

/* What the seam hands over: both problems and the records in between
 * (in push order). */
struct Capture {
  Snap s0, s1;
  int it0 = 0, rt0 = 0;
  bool got0 = false, got1 = false;
  std::vector<Rec> recs;

  static void hook(void *h, int stage, const qcprs_prob *p, const int32_t *colcnt,
                   const int32_t *rowcnt, const qpqc *q, const int32_t *qcrole) {
    Capture &cp = *static_cast<Capture *>(h);
    const qcstk &stk = p->task->prs.stk;
    if (stage == 0) {
      cp.s0 = snapshot(p, colcnt, rowcnt, q, qcrole);
      cp.it0 = stk.itop;
      cp.rt0 = stk.rtop;
      cp.got0 = true;
      return;
    }
    cp.s1 = snapshot(p, colcnt, rowcnt, q, qcrole);
    Reader rd(stk);
    cp.recs.clear();
    while (rd.it > cp.it0 || rd.rt > cp.rt0) cp.recs.push_back(rd.next());
    EXPECT_EQ(rd.it, cp.it0);
    EXPECT_EQ(rd.rt, cp.rt0);
    std::reverse(cp.recs.begin(), cp.recs.end());
    cp.got1 = true;
  }
  void install(qctask *t) {
    t->prshook = &Capture::hook;
    t->prshandle = this;
  }
};

/* The sides of a column as numbers, ±INF when open. */
inline void sides(int bk, double bl, double bu, double *l, double *u) {
  *l = rbhaslo(bk) && bl > -1e20 ? bl : -INF;
  *u = rbhasup(bk) && bu < 1e20 ? bu : INF;
}

inline bool near12(double p, double r) { return std::fabs(p - r) <= 1e-12 * (1.0 + std::fabs(r)); }

/* Implied bounds of column j from the live rows of s (every other column
 * of a row within its bounds); ±INF when a row leaves the side open. */
inline void implied(const Snap &s, int j, double *L, double *U) {
  *L = -INF;
  *U = INF;
  for (int i = 0; i < s.m; ++i) {
    const double aij = s.a[i][j];
    if (!s.rowlive[i] || aij == 0.0) continue;
    /* a_ij x_j = b_i - sum_k a_ik x_k over [b - max, b - min] */
    double lo = s.b[i], up = s.b[i];
    bool flo = true, fup = true;
    for (int k = 0; k < s.n; ++k) {
      const double a = s.a[i][k];
      if (k == j || !s.collive[k] || a == 0.0) continue;
      const bool kl = rbhaslo(s.bk[k]) && s.bl[k] > -1e20, ku = rbhasup(s.bk[k]) && s.bu[k] < 1e20;
      /* the largest a x_k lowers lo, the smallest raises up */
      if (a > 0) {
        if (ku) lo -= a * s.bu[k]; else flo = false;
        if (kl) up -= a * s.bl[k]; else fup = false;
      } else {
        if (kl) lo -= a * s.bl[k]; else flo = false;
        if (ku) up -= a * s.bu[k]; else fup = false;
      }
    }
    if (aij > 0) {
      if (flo) *L = std::max(*L, lo / aij);
      if (fup) *U = std::min(*U, up / aij);
    } else {
      if (fup) *L = std::max(*L, up / aij);
      if (flo) *U = std::min(*U, lo / aij);
    }
  }
}

/* Whether row v of [A|b] (length n+1) lies in the span of rows, to tol
 * relative: Gram-Schmidt twice over the rows. */
inline bool inspan(std::vector<std::vector<double>> rows, std::vector<double> v, double tol) {
  std::vector<std::vector<double>> q;
  auto dot = [](const std::vector<double> &x, const std::vector<double> &y) {
    long double s = 0;
    for (size_t k = 0; k < x.size(); ++k) s += (long double)x[k] * y[k];
    return (double)s;
  };
  for (auto &r : rows) {
    for (int pass = 0; pass < 2; ++pass)
      for (auto &e : q) {
        const double f = dot(r, e);
        for (size_t k = 0; k < r.size(); ++k) r[k] -= f * e[k];
      }
    const double nr = std::sqrt(dot(r, r));
    if (nr > 1e-9) {
      for (double &x : r) x /= nr;
      q.push_back(r);
    }
  }
  const double nv = std::sqrt(dot(v, v));
  for (int pass = 0; pass < 2; ++pass)
    for (auto &e : q) {
      const double f = dot(v, e);
      for (size_t k = 0; k < v.size(); ++k) v[k] -= f * e[k];
    }
  return std::sqrt(dot(v, v)) <= tol * (1.0 + nv);
}

/* The presolve's reduced problem as a model (live rows and columns, every
 * row an equality). */
inline Model reducedmodel(const Capture &cp) {
  const Snap &s = cp.s1;
  std::vector<int> cols, rows(s.m, -1);
  int mr = 0;
  for (int i = 0; i < s.m; ++i)
    if (s.rowlive[i]) rows[i] = mr++;
  for (int j = 0; j < s.n; ++j)
    if (s.collive[j]) cols.push_back(j);
  Model md(mr, (int)cols.size());
  for (int i = 0; i < s.m; ++i)
    if (rows[i] >= 0) md.row(rows[i], OPT_BK_FX, s.b[i], s.b[i]);
  for (size_t t = 0; t < cols.size(); ++t) {
    const int j = cols[t];
    const bool lo = rbhaslo(s.bk[j]) && s.bl[j] > -1e20, up = rbhasup(s.bk[j]) && s.bu[j] < 1e20;
    const int bk = lo && up ? (s.bl[j] == s.bu[j] ? OPT_BK_FX : OPT_BK_BO)
                   : lo     ? OPT_BK_LO
                   : up     ? OPT_BK_UP
                            : OPT_BK_FR;
    md.var((int)t, bk, lo ? s.bl[j] : -INF, up ? s.bu[j] : INF);
    md.c[t] = s.c[j];
    for (int i = 0; i < s.m; ++i)
      if (rows[i] >= 0 && s.a[i][j] != 0.0) md.cols[t].push_back({rows[i], s.a[i][j]});
  }
  md.cfix = s.cfix;
  return md;
}

/* The largest (sgn 1) or smallest (sgn -1) x_j over the live rows and
 * bounds of s, x_j's own side on that end replaced by side (INF: open);
 * by glpsol, NAN when it finds no optimum. */
inline double lpextreme(const Snap &s, int j, int sgn, double side) {
  Snap t = s;
  if (sgn > 0) {
    t.bu[j] = side;
  } else {
    t.bl[j] = side;
  }
  const bool lo = (sgn < 0 ? std::fabs(side) < 1e20 : rbhaslo(t.bk[j]) && t.bl[j] > -1e20);
  const bool up = (sgn > 0 ? std::fabs(side) < 1e20 : rbhasup(t.bk[j]) && t.bu[j] < 1e20);
  t.bk[j] = lo && up ? 4 : lo ? 0 : up ? 1 : 3;
  std::fill(t.c.begin(), t.c.end(), 0.0);
  t.c[j] = -sgn;
  t.cfix = 0.0;
  Capture cp;
  cp.s1 = t;
  const Model md = reducedmodel(cp);
  const double v = glpsolopt(md, "x" + std::to_string(j));
  return std::isnan(v) ? NAN : -sgn * v;
}

/* The roles the live blocks of s give the live columns: members of kinds 0
 * and 1 6 (the block step marks them so), of kinds 2 and 3 1; the extra
 * column of kind 1 2, the head of kind 2 3, the pair of kind 3 4 and 5;
 * every other column 0. */
inline std::vector<int> blockroles(const Snap &s) {
  std::vector<int> role(s.n, 0);
  for (const Blk &B : s.blk) {
    if (!B.live()) continue;
    for (int k : B.mem) role[k] = B.kind <= 1 ? 6 : 1;
    if (B.kind == 1) role[B.e] = 2;
    if (B.kind == 2) role[B.e] = 3;
    if (B.kind == 3) role[B.e] = 4, role[B.e2] = 5;
  }
  return role;
}

/* What the cone side of a rebuild met: blocks at the start, balls gone
 * with their members fixed, kind-1 blocks gone (their extra column
 * bounded), cones gone with an empty head, columns of live blocks fixed;
 * rotated counts the rotated cones among the blocks. */
struct ConeTally {
  int blocks = 0, rotated = 0, balls = 0, extras = 0, heads = 0, members = 0;
  int blockfill = 0; /* substitutions whose pivot row held a block column */
};

/* Rebuilds from cp.s0 and cp.recs and compares with cp.s1; failures are
 * reported through gtest.  *ncert receives the number of bounds certified as
 * implied rather than equal; tally, when given, gains the cone events. */
inline void rebuildcheck(const Capture &cp, int *ncert, ConeTally *tally = nullptr) {
  ConeTally tl;
  EXPECT_TRUE(cp.got0 && cp.got1);
  *ncert = 0;
  if (!cp.got0 || !cp.got1) return;
  Snap r = cp.s0;
  const int n = r.n, m = r.m;
  std::vector<int> colof, rowof; /* expanded -> presolve */
  for (int j = 0; j < n; ++j) {
    if (r.colorig[j] < 0) continue;
    if ((int)colof.size() <= r.colorig[j]) colof.resize(r.colorig[j] + 1, -1);
    colof[r.colorig[j]] = j;
  }
  for (int i = 0; i < m; ++i) {
    if ((int)rowof.size() <= r.roworig[i]) rowof.resize(r.roworig[i] + 1, -1);
    rowof[r.roworig[i]] = i;
  }
  auto C = [&](int e) { return e >= 0 && e < (int)colof.size() ? colof[e] : -1; };
  auto R = [&](int e) { return e >= 0 && e < (int)rowof.size() ? rowof[e] : -1; };
  std::vector<char> inherited(n, 0);
  /* The cone side: each column's block, the value of each fixed column,
   * and the roles as the records go (a member of kind 0 or 1 counts as 1
   * or 6 alike, the block step marking it 6 when it runs). */
  std::vector<int> blockof(n, -1);
  for (size_t b = 0; b < r.blk.size(); ++b) {
    const Blk &B = r.blk[b];
    for (int k : B.mem) blockof[k] = (int)b;
    if (B.e >= 0) blockof[B.e] = (int)b;
    if (B.e2 >= 0) blockof[B.e2] = (int)b;
  }
  std::vector<double> vfix(n, NAN);
  for (int j = 0; j < n; ++j)
    if (!r.collive[j]) vfix[j] = r.bl[j];
  auto rolenorm = [](int x) { return x == 6 ? 1 : x; };
  {
    const std::vector<int> want = blockroles(r);
    for (int j = 0; j < n; ++j)
      if (r.collive[j]) {
        EXPECT_EQ(rolenorm(r.role[j]), rolenorm(want[j])) << "start: role of column " << j;
      }
  }
  /* the squares of a block's fixed members */
  auto fixedsq = [&](const Blk &B) {
    double s = 0.0;
    for (size_t t = 0; t < B.mem.size(); ++t)
      if (!r.collive[B.mem[t]]) s += B.w[t] * vfix[B.mem[t]] * vfix[B.mem[t]];
    return s;
  };
  auto dropblock = [&](Blk &B) { B.part = -std::abs(B.part + 2); };
  for (const Blk &B : r.blk) tl.blocks += B.live(), tl.rotated += B.live() && B.kind == 3;
  double cfixmag = std::fabs(r.cfix);
  /* A row the presolve removed without a record (a combination of other
   * live rows, or one whose columns are all fixed at its b) leaves the
   * rebuilt problem when a record shows it gone, or at the end. */
  auto droprow = [&](int i, const std::string &what) {
    std::vector<std::vector<double>> others;
    for (int k = 0; k < m; ++k) {
      if (!r.rowlive[k] || k == i) continue;
      std::vector<double> v(r.a[k]);
      v.push_back(r.b[k]);
      others.push_back(v);
    }
    std::vector<double> v(r.a[i]);
    v.push_back(r.b[i]);
    bool fixedrow = true;
    double act = 0.0, mag = std::fabs(r.b[i]);
    for (int k = 0; k < n && fixedrow; ++k) {
      if (!r.collive[k] || r.a[i][k] == 0.0) continue;
      fixedrow = rbhaslo(r.bk[k]) && rbhasup(r.bk[k]) && r.bl[k] == r.bu[k];
      act += r.a[i][k] * r.bl[k];
      mag += std::fabs(r.a[i][k] * r.bl[k]);
    }
    fixedrow = fixedrow && std::fabs(act - r.b[i]) <= 1e-9 * (1.0 + mag);
    EXPECT_TRUE(fixedrow || inspan(others, v, 1e-9)) << what << ": row " << i
                                                     << " removed without a record";
    r.rowlive[i] = 0;
    std::fill(r.a[i].begin(), r.a[i].end(), 0.0);
    r.b[i] = 0.0;
  };
  /* the record's entries (rows of column j) against the rebuilt ones */
  auto colentries = [&](int j, const std::vector<std::pair<int, double>> &ent, int skiprow,
                        const std::string &what) {
    std::vector<char> seen(m, 0);
    for (auto &e : ent) {
      const int i = R(e.first);
      ASSERT_GE(i, 0) << what;
      EXPECT_TRUE(r.rowlive[i]) << what << " row " << i;
      EXPECT_TRUE(near12(e.second, r.a[i][j])) << what << " a(" << i << "," << j << ") "
                                               << e.second << " " << r.a[i][j];
      seen[i] = 1;
    }
    for (int i = 0; i < m; ++i)
      if (r.rowlive[i] && i != skiprow && !seen[i] && std::fabs(r.a[i][j]) > 1e-10) {
        droprow(i, what);
      }
  };
  auto killcol = [&](int j) {
    r.collive[j] = 0;
    for (int i = 0; i < m; ++i) r.a[i][j] = 0.0;
    r.c[j] = 0.0;
  };
  auto killrow = [&](int i) {
    r.rowlive[i] = 0;
    std::fill(r.a[i].begin(), r.a[i].end(), 0.0);
    r.b[i] = 0.0;
  };
  int certified = 0;
  /* Column j's bounds in the presolve are (bk, bl, bu): each side that
   * differs from the rebuilt one must be one the rows imply with the
   * rebuilt bounds of the other columns (it cuts nothing off, and a side it
   * drops is implied).  The sides that fail are described in *why. */
  auto sideok = [&](int j, int bk, double bl, double bu, std::string *why) {
    double L, U;
    implied(r, j, &L, &U);
    bool ok = true;
    auto side = [&](double q, double w, double t, int sgn, const char *name) {
      if (q == w || (std::fabs(q) < 1e20 && std::fabs(w) < 1e20 && near12(q, w))) return;
      const double s = sgn, tol = 1e-9 * (1.0 + std::min(std::fabs(w), std::fabs(t)));
      /* a step that ignores a gain of at most the zero tolerance */
      if (inherited[j] && std::fabs(q - w) <= 1e-10 + 1e-12 * std::fabs(w) && s * (q - w) > 0)
        return;
      const double eff = s > 0 ? std::min(w, t) : std::max(w, t);
      bool cuts = s * q < s * eff - tol, unimplied = s * q > s * w && s * t > s * w + tol;
      /* what one row shows may take the whole system: x_j's extreme over
       * all rows and bounds with the looser of the two sides */
      if (cuts || unimplied) {
        const double far = lpextreme(r, j, sgn, s > 0 ? std::max(q, w) : std::min(q, w));
        const double tight = s > 0 ? std::min(q, w) : std::max(q, w);
        if (!std::isnan(far) && s * far <= s * tight + 1e-7 * (1.0 + std::fabs(tight)))
          cuts = unimplied = false;
      }
      if (cuts || unimplied) {
        ok = false;
        *why += std::string(name) + " bound of " + std::to_string(j) +
                (cuts ? " cuts: " : " dropped unimplied: ") + std::to_string(q) + " rebuilt " +
                std::to_string(w) + " implied " + std::to_string(t) + "; ";
      }
    };
    double pl, pu, rl, ru;
    sides(bk, bl, bu, &pl, &pu);
    sides(r.bk[j], r.bl[j], r.bu[j], &rl, &ru);
    side(pu, ru, U, 1, "upper");
    side(pl, rl, L, -1, "lower");
    return ok;
  };
  auto same = [&](int j, int bk, double bl, double bu) {
    double pl, pu, rl, ru;
    sides(bk, bl, bu, &pl, &pu);
    sides(r.bk[j], r.bl[j], r.bu[j], &rl, &ru);
    return (pu == ru || (pu < 1e20 && ru < 1e20 && near12(pu, ru))) &&
           (pl == rl || (pl > -1e20 && rl > -1e20 && near12(pl, rl)));
  };
  auto setbounds = [&](int j, int bk, double bl, double bu) {
    r.bk[j] = bk;
    r.bl[j] = rbhaslo(bk) ? bl : -INF;
    r.bu[j] = rbhasup(bk) ? bu : INF;
  };
  /* a record's bounds, certified, become the rebuilt ones */
  auto adopt = [&](int j, int bk, double bl, double bu, const std::string &what) {
    if (same(j, bk, bl, bu)) return;
    std::string why;
    EXPECT_TRUE(sideok(j, bk, bl, bu, &why)) << what << ": " << why;
    ++certified;
    setbounds(j, bk, bl, bu);
  };
  int step = 0;
  for (const Rec &rec : cp.recs) {
    const std::string what = "record " + std::to_string(step++) + " kind " + std::to_string(rec.kind);
    switch (rec.kind) {
      case qcrec_colremove:
      case qcrec_qccolremove: {
        /* kind 9 is kind 2 for the linear part; with a block code in p
         * (< -2) the record only recomputes the block's dual from the column,
         * which stays */
        const bool qc = rec.kind == qcrec_qccolremove;
        const int j = C(rec.hi[qc ? 3 : 0]);
        ASSERT_GE(j, 0) << what;
        ASSERT_TRUE(r.collive[j]) << what << " column " << j << " not live";
        const double v = rec.hd[qc ? 2 : 0], cj = rec.hd[qc ? 3 : 1];
        const int b = blockof[j];
        if (!qc) {
          EXPECT_EQ(r.role[j], 0) << what << ": block column " << j << " removed as ordinary";
        } else {
          /* the block the record names, as it stands */
          EXPECT_NE(r.role[j], 0) << what << ": column " << j << " in no live block";
          EXPECT_EQ(rolenorm(rec.hi[2]), rolenorm(r.role[j])) << what << " role of " << j;
          ASSERT_GE(b, 0) << what;
          const Blk &B = r.blk[b];
          EXPECT_TRUE(B.live()) << what << " block " << b;
          EXPECT_EQ(rec.hi[0], B.part) << what << " state of block " << b;
          EXPECT_EQ(rec.hi[1], B.kind == 1 ? r.colorig[B.e] : -1) << what;
          EXPECT_EQ(rec.hd[0], B.kind == 1 ? B.pval : B.aux) << what;
          double w = 0.0;
          for (size_t t = 0; t < B.mem.size(); ++t)
            if (B.mem[t] == j) w = B.w[t];
          EXPECT_EQ(rec.hd[1], w) << what << " weight of " << j;
        }
        EXPECT_TRUE(near12(cj, r.c[j])) << what << " c " << cj << " " << r.c[j];
        std::vector<std::pair<int, double>> ent;
        for (size_t t = 0; t < rec.rows.size(); ++t) ent.push_back({rec.rows[t], rec.coefs[t]});
        colentries(j, ent, -1, what);
        if (qc && rec.hi[4] < -2) {
          /* a kind-1 block of a constraint with every member fixed goes:
           * squares <= p·e leaves e >= s/p, e an ordinary column */
          ASSERT_GE(b, 0) << what;
          Blk &B = r.blk[b];
          EXPECT_EQ(B.kind, 1) << what;
          EXPECT_EQ(j, B.e) << what;
          EXPECT_EQ(rec.hi[4], -3 - B.part) << what;
          for (int k : B.mem) EXPECT_FALSE(r.collive[k]) << what << ": member " << k << " live";
          double l, u;
          sides(r.bk[j], r.bl[j], r.bu[j], &l, &u);
          l = std::max(l, fixedsq(B) / B.pval);
          setbounds(j, u < INF ? 4 : 0, l, u);
          B.part = -2 - b;
          r.role[j] = 0;
          ++tl.extras;
          break;
        }
        if (rec.hi[qc ? 4 : 1] < -2) break;
        /* the value lies within the column's bounds */
        const double tol = 1e-6 * (1.0 + std::fabs(v));
        if (rbhaslo(r.bk[j])) {
          EXPECT_GE(v, r.bl[j] - tol) << what << " column " << j;
        }
        if (rbhasup(r.bk[j])) {
          EXPECT_LE(v, r.bu[j] + tol) << what << " column " << j;
        }
        for (int i = 0; i < m; ++i)
          if (r.rowlive[i]) r.b[i] -= v * r.a[i][j];
        r.cfix += r.c[j] * v;
        cfixmag += std::fabs(r.c[j] * v);
        killcol(j);
        vfix[j] = v;
        if (b >= 0 && r.blk[b].live()) ++tl.members;
        /* a ball whose members are all fixed goes, the fixings inside it */
        if (b >= 0 && r.blk[b].live() && r.blk[b].kind == 0) {
          Blk &B = r.blk[b];
          bool any = false;
          for (int k : B.mem) any = any || r.collive[k];
          EXPECT_LE(fixedsq(B), B.aux + 1e-6 * (1.0 + std::fabs(B.aux))) << what << " block " << b;
          if (!any) dropblock(B), ++tl.balls;
        }
        break;
      }
      case qcrec_subst: {
        const int na = rec.hi[0], nb = rec.hi[1], e = rec.hi[2];
        const int j = C(rec.hi[3]), row = R(rec.hi[4]), g = rec.hi[5];
        ASSERT_GE(j, 0) << what;
        ASSERT_GE(row, 0) << what;
        ASSERT_TRUE(r.collive[j] && r.rowlive[row]) << what;
        EXPECT_EQ(r.role[j], 0) << what << ": block column " << j << " substituted";
        const double h1 = rec.hd[0], h2 = rec.hd[1], h3 = rec.hd[2];
        EXPECT_TRUE(near12(h1, r.a[row][j])) << what << " pivot " << h1 << " " << r.a[row][j];
        EXPECT_TRUE(near12(h2, r.c[j])) << what << " c " << h2 << " " << r.c[j];
        EXPECT_TRUE(near12(h3, r.b[row])) << what << " b " << h3 << " " << r.b[row];
        adopt(j, g, rec.hd[4], rec.hd[3], what);
        std::vector<std::pair<int, double>> ent;
        for (int t = 0; t < na; ++t) ent.push_back({rec.rows[t], rec.coefs[t]});
        colentries(j, ent, row, what);
        /* the other entries of the pivot row */
        std::vector<char> seen(n, 0);
        int kept = -1;
        for (int t = na; t < na + nb; ++t) {
          const int k = C(rec.rows[t]);
          ASSERT_GE(k, 0) << what;
          EXPECT_TRUE(r.collive[k]) << what;
          EXPECT_TRUE(near12(rec.coefs[t], r.a[row][k])) << what << " a(" << row << "," << k << ")";
          seen[k] = 1;
          kept = k;
        }
        /* a block column may sit in the pivot row of a free substitution,
         * never take the inherited bounds of a doubleton */
        if (e) {
          EXPECT_EQ(r.role[kept], 0) << what << ": block column " << kept << " kept";
        }
        std::vector<int> before(n, 0);
        bool held = false;
        for (int k = 0; k < n; ++k)
          if (r.collive[k] && r.role[k] != 0 && k != j && r.a[row][k] != 0.0) {
            held = true;
            for (int i = 0; i < m; ++i) before[k] += r.rowlive[i] && std::fabs(r.a[i][k]) > 1e-9;
          }
        tl.blockfill += held;
        for (int k = 0; k < n; ++k)
          if (r.collive[k] && k != j && !seen[k]) {
            EXPECT_LE(std::fabs(r.a[row][k]), 1e-10) << what << " row entry " << k << " missing";
          }
        /* the kept column of a doubleton meets j's range through the row */
        if (e) {
          ASSERT_EQ(nb, 1) << what;
          const double ark = r.a[row][kept];
          adopt(kept, rec.hi[6], rec.hd[6], rec.hd[5], what);
          const bool fl = rbhaslo(r.bk[j]) && r.bl[j] > -1e20, fu = rbhasup(r.bk[j]) && r.bu[j] < 1e20;
          auto val = [&](double x) { return (r.b[row] - h1 * x) / ark; };
          bool hl = false, hu = false;
          double vl = 0.0, vu = 0.0;
          if (ark / h1 <= 0.0) {
            if (fl) hl = true, vl = val(r.bl[j]);
            if (fu) hu = true, vu = val(r.bu[j]);
          } else {
            if (fl) hu = true, vu = val(r.bl[j]);
            if (fu) hl = true, vl = val(r.bu[j]);
          }
          int bk = r.bk[kept];
          if (hl && (!(rbhaslo(bk) && r.bl[kept] > -1e20) || vl > r.bl[kept])) {
            r.bl[kept] = vl;
            bk = bk == 3 ? 0 : bk == 1 ? 4 : bk;
          }
          if (hu && (!(rbhasup(bk) && r.bu[kept] < 1e20) || vu < r.bu[kept])) {
            r.bu[kept] = vu;
            bk = bk == 3 ? 1 : (bk == 0 || bk == 5) ? 4 : bk;
          }
          r.bk[kept] = bk;
          inherited[kept] = 1;
        }
        for (int i = 0; i < m; ++i) {
          if (!r.rowlive[i] || i == row || r.a[i][j] == 0.0) continue;
          const double f = r.a[i][j] / h1;
          for (int k = 0; k < n; ++k)
            if (k != j && r.a[row][k] != 0.0) r.a[i][k] -= f * r.a[row][k];
          r.a[i][j] = 0.0;
          r.b[i] -= f * r.b[row];
        }
        /* no block column grows by more than 4 entries */
        for (int k = 0; k < n; ++k) {
          if (before[k] == 0) continue;
          int after = 0;
          for (int i = 0; i < m; ++i) after += r.rowlive[i] && i != row && std::fabs(r.a[i][k]) > 1e-9;
          EXPECT_LE(after - before[k], 4) << what << ": block column " << k << " grows";
        }
        const double f = r.c[j] / h1;
        for (int k = 0; k < n; ++k)
          if (k != j && r.a[row][k] != 0.0) r.c[k] -= f * r.a[row][k];
        r.cfix += f * r.b[row];
        cfixmag += std::fabs(f * r.b[row]);
        killcol(j);
        killrow(row);
        break;
      }
      case qcrec_dupcol: {
        const int bkj = rec.hi[0], bkk = rec.hi[1], j = C(rec.hi[2]), k = C(rec.hi[3]);
        ASSERT_GE(j, 0) << what;
        ASSERT_GE(k, 0) << what;
        ASSERT_TRUE(r.collive[j] && r.collive[k]) << what;
        EXPECT_EQ(C(rec.hi[4]), j) << what;
        EXPECT_EQ(r.role[j] | r.role[k], 0) << what << ": block column merged";
        const double v = rec.hd[4];
        adopt(j, bkj, rec.hd[0], rec.hd[1], what);
        adopt(k, bkk, rec.hd[2], rec.hd[3], what);
        EXPECT_TRUE(near12(rec.hd[5], r.c[j])) << what;
        std::vector<std::pair<int, double>> ent;
        for (size_t t = 0; t < rec.rows.size(); ++t) ent.push_back({rec.rows[t], rec.coefs[t]});
        colentries(j, ent, -1, what);
        /* k is v times j, in its entries and its cost */
        for (int i = 0; i < m; ++i)
          if (r.rowlive[i]) {
            EXPECT_LE(std::fabs(r.a[i][k] - v * r.a[i][j]), 1e-8 * (1.0 + std::fabs(r.a[i][k])))
                << what << " row " << i;
          }
        EXPECT_LE(std::fabs(r.c[k] - v * r.c[j]), 1e-6 * (1.0 + std::fabs(r.c[k]))) << what;
        /* z = x_j + v x_k */
        const bool lj = rbhaslo(bkj), uj = rbhasup(bkj), lk = rbhaslo(bkk), uk = rbhasup(bkk);
        bool lo, up;
        double zl = 0.0, zu = 0.0;
        if (v >= 0) {
          lo = lj && lk, up = uj && uk;
          if (lo) zl = r.bl[j] + v * r.bl[k];
          if (up) zu = r.bu[j] + v * r.bu[k];
        } else {
          lo = lj && uk, up = uj && lk;
          if (lo) zl = r.bl[j] + v * r.bu[k];
          if (up) zu = r.bu[j] + v * r.bl[k];
        }
        r.bl[j] = lo ? zl : -INF;
        r.bu[j] = up ? zu : INF;
        r.bk[j] = lo && up ? 4 : lo ? 0 : up ? 1 : 3;
        killcol(k);
        break;
      }
      case qcrec_duprow: {
        const int r1 = R(rec.hi[0]), r2 = R(rec.hi[1]);
        ASSERT_GE(r1, 0) << what;
        ASSERT_GE(r2, 0) << what;
        ASSERT_TRUE(r.rowlive[r1] && r.rowlive[r2]) << what;
        const double rho = rec.hd[0];
        for (int k = 0; k < n; ++k) r.a[r2][k] = r.a[r1][k] - rho * r.a[r2][k];
        r.b[r2] = r.b[r1] - rho * r.b[r2];
        break;
      }
      case qcrec_rowdual:
        break;
      case qcrec_conehead: {
        /* a cone whose head has no entries and no cost goes: the head takes
         * sqrt((s + squares)/p) afterwards, every column of it ordinary */
        const int e = C(rec.hi[0]);
        ASSERT_GE(e, 0) << what;
        ASSERT_TRUE(r.collive[e]) << what;
        const int b = blockof[e];
        ASSERT_GE(b, 0) << what;
        Blk &B = r.blk[b];
        EXPECT_TRUE(B.live() && B.kind == 2 && B.e == e) << what << " block " << b;
        for (int i = 0; i < m; ++i)
          if (r.rowlive[i]) {
            EXPECT_LE(std::fabs(r.a[i][e]), 1e-10) << what << ": head in row " << i;
          }
        EXPECT_LT(r.c[e], 1e-10) << what;
        EXPECT_GE(r.c[e], -1e-6) << what;
        std::vector<int> mem;
        std::vector<double> w;
        for (size_t t = 0; t < B.mem.size(); ++t)
          if (r.collive[B.mem[t]]) mem.push_back(r.colorig[B.mem[t]]), w.push_back(B.w[t]);
        EXPECT_EQ(rec.rows, mem) << what;
        EXPECT_EQ(rec.coefs, w) << what;
        ASSERT_EQ(rec.hd.size(), 2u) << what;
        EXPECT_TRUE(near12(rec.hd[0], fixedsq(B))) << what << " s " << rec.hd[0];
        EXPECT_EQ(rec.hd[1], B.pval) << what;
        dropblock(B);
        ++tl.heads;
        for (int k : B.mem)
          if (r.collive[k]) r.role[k] = 0;
        r.role[e] = 0;
        break;
      }
      default:
        ADD_FAILURE() << what << ": not a kind the passes of a linear problem write";
        return;
    }
  }

  /* the comparison */
  const Snap &p = cp.s1;
  for (int j = 0; j < n; ++j) EXPECT_EQ((int)p.collive[j], (int)r.collive[j]) << "column " << j;
  for (int i = 0; i < m; ++i) {
    if (p.rowlive[i]) {
      EXPECT_TRUE(r.rowlive[i]) << "row " << i << " live only in the presolve";
    }
    if (r.rowlive[i] && !p.rowlive[i]) droprow(i, "end");
  }
  for (int i = 0; i < m; ++i) {
    if (!r.rowlive[i]) continue;
    for (int j = 0; j < n; ++j) {
      if (!r.collive[j]) continue;
      const double ap = p.a[i][j], ar = r.a[i][j];
      if (ap == 0.0) {
        EXPECT_LE(std::fabs(ar), 1e-10) << "a(" << i << "," << j << ")";
      }
      else
        EXPECT_TRUE(near12(ap, ar)) << "a(" << i << "," << j << ") " << ap << " " << ar;
    }
    EXPECT_TRUE(near12(p.b[i], r.b[i])) << "b(" << i << ") " << p.b[i] << " " << r.b[i];
  }
  EXPECT_LE(std::fabs(p.cfix - r.cfix), 1e-12 * (1.0 + cfixmag)) << p.cfix << " " << r.cfix;
  for (int j = 0; j < n; ++j)
    if (r.collive[j]) {
      EXPECT_TRUE(near12(p.c[j], r.c[j])) << "c(" << j << ") " << p.c[j] << " " << r.c[j];
    }
  /* the cone side: the same blocks live, each live one with its live
   * members and heads, its fixed squares inside it (a cone keeps none: the
   * reduced problem would drop them), and the roles of the live blocks */
  ASSERT_EQ(p.blk.size(), r.blk.size());
  for (size_t b = 0; b < r.blk.size(); ++b) {
    const Blk &B = r.blk[b];
    EXPECT_EQ(p.blk[b].live(), B.live()) << "block " << b << " live in the presolve "
                                         << p.blk[b].live() << ", rebuilt " << B.live();
    if (!B.live()) continue;
    for (int k : B.mem) {
      EXPECT_EQ((int)p.collive[k], (int)r.collive[k]) << "block " << b << " member " << k;
    }
    for (int e : {B.e, B.e2})
      if (e >= 0) {
        EXPECT_EQ((int)p.collive[e], (int)r.collive[e]) << "block " << b << " head " << e;
      }
    const double s = fixedsq(B);
    if (B.kind == 0) {
      EXPECT_LE(s, B.aux + 1e-6 * (1.0 + std::fabs(B.aux))) << "block " << b;
    } else if (B.kind >= 2 && r.collive[B.e] && (B.e2 < 0 || r.collive[B.e2])) {
      EXPECT_LE(s, 1e-10) << "block " << b << ": squares of fixed members";
    }
  }
  {
    const std::vector<int> want = blockroles(r);
    for (int j = 0; j < n; ++j)
      if (r.collive[j] && p.collive[j]) {
        EXPECT_EQ(p.role[j], want[j]) << "role of column " << j;
      }
    /* the bounds of a column still in a block are the ones it started with
     * (the optimizer takes only some keys for them) */
    const Snap &s0 = cp.s0;
    for (int j = 0; j < n; ++j)
      if (p.collive[j] && want[j] != 0) {
        double l0, u0, l1, u1;
        sides(s0.bk[j], s0.bl[j], s0.bu[j], &l0, &u0);
        sides(p.bk[j], p.bl[j], p.bu[j], &l1, &u1);
        EXPECT_TRUE(l0 == l1 && u0 == u1) << "block column " << j << " bounds [" << l0 << ", "
                                          << u0 << "] now [" << l1 << ", " << u1 << "]";
      }
  }
  /* the bounds that differ, taken one at a time while one is implied by
   * the rows and the bounds taken before it (so a chain of implied bounds
   * passes, each link checked) */
  std::vector<int> left;
  for (int j = 0; j < n; ++j)
    if (r.collive[j] && !same(j, p.bk[j], p.bl[j], p.bu[j])) left.push_back(j);
  for (bool moved = true; moved && !left.empty();) {
    moved = false;
    for (size_t t = 0; t < left.size(); ++t) {
      const int j = left[t];
      std::string why;
      if (!sideok(j, p.bk[j], p.bl[j], p.bu[j], &why)) continue;
      setbounds(j, p.bk[j], p.bl[j], p.bu[j]);
      ++certified;
      left.erase(left.begin() + t--);
      moved = true;
    }
  }
  for (int j : left) {
    std::string why;
    sideok(j, p.bk[j], p.bl[j], p.bu[j], &why);
    ADD_FAILURE() << "end: " << why;
  }
  *ncert = certified;
  if (tally) {
    tally->blocks += tl.blocks;
    tally->rotated += tl.rotated;
    tally->balls += tl.balls;
    tally->extras += tl.extras;
    tally->heads += tl.heads;
    tally->members += tl.members;
    tally->blockfill += tl.blockfill;
  }
}

/* The optimum of a reduced problem taken from the seam, plus its
 * constants: by glpsol on the test's LP file (every digit, every side
 * explicit), or over the bounds alone when no row has an entry; NAN when
 * it has none. */
inline double reducedopt(const Capture &cp, const std::string &tag) {
  const Model rm = reducedmodel(cp);
  bool rows = false;
  for (int j = 0; j < rm.n; ++j) rows = rows || !rm.cols[j].empty();
  if (rows) return glpsolopt(rm, tag);
  double v = rm.cfix;
  for (int j = 0; j < rm.n; ++j) {
    const double c = rm.c[j];
    if (c == 0.0) continue;
    const double b = c > 0 ? rm.blx[j] : rm.bux[j];
    if (std::fabs(b) >= INF) return NAN;
    v += c * b;
  }
  return v;
}

}  // namespace qct

#endif
