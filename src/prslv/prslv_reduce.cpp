/*
 * Shrinks an optimization problem by running checks on its rows and columns until they stop
 * paying, while stacking records from which a solution can be restored. prslv_reducewith takes
 * snapshots of the bounds and the objective, then attempts() makes up to four tries, each with
 * fresh work arrays that hold a row copy of the matrix. passloop() drives the checks through
 * change flags in the shared reducer: changes found by the row check call for the column check,
 * and the reverse. When a check runs out of stack room its flag stays up, the stack grows and the
 * next attempt resumes there.
 */
#include <algorithm>

#include "cpub/bool.h"
#include "misc/prque.h"
#include "optimize/optext.h"
#include "prslv/prslv.h"

namespace {

#define REDUCE_FATAL(pd, ...) \
  sys_fatal((pd)->errhdl, "reduce", "prslv_reduce", __LINE__, __VA_ARGS__)

/* One call of the driver: the callback, the work vectors it owns for the
 * call, the work of the current attempt and the flags of the pass loop,
 * which survive from one attempt into the next. */
struct reducer {
  const prslvpar *par;
  prsdat *pd;
  prssol *sol;
  prsstat *st;
  void *cbhandle;
  prslv_cbfunc cbfunc;
  const prslv_passtab *tab;
  int m, n;
  /* the eight vectors: ints 4m + 2n, doubles 2m */
  int32_t *ivec;
  double *dvec;
  int32_t *conlin, *varlin, *connz, *varnz, *ncilax, *nciuax;
  double *lax, *uax;
  prque *q1, *q2;
  /* the attempt's work: at in the first z entries of both arrays */
  int32_t *iwork;
  double *dwork;
  int wint, wdbl, z;
  spmat *at;
  /* pass loop */
  int useelim;
  bool rowschg, colschg, elimwant, depwant;
  // Sum of what the steps report as fixed, carried across attempts; the 1% rule in passloop()
  // measures a sweep against what this leaves of n.
  int64_t fixings;
  int64_t prevrows, prevcols;
  // Handed to the dependency check, which ends its own repetition by making it nonzero; attempts()
  // then takes a lack of room as final instead of growing the stack. Cleared before a step runs.
  int done;
};

/* The callback's answer to code 16 (an answer 1 would read as lack of
 * room: it counts as a stop by the host). */
int ask(reducer &r, int code, void *arg) {
  if (!r.cbfunc) return 0;
  const int ans = r.cbfunc(r.cbhandle, code, arg);
  return ans == 1 ? 7 : ans;
}

void activecounts(const prsdat *pd, int64_t *rows, int64_t *cols) {
  *rows = *cols = 0;
  // Free rows and fixed columns count as gone from the problem. passloop() compares these totals
  // to see whether the passes still make progress.
  for (int i = 0; i < pd->numcon; ++i) *rows += pd->bkc[i] != OPT_BK_FR;
  for (int j = 0; j < pd->numvar; ++j) *cols += pd->bkx[j] != OPT_BK_FX;
}

void settings(const prslvpar *par, const prsdat *pd) {
  if (par->loglevel <= 1) return;
  const char *simple = bool_tostr(par->usesimple), *lindep = bool_tostr(par->uselindep);
  prslv_printf(par, pd, 0, "Simple presolve methods    : %s\n", simple);
  prslv_printf(par, pd, 0, "Dominated columns          : %s\n", simple);
  prslv_printf(par, pd, 0, "Duplicate rows             : %s\n", simple);
  prslv_printf(par, pd, 0, "Duplicate columns          : %s\n", simple);
  prslv_printf(par, pd, 0, "Linearly dependent rows    : %s\n", lindep);
  prslv_printf(par, pd, 0, "Linearly dependent columns : %s\n", lindep);
  prslv_printf(par, pd, 0, "Eliminator                 : %s\n", bool_tostr(par->useelim));
  prslv_printf(par, pd, 0, "Relax bounds               : %s\n", bool_tostr(1));
}

/* Pushes a snapshot, growing the stack up to three times. */
template <typename F>
int snapshot(prsdat *pd, F push) {
  for (int t = 0; t < 4; ++t) {
    if (push() == 0) return 0;
    if (t < 3 && prslv_growstack(pd)) return 1;
  }
  return 1;
}

// Also runs on partly built work after a failed allocation, and once more from prslv_reducewith
// when the attempts have released theirs, so it has to stand null pointers and repeated calls.
void releasework(reducer &r) {
  spmat_free(&r.at);
  memman_freep(r.pd->memman, &r.iwork);
  memman_freep(r.pd->memman, &r.dwork);
}

/* The work of one attempt (sizes in 64 bits; a size past 32 bits counts as
 * a failed allocation) and the row copy in its front.  0, or 1 when
 * something could not be had (nothing left allocated). */
int makework(reducer &r) {
  prsdat *pd = r.pd;
  const int64_t m = r.m, n = r.n, z = spmat_getmaxsze(pd->a);
  int64_t eint = 0, edbl = 0;
  if (r.useelim) prslv_elimwsze(r.m, r.n, z, &eint, &edbl);
  // The row copy takes z entries and the checks share the rest, while the eliminator gets the
  // whole array. With m=100, n=200 and z=1000 the eliminator needs 8403 ints, against 2500 plus
  // the dependency check's own share.
  const int64_t wint =
      std::max({4 * m + 2 * n + 3, z + 7 * m + 4 * n + r.tab->lindep_iwsze(r.m, r.n), eint});
  // The same sizes give max(2001, 1600) = 2001 doubles.
  const int64_t wdbl = std::max(2 * m + n + z + std::max(2 * n, 4 * m + n) + 1, edbl);
  if (wint > INT32_MAX || wdbl > INT32_MAX) return 1;
  if (!memman_alloc0(pd->memman, &r.iwork, wint) || !memman_alloc0(pd->memman, &r.dwork, wdbl) ||
      !(r.at = spmat_make(pd->memman, pd->errhdl, r.m, r.n))) {
    releasework(r);
    return 1;
  }
  r.wint = (int)wint;
  r.wdbl = (int)wdbl;
  r.z = (int)z;
  // at keeps its entries in the first z places of the work arrays, so it lives no longer than they
  // do, and a step that writes there destroys it.
  spmat_ealloc(r.at, r.m, r.n, 0, 0, r.z, nullptr, nullptr, r.iwork, r.dwork);
  if (!spmat_transpose(pd->a, nullptr, 0, 0, &r.at)) REDUCE_FATAL(pd, "Could not transpose");
  return 0;
}

/* The counts of the problem as it stands, for a closing step that no
 * clean-up preceded: nothing counts as fixed or freed then. */
void plaincounts(reducer &r) {
  const spmat *a = r.pd->a;
  for (int i = 0; i < r.m; ++i) r.connz[i] = 0, r.conlin[i] = 1;
  for (int j = 0; j < r.n; ++j) {
    r.varlin[j] = 1;
    r.varnz[j] = a->ptre[j] - a->ptrb[j];
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) r.connz[a->sub[k]] += 1;
  }
}

void closeattempt(reducer &r, bool withwork) {
  prslv_final(r.par, r.pd, r.sol, r.st, r.conlin, r.varlin, r.connz, r.varnz,
              withwork ? r.wint : 0, withwork ? r.iwork : nullptr, withwork ? r.wdbl : 0,
              withwork ? r.dwork : nullptr);
}

/* The duplicate checks of a sweep that left nothing to check. */
int duplicates(reducer &r, int irest, int32_t *iw, int drest, double *dw) {
  const prslvpar *par = r.par;
  prsdat *pd = r.pd;
  prsstat *st = r.st;
  int result = 0, found = 0;
  if (par->usesimple && st->prosta == 0) {
    result = ask(r, 16, st);
    if (result == 0) {
      int nsingle = 0, nremoved = 0;
      result = r.tab->checkdupcon(par, pd, r.sol, st, r.at, r.conlin, r.varlin, r.connz, r.varnz,
                                  r.ncilax, r.nciuax, r.lax, r.uax, &nsingle, &nremoved, irest,
                                  iw, drest, dw);
      found = nremoved > 0;
    }
  }
  if (!found && par->usesimple && result == 0 && st->prosta == 0) {
    result = ask(r, 16, st);
    if (result == 0) {
      int nremoved = 0;
      result = r.tab->checkdupvar(par, pd, r.sol, st, r.at, r.conlin, r.varlin, r.connz, r.varnz,
                                  r.ncilax, r.nciuax, r.lax, r.uax, &nremoved, irest, iw, drest,
                                  dw);
      found = nremoved > 0;
    }
  }
  // Both outcomes call for another look: after a removal in the next sweep, after a lack of room
  // in the next attempt.
  if (found || result == 1) r.rowschg = r.colschg = true;
  return result;
}

/* The passes of one attempt; returns the result. */
int passloop(reducer &r) {
  const prslvpar *par = r.par;
  prsdat *pd = r.pd;
  prssol *sol = r.sol;
  prsstat *st = r.st;
  const prslv_passtab *tab = r.tab;
  const int irest = r.wint - r.z, drest = r.wdbl - r.z;
  int32_t *iw = r.iwork + r.z;
  double *dw = r.dwork + r.z;
  int result = 0;
  bool changed = true;
  for (int k = 0; changed && result == 0; ++k) {
    if (st->prosta != 0) break;
    const int mode = k == 0 ? 2 : 1;
    // Stays -1 if the row check does not run in this pass. prslv_elimgate tests for 0, so an
    // unknown value does not block the eliminator.
    int impfree = -1;
    for (int j = 0; st->prosta == 0 && (r.rowschg || r.colschg); ++j) {
      const int64_t start = r.fixings;
      r.done = 0;
      if (r.rowschg) {
        int nfixvar = 0, nconchg = 0, nsingle = 0;
        result = ask(r, 16, st);
        // The host was handed st, so prosta is tested again after the call.
        if (result == 0 && st->prosta == 0)
          result = tab->checkcon(par, pd, sol, st, r.at, r.conlin, r.varlin, r.connz, r.varnz,
                                 r.ncilax, r.nciuax, r.lax, r.uax, mode, &nfixvar, &nconchg,
                                 &impfree, &nsingle, irest, iw, drest, dw);
        r.fixings += nfixvar;
        // New fixings can open up further eliminations, so an eliminator that already ran is
        // wanted again. With useelim off the flag stays false.
        r.elimwant = r.useelim && (r.elimwant || nfixvar > 0);
        /* a check that ran out of stack room runs again in the next attempt */
        r.rowschg = result == 1;
        r.colschg = r.colschg || nconchg > 0 || nsingle != 0;
      }
      if (r.colschg && result == 0 && st->prosta == 0) {
        r.colschg = false;
        int nsingle = 0, nfixvar = 0;
        result = ask(r, 16, st);
        if (result == 0)
          result = tab->checkvar(par, pd, sol, st, r.at, r.conlin, r.varlin, r.connz, r.varnz,
                                 r.ncilax, r.nciuax, r.lax, r.uax, &nsingle, &nfixvar, irest, iw,
                                 drest, dw);
        r.elimwant = r.useelim && (r.elimwant || nsingle > 0 || nfixvar > 0);
        r.rowschg = nsingle > 0 || nfixvar > 0;
        if (result == 1) r.colschg = true;
        r.fixings += nfixvar;
        // From the fourth sweep on, small gains end the sweeping. With n=1000 and 200 fixed in
        // total, 800 are left: a sweep that fixed 8 ends it, one that fixed 9 goes on.
        if (r.rowschg && j >= 3 && result == 0) {
          /* the sweep fixed at most 1% of what is left */
          const int64_t left = std::max<int64_t>(r.n - r.fixings, 0);
          if (100 * (r.fixings - start) <= left) r.rowschg = r.colschg = false;
        }
      }
      // The 1% cut lowers both flags too, so duplicates are checked then as well, and a removal
      // starts the sweeps again.
      if (!r.rowschg && !r.colschg && result == 0) result = duplicates(r, irest, iw, drest, dw);
      if (result != 0) break;
    }

    // Runs once the sweeps have settled. If done is still 0 afterwards the request stays up and
    // forces another pass; a nonzero done drops it.
    if (r.depwant && result == 0 && st->prosta == 0) {
      r.done = 0;
      r.depwant = false;
      result = ask(r, 16, st);
      if (result == 0) {
        int blocksize = 0, emptied = 0;
        result = tab->chklinblkcon(par, pd, sol, st, r.conlin, r.varlin, r.connz, r.varnz,
                                   r.ncilax, r.nciuax, r.lax, r.uax, r.at, &blocksize, &emptied,
                                   &r.done, irest, iw, drest, dw);
        r.rowschg = r.rowschg || blocksize > 0 || emptied > 0;
        r.colschg = r.colschg || emptied > 0;
        r.depwant = r.done == 0;
        r.fixings += blocksize;
      }
    }
    changed = r.rowschg || r.colschg || r.depwant;

    if (!changed) {
      if (r.elimwant && result == 0 && st->prosta == 0) {
        int go = 0;
        prslv_elimgate(pd, r.connz, r.varnz, impfree, &go);
        r.elimwant = go != 0;
      }
      if (r.elimwant && result == 0 && st->prosta == 0) {
        r.done = 0;
        r.elimwant = false;
        result = ask(r, 16, st);
        if (result == 0) {
          int nelim = 0, nfixvar = 0;
          result = tab->eliminator(par, pd, sol, st, r.conlin, r.varlin, r.connz, r.varnz,
                                   r.ncilax, r.nciuax, r.lax, r.uax, &nelim, &nfixvar, r.q1,
                                   r.q2, r.wint, r.iwork, r.wdbl, r.dwork, r.cbhandle, r.cbfunc);
          /* the eliminator's work held the row copy */
          if (!spmat_transpose(pd->a, nullptr, 0, 0, &r.at))
            REDUCE_FATAL(pd, "Could not transpose");
          r.rowschg = r.rowschg || nelim != 0 || nfixvar > 0;
          r.colschg = r.colschg || nelim != 0;
          changed = changed || r.rowschg || r.colschg || nelim > 0;
          // Stays wanted after a lack of room alone. Otherwise it takes new fixings or singletons
          // in a later sweep to ask for it again.
          r.elimwant = r.useelim && result == 1;
          r.fixings += nfixvar;
        }
      }
    }

    // The first comparison comes in the fifth pass and is with the counts taken before the first
    // attempt, or with the last comparison of an earlier attempt; after that it is with the pass
    // before.
    if (k >= 4) {
      int64_t rows, cols;
      activecounts(pd, &rows, &cols);
      /* fell by less than 1% (or had nothing left to fall) */
      auto little = [](int64_t prev, int64_t now) {
        // From 1000, a fall to 991 is little (900 < 1000), while one to 990 is not.
        return 100 * (prev - now) < prev || prev == 0;
      };
      if (little(r.prevrows, rows) && little(r.prevcols, cols)) changed = false;
      r.prevrows = rows;
      r.prevcols = cols;
    }
    // Forces a second pass after the first even if no flag is up; the tests on result and prosta
    // still apply.
    changed = changed || k + 1 <= 1;
  }
  return result;
}

/* Steps after the snapshots: the vectors, the attempts.  Returns the
 * result. */
int attempts(reducer &r) {
  const prslvpar *par = r.par;
  prsdat *pd = r.pd;
  memman *mm = pd->memman;
  const int m = r.m, n = r.n;
  if (!memman_alloc0(mm, &r.ivec, 4 * (int64_t)m + 2 * (int64_t)n) ||
      !memman_alloc0(mm, &r.dvec, 2 * (int64_t)m) ||
      !(r.q1 = pq_makebare(mm, pd->errhdl)) || !(r.q2 = pq_makebare(mm, pd->errhdl)))
    return 1;
  r.conlin = r.ivec;
  r.varlin = r.conlin + m;
  r.connz = r.varlin + n;
  r.varnz = r.connz + m;
  r.ncilax = r.varnz + n;
  r.nciuax = r.ncilax + m;
  r.lax = r.dvec;
  r.uax = r.dvec + m;

  activecounts(pd, &r.prevrows, &r.prevcols);
  // Set once, ahead of the loop: a later attempt must find the flags as the one before left them,
  // or it would repeat finished steps and lose pending ones.
  r.rowschg = r.colschg = par->usesimple != 0;
  r.fixings = 0;
  r.useelim = par->useelim;
  r.elimwant = par->useelim != 0;
  r.depwant = par->uselindep != 0;

  int result = 0;
  bool initdone = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Has to precede makework(), which reads the matrix size and copies the rows anew.
    if (attempt > 0) prslv_compact(pd, r.connz, r.varnz);
    if (makework(r)) {
      if (attempt == 0 && r.useelim) {
        /* one more try without the eliminator's share */
        r.useelim = 0;
        r.elimwant = false;
        // The loop's increment turns this into 0, so the retry still counts as the first attempt.
        // useelim is 0 by then, which keeps it from happening twice.
        attempt = -1;
        continue;
      }
      result = 1;
      // prslv_init has not run at this point, so the vectors hold no counts for the closing step.
      // Later attempts keep the counts they have.
      if (attempt == 0) plaincounts(r);
      closeattempt(r, false);
      break;
    }
    r.done = 0;
    result = 0;
    const int irest = r.wint - r.z;
    int32_t *iw = r.iwork + r.z;
    if (attempt == 0)
      result = prslv_init(par, pd, r.sol, r.st, r.conlin, r.varlin, r.connz, r.varnz, r.ncilax,
                          r.nciuax, r.lax, r.uax, r.at, irest, iw);
    else if (!initdone)
      result = prslv_initclean(par, pd, r.sol, r.st, r.conlin, r.varlin, r.connz, r.varnz,
                               r.ncilax, r.nciuax, r.lax, r.uax, r.at);
    // The start is repeated, as prslv_initclean, until it gets through without running out of
    // room; after that an attempt goes straight to the passes.
    if (!initdone) initdone = result != 1;
    // With usesimple off no pass runs, and therefore neither the dependency check nor the
    // eliminator.
    if (par->usesimple && result == 0) result = passloop(r);
    if (result == 1 && r.done == 0) {
      /* out of stack room: grow and go again, or close with what was done */
      const int grown = prslv_growstack(pd);
      if (grown == 0 && attempt < 3) {
        releasework(r);
        continue;
      }
      result = grown;
    }
    closeattempt(r, true);
    releasework(r);
    break;
  }
  return result;
}

}  // namespace

// Runs before the host is first asked, so a refused start still leaves an unknown problem status
// and zero run counters.
void prslv_resetstat(prsstat *st) {
  st->probkind = OPT_PT_LP;
  st->prosta = OPT_PRO_UNK;
  st->conbefore = prsclass{};
  st->varbefore = prsclass{};
  st->nzbefore = 0;
  st->elimruns = st->elimnum = st->elimskip = 0;
  st->lindepruns = st->lindepnum = 0;
  timeext_zero(&st->tmereduce);
  timeext_zero(&st->tmeelim);
  timeext_zero(&st->tmelindep);
}

int prslv_elimgate(const prsdat *pd, const int32_t *connz, const int32_t *varnz, int impfree,
                   int *go) {
  const int m = pd->numcon, n = pd->numvar;
  int64_t r = (int64_t)n + 1, c = (int64_t)m + 1;
  for (int i = 0; i < m; ++i)
    if (pd->bkc[i] != OPT_BK_FR) r = std::min<int64_t>(r, connz[i]);
  for (int j = 0; j < n; ++j)
    if (pd->bkx[j] != OPT_BK_FX) c = std::min<int64_t>(c, varnz[j]);
  // r and c are now the smallest counts among active rows and columns. A row with at most two
  // entries is enough by itself. Otherwise impfree 0 blocks, and c=11 with r=101 just passes (10 *
  // 100 = 1000), while r=102 does not.
  if (r <= 2)
    *go = 1;
  else
    *go = impfree != 0 && (c <= 2 || (c - 1) * (r - 1) <= 1000);
  return 0;
}

void prslv_elimwsze(int m, int n, int64_t nz, int64_t *ints, int64_t *doubles) {
  const int64_t M = m, N = n;
  *ints = 6 * M + 7 * N + 6 * nz + std::max(M, 2 * N) + 3;
  *doubles = 2 * M + N + nz + std::max(M, N);
}

void prslv_summary(const prslvpar *par, const prsdat *pd, const prsstat *st, int result) {
  if (par->loglevel == 0) return;
  prslv_tracebegin(par, pd, "Reduce summary");
  prslv_printf(par, pd, 0, "          Constraints         Variables\n");
  prslv_printf(par, pd, 0, "         Before    After   Before    After\n");
  const prsclass &cb = st->conbefore, &ca = st->conafter, &vb = st->varbefore,
                 &va = st->varafter;
  auto line = [&](const char *label, int a, int b, int c, int d) {
    prslv_printf(par, pd, 0, "%-6s %8d %8d %8d %8d\n", label, a, b, c, d);
  };
  line("Fixed", cb.nfixed, ca.nfixed, vb.nfixed, va.nfixed);
  line("Ranged", cb.nranged, ca.nranged, vb.nranged, va.nranged);
  line("Lower", cb.nlower, ca.nlower, vb.nlower, va.nlower);
  line("Upper", cb.nupper, ca.nupper, vb.nupper, va.nupper);
  line("Free", cb.nfree, ca.nfree, vb.nfree, va.nfree);
  // Leaves out free constraints and fixed variables, the same measure as in activecounts().
  line("Active", cb.total - cb.nfree, ca.total - ca.nfree, vb.total - vb.nfixed,
       va.total - va.nfixed);
  char text[64];
  opt_termcodetostr(result, text);
  prslv_printf(par, pd, 0, "%-14s: %-s\n", "Reduce status", text);
  opt_prostatostr(st->prosta, text);
  prslv_printf(par, pd, 0, "%-14s: %-s\n", "Problem status", text);
  prslv_traceend(par, pd, "Reduce summary", 0, nullptr);
}

int prslv_reduce(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, void *cbhandle,
                 prslv_cbfunc cbfunc, void *namehandle, prslv_namefunc namefunc) {
  return prslv_reducewith(par, pd, sol, st, cbhandle, cbfunc, namehandle, namefunc,
                          &prslv_defpasses);
}

int prslv_reducewith(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, void *cbhandle,
                     prslv_cbfunc cbfunc, void *namehandle, prslv_namefunc namefunc,
                     const prslv_passtab *tab) {
  cputimer t0;
  timeext_start(&t0);
  prslv_tracebegin(par, pd, "Reduce");
  prslv_resetstat(st);
  pd->cfixin = pd->cfix;
  pd->namehandle = namehandle;
  pd->namefunc = namefunc;
  // Zeroed, so that the clean-up finds null pointers for whatever attempts() did not get to
  // allocate.
  reducer r{};
  r.par = par;
  r.pd = pd;
  r.sol = sol;
  r.st = st;
  r.cbhandle = cbhandle;
  r.cbfunc = cbfunc;
  r.tab = tab;
  r.m = pd->numcon;
  r.n = pd->numvar;

  /* a stop asked for at the start ends presolve before it changes anything */
  int result = ask(r, 15, nullptr);
  if (result != 0) {
    timeext_elapsed(&st->tmereduce, nullptr, &t0);
    prslv_traceend(par, pd, "Reduce", result, &st->tmereduce);
    return result;
  }
  settings(par, pd);
  // Pushed first, the snapshots come off the stack last. If room cannot be had for them, the
  // result is 1 and no reduction has been made.
  if (snapshot(pd, [&] { return prslv_snapbounds(pd); }) ||
      snapshot(pd, [&] { return prslv_snapobj(pd); })) {
    result = 1;
  } else {
    result = attempts(r);
    releasework(r);
    pq_free(&r.q1);
    pq_free(&r.q2);
    memman_freep(pd->memman, &r.ivec);
    memman_freep(pd->memman, &r.dvec);
  }

  timeext_elapsed(&st->tmereduce, nullptr, &t0);
  prslv_summary(par, pd, st, result);
  // Asked after a failure too. An answer of 6 replaces the result, whatever it was; other answers
  // are ignored. The summary above shows the result from before this call.
  if (cbfunc && cbfunc(cbhandle, 17, st) == 6) result = 6;
  prslv_traceend(par, pd, "Reduce", result, &st->tmereduce);
  return result;
}
