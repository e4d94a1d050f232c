/* The dependency pass of presolve: equality rows that are combinations of
 * other equality rows (over the columns not fixed) are freed when their
 * right-hand side agrees, and prove the problem infeasible when it does
 * not; then a square block of equality rows whose columns the basis of
 * the check determines alone fixes those columns. */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "pivot/basord.h"
#include "pivot/lindep.h"
#include "prslv/prslv_lindep.h"

#define PRSLV_FATAL(eh, ...) sys_fatal((eh), "prslv", __func__, __LINE__, __VA_ARGS__)

namespace {

constexpr const char *DEP_LABEL = "Check for linear dependencies";
constexpr const char *BLK_LABEL = "Primal block check";

inline bool linear_eq(const prsdat *pd, const int32_t *conlin, int i) {
  return conlin[i] != 0 && pd->bkc[i] == OPT_BK_FX;
}

/* s = -A'y over all columns. */
void reduced_costs(const prsdat *pd, const double *y, double *s) {
  const spmat *a = pd->a;
  for (int j = 0; j < pd->numvar; ++j) {
    double v = 0.0;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) v += a->val[k] * y[a->sub[k]];
    s[j] = -v;
  }
}

/* The bound duals of y and s, common to both certificates. */
void put_duals(int m, int n, const double *y, const double *s, double *slc, double *suc,
               double *slx, double *sux) {
  // Splits each value into two nonnegative parts whose difference gives it back: y = -2 becomes
  // slc = 0 and suc = 2.
  for (int i = 0; i < m; ++i) {
    slc[i] = std::max(y[i], 0.0);
    suc[i] = std::max(-y[i], 0.0);
  }
  for (int j = 0; j < n; ++j) {
    slx[j] = std::max(s[j], 0.0);
    sux[j] = std::max(-s[j], 0.0);
  }
}

void put_primal(const prsdat *pd, const int32_t *varlin, double *xc, double *xx) {
  for (int i = 0; i < pd->numcon; ++i) xc[i] = 0.0;
  for (int j = 0; j < pd->numvar; ++j) xx[j] = varlin[j] ? 0.0 : 1.0;
}

/* Key and bound dual of column j of the dependency certificate; a
 * two-sided column goes to its upper side when s < 0 (s <= 0 when
 * zeroupper). */
void depcert_col(int k, double s, bool zeroupper, int32_t *sk, double *sl, double *su) {
  *sl = *su = 0.0;
  // zeroupper settles the tie: a two-sided column with s = 0 goes to its upper side in the basic
  // certificate and to its lower side in the interior one.
  const bool up = s < 0.0 || (zeroupper && s == 0.0);
  if (k == OPT_BK_FX) {
    *sk = OPT_SK_FIX;
    // A fixed column can carry a dual of either sign: s = 3 gives sl = 3, and s = -3 gives su = 3.
    if (s > 0) *sl = s;
    else *su = -s;
  } else if (prslv_haslo(k) && prslv_hasup(k)) {
    *sk = up ? OPT_SK_UPR : OPT_SK_LOW;
    if (up) *su = -s;
    else *sl = s;
  } else if (prslv_haslo(k)) {
    *sk = OPT_SK_LOW;
    *sl = s;
  } else if (prslv_hasup(k)) {
    *sk = OPT_SK_UPR;
    *su = -s;
  } else {
    *sk = OPT_SK_SUPBAS;
  }
}

/* The certificate of the dependent rows: y with y'A = 0 on the columns
 * not fixed and y'b > 0. */
void depcert(const prsdat *pd, prssol *sol, const int32_t *varlin, const double *y,
             const double *s) {
  const int m = pd->numcon, n = pd->numvar;
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    b.prosta = OPT_PRO_PINFEAS;
    b.solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
    put_primal(pd, varlin, b.xc, b.xx);
    // The basic certificate puts all columns at zero, while the interior one keeps the 1.0 that
    // put_primal gives the columns that are not linear.
    for (int j = 0; j < n; ++j) b.xx[j] = 0.0;
    for (int i = 0; i < m; ++i) {
      b.by[i] = y[i];
      // With every row basic and no column given the basic key, the basis has exactly m members,
      // the number prslv_final insists on.
      b.skc[i] = OPT_SK_BAS;
      b.slc[i] = std::max(y[i], 0.0);
      b.suc[i] = y[i] > 0 ? 0.0 : -y[i];
    }
    for (int j = 0; j < n; ++j)
      depcert_col(pd->bkx[j], s[j], true, &b.skx[j], &b.slx[j], &b.sux[j]);
  }
  if (sol->hasitr) {
    prsitrsol &t = sol->itr;
    t.prosta = OPT_PRO_PINFEAS;
    t.solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
    put_primal(pd, varlin, t.xc, t.xx);
    for (int i = 0; i < m; ++i) {
      const int k = pd->bkc[i];
      t.y[i] = y[i];
      const bool fx = k == OPT_BK_FX;
      t.slc[i] = fx ? std::max(y[i], 0.0) : 0.0;
      t.suc[i] = fx && y[i] <= 0 ? -y[i] : 0.0;
      t.skc[i] = fx               ? OPT_SK_FIX
                 : prslv_haslo(k) ? OPT_SK_LOW
                 : prslv_hasup(k) ? OPT_SK_UPR
                                  : OPT_SK_SUPBAS;
    }
    for (int j = 0; j < n; ++j)
      depcert_col(pd->bkx[j], s[j], false, &t.skx[j], &t.slx[j], &t.sux[j]);
  }
}

/* Status key of an item of the block certificate. */
int blk_key(int bk, double sl, double su, double tols, bool basic) {
  // The side with a dual above tols decides, lower before upper. A two-sided item with sl = 0 and
  // su = 0.5 is at its upper bound; with both duals zero it is superbasic in the interior
  // certificate, but at its lower bound in the basic one.
  if (bk == OPT_BK_FX) return OPT_SK_FIX;
  if (prslv_haslo(bk) && sl > tols) return OPT_SK_LOW;
  if (prslv_hasup(bk) && su > tols) return OPT_SK_UPR;
  if (!basic) return OPT_SK_SUPBAS;
  return prslv_haslo(bk) ? OPT_SK_LOW : prslv_hasup(bk) ? OPT_SK_UPR : OPT_SK_SUPBAS;
}

/* One part of the block certificate. */
void blkcert_part(const prslvpar *par, const prsdat *pd, const int32_t *varlin, const double *y,
                  const double *s, bool basic, int32_t *prosta, int32_t *solsta, int32_t *skc,
                  int32_t *skx, double *xc, double *xx, double *yout, double *slc, double *suc,
                  double *slx, double *sux) {
  const int m = pd->numcon, n = pd->numvar;
  *prosta = OPT_PRO_PINFEAS;
  *solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
  put_primal(pd, varlin, xc, xx);
  // The duals must be in place before the keys are chosen, because blk_key reads them.
  put_duals(m, n, y, s, slc, suc, slx, sux);
  for (int i = 0; i < m; ++i) {
    yout[i] = y[i];
    skc[i] = blk_key(pd->bkc[i], slc[i], suc[i], par->tols, basic);
  }
  for (int j = 0; j < n; ++j) skx[j] = blk_key(pd->bkx[j], slx[j], sux[j], par->tols, basic);
}

void blkcert(const prslvpar *par, const prsdat *pd, prssol *sol, const int32_t *varlin,
             const basis *bas, const double *y, const double *s) {
  if (sol->hasitr) {
    prsitrsol &t = sol->itr;
    blkcert_part(par, pd, varlin, y, s, false, &t.prosta, &t.solsta, t.skc, t.skx, t.xc, t.xx,
                 t.y, t.slc, t.suc, t.slx, t.sux);
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    blkcert_part(par, pd, varlin, y, s, true, &b.prosta, &b.solsta, b.skc, b.skx, b.xc, b.xx,
                 b.by, b.slc, b.suc, b.slx, b.sux);
    // The keys chosen from the duals are overwritten for the members of the basis: entry i names a
    // column when it is structural, and otherwise the row whose artificial it holds.
    for (int i = 0; i < pd->numcon; ++i) {
      if (bas[i].vt == PIV_STR) b.skx[bas[i].j] = OPT_SK_BAS;
      else b.skc[bas[i].j] = OPT_SK_BAS;
    }
  }
}

}  // namespace

// Looks for equality rows that determine their basic columns without help from the rest. Those
// columns are fixed at their basic values if all values respect their bounds; if one does not, the
// problem is infeasible and a certificate is computed from the basis. Returns 0, a nonzero result
// of prslv_blkfix, 1 when memory or workspace ran out, or 22 when the basis cannot be factored at
// full rank.
int prslv_chkpriblk(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
                    int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                    int32_t *nciuax, double *lax, double *uax, spmat *at, basis *bas,
                    const double *xb, int *nfixvar, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork) {
  prslv_tracebegin(par, pd, BLK_LABEL);
  cputimer t0;
  timeext_start(&t0);
  const int m = pd->numcon, n = pd->numvar, mn = std::max(m, n);
  errhdl *eh = pd->errhdl;
  *nfixvar = 0;
  int nr = 0;
  for (int i = 0; i < m; ++i) nr += linear_eq(pd, conlin, i);
  syserr_chkworkspace(eh, "prslv", __func__, __LINE__, 1, 0,
                      2 * (int64_t)m + mn + 11 * (int64_t)nr + 2, iwsize);
  syserr_chkworkspace(eh, "prslv", __func__, __LINE__, 0, 1, (int64_t)n + 2 * (int64_t)nr,
                      dwsize);
  // flag has max(m, n) places because it serves twice: first as a mark per column, later as a list
  // of rows.
  int *rowpos = iwork, *rowlist = rowpos + m, *flag = rowlist + m, *rest = flag + mn;
  const int restsz = iwsize - 2 * m - mn;
  double *x = dwork, *drest = dwork + n;
  const int drestsz = dwsize - n;

  ivec_zero(n, flag);
  for (int j = 0; j < n; ++j) x[j] = 0.0;
  for (int i = 0; i < m; ++i)
    if (bas[i].vt == PIV_STR) {
      flag[bas[i].j] = 1;
      x[bas[i].j] = xb[i];
    }
  int back = m, nlead = 0;
  nr = 0;
  for (int i = 0; i < m; ++i) {
    if (!linear_eq(pd, conlin, i)) {
      rowlist[--back] = i;
      continue;
    }
    rowlist[nr] = i;
    // A row is determined when each of its columns is fixed or basic. The swap keeps such rows at
    // the front of rowlist: if row 0 is not determined and row 1 is, the list 0, 1 becomes 1, 0
    // and nlead is 1.
    bool determined = true;
    for (int k = at->ptrb[i]; k < at->ptre[i] && determined; ++k) {
      const int j = at->sub[k];
      determined = pd->bkx[j] == OPT_BK_FX || flag[j];
    }
    if (determined) std::swap(rowlist[nr], rowlist[nlead++]);
    ++nr;
  }
  // rowpos is the inverse of rowlist, so it can be filled only after the last swap.
  for (int k = 0; k < m; ++k) rowpos[rowlist[k]] = k;
  int csze = 0;
  // The column marks are no longer needed and flag is overwritten with the rows whose basis entry
  // is a column or the artificial of an equality row.
  for (int i = 0; i < m; ++i)
    if (bas[i].vt == PIV_STR || rowpos[bas[i].j] < nr) flag[csze++] = i;
  const int blksze = basord_blkupr(eh, m, n, nr, nlead, rowpos, rowlist, csze, flag, at, pd->a,
                                   bas, restsz, rest);
  prslv_printf(par, pd, 2, "Number of equalities   : %-d\n", nr);
  prslv_printf(par, pd, 2, "Number active variables: %-d\n", csze);
  prslv_printf(par, pd, 2, "Block size             : %-d\n", blksze);

  int result = 0;
  if (blksze > 0) {
    // The block is the tail of the equality rows. With nr = 5 and blksze = 2 it is rowlist[3] and
    // rowlist[4]. Its columns occupy the front of rest, so later users of rest must start behind
    // them.
    const int32_t *rows = rowlist + nr - blksze;
    int32_t *vars = rest;
    bool feasible = true, intkey = false;
    for (int t = 0; t < blksze; ++t) {
      const basis &e = bas[rows[t]];
      if (e.vt != PIV_STR) PRSLV_FATAL(eh, "%s", "");
      const int j = e.j, k = pd->bkx[j];
      vars[t] = j;
      // One integer column keeps the whole block from being fixed, though the bounds are still
      // tested. The loop runs on after a violation so that each offending column is reported.
      intkey = intkey || prslv_intkey(k);
      if ((prslv_haslo(k) && x[j] < pd->blx[j] - par->tolx) ||
          (prslv_hasup(k) && x[j] > pd->bux[j] + par->tolx)) {
        prslv_infeasvar(par, pd, st, j, OPT_BK_FX, x[j], x[j]);
        feasible = false;
      }
    }
    if (feasible && !intkey) {
      result = prslv_blkfix(par, pd, connz, varnz, ncilax, nciuax, lax, uax, blksze, rows, vars, x);
      if (result == 0) *nfixvar = blksze;
    } else if (!feasible) {
      // Infeasibility is settled before the certificate is attempted, so prosta stays set even if
      // the factorization fails and no certificate is written.
      st->prosta = OPT_PRO_PINFEAS;
      lufactor *lf = nullptr;
      if (lu_make(pd->memman, eh, nr, nr, &lf)) {
        result = 1;
      } else {
        int f = pivlp_factor1(eh, m, nr, rowlist, rowpos, pd->a, 0, bas, lf, restsz - blksze,
                              rest + blksze, drestsz, drest);
        int rank = 0;
        if (!f) lu_getrank(lf, &rank);
        if (f == 9) result = 1;
        else if (f || rank < nr) result = 22;
        else {
          /* d: -1 below the lower bound, +1 above the upper, at the rows of
           * the block columns; y solves B'y = d */
          double *d = drest, *w = drest + nr, *y = nullptr, *s = nullptr;
          for (int q = 0; q < 2 * nr; ++q) drest[q] = 0.0;
          for (int t = 0; t < blksze; ++t) {
            const int j = vars[t], k = pd->bkx[j], q = rowpos[rows[t]];
            // d is indexed by position in rowlist, not by row number. A value of -0.5 under a
            // lower bound of 0 gives -1, 5 over an upper bound of 4 gives +1, and columns within
            // their bounds keep 0.
            if (prslv_haslo(k) && x[j] < pd->blx[j] - par->tolx) d[q] = -1.0;
            else if (prslv_hasup(k) && x[j] > pd->bux[j] + par->tolx) d[q] = 1.0;
          }
          lu_btran(lf, d, w);
          // d and w already use up the 2nr doubles demanded beyond x, so y and s get memory of
          // their own.
          if (memman_alloc0(pd->memman, &y, m) && memman_alloc0(pd->memman, &s, n)) {
            for (int i = 0; i < m; ++i) y[i] = 0.0;
            for (int q = 0; q < nr; ++q) y[rowlist[q]] = w[q];
            // Since B'y = d, a basic column gets s = -d. The column at -0.5 under its lower bound
            // 0 has d = -1 and hence s = 1, which put_duals turns into a lower bound dual, the
            // bound it breaks.
            reduced_costs(pd, y, s);
            blkcert(par, pd, sol, varlin, bas, y, s);
          } else {
            result = 1;
          }
          memman_freep(pd->memman, &y);
          memman_freep(pd->memman, &s);
        }
        lu_free(&lf);
      }
    }
  }
  prslv_traceend(par, pd, BLK_LABEL, result, &t0);
  return result;
}

// Splits off the linear equality rows and the columns not fixed, lets lindep_check1 find the
// dependent rows, then frees or refutes each of them, and goes on to the block check if nothing
// was refuted. *done drops to 0 when freeing a row returned 1, or when the block check returned 1
// with no column fixed and no infeasibility found. *colchg tells that column counts may have
// changed.
int prslv_chklinblkcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                       int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                       int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, spmat *at,
                       int *nfixvar, int *colchg, int *done, int iwsize, int32_t *iwork,
                       int dwsize, double *dwork) {
  prslv_tracebegin(par, pd, DEP_LABEL);
  cputimer t0;
  timeext_start(&t0);
  ++st->lindepruns;
  *done = 1;
  *nfixvar = 0;
  *colchg = 0;
  const int m = pd->numcon, n = pd->numvar;
  errhdl *eh = pd->errhdl;
  if (m == 0) {
    prslv_traceend(par, pd, DEP_LABEL, 0, &t0);
    return 0;
  }
  syserr_chkworkspace(eh, "prslv", __func__, __LINE__, 1, 0,
                      3 * (int64_t)m + 2 * (int64_t)n + lindep_iwsze(m, n), iwsize);
  syserr_chkworkspace(eh, "prslv", __func__, __LINE__, 0, 1, 5 * (int64_t)m + n, dwsize);
  int *rowpos = iwork, *rowlist = rowpos + m, *colpos = rowlist + m, *collist = colpos + n;
  int *deplist = collist + n, *irest = deplist + m;
  const int irestsz = iwsize - 3 * m - 2 * n;
  // Behind rhs, xb and yd at least 2m + n doubles remain. That covers y and s of the certificate
  // (m + n) as well as the block check, which asks for n + 2nr with nr at most m.
  double *rhs = dwork, *xb = rhs + m, *yd = xb + m, *drest = yd + m;
  const int drestsz = dwsize - 3 * m;

  // Equality rows fill rowlist from the front and the others from the back, so one pass yields
  // both groups and the first nr places are the rows to check. The columns are split the same way.
  int nr = 0, nc = 0, back = m;
  for (int i = 0; i < m; ++i) {
    rhs[i] = 0.0;
    if (linear_eq(pd, conlin, i)) {
      rowlist[nr++] = i;
      rhs[i] = pd->blc[i];
    } else {
      rowlist[--back] = i;
    }
  }
  back = n;
  for (int j = 0; j < n; ++j) {
    if (pd->bkx[j] != OPT_BK_FX) collist[nc++] = j;
    else collist[--back] = j;
  }
  for (int k = 0; k < m; ++k) rowpos[rowlist[k]] = k;
  for (int k = 0; k < n; ++k) colpos[collist[k]] = k;

  basis *bas = nullptr;
  if (!memman_alloc0(pd->memman, &bas, std::max(m, 1))) {
    prslv_traceend(par, pd, DEP_LABEL, 1, &t0);
    return 1;
  }
  // The check starts from a basis of artificials, one per row; a row found dependent must still
  // hold its own artificial at the end, which is tested below.
  for (int i = 0; i < m; ++i) bas[i] = basis{PIV_ART, i};
  const double tolres = std::max(par->tolx, par->tollindep);
  int numdep = 0;
  int result = lindep_check1(pd->memman, eh, par->loglevel >= 6 ? 10 : 0, par->tolaij,
                             par->tollindep, tolres, m, n, &nr, &nc, rowpos, rowlist, colpos,
                             collist, at, pd->a, rhs, bas, xb, yd, &numdep, deplist, nullptr,
                             irestsz, irest, drestsz, drest);
  if (result == 0) {
    /* the multipliers must annihilate the columns not fixed before any row
     * is touched; otherwise the check counts as not done */
    double *s = drest;
    // For a column that is not fixed, s_j should vanish. A leftover such as 0.001 means the
    // multipliers prove nothing, so the result is discarded before a row is freed.
    reduced_costs(pd, yd, s);
    for (int j = 0; j < n && result == 0; ++j)
      if (pd->bkx[j] != OPT_BK_FX && std::fabs(s[j]) > 1.0e-6) result = 10;
  }
  if (result == 0) {
    prslv_printf(par, pd, 2, "Number of linearly dependent constraints: %-10d\n", numdep);
    st->lindepnum += numdep;
    int last = 0;
    // A refuted row does not end the loop, so each contradiction among the dependent rows is
    // reported; only a failed reduction stops it.
    for (int d = 0; d < numdep && last == 0; ++d) {
      const int i = deplist[d];
      if (bas[i].vt != PIV_ART || bas[i].j != i) {
        printf("\ni=%d  basis[i].vt=%d  basis[i].j=%d", i, bas[i].vt, bas[i].j);
        PRSLV_FATAL(eh, "%s", "");
      }
      const int b = at->ptrb[i], nz = at->ptre[i] - b;
      for (int k = b; k < b + nz; ++k) {
        const int j = at->sub[k];
        // A column whose single entry lies in this row is left empty once the row goes. This is
        // tested before prslv_confree, which is handed the counts to update.
        if (pd->bkx[j] != OPT_BK_FX && varlin[j] && varnz[j] == 1) *colchg = 1;
      }
      const double r = std::fabs(xb[i]);
      // xb[i] is the value left on the row's artificial. Given x + y = 2, the row 2x + 2y = 4
      // leaves 0 and is freed, while 2x + 2y = 5 leaves 1 and proves infeasibility.
      if (r <= tolres) {
        int nnew = 0;
        last = prslv_confree(par, pd, conlin, connz, varnz, i, nz, at->sub + b, at->val + b,
                             &nnew, nullptr, nullptr, nullptr);
        if (nnew > 0) *colchg = 1;
      } else {
        prslv_coninfeasrep(par, pd, st, i, OPT_BK_FX, 0.0, -r, nz, at->sub + b, at->val + b);
        st->prosta = OPT_PRO_PINFEAS;
      }
    }
    *done = last == 1 ? 0 : 1;
    result = last;
    if (st->prosta == OPT_PRO_PINFEAS) {
      double *y = drest, *s = drest + m;
      // Rows that are no longer equalities, such as those just freed, may not carry a multiplier,
      // so s is computed again from the trimmed y.
      for (int i = 0; i < m; ++i) y[i] = pd->bkc[i] == OPT_BK_FX ? yd[i] : 0.0;
      reduced_costs(pd, y, s);
      depcert(pd, sol, varlin, y, s);
    } else if (last == 0 && st->prosta == 0) {
      // The block check lays out iwork afresh, so rowlist, deplist and the other integer lists are
      // lost from here on. bas and xb survive, because it gets only the doubles behind yd.
      result = prslv_chkpriblk(par, pd, sol, st, conlin, varlin, connz, varnz, ncilax, nciuax,
                               lax, uax, at, bas, xb, nfixvar, iwsize, iwork, drestsz, drest);
      if (result == 1 && *nfixvar == 0 && st->prosta == 0) *done = 0;
    }
  } else if (result == 1) {
    *done = 1;
  } else {
    // Rejected multipliers (10) are no error and the caller sees 0; any other code is passed on.
    prslv_printf(par, pd, 1, "Did not perform the check (%d).\n", result);
    if (result == 10) result = 0;
  }
  memman_freep(pd->memman, &bas);
  timeext_addelapsed(&st->tmelindep, nullptr, &t0);
  prslv_traceend(par, pd, DEP_LABEL, result, &t0);
  return result;
}
