/*
 * Saves the constraint bounds and the objective as two undo records in sparse form. Each is built
 * in two passes over the same data, one to count the entries and one to fill the space pushed for
 * that count, so both must see the same values. One-sided, fixed and objective zeros are left out
 * because the restore starts from zeros.
 */
#include "prslv/prslv.h"

namespace {

/* The entries of row i in the bounds snapshot: 0, 1 or 2, written to
 * idx/val when given. */
int boundentries(const prsdat *pd, int i, int32_t *idx, double *val) {
  const int bk = pd->bkc[i];
  const double bl = pd->blc[i], bu = pd->buc[i];
  int t = 0;
  auto put = [&](double v) {
    if (idx) idx[t] = i, val[t] = v;
    t += 1;
  };
  // Both sides are written even when zero, because conbounds expects the pair: sides [0, 5] give
  // (i, 0) and (i, 5).
  if (bk == OPT_BK_BO || bk == OPT_BK_UI || bk == OPT_BK_BV) {
    put(bl);
    put(bu);
  } else if (bk == OPT_BK_FX || bk == OPT_BK_LO || bk == OPT_BK_LI) {
    if (bl != 0.0) put(bl);
  } else if (bk == OPT_BK_UP) {
    if (bu != 0.0) put(bu);
  }
  return t;
}

/* Pushes a snapshot of cnt entries and returns its parts. */
int pushsnap(prsdat *pd, int type, int64_t cnt, int32_t **ints, double **dbls) {
  if (cnt + 1 > INT32_MAX) return 1;
  if (prslv_pushstks(pd, type, (int)cnt + 1, (int)cnt, 0, 0, ints, dbls)) return 1;
  (*ints)[cnt] = (int32_t)cnt + 1;
  return 0;
}

}  // namespace

int prslv_snapbounds(prsdat *pd) {
  const int m = pd->numcon;
  int64_t cnt = 0;
  for (int i = 0; i < m; ++i) cnt += boundentries(pd, i, nullptr, nullptr);
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (pushsnap(pd, RT_CONBOUNDS, cnt, &ints, &dbls)) return 1;
  int t = 0;
  for (int i = 0; i < m; ++i) t += boundentries(pd, i, ints + t, dbls + t);
  return 0;
}

int prslv_snapobj(prsdat *pd) {
  const int m = pd->numcon, n = pd->numvar;
  int64_t cnt = 0;
  for (int i = 0; i < m; ++i) cnt += pd->cc[i] != 0.0;
  for (int j = 0; j < n; ++j) cnt += pd->cx[j] != 0.0;
  int32_t *ints = nullptr;
  double *dbls = nullptr;
  if (pushsnap(pd, RT_OBJECTIVE, cnt, &ints, &dbls)) return 1;
  int t = 0;
  for (int i = 0; i < m; ++i)
    if (pd->cc[i] != 0.0) ints[t] = i, dbls[t++] = pd->cc[i];
  // Columns follow the constraints under m + j: with m = 10, cx[3] is stored as 13.
  for (int j = 0; j < n; ++j)
    if (pd->cx[j] != 0.0) ints[t] = m + j, dbls[t++] = pd->cx[j];
  return 0;
}
