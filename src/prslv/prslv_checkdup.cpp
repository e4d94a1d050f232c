/* Duplicate rows and duplicate columns.
 *
 * Rows: when row k = r * row i on the active columns, row k's sides over r
 * bound row i's activity; the two rows merge into one (or contradict each
 * other).  A row with a column singleton is never merged: the singleton
 * makes the rows differ.
 *
 * Columns: when column k = r * column j on the rows not free, every dual y
 * gives d_k - r d_j = delta = cx[k] - r cx[j] (a freed row's cost already
 * sits in cx).  With the sign of d_j known from j's bounds, delta decides
 * the sign of d_k: x_k rests at the bound it points to, or, lacking that
 * bound, moves along a ray x_k = t, x_j = -r t.
 *
 * Scales are taken at the masked entry of smallest index, so that two
 * parallel vectors are scaled at the same index whatever the order of
 * their entries. */
#include <cmath>

#include "cpub/spmatext.h"
#include "prslv/prslv.h"

namespace {

#define CHK_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

/* The value of vector v's masked entry of smallest index; 1.0 without. */
double scaleof(const spmat *s, const int32_t *mask, int v) {
  int best = -1;
  double val = 1.0;
  for (int k = s->ptrb[v]; k < s->ptre[v]; ++k) {
    const int idx = s->sub[k];
    if (mask[idx] && (best < 0 || idx < best)) best = idx, val = s->val[k];
  }
  return val;
}

/* Rows i and k = r * row i, neither free. */
int dupconpair(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
               const int32_t *conlin, const int32_t *varlin, int32_t *connz, int32_t *varnz,
               int i, int k, double r, int *nsingle, int *nremoved) {
  const char *proc = "prslv_dupconpair";
  CHK_ASSERT(pd, proc, r != 0.0);
  CHK_ASSERT(pd, proc, pd->bkc[i] != OPT_BK_FR && pd->bkc[k] != OPT_BK_FR);
  if (pd->bkc[i] == OPT_BK_FX && pd->bkc[k] != OPT_BK_FX) {
    const int t = i;
    i = k;
    k = t;
    r = 1.0 / r;
  }
  /* row k's sides as bounds on row i's activity */
  const int bkk = pd->bkc[k];
  int K = OPT_BK_FR;
  double L = -PRSLV_INF, U = PRSLV_INF;
  if (bkk == OPT_BK_FX) {
    K = OPT_BK_FX;
    L = U = pd->blc[k] / r;
  } else {
    if (prslv_hasup(bkk)) K = OPT_BK_UP, U = pd->buc[k] / r;
    if (prslv_haslo(bkk)) K = K == OPT_BK_UP ? OPT_BK_BO : OPT_BK_LO, L = pd->blc[k] / r;
    if (r < 0.0) {
      const double t = L;
      L = U;
      U = t;
      if (K == OPT_BK_LO)
        K = OPT_BK_UP;
      else if (K == OPT_BK_UP)
        K = OPT_BK_LO;
    }
  }
  const int bki = pd->bkc[i];
  const double tol = par->tolx;
  const int rb = at->ptrb[i], rlen = at->ptre[i] - rb;
  if (prslv_haslo(bki) && prslv_hasup(K) && U < pd->blc[i] - tol)
    return prslv_primalinfeasdupcon(par, pd, sol, st, varlin, i, k, rlen, at->sub + rb,
                                    at->val + rb, r, 1.0);
  if (prslv_hasup(bki) && prslv_haslo(K) && L > pd->buc[i] + tol)
    return prslv_primalinfeasdupcon(par, pd, sol, st, varlin, i, k, rlen, at->sub + rb,
                                    at->val + rb, r, -1.0);
  const bool lin = !prslv_haslo(bki) || (prslv_haslo(K) && L >= pd->blc[i] - tol);
  const bool uin = !prslv_hasup(bki) || (prslv_hasup(K) && U <= pd->buc[i] + tol);
  const bool nocost = std::fabs(pd->cc[i]) <= par->tols && std::fabs(pd->cc[k]) <= par->tols;
  if (!(lin && uin) && !nocost) return 0;
  int ns = 0;
  const int res = prslv_dupcon(par, pd, st, at, conlin, connz, varnz, i, k, r, K, L, U, &ns);
  if (res == 0) {
    *nremoved += 1;
    *nsingle += ns;
  }
  return res;
}

}  // namespace

int prslv_checkdupcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                      int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                      int32_t *, int32_t *, double *, double *, int *nsingle, int *nremoved,
                      int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const char *proc = "prslv_checkdupcon";
  const int m = pd->numcon, n = pd->numvar;
  prslv_tracebegin(par, pd, "Checking for duplicate constraints");
  cputimer t0;
  timeext_start(&t0);
  *nsingle = *nremoved = 0;
  const int64_t ineed = 2 * ((int64_t)m + n) + 3 * (int64_t)m;
  if (iwsize < ineed) syserr_workspace(pd->errhdl, "prlog", proc, 1, 0, ineed, iwsize);
  if (dwsize < 2 * (int64_t)m)
    syserr_workspace(pd->errhdl, "prlog", proc, 0, 0, 2 * (int64_t)m, dwsize);
  int32_t *mask = iwork, *list = iwork + n, *next = iwork + n + m, *tag = iwork + n + 2 * m;
  int32_t *rest = iwork + 2 * (n + m);
  const int nrest = iwsize - 2 * (n + m);

  for (int j = 0; j < n; ++j) {
    mask[j] = pd->bkx[j] == OPT_BK_FX || varnz[j] == 1 ? 0 : 1;
    tag[j] = 0;
  }
  int num = 0;
  for (int i = 0; i < m; ++i)
    if (conlin[i] != 0 && pd->bkc[i] != OPT_BK_FR && connz[i] != 0) list[num++] = i;
  spmat_dupvec(par->tolaij, at, mask, &num, list, next, nrest, rest, n, tag, dwsize, dwork);

  /* column singletons per row */
  int32_t *nsing = rest;
  for (int i = 0; i < m; ++i) nsing[i] = 0;
  for (int j = 0; j < n; ++j) {
    if (pd->bkx[j] == OPT_BK_FX || varnz[j] != 1) continue;
    int i = 0;
    double a = 0.0;
    prslv_firstactive(pd, j, &i, &a);
    nsing[i] += 1;
  }

  double *scale = dwork;
  int result = 0;
  auto going = [&]() { return result == 0 && st->prosta == 0; };
  for (int g = 0; g < num && going(); ++g) {
    const int head = list[g];
    if (next[head] == m) continue;
    for (int v = head; v != m; v = next[v]) scale[v] = scaleof(at, mask, v);
    for (int h = head; h != m; h = next[h]) {
      int prev = h, k = next[h];
      while (nsing[h] == 0 && pd->bkc[h] != OPT_BK_FR && k != m && going()) {
        if (pd->bkc[k] == OPT_BK_FR || nsing[k] != 0) {
          next[prev] = next[k];
          k = next[prev];
          continue;
        }
        result = dupconpair(par, pd, sol, st, at, conlin, varlin, connz, varnz, h, k,
                            scale[k] / scale[h], nsingle, nremoved);
        prev = k;
        k = next[k];
      }
      if (!going()) break;
    }
  }
  prslv_printf(par, pd, 1, "Number of freed constraints      : %d\n", *nremoved);
  prslv_printf(par, pd, 1, "Number of new variable singletons: %d\n", *nsingle);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  prslv_traceend(par, pd, "Checking for duplicate constraints", result, &el);
  return result;
}

int prslv_dualchkvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                     const int32_t *varlin, int k, int j, double r, int *verdict) {
  const double tols = par->tols;
  const double delta = pd->cx[k] - r * pd->cx[j];
  const int bj = pd->bkx[j], bk = pd->bkx[k];
  const bool klo = prslv_haslo(bk), kup = prslv_hasup(bk);
  *verdict = 0;
  auto ray = [&](double t) {
    const spmat *A = pd->a;
    const int cb = A->ptrb[k];
    return prslv_dualinfeasdupvar(par, pd, sol, st, varlin, k, j, A->ptre[k] - cb, A->sub + cb,
                                  r, t);
  };
  /* d_k >= delta (rising) or d_k <= delta (falling) */
  auto rising = [&]() {
    if (delta > tols && !klo) return ray(-1.0);
    if (klo && delta >= -tols) *verdict = -1;
    return 0;
  };
  auto falling = [&]() {
    if (delta < -tols && !kup) return ray(1.0);
    if (kup && delta <= tols) *verdict = 1;
    return 0;
  };
  const bool jlo = prslv_haslo(bj), jup = prslv_hasup(bj);
  if (bj != OPT_BK_FR && jlo && !jup) return r > 0.0 ? rising() : falling();
  if (jup && !jlo) return r > 0.0 ? falling() : rising();
  if (bj == OPT_BK_FR) {
    if (delta > tols && !klo) return ray(-1.0);
    if (delta < -tols && !kup) return ray(1.0);
    if (bk == OPT_BK_FR || (klo && delta >= -tols))
      *verdict = -1;
    else if (kup && delta <= tols)
      *verdict = 1;
  }
  return 0;
}

namespace {

/* Column k = r * column j: x_k fixed when the pair decides its side, else
 * x_j when the pair decides it the other way round. */
int dupvarpair(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
               const int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
               int32_t *nciuax, double *lax, double *uax, int j, int k, double r,
               int *count) {
  CHK_ASSERT(pd, "prslv_dupvarpair", r != 0.0);
  int verdict = 0, res = prslv_dualchkvar(par, pd, sol, st, varlin, k, j, r, &verdict);
  if (res != 0 || st->prosta != 0) return res;
  int fix = k;
  double factor = 1.0 / r;
  if (verdict == 0) {
    res = prslv_dualchkvar(par, pd, sol, st, varlin, j, k, 1.0 / r, &verdict);
    if (res != 0 || st->prosta != 0 || verdict == 0) return res;
    fix = j;
    factor = r;
  }
  prslv_printdup(par, pd, 3, 0, fix, fix == k ? j : k, factor);
  const spmat *A = pd->a;
  const int cb = A->ptrb[fix];
  res = prslv_varfixatbound(par, pd, 0, fix, A->ptre[fix] - cb, A->sub + cb, A->val + cb,
                            verdict < 0 ? 1 : 0, 0, connz, varnz, ncilax, nciuax, lax, uax);
  if (res == 0) *count += 1;
  return res;
}

}  // namespace

int prslv_checkdupvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *,
                      int32_t *, int32_t *varlin, int32_t *connz, int32_t *varnz,
                      int32_t *ncilax, int32_t *nciuax, double *lax, double *uax,
                      int *nremoved, int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const char *proc = "prslv_checkdupvar";
  const int m = pd->numcon, n = pd->numvar;
  prslv_tracebegin(par, pd, "Checking for duplicate variables");
  cputimer t0;
  timeext_start(&t0);
  *nremoved = 0;
  const int64_t ineed = 2 * ((int64_t)m + n) + 3 * (int64_t)n;
  if (iwsize < ineed) syserr_workspace(pd->errhdl, "prlog", proc, 1, 0, ineed, iwsize);
  if (dwsize < 2 * (int64_t)n)
    syserr_workspace(pd->errhdl, "prlog", proc, 0, 0, 2 * (int64_t)n, dwsize);
  int32_t *mask = iwork, *list = iwork + m, *next = iwork + m + n, *tag = iwork + m + 2 * n;
  int32_t *rest = iwork + 2 * (n + m);
  const int nrest = iwsize - 2 * (n + m);
  for (int i = 0; i < m; ++i) {
    mask[i] = pd->bkc[i] != OPT_BK_FR ? 1 : 0;
    tag[i] = 0;
  }
  int num = 0;
  for (int j = 0; j < n; ++j) {
    const int bk = pd->bkx[j];
    if (bk != OPT_BK_FX && !prslv_intkey(bk) && varlin[j] != 0) list[num++] = j;
  }
  spmat_dupvec(par->tolaij, pd->a, mask, &num, list, next, nrest, rest, m, tag, dwsize, dwork);

  double *scale = dwork;
  int result = 0;
  auto going = [&]() { return result == 0 && st->prosta == 0; };
  for (int g = 0; g < num && going(); ++g) {
    const int head = list[g];
    CHK_ASSERT(pd, proc, head >= 0 && head < n);
    if (next[head] == n) continue;
    for (int v = head; v != n; v = next[v]) scale[v] = scaleof(pd->a, mask, v);
    for (int h = head; h != n && going(); h = next[h]) {
      int prev = h, k = next[h];
      while (pd->bkx[h] != OPT_BK_FX && k != n && going()) {
        if (pd->bkx[k] == OPT_BK_FX) {
          next[prev] = next[k];
          k = next[prev];
          continue;
        }
        result = dupvarpair(par, pd, sol, st, varlin, connz, varnz, ncilax, nciuax, lax, uax, k,
                            h, scale[h] / scale[k], nremoved);
        prev = k;
        k = next[k];
      }
    }
  }
  prslv_printf(par, pd, 1, "Number of fixed variables: %d\n", *nremoved);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  prslv_traceend(par, pd, "Checking for duplicate variables", result, &el);
  return result;
}
