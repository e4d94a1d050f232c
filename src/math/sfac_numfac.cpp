/* Numerical LDLᵀ factorization and solve of the sparse factor. */
#include <cmath>
#include <cstdio>

#include "math/sfac.h"

void sfc_numstart(sfc *f, int mode) {
  f->inputmode = mode;
  for (int k = 0; k < f->n; ++k) f->diag[k] = 0.0;
  for (int64_t q = 0; q < f->lcap; ++q) f->lval[q] = 0.0;
}

void sfc_putcol(sfc *f, int k, double *w) {
  const int i = f->perm[k];
  f->diag[k] = w[i];
  w[i] = 0.0;
  const int32_t *sub = f->lsub + f->lsubstart[k];
  double *val = f->lval + f->lvalstart[k];
  for (int e = 0; e < f->lcount[k]; ++e) {
    const int r = f->perm[sub[e]];
    val[e] = w[r];
    w[r] = 0.0;
  }
}

namespace {

/* Column k of the supernode starting at c0, addressed by position in the
 * supernode's shared subscript list: entry t is row lsub[lsubstart[c0] + t]
 * (valid for t >= k - c0). */
inline double *sfc_colbase(sfc *f, int c0, int k) {
  return f->lval + f->lvalstart[k] - (k - c0);
}

/* Column j and its pivot of the supernode starting at c0 receive the
 * updates of the columns [ka, kb) of the same supernode:
 * a_rj -= v_rk·v_jk/d_k, with v = l·d stored. */
void sfc_colupd(sfc *f, int c0, int ka, int kb, int j) {
  const int m0 = f->lcount[c0], rj = j - c0 - 1;
  double *bj = sfc_colbase(f, c0, j);
  double dj = f->diag[j];
  for (int k = ka; k < kb; ++k) {
    const double *bk = sfc_colbase(f, c0, k);
    const double v = bk[rj], g = v / f->diag[k];
    if (g == 0.0) continue;
    dj -= g * v;
    for (int t = rj + 1; t < m0; ++t) bj[t] -= g * bk[t];
  }
  f->diag[j] = dj;
}

/* The pivot check and the pivot test of column j: 0, 3 or 4. */
int sfc_pivot(sfc *f, int j, bool first) {
  double d = f->diag[j];
  if (f->pivfunc && f->pivfunc(f->pivhandle, f->perm[j], &d, f->lcount[j], f->lval + f->lvalstart[j]) == 0)
    return 3;
  if (!(std::fabs(d) > f->pivtol)) {
    printf("\n%d. singular d[%d]=%e", first ? 1 : 2, j, d);
    printf(f->pivfunc ? "chk" : " No check");
    return 4;
  }
  f->diag[j] = d;
  return 0;
}

/* Targets ta .. tb-1 of the subscript list S[m0] of the panel [p, q) (of
 * the supernode starting at c0) are columns of the supernode starting at
 * s0; map[row] gives a row's position in that supernode's list.  Each
 * target's update is formed densely in tmp and scattered. */
void sfc_updss(sfc *f, int c0, int p, int q, const int32_t *S, int m0, int ta, int tb, int s0,
               const int32_t *map, double *tmp) {
  for (int t = ta; t < tb; ++t) {
    const int J = S[t], len = m0 - t;
    for (int i = 0; i < len; ++i) tmp[i] = 0.0;
    for (int k = p; k < q; ++k) {
      const double *bk = sfc_colbase(f, c0, k) + t;
      const double g = bk[0] / f->diag[k];
      if (g == 0.0) continue;
      for (int i = 0; i < len; ++i) tmp[i] += g * bk[i];
    }
    f->diag[J] -= tmp[0];
    double *bJ = sfc_colbase(f, s0, J);
    for (int i = 1; i < len; ++i) bJ[map[S[t + i]]] -= tmp[i];
  }
}

/* Pushes the updates of the finished panel [p, q) of supernode sn into the
 * later supernodes its rows reach, stopping at column stop (the trailing
 * block when its updates go by groups).  snof[c]: supernode of column c. */
void sfc_pushforw(sfc *f, int sn, int p, int q, int stop, int32_t *map, const int32_t *snof,
                  double *tmp) {
  const int c0 = f->snode[sn], c1 = f->snode[sn + 1], m0 = f->lcount[c0];
  const int32_t *S = f->lsub + f->lsubstart[c0];
  for (int t = c1 - c0 - 1; t < m0 && S[t] < stop;) {
    const int J0 = S[t], sg = snof[J0], s0 = f->snode[sg], s1 = f->snode[sg + 1];
    if (J0 < s0) sys_fatal(f->errhdl, __FILE__, "sfc_pushforw", __LINE__, "Index error");
    int tb = t + 1;
    while (tb < m0 && S[tb] < s1) ++tb;
    /* positions of the rows below J0 in the target's list */
    const int32_t *Ss = f->lsub + f->lsubstart[s0];
    for (int i = J0 - s0; i < f->lcount[s0]; ++i) map[Ss[i]] = i;
    sfc_updss(f, c0, p, q, S, m0, t, tb, s0, map, tmp);
    t = tb;
  }
}

/* Factors supernode sn in panels of at most panelbytes (at least one
 * column), pushing each panel forward unless sn is the last: 0, 3 or 4. */
int sfc_facsnode(sfc *f, int sn, int64_t panelbytes, int stop, int32_t *map, const int32_t *snof,
                 double *tmp) {
  const int c0 = f->snode[sn], c1 = f->snode[sn + 1];
  const bool last = sn == f->nsnode - 1;
  for (int p = c0; p < c1;) {
    int64_t bytes = 8 * (int64_t)f->lcount[p];
    int q = p + 1;
    while (q < c1 && bytes + 8 * (int64_t)f->lcount[q] <= panelbytes) bytes += 8 * (int64_t)f->lcount[q++];
    if (q > c1) sys_fatal(f->errhdl, __FILE__, "sfc_push", __LINE__, "%s", "");
    for (int j = p; j < q; ++j) {
      if (j > p) sfc_colupd(f, c0, p, j, j);
      const int r = sfc_pivot(f, j, j == p);
      if (r) return r;
    }
    for (int j = q; j < c1; ++j) sfc_colupd(f, c0, p, q, j);
    if (!last) sfc_pushforw(f, sn, p, q, stop, map, snof, tmp);
    p = q;
  }
  return 0;
}

/* The updates of every group to the dense trailing block: the group's
 * columns share their rows in the block, so they are applied together,
 * chunk by chunk of columns. */
void sfc_grpupd(sfc *f, int64_t panelbytes, double *tmp) {
  const int last = f->nsnode - 1, d0 = f->snode[last];
  for (int g = 0; g < f->ngroup; ++g) {
    const int s = f->grphead[g], e = f->snode[s + 1] - 1;
    const int32_t *R = f->lsub + f->lsubstart[e];
    const int mr = f->lcount[e];
    int tau = 0;
    while (tau < mr && R[tau] < d0) ++tau;
    const int mt = mr - tau;
    if (mt == 0) continue;
    if (R[tau] < d0) sys_fatal(f->errhdl, __FILE__, "sfc_facdense", __LINE__, "index 1");
    for (int i = tau + 1; i < mr; ++i)
      if (R[i] <= R[i - 1]) sys_fatal(f->errhdl, __FILE__, "sfc_facdense", __LINE__, "index");
    int64_t ch = panelbytes / (8 * (int64_t)mt);
    const int chunk = ch < 1 ? 1 : (ch > f->n ? f->n : (int)ch);
    /* chunks of the group's columns, walked as (supernode, column) */
    for (int cs = s, ck = f->snode[s]; cs != last;) {
      int es = cs, ek = ck;
      for (int taken = 0; taken < chunk && es != last; ++taken)
        if (++ek == f->snode[es + 1]) {
          es = f->grplink[es];
          if (es != last) ek = f->snode[es];
        }
      for (int a = 0; a < mt; ++a) {
        const int J = R[tau + a], len = mt - a;
        for (int i = 0; i < len; ++i) tmp[i] = 0.0;
        for (int us = cs, uk = ck; !(us == es && uk == ek);) {
          const int u0 = f->snode[us];
          const double *bk = sfc_colbase(f, u0, uk) + (f->snode[us + 1] - u0 - 1) + tau + a;
          const double gk = bk[0] / f->diag[uk];
          if (gk != 0.0)
            for (int i = 0; i < len; ++i) tmp[i] += gk * bk[i];
          if (++uk == f->snode[us + 1]) {
            us = f->grplink[us];
            if (us == last) break;
            uk = f->snode[us];
          }
        }
        f->diag[J] -= tmp[0];
        double *vJ = f->lval + f->lvalstart[J];
        for (int i = 1; i < len; ++i) vJ[R[tau + a + i] - J - 1] -= tmp[i];
      }
      cs = es;
      ck = ek;
    }
  }
}

}  // namespace

int sfc_numfac(sfc *f, int iwlen, int32_t *iw, int rwlen, double *rw) {
  const int n = f->n;
  SYS_CHKWORKSPACE(f->errhdl, 1, 0, 2 * (int64_t)n, iwlen);
  SYS_CHKWORKSPACE(f->errhdl, 0, 0, n, rwlen);
  cputimer t0, t1;
  timeext_start(&t0);
  int32_t *map = iw, *snof = iw + n;
  double *tmp = rw;
  for (int k = 0; k < n; ++k) tmp[k] = 0.0;
  int result = 0;
  if (n > 0) {
    for (int s = 0; s < f->nsnode; ++s)
      for (int c = f->snode[s]; c < f->snode[s + 1]; ++c) snof[c] = s;
    const int64_t panelbytes = (int64_t)f->blockrows * f->blockcols;
    const int last = f->nsnode - 1;
    /* with groups the trailing block takes its updates in one pass */
    const bool groups = f->grphead && f->grplink && f->ngroup > 0;
    const int stop = groups ? f->snode[last] : n;
    for (int s = 0; s < last && result == 0; ++s)
      result = sfc_facsnode(f, s, panelbytes, stop, map, snof, tmp);
    if (result == 0) {
      if (groups) sfc_grpupd(f, panelbytes, tmp);
      result = sfc_facsnode(f, last, panelbytes, n, map, snof, tmp);
    }
  }
  for (int k = 0; k < n; ++k) tmp[k] = 0.0;
  timeext_start(&t1);
  timeext_addelapsed(&f->stat.tnum, &t1, &t0);
  return result;
}

void sfc_solve(sfc *f, double *b, double *x) {
  const int n = f->n;
  cputimer t0, t1;
  timeext_start(&t0);
  for (int k = 0; k < n; ++k) x[k] = b[f->perm[k]];
  for (int k = 0; k < n; ++k) {
    const int32_t *sub = f->lsub + f->lsubstart[k];
    const double *val = f->lval + f->lvalstart[k];
    const double xk = x[k] /= f->diag[k];
    for (int e = 0; e < f->lcount[k]; ++e) x[sub[e]] -= xk * val[e];
  }
  for (int k = n - 1; k >= 0; --k) {
    const int32_t *sub = f->lsub + f->lsubstart[k];
    const double *val = f->lval + f->lvalstart[k];
    double s = 0.0;
    for (int e = 0; e < f->lcount[k]; ++e) s += val[e] * x[sub[e]];
    x[k] -= s / f->diag[k];
  }
  for (int k = 0; k < n; ++k) b[f->perm[k]] = x[k];
  for (int i = 0; i < n; ++i) x[i] = b[i];
  ++f->stat.nsolve;
  timeext_start(&t1);
  timeext_addelapsed(&f->stat.tsolve, &t1, &t0);
}
