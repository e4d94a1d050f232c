/* Numeric factorization of A·H·A' for the QC interior point, the solve of
 * the reduced Newton system and the directions of the group pairs. */
#include <cmath>

#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "kfac/kktfac.h"
#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qpfacb.h"

namespace {

inline int collen(const spmat *A, int j) { return A->ptre[j] - A->ptrb[j]; }
inline int currow(const spmat *A, const int32_t *ptr, int j) {
  return ptr[j] < collen(A, j) ? A->sub[A->ptrb[j] + ptr[j]] : -1;
}

/* w[r] += c·a_rj over the entries of column j from its pointer on. */
inline void addcol(const spmat *A, int j, int32_t p, double c, double *w) {
  for (int k = A->ptrb[j] + p; k < A->ptre[j]; ++k) w[A->sub[k]] += A->val[k] * c;
}

}  // namespace

// The list of row i holds the units whose smallest unused row is i, and w gathers column i of the
// lower triangle, since the pointers have passed the rows above i. A column with rows 2, 5 and 7
// adds to all three at row 2, then to w[5] and w[7] at row 5.
void qpfacb_formgroups(qctask *t, double *w, double *c, int32_t *ptr, int32_t *link,
                       int32_t *head) {
  const spmat *A = t->a;
  for (int i = 0; i < t->nrow; ++i) {
    for (int u = head[i]; u >= 0;) {
      // Read first, because the relink below overwrites link[u].
      const int nextu = link[u];
      int c0, c1;
      bool k1t;
      if (!qpfacb_unitof(t, A, u, &c0, &c1, &k1t)) {
        addcol(A, u, ptr[u], A->val[A->ptrb[u] + ptr[u]] * t->hdiag[u], w);
      } else {
        /* c = M_g·a_i on the group's columns */
        for (int j = c0; j < c1; ++j)
          c[j] = currow(A, ptr, j) == i ? A->val[A->ptrb[j] + ptr[j]] : 0.0;
        qcip_applygroup(t, t->qcblkof[c0], c);
        for (int j = c0; j < c1; ++j)
          if (c[j] != 0.0) addcol(A, j, ptr[j], c[j], w);
      }
      // Only now may the pointers move, as the test for row i and the sums above read them. The
      // rows left are then past i, so the relink puts the unit into a later list.
      for (int j = c0; j < c1; ++j)
        if (currow(A, ptr, j) == i) ++ptr[j];
      qpfacb_relink(A, u, c0, c1, ptr, head, link);
      u = nextu;
    }
    symface_putcol(t->symf, i, w);
  }
}

int qpfacb_numfac(qctask *t) {
  cputimer t0;
  timeext_start(&t0);
  const int m = t->nrow, n = t->ncol;
  int status = 0;
  // Cleared so that a stop of an earlier run is not read as the answer to this one.
  t->breakcode = 0;
  if (t->kkt) {
    const int r = kktfac_numfac(t->kkt, nullptr, t->hinv, nullptr, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                t->a, t->at, t->niwork, t->iwork, t->nrwork - n, t->rwork + n);
    timeext_addelapsed(&t->tnumfac, nullptr, &t0);
    return r ? 6 : 0;
  }
  if (m > 0) {
    symface *sf = t->symf;
    const int32_t *dense = sf->schur ? sf->schur->colmark : nullptr;
    int32_t *ptr = t->iwork, *link = ptr + n, *head = link + n;
    qpfacb_lists(t, t->a, n, t->nblkcol, head, link, ptr, dense);
    double *w = t->rwork, *c = t->rwork + m;
    for (int i = 0; i < m; ++i) w[i] = 0.0;
    qpfacb_formgroups(t, w, c, ptr, link, head);
    kktfac_formadat(sf, t->a, nullptr, t->hdiag, nullptr, t->rwork, 0);
    // The lists, w and c are finished with here, so the same arrays can serve the threads: m = 100
    // and 4 threads take 800 ints and 400 doubles.
    if (t->nthreads > 1) {
      symface_setbuf2(sf, t->iwork, 2 * m * t->nthreads);
      symface_setbuf1(sf, t->rwork, m * t->nthreads);
    }
    status = chfac_numfac(sf);
  }
  timeext_addelapsed(&t->tnumfac, nullptr, &t0);
  return status == CHFAC_STOPPED ? 6 : 0;
}

void qpfacb_groupdir(qctask *t, double *dz, double *dlgrp, double *dsgrp, double *dx,
                     const double *r) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *G1 = t->rhsg1, *G2 = t->rhsg2;
  for (int g = 0; g < g0; ++g) {
    if (g >= g1 && g < g2) continue;
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    const double lam = t->lgrp[g], s = t->sgrp[g];
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      // The bracket is the change of z_u·z_v - ¼·Σz² along dz; lam and s must be nonzero, as dl
      // divides by s and ds by lam.
      const double dl =
          G1[g] - lam * (-0.5 * qcip_dot(z, dz, f, u) + z[u] * dz[v] + z[v] * dz[u]) / s;
      dlgrp[g] = dl;
      dsgrp[g] = G2[g] - dl * s / lam;
    } else {
      const int tc = e - 1;
      if (qcip_ina(t, tc)) {
        const double dl = G1[g] - 2.0 * lam * (z[tc] * dz[tc] - qcip_dot(z, dz, f, tc)) / s;
        dlgrp[g] = dl;
        dsgrp[g] = G2[g] - dl * s / lam;
      } else {
        // A head outside A gets its dx from the members' dx, which must be final: x[tc] = 3, fgrp
        // = 0, r = 0 and a member product of 6 give 2·3·6/18 = 2.
        dx[tc] = 2.0 * x[tc] * qcip_dot(x, dx, f, tc) / (2.0 * x[tc] * x[tc] + t->fgrp[g]) + r[tc];
        dlgrp[g] = dsgrp[g] = 0.0;
        dz[tc] = 0.0;
      }
    }
  }
}

// Solves A·H·A'·dy = rp - A·(r - H·rd), then sets dz = rd - A'·dy and dx = r - H·dz, so that A·dx
// = rp; a null rp or rd counts as zero. For A = 1, H = 2, r = 3, rd = 1, rp = 5: right side 4, dy
// = 2, dz = -1, dx = 5.
double qpfacb_solve(qctask *t, double *dx, double *dz, double *dy, const double *q,
                    const double *k, const double *r, double *dwupp, const double *rp,
                    const double *rd, double *dvgrp) {
  cputimer t0;
  timeext_start(&t0);
  const int m = t->nrow, n = t->ncol;
  const spmat *A = t->a;
  double *w1 = t->rwork + m, *w2 = w1 + n;
  for (int j = 0; j < n; ++j) w1[j] = r[j];
  bool userd = false;
  if (rd) {
    double rho = 0.0;
    for (int j = 0; j < n; ++j) rho += rd[j] * rd[j];
    // A residual of norm at or below tolnrm is dropped both from the right-hand side and from dz,
    // which keeps the two consistent.
    userd = std::sqrt(rho) > t->tolnrm;
    if (userd) {
      for (int j = 0; j < n; ++j) w2[j] = rd[j];
      qcip_applyh(t, w2);
      for (int j = 0; j < n; ++j) w1[j] -= w2[j];
    }
  }
  for (int i = 0; i < m; ++i) dy[i] = rp ? rp[i] : 0.0;
  for (int j = 0; j < n; ++j)
    for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) dy[A->sub[e]] -= A->val[e] * w1[j];
  if (m > 0) chfac_solve(t->symf, dy, t->rwork);
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) s += A->val[e] * dy[A->sub[e]];
    dz[j] = userd ? rd[j] - s : -s;
  }
  for (int j = 0; j < n; ++j) w2[j] = dz[j];
  qcip_applyh(t, w2);
  for (int j = 0; j < n; ++j) dx[j] = r[j] - w2[j];
  qcip_recwupp(t, dwupp, q, dz, dx);
  qcip_recvgrp(t, dvgrp, k, dz, dx);
  qpfacb_groupdir(t, dz, t->dlgrp, t->dsgrp, dx, r);
  timeext_addelapsed(&t->tsolve, nullptr, &t0);
  return 1.0;
}
