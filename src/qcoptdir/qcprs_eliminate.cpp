/* The eliminator: columns substituted out through equality rows,
 *
 *   x_c = (b_r - sum_{j != c} a_rj x_j) / a_rc,
 *
 * row i of column c becoming row i - (a_ic/a_rc)·row r and the objective
 * c - (c_c/a_rc)·row r plus the constant (c_c/a_rc)·b_r.  Column c goes
 * when it is implied free, or, through a doubleton row, when the other
 * column can take its bounds.  Fill-in is kept in linked lists in the
 * free room of the entry arrays and merged by the final compaction. */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"

namespace {

constexpr double TOLZERO = 1.0e-10; /* collapsed ranges, implied bounds within */

/* Everything one call of the pass works with. */
struct elimwork {
  qcprs_prob *prob;
  qcprs_state *st;
  const int32_t *qcrole;
  int32_t *colcnt, *rowcnt;
  qcprs_rowact ra;
  qcprs_fillin fill; /* head[n], next[R], fsub[R], fval[R], subcol, dense[m] */
  int32_t *rowhead;  /* rowhead[m]: first fill entry of each row, -1 none */
  int32_t *rownext;  /* rownext[R]: next fill entry of the same row */
  int32_t *fcol;     /* fcol[R]: column of each fill entry */
  int fused, fcap, fdense;
  int32_t *colpos;  /* colpos[nnz]: position in its column of each row-wise entry */
  int32_t *cand;    /* cand[m]: rows of one or two entries waiting */
  uint8_t *incand;  /* incand[m] */
  int ncand, nwait; /* listed, listed since the last row phase */
  int32_t *order;   /* order[n]: the column order */
  int norder;
  int32_t *changed; /* changed[n]: columns whose length changed */
  uint8_t *inchanged;
  int nchanged;
  int32_t *rvcol; /* rvcol[n], rvval[n]: the gathered row */
  double *rvval;
  int rvn;
  int32_t *cvrow; /* cvrow[m], cvval[m], cvhdl[m]: the gathered column */
  double *cvval;
  int32_t *cvhdl;
  int cvn;
  int32_t *cpos; /* cpos[m]: position of each row in the gathered column, -1 */
  int32_t *hit;  /* hit[m]: stamp of the gathered column's rows */
  int32_t *bucket;
  double tolval, tolpiv;
  int F, lenmax;
  int flag;    /* 5 once the fill room ran out */
  int changes; /* columns fixed or eliminated, rows removed */
};

/* Entry handles: a stored position p >= 0, a fill entry e as -(e + 2), the
 * dense column's entry as -1. */
inline double &entry(elimwork &w, int h, int i) {
  if (h >= 0) return w.prob->aval[h];
  if (h == -1) return w.fill.dense[i];
  return w.fill.fval[-(h + 2)];
}

/* f(i, a, handle) over the live nonzero entries of column j. */
template <class Fn>
void forcol(elimwork &w, int j, Fn f) {
  const qcprs_prob *p = w.prob;
  if (j == w.fill.subcol) {
    for (int i = 0; i < p->m; ++i)
      if (w.rowcnt[i] >= 0 && w.fill.dense[i] != 0.0) f(i, w.fill.dense[i], -1);
    return;
  }
  for (int k = p->aptr[j]; k < p->aptr[j + 1]; ++k) {
    const int i = p->asub[k];
    if (i >= 0 && w.rowcnt[i] >= 0 && p->aval[k] != 0.0) f(i, p->aval[k], k);
  }
  for (int e = w.fill.head[j]; e >= 0; e = w.fill.next[e]) {
    const int i = w.fill.fsub[e];
    if (i >= 0 && w.rowcnt[i] >= 0 && w.fill.fval[e] != 0.0) f(i, w.fill.fval[e], -(e + 2));
  }
}

/* f(j, a, handle) over the live nonzero entries of row i. */
template <class Fn>
void forrow(elimwork &w, int i, Fn f) {
  const qcprs_prob *p = w.prob;
  const int sc = w.fill.subcol;
  for (int e = p->atptr[i]; e < p->atptr[i + 1]; ++e) {
    const int j = p->atsub[e];
    if (j < 0 || j == sc || w.colcnt[j] < 0) continue;
    const int k = p->aptr[j] + w.colpos[e];
    if (p->aval[k] != 0.0) f(j, p->aval[k], k);
  }
  if (sc >= 0 && w.colcnt[sc] >= 0 && w.fill.dense[i] != 0.0) f(sc, w.fill.dense[i], -1);
  for (int e = w.rowhead[i]; e >= 0; e = w.rownext[e]) {
    const int j = w.fcol[e];
    if (w.colcnt[j] >= 0 && w.fill.fval[e] != 0.0) f(j, w.fill.fval[e], -(e + 2));
  }
}

void addcand(elimwork &w, int i) {
  if ((w.rowcnt[i] != 1 && w.rowcnt[i] != 2) || w.incand[i] || w.ncand >= w.prob->m) return;
  w.incand[i] = 1;
  w.cand[w.ncand++] = i;
  ++w.nwait;
}

void addchanged(elimwork &w, int j) {
  if (w.inchanged[j] || w.nchanged >= w.prob->n) return;
  w.inchanged[j] = 1;
  w.changed[w.nchanged++] = j;
}

/* A new entry v of column j in row i. */
void newentry(elimwork &w, int j, int i, double v) {
  if (j == w.fill.subcol) {
    w.fill.dense[i] = v;
    ++w.fdense;
    return;
  }
  const int e = w.fused++;
  w.fill.fsub[e] = i;
  w.fcol[e] = j;
  w.fill.fval[e] = v;
  w.fill.next[e] = w.fill.head[j];
  w.fill.head[j] = e;
  w.rownext[e] = w.rowhead[i];
  w.rowhead[i] = e;
}

inline int fillroom(const elimwork &w) { return w.fcap - w.fused - w.fdense; }

void gatherrow(elimwork &w, int r) {
  w.rvn = 0;
  forrow(w, r, [&](int j, double a, int) {
    w.rvcol[w.rvn] = j;
    w.rvval[w.rvn++] = a;
  });
}

void gathercol(elimwork &w, int c) {
  w.cvn = 0;
  forcol(w, c, [&](int i, double a, int h) {
    w.cpos[i] = w.cvn;
    w.cvrow[w.cvn] = i;
    w.cvval[w.cvn] = a;
    w.cvhdl[w.cvn++] = h;
  });
}

void cleargathered(elimwork &w) {
  for (int t = 0; t < w.cvn; ++t) w.cpos[w.cvrow[t]] = -1;
  w.cvn = 0;
}

/* Row i's activity from its current entries. */
void rowrefresh(elimwork &w, int i) {
  qcprs_rowact &ra = w.ra;
  const qcprs_prob *p = w.prob;
  ra.nlo[i] = ra.nup[i] = 0;
  ra.rlo[i] = ra.rup[i] = p->b[i];
  ra.amax[i] = 0.0;
  forrow(w, i, [&](int j, double a, int) {
    qcprs_moveterms(&ra, i, a, p->bl[j], p->bu[j], p->bk[j], 1);
    ra.amax[i] = std::max(ra.amax[i], std::fabs(a));
  });
  ra.rowflag[i] &= (uint8_t)~QCPRS_ROWBIG;
}

/* Pairs column j with the gathered column c for the update of row i by
 * row r: existing(i, a, handle, k) for j's entries in c's rows, then
 * created(i, k) for c's rows where j has none (k the gathered position). */
template <class Ex, class Cr>
void pairup(elimwork &w, int j, int r, Ex existing, Cr created) {
  forcol(w, j, [&](int i, double a, int h) {
    const int k = w.cpos[i];
    if (k < 0 || i == r) return;
    w.hit[k] = j;
    existing(i, a, h, k);
  });
  for (int k = 0; k < w.cvn; ++k) {
    const int i = w.cvrow[k];
    if (i == r) continue;
    if (w.hit[k] == j) {
      w.hit[k] = -1;
      continue;
    }
    created(i, k);
  }
}

/* What the rows say about column c. */
struct pivotinfo {
  int r = -1;       /* pivot row */
  double arc = 0.0; /* its coefficient */
  double U, L;
  int rowU = -1, rowL = -1;
  bool fix = false; /* the range collapsed: fix at L */
  bool implfree = false;
};

/* The pivot row of column c (rows of at most maxrowlen entries whose fill
 * fits fillallow) and c's implied bounds. */
void elimpivot(elimwork &w, int c, int64_t fillallow, int maxrowlen, pivotinfo &pi) {
  const qcprs_prob *p = w.prob;
  qcprs_rowact &ra = w.ra;
  const int bk = p->bk[c];
  const double bl = p->bl[c], bu = p->bu[c];
  const bool fu = qcprs_finiteup(bk, bu), fl = qcprs_finitelo(bk, bl);
  const int64_t cc = w.colcnt[c];
  pi = pivotinfo{};
  pi.U = bu;
  pi.L = bl;
  bool uf = false, lf = false;
  double aU = 0.0, bestratio = 0.0;
  int bestlen = maxrowlen;
  forcol(w, c, [&](int i, double a, int) {
    const int len = w.rowcnt[i];
    if (len <= 0) return;
    if (ra.rowflag[i] & QCPRS_ROWBIG) rowrefresh(w, i);
    const double amax = ra.amax[i], aa = std::fabs(a);
    if (((cc - 3) * len <= fillallow + 2 * cc - 2 || len <= 2) && len <= bestlen) {
      const bool ok = aa > 0.001 * amax || len == 1 || (len == 2 && amax < 1.0e7 * aa) ||
                      (len < 10 && aa > 0.5 && amax < 1.0e4 * aa);
      const double ratio = amax > 0.0 ? aa / amax : 1.0;
      if (ok && (len < bestlen || pi.r < 0 || ratio >= bestratio)) {
        pi.r = i;
        pi.arc = a;
        bestratio = ratio;
        bestlen = len;
      }
    }
    /* implied bounds from the row's residuals without c's own terms */
    const bool ownminfin = a > 0 ? fl : fu, ownmaxfin = a > 0 ? fu : fl;
    const double ownmin = a > 0 ? a * bl : a * bu, ownmax = a > 0 ? a * bu : a * bl;
    const bool mincomplete = ra.nlo[i] == len, maxcomplete = ra.nup[i] == len;
    const double rmin = ra.rlo[i] + (mincomplete ? ownmin : 0.0);
    const double rmax = ra.rup[i] + (maxcomplete ? ownmax : 0.0);
    const bool minuse = mincomplete || (ra.nlo[i] == len - 1 && !ownminfin);
    const bool maxuse = maxcomplete || (ra.nup[i] == len - 1 && !ownmaxfin);
    const bool hasup = a > 0 ? minuse : maxuse, haslo = a > 0 ? maxuse : minuse;
    if (hasup) {
      const double v = (a > 0 ? rmin : rmax) / a;
      if (v <= pi.U || (!uf && (!fu || v < pi.U + TOLZERO * (1.0 + std::fabs(v))))) {
        if (pi.rowU < 0 || v < pi.U || aa > aU) {
          pi.rowU = i;
          aU = aa;
        }
        pi.U = v;
        uf = true;
      }
    }
    if (haslo) {
      const double v = (a > 0 ? rmax : rmin) / a;
      if (v >= pi.L || (!lf && (!fl || v > pi.L - TOLZERO * (1.0 + std::fabs(v))))) {
        pi.L = v;
        pi.rowL = i;
        lf = true;
      }
    }
  });
  if (fu && uf) pi.U = std::min(pi.U, bu);
  if (fl && lf) pi.L = std::max(pi.L, bl);
  const double wdt = pi.U - pi.L;
  if ((fu || uf) && (fl || lf) && std::fabs(wdt) < TOLZERO * (1.0 + std::fabs(wdt))) pi.fix = true;
  if (fu && !(pi.U < bu)) pi.rowU = -1;
  if (fl && !(pi.L > bl)) pi.rowL = -1;
  pi.implfree = bk == 3 || ((fu || fl) && (!fu || uf) && (!fl || lf));
}

/* Column c leaves at v = bl[c] (old bounds given); rows p, q of the
 * implied bounds.  0, or 1 when the log cannot grow. */
int elimfixcol(elimwork &w, int c, double oldbl, double oldbu, int oldbk, int p, int q) {
  qcprs_prob *pr = w.prob;
  const double v = pr->bl[c];
  gathercol(w, c);
  int single = -1;
  for (int t = 0; t < w.cvn; ++t) {
    const int i = w.cvrow[t];
    const double a = w.cvval[t];
    if (w.rowcnt[i] <= 0) continue;
    if (w.rowcnt[i] == 1) single = i;
    qcprs_moveterms(&w.ra, i, a, oldbl, oldbu, oldbk, -1);
    w.ra.rup[i] -= a * v;
    w.ra.rlo[i] -= a * v;
    pr->b[i] -= a * v;
    if (std::fabs(a * v) > 1.0e6) w.ra.rowflag[i] |= QCPRS_ROWBIG;
    --w.rowcnt[i];
    addcand(w, i);
  }
  pr->cfix += pr->c[c] * v;
  if (w.cvn != w.colcnt[c])
    std::printf("\n 111 fault nnz3=%u!=nnz2=%u", (unsigned)w.cvn, (unsigned)w.colcnt[c]);
  if (single >= 0) p = q = single;
  const int rc = qcprs_pushcolremovelist(w.st, pr, c, v, w.cvrow, w.cvval, w.cvn, p, q);
  cleargathered(w);
  return rc;
}

/* What a substitution would do. */
struct checkinfo {
  int64_t netfill, newentries, grow20, qcgrow, qcnet;
};

/* The inherited bounds of the kept column k (in the gathered row r),
 * x_k = (b_r - a_rc x_c)/a_rk, from c's finite sides. */
void inherited(const elimwork &w, int c, double arc, int r, int k, bool *hl, double *vl, bool *hu,
               double *vu) {
  const qcprs_prob *p = w.prob;
  double ark = 0.0;
  for (int s = 0; s < w.rvn; ++s)
    if (w.rvcol[s] == k) ark = w.rvval[s];
  const bool fl = qcprs_finitelo(p->bk[c], p->bl[c]), fu = qcprs_finiteup(p->bk[c], p->bu[c]);
  const double t = ark / arc;
  *hl = *hu = false;
  auto val = [&](double x) { return (p->b[r] - arc * x) / ark; };
  if (t <= 0.0) {
    if (fl) *hl = true, *vl = val(p->bl[c]);
    if (fu) *hu = true, *vu = val(p->bu[c]);
  } else {
    if (fl) *hu = true, *vu = val(p->bl[c]);
    if (fu) *hl = true, *vl = val(p->bu[c]);
  }
}

/* The numerical and fill checks of eliminating c through row r (both
 * gathered); kept is the column taking c's bounds, -1 none.  1 acceptable. */
int elimcheck(elimwork &w, int c, int r, double arc, int kept, checkinfo &ci) {
  qcprs_prob *p = w.prob;
  const double tolval = w.tolval, tolpiv = w.tolpiv;
  ci.netfill = 1 - ((int64_t)w.rowcnt[r] + w.colcnt[c]);
  ci.newentries = ci.grow20 = ci.qcgrow = 0;
  ci.qcnet = -1;
  bool ok = true;
  for (int s = 0; s < w.rvn && ok; ++s) {
    const int j = w.rvcol[s];
    if (j == c) continue;
    const int nstored = p->aptr[j + 1] - p->aptr[j];
    if (w.fill.subcol < 0 && w.fill.head[j] < 0 &&
        (nstored > 10000 || (nstored > 1000 && 2 * (int64_t)w.colcnt[j] > p->m))) {
      /* a long column is updated in a dense copy */
      for (int k = p->aptr[j]; k < p->aptr[j + 1]; ++k) {
        const int i = p->asub[k];
        if (i >= 0) w.fill.dense[i] = p->aval[k];
      }
      w.fill.subcol = j;
    } else if (w.fill.subcol >= 0 && j != w.fill.subcol && nstored > 10000) {
      ok = false;
      break;
    }
    const double t = w.rvval[s] / arc;
    int64_t created = 0, cancelled = 0;
    pairup(
        w, j, r,
        [&](int i, double a, int, int k) {
          const double v = a - t * w.cvval[k], amax = w.ra.amax[i];
          if (std::fabs(v) <= tolval) {
            ++cancelled;
            return;
          }
          if ((std::fabs(v) <= tolpiv * std::max(amax, 10.0) && std::fabs(v) < std::fabs(a)) ||
              std::fabs(v) > 10.0 * amax)
            ok = false;
        },
        [&](int i, int k) {
          const double v = t * w.cvval[k], amax = w.ra.amax[i];
          if (std::fabs(v) <= tolval) return;
          ++created;
          if (std::fabs(v) <= tolpiv * std::max(amax, 10.0) || std::fabs(v) > 10.0 * amax)
            ok = false;
        });
    const int64_t grow = created - cancelled - 1;
    /* an extra column of a kind-1 group or a rotated pair left with neither
     * an entry nor a cost no longer bounds its group (the interior point
     * then fails on it): such a substitution is not made */
    const int role = w.qcrole[j];
    if ((role == 2 || role == 4 || role == 5) && w.colcnt[j] + grow <= 0 &&
        std::fabs(p->c[j] - p->c[c] / arc * w.rvval[s]) <= tolval)
      ok = false;
    ci.netfill += created - cancelled;
    ci.newentries += created;
    if ((double)grow > 0.2 * (double)(w.colcnt[j] + grow)) ci.grow20 = std::max(ci.grow20, grow);
    if (w.qcrole[j] != 0) {
      ci.qcgrow = std::max(ci.qcgrow, grow);
      ci.qcnet += grow;
    }
  }
  for (int k = 0; k < w.cvn; ++k) w.hit[k] = -1;
  if (!ok) return 0;
  if (kept >= 0) {
    bool hl, hu;
    double vl = 0.0, vu = 0.0;
    inherited(w, c, arc, r, kept, &hl, &vl, &hu, &vu);
    const int bk = p->bk[kept];
    if (bk == 3) {
      if (hl != hu && std::fabs(hl ? vl : vu) > 1000.0) return 0;
      if (hl && hu && (vu - vl > 1000.0 || vu - vl < 0.1)) return 0;
    } else {
      const bool ol = qcprs_finitelo(bk, p->bl[kept]), ou = qcprs_finiteup(bk, p->bu[kept]);
      auto far = [&](double d) { return d * tolpiv > 100.0 || d < 0.1; };
      if (ol && hu && far(std::fabs(vu - p->bl[kept]))) return 0;
      if (ou && hl && far(std::fabs(p->bu[kept] - vl))) return 0;
    }
  }
  return 1;
}

/* Writes the pair (i, v) at the cursors. */
inline void pair(int32_t *&ip, double *&rp, int i, double v) {
  *ip++ = i;
  *rp++ = v;
}

/* The part of the substitution record of other column j of row r: with
 * flag its entries and (count, c_j) first, then (j, a_rj). */
void pushelimcol(elimwork &w, bool flag, int j, double arj, int32_t *&ip, double *&rp) {
  const qcprs_prob *p = w.prob;
  if (flag) {
    int n = 0;
    forcol(w, j, [&](int i, double a, int) {
      pair(ip, rp, p->roworig[i], a);
      ++n;
    });
    pair(ip, rp, n, p->c[j]);
  }
  pair(ip, rp, p->colorig[j], arj);
}

/* The substitution on the other columns of row r; kept (or -1) takes c's
 * bounds.  Returns the transfer code e. */
int elimapply(elimwork &w, int c, int r, double arc, int kept, int32_t *&ip, double *&rp) {
  qcprs_prob *p = w.prob;
  qcprs_rowact &ra = w.ra;
  const double ratio = p->c[c] / arc;
  int e = 0;
  for (int s = 0; s < w.rvn; ++s) {
    const int j = w.rvcol[s];
    if (j == c) continue;
    const double arj = w.rvval[s], t = arj / arc;
    pushelimcol(w, j == kept, j, arj, ip, rp);
    p->c[j] -= ratio * arj;
    /* a cost that cancels is zero, as a cancelled entry is: a rounding
     * residue on a column without entries leaves its cone unbounded */
    if (std::fabs(p->c[j]) <= w.tolval) p->c[j] = 0.0;
    addchanged(w, j);
    const double lj = p->bl[j], uj = p->bu[j];
    const int kj = p->bk[j];
    pairup(
        w, j, r,
        [&](int i, double a, int h, int k) {
          double v = a - t * w.cvval[k];
          qcprs_moveterms(&ra, i, a, lj, uj, kj, -1);
          if (std::fabs(v) <= w.tolval) {
            v = 0.0;
            --w.rowcnt[i];
            --w.colcnt[j];
            --p->nnzact;
            addcand(w, i);
          } else {
            qcprs_moveterms(&ra, i, v, lj, uj, kj, 1);
          }
          entry(w, h, i) = v;
        },
        [&](int i, int k) {
          const double v = -t * w.cvval[k];
          if (std::fabs(v) <= w.tolval) return;
          newentry(w, j, i, v);
          ++w.rowcnt[i];
          ++w.colcnt[j];
          ++p->nnzact;
          ra.amax[i] = std::max(ra.amax[i], std::fabs(v));
          qcprs_moveterms(&ra, i, v, lj, uj, kj, 1);
        });
    --w.colcnt[j]; /* its entry in row r leaves with the row */
  }
  if (kept < 0) return 0;
  /* the kept column takes c's bounds */
  e = 1;
  bool hl, hu;
  double vl = 0.0, vu = 0.0;
  inherited(w, c, arc, r, kept, &hl, &vl, &hu, &vu);
  const double ol = p->bl[kept], ou = p->bu[kept];
  const int ok = p->bk[kept];
  int bk = ok;
  if (hl && (!qcprs_finitelo(bk, ol) || vl > ol + w.tolval)) {
    p->bl[kept] = vl;
    e |= 2;
    if (bk == 3) bk = 0;
    else if (bk == 1) bk = 4;
  }
  if (hu && (!qcprs_finiteup(bk, ou) || vu < ou - w.tolval)) {
    p->bu[kept] = vu;
    e |= 4;
    if (bk == 3) bk = 1;
    else if (bk == 0 || bk == 5) bk = 4;
  }
  p->bk[kept] = bk;
  forcol(w, kept, [&](int i, double a, int) {
    if (i == r) return;
    qcprs_moveterms(&ra, i, a, ol, ou, ok, -1);
    qcprs_moveterms(&ra, i, a, p->bl[kept], p->bu[kept], bk, 1);
  });
  return e;
}

/* Removes row r and column c (key g, bounds lc, uc before the step),
 * updates c's other rows and writes the rest of the record. */
void pushsubst(elimwork &w, int c, int r, double arc, int g, double lc, double uc, int e,
               int nb, int keptbk, double keptbl, double keptbu, int32_t *&ip, double *&rp) {
  qcprs_prob *p = w.prob;
  qcprs_rowact &ra = w.ra;
  const double br = p->b[r], f = br / arc;
  int na = 0;
  for (int k = 0; k < w.cvn; ++k) {
    const int i = w.cvrow[k];
    if (i == r) continue;
    const double a = w.cvval[k];
    pair(ip, rp, p->roworig[i], a);
    ++na;
    p->b[i] -= f * a;
    ra.rup[i] -= f * a;
    ra.rlo[i] -= f * a;
    qcprs_moveterms(&ra, i, a, lc, uc, g, -1);
    --w.rowcnt[i];
    addcand(w, i);
  }
  p->nnzact -= w.rowcnt[r] + w.colcnt[c] - 1;
  --p->ncolact;
  --p->nrowact;
  w.colcnt[c] = -1;
  w.rowcnt[r] = -1;
  p->bk[c] = 2;
  p->bl[c] = p->bu[c] = 0.0;
  if (e) {
    *ip++ = keptbk;
    *rp++ = keptbl;
    *rp++ = keptbu;
  }
  const int32_t hi[7] = {g, p->roworig[r], p->colorig[c], e, nb, na, qcrec_subst};
  const double hd[5] = {lc, uc, br, p->c[c], arc};
  for (int k = 0; k < 7; ++k) *ip++ = hi[k];
  for (int k = 0; k < 5; ++k) *rp++ = hd[k];
}

/* One attempt on column c.  0 (whether or not c went), 1 the log cannot
 * grow. */
int elimcol(elimwork &w, int c, int64_t allow, int maxrowlen) {
  qcprs_prob *p = w.prob;
  if (c == w.fill.subcol || w.colcnt[c] < 0 || w.qcrole[c] != 0) return 0;
  pivotinfo pi;
  elimpivot(w, c, allow, maxrowlen, pi);
  if (pi.fix) {
    const double ol = p->bl[c], ou = p->bu[c];
    const int ok = p->bk[c];
    p->bl[c] = p->bu[c] = pi.L;
    p->bk[c] = 2;
    const int rc = elimfixcol(w, c, ol, ou, ok, pi.rowL, pi.rowU);
    p->nnzact -= w.colcnt[c];
    --p->ncolact;
    w.colcnt[c] = -1;
    ++w.changes;
    return rc;
  }
  int r = pi.r;
  if (r < 0) return 0;
  bool freesub = pi.implfree, transfer = false;
  gatherrow(w, r);
  /* a negative lenmax: block columns take no fill at all */
  if (w.lenmax < 0)
    for (int s = 0; s < w.rvn; ++s)
      if (w.qcrole[w.rvcol[s]] != 0) return 0;
  if (!freesub) {
    if (w.rowcnt[r] != 2 || w.rvn != 2 || p->bk[c] == 3) return 0;
    transfer = true;
  }
  if (fillroom(w) < 1 - (w.colcnt[c] + w.rowcnt[r])) {
    w.flag = 5;
    return 0;
  }
  double arc = pi.arc;
  int kept = -1;
  if (transfer) {
    const int s = w.rvcol[0] == c ? 1 : 0;
    const int k = w.rvcol[s];
    const double ark = w.rvval[s];
    if (w.qcrole[k] != 0 || k == w.fill.subcol) return 0;
    kept = k;
    if (std::fabs(arc) < std::fabs(ark)) {
      /* the larger coefficient goes */
      kept = c;
      c = k;
      arc = ark;
      if (p->bk[c] == 3) {
        transfer = false;
        kept = -1;
      }
    }
  }
  double amax = 0.0;
  for (int s = 0; s < w.rvn; ++s) amax = std::max(amax, std::fabs(w.rvval[s]));
  if (!(std::fabs(arc) > (transfer ? 10.0 : 1.0) * w.tolpiv * amax)) return 0;
  gathercol(w, c);
  checkinfo ci;
  const int okc = elimcheck(w, c, r, arc, kept, ci);
  if (fillroom(w) <= ci.newentries) {
    w.flag = 5;
    cleargathered(w);
    return 0;
  }
  if (!okc || ci.netfill > w.F || ci.qcnet > w.lenmax || ci.qcgrow > 4 ||
      (!transfer && ci.grow20 > std::max(w.F / 10, 10))) {
    cleargathered(w);
    return 0;
  }
  /* the whole record at once: nothing changes when the log cannot grow */
  int64_t nint = 7, nreal = 5;
  const int nb = w.rvn - 1;
  nint += nb + (w.cvn - 1);
  nreal += nb + (w.cvn - 1);
  if (transfer) {
    int64_t nk = 0;
    forcol(w, kept, [&](int, double, int) { ++nk; });
    nint += nk + 2;
    nreal += nk + 1 + 2;
  }
  qcstk *s = &w.st->stk;
  const int itop = s->itop, rtop = s->rtop;
  int32_t *ip = qcstk_pushint(s, (int)nint);
  double *rp = ip ? qcstk_pushreal(s, (int)nreal) : nullptr;
  if (!rp) {
    s->itop = itop;
    cleargathered(w);
    return 1;
  }
  ++w.changes;
  const int g = p->bk[c];
  const double lc = p->bl[c], uc = p->bu[c];
  const int keptbk = kept >= 0 ? p->bk[kept] : 0;
  const double keptbl = kept >= 0 ? p->bl[kept] : 0.0, keptbu = kept >= 0 ? p->bu[kept] : 0.0;
  if (p->c[c] != 0.0) p->cfix += p->c[c] / arc * p->b[r];
  int32_t *const iend = ip + nint;
  double *const rend = rp + nreal;
  const int e = elimapply(w, c, r, arc, kept, ip, rp);
  pushsubst(w, c, r, arc, g, lc, uc, e, nb, keptbk, keptbl, keptbu, ip, rp);
  assert(ip == iend && rp == rend);
  (void)iend, (void)rend, (void)rtop;
  cleargathered(w);
  return 0;
}

/* Sweeps the candidate rows while that eliminates something.  0 or 1. */
int rowphase(elimwork &w, bool *any) {
  w.nwait = 0;
  bool again = true;
  while (again && w.ncand > 0) {
    again = false;
    for (int t = 0; t < w.ncand;) {
      const int r = w.cand[t];
      const int len = w.rowcnt[r];
      if (len != 1 && len != 2) {
        w.incand[r] = 0;
        w.cand[t] = w.cand[--w.ncand];
        continue;
      }
      gatherrow(w, r);
      double amax = 0.0;
      int cols[2], nc = 0;
      for (int s = 0; s < w.rvn; ++s) {
        amax = std::max(amax, std::fabs(w.rvval[s]));
        if (nc < 2) cols[nc++] = w.rvcol[s];
      }
      w.ra.amax[r] = amax;
      for (int k = 0; k < nc && k < len; ++k) {
        const int c = cols[k];
        if (w.colcnt[c] < 0 || w.qcrole[c] != 0) continue;
        const int before = w.changes;
        if (elimcol(w, c, 2 * (int64_t)w.F + 2, 2)) return 1;
        if (w.flag == 5) return 0;
        if (w.changes > before) {
          again = *any = true;
          break;
        }
      }
      ++t;
    }
  }
  return 0;
}

/* The ordinary columns with entries by length, then index. */
void buildorder(elimwork &w) {
  const int n = w.prob->n, m = w.prob->m;
  int32_t *cnt = w.bucket; /* cnt[m + 2] */
  for (int k = 0; k <= m + 1; ++k) cnt[k] = 0;
  for (int j = 0; j < n; ++j)
    if (w.colcnt[j] > 0 && w.qcrole[j] == 0) ++cnt[std::min(w.colcnt[j], m) + 1];
  for (int k = 1; k <= m + 1; ++k) cnt[k] += cnt[k - 1];
  w.norder = cnt[m + 1];
  for (int j = 0; j < n; ++j)
    if (w.colcnt[j] > 0 && w.qcrole[j] == 0) w.order[cnt[std::min(w.colcnt[j], m)]++] = j;
}

}  // namespace

int qcprs_eliminate(int *result, int *badrow, qcprs_prob *prob, int32_t *qcrole, int32_t *colcnt,
                    int32_t *rowcnt, qcprs_state *st, int checkrows, int fillmax, int lenmax,
                    double tolval, double tolbnd) {
  *result = 0;
  *badrow = -1;
  const int n = prob->n, m = prob->m;
  memman *mm = prob->memman;
  qcprs_compress(prob, nullptr, rowcnt, colcnt);
  elimwork w{};
  w.prob = prob;
  w.st = st;
  w.qcrole = qcrole;
  w.colcnt = colcnt;
  w.rowcnt = rowcnt;
  w.tolval = tolval;
  w.tolpiv = tolbnd;
  w.lenmax = lenmax;
  w.fill.subcol = -1;
  if (!qcprs_makerowact(&w.ra, m, prob)) return 1;
  qcprs_rowactivity(prob, colcnt, rowcnt, &w.ra);

  /* rows whose activity is fixed: infeasible unless b lies inside it,
   * else redundant */
  if (checkrows) {
    bool removed = false;
    for (int i = 0; i < m; ++i) {
      const int len = rowcnt[i];
      if (len < 0 || w.ra.nlo[i] != len || w.ra.nup[i] != len) continue;
      const double tol = tolbnd * (1.0 + std::fabs(prob->b[i]));
      if (w.ra.rlo[i] < -tol || w.ra.rup[i] > tol) {
        *badrow = i;
        *result = 3;
        qcprs_freerowact(&w.ra);
        return 12;
      }
      if (std::fabs(w.ra.rup[i] - w.ra.rlo[i]) < tolval && w.ra.amax[i] > tolbnd) {
        for (int e = prob->atptr[i]; e < prob->atptr[i + 1]; ++e) {
          const int j = prob->atsub[e];
          if (j >= 0 && colcnt[j] > 0 && prob->atval[e] != 0.0) --colcnt[j];
        }
        prob->nnzact -= len;
        --prob->nrowact;
        rowcnt[i] = -1;
        removed = true;
        ++w.changes;
      }
    }
    if (removed) qcprs_compress(prob, nullptr, rowcnt, colcnt);
  }

  const int R = prob->nzfree;
  if (R <= 0) {
    qcprs_freerowact(&w.ra);
    *result = w.changes ? 2 : 1;
    return 0;
  }
  const int nnz = prob->atptr[m];
  /* head, order, changed, rvcol; rowhead, cand, cvrow, cvhdl, cpos, hit,
   * bucket; next, rownext, fsub, fcol; colpos */
  const size_t ni = 4 * (size_t)n + 7 * (size_t)m + 4 * (size_t)R + (size_t)nnz + 4;
  int32_t *ib = memman_allocn<int32_t>(mm, ni);
  double *db = memman_callocn<double>(mm, (size_t)R + (size_t)n + 2 * (size_t)m + 1);
  uint8_t *fb = memman_callocn<uint8_t>(mm, (size_t)n + (size_t)m + 1);
  if (!ib || !db || !fb) {
    memman_free(mm, ib);
    memman_free(mm, db);
    memman_free(mm, fb);
    qcprs_freerowact(&w.ra);
    *result = w.changes ? 2 : 0;
    return 1;
  }
  int32_t *q = ib;
  w.fill.head = q, q += n;
  w.order = q, q += n;
  w.changed = q, q += n;
  w.rowhead = q, q += m;
  w.cand = q, q += m;
  w.cvrow = q, q += m;
  w.cvhdl = q, q += m;
  w.cpos = q, q += m;
  w.hit = q, q += m;
  w.bucket = q, q += m + 2;
  w.fill.next = q, q += R;
  w.rownext = q, q += R;
  w.fill.fsub = q, q += R;
  w.fcol = q, q += R;
  w.colpos = q, q += nnz;
  w.rvcol = q, q += n;
  double *d = db;
  w.fill.fval = d, d += R;
  w.rvval = d, d += n;
  w.cvval = d, d += m;
  w.fill.dense = d, d += m;
  w.incand = fb;
  w.inchanged = fb + m;
  w.fcap = R;
  for (int j = 0; j < n; ++j) w.fill.head[j] = -1;
  for (int i = 0; i < m; ++i) w.rowhead[i] = w.cpos[i] = w.hit[i] = -1;
  {
    int32_t *run = w.order; /* running count per column */
    for (int j = 0; j < n; ++j) run[j] = 0;
    for (int i = 0; i < m; ++i)
      for (int e = prob->atptr[i]; e < prob->atptr[i + 1]; ++e) w.colpos[e] = run[prob->atsub[e]]++;
  }
  for (int i = 0; i < m; ++i) addcand(w, i);

  int L = 1, stage = 1, rc = 0;
  w.F = std::min(fillmax, 10);
  bool stale = true, firstrows = true;
  for (;;) {
    bool elim = false, grew = false;
    if (L > 1 && (w.nwait > 0 || firstrows)) {
      firstrows = false;
      rc = rowphase(w, &elim);
      if (rc || w.flag == 5) break;
      if (elim) stale = true;
    }
    if (stale) {
      buildorder(w);
      stale = false;
    }
    /* the order merged with the columns whose length changed */
    for (int k = 0; k < w.nchanged; ++k) w.inchanged[w.changed[k]] = 0;
    w.nchanged = 0;
    const int64_t allow = (int64_t)std::min(stage + 1, 2) * w.F;
    bool colelim = false, early = false;
    int qch = 0;
    auto offer = [&](int c) {
      if (w.colcnt[c] <= 0 || w.colcnt[c] > L || w.qcrole[c] != 0) return 0;
      const int before = w.changes;
      const int r = elimcol(w, c, allow, n);
      if (w.changes > before) colelim = true;
      return r;
    };
    for (int t = 0; t < w.norder && !rc && w.flag != 5; ++t) {
      const int c = w.order[t];
      while (!rc && w.flag != 5 && qch < w.nchanged && w.colcnt[w.changed[qch]] < w.colcnt[c])
        rc = offer(w.changed[qch++]);
      if (!rc && w.flag != 5) rc = offer(c);
      if (w.nwait > 10 && L > 1) {
        early = true;
        break;
      }
    }
    while (!rc && !early && w.flag != 5 && qch < w.nchanged) rc = offer(w.changed[qch++]);
    if (rc || w.flag == 5) break;
    if (colelim || early) stale = true;
    elim = elim || colelim;
    if (!colelim && !early) {
      if (L <= 8) {
        L = L < 4 ? 2 * L : m + 8;
        grew = true;
      } else {
        ++stage;
        if (w.F < fillmax) {
          w.F = (int)std::min<int64_t>((int64_t)w.F * 10, fillmax);
          grew = true;
        }
      }
    }
    if (stage == 1 || elim || grew) continue;
    if (w.nwait > 0 && stage < 3) continue;
    break;
  }

  if (w.changes > 0) {
    qcprs_compress(prob, &w.fill, rowcnt, colcnt);
    *result = 2;
  } else {
    *result = w.flag == 5 ? 1 : 0;
  }
  memman_free(mm, ib);
  memman_free(mm, db);
  memman_free(mm, fb);
  qcprs_freerowact(&w.ra);
  return rc;
}
