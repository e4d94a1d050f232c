#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/maxmin.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"
#include "pivot/pivlp.h"

/* Results of the dual problem built by opt_preparedual, in the problem's
 * terms.  The dual's values are the problem's multipliers and bound
 * duals; its multipliers are the problem's values, each measured from the
 * bound nearer zero that the dual was shifted by (x = lim - y'). */

namespace {

constexpr const char *SOLPROC = "opt_getdualsol";
constexpr const char *BASPROC = "opt_getdualbas";

/* The dual's statuses become the problem's: infeasibilities change sides. */
void swap_status(int32_t *prosta, int32_t *solsta) {
  if (*prosta == OPT_PRO_PINFEAS)
    *prosta = OPT_PRO_DINFEAS;
  else if (*prosta == OPT_PRO_DINFEAS)
    *prosta = OPT_PRO_PINFEAS;
  switch (*solsta) {
    case OPT_SOL_PFEAS: *solsta = OPT_SOL_DFEAS; break;
    case OPT_SOL_DFEAS: *solsta = OPT_SOL_PFEAS; break;
    case OPT_SOL_PINFCER: *solsta = OPT_SOL_DINFCER; break;
    case OPT_SOL_DINFCER: *solsta = OPT_SOL_PINFCER; break;
    default: break;
  }
}

/* The bound of a two-sided item nearer zero, lower on a tie. */
double lim(double bl, double bu) { return std::fabs(bl) <= std::fabs(bu) ? bl : bu; }

bool away(int sk) { return sk == OPT_SK_BAS || sk == OPT_SK_SUPBAS; }

/* Coefficient of row i in column j of the problem's A; false when absent. */
bool coef(const spmat *a, int j, int i, double *v) {
  const int b = a->ptrb[j], len = a->ptre[j] - b;
  const int k = ivec_find(len, i, a->sub + b);
  if (k == len) return false;
  *v = a->val[b + k];
  return true;
}

/* Two-sided position of each two-sided y column, nbup for the others. */
void twosided_positions(optprep *q, int m) {
  for (int i = 0; i < m; ++i) q->iold[i] = q->nbup;
  const int first = q->nbnd - q->nbup;
  for (int k = 0; k < q->nbup; ++k) {
    const int c = q->bndsub[first + k];
    if (c < q->drncoly) q->iold[c] = k;
  }
}

/* iold[t] = the constraint of dual row drnvar + t (numcon elsewhere): a
 * constraint with such a row has the row's -1 in its y column. */
void constraint_rows(const optprob *p, optprep *q) {
  const int m = p->numcon;
  for (int i = 0; i < m; ++i) q->iold[i] = m;
  for (int i = 0; i < m; ++i) {
    const int c = q->inew[i];
    if (c >= q->drncoly) continue;
    for (int k = q->a->ptrb[c]; k < q->a->ptre[c]; ++k)
      if (q->a->sub[k] >= q->drnvar) q->iold[q->a->sub[k] - q->drnvar] = i;
  }
}

/* A constraint with a y column got its own dual row (and two bound-dual
 * columns) when the row's -1 stands in that column. */
bool has_row(const optprep *q, int i) {
  const int c = q->inew[i];
  for (int k = q->a->ptrb[c]; k < q->a->ptre[c]; ++k)
    if (q->a->sub[k] >= q->drnvar) return true;
  return false;
}

/* Value of an item that the dual left out, from its key: at a bound (times
 * S) or zero; false for a key that gives none. */
bool carried_value(int sk, double S, double bl, double bu, double *x) {
  switch (sk) {
    case OPT_SK_LOW:
    case OPT_SK_FIX: *x = S * bl; return true;
    case OPT_SK_UPR: *x = S * bu; return true;
    case OPT_SK_FREEZERO: *x = 0.0; return true;
    default: return false;
  }
}

/* Multiplier y of constraint i from the value x of its y column c: free
 * (y = x), measured from its lower bound (y = yl + x) or from its upper one
 * (y = yu - x); with both bounds from the one nearer zero, and *kp is then
 * its two-sided position (-1 otherwise).  A measure from above turns the
 * column's key *k and is what the return value tells. */
bool ymultiplier(errhdl *eh, const char *proc, const optprob *p, const optprep *q, int i, int c,
                 double S, double x, int *k, int *kp, double *y) {
  const int m = p->numcon, nil = m + p->numvar;
  const int g = q->gly[i], u = q->guy[i];
  *kp = -1;
  if (g != nil && g == u) OPTDAT_FATAL(eh, proc, "y is fixed");
  if (g == nil && u == nil) {
    *y = x;
    return false;
  }
  if (g == nil) {
    *y = S * q->yu[i] - x;
    if (*k == OPT_SK_LOW) *k = OPT_SK_UPR;
    return true;
  }
  if (u == nil) {
    *y = S * q->yl[i] + x;
    return false;
  }
  *kp = q->iold[c];
  if (*kp >= q->nbup) {
    printf("\ni=%d  numcon=%d drncoly=%d iinv[i]=%d  nbup=%d", i, m, q->drncoly, q->iold[i],
           q->nbup);
    printf("\ngly[i]=%d  guy[i]=%d", g, u);
    printf("\nnil=%d", nil);
    fflush(stdout);
    OPTDAT_FATAL(eh, proc, "iinv[i]>=odat->nbup");
  }
  if (q->bndsub[q->nbnd - q->nbup + *kp] != c) OPTDAT_FATAL(eh, proc, "%s", "");
  if (std::fabs(q->yu[i]) < std::fabs(q->yl[i])) {
    *y = S * q->yu[i] - x;
    *k = optdat_swapside(*k);
    return true;
  }
  *y = S * q->yl[i] + x;
  return false;
}

/* Singleton j carries constraint i, whose key pre puts it at a bound (times
 * S): xx[j] (in out) becomes what brings the row's activity to that bound,
 * which is returned.  keymsg is the fatal report for another key. */
double carry_row(errhdl *eh, const char *proc, const optprob *p, int i, int j, int pre, double S,
                 const char *keymsg, double *xx) {
  double aij;
  if (!coef(p->a, j, i, &aij)) OPTDAT_FATAL(eh, proc, "4. t==nzj");
  double v;
  if (pre == OPT_SK_LOW || pre == OPT_SK_FIX)
    v = S * p->blc[i];
  else if (pre == OPT_SK_UPR)
    v = S * p->buc[i];
  else
    OPTDAT_FATAL(eh, proc, "%s", keymsg);
  xx[j] = 0.0;
  xx[j] = (v - spmat_vecdot(p->at, i, xx)) / aij;
  return v;
}

/* An owner variable j at its bound, the lower one when it has one. */
void owner_at_bound(const optprob *p, int j, double S, int32_t *skx, double *xx) {
  if (opt_haslower(p->bkx[j])) {
    skx[j] = OPT_SK_LOW;
    xx[j] = S * p->blx[j];
  } else {
    skx[j] = OPT_SK_UPR;
    xx[j] = S * p->bux[j];
  }
}

/* The owner o of y's other bound (m + n: none) sits at its bound: a
 * constraint at its upper side (upper) or lower side, a variable, which is
 * not free, at its bound. */
void other_owner(errhdl *eh, const char *proc, const optprob *p, int o, bool upper, double S,
                 int32_t *skc, double *xc, int32_t *skx, double *xx) {
  const int m = p->numcon;
  if (o == m + p->numvar) return;
  if (o < m) {
    skc[o] = upper ? OPT_SK_UPR : OPT_SK_LOW;
    xc[o] = S * (upper ? p->buc[o] : p->blc[o]);
    return;
  }
  if (p->bkx[o - m] == OPT_BK_FR) OPTDAT_FATAL(eh, proc, "Unexpected free column singleton");
  owner_at_bound(p, o - m, S, skx, xx);
}

}  // namespace

void opt_getdualsol(optprob *p, optprep *q, optitrsol *itr) {
  errhdl *eh = q->errhdl;
  OPTDAT_ASSERT(eh, SOLPROC, q->dual == 1);
  const int m = p->numcon, n = p->numvar, nil = m + n;
  const spmat *a = p->a;
  swap_status(&itr->prosta, &itr->solsta);
  const double S = optdat_certfactor(itr->prosta);
  ivec_inverse(n, q->jnew, q->jold);

  /* constraints with a y column */
  int K = q->drncoly, J = q->drnvar;
  for (int i = 0; i < m; ++i) {
    if (q->inew[i] >= q->drncoly) continue;
    const int bk = p->bkc[i], pre = itr->skc[i];
    if (carried_value(pre, S, p->blc[i], p->buc[i], &itr->xc[i]) || !opt_twosided(bk)) continue;
    itr->slc[i] = q->ix[K];
    itr->suc[i] = q->ix[K + 1];
    itr->xc[i] = S * lim(p->blc[i], p->buc[i]) - q->iy[J];
    const int ka = q->isk[K], kb = q->isk[K + 1];
    int sk;
    if (ka == OPT_SK_BAS && kb == OPT_SK_BAS) {
      OPTDAT_FATAL(eh, SOLPROC, "Unexpected values");
    } else if (away(ka) && kb == OPT_SK_LOW) {
      sk = OPT_SK_LOW;
    } else if (ka == OPT_SK_LOW && away(kb)) {
      sk = OPT_SK_UPR;
    } else if (away(ka) && away(kb)) {
      sk = itr->slc[i] < itr->suc[i] ? OPT_SK_UPR : OPT_SK_LOW;
    } else if (ka == OPT_SK_LOW && kb == OPT_SK_LOW) {
      sk = OPT_SK_SUPBAS;
    } else {
      printf("\ni=%d", i);
      printf("\nskx[s]=%d  csk[s+1]=%d", ka, kb);
      fflush(stdout);
      OPTDAT_FATAL(eh, SOLPROC, "Unexpected status keys");
    }
    itr->skc[i] = sk;
    K += 2;
    J += 1;
  }

  /* variables */
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    const double bl = p->blx[j], bu = p->bux[j];
    const int r = q->jnew[j];
    if (r >= q->drnvar) {
      if (itr->skx[j] != OPT_SK_UNK && !carried_value(itr->skx[j], S, bl, bu, &itr->xx[j]))
        OPTDAT_FATAL(eh, SOLPROC, "Unexpected status key skx[j]");
      continue;
    }
    if (bk == OPT_BK_FR) {
      itr->skx[j] = OPT_SK_SUPBAS;
      itr->xx[j] = -q->iy[r];
      itr->slx[j] = itr->sux[j] = 0.0;
      continue;
    }
    itr->skx[j] = OPT_SK_UNK;
    if (opt_twosided(bk)) {
      itr->slx[j] = q->ix[K];
      itr->sux[j] = q->ix[K + 1];
      const int ka = q->isk[K], kb = q->isk[K + 1];
      int sk;
      if (away(ka) && kb == OPT_SK_LOW) {
        sk = OPT_SK_LOW;
      } else if (ka == OPT_SK_LOW && away(kb)) {
        sk = OPT_SK_UPR;
      } else if (ka == OPT_SK_LOW && kb == OPT_SK_LOW) {
        sk = OPT_SK_SUPBAS;
      } else if (away(ka) && away(kb)) {
        sk = bk == OPT_BK_FX ? OPT_SK_FIX : itr->slx[j] < itr->sux[j] ? OPT_SK_UPR : OPT_SK_LOW;
      } else {
        printf("\nj=%d", j);
        printf("\ncsk[s]=%d  dskx[s+1]=%d", ka, kb);
        printf("\ncbl[j]=%e  bux[j]=%e", bl, bu);
        printf("\ns=%d  dcc[s]=%e  dcc[s+1]=%e  xj=%e", K, q->c[K], q->c[K + 1], itr->xx[j]);
        fflush(stdout);
        OPTDAT_FATAL(eh, SOLPROC, "Unexpected status keys");
      }
      itr->xx[j] = S * lim(bl, bu) - q->iy[r];
      itr->skx[j] = sk;
      K += 2;
    } else if (opt_haslower(bk)) {
      itr->xx[j] = S * bl - q->iy[r];
      itr->slx[j] = q->ix[K];
      itr->sux[j] = 0.0;
      if (away(q->isk[K])) {
        itr->skx[j] = OPT_SK_LOW;
      } else if (q->isk[K] == OPT_SK_LOW) {
        itr->skx[j] = OPT_SK_SUPBAS;
      } else {
        printf("\ns=%d csks[s]=%d", K, q->isk[K]);
        fflush(stdout);
        OPTDAT_FATAL(eh, SOLPROC, "1. Unexpected status key dskx[s]");
      }
      K += 1;
    } else {
      itr->xx[j] = S * bu - q->iy[r];
      itr->slx[j] = 0.0;
      itr->sux[j] = q->ix[K];
      if (away(q->isk[K]))
        itr->skx[j] = OPT_SK_UPR;
      else if (q->isk[K] == OPT_SK_LOW)
        itr->skx[j] = OPT_SK_SUPBAS;
      K += 1;
    }
  }

  /* multipliers from the y columns; the owners of their bounds */
  twosided_positions(q, m);
  for (int i = 0; i < m; ++i) {
    const int c = q->inew[i];
    if (c >= q->drncoly) continue;
    int k = q->isk[c], kp;
    double t1 = -q->is[c], t2 = 0.0;
    const int g = q->gly[i], u = q->guy[i];
    const bool above = ymultiplier(eh, SOLPROC, p, q, i, c, S, q->ix[c], &k, &kp, &itr->y[i]);
    if (kp >= 0) {
      /* the other side's slack is that of the upper part */
      const double t3 = -q->isu[kp];
      t2 = above ? t1 : t3;
      if (above) t1 = t3;
    } else if (above) {
      t1 = -t1;
    }

    /* an owner variable sits at its bound unless y sits on the bound it
     * owns; then its distance from the bound is the column's slack */
    auto at_bound = [&](int j) { owner_at_bound(p, j, S, itr->skx, itr->xx); };
    auto off_bound = [&](int j, const char *msg) {
      double aij;
      if (!coef(a, j, i, &aij)) OPTDAT_FATAL(eh, SOLPROC, "%s", msg);
      itr->skx[j] = OPT_SK_SUPBAS;
      const int bkj = p->bkx[j];
      if (opt_haslower(bkj)) itr->xx[j] = (t1 - t2) / aij + S * p->blx[j];
      if (opt_hasupper(bkj)) itr->xx[j] = (t1 - t2) / aij + S * p->bux[j];
    };
    /* With both owners, t1 is the dual of the bound g owns and t2 that of
     * u's; a single owner's is t1 - t2.  An interior point with y off its
     * bounds can still carry a large bound dual at a tiny product (a narrow
     * range), so each owner takes its own part, a variable owner as well:
     * left at its bound, the row's activity would lose that part, and put
     * on one owner, the other's part would push it over its bound. */
    const bool both = g != nil && u != nil;
    auto shift = [&](int j, double d, const char *msg) {
      double aij;
      if (!coef(a, j, i, &aij)) OPTDAT_FATAL(eh, SOLPROC, "%s", msg);
      itr->xx[j] += d / aij;
    };
    switch (k) {
      case OPT_SK_FREEZERO: break;
      case OPT_SK_BAS:
      case OPT_SK_SUPBAS:
        if (g != nil) {
          if (g < m) {
            OPTDAT_ASSERT(eh, SOLPROC, opt_haslower(p->bkc[g]));
            itr->skc[g] = OPT_SK_LOW;
            itr->xc[g] = S * p->blc[g] - t1 + (both ? 0.0 : t2);
          } else {
            const int bkj = p->bkx[g - m];
            OPTDAT_ASSERT(eh, SOLPROC, !opt_twosided(bkj) && bkj != OPT_BK_FR);
            at_bound(g - m);
            shift(g - m, both ? t1 : t1 - t2, "2. t==nzj");
          }
        }
        if (u != nil) {
          if (u < m) {
            OPTDAT_ASSERT(eh, SOLPROC, opt_hasupper(p->bkc[u]));
            itr->skc[u] = OPT_SK_UPR;
            itr->xc[u] = S * p->buc[u] + (both ? t2 : t2 - t1);
          } else {
            const int bkj = p->bkx[u - m];
            OPTDAT_ASSERT(eh, SOLPROC, !opt_twosided(bkj) && bkj != OPT_BK_FR);
            at_bound(u - m);
            shift(u - m, both ? -t2 : t1 - t2, "3. t==nzj");
          }
        }
        break;
      case OPT_SK_LOW:
        if (g == nil) OPTDAT_FATAL(eh, SOLPROC, "1. k==nil");
        if (g < m) {
          itr->skc[g] = OPT_SK_SUPBAS;
          itr->xc[g] = S * p->blc[g] - t1 + t2;
        } else {
          off_bound(g - m, "2. t==nzj");
        }
        other_owner(eh, SOLPROC, p, u, true, S, itr->skc, itr->xc, itr->skx, itr->xx);
        break;
      case OPT_SK_UPR:
        if (u == nil) OPTDAT_FATAL(eh, SOLPROC, "2. k==nil");
        other_owner(eh, SOLPROC, p, g, false, S, itr->skc, itr->xc, itr->skx, itr->xx);
        if (u < m) {
          itr->skc[u] = OPT_SK_SUPBAS;
          itr->xc[u] = S * p->buc[u] + t2 - t1;
        } else {
          off_bound(u - m, "3. t==nzj");
        }
        break;
      default: OPTDAT_FATAL(eh, SOLPROC, "Unexpected dski");
    }
  }
  ivec_inverse(m, q->inew, q->iold);


  /* bound duals of the constraints; a missing side is zero */
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    const bool ycol = q->inew[i] < q->drncoly;
    const double w = S * p->cc[i] + itr->y[i];
    if (ycol && opt_twosided(bk) && bk != OPT_BK_FX) {
      /* the bound-dual columns gave slc and suc; a ranged constraint that
       * the analysis decided has none, and its duals follow its side */
      if (!has_row(q, i)) {
        const bool up = itr->skc[i] == OPT_SK_UPR;
        itr->slc[i] = up ? 0.0 : w;
        itr->suc[i] = up ? -w : 0.0;
      }
      continue;
    }
    itr->slc[i] = opt_haslower(bk) ? maxmin_rmax(w, 0.0) : 0.0;
    itr->suc[i] = opt_hasupper(bk) ? maxmin_rmax(-w, 0.0) : 0.0;
    if (!ycol) continue;
    if (q->gly[i] == i) {
      itr->slc[i] = w;
      itr->suc[i] = 0.0;
    } else if (q->guy[i] == i) {
      itr->slc[i] = 0.0;
      itr->suc[i] = -w;
    }
  }
  constraint_rows(p, q);

  /* constraints without a y column: first the rows that a free singleton
   * carries (their variable enters the activities of the free rows), then
   * the free rows */
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < m; ++i) {
      if (q->inew[i] < q->drncoly) continue;
      const int g = q->gly[i];
      if (g == nil) OPTDAT_FATAL(eh, SOLPROC, "gly[i]==nil");
      if (g < m) {
        if (pass == 0) continue;
        OPTDAT_ASSERT(eh, SOLPROC, p->bkc[i] == OPT_BK_FR);
        itr->skc[i] = OPT_SK_SUPBAS;
        itr->xc[i] = spmat_vecdot(p->at, i, itr->xx);
        itr->slc[i] = itr->suc[i] = 0.0;
        itr->y[i] = S * q->yl[i];
        continue;
      }
      if (pass == 1) continue;
      const int j = g - m, pre = itr->skc[i];
      itr->skx[j] = OPT_SK_SUPBAS;
      carry_row(eh, SOLPROC, p, i, j, pre, S, "Unexpexted status key", itr->xx);
      itr->y[i] = S * q->yl[i];
      const double w = S * p->cc[i] + itr->y[i];
      if (pre == OPT_SK_FIX) {
        itr->xc[i] = S * p->blc[i];
        itr->slc[i] = maxmin_rmax(w, 0.0);
        itr->suc[i] = maxmin_rmax(-w, 0.0);
      } else if (pre == OPT_SK_LOW) {
        itr->xc[i] = S * p->blc[i];
        itr->slc[i] = w;
        itr->suc[i] = 0.0;
      } else if (pre == OPT_SK_UPR) {
        itr->xc[i] = S * p->buc[i];
        itr->slc[i] = 0.0;
        itr->suc[i] = -w;
      } else {
        OPTDAT_FATAL(eh, SOLPROC, "Undetermined statuskey");
      }
    }

  /* reduced costs of the variables without a row */
  for (int j = 0; j < n; ++j) {
    if (q->jnew[j] < q->drnvar) continue;
    const int bk = p->bkx[j];
    const double d = S * p->c[j] - spmat_vecdot(a, j, itr->y);
    itr->slx[j] = opt_haslower(bk) ? maxmin_rmax(d, 0.0) : 0.0;
    itr->sux[j] = opt_hasupper(bk) ? maxmin_rmax(-d, 0.0) : 0.0;
  }
}

int opt_getdualbas(optprob *p, optprep *q, optbassol *bas) {
  errhdl *eh = q->errhdl;
  OPTDAT_ASSERT(eh, BASPROC, q->dual == 1);
  const int m = p->numcon, n = p->numvar, nil = m + n;
  const spmat *a = p->a;
  int result = 0;
  swap_status(&bas->prosta, &bas->solsta);
  const double R = optdat_certfactor(bas->prosta);
  ivec_inverse(n, q->jnew, q->jold);

  /* constraints with a y column */
  int K = q->drncoly, J = q->drnvar;
  for (int i = 0; i < m; ++i) {
    if (q->inew[i] >= q->drncoly) continue;
    const int bk = p->bkc[i], pre = bas->skc[i];
    const double bl = p->blc[i], bu = p->buc[i];
    if (carried_value(pre, R, bl, bu, &bas->xc[i]) || !opt_twosided(bk)) continue;
    const int ka = q->bsk[K], kb = q->bsk[K + 1];
    if (ka == OPT_SK_BAS && kb == OPT_SK_BAS) {
      OPTDAT_FATAL(eh, BASPROC, "Unexpected basis singularity");
    } else if (ka == OPT_SK_BAS && kb == OPT_SK_LOW) {
      bas->skc[i] = OPT_SK_LOW;
      bas->xc[i] = R * bl;
    } else if (ka == OPT_SK_LOW && kb == OPT_SK_BAS) {
      bas->skc[i] = OPT_SK_UPR;
      bas->xc[i] = R * bu;
    } else if (ka == OPT_SK_LOW && kb == OPT_SK_LOW) {
      bas->skc[i] = OPT_SK_BAS;
      bas->xc[i] = R * lim(bl, bu) - q->by[J];
    } else {
      OPTDAT_FATAL(eh, BASPROC, "1. Unexpected status keys");
    }
    K += 2;
    J += 1;
  }

  /* variables */
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j], r = q->jnew[j];
    const double bl = p->blx[j], bu = p->bux[j];
    if (r >= q->drnvar) {
      if (bas->skx[j] != OPT_SK_UNK && !carried_value(bas->skx[j], R, bl, bu, &bas->xx[j]))
        OPTDAT_FATAL(eh, BASPROC, "3. Unexpected status key");
      continue;
    }
    if (bk == OPT_BK_FR) {
      bas->skx[j] = OPT_SK_BAS;
      bas->xx[j] = -q->by[r];
      continue;
    }
    bas->skx[j] = OPT_SK_UNK;
    if (opt_twosided(bk)) {
      const int ka = q->bsk[K], kb = q->bsk[K + 1];
      if (ka == OPT_SK_BAS && kb == OPT_SK_BAS) {
        result = 23; /* both bound duals basic: no key, no value */
      } else if (ka == OPT_SK_BAS && kb == OPT_SK_LOW) {
        bas->skx[j] = OPT_SK_LOW;
        bas->xx[j] = R * bl;
      } else if (ka == OPT_SK_LOW && kb == OPT_SK_BAS) {
        bas->skx[j] = OPT_SK_UPR;
        bas->xx[j] = R * bu;
      } else {
        bas->skx[j] = OPT_SK_BAS;
        bas->xx[j] = R * lim(bl, bu) - q->by[r];
      }
      K += 2;
    } else if (opt_haslower(bk)) {
      bas->xx[j] = R * bl;
      if (away(q->bsk[K])) {
        bas->skx[j] = OPT_SK_LOW;
      } else if (q->bsk[K] == OPT_SK_LOW) {
        bas->skx[j] = OPT_SK_BAS;
        bas->xx[j] -= q->by[r];
      } else {
        OPTDAT_FATAL(eh, BASPROC, "LO: Unexpected status key bskx[%d]=%d", K, q->bsk[K]);
      }
      K += 1;
    } else {
      bas->xx[j] = R * bu;
      if (away(q->bsk[K])) {
        bas->skx[j] = OPT_SK_UPR;
      } else if (q->bsk[K] == OPT_SK_LOW) {
        bas->skx[j] = OPT_SK_BAS;
        bas->xx[j] -= q->by[r];
      } else {
        OPTDAT_FATAL(eh, BASPROC, "UP: Unexpected status key bskx[%d]=%d", K, q->bsk[K]);
      }
      K += 1;
    }
  }

  /* multipliers from the y columns; the owners of their bounds */
  twosided_positions(q, m);
  for (int i = 0; i < m; ++i) {
    const int c = q->inew[i];
    if (c >= q->drncoly) continue;
    int k = q->bsk[c], kp;
    const int g = q->gly[i], u = q->guy[i];
    /* minus the dual's reduced cost of the column */
    double d = spmat_vecdot(q->a, c, q->by) - R * q->c[c];
    if (ymultiplier(eh, BASPROC, p, q, i, c, R, q->bx[c], &k, &kp, &bas->y[i])) d = -d;

    auto at_bound = [&](int j) { owner_at_bound(p, j, R, bas->skx, bas->xx); };
    auto basic_var = [&](int j) {
      double aij = 0.0;
      OPTDAT_ASSERT(eh, BASPROC, coef(a, j, i, &aij));
      bas->skx[j] = OPT_SK_BAS;
      if (opt_haslower(p->bkx[j])) bas->xx[j] = d / aij + R * p->blx[j];
      if (opt_hasupper(p->bkx[j])) bas->xx[j] = d / aij + R * p->bux[j];
    };
    auto not_free = [&](int j, const char *msg) {
      if (p->bkx[j] == OPT_BK_FR) OPTDAT_FATAL(eh, BASPROC, "%s", msg);
    };
    switch (k) {
      case OPT_SK_FREEZERO: break;
      case OPT_SK_BAS:
      case OPT_SK_SUPBAS:
        if (g != nil) {
          if (g < m) {
            if (!opt_haslower(p->bkc[g])) OPTDAT_FATAL(eh, BASPROC, "No lower bound");
            bas->skc[g] = OPT_SK_LOW;
            bas->xc[g] = R * p->blc[g];
          } else {
            if (opt_twosided(p->bkx[g - m])) OPTDAT_FATAL(eh, BASPROC, "opt_isran(bkx[j])");
            not_free(g - m, "4. Unexpected free column singleton");
            at_bound(g - m);
          }
        }
        if (u != nil) {
          if (u < m) {
            if (!opt_hasupper(p->bkc[u])) OPTDAT_FATAL(eh, BASPROC, "Does not has lowwer bound");
            bas->skc[u] = OPT_SK_UPR;
            bas->xc[u] = R * p->buc[u];
          } else {
            if (opt_twosided(p->bkx[u - m])) OPTDAT_FATAL(eh, BASPROC, "opt_isran(bkx[j])");
            not_free(u - m, "Unexpected free column singleton");
            at_bound(u - m);
          }
        }
        break;
      case OPT_SK_LOW:
        if (g == nil) OPTDAT_FATAL(eh, BASPROC, "1. k==nil");
        if (g < m) {
          bas->skc[g] = OPT_SK_BAS;
          bas->xc[g] = R * p->blc[g] - d;
        } else {
          basic_var(g - m);
        }
        other_owner(eh, BASPROC, p, u, true, R, bas->skc, bas->xc, bas->skx, bas->xx);
        break;
      case OPT_SK_UPR:
        if (u == nil) OPTDAT_FATAL(eh, BASPROC, "2. k==nil");
        other_owner(eh, BASPROC, p, g, false, R, bas->skc, bas->xc, bas->skx, bas->xx);
        if (u < m) {
          bas->skc[u] = OPT_SK_BAS;
          bas->xc[u] = R * p->buc[u] - d;
        } else {
          basic_var(u - m);
        }
        break;
      default: OPTDAT_FATAL(eh, BASPROC, "Unexpected dski=%d", k);
    }
  }

  /* artificials of the dual's basis: their rows' items are nonbasic */
  constraint_rows(p, q);
  for (int r = 0; r < q->rnumcon; ++r) {
    const optbasrec br = q->bbasis[r];
    if (br.kind != OPT_BAS_ART) continue;
    const int t = br.index;
    if (t < q->drnvar) {
      const int j = q->jold[t], bk = p->bkx[j];
      const double bl = p->blx[j], bu = p->bux[j];
      if (bk == OPT_BK_FX) OPTDAT_FATAL(eh, BASPROC, "Unexpected fixed variable");
      if (bk == OPT_BK_FR) {
        bas->skx[j] = OPT_SK_FREEZERO;
        bas->xx[j] = 0.0;
      } else if (opt_twosided(bk) ? std::fabs(bu) < std::fabs(bl) : !opt_haslower(bk)) {
        bas->skx[j] = OPT_SK_UPR;
        bas->xx[j] = R * bu;
      } else {
        bas->skx[j] = OPT_SK_LOW;
        bas->xx[j] = R * bl;
      }
    } else {
      const int i = q->iold[t - q->drnvar], bk = p->bkc[i];
      const double bl = p->blc[i], bu = p->buc[i];
      if (bas->skc[i] != OPT_SK_BAS) OPTDAT_FATAL(eh, BASPROC, "Expected a basic row");
      if (opt_twosided(bk) ? std::fabs(bu) < std::fabs(bl)
                           : !opt_haslower(bk) && opt_hasupper(bk)) {
        bas->skc[i] = OPT_SK_UPR;
        bas->xc[i] = R * bu;
      } else if (opt_haslower(bk)) {
        bas->skc[i] = OPT_SK_LOW;
        bas->xc[i] = R * bl;
      } else {
        OPTDAT_FATAL(eh, BASPROC, "Expected free row");
      }
    }
  }

  /* constraints without a y column, carried rows before free rows */
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < m; ++i) {
      if (q->inew[i] < q->drncoly) continue;
      const int g = q->gly[i];
      if (g == nil) OPTDAT_FATAL(eh, BASPROC, "gly[i]==nil");
      if (g < m) {
        if (pass == 0) continue;
        if (p->bkc[i] != OPT_BK_FR) OPTDAT_FATAL(eh, BASPROC, "Not a free row");
        bas->skc[i] = OPT_SK_BAS;
        bas->xc[i] = spmat_vecdot(p->at, i, bas->xx);
        bas->y[i] = R * q->yl[i];
        continue;
      }
      if (pass == 1) continue;
      const int j = g - m, pre = bas->skc[i];
      bas->skx[j] = OPT_SK_BAS;
      const double v = carry_row(eh, BASPROC, p, i, j, pre, R, "", bas->xx);
      bas->y[i] = R * q->yl[i];
      bas->xc[i] = v;
    }

  /* the basis: nonbasic free multipliers leave an artificial in their row */
  int t = 0;
  for (int i = 0; i < m; ++i) {
    const int c = q->inew[i];
    if (c < q->drncoly && (q->bsk[c] == OPT_SK_FREEZERO || q->bsk[c] == OPT_SK_SUPBAS)) {
      optdat_addbasis(bas, &t, OPT_BAS_ART, i, 0.0);
      bas->y[i] = 0.0;
    }
  }
  for (int i = 0; i < m; ++i)
    if (bas->skc[i] == OPT_SK_BAS) optdat_addbasis(bas, &t, OPT_BAS_CON, i, bas->xc[i]);
  for (int j = 0; j < n; ++j)
    if (bas->skx[j] == OPT_SK_BAS) optdat_addbasis(bas, &t, OPT_BAS_VAR, j, bas->xx[j]);

  if (t < m) {
    /* complete by artificials; the list is handed over as the LU layer's
     * basis entries, which have the same kinds */
    basis *list = memman_allocn<basis>(p->memman, (size_t)m);
    int code = 1;
    if (list) {
      for (int k = 0; k < t; ++k) list[k] = basis{bas->basis[k].kind, bas->basis[k].index};
      code = lu_extendbasis(p->memman, eh, m, a, t, list, nullptr, 0, nullptr, 0, nullptr);
    }
    if (code == 0) {
      for (int k = t; k < m; ++k) {
        OPTDAT_ASSERT(eh, BASPROC, list[k].vt == PIV_ART);
        const int row = list[k].j;
        if (bas->skc[row] == OPT_SK_BAS) {
          result = 23;
          break;
        }
        bas->skc[row] = OPT_SK_BAS;
        optdat_addbasis(bas, &t, OPT_BAS_CON, row, bas->xc[row]);
      }
    }
    memman_freep(p->memman, &list);
  }
  if (t != m) result = 23;
  return result;
}
