/*
 * Runs the primal simplex from a given basis, with setup, checks and debug output around the loop.
 * pivlp_primalsimplex counts the basic items, has pivlp_initbasis settle the starting status and a
 * factor in lf, then calls prisim_solve and counts again. These steps share sol, inf and the work
 * arrays, and a failed factorization is reported through inf->trmcode.
 */
#include <algorithm>
#include <cstdio>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optext.h"
#include "pivot/prisim_int.h"

namespace {

/* Basic status keys plus the artificials of the list must number m. */
void check_basic_count(errhdl *eh, const pivlpprob *prob, const pivlpsol *sol) {
  const int m = prob->numcon, n = prob->numvar;
  int nb = 0;
  for (int i = 0; i < m; ++i) nb += sol->skc[i] == OPT_SK_BAS;
  for (int j = 0; j < n; ++j) nb += sol->skx[j] == OPT_SK_BAS;
  // Artificials have no entry in skc or skx, so the basis list supplies them: for m = 3, two basic
  // keys and one artificial pass.
  for (int i = 0; i < m; ++i) nb += sol->bas[i].vt == PIV_ART;
  if (nb != m) {
    printf("n=%d  numcon=%d", nb, m);
    PRISIM_FATAL(eh, "Invalid number of basis variables");
  }
}

}  // namespace

void pivlp_initbasis(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                     pivlpinf *inf, lufactor *lf, int iwsz1, int *iw1, int rwsz2, double *rw2) {
  const int m = prob->numcon;
  inf->trmcode = 0;
  if (par->warmstart == 0) {
    sol->prosta = sol->solsta = 0;
    inf->iter = inf->infiter = inf->degiter = inf->bflips = 0;
  } else if (sol->solsta == OPT_SOL_OPTIMAL) {
    // The optimality claim is dropped but pricing still uses the true costs; on a warm start the
    // counters run on.
    sol->solsta = OPT_SOL_PFEAS;
  } else if (sol->solsta != OPT_SOL_PFEAS) {
    sol->solsta = OPT_SOL_UNK;
  }
  // A factor found in lf is taken as that of sol->bas without comparison, so a caller that changed
  // the basis must have dropped it.
  if (lu_getisfac(lf)) {
    if (par->deblev) printf("The basis is facorized LU\n");
    return;
  }
  if (par->deblev) printf("Refactorizing the basis\n");
  // Formed in 64 bits because 11m + 2 leaves the int range near m = 195 million; the minimum fits
  // again since iwsz1 is an int.
  int iwsz = (int)std::min<int64_t>(11 * (int64_t)m + 2, iwsz1);
  int rwsz = (int)std::min<int64_t>(2 * (int64_t)m, rwsz2);
  int refac = 0, nart = 0;
  inf->trmcode = pivlp_prolresp(eh, par->deblev, m, m, nullptr, nullptr, prob->acol, sol->bas,
                                sol->skc, sol->skx, sol->xc, sol->xx, sol->xb, nullptr, 0, lf,
                                &nart, iwsz, iw1, rwsz, rw2, 14, &refac);
  rvec_zero(rwsz, rw2);
}

void pivlp_primalsimplex(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                         pivlpinf *inf, double *rwei, double *xwei, void *cbhandle,
                         pivlpcbfunc cb, lufactor *lf, int iwsz1, int *iw1, int iwsz2, int *iw2,
                         int rwsz1, double *rw1, int rwsz2, double *rw2) {
  cputimer timer;
  timeext_start(&timer);
  const int m = prob->numcon;
  SYS_ASSERT(eh, m == 0 || prob->arow != nullptr);
  if (par->deblev) {
    syspri_begin(nullptr, "Simplex optimizer");
    printf("\n%-20s: %d\n", "deblev", par->deblev);
    printf("%-20s: %d\n", "pricing", par->pricing);
    printf("%-20s: %d\n", "max iterations", par->maxiter);
    printf("%-20s: %d\n", "warmstart", par->warmstart);
  }
  check_basic_count(eh, prob, sol);
  if (par->pricing != 1 && (!rwei || !xwei)) PRISIM_FATAL(eh, "rwei==NULL || xwei==NULL");

  pivlp_initbasis(eh, par, prob, sol, inf, lf, iwsz1, iw1, rwsz2, rw2);
  prisim_solve(eh, par, prob, sol, inf, rwei, xwei, &timer, cbhandle, cb, lf, iwsz1, iw1, iwsz2,
               iw2, rwsz1, rw1, rwsz2, rw2);

  if (par->deblev) {
    opt_printstatus(inf->trmcode, sol->prosta, sol->solsta);
    syspri_intitem(nullptr, 16, "Iterations", 20, inf->iter);
    syspri_newline(nullptr);
    syspri_intitem(nullptr, 16, "Deg. iterations", 20, inf->degiter);
    syspri_newline(nullptr);
    syspri_intitem(nullptr, 16, "Inf. iterations", 20, inf->infiter);
    syspri_newline(nullptr);
    printf("Check for art\n");
    for (int i = 0; i < m; ++i)
      if (sol->bas[i].vt == PIV_ART) printf("art in row %d\n", sol->bas[i].j);
  }
  // An exchange in pivlp_updsol trades one basic key or artificial for one basic key, so the count
  // must still be m.
  check_basic_count(eh, prob, sol);
  if (par->deblev) syspri_end(nullptr, "Simplex optimizer", nullptr);
  timeext_elapsed(&inf->cputime, nullptr, &timer);
}
