/*
 * Removes super-basic variables from a primal solution by pivoting them into the basis or moving
 * them to a bound. When there are many, rows are processed in a near triangular order and the
 * variables that become ready are passed in batches to prf_pridecomp. What is left goes through a
 * final pass on the current factored basis, then a clean-up pass that forces any remainder onto
 * bounds. The passes share rows, inew, the basis and the keys, and stop once a result or problem
 * status is set. The basis is finally brought back to the identity row order.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfprimal", __func__, __LINE__, __VA_ARGS__)

namespace {

/* nnzj of a variable that is not counted (basic at the start). */
constexpr int NOTCOUNTED = INT_MAX / 2;

// The caller's own lists take 2m+2n of this, and the remaining 15m+2n+2 is exactly what
// prf_pridecomp checks for. With m=100 and n=300 the total is 2902, of which 2102 is passed on.
int64_t primal_intneed(int m, int n) { return 17 * (int64_t)m + 4 * (int64_t)n + 2; }

void identity(int m, int *rows, int *inew) {
  for (int i = 0; i < m; ++i) rows[i] = inew[i] = i;
}

// Prints only when loglevel is above level. t0 is read on the closing call alone, so opening calls
// may pass null.
void logline(const prfpar *par, int level, const char *title, bool begin, const cputimer *t0) {
  if (par->loglevel <= level) return;
  if (begin) {
    syspri_begin(nullptr, title);
    return;
  }
  cputimer t;
  timeext_elapsed(&t, nullptr, t0);
  syspri_end(nullptr, title, &t);
}

}  // namespace

// Sizes are formed in 64 bits and the integer one is capped at INT_MAX. For m=100 and n=300, base
// is 2302 and the solver's own need is 2902, so the larger 2902 is returned, with 300 doubles.
void prf_priwsze(int m, int n, int *iwsze, int *rwsze) {
  const int64_t base = 3 * (int64_t)m + 2 * (int64_t)n + 2 +
                       std::max<int64_t>(14 * (int64_t)m, 3 * ((int64_t)m + n));
  *iwsze = (int)std::min<int64_t>(std::max(base, primal_intneed(m, n)), INT_MAX);
  *rwsze = 3 * m;
}

void prf_primallp(memman *mm, errhdl *eh, const prfpar *par, int bmove, int m, int n,
                  const double *c, double cfix, const spmat *arow, const spmat *acol,
                  const int *bkc, const double *blc, const double *buc, const int *bkx,
                  const double *blx, const double *bux, const int *irsk, const int *icsk,
                  const double *xc, const double *xx, basis *bas, int *orsk, int *ocsk,
                  double *oxc, double *oxx, double *xb, lufactor *lf, prfinf *inf, int iwsze,
                  int *iws, int rwsze, double *rws) {
  cputimer start;
  timeext_start(&start);
  logline(par, 1, "Primal", true, nullptr);
  if (irsk) PRF_FATAL(eh, "irsk!=NULL");
  inf->pri.iter = 0;
  inf->pri.moves = 0;
  SYS_CHKWORKSPACE(eh, 1, 0, primal_intneed(m, n), iwsze);
  SYS_CHKWORKSPACE(eh, 0, 0, 3 * (int64_t)m, rwsze);

  const prfprob prob{m,   n,   c,    arow, acol, bkc, blc, buc, bkx, blx, bux, irsk, icsk,
                     xc,  xx,  bas,  orsk, ocsk, oxc, oxx, xb};
  const prfprob *p = &prob;
  // The front of iws holds rows and inew with m entries each, then sbas and nnzj with n each;
  // called routines may use only what follows.
  int *rows = iws, *inew = iws + m, *sbas = iws + 2 * m, *nnzj = iws + 2 * m + n;
  int *rest = iws + 2 * m + 2 * n;
  const int restsze = iwsze - 2 * m - 2 * n;
  identity(m, rows, inew);
  int nrowc = m;
  bool decomposed = false;
  auto going = [&] { return inf->result == 0 && inf->prosta == 0; };
  /* The whole basis in the identity row order. */
  auto refactor = [&] {
    // Any reduced or permuted row list is dropped here, so nrowc is m again afterwards. Failure is
    // reported through inf->result, which callers test with going().
    identity(m, rows, inew);
    nrowc = m;
    int nart = 0;
    inf->result = pivlp_factor2(eh, 0, m, m, rows, inew, acol, bas, orsk, ocsk, oxc, oxx, xb,
                                nullptr, 0, lf, &nart, restsze, rest, rwsze, rws);
    if (nart) prf_chkstakeys(m, n, irsk, icsk, orsk, ocsk);
    prf_prtlustat(par, lf, 6);
    if (lu_getnrow(lf) != nrowc) PRF_FATAL(eh, "1. nrowc!=lu_getnrow");
  };
  // Overwrites sbas from the start, so a ready list gathered there is lost.
  auto collect = [&] {
    int k = 0;
    for (int j = 0; j < n; ++j)
      if (ocsk[j] == OPT_SK_SUPBAS) sbas[k++] = j;
    return k;
  };

  if (going()) {
    for (int i = 0; i < m; ++i) {
      const basis &e = bas[i];
      // Basic values start from the given solution: artificials at 0, slacks at their row activity
      // and structurals at their column value.
      xb[i] = e.vt == PIV_ART ? 0.0 : e.vt == PIV_SLK ? (oxc ? oxc[e.j] : 0.0) : oxx[e.j];
    }
    const int nsbas = collect();
    if (par->loglevel > 4) {
      syspri_padstr(nullptr, -8, "Init.");
      syspri_intitem(nullptr, 8, "|sbas|", 8, nsbas);
      syspri_newline(nullptr);
    }
    // With lumaxupd at 100, decomposition starts at 400 super-basics; a value of zero or less
    // turns it off.
    const int bsize = 4 * par->lumaxupd;
    if (bsize > 0 && nsbas >= bsize) {
      decomposed = true;
      prf_prired(eh, par, p, &nrowc, rows, inew, nsbas, sbas, inf, restsze, rest);
      int ltri = 0, utri = 0;
      // dotrian leaves ltri rows of the first triangle at the front of the list and utri rows of
      // the last one at the end.
      if (inf->result == 0) prf_dotrian(par, eh, p, nrowc, rows, inew, &ltri, &utri, restsze, rest);
      /* A variable is ready once every row it has entries in is processed;
       * the ready ones are gathered at the front of sbas. */
      int nready = 0;
      if (inf->result == 0) {
        // The large count keeps a column that was not super-basic at the start from reaching zero
        // should its key change later.
        std::fill(nnzj, nnzj + n, NOTCOUNTED);
        for (int t = 0; t < nsbas; ++t) {
          const int j = sbas[t];
          nnzj[j] = prf_nzinsubcol(acol, j, nrowc, inew);
          // Writing to the front while reading is fine because nready never passes t. A column
          // without entries in the kept rows is ready at once.
          if (nnzj[j] == 0) sbas[nready++] = j;
        }
      }
      // Each subproblem row must be processed exactly once. A column with entries at positions 3
      // and 8 goes from 2 to 1 to 0 and becomes ready at position 8.
      auto process = [&](int q) {
        const int i = rows[q];
        for (int k = arow->ptrb[i]; k < arow->ptre[i]; ++k) {
          const int j = arow->sub[k];
          if (ocsk[j] != OPT_SK_SUPBAS) continue;
          if (--nnzj[j] == 0) sbas[nready++] = j;
          if (nnzj[j] < 0) {
            printf("\nnnz=%d", nnzj[j]);
            PRF_FATAL(eh, "nnzj[j]<0");
          }
        }
      };
      // nproc counts the rows processed so far. Only those positions may be reordered, so the
      // loops can go on with the next q. Variables that are still super-basic afterwards are
      // picked up by the final pass.
      auto batch = [&](int nproc) {
        prf_pridecomp(eh, par, 100.0, p, nproc, rows, inew, nready, sbas, lf, inf, restsze, rest,
                      rwsze, rws);
        nready = 0;
      };
      // With nrowc=10, ltri=3 and utri=4, mid is 6 and positions 3 to 5 form the middle part.
      const int mid = nrowc - utri;
      cputimer t0;
      if (going()) {
        timeext_start(&t0);
        logline(par, 2, "First triangular block.", true, nullptr);
        for (int q = 0; q < ltri && going(); ++q) {
          process(q);
          if (nready >= bsize) batch(q + 1);
        }
        logline(par, 2, "First triangular block.", false, &t0);
      }
      // The middle rows are not triangular, so they are processed as a whole before a batch may be
      // passed on.
      for (int q = ltri; q < mid && going(); ++q) process(q);
      if (going() && nready >= bsize) batch(mid);
      if (going()) {
        timeext_start(&t0);
        logline(par, 2, "Last triangular block", true, nullptr);
        for (int q = mid; q < nrowc && going(); ++q) {
          process(q);
          if (nready >= bsize) batch(q + 1);
        }
        logline(par, 2, "Last triangular block", false, &t0);
      }
    }
  }

  // After batches lf covers at most a part of the rows, and the final pass needs a factor that
  // matches rows and nrowc.
  if (going() && (decomposed || nrowc < m)) refactor();

  if (going()) {
    const int nsb = collect();
    if (nsb > 0) {
      cputimer t0;
      timeext_start(&t0);
      logline(par, 2, "Final block.", true, nullptr);
      if (par->loglevel > 3) {
        syspri_padstr(nullptr, -8, "Subpro.");
        syspri_intitem(nullptr, 8, "|rows|", 8, nrowc);
        syspri_intitem(nullptr, 8, "|sbas|", 8, nsb);
        syspri_newline(nullptr);
      }
      // Without decomposition lf is still the caller's and may not hold a factorization yet.
      if (!lu_getisfac(lf)) refactor();
      if (lu_getnrow(lf) != nrowc) PRF_FATAL(eh, "nrowc!=lu_getnrow");
      if (going())
        prf_purprilp(eh, par, 0, 100.0, p, &nrowc, rows, inew, nsb, sbas, lf, inf, restsze, rest,
                     rwsze, rws);
      logline(par, 2, "Final block", false, &t0);
    }
  }

  if (going()) {
    /* what is left had its pivots refused */
    const int nsb = collect();
    if (par->loglevel > 3) {
      syspri_labelint(nullptr, "nsbas: ", 0, nsb);
      syspri_newline(nullptr);
    }
    if (nsb > 0) {
      cputimer t0;
      timeext_start(&t0);
      logline(par, 2, "Cleaning up.", true, nullptr);
      // The final pass may have changed the basis and the row list, so the second attempt starts
      // from a fresh factor of all rows.
      refactor();
      if (going())
        prf_purprilp(eh, par, 1, 0.0, p, &nrowc, rows, inew, nsb, sbas, lf, inf, restsze, rest,
                     rwsze, rws);
      /* onto a bound without touching xb; the measures show the residual */
      if (going())
        for (int j = 0; j < n; ++j)
          if (ocsk[j] == OPT_SK_SUPBAS)
            prf_tobound(bkx[j], prf_lower(blx, j), prf_upper(bux, j), &ocsk[j], &oxx[j]);
      logline(par, 2, "Cleaning up", false, &t0);
    }
  }

  // This tests only the result, so a basis found together with a problem status is also put in
  // identity order. The check of rows avoids a needless factorization.
  if (inf->result == 0) {
    bool ident = nrowc == m;
    for (int i = 0; i < m && ident; ++i) ident = rows[i] == i;
    if (!ident) refactor();
  }
  // A dual infeasible status means the solution is a ray, and placing variables on their bounds
  // would destroy it.
  if (bmove && inf->prosta != OPT_PRO_DINFEAS)
    prf_setnonbasx(par, 1, m, n, bkc, blc, buc, bkx, blx, bux, bas, orsk, ocsk, oxc, oxx, xb);
  if (going()) pivlp_putxb(m, bas, oxc, oxx, xb);

  // time covers this call alone, while timeacc keeps adding up over calls and is not reset here.
  timeext_elapsed(&inf->pri.time, nullptr, &start);
  timeext_add(&inf->pri.timeacc, &inf->pri.time);
  if (par->loglevel > 2) {
    char text[64];
    opt_termcodetostr(inf->result, text);
    printf("%-12s: %-s\n", "Solver status", text);
    opt_prostatostr(inf->prosta, text);
    printf("%-12s: %-s\n", "Problem status", text);
  }
  if (par->loglevel > 1) syspri_end(nullptr, "Purifcation primal", &inf->pri.time);
}
