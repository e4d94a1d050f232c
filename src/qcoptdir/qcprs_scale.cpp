#include <cmath>

#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

constexpr double TOL = 1.0e-10;

/* Column scale factors of one group: d[0..na) for the members in order,
 * then the extras; *sigma the kind-0 factor of h. */
struct groupscale {
  int b, kind, first, na, next;
  double sigma;
};

groupscale groupof(const qctask *t, int g) {
  const qpqc *q = t->qpqc;
  groupscale gs{};
  gs.b = t->qcblkqb[g];
  gs.kind = q->kind[gs.b];
  gs.first = t->qcblkfirst[g];
  gs.next = gs.kind == 3 ? 2 : gs.kind == 0 ? 0 : 1;
  gs.na = t->qcblksize[g] - gs.next;
  gs.sigma = 1.0;
  if (gs.kind == 0) {
    const double h = q->aux[gs.b];
    if (h > 0.0 && h < 1.0) gs.sigma = 1.0 / h;
  }
  return gs;
}

/* The largest |w| of the group's live members, 1 when not > 0. */
double maxweight(const qpqc *q, int b) {
  double W = 0.0;
  for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t)
    if (q->dsub[t] >= 0) W = std::fmax(W, std::fabs(q->dval[t]));
  return W > 0.0 ? W : 1.0;
}

/* Calls fn(column, d) for every column of group g. */
template <typename F> void eachcol(const qctask *t, int g, F fn) {
  const qpqc *q = t->qpqc;
  const groupscale gs = groupof(t, g);
  const int b = gs.b;
  const double ce = q->pval[b];
  double W = gs.kind == 2 ? maxweight(q, b) : 1.0;
  int pos = gs.first;
  for (int k = q->dstart[b]; k < q->dstart[b + 1]; ++k) {
    if (q->dsub[k] < 0) continue;
    const double w = std::fabs(q->dval[k]);
    fn(pos++, gs.kind == 2 ? std::sqrt(w / W) : std::sqrt(gs.kind == 0 ? gs.sigma * w : w));
  }
  for (int e = 0; e < gs.next; ++e) {
    const double d = gs.kind == 3 ? std::sqrt(ce) : gs.kind == 1 ? ce : std::sqrt(std::fabs(ce) / W);
    fn(pos++, d);
  }
}

}  // namespace

void qcprs_scaleqc(qctask *task, double *ubnd) {
  if (task->nblkcol == 0) return;
  int k0 = 0;
  spmat *a = task->a;
  for (int g = 0; g < task->nqc; ++g) {
    const groupscale gs = groupof(task, g);
    if (gs.kind == 0) ubnd[k0++] = gs.sigma * task->qpqc->aux[gs.b];
    eachcol(task, g, [&](int j, double d) {
      task->c[j] /= d;
      if (a) spmat_vecscale(1.0 / d, a, j);
    });
  }
}

void qcprs_blockduals(qctask *task, double *yf) {
  const qpqc *q = task->qpqc;
  const double *x = task->x, *s = task->z;
  int k0 = 0;
  for (int g = 0; g < task->nqc; ++g) {
    const groupscale gs = groupof(task, g);
    const int st = q->part[gs.b], last = gs.first + gs.na + gs.next - 1;
    switch (gs.kind) {
      case 3: {
        const double x1 = x[last], x2 = x[last - 1], tau = task->lgrp[g];
        if (st < 0) break;
        if (std::fabs(x2) > std::fabs(x1) && std::fabs(x2) > std::fabs(tau) && std::fabs(x2) > TOL) {
          yf[st] = -s[last] / x2;
        } else {
          const double t = -1.0 / tau;
          yf[st] = t;
          task->z[last] = -x2 * t;
          task->z[last - 1] = -x1 * t;
        }
        break;
      }
      case 1:
        /* the scaled group is t >= ||w||², so t's dual condition reads
         * z_t = l for its multiplier l (the row's) */
        if (st >= 0) yf[st] = -s[last];
        break;
      case 2:
        if (st >= 0) yf[st] = std::fabs(x[last]) >= 1000.0 * TOL ? -s[last] / x[last] : 0.0;
        break;
      default:
        /* the scaled ball is sigma times the row: its multiplier too */
        if (st >= 0) yf[st] = -0.5 * gs.sigma * task->wupp[k0] / task->ubnd[k0];
        ++k0;
        break;
    }
  }
}

void qcprs_unscaleqc(qctask *task, double *yf) {
  if (task->nblkcol == 0) return;
  const qpqc *q = task->qpqc;
  int k0 = 0;
  for (int g = 0; g < task->nqc; ++g) {
    const groupscale gs = groupof(task, g);
    eachcol(task, g, [&](int j, double d) {
      task->x[j] /= d;
      task->z[j] *= d;
    });
    const int st = q->part[gs.b], e = gs.first + gs.na;
    if (gs.kind == 2 && yf && st >= 0)
      /* s_e = y·dg/dt = y·2·ce·t for the row sum w·x² + ce·t² */
      yf[st] = std::fabs(task->x[e]) >= 1000.0 * TOL && q->pval[gs.b] != 0.0
                   ? -task->z[e] / (2.0 * std::fabs(q->pval[gs.b]) * task->x[e])
                   : 0.0;
    if (gs.kind == 0) task->wupp[k0++] *= gs.sigma;
  }
}
