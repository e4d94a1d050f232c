#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cpub/maxmin.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"
#include "order/ordmat.h"

/* The dual of a linear problem.
 *
 * With the multipliers y of xc = A x and the bound duals, the dual reads
 *
 *   maximize   cfix + sum_i (blc_i slc_i - buc_i suc_i) + sum_j (blx_j slx_j - bux_j sux_j)
 *   subject to slc_i - suc_i = cc_i + y_i,  slx_j - sux_j = c_j - a_j'y,
 *
 * bound duals >= 0 on the finite sides and 0 on the missing ones.  Each
 * constraint's type bounds its y (y_i >= -cc_i with a lower side only, and
 * so on), and so does each column singleton j in row r: its reduced cost
 * c_j - a y_r must have the sign its bounds allow.  The analysis collects
 * these bounds, decides the variables and constraints whose status they
 * fix, and keeps as dual rows only the variables with two bounds or more
 * than one entry.  The dual problem it builds has one column per kept y
 * (its own bounds), two bound-dual columns and one row per ranged
 * constraint still undecided, one bound-dual column per finite bound of
 * each kept variable, and one row per kept variable. */

namespace {

constexpr const char *PROC = "opt_preparedual";
constexpr double ZTOL = 1.0e-8;

/* Threshold t of the dense-column rule over a histogram of column counts
 * hist[0..cmax]: trading t per row of the normal equations against k
 * dense columns (cost t*rows + (k + 0.2 rows) k), not below floor. */
int dense_threshold(const int32_t *hist, int cmax, int64_t rows, int floor) {
  int t = cmax;
  double cost = (double)cmax * (double)rows;
  int64_t above = 0; /* columns with a count above t' */
  for (int tp = cmax - 1; tp >= 1; --tp) {
    above += hist[tp + 1];
    const double c = (double)tp * (double)rows + ((double)above + 0.2 * (double)rows) * (double)above;
    if (c < cost) {
      cost = c;
      t = tp;
    }
  }
  return t > floor ? t : floor;
}

struct dualstats {
  int64_t rows = 0, cols = 0, ranged = 0, free = 0, sing = 0, nz = 0, maxden = 0, numden = 0;
};

void print_stats(const dualstats &p, const dualstats &d) {
  auto line = [](const char *label, int64_t a, int64_t b) {
    syspri_printf(nullptr, "%-20s  %8d  %8d\n", label, (int)a, (int)b);
  };
  syspri_printf(nullptr, "%-20s  %8s  %8s\n", "", "Primal", "Dual");
  line("Rows", p.rows, d.rows);
  line("Columns", p.cols, d.cols);
  line("Ranged", p.ranged, d.ranged);
  line("Free", p.free, d.free);
  line("num(sing)", p.sing, d.sing);
  line("nz(A)", p.nz, d.nz);
  line("max(den) excl.", p.maxden, d.maxden);
  line("num(den)", p.numden, d.numden);
}

/* Everything the analysis and the building share. */
struct dualwork {
  const optprob *p;
  optitrsol *itr;
  optbassol *bas;
  optprep *q;
  int m, n, nil;
  int32_t *gly, *guy;
  double *yl, *yu;
  int32_t *hist;
  /* the dual problem while it is built */
  spmat *da, *dat;
  double *c, *b, *bu;
  int32_t *bndsub;
  int32_t *isk, *iskup;
  double *ix, *iy, *iyu, *is, *isu;
  int32_t *colmap;
};

void free_dual(memman *mm, dualwork *w) {
  spmat_free(&w->da);
  spmat_free(&w->dat);
  memman_freep(mm, &w->c);
  memman_freep(mm, &w->b);
  memman_freep(mm, &w->bu);
  memman_freep(mm, &w->bndsub);
  memman_freep(mm, &w->isk);
  memman_freep(mm, &w->iskup);
  memman_freep(mm, &w->ix);
  memman_freep(mm, &w->iy);
  memman_freep(mm, &w->iyu);
  memman_freep(mm, &w->is);
  memman_freep(mm, &w->isu);
  memman_freep(mm, &w->colmap);
}

void free_bounds(memman *mm, dualwork *w) {
  memman_freep(mm, &w->gly);
  memman_freep(mm, &w->guy);
  memman_freep(mm, &w->yl);
  memman_freep(mm, &w->yu);
  memman_freep(mm, &w->hist);
}

void set_skc(dualwork *w, int i, int sk) {
  w->itr->skc[i] = sk;
  if (w->bas) w->bas->skc[i] = sk;
}
void set_skx(dualwork *w, int j, int sk) {
  w->itr->skx[j] = sk;
  if (w->bas) w->bas->skx[j] = sk;
}

bool yfixed(const dualwork *w, int i) { return w->gly[i] == w->guy[i] && w->gly[i] != w->nil; }

/* An owner whose bound on y is taken over sits at its own bound. */
void lose_bound(dualwork *w, int owner) {
  if (owner == w->nil) return;
  if (owner < w->m) {
    const int bk = w->p->bkc[owner];
    if (opt_haslower(bk))
      set_skc(w, owner, OPT_SK_LOW);
    else if (opt_hasupper(bk))
      set_skc(w, owner, OPT_SK_UPR);
  } else {
    const int j = owner - w->m, bk = w->p->bkx[j];
    if (opt_haslower(bk))
      set_skx(w, j, OPT_SK_LOW);
    else if (opt_hasupper(bk))
      set_skx(w, j, OPT_SK_UPR);
  }
}

/* Status of a variable whose reduced cost d no longer depends on y;
 * false when its bounds cannot absorb d (dual infeasible). */
bool decide_by_cost(dualwork *w, int j, double d) {
  const int bk = w->p->bkx[j];
  if (std::fabs(d) <= ZTOL) {
    set_skx(w, j, bk == OPT_BK_FR ? OPT_SK_FREEZERO : opt_haslower(bk) ? OPT_SK_LOW : OPT_SK_UPR);
  } else if (d > ZTOL) {
    if (!opt_haslower(bk)) return false;
    set_skx(w, j, OPT_SK_LOW);
  } else {
    if (!opt_hasupper(bk)) return false;
    set_skx(w, j, OPT_SK_UPR);
  }
  return true;
}

/* Column singleton j (one-sided or free) with reduced cost d over the
 * rows of fixed y and its live entry a in row r: decided when
 * z = d - a y_r has one sign over y_r's range, else it bounds y_r by
 * rho = d/a.  False on dual infeasibility. */
bool singleton(dualwork *w, int j, double d, int r, double a) {
  const int m = w->m, nil = w->nil, bk = w->p->bkx[j];
  const bool lo = opt_haslower(bk), up = opt_hasupper(bk), fr = bk == OPT_BK_FR;
  int32_t *gly = w->gly, *guy = w->guy;
  double *yl = w->yl, *yu = w->yu;
  if (a == 0.0) return decide_by_cost(w, j, d); /* z = d whatever y_r is */

  /* z is smallest at the first end of y_r's range and largest at the other */
  const bool grows = a < 0.0;
  const int own1 = grows ? gly[r] : guy[r], own2 = grows ? guy[r] : gly[r];
  const double y1 = grows ? yl[r] : yu[r], y2 = grows ? yu[r] : yl[r];
  if (own1 != nil) {
    const double t = d - a * y1;
    if (lo && t >= -ZTOL) {
      set_skx(w, j, OPT_SK_LOW);
      return true;
    }
    if (!lo && t > ZTOL) return false;
  }
  if (own2 != nil) {
    const double t = d - a * y2;
    if (!up && t < -ZTOL) return false;
    if (up && t <= ZTOL) {
      set_skx(w, j, OPT_SK_UPR);
      return true;
    }
  }

  if (fr && yfixed(w, r)) {
    if (std::fabs(yl[r] - d / a) > ZTOL) return false;
    set_skx(w, j, OPT_SK_FREEZERO);
    return true;
  }
  const double rho = d / a;
  const bool caps = fr || (lo && a > 0.0) || (up && a < 0.0);  /* y_r <= rho */
  const bool floors = fr || (lo && a < 0.0) || (up && a > 0.0); /* y_r >= rho */
  bool owner = false;
  if (caps) {
    if (gly[r] != nil && yl[r] > rho + ZTOL) return false;
    if (guy[r] == nil || rho < yu[r] - ZTOL || fr) {
      lose_bound(w, guy[r]);
      yu[r] = rho;
      guy[r] = m + j;
      owner = true;
    }
  }
  if (floors) {
    if (guy[r] != nil && yu[r] < rho - ZTOL) return false;
    if (!(gly[r] != nil && yl[r] >= rho - ZTOL && !fr)) {
      lose_bound(w, gly[r]);
      yl[r] = rho;
      gly[r] = m + j;
      owner = true;
    }
  }
  /* y_r's range already implies j's sign within the tolerance: j sits at
   * its bound (without this it would be left without a value) */
  if (!owner) set_skx(w, j, lo ? OPT_SK_LOW : OPT_SK_UPR);
  return true;
}

/* The single entry of singleton j in a kept row, which must be row i. */
double singleton_entry(dualwork *w, int i, int j, bool upper, double *dprime) {
  const optprob *p = w->p;
  const spmat *a = p->a;
  const optprep *q = w->q;
  int found = -1, nkept = 0;
  double d = p->c[j];
  for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
    const int r = a->sub[k];
    if (q->inew[r] < q->drncoly) {
      ++nkept;
      found = k;
    } else {
      d -= w->yl[r] * a->val[k];
    }
  }
  if (nkept != 1) OPTDAT_FATAL(q->errhdl, PROC, upper ? "D." : "Not a singleton");
  if (a->sub[found] != i) {
    printf(upper ? "\ni=%d  subj[p]=%d" : "\ni=%d subj[p]=%d", i, a->sub[found]);
    fflush(stdout);
    OPTDAT_FATAL(q->errhdl, PROC, upper ? "3. Singleton error" : "Singleton error");
  }
  *dprime = d;
  return a->val[found];
}

/* The terms of owner variable j at its bound (a one-sided j has one) in its
 * row's objective entry *ck and in *cfix; aij and dp from singleton_entry. */
void owner_terms(const optprob *p, int j, double aij, double dp, double *ck, double *cfix) {
  const int bkj = p->bkx[j];
  if (opt_haslower(bkj)) {
    *ck -= p->blx[j] * aij;
    *cfix += dp * p->blx[j];
  }
  if (opt_hasupper(bkj)) {
    *ck -= p->bux[j] * aij;
    *cfix += dp * p->bux[j];
  }
}

}  // namespace

int opt_dualdecide(int64_t pm, int64_t pmax, int64_t pden, int64_t dm, int64_t dmax,
                   int64_t dden) {
  const bool ruleA = dm <= pm / 5 && dmax <= (2 * pmax) / 3;
  const bool ruleB = dm <= pm && 10 * dmax <= 9 * pmax && dden <= pden;
  const bool ruleC = 5 * dm < 4 * pm && dmax <= pmax && dden <= pden;
  const bool ruleD = dm <= pm && dmax < pmax / 2 && dden <= pden;
  if (ruleA || ruleB || ruleC || ruleD) return 1;
  if (!(dm < pm || dden < pden) || dm > 4 * pm) return 0;
  if (dden <= pden / 2 || (4 * dm <= 5 * pm && 5 * dmax <= 4 * pmax && dden <= pden) ||
      (dm <= pm && dden <= pden && 3 * dmax <= 2 * pmax) ||
      (5 * dm <= 4 * pm && 5 * dmax <= 4 * pmax && dden <= pden + pden / 10 + 10) ||
      dmax <= pmax / 3 || 3 * dm <= 2 * pm)
    return 2;
  return 0;
}

int opt_dualkeep(int64_t pm, int64_t pmax, int64_t pden, int64_t nnzp, int64_t dm, int64_t dmax,
                 int64_t dden, int64_t nnzd) {
  if (pm >= 2 * dm && nnzd <= nnzp) return 1;
  if ((double)dm > 1.2 * (double)pm) return 0;
  /* nnzD 1.005^Dden (Dmax+1)^2 / (Pmax+1)^2 <= nnzP 1.005^Pden, by logarithms */
  if (nnzd <= 0) return 1;
  if (nnzp <= 0) return 0;
  const double l005 = std::log(1.005);
  const double lhs = std::log((double)nnzd) + (double)dden * l005 + 2.0 * std::log((double)dmax + 1.0) -
                     2.0 * std::log((double)pmax + 1.0);
  const double rhs = std::log((double)nnzp) + (double)pden * l005;
  return lhs <= rhs ? 1 : 0;
}

int opt_preparedual(const optpar *par, optprob *p, optitrsol *itr, optbassol *bas, optprep *q) {
  if (par->solveform == 1) return 0;
  const bool forced = par->solveform == 2;
  const int loglevel = par->word0; /* the option record's log level; the interface leaves it 0 */
  memman *mm = p->memman;
  errhdl *eh = q->errhdl;
  const int m = p->numcon, n = p->numvar, nil = m + n;
  const spmat *a = p->a;

  dualwork w{};
  w.p = p;
  w.itr = itr;
  w.bas = bas;
  w.q = q;
  w.m = m;
  w.n = n;
  w.nil = nil;
  const int hsize = (m > n ? m : n) + 2;
  bool ok = memman_alloc0(mm, &w.hist, hsize);
  ok = ok && memman_alloc0(mm, &w.gly, m) && memman_alloc0(mm, &w.guy, m);
  ok = ok && memman_alloc0(mm, &w.yl, m) && memman_alloc0(mm, &w.yu, m);
  if (!ok) {
    free_bounds(mm, &w);
    return 1;
  }
  int32_t *iold = q->iold, *jold = q->jold, *inew = q->inew, *jnew = q->jnew;
  for (int i = 0; i < m; ++i) iold[i] = 0;
  for (int j = 0; j < n; ++j) jold[j] = 0;

  /* primal statistics */
  dualstats ps;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (bk < 0 || bk > 7 || bk == OPT_BK_LI) OPTDAT_FATAL(eh, PROC, "1. Unknown bound type");
    if (bk == OPT_BK_FR) continue;
    ps.rows += 1;
    if (bk != OPT_BK_FX) {
      ps.cols += 1;
      ps.sing += 1;
      ps.nz += 1;
    }
    if (opt_twosided(bk) && bk != OPT_BK_FX) ps.ranged += 1;
  }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    if (bk == OPT_BK_FX) continue;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      if (i < 0 || i >= m) OPTDAT_FATAL(eh, PROC, "Index error");
      if (p->bkc[i] == OPT_BK_FR) continue;
      jold[j] += 1;
      iold[i] += 1;
    }
    ps.cols += 1;
    if (jold[j] == 1) ps.sing += 1;
    ps.nz += jold[j];
    if (opt_hasupper(bk)) ps.ranged += 1;
    if (bk == OPT_BK_FR) ps.free += 1;
  }

  /* rows of the primal normal equations */
  {
    int k = 0, f = m;
    for (int i = 0; i < m; ++i) inew[i] = p->bkc[i] == OPT_BK_FR ? --f : k++;
  }

  /* dense columns of the primal; fixed columns take no part either */
  int cmax = 0;
  for (int j = 0; j < n; ++j) {
    if (p->bkx[j] == OPT_BK_FX) continue;
    OPTDAT_ASSERT(eh, PROC, jold[j] <= m);
    w.hist[jold[j]] += 1;
    if (jold[j] > cmax) cmax = jold[j];
  }
  const int tp = dense_threshold(w.hist, cmax, ps.rows, par->offcoltrh / 2);
  int nsparse = 0;
  {
    int f = n;
    for (int j = 0; j < n; ++j) {
      const bool fixed = p->bkx[j] == OPT_BK_FX;
      if (!fixed && jold[j] > tp) {
        jnew[j] = --f;
        ps.numden += 1;
      } else if (fixed) {
        jnew[j] = --f;
      } else {
        jnew[j] = nsparse++;
        if (jold[j] > ps.maxden) ps.maxden = jold[j];
      }
    }
  }
  int64_t nnzp = 0;
  bool havennzp = false;
  if (!forced)
    havennzp = ordmat_nnzaat(mm, eh, m, n, (int)ps.rows, nsparse, inew, jnew, p->a, p->at,
                             &nnzp) != 0;

  /* initial dual bounds from the constraint types */
  for (int i = 0; i < m; ++i) set_skc(&w, i, OPT_SK_UNK);
  for (int j = 0; j < n; ++j) set_skx(&w, j, OPT_SK_UNK);
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    const double y0 = -p->cc[i];
    w.gly[i] = w.guy[i] = nil;
    w.yl[i] = -DBL_MAX;
    w.yu[i] = DBL_MAX;
    switch (bk) {
      case OPT_BK_FR:
        w.gly[i] = w.guy[i] = i;
        w.yl[i] = w.yu[i] = y0;
        break;
      case OPT_BK_FX: set_skc(&w, i, OPT_SK_FIX); break;
      case OPT_BK_BO:
      case OPT_BK_UI:
      case OPT_BK_BV: break;
      case OPT_BK_LO:
        w.gly[i] = i;
        w.yl[i] = y0;
        break;
      case OPT_BK_UP:
        w.guy[i] = i;
        w.yu[i] = y0;
        break;
      default: OPTDAT_FATAL(eh, PROC, "3. Unknown bound type");
    }
  }

  /* column pass */
  bool dinfeas = false;
  int drnvar = 0, dropj = n;
  int64_t nbcolvar = 0;
  for (int j = 0; j < n && !dinfeas; ++j) {
    const int bk = p->bkx[j];
    double d = p->c[j], alive = 0.0;
    int nlive = 0, r = -1;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      if (yfixed(&w, i)) {
        d -= w.yl[i] * a->val[k];
      } else {
        ++nlive;
        r = i;
        alive = a->val[k];
      }
    }
    if (bk == OPT_BK_FX || nlive == 0) {
      jnew[j] = --dropj;
      if (bk == OPT_BK_FX)
        set_skx(&w, j, OPT_SK_FIX);
      else if (!decide_by_cost(&w, j, d))
        dinfeas = true;
      continue;
    }
    if (opt_twosided(bk) || jold[j] > 1) {
      jnew[j] = drnvar++;
      nbcolvar += (opt_haslower(bk) ? 1 : 0) + (opt_hasupper(bk) ? 1 : 0);
      continue;
    }
    jnew[j] = --dropj;
    set_skx(&w, j, OPT_SK_UNK);
    iold[r] -= 1;
    if (!singleton(&w, j, d, r, alive)) dinfeas = true;
  }
  if (dinfeas) {
    itr->prosta = OPT_PRO_DINFEAS;
    if (bas) bas->prosta = OPT_PRO_DINFEAS;
    free_bounds(mm, &w);
    return 0;
  }

  /* constraint pass */
  dualstats ds;
  int drncoly = 0, dropi = m;
  int64_t dranged = 0, ytwo = 0, yone = 0, yfree = 0, dnz = 0;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (itr->skc[i] == OPT_SK_UNK) {
      const double cci = p->cc[i];
      if (w.gly[i] != nil && w.gly[i] != i && cci + w.yl[i] >= -ZTOL && opt_haslower(bk))
        set_skc(&w, i, OPT_SK_LOW);
      else if (w.guy[i] != nil && w.guy[i] != i && cci + w.yu[i] <= ZTOL && opt_hasupper(bk))
        set_skc(&w, i, OPT_SK_UPR);
    }
    if (yfixed(&w, i)) {
      inew[i] = --dropi;
      continue;
    }
    inew[i] = drncoly++;
    if (opt_twosided(bk) && itr->skc[i] == OPT_SK_UNK) {
      iold[i] += 1;
      dranged += 1;
    }
    dnz += iold[i];
    const int nb = (w.gly[i] != nil ? 1 : 0) + (w.guy[i] != nil ? 1 : 0);
    if (nb == 0)
      yfree += 1;
    else if (nb == 1)
      yone += 1;
    else
      ytwo += 1;
  }
  const int64_t dm = drnvar + dranged, nbcol = 2 * dranged + nbcolvar;
  const int64_t dcols = drncoly + nbcol;
  dnz += nbcol;
  ds.rows = dm;
  ds.cols = dcols;
  ds.ranged = ytwo;
  ds.free = yfree;
  ds.sing = nbcol;
  ds.nz = dnz;

  /* dense columns of the dual */
  for (int k = 0; k < hsize; ++k) w.hist[k] = 0;
  int dcmax = 0;
  for (int i = 0; i < m; ++i) {
    if (inew[i] >= drncoly) continue;
    if (iold[i] > n + 1) OPTDAT_FATAL(eh, PROC, "rnz[%d]: %d ncol: %d\n", i, iold[i], n);
    w.hist[iold[i]] += 1;
    if (iold[i] > dcmax) dcmax = iold[i];
  }
  const int td = dense_threshold(w.hist, dcmax, dm, par->offcoltrh / 2);
  for (int i = 0; i < m; ++i) {
    if (inew[i] >= drncoly) continue;
    if (iold[i] >= td)
      ds.numden += 1;
    else if (iold[i] > ds.maxden)
      ds.maxden = iold[i];
  }
  if (loglevel != 0) print_stats(ps, ds);

  const int decision =
      forced ? 1 : opt_dualdecide(ps.rows, ps.maxden, ps.numden, dm, ds.maxden, ds.numden);
  if (decision == 0) {
    free_bounds(mm, &w);
    return 0;
  }
  if (dm > INT32_MAX || dcols > INT32_MAX || dnz > INT32_MAX) {
    /* beyond the sparse matrix record */
    free_bounds(mm, &w);
    return forced ? 1 : 0;
  }
  const int Dm = (int)dm, Dcols = (int)dcols, Dnz = (int)dnz;
  const int nbup = (int)ytwo, nbnd = (int)(yone + ytwo + nbcol), nbfr = (int)yfree;

  /* the dual problem, objective in maximization form */
  w.da = spmat_make(mm, eh, Dcols, Dm);
  w.dat = spmat_make(mm, eh, Dm, Dcols);
  ok = w.da && w.dat && spmat_alloc(w.da, Dnz) && spmat_alloc(w.dat, Dnz);
  ok = ok && memman_alloc0(mm, &w.bndsub, Dcols) && memman_alloc0(mm, &w.c, Dcols);
  ok = ok && memman_alloc0(mm, &w.b, Dm) && memman_alloc0(mm, &w.bu, nbup);
  ok = ok && memman_alloc0(mm, &w.isk, Dcols) && memman_alloc0(mm, &w.iskup, nbup);
  ok = ok && memman_alloc0(mm, &w.ix, Dcols) && memman_alloc0(mm, &w.iy, Dm);
  ok = ok && memman_alloc0(mm, &w.iyu, nbup) && memman_alloc0(mm, &w.is, Dcols);
  ok = ok && memman_alloc0(mm, &w.isu, nbup);
  if (!ok) {
    free_dual(mm, &w);
    free_bounds(mm, &w);
    return 1;
  }
  spmat *da = w.da;
  double *c = w.c, *b = w.b;
  double cfix = p->cfix;
  q->drncoly = drncoly;
  q->drnvar = drnvar;

  /* room: y columns, then the bound columns in order */
  auto room = [&](int col, int len, const char *msg) {
    if (!spmat_vresize(da, col, len)) OPTDAT_FATAL(eh, PROC, "%s", msg);
    spmat_cutvec(da, col, 0);
  };
  auto put = [&](int col, int row, double v) {
    const int s = da->ptre[col]++;
    da->sub[s] = row;
    da->val[s] = v;
  };
  int s = drncoly;
  for (int i = 0; i < m; ++i) {
    if (inew[i] >= drncoly) {
      itr->y[i] = w.yl[i];
      if (bas) bas->y[i] = w.yl[i];
      continue;
    }
    room(inew[i], iold[i], "1. Out of internal space in dacol");
  }
  for (int i = 0; i < m; ++i) {
    if (inew[i] >= drncoly || !opt_twosided(p->bkc[i]) || itr->skc[i] != OPT_SK_UNK) continue;
    if (p->bkc[i] == OPT_BK_FX) OPTDAT_FATAL(eh, PROC, "Unexpected fixed variable");
    room(s++, 1, "2. Out of internal space in dacol");
    room(s++, 1, "3. Out of internal space in dacol");
  }
  for (int j = 0; j < n; ++j) {
    if (jnew[j] >= drnvar) continue;
    if (opt_haslower(p->bkx[j])) room(s++, 1, "4. Out of internal space in dacol");
    if (opt_hasupper(p->bkx[j])) room(s++, 1, "5. Out of internal space in dacol");
  }
  if (s != Dcols) {
    printf("\ns=%d drncol=%d", s, Dcols);
    fflush(stdout);
    OPTDAT_FATAL(eh, PROC, "s!=drncol");
  }

  /* constraints */
  int brow = drnvar, bcol = drncoly;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i], sk = itr->skc[i];
    const double lo = p->blc[i], up = p->buc[i], cci = p->cc[i];
    const int k = inew[i];
    if (k >= drncoly) {
      if (!yfixed(&w, i)) OPTDAT_FATAL(eh, PROC, "F.");
      if (w.gly[i] == i) {
        if (bk != OPT_BK_FR) OPTDAT_FATAL(eh, PROC, "Not a free row");
        continue;
      }
      /* y fixed by a free singleton: xc at its bound carries (cc + y) bound */
      if (sk == OPT_SK_LOW || sk == OPT_SK_FIX)
        cfix += (w.yl[i] + cci) * lo;
      else if (sk == OPT_SK_UPR)
        cfix += (w.yl[i] + cci) * up;
      else
        OPTDAT_FATAL(eh, PROC, "Unexpected skc");
      continue;
    }
    const int g = w.gly[i], u = w.guy[i];
    if (g == i) {
      if (bk != OPT_BK_LO) OPTDAT_FATAL(eh, PROC, "A.");
      c[k] += lo;
      cfix += cci * lo;
    } else if (g != nil) {
      const int j = g - m, bkj = p->bkx[j];
      OPTDAT_ASSERT(eh, PROC, !opt_twosided(bkj));
      double dp;
      const double aij = singleton_entry(&w, i, j, false, &dp);
      owner_terms(p, j, aij, dp, &c[k], &cfix);
    }
    if (u == i) {
      if (bk != OPT_BK_UP) OPTDAT_FATAL(eh, PROC, "C.");
      c[k] += up;
      cfix += cci * up;
    } else if (u != nil) {
      const int j = u - m, bkj = p->bkx[j];
      if (opt_twosided(bkj)) OPTDAT_FATAL(eh, PROC, "E.");
      double dp;
      const double aij = singleton_entry(&w, i, j, true, &dp);
      owner_terms(p, j, aij, dp, &c[k], &cfix);
    }
    if (sk == OPT_SK_LOW || sk == OPT_SK_FIX) {
      c[k] += lo;
      cfix += cci * lo;
    } else if (sk == OPT_SK_UPR) {
      c[k] += up;
      cfix += cci * up;
    } else if (sk == OPT_SK_UNK && opt_twosided(bk)) {
      const double delta = std::fabs(lo) <= std::fabs(up) ? lo : up;
      c[k] += delta;
      cfix += cci * delta;
      const int row = brow++;
      put(k, row, -1.0);
      b[row] = cci;
      c[bcol] = lo - delta;
      put(bcol++, row, 1.0);
      c[bcol] = delta - up;
      put(bcol++, row, -1.0);
    }
  }

  /* variables */
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    const double lo = p->blx[j], up = p->bux[j];
    double cj = p->c[j];
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
      if (inew[a->sub[k]] >= drncoly) cj -= w.yl[a->sub[k]] * a->val[k];
    if (jnew[j] < drnvar) {
      const int r = jnew[j];
      const double delta = opt_twosided(bk) ? (std::fabs(lo) <= std::fabs(up) ? lo : up)
                           : opt_haslower(bk) ? lo
                           : opt_hasupper(bk) ? up
                                              : 0.0;
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
        const int i = a->sub[k];
        if (inew[i] >= drncoly) continue;
        put(inew[i], r, a->val[k]);
        c[inew[i]] -= delta * a->val[k];
      }
      b[r] = cj;
      cfix += delta * cj;
      if (opt_haslower(bk)) {
        c[bcol] = lo - delta;
        put(bcol++, r, 1.0);
      }
      if (opt_hasupper(bk)) {
        c[bcol] = delta - up;
        put(bcol++, r, -1.0);
      }
      continue;
    }
    const int sk = itr->skx[j];
    if (sk == OPT_SK_UNK) continue; /* a singleton that carries a bound of y */
    double v = 0.0;
    if (bk == OPT_BK_FX && std::fabs(up - lo) >= 1.0e-6) OPTDAT_FATAL(eh, PROC, "%s", "");
    if (sk == OPT_SK_LOW || sk == OPT_SK_FIX) {
      if (!opt_haslower(bk)) OPTDAT_FATAL(eh, PROC, "%s", "");
      v = lo;
    } else if (sk == OPT_SK_UPR) {
      if (!opt_hasupper(bk)) OPTDAT_FATAL(eh, PROC, "%s", "");
      v = up;
    }
    if (v == 0.0) continue;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      if (inew[i] < drncoly) c[inew[i]] -= v * a->val[k];
    }
    cfix += v * cj;
  }
  for (int i = 0; i < m; ++i) {
    if (inew[i] >= drncoly) continue;
    const int nzi = da->ptre[inew[i]] - da->ptrb[inew[i]];
    if (nzi != iold[i]) {
      printf("\ni=%d  inew[i]=%d", i, inew[i]);
      printf("\nnzi=%d rnz[i]=%d", nzi, iold[i]);
      fflush(stdout);
      OPTDAT_FATAL(eh, PROC, "rnz[i]!=nzi");
    }
  }
  spmat_transpose(da, nullptr, 0, 0, &w.dat);

  bool keep = decision == 1;
  if (decision == 2 && havennzp) {
    /* the dual's normal equations without its long columns */
    int64_t nnzd = 0;
    bool haved = memman_alloc0(mm, &w.colmap, Dcols);
    if (haved) {
      int kept = 0, f = Dcols;
      for (int col = 0; col < Dcols; ++col)
        w.colmap[col] = da->ptre[col] - da->ptrb[col] >= td ? --f : kept++;
      haved = ordmat_nnzaat(mm, eh, Dm, Dcols, Dm, kept, nullptr, w.colmap, da, w.dat, &nnzd) != 0;
      memman_freep(mm, &w.colmap);
    }
    if (haved) {
      nnzp += ps.rows;
      nnzd += dm;
      if (loglevel > 0)
        syspri_printf(nullptr, "%-20s  primal: %8d  dual: %8d\n", "nnz(aat)", (int)nnzp,
                      (int)nnzd);
      keep = opt_dualkeep(ps.rows, ps.maxden, ps.numden, nnzp, dm, ds.maxden, ds.numden, nnzd) != 0;
    }
  }
  if (!keep) {
    free_dual(mm, &w);
    free_bounds(mm, &w);
    q->drncoly = q->drnvar = 0;
    return 0;
  }

  /* finish: y columns by their bounds, then the bound columns */
  int one = 0, two = nbnd - nbup, fr = nbnd;
  for (int i = 0; i < m; ++i) {
    const int k = inew[i];
    if (k >= drncoly) continue;
    const bool hl = w.gly[i] != nil, hu = w.guy[i] != nil;
    const double yl = w.yl[i], yu = w.yu[i];
    auto shift = [&](double by) {
      cfix += c[k] * by;
      spmat_vecaxpy(-by, da, k, b);
    };
    if (!hl && !hu) {
      w.bndsub[fr++] = k;
    } else if (hu && !hl) {
      shift(yu);
      c[k] = -c[k];
      spmat_vecscale(-1.0, da, k);
      w.bndsub[one++] = k;
    } else if (hl && !hu) {
      shift(yl);
      w.bndsub[one++] = k;
    } else {
      w.bu[two - (nbnd - nbup)] = yu - yl;
      if (std::fabs(yu) < std::fabs(yl)) {
        shift(yu);
        c[k] = -c[k];
        spmat_vecscale(-1.0, da, k);
      } else {
        shift(yl);
      }
      w.bndsub[two++] = k;
    }
  }
  for (int col = drncoly; col < Dcols; ++col) w.bndsub[one++] = col;
  cfix = -cfix;
  rvec_scale(Dcols, -1.0, c);
  if (one != nbnd - nbup || two != nbnd || fr != Dcols) {
    if (one != nbnd - nbup) printf("\ndnblo=%d  drnblo=%d", one, nbnd - nbup);
    if (two != nbnd) printf("\ndnbup=%d  drnbup=%d", two - (nbnd - nbup), nbup);
    if (fr != Dcols) printf("\ndrnran=%d", 0);
    fflush(stdout);
    OPTDAT_FATAL(eh, PROC, "Counting error");
  }
  spmat_transpose(da, nullptr, 0, 0, &w.dat);

  q->dual = 1;
  q->probtype = OPT_PT_LP;
  q->rnumcon = Dm;
  q->rnumvar = Dcols;
  q->c = w.c;
  q->cfix = cfix;
  q->b = w.b;
  q->bu = w.bu;
  q->nbnd = nbnd;
  q->nbup = nbup;
  q->nbfr = nbfr;
  q->bndsub = w.bndsub;
  q->a = w.da;
  q->at = w.dat;
  q->isk = w.isk;
  q->iskup = w.iskup;
  q->ix = w.ix;
  q->iy = w.iy;
  q->iyu = w.iyu;
  q->is = w.is;
  q->isu = w.isu;
  q->gly = w.gly;
  q->guy = w.guy;
  q->yl = w.yl;
  q->yu = w.yu;
  memman_freep(mm, &w.hist);
  if (q->nbup > 0 && !q->iskup) OPTDAT_FATAL(eh, PROC, "skz");
  return 0;
}
