#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

int prslv_confree(const prslvpar *par, prsdat *pd, const int32_t *conlin, int32_t *connz,
                  int32_t *varnz, int i, int nz, const int32_t *cols, const double *vals,
                  int *nsing, int *count, int32_t *list, int32_t *incol) {
  errhdl *eh = pd->errhdl;
  syserr_assert(eh, "prlog", "prslv_confree", __LINE__, i >= 0 && i < pd->numcon);
  if (conlin[i] == 0)
    sys_fatal(eh, "prlog", "prslv_confree", __LINE__, "Freed constraint is not linear");
  if (nsing) *nsing = 0;
  const int n = connz[i];
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_CONFREE, n + 3, n + 2, 0, 0, &ints, &dbls)) return 1;
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_FREEING, i, OPT_BK_FR, -PRSLV_INF, PRSLV_INF);
  ints[0] = i;
  ints[1] = pd->bkc[i];
  ints[n + 2] = n;
  dbls[0] = pd->blc[i];
  dbls[1] = pd->buc[i];
  const double c = pd->cc[i];
  pd->bkc[i] = OPT_BK_FR;
  pd->blc[i] = -PRSLV_INF;
  pd->buc[i] = PRSLV_INF;
  int t = 0;
  for (int k = 0; k < nz; ++k) {
    const int j = cols[k];
    if (prslv_isfixed(pd, varnz, j)) continue;
    /* the record holds n entries: more active ones is the fatal count
     * report below, without writing past it */
    if (t < n) {
      ints[2 + t] = j;
      dbls[2 + t] = vals[k];
    }
    t += 1;
    varnz[j] -= 1;
    syserr_assert(eh, "prlog", "prslv_confree", __LINE__, varnz[j] >= 0);
    /* the objective term of the row's activity moves to its columns */
    pd->cx[j] += c * vals[k];
    if (varnz[j] == 1) {
      if (nsing) *nsing += 1;
      prslv_queue(j, count, list, incol);
    }
  }
  syserr_assert(eh, "prlog", "prslv_confree", __LINE__, i >= 0 && i < pd->numcon);
  if (t != connz[i])
    sys_fatal(eh, "prlog", "prslv_confree", __LINE__, "connz[%d]: %d nz: %d nzi: %d", i,
              connz[i], t, nz);
  connz[i] = 0;
  return 0;
}

int prslv_confix(const prslvpar *par, prsdat *pd, int i, double v) {
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_CONFIX, 2, 2, 0, 0, &ints, &dbls)) return 1;
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_FIXING, i, OPT_BK_FX, v, v);
  ints[0] = i;
  ints[1] = pd->bkc[i];
  dbls[0] = pd->blc[i];
  dbls[1] = pd->buc[i];
  pd->bkc[i] = OPT_BK_FX;
  pd->blc[i] = pd->buc[i] = v;
  return 0;
}

int prslv_coninfeasrep(const prslvpar *par, const prsdat *pd, prsstat *st, int i, int bk,
                       double bl, double bu, int nz, const int32_t *cols, const double *vals) {
  st->prosta = OPT_PRO_PINFEAS;
  prslv_printf(par, pd, 1, "Infeasible in constraint '%s' (%d)\n", "", i + par->indexbase);
  prslv_printcon(par, pd, 1, PRSLV_LBL_CURRENT, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  prslv_printcon(par, pd, 1, PRSLV_LBL_INFEASIBLE, i, bk, bl, bu);
  if (par->loglevel <= 2) return 0;
  for (int k = 0; k < nz; ++k) {
    const int j = cols[k];
    if (pd->bkx[j] == OPT_BK_FX) continue;
    prslv_printf(par, pd, 0, "a[%d,%d]=%e\n", i + par->indexbase, j + par->indexbase, vals[k]);
    prslv_printvar(par, pd, 0, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
  }
  return 0;
}

namespace {

void zero(int n, double *v) {
  for (int k = 0; k < n; ++k) v[k] = 0.0;
}

}  // namespace

void prslv_conemptycert(const prsdat *pd, prssol *sol, prsstat *st, const int32_t *varlin,
                        int i, double s) {
  const int m = pd->numcon, n = pd->numvar;
  st->prosta = OPT_PRO_PINFEAS;
  if (sol->hasitr) {
    prsitrsol &r = sol->itr;
    r.prosta = OPT_PRO_PINFEAS;
    r.solsta = OPT_SOL_PINFCER;
    zero(m, r.xc), zero(m, r.y), zero(m, r.slc), zero(m, r.suc);
    zero(n, r.xx), zero(n, r.slx), zero(n, r.sux);
    for (int k = 0; k < m; ++k) r.skc[k] = pd->bkc[k] == OPT_BK_FX ? OPT_SK_FIX : OPT_SK_SUPBAS;
    for (int j = 0; j < n; ++j) {
      r.skx[j] = pd->bkx[j] == OPT_BK_FX ? OPT_SK_FIX : OPT_SK_SUPBAS;
      r.xx[j] = varlin[j] != 0 ? 0.0 : 1.0;
    }
    if (s > 0.0) {
      r.skc[i] = OPT_SK_LOW;
      r.slc[i] = s;
    } else {
      r.skc[i] = OPT_SK_UPR;
      r.suc[i] = -s;
    }
    r.y[i] = s;
  }
  if (sol->hasbas) {
    prsbassol &b = sol->bas;
    b.prosta = OPT_PRO_PINFEAS;
    b.solsta = OPT_SOL_PINFCER;
    zero(m, b.xc), zero(m, b.by), zero(m, b.slc), zero(m, b.suc);
    zero(n, b.xx), zero(n, b.slx), zero(n, b.sux);
    for (int k = 0; k < m; ++k) {
      b.skc[k] = OPT_SK_BAS;
      b.basis[k].kind = OPT_BAS_CON;
      b.basis[k].index = k;
    }
    for (int j = 0; j < n; ++j) {
      const int bk = pd->bkx[j];
      b.skx[j] = bk == OPT_BK_FX   ? OPT_SK_FIX
                 : bk == OPT_BK_FR ? OPT_SK_SUPBAS
                 : prslv_haslo(bk) ? OPT_SK_LOW
                 : prslv_hasup(bk) ? OPT_SK_UPR
                                   : OPT_SK_SUPBAS;
    }
    if (s > 0.0)
      b.slc[i] = s;
    else
      b.suc[i] = -s;
    b.by[i] = s;
  }
}
