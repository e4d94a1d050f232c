/*
 * Drives a given basis and dual vector y towards a dual basic solution in stages: rows covered by
 * artificials only, then triangular parts, then what remains, then a final pass over larger
 * leftovers. The stages share the row permutation rows and inew, the list sbas of rows whose basis
 * entry is still super-basic, and work arrays carved from iws and rws. A stage starts only while
 * inf->result and inf->prosta are both zero. Finally the whole basis is factorized again if it may
 * have changed, and xb is filled.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfdual", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Null rows from this many on are crashed first; the artificial-only part
 * is decomposed above it. */
constexpr int PRF_NULLMIN = 98;
/* Dual super-basic rows from this many on are triangularized first; the
 * final problem is reduced above PRF_NULLMIN of them. */
constexpr int PRF_TRIMIN = 99;

// Sum of the fixed arrays of prf_duallp (3m + n) and the largest need of the helpers that share
// the rest. For m = 2 and n = 3 this is 3 + 6 + max(13, 28) + 2 = 39, which leaves 30 entries for
// helpers; prf_dualcrash needs 2m + 3n + 1 = 14 of them. The sum is formed in 64 bits because it
// can exceed an int.
int64_t dual_intneed(int m, int n) {
  const int64_t mm = m, nn = n;
  return nn + 3 * mm + std::max(2 * mm + 3 * nn, std::max(nn, 6 * mm) + 8 * mm) + 2;
}

void identity(int m, int *rows, int *inew) {
  for (int i = 0; i < m; ++i) rows[i] = inew[i] = i;
}

void phase_end(const prfpar *par, const char *title, const cputimer *t0) {
  if (par->loglevel <= 3) return;
  cputimer t;
  timeext_elapsed(&t, nullptr, t0);
  syspri_end(nullptr, title, &t);
}

void items(const prfpar *par, const char *head, int dim, int nsbas) {
  if (par->loglevel <= 3) return;
  syspri_stritem(nullptr, -10, head, 10, "");
  syspri_intitem(nullptr, -10, "dim(B)", 10, dim);
  syspri_intitem(nullptr, -10, "|sbas|", 10, nsbas);
  syspri_newline(nullptr);
}

}  // namespace

// The sizes are capped at INT_MAX, while prf_duallp checks against the uncapped 64-bit need, so a
// capped size does not pass for a sufficient one.
void prf_duawsze(int m, int n, int *iwsze, int *rwsze) {
  *iwsze = (int)std::min<int64_t>(dual_intneed(m, n), INT_MAX);
  *rwsze = (int)std::min<int64_t>(2 * (int64_t)n + 4 * (int64_t)m, INT_MAX);
}

void prf_duallp(memman *mm, errhdl *eh, const prfpar *par, int unused, int m, int n,
                const double *c, double cfix, spmat *arow, const spmat *acol, const int *bkc,
                const double *blc, const double *buc, const int *bkx, const double *blx,
                const double *bux, const int *irsk, const int *icsk, const double *y,
                const double *slc, const double *suc, const double *slx, const double *sux,
                basis *bas, int *orsk, int *ocsk, double *xc, double *xx, double *xb, double *yb,
                lufactor *lf, prfinf *inf, int iwsze, int *iws, int rwsze, double *rws) {
  (void)mm, (void)unused, (void)c, (void)cfix, (void)buc, (void)slc, (void)suc;
  cputimer start;
  timeext_start(&start);
  if (par->loglevel > 1) syspri_begin(nullptr, "Dual");
  if (irsk || orsk) PRF_FATAL(eh, "%s", "");
  SYS_CHKWORKSPACE(eh, 1, 0, dual_intneed(m, n), iwsze);
  SYS_CHKWORKSPACE(eh, 0, 0, 4 * (int64_t)m + 2 * (int64_t)n, rwsze);
  inf->dua.iter = 0;
  inf->dua.moves = 0;

  // rows, inew and sbas take m entries each and map takes n; rest is scratch that the helpers
  // overwrite in turn. Nothing kept in rest survives a call that receives it.
  int *rows = iws, *inew = iws + m, *sbas = iws + 2 * m, *map = iws + 3 * m;
  int *rest = map + n;
  const int restsze = iwsze - 3 * m - n;
  double *w = rws, *bbar = rws + n, *rrest = rws + n + m;
  const int rrestsze = rwsze - n - m;
  // prf_purdualpd reads a zero in map as "no column to place" and puts back the zeros it
  // overwrites, so map has to start all zero.
  ivec_zero(n, map);
  rvec_zero(rrestsze, rrest);
  identity(m, rows, inew);
  rvec_copy(m, y, yb);

  const prfdprob prob{m,    n,  arow, acol, bkx, blx, bux, icsk, y, slx, sux,
                      bas, ocsk, xx,  xb,   yb,  w,   bbar};
  const prfdprob *dp = &prob;
  for (int j = 0; j < n; ++j) {
    w[j] = prf_dualw0(dp, j);
    if (icsk[j] == OPT_SK_FIX) {
      if (bkx[j] != OPT_BK_FX) PRF_FATAL(eh, "%s", "");
      xx[j] = prf_lower(blx, j);
    }
  }

  // In this mode the rows must be equalities and bbar becomes the right-hand side less the
  // contribution of the columns at their values; prf_dualcrash takes the sign of its row residual
  // from it. Super-basic columns first get a definite value: the lower bound if there is one, else
  // the upper, else 0.
  if (par->mode == 2) {
    for (int i = 0; i < m; ++i) {
      if (bkc && bkc[i] != OPT_BK_FX) PRF_FATAL(eh, "%s", "");
      bbar[i] = blc ? blc[i] : 0.0;
    }
    for (int j = 0; j < n; ++j) {
      if (ocsk[j] != OPT_SK_SUPBAS) continue;
      const int bk = bkx[j];
      if (opt_haslower(bk)) {
        ocsk[j] = OPT_SK_LOW;
        xx[j] = prf_lower(blx, j);
      } else if (bk == OPT_BK_UP) {
        ocsk[j] = OPT_SK_UPR;
        xx[j] = prf_upper(bux, j);
      } else {
        ocsk[j] = OPT_SK_FREEZERO;
        xx[j] = 0.0;
      }
    }
    for (int j = 0; j < n; ++j) {
      double v;
      // A basic column has no bound status in ocsk, so its value is taken from the incoming status
      // icsk. Example: right-hand side 5, coefficient 2 and a lower bound of 1 leave bbar = 3.
      if (ocsk[j] != OPT_SK_BAS)
        v = xx[j];
      else
        v = icsk[j] == OPT_SK_LOW ? prf_lower(blx, j) : icsk[j] == OPT_SK_UPR ? prf_upper(bux, j) : 0.0;
      if (v != 0.0)
        for (int q = acol->ptrb[j]; q < acol->ptre[j]; ++q) bbar[acol->sub[q]] -= v * acol->val[q];
    }
  }

  auto clear = [&] { return inf->result == 0 && inf->prosta == 0; };
  auto factor = [&](int d) {
    int nart = 0;
    inf->result = pivlp_factor2(eh, 0, m, d, rows, inew, acol, bas, nullptr, ocsk, nullptr, nullptr,
                                nullptr, nullptr, 0, lf, &nart, restsze, rest,
                                std::min(2 * d, rrestsze), rrest);
    if (nart) prf_chkstakeys(m, n, nullptr, icsk, nullptr, ocsk);
    prf_prtlustat(par, lf, 6);
    rvec_zero(std::min(2 * d, rrestsze), rrest);
  };
  auto blkred = [&](int *d, int ns) {
    prf_dualblkred(eh, par, d, n, rows, inew, ns, sbas, arow, acol, bas, restsze, rest, n, map);
  };

  /* rows that only an artificial covers */
  int *cnt = rest;
  // cnt lies in rest, so it holds only until the first helper call; the null rows are moved to the
  // front before that. Artificials are not counted, which makes a zero mean that no slack or
  // structural touches the row.
  ivec_zero(m, cnt);
  for (int i = 0; i < m; ++i) {
    const basis &e = bas[i];
    if (e.vt == PIV_SLK)
      ++cnt[e.j];
    else if (e.vt == PIV_STR)
      for (int q = acol->ptrb[e.j]; q < acol->ptre[e.j]; ++q) ++cnt[acol->sub[q]];
  }
  int nnull = 0;
  for (int i = 0; i < m; ++i) nnull += cnt[i] == 0;
  bool work = false;
  const int iter0 = inf->dua.iter;

  if (nnull >= PRF_NULLMIN && clear()) {
    cputimer t0;
    timeext_start(&t0);
    if (par->loglevel > 3) syspri_begin(nullptr, "Null block");
    int p = 0;
    for (int i = 0; i < m; ++i)
      if (cnt[i] == 0) {
        const int q = inew[i];
        std::swap(rows[p], rows[q]);
        inew[rows[p]] = p;
        inew[rows[q]] = q;
        ++p;
      }
    // prf_dualcrash stops with a fatal error on an artificial away from its own row, so the units
    // are sent home first.
    prf_homeslacks(nnull, rows, bas);
    prf_dualcrash(eh, par, dp, nnull, rows, inew, inf, restsze, rest);
    if (clear()) {
      int nsb = prf_dualselect(eh, par->tols, dp, nnull, rows, sbas);
      int d = nnull;
      blkred(&d, nsb);
      prf_homeslacks(nnull, rows, bas);
      // The crash and the block reduction have used rest meanwhile and the basis has changed, so
      // the counts are rebuilt, now from the entries on the null rows alone.
      ivec_zero(m, cnt);
      for (int k = 0; k < nnull; ++k) {
        const basis &e = bas[rows[k]];
        if (e.vt == PIV_SLK)
          ++cnt[e.j];
        else if (e.vt == PIV_STR)
          for (int q = acol->ptrb[e.j]; q < acol->ptre[e.j]; ++q) ++cnt[acol->sub[q]];
      }
      // Partition: rows still covered by nothing but their artificial end in positions 0 to e - 1.
      // k does not advance after a swap because the row brought in from the back is untested.
      int e = nnull;
      for (int k = 0; k < e;) {
        const int i = rows[k];
        if (cnt[i] == 0 && bas[i].vt == PIV_ART) {
          ++k;
        } else {
          --e;
          std::swap(rows[k], rows[e]);
          inew[rows[k]] = k;
          inew[rows[e]] = e;
        }
      }
      if (e > PRF_NULLMIN) {
        nsb = prf_dualselect(eh, par->tols, dp, e, rows, sbas);
        prf_purdualpd(eh, par, 100.0, dp, e, rows, inew, nsb, sbas, lf, inf, restsze, rest, n,
                      map, rrestsze, rrest);
      }
    }
    if (clear()) {
      int nsb = prf_dualselect(eh, par->tols, dp, nnull, rows, sbas);
      int d = nnull;
      blkred(&d, nsb);
      nsb = prf_dualselect(eh, par->tols, dp, d, rows, sbas);
      prf_purdualpt(eh, 1, par, 100.0, dp, d, rows, inew, &nsb, sbas, lf, inf, restsze, rest, n,
                    map, rrestsze, rrest);
      work = true;
    }
    phase_end(par, "Null block", &t0);
  }

  int d = m, nsbas = 0;
  if (clear()) {
    identity(m, rows, inew);
    nsbas = prf_dualselect(eh, par->tols, dp, m, rows, sbas);
    // With 98 super-basic rows neither this step nor the reduction below runs; with 99 both can.
    // The flag 0 leaves unprocessed rows in sbas and their number in nsbas for the final problem,
    // which is why d goes back to m.
    if (nsbas >= PRF_TRIMIN) {
      blkred(&d, nsbas);
      prf_purdualpt(eh, 0, par, 100.0, dp, d, rows, inew, &nsbas, sbas, lf, inf, restsze, rest, n,
                    map, rrestsze, rrest);
      work = true;
      d = m;
    }
  }

  if (clear()) {
    cputimer t0;
    timeext_start(&t0);
    if (par->loglevel > 3) syspri_begin(nullptr, "Final problem");
    items(par, "Blkred.", d, nsbas);
    if (nsbas > PRF_NULLMIN) {
      blkred(&d, nsbas);
      prf_insertsing(eh, par, dp, d, rows, inew, inf, restsze, rest);
      work = true;
    }
    // An earlier stage may have left lf holding a sub-block or an outdated basis, so work or a
    // reduced d forces a factorization. Otherwise a factorization with m rows that is already
    // present is reused.
    if (clear() && (d < m || work)) {
      if (d == m) identity(m, rows, inew);
      factor(d);
    } else if (clear() && (!lu_getisfac(lf) || lu_getnrow(lf) != m)) {
      factor(d);
    }
    if (clear() && nsbas != 0)
      prf_purdualp(eh, par, 100.0, dp, &d, rows, inew, nsbas, sbas, lf, inf, restsze, rest, n, map,
                   rrestsze, rrest);
    phase_end(par, "Final subproblem", &t0);
  }

  if (clear()) {
    identity(m, rows, inew);
    // Only entries beyond 100 times the tolerance are taken up again: with tols = 1e-6, a reduced
    // cost of 5e-5 is left alone and one of 2e-4 is selected.
    nsbas = prf_dualselect(eh, 100.0 * par->tols, dp, m, rows, sbas);
    if (nsbas > 0) {
      cputimer t0;
      timeext_start(&t0);
      if (par->loglevel > 3) syspri_begin(nullptr, "Cleaning up.");
      items(par, "Blkred.", m, nsbas);
      d = m;
      if (nsbas >= PRF_TRIMIN) blkred(&d, nsbas);
      prf_raisepivtrh(lf);
      factor(d);
      if (clear())
        prf_purdualp(eh, par, 1.0, dp, &d, rows, inew, nsbas, sbas, lf, inf, restsze, rest, n,
                     map, rrestsze, rrest);
      work = true;
      phase_end(par, "Cleaning up", &t0);
    }
  }

  if (clear()) {
    // lf should end up describing all m rows in natural order. The old order has to be tested
    // before identity overwrites it, since a permuted order alone already calls for a new
    // factorization. If a stage set a code, this is skipped and lf stays as that stage left it.
    bool ident = true;
    for (int i = 0; i < m && ident; ++i) ident = rows[i] == i;
    identity(m, rows, inew);
    if (work || d < m || !ident || inf->dua.iter != iter0) factor(m);
  }

  // iter and moves were zeroed on entry, so they count this call only; the acc fields add up over
  // calls.
  inf->dua.iteracc += inf->dua.iter;
  inf->dua.movesacc += inf->dua.moves;
  if (xb)
    for (int i = 0; i < m; ++i) {
      const basis &e = bas[i];
      xb[i] = e.vt == PIV_ART ? 0.0 : e.vt == PIV_SLK ? (xc ? xc[e.j] : 0.0) : xx[e.j];
    }
  timeext_elapsed(&inf->dua.time, nullptr, &start);
  timeext_add(&inf->dua.timeacc, &inf->dua.time);
  if (par->loglevel > 1) {
    if (par->loglevel > 2) {
      char text[64];
      syspri_newline(nullptr);
      opt_termcodetostr(inf->result, text);
      syspri_stritem(nullptr, -12, "Solver Status", 12, text);
      syspri_newline(nullptr);
      opt_prostatostr(inf->prosta, text);
      syspri_stritem(nullptr, -12, "Problem status", 12, text);
      syspri_newline(nullptr);
    }
    syspri_end(nullptr, "Dual", &inf->dua.time);
  }
}
