/* Certificates that presolve writes when it proves the problem primal
 * infeasible (a Farkas vector: y = slc - suc, A'y + slx - sux = 0 on the
 * active part, bound duals only on sides that exist, a positive bound term
 * blc'slc - buc'suc + blx'slx - bux'sux) or dual infeasible (a ray:
 * A x = xc, x and xc in the recession cones of their bounds, c'x + cc'xc
 * < 0).  Each first zeroes every value array of the solution it writes;
 * entries with |a| <= tolaij count as absent. */
#include <cmath>

#include "optimize/optext.h"
#include "prslv/prslv.h"

namespace {

// Macros rather than functions, so that __LINE__ gives the place of the failing check.
#define CERT_FATAL(pd, proc, ...) sys_fatal((pd)->errhdl, "prlog", proc, __LINE__, __VA_ARGS__)
#define CERT_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

/* Status keys by rule, from the bound key's class (tested in the order
 * fixed, free, a lower side, an upper side only). */
enum { RULE_A, RULE_B, RULE_C, RULE_E };

// The rules differ only for columns or rows that are not fixed: RULE_B marks free ones FREEZERO
// where the others use SUPBAS, and RULE_C gives SUPBAS to anything not fixed.
int rulekey(int rule, int bk) {
  if (bk == OPT_BK_FX) return OPT_SK_FIX;
  if (bk == OPT_BK_FR) return rule == RULE_B ? OPT_SK_FREEZERO : OPT_SK_SUPBAS;
  if (rule == RULE_C) return OPT_SK_SUPBAS;
  if (prslv_haslo(bk)) return OPT_SK_LOW;
  if (prslv_hasup(bk)) return OPT_SK_UPR;
  // Reached only by a key that is neither fixed nor free and has no side according to the two
  // tests above.
  return rule == RULE_A ? OPT_SK_UPR : rule == RULE_B ? OPT_SK_FREEZERO : OPT_SK_SUPBAS;
}

void zero(int n, double *v) {
  for (int k = 0; k < n; ++k) v[k] = 0.0;
}

/* The start of an interior certificate: statuses, every value zeroed, keys
 * by rule, and with byvarlin x = 1.0 on columns that are not linear. */
void itrstart(const prsdat *pd, prsitrsol &r, int prosta, int solsta, int rowrule, int colrule,
              const int32_t *varlin) {
  const int m = pd->numcon, n = pd->numvar;
  r.prosta = prosta;
  r.solsta = solsta;
  zero(m, r.xc), zero(m, r.y), zero(m, r.slc), zero(m, r.suc);
  zero(n, r.xx), zero(n, r.slx), zero(n, r.sux);
  for (int i = 0; i < m; ++i) r.skc[i] = rulekey(rowrule, pd->bkc[i]);
  for (int j = 0; j < n; ++j) {
    r.skx[j] = rulekey(colrule, pd->bkx[j]);
    // Without varlin, xx stays zero everywhere until the caller sets entries.
    if (varlin && varlin[j] == 0) r.xx[j] = 1.0;
  }
}

/* The start of a basic certificate: statuses, every value zeroed, every
 * row basic (with its basis entry when withbasis), column keys by rule. */
void basstart(const prsdat *pd, prsbassol &b, int prosta, int solsta, int colrule,
              bool withbasis) {
  const int m = pd->numcon, n = pd->numvar;
  b.prosta = prosta;
  b.solsta = solsta;
  zero(m, b.xc), zero(m, b.by), zero(m, b.slc), zero(m, b.suc);
  zero(n, b.xx), zero(n, b.slx), zero(n, b.sux);
  // xb is optional and may be null.
  if (b.xb) zero(m, b.xb);
  for (int i = 0; i < m; ++i) {
    b.skc[i] = OPT_SK_BAS;
    // Without withbasis the basis entries keep whatever they held before.
    if (withbasis) {
      b.basis[i].kind = OPT_BAS_CON;
      b.basis[i].index = i;
    }
  }
  for (int j = 0; j < n; ++j) b.skx[j] = rulekey(colrule, pd->bkx[j]);
}

// Uses the magnitude, so negative entries are judged the same way, and an entry exactly at the
// tolerance counts as absent.
bool tiny(const prslvpar *par, double a) { return std::fabs(a) <= par->tolaij; }

/* A row's multiplier w: y = w, on slc when positive, else on suc. */
void dual(double w, double *y, double *slc, double *suc) {
  *y = w;
  // Only one of the two slacks is written. The other must already be zero from the start routine,
  // so that y = slc - suc holds.
  if (w > 0.0)
    *slc = w;
  else
    *suc = -w;
}

}  // namespace

// Builds the Farkas vector for a row whose activity cannot reach one of its sides; lower tells
// which one, as set by prslv_chkconact. The return value is 0 even though the problem is
// infeasible, since that verdict travels in st->prosta.
int prslv_coninfeasax(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                      const int32_t *varlin, int lower, int nz, const int32_t *cols,
                      const double *vals, int i) {
  const char *proc = "prslv_coninfeasax";
  CERT_ASSERT(pd, proc, i >= 0 && i < pd->numcon);
  st->prosta = OPT_PRO_PINFEAS;
  prslv_coninfeasrep(par, pd, st, i, pd->bkc[i], pd->blc[i], pd->buc[i], nz, cols, vals);
  // Example with lower = 1: x1 + 2*x2 >= 10, x1 in [0, 2], x2 in [0, 3]. Here y = 1 and the upper
  // bound duals become 1 and 2, so the bound term is 10 - 1*2 - 2*3 = 2, which is positive.
  const double y = lower ? 1.0 : -1.0;
  // The multiplier needs a finite side to sit on, so a row lacking that side cannot carry this
  // certificate.
  if (lower ? !prslv_haslo(pd->bkc[i]) : !prslv_hasup(pd->bkc[i]))
    CERT_FATAL(pd, proc, "%s", "");
  /* a column whose bound dual needs a side it lacks: the caller's
   * activity bound was wrong */
  auto noside = [&](int j, double a) {
    opt_printvar("", (unsigned)j, 0.0, pd->bkx[j], pd->blx[j], pd->bux[j]);
    CERT_FATAL(pd, proc, "j=%d lower=%d vali[k]=%e", j, lower, a);
  };
  if (sol->hasitr) {
    prsitrsol &r = sol->itr;
    itrstart(pd, r, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_A, RULE_A, varlin);
    if (lower)
      r.skc[i] = OPT_SK_LOW, r.slc[i] = 1.0;
    else
      r.skc[i] = OPT_SK_UPR, r.suc[i] = 1.0;
    r.y[i] = y;
    for (int k = 0; k < nz; ++k) {
      const int j = cols[k];
      const double a = vals[k];
      CERT_ASSERT(pd, proc, j >= 0 && j < pd->numvar);
      // Fixed columns get no bound dual; the column condition is only kept for the remaining ones.
      if (r.skx[j] == OPT_SK_FIX || tiny(par, a)) continue;
      // The bound dual must cancel the row's term: a*y + slx - sux = 0, so a positive v goes on
      // the lower bound and a negative one, with its sign turned, on the upper.
      const double v = -y * a;
      if (v > 0.0) {
        if (!prslv_haslo(pd->bkx[j])) noside(j, a);
        r.skx[j] = OPT_SK_LOW;
        r.slx[j] = v;
      } else {
        if (!prslv_hasup(pd->bkx[j])) noside(j, a);
        r.skx[j] = OPT_SK_UPR;
        r.sux[j] = a * y;
      }
    }
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    // The basic solution repeats the same multipliers, but starts from RULE_B and keeps every row
    // basic with its own basis entry.
    basstart(pd, b, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_B, true);
    if (lower)
      b.slc[i] = 1.0;
    else
      b.suc[i] = 1.0;
    b.by[i] = y;
    for (int k = 0; k < nz; ++k) {
      const int j = cols[k];
      const double a = vals[k];
      if (b.skx[j] == OPT_SK_FIX || tiny(par, a)) continue;
      const double v = -a * y;
      if (v < 0.0) {
        CERT_ASSERT(pd, proc, prslv_hasup(pd->bkx[j]));
        b.skx[j] = OPT_SK_UPR;
        b.sux[j] = a * y;
      } else {
        CERT_ASSERT(pd, proc, prslv_haslo(pd->bkx[j]));
        b.skx[j] = OPT_SK_LOW;
        b.slx[j] = v;
      }
    }
  }
  return 0;
}

// Certificate for a row without active columns, where the row's own side is the whole
// contradiction. The sign of s picks the side: positive uses the lower one, otherwise the upper
// one. No bound duals are needed because no column term has to be cancelled.
void prslv_conemptycert(const prsdat *pd, prssol *sol, prsstat *st, const int32_t *varlin,
                        int i, double s) {
  st->prosta = OPT_PRO_PINFEAS;
  if (sol->hasitr) {
    prsitrsol &r = sol->itr;
    itrstart(pd, r, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_C, RULE_C, varlin);
    // Replaces the key that the start routine gave the row, so the call to itrstart has to come
    // first.
    r.skc[i] = s > 0.0 ? OPT_SK_LOW : OPT_SK_UPR;
    dual(s, &r.y[i], &r.slc[i], &r.suc[i]);
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    // The basic form starts columns from RULE_E, which puts bounded columns at a bound where the
    // interior form leaves them SUPBAS.
    basstart(pd, b, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_E, true);
    dual(s, &b.by[i], &b.slc[i], &b.suc[i]);
  }
}

// Certificate for a singleton row whose implied bound contradicts the column's own. K is the key
// of the implied bounds and U the implied upper one. The caller must have established the
// conflict, as it is not checked again here.
void prslv_consincert(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                      const int32_t *varlin, int i, int j, double a, int K, double U) {
  (void)par;
  st->prosta = OPT_PRO_PINFEAS;
  // Scaling by 1/a makes the column's bound dual exactly 1. For 2x <= 6 with x >= 4, U is 3, so y
  // = -0.5 and v = 1, and the bound term is 4*1 - 6*0.5 = 1. If the column's lower bound does not
  // exceed U, the conflict is taken to be between its upper bound and the implied lower one.
  const double y = prslv_hasup(K) && prslv_haslo(pd->bkx[j]) && pd->blx[j] > U ? -1.0 / a
                                                                               : 1.0 / a;
  const double v = -a * y;
  /* value w > 0 on the lower bound dual, else u on the upper one; the key
   * follows unless it is FX */
  auto side = [](double w, double *sl, double *su, double u, int32_t *sk) {
    if (w > 0.0)
      *sl = w;
    else
      *su = u;
    if (sk && *sk != OPT_SK_FIX) *sk = w > 0.0 ? OPT_SK_LOW : OPT_SK_UPR;
  };
  if (sol->hasitr) {
    prsitrsol &r = sol->itr;
    itrstart(pd, r, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_A, RULE_A, varlin);
    r.y[i] = y;
    side(y, &r.slc[i], &r.suc[i], -y, &r.skc[i]);
    side(v, &r.slx[j], &r.sux[j], a * y, &r.skx[j]);
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    // Rows are set basic, but the basis array itself is not written by this certificate.
    basstart(pd, b, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_A, false);
    b.by[i] = y;
    // A null key pointer leaves the row's status basic while its dual slack is set.
    side(y, &b.slc[i], &b.suc[i], -y, nullptr);
    side(v, &b.slx[j], &b.sux[j], a * y, &b.skx[j]);
  }
}

// Combines two parallel rows with contradictory sides. The multipliers d on i1 and -d/r on i2
// cancel in each column when row i2 is r times row i1, so no bound duals are needed. Example: x +
// y <= 3 and 2x + 2y >= 10 with r = 2 and d = -1 give 0.5 on i2 and a bound term of -3 + 10*0.5 =
// 2.
int prslv_primalinfeasdupcon(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                             const int32_t *varlin, int i1, int i2, int nz, const int32_t *cols,
                             const double *vals, double r, double d) {
  const char *proc = "prslv_primalinfeasdupcon";
  prslv_printdup(par, pd, 1, 1, i1, i2, r);
  prslv_printcon(par, pd, 1, PRSLV_LBL_CURRENT, i1, pd->bkc[i1], pd->blc[i1], pd->buc[i1]);
  prslv_printcon(par, pd, 1, PRSLV_LBL_CURRENT, i2, pd->bkc[i2], pd->blc[i2], pd->buc[i2]);
  prslv_printf(par, pd, 1, "The problem is primal infeasible\n");
  st->prosta = OPT_PRO_PINFEAS;
  /* row i2 takes -d/r on the side that makes its bound term count */
  const double v = -d / r;
  if (sol->hasitr) {
    prsitrsol &s = sol->itr;
    itrstart(pd, s, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_B, RULE_B, varlin);
    dual(d, &s.y[i1], &s.slc[i1], &s.suc[i1]);
    dual(v, &s.y[i2], &s.slc[i2], &s.suc[i2]);
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    basstart(pd, b, OPT_PRO_PINFEAS, OPT_SOL_PINFCER, RULE_B, true);
    dual(d, &b.by[i1], &b.slc[i1], &b.suc[i1]);
    dual(v, &b.by[i2], &b.slc[i2], &b.suc[i2]);
    // Row i2 leaves the basis below and rests at this side, so the side must exist.
    CERT_ASSERT(pd, proc, v > 0.0 ? prslv_haslo(pd->bkc[i2]) : prslv_hasup(pd->bkc[i2]));
    b.skc[i2] = v > 0.0 ? OPT_SK_LOW : OPT_SK_UPR;
    /* the entry of largest magnitude (the first on ties) takes row i2's
     * place in the basis */
    int best = -1;
    double amax = 0.0;
    for (int k = 0; k < nz; ++k) {
      const int j = cols[k];
      // A fixed column or a negligible entry is not accepted as the replacement for row i2.
      if (pd->bkx[j] == OPT_BK_FX || tiny(par, vals[k])) continue;
      if (best < 0 || std::fabs(vals[k]) > amax) best = j, amax = std::fabs(vals[k]);
    }
    CERT_ASSERT(pd, proc, best >= 0);
    // The status and the basis entry must change together: row i2 became nonbasic above, so
    // exactly one column takes its position and the basis keeps numcon entries.
    b.skx[best] = OPT_SK_BAS;
    b.basis[i2].kind = OPT_BAS_VAR;
    b.basis[i2].index = best;
  }
  return 0;
}

// Builds a ray that moves column j by t and lets each active row absorb the change. The tables gly
// and guy name, per row, the absorber for an activity that rises or falls: an index below numcon
// means a row activity, and numcon + q means column q with the coefficient in glyval or guyval.
int prslv_dualinfeasvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st, int j,
                        int nz, const int32_t *rows, const double *vals, double t,
                        const int32_t *gly, const int32_t *guy, const double *glyval,
                        const double *guyval) {
  const char *proc = "prslv_dualinfeasvar";
  const int m = pd->numcon, n = pd->numvar;
  st->prosta = OPT_PRO_DINFEAS;
  prslv_printf(par, pd, 1, "Variable %d makes the problem dual infeasible\n", j + par->indexbase);
  prslv_printvar(par, pd, 2, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
  if (par->loglevel > 1)
    for (int k = 0; k < nz; ++k) {
      const int r = rows[k];
      if (pd->bkc[r] != OPT_BK_FR)
        prslv_printcon(par, pd, 0, PRSLV_LBL_FIXING, r, pd->bkc[r], pd->blc[r], pd->buc[r]);
    }
  // A zero step is no ray, and the choice of absorber below depends on the sign of t*a.
  if (t == 0.0) CERT_FATAL(pd, proc, "%s", "");
  /* the absorber of entry k: its index and coefficient */
  auto absorber = [&](int k, int *p, double *c) {
    const int r = rows[k];
    const double a = vals[k];
    if (t * a > 0.0)
      *p = gly[r], *c = glyval[r];
    else
      *p = guy[r], *c = guyval[r];
    CERT_ASSERT(pd, proc, *p >= 0 && *p < m + n);
  };
  // Rows that are free can take any change, and negligible entries cause none, so neither needs an
  // absorber.
  auto active = [&](int k) { return pd->bkc[rows[k]] != OPT_BK_FR && !tiny(par, vals[k]); };
  if (sol->hasitr) {
    prsitrsol &s = sol->itr;
    itrstart(pd, s, OPT_PRO_DINFEAS, OPT_SOL_DINFCER, RULE_B, RULE_B, nullptr);
    s.xx[j] = t;
    s.skx[j] = OPT_SK_SUPBAS;
    for (int k = 0; k < nz; ++k) {
      if (!active(k)) continue;
      int p;
      double c;
      absorber(k, &p, &c);
      const double a = vals[k];
      if (p < m) {
        s.xc[p] = a * t;
        s.skc[p] = OPT_SK_SUPBAS;
      } else {
        // The absorbing column cancels the move within the row. With a = 2, t = 1 and c = 4 it
        // moves by -0.5, since 2*1 + 4*(-0.5) = 0.
        s.xx[p - m] = -a * t / c;
        s.skx[p - m] = OPT_SK_SUPBAS;
      }
    }
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    basstart(pd, b, OPT_PRO_DINFEAS, OPT_SOL_DINFCER, RULE_B, true);
    b.xx[j] = t;
    b.skx[j] = OPT_SK_SUPBAS;
    for (int k = 0; k < nz; ++k) {
      if (!active(k)) continue;
      const int r = rows[k];
      const double a = vals[k];
      int p;
      double c;
      absorber(k, &p, &c);
      // Tested before the split on p, so the tables must hold a nonzero coefficient even where the
      // absorber is a row activity.
      if (c == 0.0)
        CERT_FATAL(pd, proc, t * a > 0.0 ? "gly p: %d aip: %e i: %d\n" : "guy p: %d aip: %e i: %d\n",
                   p, c, r);
      if (p < m) {
        b.xc[p] = a * t;
      } else if (b.skx[p - m] != OPT_SK_BAS) {
        // The absorbing column becomes basic in this row's position and the row goes to one of its
        // sides. A column that is already basic is not entered a second time, so the first row to
        // name it keeps it.
        const int bk = pd->bkc[r];
        b.skc[r] = bk == OPT_BK_FX ? OPT_SK_FIX : prslv_haslo(bk) ? OPT_SK_LOW : OPT_SK_UPR;
        b.xx[p - m] = -a * t / c;
        prslv_printf(par, pd, 1, "i: %d p: %d %e %e %e %e\n", r, p - m, b.xx[p - m], a, c, t);
        b.skx[p - m] = OPT_SK_BAS;
        b.basis[r].kind = OPT_BAS_VAR;
        b.basis[r].index = p - m;
      }
    }
  }
  return 0;
}

// Uses two parallel columns to form a ray: moving j1 by t and j2 by -r*t leaves the row activities
// unchanged when column j1 is r times column j2. With r = 2 and t = 1 the moves are 1 and -2. The
// caller picks t so that the cost falls along the ray.
int prslv_dualinfeasdupvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                           const int32_t *varlin, int j1, int j2, int nz, const int32_t *rows,
                           double r, double t) {
  const char *proc = "prslv_dualinfeasdupvar";
  st->prosta = OPT_PRO_DINFEAS;
  prslv_printdup(par, pd, 1, 0, j1, j2, r);
  prslv_printf(par, pd, 1, "Variable %d and %d makes the problem dual infeasible\n",
               j1 + par->indexbase, j2 + par->indexbase);
  prslv_printvar(par, pd, 1, PRSLV_LBL_CURRENT, j1, pd->bkx[j1], pd->blx[j1], pd->bux[j1]);
  prslv_printvar(par, pd, 1, PRSLV_LBL_CURRENT, j2, pd->bkx[j2], pd->blx[j2], pd->bux[j2]);
  if (sol->hasitr) {
    prsitrsol &s = sol->itr;
    itrstart(pd, s, OPT_PRO_DINFEAS, OPT_SOL_DINFCER, RULE_B, RULE_B, varlin);
    s.xx[j1] = t;
    s.xx[j2] = -r * t;
    s.skx[j1] = s.skx[j2] = OPT_SK_SUPBAS;
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    basstart(pd, b, OPT_PRO_DINFEAS, OPT_SOL_DINFCER, RULE_B, true);
    b.xx[j1] = t;
    b.xx[j2] = -r * t;
    // Only one of the two can be basic, because parallel columns would make the basis singular.
    b.skx[j1] = OPT_SK_BAS;
    b.skx[j2] = OPT_SK_SUPBAS;
    int row = -1;
    // The first row that is not free gives up its basis position to j1; the assertion below fails
    // if the columns touch no such row.
    for (int k = 0; k < nz && row < 0; ++k)
      if (pd->bkc[rows[k]] != OPT_BK_FR) row = rows[k];
    CERT_ASSERT(pd, proc, row >= 0);
    const int bk = pd->bkc[row];
    if (prslv_haslo(bk))
      b.skc[row] = OPT_SK_LOW;
    else if (prslv_hasup(bk))
      b.skc[row] = OPT_SK_UPR;
    else
      CERT_FATAL(pd, proc, "%s", "");
    b.basis[row].kind = OPT_BAS_VAR;
    b.basis[row].index = j1;
  }
  return 0;
}
