/* The variable check and the dominated columns.
 *
 * With y the row duals, the reduced cost of column j is
 * d_j = cx[j] - sum_i a_ij y_i over the rows that are not free (a freed
 * row's cost already sits in the costs of its columns), and row i's dual
 * slack is cc[i] + y_i.  Optimality asks d_j >= 0 for a column bounded only
 * below, d_j <= 0 bounded only above, d_j = 0 free, and the same of the dual
 * slacks of the rows.  Column singletons turn these signs into bounds
 * ylo <= y <= yup; summed over a column, the bounds give
 * L <= sum a y <= U, hence d_j in [cx - U, cx - L], and a column whose d_j
 * has a known sign rests at the bound it points to (or there is a ray when
 * that bound is missing).
 *
 * A dual bound's source: i for the row's own bound, m + j when column j
 * gave it, m + n for none.  A column never uses a bound it gave. */
#include <cmath>

#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

#define CHK_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

struct dualbounds {
  int m, n, none;
  int32_t *losrc, *upsrc; /* [m] */
  double *ylo, *yup;      /* [m] */
  double *locoef, *upcoef; /* [m]: the coefficient the bound came through, -1.0 own */
  bool fromcol(int src) const { return src >= m && src < none; }
  void setlo(int i, double v, int src, double a) { ylo[i] = v, losrc[i] = src, locoef[i] = a; }
  void setup(int i, double v, int src, double a) { yup[i] = v, upsrc[i] = src, upcoef[i] = a; }
};

}  // namespace

int prslv_checkvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                   int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                   int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nsingle,
                   int *nfixvar, int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const char *proc = "prslv_checkvar";
  const int m = pd->numcon, n = pd->numvar;
  cputimer t0;
  timeext_start(&t0);
  prslv_tracebegin(par, pd, "Variable check");
  const int64_t ineed = 3 * (int64_t)m + 2 * (int64_t)n, dneed = 2 * (int64_t)n + 4 * (int64_t)m;
  if (iwsize < ineed) syserr_workspace(pd->errhdl, "prlog", proc, 1, 0, ineed, iwsize);
  if (dwsize < dneed) syserr_workspace(pd->errhdl, "prlog", proc, 0, 0, dneed, dwsize);
  *nsingle = *nfixvar = 0;

  int32_t *stack = iwork, *rckey = iwork + n + 2 * m;
  dualbounds db{m, n, m + n, iwork + n, iwork + n + m, dwork, dwork + m, dwork + 2 * m,
                dwork + 3 * m};
  double *colL = dwork + 4 * m, *colU = dwork + 4 * m + n;
  const spmat *A = pd->a;
  const double tols = par->tols, tolaij = par->tolaij;
  int result = 0;
  auto going = [&]() { return result == 0 && st->prosta == 0; };
  auto colcb = [&](int j) { return A->ptrb[j]; };
  auto collen = [&](int j) { return A->ptre[j] - A->ptrb[j]; };
  auto infeasible = [&](int j, double t) {
    result = prslv_dualinfeasvar(par, pd, sol, st, j, collen(j), A->sub + colcb(j),
                                 A->val + colcb(j), t, db.losrc, db.upsrc, db.locoef, db.upcoef);
  };
  auto fixat = [&](int empty, int j, int atlower) {
    result = prslv_varfixatbound(par, pd, empty, j, collen(j), A->sub + colcb(j),
                                 A->val + colcb(j), atlower, 0, connz, varnz, ncilax, nciuax,
                                 lax, uax);
  };

  /* 1a. a column singleton whose cost matches its row's goes with the row */
  int top = 0;
  for (int j = 0; j < n; ++j)
    if (varnz[j] == 1 && varlin[j] != 0 && !prslv_intkey(pd->bkx[j])) {
      if (pd->bkx[j] == OPT_BK_FX) {
        prslv_printf(par, pd, 0, "varnz[j]=%d\n", varnz[j]);
        prslv_printvar(par, pd, -1, PRSLV_LBL_CURRENT, j, pd->bkx[j], pd->blx[j], pd->bux[j]);
        CHK_ASSERT(pd, proc, 0);
      }
      stack[top++] = j;
    }
  while (top > 0 && going()) {
    CHK_ASSERT(pd, proc, top <= n);
    const int j = stack[--top];
    if (varnz[j] != 1) continue;
    int i = 0;
    double a = 0.0;
    prslv_firstactive(pd, j, &i, &a);
    if (pd->bkc[i] == OPT_BK_FX || conlin[i] == 0) continue;
    if (std::fabs(pd->cx[j] + pd->cc[i] * a) > tols) continue;
    const int rb = at->ptrb[i];
    int nnew = 0;
    result = prslv_dupconandvar(par, pd, connz, varnz, ncilax, nciuax, lax, uax, i, j, a,
                                at->ptre[i] - rb, at->sub + rb, at->val + rb, collen(j),
                                A->sub + colcb(j), A->val + colcb(j), &nnew, &top, stack,
                                nullptr);
    if (result == 0) *nsingle += nnew;
  }

  /* 1b. dual bounds from the rows' kinds */
  for (int i = 0; i < m; ++i) {
    db.losrc[i] = db.upsrc[i] = db.none;
    db.ylo[i] = -PRSLV_INF;
    db.yup[i] = PRSLV_INF;
    db.locoef[i] = db.upcoef[i] = 0.0;
    const int bk = pd->bkc[i];
    const double y = -pd->cc[i];
    if (bk == OPT_BK_FR) {
      db.setlo(i, y, i, -1.0);
      db.setup(i, y, i, -1.0);
    } else if (bk == OPT_BK_UP) {
      db.setup(i, y, i, -1.0);
    } else if (bk == OPT_BK_LO || bk == OPT_BK_LI) {
      db.setlo(i, y, i, -1.0);
    }
  }

  /* 1c. empty columns and column singletons */
  int ncolfix = 0;
  for (int j = 0; j < n && going(); ++j) {
    const int bk = pd->bkx[j];
    if (bk == OPT_BK_FX || prslv_intkey(bk) || varlin[j] == 0) continue;
    const bool haslo = prslv_haslo(bk), hasup = prslv_hasup(bk);
    if (varnz[j] == 0) {
      const double d = pd->cx[j];
      if (d > tols && !haslo) {
        infeasible(j, -1.0);
      } else if (d < -tols && !hasup) {
        infeasible(j, 1.0);
      } else {
        fixat(1, j, bk == OPT_BK_FR || (haslo && d >= -tols) ? 1 : 0);
        if (result == 0) ncolfix += 1;
      }
      continue;
    }
    if (varnz[j] != 1) continue;
    int i = 0;
    double a = 0.0;
    prslv_firstactive(pd, j, &i, &a);
    if (std::fabs(a) <= tolaij) continue;
    const double v = pd->cx[j] / a;
    const int src = m + j;
    if (bk == OPT_BK_FR) {
      /* y_i = v exactly */
      const double sgn = a > 0.0 ? 1.0 : -1.0;
      if (db.upsrc[i] != db.none && v > db.yup[i] + tols)
        infeasible(j, -sgn);
      else if (db.losrc[i] != db.none && v < db.ylo[i] - tols)
        infeasible(j, sgn);
      else {
        db.setlo(i, v, src, a);
        db.setup(i, v, src, a);
      }
    } else if ((bk == OPT_BK_LO && a < 0.0) || (bk == OPT_BK_UP && a > 0.0)) {
      /* y_i >= v */
      if (db.upsrc[i] != db.none && v > db.yup[i] + tols) {
        infeasible(j, bk == OPT_BK_LO ? 1.0 : -1.0);
        continue;
      }
      if (db.upsrc[i] != db.none && db.yup[i] - tols <= v) db.setlo(i, db.yup[i], src, a);
      if (going() && (db.losrc[i] == db.none || v >= db.ylo[i])) db.setlo(i, v, src, a);
    } else if ((bk == OPT_BK_LO && a > 0.0) || (bk == OPT_BK_UP && a < 0.0)) {
      /* y_i <= v */
      if (db.losrc[i] != db.none && v < db.ylo[i] - tols) {
        infeasible(j, bk == OPT_BK_LO ? 1.0 : -1.0);
        continue;
      }
      if (db.upsrc[i] == db.none || v <= db.yup[i] - tols) db.setup(i, v, src, a);
    }
  }

  /* 1d. rows whose dual keeps them at a side */
  int nconfix = 0;
  for (int i = 0; i < m && going(); ++i) {
    if (pd->bkc[i] == OPT_BK_FR || pd->bkc[i] == OPT_BK_FX || conlin[i] == 0) continue;
    if (db.fromcol(db.losrc[i]) && prslv_haslo(pd->bkc[i]) && pd->cc[i] + db.ylo[i] >= -tols) {
      result = prslv_confixatbound(par, pd, i, 1);
      if (result != 0) break;
      nconfix += 1;
    }
    const int bk = pd->bkc[i];
    if (bk != OPT_BK_FX && db.fromcol(db.upsrc[i]) && prslv_hasup(bk) &&
        pd->cc[i] + db.yup[i] <= tols) {
      result = prslv_confixatbound(par, pd, i, 0);
      if (result != 0) break;
      nconfix += 1;
    }
  }
  *nfixvar = nconfix;
  prslv_printf(par, pd, 1, "Number of fixed constraints: %d\n", nconfix);
  prslv_printf(par, pd, 1, "Number of fixed variables : %d\n", ncolfix);

  /* 2. dominated columns, two sweeps with the dual bounds tightened between */
  int ndom = 0;
  const bool part2 = going();
  if (part2) {
    cputimer el;
    timeext_elapsed(&el, nullptr, &t0);
    prslv_traceend(par, pd, "Variable check", 0, &el);
    timeext_start(&t0);
    prslv_tracebegin(par, pd, "Dominated variable check");
  }
  for (int s = 0; s < 2 && part2 && going(); ++s) {
    for (int j = 0; j < n && going(); ++j) {
      rckey[j] = OPT_BK_FR;
      const int bk = pd->bkx[j];
      if (bk == OPT_BK_FX || prslv_intkey(bk) || varlin[j] == 0) continue;
      if (s == 1 && varnz[j] <= 1) continue;
      bool hL = true, hU = true;
      double L = 0.0, U = 0.0;
      for (int k = A->ptrb[j]; k < A->ptre[j] && (hL || hU); ++k) {
        const int r = A->sub[k];
        const double a = A->val[k];
        if (pd->bkc[r] == OPT_BK_FR || std::fabs(a) <= tolaij) continue;
        const bool lok = db.losrc[r] != db.none && db.losrc[r] != m + j;
        const bool uok = db.upsrc[r] != db.none && db.upsrc[r] != m + j;
        if (a > 0.0) {
          if (hL) hL = lok, L += lok ? a * db.ylo[r] : 0.0;
          if (hU) hU = uok, U += uok ? a * db.yup[r] : 0.0;
        } else {
          if (hL) hL = uok, L += uok ? a * db.yup[r] : 0.0;
          if (hU) hU = lok, U += lok ? a * db.ylo[r] : 0.0;
        }
      }
      const bool haslo = prslv_haslo(bk), hasup = prslv_hasup(bk);
      bool fixed = false;
      if (hL) {
        const double dmax = pd->cx[j] - L;
        if (dmax <= tols && hasup) {
          fixat(0, j, 0);
          if (result != 0) break;
          ndom += 1;
          fixed = true;
        } else if (dmax < -tols && s == 0) {
          infeasible(j, 1.0);
          break;
        }
      }
      if (hU && !fixed) {
        const double dmin = pd->cx[j] - U;
        if (dmin >= -tols && haslo) {
          fixat(0, j, 1);
          if (result != 0) break;
          ndom += 1;
        } else if (dmin > tols && s == 0) {
          infeasible(j, -1.0);
          break;
        }
      }
      rckey[j] = hL && hU ? OPT_BK_BO : hL ? OPT_BK_LO : hU ? OPT_BK_UP : OPT_BK_FR;
      colL[j] = L;
      colU[j] = U;
    }
    if (s == 1 || !going()) break;
    /* tighten the dual bounds through the columns with several rows */
    for (int j = 0; j < n; ++j) {
      const int bk = pd->bkx[j], key = rckey[j];
      if (varnz[j] <= 1 || (bk != OPT_BK_LO && bk != OPT_BK_UP && bk != OPT_BK_FR) ||
          varlin[j] == 0 || key == OPT_BK_FR)
        continue;
      const bool useL = bk != OPT_BK_UP && (key == OPT_BK_LO || key == OPT_BK_BO);
      const bool useU = bk != OPT_BK_LO && (key == OPT_BK_UP || key == OPT_BK_BO);
      const double dL = pd->cx[j] - colL[j], dU = pd->cx[j] - colU[j];
      for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
        const int r = A->sub[k];
        const double a = A->val[k];
        if (pd->bkc[r] == OPT_BK_FR || std::fabs(a) <= tolaij) continue;
        if (useL) {
          if (a > 0.0) {
            CHK_ASSERT(pd, proc, db.losrc[r] != db.none);
            const double v = dL / a + db.ylo[r];
            if (db.upsrc[r] == db.none || v < db.yup[r]) db.setup(r, v, m + j, a);
          } else {
            CHK_ASSERT(pd, proc, db.upsrc[r] != db.none);
            const double v = dL / a + db.yup[r];
            if (db.losrc[r] == db.none || v > db.ylo[r]) db.setlo(r, v, m + j, a);
          }
        }
        if (useU) {
          if (a > 0.0) {
            CHK_ASSERT(pd, proc, db.upsrc[r] != db.none);
            const double v = dU / a + db.yup[r];
            if (db.losrc[r] == db.none || v > db.ylo[r]) db.setlo(r, v, m + j, a);
          } else {
            CHK_ASSERT(pd, proc, db.losrc[r] != db.none);
            const double v = dU / a + db.ylo[r];
            if (db.upsrc[r] == db.none || v < db.yup[r]) db.setup(r, v, m + j, a);
          }
        }
      }
    }
  }

  *nfixvar += ndom;
  prslv_printf(par, pd, 1, "Number of fixed variables: %d\n", ndom);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  prslv_traceend(par, pd, part2 ? "Dominated variable check" : "Variable check", result, &el);
  return result;
}
