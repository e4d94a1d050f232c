#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

/* Entries of the column that a fix records: all with keepfree, else those
 * in rows that are not free. */
int recorded(const prsdat *pd, int len, const int32_t *rows, int keepfree) {
  if (keepfree) return len;
  int n = 0;
  for (int k = 0; k < len; ++k) n += pd->bkc[rows[k]] != OPT_BK_FR;
  return n;
}

/* Takes x_j out of its rows at value v and appends the rows and
 * coefficients to the record's lists (rl, vl): a free row passes its cost
 * share cc*a to cx[j], every other row loses x_j's contribution to its
 * activity bounds and a*v from its sides.  Returns the entries appended. */
int takeout(const prslvpar *par, prsdat *pd, const char *proc, int j, int len,
            const int32_t *rows, const double *vals, double v, int keepfree, bool countfree,
            int32_t *connz, int32_t *ncilax, int32_t *nciuax, double *lax, double *uax,
            int32_t *rl, double *vl) {
  const int bk = pd->bkx[j];
  int t = 0;
  for (int k = 0; k < len; ++k) {
    const int i = rows[k];
    const double a = vals[k];
    const int bkc = pd->bkc[i];
    const bool freerow = bkc == OPT_BK_FR;
    if (freerow && !keepfree) continue;
    rl[t] = i;
    vl[t] = a;
    t += 1;
    if (!freerow || countfree) {
      syserr_assert(pd->errhdl, "prlog", proc, __LINE__, connz[i] > 0);
      connz[i] -= 1;
    }
    if (freerow) {
      /* the row's activity carried cc*a*x_j, a term the fixed column keeps
       * for the rest of the run */
      pd->cx[j] += a * pd->cc[i];
      continue;
    }
    prslv_contrib(-1, bk, pd->blx[j], pd->bux[j], a, i, ncilax, nciuax, lax, uax);
    if (prslv_haslo(bkc)) pd->blc[i] -= v * a;
    if (prslv_hasup(bkc)) pd->buc[i] -= v * a;
    prslv_printcon(par, pd, 5, PRSLV_LBL_MODIFIED, i, bkc, pd->blc[i], pd->buc[i]);
  }
  return t;
}

/* The end of a fix: the count check of the record, then x_j FX at value
 * with no active entries. */
void settle(const prslvpar *par, prsdat *pd, const char *proc, int j, double value, int t,
            int n, int32_t *varnz) {
  syserr_assert(pd->errhdl, "prlog", proc, __LINE__, t == n);
  varnz[j] = 0;
  pd->bkx[j] = OPT_BK_FX;
  pd->blx[j] = pd->bux[j] = value;
  prslv_printvar(par, pd, 5, PRSLV_LBL_FIXING, j, OPT_BK_FX, value, value);
}

}  // namespace

int prslv_varfix(const prslvpar *par, prsdat *pd, int j, int len, const int32_t *rows,
                 const double *vals, double value, int keepfree, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax) {
  const int n = recorded(pd, len, rows, keepfree);
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_VARFIX, n + 3, n + 2, 0, 0, &ints, &dbls)) return 1;
  ints[0] = j;
  ints[1] = pd->bkx[j];
  ints[n + 2] = n;
  dbls[0] = pd->blx[j];
  dbls[1] = pd->bux[j];
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
  const int t = takeout(par, pd, "prslv_varfix", j, len, rows, vals, value, keepfree, true, connz,
                        ncilax, nciuax, lax, uax, ints + 2, dbls + 2);
  settle(par, pd, "prslv_varfix", j, value, t, n, varnz);
  return 0;
}

int prslv_varfixatbound(const prslvpar *par, prsdat *pd, int empty, int j, int len,
                        const int32_t *rows, const double *vals, int atlower, int keepfree,
                        int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                        double *lax, double *uax) {
  const int n = recorded(pd, len, rows, keepfree);
  const int bk = pd->bkx[j];
  int type;
  double value, kept;
  if (bk == OPT_BK_FR) {
    type = RT_VARFIXFREE;
    value = 0.0;
    kept = 0.0;
  } else if (atlower) {
    syserr_assert(pd->errhdl, "prlog", "prslv_varfixatbound", __LINE__, prslv_haslo(bk));
    type = RT_VARFIXLO;
    value = pd->blx[j];
    kept = pd->bux[j];
  } else {
    syserr_assert(pd->errhdl, "prlog", "prslv_varfixatbound", __LINE__, prslv_hasup(bk));
    type = RT_VARFIXUP;
    value = pd->bux[j];
    kept = pd->blx[j];
  }
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, type, n + 3, n + 1, 0, 0, &ints, &dbls)) return 1;
  ints[0] = j;
  ints[1] = bk;
  ints[n + 2] = n;
  dbls[0] = kept;
  prslv_printvar(par, pd, 5, empty ? PRSLV_LBL_EMPTY : PRSLV_LBL_CURRENT, j, bk, pd->blx[j],
                 pd->bux[j]);
  const int t = takeout(par, pd, "prslv_varfixatbound", j, len, rows, vals, value, keepfree,
                        false, connz, ncilax, nciuax, lax, uax, ints + 2, dbls + 1);
  settle(par, pd, "prslv_varfixatbound", j, value, t, n, varnz);
  return 0;
}

int prslv_infeasvar(const prslvpar *par, const prsdat *pd, prsstat *st, int j, int key,
                    double bl, double bu) {
  st->prosta = OPT_PRO_PINFEAS;
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
  prslv_printvar(par, pd, 5, PRSLV_LBL_INFEASIBLE, j, key, bl, bu);
  return 0;
}
