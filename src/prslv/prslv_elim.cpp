/* A column substituted out through a row, and a square block of columns
 * fixed by its rows. */
#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

#define LOG_FATAL(pd, proc, ...) sys_fatal((pd)->errhdl, "prlog", proc, __LINE__, __VA_ARGS__)
#define LOG_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

// Moves a known contribution out of row r's activity and into its sides. A side the bound key does
// not have is left alone, so its stored value is not disturbed. Sides 2 and 8 with lo = up = 3
// become -1 and 5.
void shift(prsdat *pd, int r, double lo, double up) {
  if (prslv_haslo(pd->bkc[r])) pd->blc[r] -= lo;
  if (prslv_hasup(pd->bkc[r])) pd->buc[r] -= up;
}

}  // namespace

// Changes costs, keys and bounds only: the matrix elements, connz and varnz are read but left as
// they were. A nonzero keep needs an equality row and a column with a bound, since row i then
// survives to carry that bound. With keep zero the row is freed.
int prslv_elimination(const prslvpar *par, prsdat *pd, const int32_t *conlin,
                      const int32_t *varlin, const int32_t *connz, const int32_t *varnz,
                      int keep, int i, int j, int rlen, const int32_t *rcols,
                      const double *rvals, int clen, const int32_t *crows, const double *cvals) {
  const char *proc = "prslv_elimination";
  LOG_ASSERT(pd, proc, i >= 0 && i < pd->numcon && j >= 0 && j < pd->numvar);
  const int bkc = pd->bkc[i], bkx = pd->bkx[j];
  if (conlin[i] == 0 || varlin[j] == 0 || bkc == OPT_BK_FR || bkx == OPT_BK_FX || prslv_intkey(bkx))
    LOG_FATAL(pd, proc, "bkc[%d]=%d bkx[%d]=%d concal=%d varcla=%d", i, bkc, j, bkx, conlin[i],
              varlin[j]);
  const int p = connz[i], q = varnz[j];
  LOG_ASSERT(pd, proc, p >= 1 && q >= 1);
  LOG_ASSERT(pd, proc, keep == 0 || bkx != OPT_BK_FR);
  // a_ij belongs to both the row and the column but is stored once. A row of 3 entries and a
  // column of 4 give n = 6, so 14 ints and 12 doubles.
  const int n = p + q - 1;
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  // The push comes before the first change to pd, so a failure returns with the problem untouched,
  // and the record below still sees the old costs and bounds.
  if (prslv_pushstks(pd, RT_ELIMINATION, n + 8, n + 6, 0, 0, &ints, &dbls)) return 1;
  prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, bkx, pd->blx[j], pd->bux[j]);
  prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, bkc, pd->blc[i], pd->buc[i]);
  ints[0] = i;
  ints[1] = j;
  ints[2] = p;
  ints[3] = q;
  ints[4] = keep;
  ints[5] = bkc;
  ints[6] = bkx;
  ints[n + 7] = n;
  dbls[0] = pd->cc[i];
  dbls[1] = pd->blc[i];
  dbls[2] = pd->buc[i];
  dbls[3] = pd->cx[j];
  dbls[4] = pd->blx[j];
  dbls[5] = pd->bux[j];

  /* the row's active entries; a_ij among them */
  int t = 0;
  double aij = 0.0;
  for (int k = 0; k < rlen; ++k) {
    const int v = rcols[k];
    if (prslv_isfixed(pd, varnz, v)) continue;
    // The guard keeps a wrong connz from writing past the record, while t goes on counting so that
    // the check after the loop catches the mismatch.
    if (t < p) {
      ints[7 + t] = v;
      dbls[6 + t] = rvals[k];
    }
    if (v == j) aij = rvals[k];
    t += 1;
  }
  if (t != p) LOG_FATAL(pd, proc, "connz[%d]=%d itemp=%d\n", i, t, p);
  LOG_ASSERT(pd, proc, aij != 0.0);

  /* cx' = cx - y a_i: column j's cost leaves through the row */
  const double y = pd->cx[j] / aij;
  // Column j is included and its cost drops to zero up to rounding. With cx[j] = 6 and a_ij = 2, y
  // is 3, and a neighbour of cost 5 and coefficient 4 ends at -7.
  for (int k = 0; k < p; ++k) pd->cx[ints[7 + k]] -= y * dbls[6 + k];
  // An equality row has the known activity blc, so its costs become a constant in cfix. Otherwise
  // x_j is reused as the activity and carries y plus the row's own cost.
  const bool fx = bkc == OPT_BK_FX;
  if (fx)
    pd->cfix += pd->cc[i] * pd->blc[i] + y * pd->blc[i];
  else
    pd->cx[j] = y + pd->cc[i];
  pd->cc[i] = 0.0;

  /* the other rows of column j lose blc/a_ij times their coefficient */
  const double fl = fx ? pd->blc[i] / aij : 0.0, fu = fx ? pd->buc[i] / aij : 0.0;
  int s = p;
  for (int k = 0; k < clen; ++k) {
    const int r = crows[k];
    if (r == i || pd->bkc[r] == OPT_BK_FR) continue;
    if (s < n) {
      ints[7 + s] = r;
      dbls[6 + s] = cvals[k];
    }
    s += 1;
    shift(pd, r, fl * cvals[k], fu * cvals[k]);
  }
  LOG_ASSERT(pd, proc, s == n);

  if (keep) {
    LOG_ASSERT(pd, proc, fx);
    // The row now holds x_j's bounds, less the constant. For 2 x_j + 4 x_k = 6 with 0 <= x_j <= 5,
    // fl and fu are 3 and the sides become -3 and 2, which bound -2 x_k.
    pd->bkc[i] = bkx;
    if (prslv_haslo(bkx)) pd->blc[i] = pd->blx[j] - fl;
    if (prslv_hasup(bkx)) pd->buc[i] = pd->bux[j] - fu;
    pd->bkx[j] = OPT_BK_FX;
    pd->blx[j] = pd->bux[j] = 0.0;
    prslv_printcon(par, pd, 5, PRSLV_LBL_MODIFIED, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  } else {
    if (fx) {
      pd->bkx[j] = OPT_BK_FX;
      pd->blx[j] = pd->bux[j] = 0.0;
    } else {
      /* x_j stands for the row's activity */
      pd->bkx[j] = bkc;
      pd->blx[j] = pd->blc[i];
      pd->bux[j] = pd->buc[i];
    }
    prslv_openrow(pd, i);
    prslv_printcon(par, pd, 5, PRSLV_LBL_FREEING, i, OPT_BK_FR, -PRSLV_INF, PRSLV_INF);
  }
  prslv_printvar(par, pd, 5, PRSLV_LBL_ELIMINATE, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
  LOG_ASSERT(pd, proc, ints[n + 7] == connz[i] - 1 + varnz[j]);
  return 0;
}

// Fixes nb columns at the values x and frees nb rows under a single stack record. An empty block
// does nothing. Return value 1 means the record was too large or could not be pushed, and comes
// before any change to the problem.
int prslv_blkfix(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int nb,
                 const int32_t *rows, const int32_t *vars, const double *x) {
  const char *proc = "prslv_blkfix";
  if (nb == 0) return 0;
  int64_t S = 0;
  for (int t = 0; t < nb; ++t) {
    if (prslv_intkey(pd->bkx[vars[t]])) LOG_FATAL(pd, proc, "%s", "");
    S += varnz[vars[t]];
  }
  if (5 * (int64_t)nb + S + 3 > INT32_MAX) return 1;
  // The ints are the count, 2 per row, 3 per column, S row indices and 2 trailing lengths; the
  // doubles are 1 per row, 3 per column and S values. Two columns of 2 entries each give 17 and
  // 12.
  const int nint = 5 * nb + (int)S + 3, ndbl = 4 * nb + (int)S;
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (prslv_pushstks(pd, RT_BLKFIX, nint, ndbl, 0, 0, &ints, &dbls)) return 1;
  ints[0] = nb;
  ints[nint - 2] = ndbl;
  ints[nint - 1] = nint;
  int s = 1, d = 0;
  for (int t = 0; t < nb; ++t) {
    const int i = rows[t];
    ints[s++] = i;
    ints[s++] = pd->bkc[i];
    dbls[d++] = pd->blc[i];
    pd->cfix += pd->cc[i] * pd->blc[i];
    prslv_printcon(par, pd, 5, PRSLV_LBL_CURRENT, i, pd->bkc[i], pd->blc[i], pd->buc[i]);
  }
  for (int t = 0; t < nb; ++t) {
    const int j = vars[t];
    ints[s++] = j;
    ints[s++] = pd->bkx[j];
    ints[s++] = varnz[j];
    dbls[d++] = pd->blx[j];
    dbls[d++] = pd->bux[j];
    dbls[d++] = x[j];
  }
  spmat *a = pd->a;
  for (int t = 0; t < nb; ++t) {
    const int j = vars[t];
    const double v = x[j];
    prslv_printvar(par, pd, 5, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
    prslv_printvar(par, pd, 5, PRSLV_LBL_FIXING, j, OPT_BK_FX, v, v);
    const int b = a->ptrb[j], len = a->ptre[j] - b;
    for (int k = b; k < b + len; ++k) {
      const int r = a->sub[k];
      // Freed rows get no slot, so varnz must not count them or the size check below fails. The
      // block's own rows still have their keys here and lose one count per element, which has to
      // bring them to zero by the last loop.
      if (pd->bkc[r] == OPT_BK_FR) continue;
      LOG_ASSERT(pd, proc, connz[r] > 0);
      connz[r] -= 1;
      shift(pd, r, v * a->val[k], v * a->val[k]);
      /* the fixed column leaves the row's activity bounds: its sides took
       * the column's value */
      prslv_contrib(-1, pd->bkx[j], pd->blx[j], pd->bux[j], a->val[k], r, ncilax, nciuax, lax,
                    uax);
      if (s < nint - 2) ints[s] = r;
      if (d < ndbl) dbls[d] = a->val[k];
      s += 1;
      d += 1;
    }
    varnz[j] = 0;
    spmat_vresize(a, j, 0);
    // Key and bounds change only after the loop because prslv_contrib needs the old ones for each
    // element.
    pd->bkx[j] = OPT_BK_FX;
    pd->blx[j] = pd->bux[j] = v;
  }
  if (s != nint - 2 || d != ndbl)
    LOG_FATAL(pd, proc, "s=%d ireq=%d t=%d rreq=%d", s, nint, d, ndbl);
  for (int t = 0; t < nb; ++t) {
    const int i = rows[t];
    prslv_openrow(pd, i);
    if (connz[i] != 0) LOG_FATAL(pd, proc, "%s", "");
    prslv_printcon(par, pd, 5, PRSLV_LBL_FREEING, i, OPT_BK_FR, -PRSLV_INF, PRSLV_INF);
  }
  return 0;
}
