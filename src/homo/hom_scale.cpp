/* Row, column and objective scaling of a linear problem:
 *
 *   A_s = R^-1 A Q^-1,  b_s = R^-1 b,  u_s = Q u,  c_s = Q^-1 c / os,
 *
 * with R = diag(r), Q = diag(q) near the geometric means of the rows'
 * and columns' largest and smallest entries, and os the objective scale.
 * Factors close to 1 are set to 1 so that well-scaled problems keep their
 * data.  The originals are kept and written back at the end, so the
 * caller's data come back bit for bit; the iterate is unscaled by the
 * factors. */
#include <algorithm>
#include <cmath>

#include "homo/homo.h"

namespace {

/* Number of stored entries of every vector of a, in slot order. */
int64_t valcount(const spmat *a) {
  int64_t nz = 0;
  for (int j = 0; j < a->nvec; ++j) nz += a->ptre[j] - a->ptrb[j];
  return nz;
}

void valsave(const spmat *a, double *to) {
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) *to++ = a->val[k];
}

void valrestore(spmat *a, const double *from) {
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) a->val[k] = *from++;
}

void savefree(memman *mm, homsave **sv) {
  if (!*sv) return;
  memman_freep(mm, &(*sv)->aval);
  memman_freep(mm, &(*sv)->atval);
  memman_freep(mm, &(*sv)->b);
  memman_freep(mm, &(*sv)->c);
  memman_freep(mm, &(*sv)->u);
  memman_freep(mm, sv);
}

/* The originals of everything hom_scale changes; NULL when memory runs
 * out. */
homsave *savemake(const homlp *hl) {
  memman *mm = hl->memman;
  homsave *sv = memman_callocn<homsave>(mm, 1);
  if (!sv) return nullptr;
  bool ok = memman_alloc0(mm, &sv->aval, valcount(hl->acol)) &&
            (!hl->arow || memman_alloc0(mm, &sv->atval, valcount(hl->arow))) &&
            memman_alloc0(mm, &sv->b, hl->m) && memman_alloc0(mm, &sv->c, hl->n) &&
            memman_alloc0(mm, &sv->u, hl->nupp);
  if (!ok) {
    savefree(mm, &sv);
    return nullptr;
  }
  valsave(hl->acol, sv->aval);
  if (hl->arow) valsave(hl->arow, sv->atval);
  std::copy(hl->b, hl->b + hl->m, sv->b);
  std::copy(hl->c, hl->c + hl->n, sv->c);
  std::copy(hl->u, hl->u + hl->nupp, sv->u);
  sv->cfix = hl->cfix;
  return sv;
}

}  // namespace

void hom_scale(homlp *hl, double *objscale, double **rowscale, double **colscale) {
  memman *mm = hl->memman;
  const int m = hl->m, n = hl->n;
  const spmat *a = hl->acol;
  double *r = nullptr, *q = nullptr, *lo = nullptr;
  *objscale = 1.0;
  const bool ok = memman_alloc0(mm, &r, m) && memman_alloc0(mm, &q, n) &&
                  memman_alloc0(mm, &lo, std::max(m, n));
  homsave *sv = ok ? savemake(hl) : nullptr;
  if (!sv) {
    memman_freep(mm, &r);
    memman_freep(mm, &q);
    memman_freep(mm, &lo);
    *rowscale = *colscale = nullptr;
    return;
  }
  hl->save = sv;

  /* Rows: largest and smallest |a_ij| over the columns with two entries or
   * more; a row met by singleton columns alone keeps 1. */
  for (int i = 0; i < m; ++i) lo[i] = HUGE_VAL;
  for (int j = 0; j < n; ++j) {
    if (a->ptre[j] - a->ptrb[j] < 2) continue;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      const double v = std::fabs(a->val[k]);
      r[i] = std::max(r[i], v);
      lo[i] = std::min(lo[i], v);
    }
  }
  for (int i = 0; i < m; ++i) {
    const double ri = std::sqrt(r[i] * std::max(r[i] > 0.0 ? lo[i] : 0.0, 1.0));
    if (ri < 1e-16)
      r[i] = 1.0;
    else if (ri <= 0.9)
      r[i] = ri;
    else if (ri < 1.1)
      r[i] = 1.0;
    else
      r[i] = ri;
  }

  /* Columns: the same over |a_ij / r_i|. */
  for (int j = 0; j < n; ++j) q[j] = 1.0;
  for (int p = 0; p < n; ++p) {
    const int j = hl->varlist[p];
    double hc = 0.0, lc = HUGE_VAL;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const double v = std::fabs(a->val[k] / r[a->sub[k]]);
      hc = std::max(hc, v);
      lc = std::min(lc, v);
    }
    const double qj = std::sqrt(hc * std::max(hc > 0.0 ? lc : 0.0, 1.0));
    if (qj <= 1e-14)
      q[j] = 1.0;
    else if (qj < 0.9)
      q[j] = qj;
    else if (qj <= 1.1)
      q[j] = 1.0;
    else
      q[j] = qj;
  }

  for (int i = 0; i < m; ++i) hl->b[i] /= r[i];
  const int ufirst = hl->nlow - hl->nupp;
  for (int k = 0; k < hl->nupp; ++k) hl->u[k] *= q[hl->varlist[ufirst + k]];
  for (int j = 0; j < n; ++j) {
    hl->c[j] /= q[j];
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) a->val[k] /= r[a->sub[k]] * q[j];
  }
  if (spmat *at = hl->arow)
    for (int i = 0; i < m; ++i)
      for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) at->val[k] /= r[i] * q[at->sub[k]];

  /* Objective: a large objective of entries of one magnitude is divided by
   * its largest entry. */
  int nnz = 0, near = 0;
  double sum = 0.0, big = 0.0;
  for (int j = 0; j < n; ++j)
    if (hl->c[j] != 0.0) {
      ++nnz;
      sum += std::fabs(hl->c[j]);
      big = std::max(big, std::fabs(hl->c[j]));
    }
  const double avg = sum / (nnz + 1);
  for (int j = 0; j < n; ++j) {
    const double v = std::fabs(hl->c[j]);
    if (v != 0.0 && avg / 100.0 <= v && v <= 100.0 * avg) ++near;
  }
  double os = 1.0;
  if (nnz <= 4 * near && avg >= 1e4) {
    os = std::max(1.0, big);
    if (hl->sptype == 1) hl->sptype = 2;
    else if (hl->sptype == 3) hl->sptype = 4;
  }

  /* A badly scaled matrix gets the starting point of its own type. */
  bool bad = false;
  if (m > 0) {
    const double rmin = *std::min_element(r, r + m), rmax = *std::max_element(r, r + m);
    bad = rmin >= 1e5 * std::min(rmax, 1.0);
  }
  if (n > 0 && *std::min_element(q, q + n) >= 1e4) bad = true;
  if (bad) {
    if (hl->sptype == 1) hl->sptype = 3;
    else if (hl->sptype == 2) hl->sptype = 4;
  }

  for (int j = 0; j < n; ++j) hl->c[j] /= os;
  hl->cfix /= os;
  hl->objscale *= os;
  *objscale = os;
  memman_freep(mm, &lo);
  *rowscale = r;
  *colscale = q;
}

void hom_unscale(homlp *hl, double os, const double *r, const double *q) {
  const int m = hl->m, n = hl->n, ufirst = hl->nlow - hl->nupp;
  for (int i = 0; i < m; ++i) hl->y[i] *= os / r[i];
  for (int j = 0; j < n; ++j) {
    hl->s[j] *= os * q[j];
    hl->x[j] /= q[j];
  }
  for (int k = 0; k < hl->nupp; ++k) {
    const double qj = q[hl->varlist[ufirst + k]];
    hl->yu[k] *= os * qj;
    hl->su[k] *= os * qj;
  }
  hl->kappa *= os;
  if (homsave *sv = hl->save) {
    valrestore(hl->acol, sv->aval);
    if (hl->arow) valrestore(hl->arow, sv->atval);
    std::copy(sv->b, sv->b + m, hl->b);
    std::copy(sv->c, sv->c + n, hl->c);
    std::copy(sv->u, sv->u + hl->nupp, hl->u);
    hl->cfix = sv->cfix;
    savefree(hl->memman, &hl->save);
  }
}
