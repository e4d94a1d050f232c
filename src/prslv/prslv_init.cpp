/*
 * Builds the state the reductions start from: entry counts, activity bounds, linearity flags, the
 * problem class and a row-wise copy of the matrix. prslv_init does this in one sweep over the data
 * and then hands over to prslv_initclean, which settles bounds that cross or coincide and records
 * the free rows. The clean-up changes the counts and activities it is given, so they must be
 * complete before it runs. If it finds crossing bounds, it also writes the certificate into the
 * solution parts.
 */
#include <algorithm>
#include <cmath>

#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

#define INIT_FATAL(pd, ...) sys_fatal((pd)->errhdl, "reduce", "prslv_init", __LINE__, __VA_ARGS__)

/* Repeats a reduction while it finds no room on the stack and the stack
 * grows; 1 when a growth fails. */
template <typename F>
int withroom(prsdat *pd, F op) {
  // Any nonzero result is taken as a shortage and op is run again from its start, so op must leave
  // the problem unchanged when it reports one.
  while (op())
    if (prslv_growstack(pd)) return 1;
  return 0;
}

// With tol = 1e-6, the bounds 3 and 2 cross, while a lower bound of 1 over an upper bound of 1 -
// 1e-9 does not and is left to be treated as coinciding.
bool crossing(int bk, double bl, double bu, double tol) {
  return opt_twosided(bk) && bk != OPT_BK_FX && bu < bl - tol;
}

/* Status key of an item outside a crossing certificate. */
int boundkey(int bk) {
  if (bk == OPT_BK_FX) return OPT_SK_FIX;
  if (prslv_haslo(bk)) return OPT_SK_LOW;
  if (prslv_hasup(bk)) return OPT_SK_UPR;
  return OPT_SK_SUPBAS;
}

void zero(int n, double *v) {
  for (int k = 0; k < n; ++k) v[k] = 0.0;
}

/* The certificate of rows and columns whose bounds cross: key 6 and both
 * bound duals 1.0 on them, y = 0, everything else zero. */
void crossingcert(const prslvpar *par, const prsdat *pd, prssol *sol, int probkind) {
  const int m = pd->numcon, n = pd->numvar;
  const double tol = par->tolx;
  if (sol->hasitr) {
    prsitrsol &r = sol->itr;
    // The status is cleared first and set again only when a crossing pair is found, so zeroed
    // vectors are not presented as a certificate.
    r.prosta = OPT_PRO_UNK;
    r.solsta = OPT_SOL_UNK;
    bool found = false;
    zero(m, r.xc), zero(m, r.y), zero(m, r.slc), zero(m, r.suc);
    zero(n, r.xx), zero(n, r.slx), zero(n, r.sux);
    for (int i = 0; i < m; ++i)
      if (crossing(pd->bkc[i], pd->blc[i], pd->buc[i], tol)) {
        r.skc[i] = OPT_SK_INF;
        // Equal duals cancel, which fits y = 0, and what remains is bl - bu: bounds 3 and 2 give 3
        // - 2 = 1 > 0, the proof that no value fits between them.
        r.slc[i] = r.suc[i] = 1.0;
        found = true;
      }
    for (int j = 0; j < n; ++j)
      if (crossing(pd->bkx[j], pd->blx[j], pd->bux[j], tol)) {
        r.skx[j] = OPT_SK_INF;
        r.slx[j] = r.sux[j] = 1.0;
        found = true;
      }
    if (found) {
      r.prosta = OPT_PRO_PINFEAS;
      r.solsta = OPT_SOL_PINFCER;
      // Only keys still unknown are filled in, so the caller must have reset all of them
      // beforehand; prslv_initclean does that just before the call.
      for (int i = 0; i < m; ++i)
        if (r.skc[i] == OPT_SK_UNK) r.skc[i] = boundkey(pd->bkc[i]);
      for (int j = 0; j < n; ++j)
        if (r.skx[j] == OPT_SK_UNK) r.skx[j] = boundkey(pd->bkx[j]);
    }
  }
  if (sol->hasbas && probkind == OPT_PT_LP) {
    prsbassol &b = sol->bas;
    bool found = false;
    zero(m, b.xc), zero(m, b.by), zero(m, b.slc), zero(m, b.suc);
    zero(n, b.xx), zero(n, b.slx), zero(n, b.sux);
    for (int i = 0; i < m; ++i)
      if (crossing(pd->bkc[i], pd->blc[i], pd->buc[i], tol)) {
        b.slc[i] = b.suc[i] = 1.0;
        found = true;
      }
    for (int j = 0; j < n; ++j)
      if (crossing(pd->bkx[j], pd->blx[j], pd->bux[j], tol)) {
        b.skx[j] = OPT_SK_INF;
        b.slx[j] = b.sux[j] = 1.0;
        found = true;
      }
    if (found) {
      b.prosta = OPT_PRO_PINFEAS;
      b.solsta = OPT_SOL_PINFCER;
      // A basic solution needs m basic items, so all rows are made basic and a crossing row shows
      // up through its two duals alone.
      for (int i = 0; i < m; ++i) b.skc[i] = OPT_SK_BAS;
      for (int j = 0; j < n; ++j)
        if (b.skx[j] == OPT_SK_UNK) b.skx[j] = boundkey(pd->bkx[j]);
    }
  }
}

}  // namespace

// The fixed key is tested ahead of the two-sided one, so a fixed item is not counted as ranged. A
// key that fits no class adds to the total alone.
void prslv_countkeys(int num, const int32_t *bk, prsclass *c) {
  *c = prsclass{};
  c->total = num;
  for (int k = 0; k < num; ++k) {
    const int key = bk[k];
    if (key == OPT_BK_FR)
      c->nfree += 1;
    else if (key == OPT_BK_FX)
      c->nfixed += 1;
    else if (opt_twosided(key))
      c->nranged += 1;
    else if (prslv_haslo(key))
      c->nlower += 1;
    else if (prslv_hasup(key))
      c->nupper += 1;
  }
}

// Returns 0, 1 when the reduction stack could not grow, or 11 when the structure callback failed.
// After 11 the clean-up is skipped and the columns of quadratic terms are not flagged, so the
// flags are then incomplete.
int prslv_init(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
               int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
               int32_t *nciuax, double *lax, double *uax, spmat *at, int iwsize,
               int32_t *iwork) {
  prslv_tracebegin(par, pd, "Initialize");
  const int m = pd->numcon, n = pd->numvar;
  const int64_t need = std::max<int64_t>(2 * (int64_t)n, (int64_t)m + n);
  if (iwsize < need) syserr_workspace(pd->errhdl, "reduce", "prslv_init", 1, 0, need, iwsize);
  spmat *a = pd->a;

  /* statistics before */
  prslv_resetstat(st);
  if (sol->hasitr) sol->itr.prosta = OPT_PRO_UNK;
  if (sol->hasbas) sol->bas.prosta = OPT_PRO_UNK;
  prslv_countkeys(m, pd->bkc, &st->conbefore);
  prslv_countkeys(n, pd->bkx, &st->varbefore);
  st->nzbefore = spmat_getnnz(a);

  /* counts and activity bounds */
  for (int i = 0; i < m; ++i) connz[i] = ncilax[i] = nciuax[i] = 0, lax[i] = uax[i] = 0.0;
  // Each entry adds its column's range to its row. For x + 2y with x in [0, 4] and y >= 1, the
  // lower activity is 0 + 2 = 2 with no infinite part, while the upper one has one infinite part,
  // counted in nciuax instead of being added to uax.
  for (int j = 0; j < n; ++j) {
    const int len = a->ptre[j] - a->ptrb[j];
    varnz[j] = len;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      connz[i] += 1;
      prslv_contrib(1, pd->bkx[j], pd->blx[j], pd->bux[j], a->val[k], i, ncilax, nciuax, lax,
                    uax);
    }
  }

  /* linear flags */
  if (pd->qoptrb < pd->qoptre) st->probkind = OPT_PT_QP;
  for (int j = 0; j < n; ++j) varlin[j] = 1;
  for (int i = 0; i < m; ++i) {
    conlin[i] = 1;
    if (pd->qcptrb && pd->qcptre[i] > pd->qcptrb[i]) {
      // The row is marked as not linear even when it is free, but a free row raises the problem
      // class only if it has a coefficient in cc.
      conlin[i] = 0;
      if (pd->bkc[i] != OPT_BK_FR)
        st->probkind = std::max<int32_t>(st->probkind, OPT_PT_QCQP);
      else if (pd->cc[i] != 0.0)
        st->probkind = std::max<int32_t>(st->probkind, OPT_PT_QP);
    }
  }
  int result = 0;
  if (pd->nlstructfunc) {
    int nz = 0;
    int r = pd->nlstructfunc(pd->nlhandle, &nz, iwork, m, nullptr, nullptr, nullptr, 0, 0,
                             nullptr, 0, nullptr, nullptr, nullptr);
    if (r == 0 && nz > 0) {
      /* a nonlinear objective: no longer a linear problem */
      st->probkind = std::max<int32_t>(st->probkind, OPT_PT_LCCP);
      for (int k = 0; k < nz; ++k) varlin[iwork[k]] = 0;
    }
    // iwork is reused for each row's column list, so the list must be consumed before the next
    // call. The first nonzero answer ends the loop.
    for (int i = 0; i < m && r == 0; ++i) {
      int isnl = 0, cnt = 0;
      r = pd->nlstructfunc(pd->nlhandle, nullptr, nullptr, i, &isnl, &cnt, iwork, 0, 0, nullptr,
                           0, nullptr, nullptr, nullptr);
      if (r != 0 || !isnl) continue;
      conlin[i] = 0;
      const bool freerow = pd->bkc[i] == OPT_BK_FR;
      if (!freerow || pd->cc[i] != 0.0) {
        for (int k = 0; k < cnt; ++k) varlin[iwork[k]] = 0;
        // A free row matters only through its coefficient in cc and lifts the class to at least
        // LCCP; a row with bounds sets GCCP outright.
        st->probkind = freerow ? std::max<int32_t>(st->probkind, OPT_PT_LCCP) : OPT_PT_GCCP;
      }
    }
    if (r != 0) result = 11;
  }
  for (int c = 0; c < pd->numcone; ++c)
    for (int k = pd->conestart[c]; k < pd->coneend[c]; ++k) varlin[pd->conesub[k]] = 0;

  /* rows of at, and of every column of a, in ascending order */
  if (!spmat_transpose(a, nullptr, 0, 0, &at) || !spmat_transpose(at, nullptr, 0, 0, &a))
    INIT_FATAL(pd, "Could not transpose");

  // The clean-up reads whole rows from at, so the transposition has to come first.
  if (result == 0)
    result = prslv_initclean(par, pd, sol, st, conlin, varlin, connz, varnz, ncilax, nciuax,
                             lax, uax, at);

  /* columns of quadratic terms that count */
  if (result != 11) {
    // Both columns of a term are flagged. A quadratic row that is free and has no coefficient in
    // cc restricts nothing, so it flags no column here.
    for (int k = pd->qoptrb; k < pd->qoptre; ++k) varlin[pd->qsubi[k]] = varlin[pd->qsubj[k]] = 0;
  if (pd->qcptrb)
    for (int i = 0; i < m; ++i)
      if (conlin[i] == 0 && (pd->bkc[i] != OPT_BK_FR || pd->cc[i] != 0.0))
        for (int k = pd->qcptrb[i]; k < pd->qcptre[i]; ++k)
          varlin[pd->qsubi[k]] = varlin[pd->qsubj[k]] = 0;
  }

  prslv_traceend(par, pd, "Initialize", result, nullptr);
  return result;
}

// Works through the rows, then the columns, then the free rows, and each pass stops at the first
// failed reduction or as soon as prosta is set. The first two passes and the certificate depend on
// usesimple; recording the free rows does not. A nonzero result means the stack could not grow.
int prslv_initclean(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
                    int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                    int32_t *nciuax, double *lax, double *uax, spmat *at) {
  const int m = pd->numcon, n = pd->numvar;
  const double tol = par->tolx;
  const spmat *a = pd->a;
  int result = 0;
  if (par->usesimple) {
    for (int i = 0; i < m && result == 0 && st->prosta == 0; ++i) {
      const int bk = pd->bkc[i];
      if (!opt_twosided(bk) || bk == OPT_BK_FX) continue;
      if (pd->blc[i] > pd->buc[i] + tol) {
        const int b = at->ptrb[i];
        prslv_coninfeasrep(par, pd, st, i, OPT_BK_BO, pd->blc[i], pd->buc[i], at->ptre[i] - b,
                           at->sub + b, at->val + b);
      } else if (std::fabs(pd->buc[i] - pd->blc[i]) <= tol) {
        // Bounds such as 2 and 2 + 1e-9 turn the row into an equality at its lower bound, 2.
        result = withroom(pd, [&] { return prslv_confix(par, pd, i, pd->blc[i]); });
      }
    }
    for (int j = 0; j < n && result == 0 && st->prosta == 0; ++j) {
      const int bk = pd->bkx[j];
      const int b = a->ptrb[j], len = a->ptre[j] - b;
      bool fix = false;
      if (bk == OPT_BK_FX) {
        // A fixed column without entries has nothing to move into the rows and is passed over.
        fix = len > 0;
      } else if (bk == OPT_BK_BO) {
        if (pd->blx[j] > pd->bux[j] + tol)
          prslv_infeasvar(par, pd, st, j, OPT_BK_BO, pd->blx[j], pd->bux[j]);
        else
          fix = std::fabs(pd->bux[j] - pd->blx[j]) <= tol;
      } else if (opt_twosided(bk) && pd->blx[j] > pd->bux[j] + tol) {
        // Two-sided keys other than BO and FX are only tested for crossing; coinciding bounds do
        // not get them fixed here.
        prslv_infeasvar(par, pd, st, j, OPT_BK_BO, pd->blx[j], pd->bux[j]);
      }
      if (fix)
        result = withroom(pd, [&] {
          return prslv_varfix(par, pd, j, len, a->sub + b, a->val + b, pd->blx[j], 1, connz,
                              varnz, ncilax, nciuax, lax, uax);
        });
    }
  }
  /* Free rows leave A in prslv_final; their record lets postsolve rebuild
   * their activity, presolve on or off.  A nonlinear one stays as it is. */
  for (int i = 0; i < m && result == 0 && st->prosta == 0; ++i) {
    if (pd->bkc[i] != OPT_BK_FR || connz[i] == 0 || conlin[i] == 0) continue;
    const int b = at->ptrb[i];
    result = withroom(pd, [&] {
      return prslv_confree(par, pd, conlin, connz, varnz, i, at->ptre[i] - b, at->sub + b,
                           at->val + b, nullptr, nullptr, nullptr, nullptr);
    });
  }
  if (par->usesimple) {
    // Keys from an earlier solve would survive in crossingcert, which fills unknown ones only, so
    // they are wiped whether or not a certificate follows.
    if (sol->hasitr)
      for (int i = 0; i < m; ++i) sol->itr.skc[i] = OPT_SK_UNK;
    if (sol->hasitr)
      for (int j = 0; j < n; ++j) sol->itr.skx[j] = OPT_SK_UNK;
    if (sol->hasbas && st->probkind == OPT_PT_LP) {
      for (int i = 0; i < m; ++i) sol->bas.skc[i] = OPT_SK_UNK;
      for (int j = 0; j < n; ++j) sol->bas.skx[j] = OPT_SK_UNK;
    }
    if (st->prosta == OPT_PRO_PINFEAS) crossingcert(par, pd, sol, st->probkind);
  }
  return result;
}
