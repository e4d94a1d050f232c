/*
 * Changes the bounds of single constraints while recording what they were, and reports constraints
 * that cannot hold. Each routine that changes a row reserves its record with prslv_pushstks first
 * and returns 1 if that fails, so the row still has its old bounds then. The record is filled
 * before the bounds are overwritten. A row without active entries is tested against an activity of
 * 0 and either freed through prslv_confree or handed to prslv_conemptycert.
 */
#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

// cols and vals may include fixed columns, which are passed over. The record is the row, its key,
// the active columns and their count n in the last int, with the two bounds and the coefficients
// as doubles. With n = 2 that takes 5 ints and 4 doubles.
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
    // A column left with one entry is both counted and queued, so the caller can treat it next.
    if (varnz[j] == 1) {
      if (nsing) *nsing += 1;
      prslv_queue(j, count, list, incol);
    }
  }
  syserr_assert(eh, "prlog", "prslv_confree", __LINE__, i >= 0 && i < pd->numcon);
  // The record's size came from connz[i], so a different number of active entries means that
  // counts and matrix no longer agree.
  if (t != connz[i])
    sys_fatal(eh, "prlog", "prslv_confree", __LINE__, "connz[%d]: %d nz: %d nzi: %d", i,
              connz[i], t, nz);
  connz[i] = 0;
  return 0;
}

// Both old bounds are saved because v need not equal either of them. The counts and activity
// bounds are not touched here.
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

// Marks the problem primal infeasible and prints the present range beside the conflicting one. The
// row's entries follow when loglevel exceeds 2, without the columns whose key is fixed.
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

// One double is enough, since v is itself the bound that is kept. The key is not checked here, so
// the caller has to name a side the row has.
int prslv_confixatbound(const prslvpar *par, prsdat *pd, int i, int atlower) {
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, atlower ? RT_CONFIXLO : RT_CONFIXUP, 2, 1, 0, 0, &ints, &dbls)) return 1;
  const double v = atlower ? pd->blc[i] : pd->buc[i];
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_FIXING, i, OPT_BK_FX, v, v);
  ints[0] = i;
  ints[1] = pd->bkc[i];
  dbls[0] = v;
  pd->bkc[i] = OPT_BK_FX;
  pd->blc[i] = pd->buc[i] = v;
  return 0;
}

int prslv_conempty(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                   const int32_t *conlin, const int32_t *varlin, int32_t *connz,
                   int32_t *varnz, int i) {
  errhdl *eh = pd->errhdl;
  syserr_assert(eh, "prlog", "prslv_conempty", __LINE__, i >= 0 && i < pd->numcon);
  if (conlin[i] == 0) sys_fatal(eh, "prlog", "prslv_conempty", __LINE__, "%s", "");
  syserr_assert(eh, "prlog", "prslv_conempty", __LINE__, connz[i] == 0);
  /* the activity of a row without active entries is 0; what updates left
   * in its activity bounds is rounding */
  const int bk = pd->bkc[i];
  const double bl = pd->blc[i], bu = pd->buc[i], tol = par->tolx;
  double s = 0.0;
  // With tolx = 1e-6, a lower bound of 0.5 cannot be met by activity 0 and gives s = 1; a lower
  // bound of 1e-9 passes. The upper side mirrors this with s = -1.
  if (prslv_haslo(bk) && bl > tol) {
    prslv_printcon(par, pd, 1, PRSLV_LBL_EMPTY, i, bk, bl, bu);
    prslv_printcon(par, pd, 1, PRSLV_LBL_INFEASIBLE, i, OPT_BK_FX, bl, 0.0);
    s = 1.0;
  } else if (prslv_hasup(bk) && bu < -tol) {
    prslv_printcon(par, pd, 1, PRSLV_LBL_EMPTY, i, bk, bl, bu);
    prslv_printcon(par, pd, 1, PRSLV_LBL_INFEASIBLE, i, OPT_BK_FX, 0.0, bu);
    s = -1.0;
  }
  // Activity 0 fits, so the row is freed with nz = 0, which matches connz[i] == 0 in the count
  // check there.
  if (s == 0.0) {
    prslv_printcon(par, pd, 3, PRSLV_LBL_EMPTY, i, bk, bl, bu);
    return prslv_confree(par, pd, conlin, connz, varnz, i, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
  }
  prslv_conemptycert(pd, sol, st, varlin, i, s);
  return 0;
}
