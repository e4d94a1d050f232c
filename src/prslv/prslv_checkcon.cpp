/* The constraint check and the bound relaxation that follows it.
 *
 * A row i with activity bounds [lo, up] (lo = lax[i] when ncilax[i] = 0,
 * up = uax[i] when nciuax[i] = 0) and sides [blc, buc]:
 *   infeasible  up < blc - tolx  or  lo > buc + tolx;
 *   redundant   blc - tolx <= lo  and  up <= buc + tolx (absent sides hold);
 *   forcing     up <= blc + tolx (every column at the bound that maximizes
 *               the activity) or lo >= buc - tolx.
 * The relaxation takes, per column, the tightest bound a single row
 * implies; a row whose activity over those bounds stays inside its sides is
 * redundant unless it supplied one of the bounds itself. */
#include <cmath>

#include "misc/depri.h"
#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

// As macros these report the line of the check itself, and proc has to be passed in because
// helpers act on behalf of several callers.
#define CHK_FATAL(pd, proc, ...) sys_fatal((pd)->errhdl, "prlog", proc, __LINE__, __VA_ARGS__)
#define CHK_ASSERT(pd, proc, cond) \
  syserr_assert((pd)->errhdl, "prlog", proc, __LINE__, (cond) ? 1 : 0)

/* 1 when a column of row i that is not fixed has key 5-7: such a row is
 * tested for infeasibility and redundancy only. */
bool intcolumn(const prsdat *pd, const spmat *at, const int32_t *varnz, int i) {
  // The row keeps the entries of columns fixed earlier, so they have to be skipped in the scan.
  for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
    const int j = at->sub[k];
    if (!prslv_isfixed(pd, varnz, j) && prslv_intkey(pd->bkx[j])) return true;
  }
  return false;
}

/* The first entry of column j in a row not free: its row and value;
 * a missing one fails an assertion. */
void firstactive(const prsdat *pd, const char *proc, int j, int *i, double *a) {
  const spmat *A = pd->a;
  for (int k = A->ptrb[j]; k < A->ptre[j]; ++k)
    if (pd->bkc[A->sub[k]] != OPT_BK_FR) {
      *i = A->sub[k];
      *a = A->val[k];
      // For a column singleton the first hit is also the only one, which is how the substitution
      // step finds its row.
      return;
    }
  CHK_ASSERT(pd, proc, 0);
}

}  // namespace

// Finds the one column of row i that is not fixed. It expects connz[i] to be 1; with more such
// columns it would simply return the first, and with none it prints the row's indices and stops
// with a fatal error.
void prslv_getconsin(const prsdat *pd, const spmat *at, const int32_t *varnz, int i, int *j,
                     double *a) {
  const char *proc = "prslv_getconsin";
  CHK_ASSERT(pd, proc, at != nullptr);
  CHK_ASSERT(pd, proc, i >= 0 && i < pd->numcon);
  for (int k = at->ptrb[i]; k < at->ptre[i]; ++k)
    if (!prslv_isfixed(pd, varnz, at->sub[k])) {
      *j = at->sub[k];
      *a = at->val[k];
      return;
    }
  depri_ivec("acolt", at->ptre[i] - at->ptrb[i], at->sub + at->ptrb[i]);
  CHK_FATAL(pd, proc, "Constraint singleton not found i=%d\n", i);
}

// Makes the local search available outside, with its own name in the error messages.
void prslv_firstactive(const prsdat *pd, int j, int *i, double *a) {
  firstactive(pd, "prslv_firstactive", j, i, a);
}

// Works through a stack of rows until it is empty, an error occurs or the problem's status is
// decided, and then hands over to prslv_relax. Handling one row can change the bounds of its
// columns, so the stack and its markers are passed on for other rows to be queued again.
int prslv_checkcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                   int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                   int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int mode,
                   int *nfixvar, int *nconchg, int *impfree, int *nsingle, int iwsize,
                   int32_t *iwork, int dwsize, double *dwork) {
  const char *proc = "prslv_checkcon";
  const int m = pd->numcon, n = pd->numvar;
  if ((int64_t)dwsize < 2 * (int64_t)m)
    syserr_workspace(pd->errhdl, "prlog", proc, 0, 0, 2 * (int64_t)m, dwsize);
  if ((int64_t)iwsize < 3 * (int64_t)m + n)
    syserr_workspace(pd->errhdl, "prlog", proc, 1, 0, 3 * (int64_t)m + n, iwsize);
  prslv_tracebegin(par, pd, "Checking constraints");
  cputimer t0;
  timeext_start(&t0);
  *nfixvar = *nconchg = *nsingle = 0;
  *impfree = -1;

  // instack keeps a row from being on the stack twice, which is what limits the stack to m
  // entries.
  int32_t *stack = iwork, *instack = iwork + m;
  int top = 0;
  for (int i = 0; i < m; ++i) {
    // Only rows that are not free and are flagged in conlin take part.
    const bool on = pd->bkc[i] != OPT_BK_FR && conlin[i] != 0;
    if (on) stack[top++] = i;
    instack[i] = on ? 1 : 0;
  }

  const spmat *A = pd->a;
  const double tol = par->tolx;
  int result = 0, nforce = 0, nfreed = 0, nfixed = 0;
  while (top > 0 && result == 0 && st->prosta == 0) {
    CHK_ASSERT(pd, proc, top >= 1 && top <= m);
    const int i = stack[--top];
    // Cleared before the row is processed, so that the row can be queued again by what follows.
    instack[i] = 0;
    CHK_ASSERT(pd, proc, i >= 0 && i < m);
    // A row can have been freed while it was waiting on the stack.
    if (pd->bkc[i] == OPT_BK_FR || conlin[i] == 0) continue;
    int nfix = 0, nnew = 0;
    const bool introw = intcolumn(pd, at, varnz, i);
    const int rb = at->ptrb[i], rlen = at->ptre[i] - rb;
    // Cases go from the cheapest to the most general: an empty row, a singleton that can become a
    // column bound, then the activity tests. A singleton whose column has a key accepted by
    // prslv_intkey goes to the activity tests instead.
    if (connz[i] == 0) {
      result = prslv_conempty(par, pd, sol, st, conlin, varlin, connz, varnz, i);
    } else if (connz[i] == 1 && !introw) {
      int j = 0;
      double a = 0.0;
      prslv_getconsin(pd, at, varnz, i, &j, &a);
      *nconchg += 1;
      const int cb = A->ptrb[j];
      result = prslv_consin(par, pd, sol, st, conlin, varlin, connz, varnz, i, j,
                            A->ptre[j] - cb, A->sub + cb, A->val + cb, ncilax, nciuax, lax, uax,
                            &nfix, &nnew, &top, stack, instack);
    } else {
      const int bk = pd->bkc[i];
      int lower = 0;
      // Infeasibility is tested first, because the redundancy and forcing tests below assume the
      // row can still be met.
      if (!prslv_chkconact(par, pd, ncilax, nciuax, lax, uax, i, &lower)) {
        result = prslv_coninfeasax(par, pd, sol, st, varlin, lower, rlen, at->sub + rb,
                                   at->val + rb, i);
      } else if (st->prosta == 0) {
        // A missing side holds trivially. An existing one needs a finite activity bound, so a
        // single infinite term prevents the row from being called redundant.
        const bool lored =
            !prslv_haslo(bk) || (ncilax[i] == 0 && lax[i] >= pd->blc[i] - tol);
        const bool upred =
            !prslv_hasup(bk) || (nciuax[i] == 0 && uax[i] <= pd->buc[i] + tol);
        // Redundancy comes before forcing: a row whose activity can only equal its side satisfies
        // both, and freeing it is enough, with no column to be fixed.
        if (lored && upred) {
          nfreed += 1;
          *nconchg += 1;
          result = prslv_confree(par, pd, conlin, connz, varnz, i, rlen, at->sub + rb,
                                 at->val + rb, &nnew, nullptr, nullptr, nullptr);
        } else if (!introw && prslv_haslo(bk) && nciuax[i] == 0 &&
                   uax[i] <= pd->blc[i] + tol) {
          nforce += 1;
          *nconchg += 1;
          // The argument 1 stands for the lower side, 0 in the other branch for the upper. For x1
          // + x2 >= 5 with x1 <= 2 and x2 <= 3, uax is 5, so the row leaves only x1 = 2 and x2 =
          // 3.
          result = prslv_conforce(par, pd, at, conlin, connz, varnz, ncilax, nciuax, lax, uax, i,
                                  1, &nfix, &top, stack, instack);
        } else if (!introw && prslv_hasup(bk) && ncilax[i] == 0 &&
                   lax[i] >= pd->buc[i] - tol) {
          nforce += 1;
          *nconchg += 1;
          result = prslv_conforce(par, pd, at, conlin, connz, varnz, ncilax, nciuax, lax, uax, i,
                                  0, &nfix, &top, stack, instack);
        }
      }
    }
    // Counts from a step that failed are not added.
    if (result == 0) {
      nfixed += nfix;
      *nsingle += nnew;
    }
  }
  *nfixvar = nfixed;
  prslv_printf(par, pd, 1, "Number of forcing constraints: %d\n", nforce);
  prslv_printf(par, pd, 1, "Number of freed constraints  : %d\n", nfreed);
  prslv_printf(par, pd, 1, "Number of fixed variables    : %d\n", nfixed);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  prslv_traceend(par, pd, "Check constraints", result, &el);
  // Relaxation needs a problem still undecided. When this returns early, *impfree keeps the -1 set
  // at the start, which tells the caller that the question was not examined.
  if (result != 0 || st->prosta != 0) return result;
  // The same work arrays are handed on; that is possible because the row stack is empty once the
  // loop ends normally. Their size is checked again, as the relaxation needs 2*(m + n) entries in
  // each.
  return prslv_relax(par, pd, st, at, conlin, varlin, connz, varnz, ncilax, nciuax, lax, uax,
                     mode, nsingle, nconchg, impfree, iwsize, iwork, dwsize, dwork);
}

// Runs up to four steps on the same work arrays: collect the tightest bounds, free redundant rows,
// substitute implied free singletons and, with mode 1, drop implied column bounds. Each step runs
// only if the earlier ones neither failed nor decided the problem.
int prslv_relax(const prslvpar *par, prsdat *pd, prsstat *st, spmat *at, int32_t *conlin,
                int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                int32_t *nciuax, double *lax, double *uax, int mode, int *nsingle, int *nconchg,
                int *impfree, int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const char *proc = "prslv_relax";
  // Sources 0 to n-1 are columns and n to n+m-1 are rows, so m + n is the first value that cannot
  // be either.
  const int m = pd->numcon, n = pd->numvar, none = m + n;
  prslv_tracebegin(par, pd, "Relax bounds");
  cputimer t0;
  timeext_start(&t0);
  const int64_t need = 2 * ((int64_t)m + n);
  if (iwsize < need) syserr_workspace(pd->errhdl, "prlog", proc, 1, 0, need, iwsize);
  if (dwsize < need) syserr_workspace(pd->errhdl, "prlog", proc, 0, 0, need, dwsize);
  *impfree = 0;
  /* sources: j (own bound), n + i (implied by row i), none */
  int32_t *losrc = iwork, *upsrc = iwork + n, *flo = iwork + 2 * n, *fup = iwork + 2 * n + m;
  double *loval = dwork, *upval = dwork + n, *alo = dwork + 2 * n, *aup = dwork + 2 * n + m;
  const spmat *A = pd->a;
  const double tol = par->tolx;

  /* 1. tightest bounds a single row implies */
  for (int j = 0; j < n; ++j) {
    const int bk = pd->bkx[j];
    losrc[j] = prslv_haslo(bk) ? j : none;
    upsrc[j] = prslv_hasup(bk) ? j : none;
    // Copied even where the side is missing; the value has a meaning only while the source differs
    // from none.
    loval[j] = pd->blx[j];
    upval[j] = pd->bux[j];
    if (prslv_isfixed(pd, varnz, j)) continue;
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const int i = A->sub[k];
      if (conlin[i] == 0 || pd->bkc[i] == OPT_BK_FR) continue;
      int K = OPT_BK_FR;
      double L = 0.0, U = 0.0;
      prslv_impliedbounds(par, pd, ncilax, nciuax, lax, uax, i, j, A->val[k], &K, &L, &U);
      // The comparison is strict, so on a tie the column's own bound stays the source and the row
      // is not held back as a supplier in the next step.
      if (prslv_haslo(K) && (losrc[j] == none || L > loval[j])) loval[j] = L, losrc[j] = n + i;
      if (prslv_hasup(K) && (upsrc[j] == none || U < upval[j])) upval[j] = U, upsrc[j] = n + i;
      // The row covers a side if the column lacks it or the row implies it within tol. When one
      // row covers both sides, the column is implied free.
      const bool lcov = !prslv_haslo(bk) || (prslv_haslo(K) && L >= pd->blx[j] - tol);
      const bool ucov = !prslv_hasup(bk) || (prslv_hasup(K) && U <= pd->bux[j] + tol);
      if (lcov && ucov) *impfree = 1;
    }
  }

  /* 2. rows redundant over those bounds */
  int result = 0, nfreed = 0, nrelax = 0;
  for (int i = 0; i < m && result == 0 && st->prosta == 0; ++i) {
    alo[i] = aup[i] = 0.0;
    if (pd->bkc[i] == OPT_BK_FR || conlin[i] == 0) {
      // No row can have more than n infinite terms, so n + 1 marks a row that was left out.
      flo[i] = fup[i] = n + 1;
      continue;
    }
    flo[i] = fup[i] = 0;
    const int rb = at->ptrb[i], re = at->ptre[i];
    for (int k = rb; k < re; ++k) {
      const int j = at->sub[k];
      if (prslv_isfixed(pd, varnz, j)) continue;
      // A row may not be freed on the strength of a bound it supplied, as the bound would vanish
      // with it. Rows freed here supplied none, so the collected bounds stay valid for the rows
      // that follow.
      if (losrc[j] == n + i || upsrc[j] == n + i) {
        flo[i] = fup[i] = n + 1;
        break;
      }
      const double a = at->val[k];
      const bool hl = losrc[j] != none, hu = upsrc[j] != none;
      // A positive coefficient takes the lower bound into the lower activity, a negative one takes
      // it into the upper. For x + y <= 10 where other rows imply x <= 4 and y <= 5, aup is 9 and
      // the row can be freed.
      if (a > 0.0) {
        if (hl) alo[i] += a * loval[j]; else flo[i] += 1;
        if (hu) aup[i] += a * upval[j]; else fup[i] += 1;
      } else {
        if (hl) aup[i] += a * loval[j]; else fup[i] += 1;
        if (hu) alo[i] += a * upval[j]; else flo[i] += 1;
      }
    }
    const int bk = pd->bkc[i];
    const bool lored = !prslv_haslo(bk) || (flo[i] == 0 && pd->blc[i] - tol <= alo[i]);
    const bool upred = !prslv_hasup(bk) || (fup[i] == 0 && aup[i] <= pd->buc[i] + tol);
    if (lored && upred) {
      int nnew = 0;
      result = prslv_confree(par, pd, conlin, connz, varnz, i, re - rb, at->sub + rb,
                             at->val + rb, &nnew, nullptr, nullptr, nullptr);
      if (result == 0) {
        nfreed += 1;
        *nsingle += nnew;
        *nconchg += 1;
      }
    }
  }

  /* 3. implied free column singletons: their row becomes an equality at the
   * side the row's dual slack prefers, and the column is substituted out */
  if (result == 0 && st->prosta == 0) {
    // The stack overwrites the bound sources, which are not needed after the second step.
    int32_t *stack = iwork;
    int top = 0;
    for (int j = 0; j < n; ++j)
      if (varnz[j] == 1 && varlin[j] != 0 && !prslv_intkey(pd->bkx[j])) {
        CHK_ASSERT(pd, proc, pd->bkx[j] != OPT_BK_FX);
        stack[top++] = j;
      }
    while (top > 0 && result == 0 && st->prosta == 0) {
      CHK_ASSERT(pd, proc, top <= n);
      const int j = stack[--top];
      // An earlier substitution may have changed the count since the column was pushed.
      if (varnz[j] != 1) continue;
      int i = 0;
      double a = 0.0;
      firstactive(pd, proc, j, &i, &a);
      if (conlin[i] == 0) continue;
      // Without this the substitution would lose the column's own bounds, which the row has to
      // guarantee by itself.
      if (!prslv_isimpliedfree(par, pd, ncilax, nciuax, lax, uax, i, j, a)) continue;
      const int bk = pd->bkc[i];
      if (bk != OPT_BK_FX) {
        // y is the cost of raising the row's activity by one unit through column j. With cx = 6, a
        // = 2 and cc = 0 it is 3, so the activity is best kept low and the row is fixed at its
        // lower side, side = 1; a y below -tols selects the upper one.
        const double y = pd->cx[j] / a + pd->cc[i];
        int side = -1;
        if (bk == OPT_BK_BO)
          side = y < -par->tols ? 0 : 1;
        else if (bk == OPT_BK_LO && y >= -par->tols)
          side = 1;
        else if (bk == OPT_BK_UP && y <= par->tols)
          side = 0;
        /* a one-sided row whose slack has the wrong sign is left to the
         * variable check, which reports the ray */
        if (side < 0) continue;
        result = prslv_confixatbound(par, pd, i, side);
        if (result != 0) break;
      }
      const int rb = at->ptrb[i], rlen = at->ptre[i] - rb;
      const int cb = A->ptrb[j], clen = A->ptre[j] - cb;
      result = prslv_elimination(par, pd, conlin, varlin, connz, varnz, 0, i, j, rlen,
                                 at->sub + rb, at->val + rb, clen, A->sub + cb, A->val + cb);
      if (result != 0) break;
      if (pd->bkx[j] == OPT_BK_FX) varnz[j] = 0;
      // If the substitution freed the row, its other columns each lose an active entry. One that
      // drops to a single entry joins the stack and is counted as a new singleton.
      if (pd->bkc[i] == OPT_BK_FR) {
        for (int k = rb; k < rb + rlen; ++k) {
          const int v = at->sub[k];
          if (v == j || prslv_isfixed(pd, varnz, v)) continue;
          varnz[v] -= 1;
          if (varnz[v] == 1 && varlin[v] != 0 && !prslv_intkey(pd->bkx[v])) {
            stack[top++] = v;
            *nsingle += 1;
          }
        }
        connz[i] = 0;
      }
      *nconchg += 1;
    }
  }

  /* 4. implied bounds dropped, after the first attempt */
  if (result == 0 && st->prosta == 0 && mode == 1) {
    for (int j = 0; j < n && result == 0 && st->prosta == 0; ++j) {
      const int bk = pd->bkx[j];
      // Columns with one entry or none are left out here, singletons being the business of the
      // step above.
      if (bk == OPT_BK_FX || bk == OPT_BK_FR || prslv_intkey(bk) || varlin[j] == 0 ||
          varnz[j] <= 1)
        continue;
      bool hL = false, hU = false;
      double Lb = 0.0, Ub = 0.0;
      const int cb = A->ptrb[j], ce = A->ptre[j];
      for (int k = cb; k < ce; ++k) {
        const int i = A->sub[k];
        if (pd->bkc[i] == OPT_BK_FR) continue;
        int K = OPT_BK_FR;
        double L = 0.0, U = 0.0;
        prslv_impliedbounds(par, pd, ncilax, nciuax, lax, uax, i, j, A->val[k], &K, &L, &U);
        // Unlike the first step, this joins the best bound from each row, so the lower and the
        // upper side may be implied by different rows.
        if (prslv_haslo(K) && (!hL || L > Lb)) hL = true, Lb = L;
        if (prslv_hasup(K) && (!hU || U < Ub)) hU = true, Ub = U;
      }
      const double bl = pd->blx[j], bu = pd->bux[j];
      const bool haslo = prslv_haslo(bk), hasup = prslv_hasup(bk);
      const bool lcov = !haslo || (hL && Lb >= bl - tol);
      const bool ucov = !hasup || (hU && Ub <= bu + tol);
      if (lcov && ucov) *impfree = 1;
      // A bound that rows imply is dropped only if that also pays by size: a lone bound must be at
      // least 1.0e6 in magnitude, while one of two is dropped when the other is at most 5 times as
      // large or at most 1. With [-1, 100] only the upper bound qualifies, since 100 > 5*1 but 1
      // <= 5*100.
      bool droplo = hL && haslo && Lb >= bl - tol &&
                    ((!hasup && std::fabs(bl) >= 1.0e6) ||
                     (hasup && (std::fabs(bu) <= 5.0 * std::fabs(bl) || std::fabs(bu) <= 1.0)));
      bool dropup = hU && hasup && Ub <= bu + tol &&
                    ((!haslo && std::fabs(bu) >= 1.0e6) ||
                     (haslo && (std::fabs(bl) <= 5.0 * std::fabs(bu) || std::fabs(bl) <= 1.0)));
      // At most one side is dropped per column, the larger in magnitude and the lower one on a
      // tie. For [-100, 50] both qualify and the lower bound goes.
      if (droplo && dropup) {
        if (std::fabs(bl) >= std::fabs(bu))
          dropup = false;
        else
          droplo = false;
      }
      if (!droplo && !dropup) continue;
      nrelax += 1;
      // The activity arrays are passed along because the implied bounds of later columns are
      // computed from them and must not rest on a side that has been dropped.
      result = prslv_varrelax(par, pd, ncilax, nciuax, lax, uax, j, ce - cb, A->sub + cb,
                              A->val + cb, droplo ? 1 : 0, dropup ? 1 : 0);
    }
  }

  *nconchg += nrelax;
  // Freed rows were added to *nconchg one at a time, whereas dropped bounds are added in one sum
  // just before this report.
  prslv_printf(par, pd, 1, "Number of freed constraints:       %d\n", nfreed);
  prslv_printf(par, pd, 1, "Number of freed bound constraints: %d\n", nrelax);
  prslv_printf(par, pd, 1, "Any implied free variables:        %d\n", *impfree);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  prslv_traceend(par, pd, "Relax bounds", result, &el);
  return result;
}
