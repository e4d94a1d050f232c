#include <algorithm>
#include <cmath>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "math/symmat.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"

/* Evaluation of the nonlinear and quadratic parts at a point of the
 * prepared problem.  The point is held in the problem's own terms (xuser,
 * yuser: x = colscale x' + shift, y = rowscale y'); the host's functions
 * and the quadratic terms are evaluated there and the results carried
 * back: values by rowscale and objscale, gradients by colscale, Hessian
 * entries by the column scales of both indices.  Weighted free
 * constraints enter the objective with their cc_i. */

namespace {

double scale_of(const double *s, int k) { return s ? s[k] : 1.0; }

/* The list of quadratic variables of list t: rows 0 .. rnumcon-1, then
 * the weighted free constraints, then the objective. */
struct qvlist {
  const int32_t *v;
  int n;
};
qvlist qv(const optprep *q, int t) {
  return qvlist{q->qvsub + q->qvptr[t], q->qvptr[t + 1] - q->qvptr[t]};
}

/* acc += Q x over [b, e); returns x'Qx over the list's variables. */
double quad_into(const optprep *q, int b, int e, const qvlist &l, double *acc) {
  if (e <= b) return 0.0;
  symmat_mulvec(q->numvar, 1.0, b, e, q->qsubi, q->qsubj, q->qval, q->xuser, 1.0, acc);
  double s = 0.0;
  for (int t = 0; t < l.n; ++t) s += q->xuser[l.v[t]] * acc[l.v[t]];
  return s;
}

void qrange(const optprep *q, int i, int *b, int *e) {
  *b = q->qcbeg ? q->qcbeg[i] : 0;
  *e = q->qcbeg ? q->qcend[i] : 0;
}

/* Scatter of dense gradients of the problem's variables into the
 * prepared columns, and of sparse ones (count, indices, values). */
void opt_scalgraddense(const optprep *q, const double *g, double *out) {
  for (int j = 0; j < q->nstruct; ++j) out[j] = scale_of(q->colscale, j) * g[q->jold[j]];
  for (int j = q->nstruct; j < q->rnumvar; ++j) out[j] = 0.0;
}
void opt_scalgradsparse(const optprep *q, double a, int nz, const int32_t *sub, const double *val,
                        double *out) {
  for (int t = 0; t < nz; ++t) {
    const int u = sub[t];
    if (u < 0 || u >= q->numvar) sys_fatal(q->errhdl, "optdat", "opt_scalgradsparse", __LINE__, "Index error");
    if (q->jnew[u] < q->nstruct) out[q->jnew[u]] += a * val[t];
  }
}

/* The off-diagonal Hessian entries collected behind the pattern:
 * [base, base + cnt) of the caller's arrays, room for cap. */
struct hesscol {
  errhdl *eh;
  int n;
  int32_t *I, *J;
  double *V;
  int base, cnt, cap;
  int32_t *siw, *scw;
  double *srw;
  double *diag; /* diagonal accumulator over the prepared columns */
};

void hess_normalize(hesscol *h) {
  int e = h->base + h->cnt;
  symmat_adddupoandsort(h->eh, h->n, h->base, h->base + h->cnt, &e, h->I, h->J, h->V, 3 * h->n,
                        h->siw, h->n, h->scw, h->n, h->srw);
  h->cnt = e - h->base;
}

void hess_add(hesscol *h, int a, int b, double v) {
  if (a == b) {
    h->diag[a] += v;
    return;
  }
  if (h->cnt == h->cap) {
    hess_normalize(h);
    if (h->cnt == h->cap) sys_fatal(h->eh, "optdat", "opt_evala", __LINE__, "hnz==hmaxnz");
  }
  h->I[h->base + h->cnt] = a;
  h->J[h->base + h->cnt] = b;
  h->V[h->base + h->cnt] = v;
  h->cnt += 1;
}

/* The quadratic triples of [b, e) with weight w, fixed variables left out. */
void hess_quad(const optprep *q, hesscol *h, int b, int e, double w) {
  for (int k = b; k < e; ++k) {
    const int a = q->jnew[q->qsubi[k]], c = q->jnew[q->qsubj[k]];
    if (a >= q->nstruct || c >= q->nstruct) continue;
    hess_add(h, a, c, w * q->qval[k]);
  }
}

}  // namespace

int opt_putxy(void *handle, const double *y, const double *x) {
  optprep *q = static_cast<optprep *>(handle);
  if (y)
    for (int k = 0; k < q->rnumcon; ++k) q->yuser[q->iold[k]] = scale_of(q->rowscale, k) * y[k];
  if (x) {
    for (int j = 0; j < q->nstruct; ++j) q->xuser[q->jold[j]] = scale_of(q->colscale, j) * x[j];
    for (int s = 0; s < q->numlowshift; ++s) q->xuser[q->shiftsub[s]] += q->blx[q->shiftsub[s]];
    for (int s = q->numlowshift; s < q->numlowshift + q->numupshift; ++s)
      q->xuser[q->shiftsub[s]] += q->bux[q->shiftsub[s]];
  }
  return 0;
}

int opt_eval(void *handle, double *obj, double *conval, double *grdlag, void *u0, void *u1,
             int nrw, double *rw) {
  (void)u0;
  (void)u1;
  optprep *q = static_cast<optprep *>(handle);
  const int m = q->numcon, n = q->numvar, nrow = q->rnumcon, nfree = q->numfreeobj;
  if ((int64_t)nrw < (int64_t)m + 2 * (int64_t)n) sys_fatal(q->errhdl, "optdat", "opt_eval", __LINE__, "%s", "");
  double *cv = rw, *acc = rw + m, *gl = rw + m + n;
  const double o = scale_of(q->objscale, 0);
  if (obj) *obj = 0.0;
  if (conval) rvec_zero(nrow, conval);
  rvec_zero(n, acc);
  if (grdlag) rvec_zero(n, gl);

  if (q->nlvalue) {
    const int r = q->nlvalue(q->nlhandle, q->xuser, o, q->yuser, obj, nullptr, nullptr, nullptr,
                             q->numnlcon, q->nlcon, cv, nullptr, nullptr, nullptr, nullptr,
                             grdlag ? gl : nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    if (r) return r;
    for (int s = 0; s < q->numnlcon; ++s) {
      const int i = q->nlcon[s], t = q->inew[i];
      if (t < nrow) {
        if (conval) conval[t] = cv[s];
      } else if (obj) {
        *obj += q->cc[i] * cv[s];
      }
    }
  }

  /* quadratic terms: objective, weighted free constraints, rows */
  auto term = [&](int t, int b, int e, double fobj, double fgrad, double *valout) {
    const qvlist l = qv(q, t);
    const double xqx = quad_into(q, b, e, l, acc);
    if (valout) *valout += fobj * 0.5 * xqx;
    for (int s = 0; s < l.n; ++s) {
      const int u = l.v[s];
      if (grdlag) gl[u] += fgrad * acc[u];
      acc[u] = 0.0;
    }
  };
  if (q->qvptr) {
    term(nrow + nfree, q->qobeg, q->qoend, 1.0, o, obj);
    for (int t = nrow; t < nrow + nfree; ++t) {
      const int i = q->iold[t];
      int b, e;
      qrange(q, i, &b, &e);
      term(t, b, e, q->cc[i], q->cc[i] * o, obj);
    }
    for (int k = 0; k < nrow; ++k) {
      const int i = q->iold[k];
      int b, e;
      qrange(q, i, &b, &e);
      if (e > b) term(k, b, e, 1.0, -q->yuser[i], conval ? conval + k : nullptr);
    }
  }

  if (obj) *obj *= o;
  if (conval)
    for (int k = 0; k < nrow; ++k) conval[k] *= scale_of(q->rowscale, k);
  if (grdlag) opt_scalgraddense(q, gl, grdlag);
  return 0;
}

int opt_evala(void *handle, double *obj, double *grd, double *conval, spmat *jac, int hnz0,
              int32_t *hsubi, int32_t *hsubj, double *hval, int niw, int32_t *iw, int nrw,
              double *rw) {
  optprep *q = static_cast<optprep *>(handle);
  errhdl *eh = q->errhdl;
  const int m = q->numcon, n = q->numvar, nrow = q->rnumcon, nfree = q->numfreeobj;
  const int rv = q->rnumvar, nstruct = q->nstruct;
  const int64_t needi = 5 * (int64_t)rv + 2 * (int64_t)n;
  const int64_t needr = (int64_t)rv + m + n + std::max(n, rv);
  if (niw < needi) syserr_workspace(eh, "optdat", "opt_evala", 1, 0, needi, niw);
  if (nrw < needr) syserr_workspace(eh, "optdat", "opt_evala", 0, 0, needr, nrw);
  int32_t *gsub = iw, *mark = iw + n, *siw = iw + 2 * (int64_t)n, *scw = siw + 3 * (int64_t)rv;
  double *dacc = rw, *cv = rw + rv, *acc = rw + rv + m, *gval = rw + rv + m + n;
  const double o = scale_of(q->objscale, 0);
  const int P = q->hnz; /* the pattern, which the values fill */
  if (P > hnz0) sys_fatal(eh, "optdat", "opt_evala", __LINE__, "hnz(%d)>hnz0(%d)", P, hnz0);
  if (obj) *obj = 0.0;
  if (grd) rvec_zero(rv, grd);
  if (conval) rvec_zero(nrow, conval);
  rvec_zero(rv, dacc);
  rvec_zero(n, acc);
  ivec_zero(n, mark);
  ivec_zero(rv, scw);

  hesscol h{eh, rv, hsubi, hsubj, hval, P, 0, q->hmaxnz - P, siw, scw, gval, dacc};
  int ngrd = 0;
  if (q->nlvalue) {
    int nhes = 0;
    const int r = q->nlvalue(q->nlhandle, q->xuser, o, q->yuser, obj, &ngrd, gsub, gval,
                             q->numnlcon, q->nlcon, cv, q->nlgbeg, q->nlgend, q->jacsub,
                             q->jacval, nullptr, h.cap, &nhes, hsubi + P, hsubj + P, hval + P);
    if (r) return r;
    OPTDAT_ASSERT(eh, "opt_evala", nhes <= h.cap && ngrd <= n);
    /* values of the constraints; the weighted free ones are objective */
    for (int s = 0; s < q->numnlcon; ++s) {
      const int i = q->nlcon[s], t = q->inew[i];
      if (t < nrow) {
        if (conval) conval[t] = cv[s];
        continue;
      }
      if (obj) *obj += q->cc[i] * cv[s];
      if (grd)
        opt_scalgradsparse(q, q->cc[i], q->nlgend[s] - q->nlgbeg[s], q->jacsub + q->nlgbeg[s],
                           q->jacval + q->nlgbeg[s], grd);
    }
    /* the host's Hessian in prepared columns */
    for (int t = 0; t < nhes; ++t) {
      const int ui = hsubi[P + t], uj = hsubj[P + t];
      if (ui < 0 || ui >= n || uj < 0 || uj >= n)
        sys_fatal(eh, "optdat", "opt_evala", __LINE__, "Index error");
      const int a = q->jnew[ui], b = q->jnew[uj];
      if (a >= nstruct || b >= nstruct) continue;
      const double v = hval[P + t];
      if (a == b) {
        dacc[a] += v;
      } else {
        hsubi[P + h.cnt] = a;
        hsubj[P + h.cnt] = b;
        hval[P + h.cnt] = v;
        h.cnt += 1;
      }
    }
    if (grd) opt_scalgradsparse(q, 1.0, ngrd, gsub, gval, grd);
  }

  /* rows: Jacobian values into the fixed pattern, quadratic Hessian terms */
  if (q->qvptr && (q->numnlcon > 0 || q->qcbeg)) {
    for (int k = 0; k < nrow; ++k) {
      const int i = q->iold[k];
      const int s = q->nlpos ? q->nlpos[k] : q->numnlcon;
      int b, e;
      qrange(q, i, &b, &e);
      const qvlist l = qv(q, k);
      if (e > b) {
        /* Q_i x first: x'Q_i x is read off the accumulator */
        const double xqx = quad_into(q, b, e, l, acc);
        if (conval) conval[k] += 0.5 * xqx;
        hess_quad(q, &h, b, e, -q->yuser[i]);
      }
      if (s < q->numnlcon) {
        if (q->nlcon[s] != i) sys_fatal(eh, "optdat", "opt_evala", __LINE__, "k=%d  i=%d  p=%d", k, i, s);
        /* the host wrote its raw gradient over the row's slots: collect
         * it and put the pattern back (fixed variables left out) */
        const int beg = q->nlgbeg[s], hcount = q->nlgend[s] - beg;
        const int plen = q->jac->ptre[k] - q->jac->ptrb[k], cap = std::max(hcount, plen);
        int32_t *sub = q->jacsub + beg;
        const double *val = q->jacval + beg;
        int cnt = 0;
        for (int t = 0; t < hcount; ++t) {
          const int u = sub[t];
          if (u < 0 || u >= n) sys_fatal(eh, "optdat", "opt_evala", __LINE__, "Index error");
          if (q->jnew[u] >= nstruct) continue;
          acc[u] += val[t];
          if (mark[u]) continue;
          mark[u] = 1;
          sub[cnt++] = q->jnew[u];
        }
        for (int t = 0; t < l.n; ++t) {
          const int u = l.v[t];
          if (q->jnew[u] >= nstruct || mark[u]) continue;
          mark[u] = 1;
          if (cnt < cap) sub[cnt] = q->jnew[u];
          ++cnt;
        }
        for (int t = 0; t < std::min(cnt, cap); ++t) mark[q->jold[sub[t]]] = 0;
        if (cnt != plen)
          sys_fatal(eh, "optdat", "opt_evala", __LINE__, "Expected nz=%d  produced=%d k=%d", plen, cnt, k);
        ivec_sort(cnt, sub);
      }
      const int len = q->jac->ptre[k] - q->jac->ptrb[k];
      if (len > 0) {
        OPTDAT_ASSERT(eh, "opt_evala", jac != nullptr);
        const double rs = scale_of(q->rowscale, k);
        for (int t = jac->ptrb[k]; t < jac->ptre[k]; ++t) {
          const int col = jac->sub[t];
          OPTDAT_ASSERT(eh, "opt_evala", col < nstruct);
          const int u = q->jold[col];
          jac->val[t] = acc[u] * scale_of(q->colscale, col) * rs;
          acc[u] = 0.0;
        }
      }
      for (int t = 0; t < l.n; ++t) acc[l.v[t]] = 0.0;
    }
  }

  /* weighted free constraints and the objective: quadratic terms */
  auto objterm = [&](int t, int b, int e, double f) {
    if (e <= b) return;
    const qvlist l = qv(q, t);
    const double xqx = quad_into(q, b, e, l, acc);
    hess_quad(q, &h, b, e, f * o);
    if (obj) *obj += f * 0.5 * xqx;
    for (int s = 0; s < l.n; ++s) {
      const int u = l.v[s];
      if (grd && q->jnew[u] < nstruct) grd[q->jnew[u]] += f * acc[u];
      acc[u] = 0.0;
    }
  };
  if (q->qvptr) {
    for (int t = nrow; t < nrow + nfree; ++t) {
      const int i = q->iold[t];
      int b, e;
      qrange(q, i, &b, &e);
      objterm(t, b, e, q->cc[i]);
    }
    objterm(nrow + nfree, q->qobeg, q->qoend, 1.0);
  }

  /* the collected entries into the values of the pattern: off-diagonal
   * entries first (grouped by column), then the diagonal ones */
  hess_normalize(&h);
  const int F = P - q->diagnz;
  int32_t *cstart = siw, *clen = siw + rv, *rowpos = siw + 2 * (int64_t)rv;
  ivec_fill(rv, -1, cstart);
  ivec_zero(rv, clen);
  ivec_fill(rv, -1, rowpos);
  for (int t = 0; t < F; ++t) {
    const int c = q->hsubj[t];
    if (cstart[c] < 0) cstart[c] = t;
    clen[c] += 1;
  }
  for (int t = 0; t < F; ++t) hval[t] = 0.0;
  int extra = 0;
  for (int t = P; t < P + h.cnt;) {
    const int c = hsubj[t];
    for (int k = cstart[c]; k >= 0 && k < cstart[c] + clen[c]; ++k) rowpos[q->hsubi[k]] = k;
    for (; t < P + h.cnt && hsubj[t] == c; ++t) {
      const int at = rowpos[hsubi[t]];
      if (at < 0)
        ++extra;
      else
        hval[at] += hval[t];
    }
    for (int k = cstart[c]; k >= 0 && k < cstart[c] + clen[c]; ++k) rowpos[q->hsubi[k]] = -1;
  }
  if (extra > 0) sys_fatal(eh, "optdat", "opt_evala", __LINE__, "hnz(%d)>hnz0(%d)", P + extra, hnz0);
  for (int t = 0; t < P; ++t) {
    hsubi[t] = q->hsubi[t];
    hsubj[t] = q->hsubj[t];
  }
  for (int s = 0; s < q->diagnz; ++s) hval[F + s] = dacc[q->diagsub[s]];

  if (obj) *obj *= o;
  if (grd)
    for (int j = 0; j < nstruct; ++j) grd[j] *= o * scale_of(q->colscale, j);
  if (conval)
    for (int k = 0; k < nrow; ++k) conval[k] *= scale_of(q->rowscale, k);
  for (int t = 0; t < P; ++t)
    hval[t] *= scale_of(q->colscale, hsubi[t]) * scale_of(q->colscale, hsubj[t]);
  return 0;
}
