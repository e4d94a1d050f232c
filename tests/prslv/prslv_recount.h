/* The row and column counts and activity bounds of a working problem
 * recounted from A and the keys, and a pass table that recounts after
 * every reduction pass of the library. */
#ifndef KORVA_TESTS_PRSLV_RECOUNT_H
#define KORVA_TESTS_PRSLV_RECOUNT_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prslv/prslv.h"

namespace recount {

/* The counts and activity bounds of the working problem recounted from A
 * and the keys; failures name the row or column. */
inline void expectCounts(const prsdat *pd, const int32_t *connz, const int32_t *varnz,
                  const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                  const double *uax, const std::string &what) {
  const int m = pd->numcon, n = pd->numvar;
  const spmat *a = pd->a;
  // cz and vz count entries, nl and nu count the infinite terms of each row's lower and upper
  // activity, l and u sum the finite terms, and mag sums their absolute values to scale the
  // tolerance.
  std::vector<int> cz(m, 0), vz(n, 0), nl(m, 0), nu(m, 0);
  std::vector<double> l(m, 0.0), u(m, 0.0), mag(m, 0.0);
  for (int j = 0; j < n; ++j) {
    // A fixed column may still have entries in A, but skipping it here means the recount expects
    // them in no row count and in no activity sum.
    if (pd->bkx[j] == KRV_BK_FX) {
      EXPECT_EQ(varnz[j], 0) << what << " fixed column " << j;
      continue;
    }
    const bool lo = prslv_haslo(pd->bkx[j]), up = prslv_hasup(pd->bkx[j]);
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      const double v = a->val[k];
      // Entries in a free row count for neither side, so varnz covers only the rows that still
      // constrain.
      if (pd->bkc[i] == KRV_BK_FR) continue;
      cz[i] += 1;
      vz[j] += 1;
      // A stored zero counts as an entry but has no activity. Without this test it would take the
      // negative branch below, and a missing bound would raise nl or nu.
      if (v == 0.0) continue;
      // A negative coefficient swaps the bounds: with v = -2 and a column in [1, 4], the row's
      // lower activity gets -8 and its upper activity gets -2.
      const bool ls = v > 0 ? lo : up, us = v > 0 ? up : lo;
      const double lb = v > 0 ? pd->blx[j] : pd->bux[j], ub = v > 0 ? pd->bux[j] : pd->blx[j];
      if (ls) {
        l[i] += v * lb;
        mag[i] += std::fabs(v * lb);
      } else {
        // An infinite term is only counted, so l stays the finite part and is the row's true
        // minimum only while nl is 0.
        nl[i] += 1;
      }
      if (us) {
        u[i] += v * ub;
        mag[i] += std::fabs(v * ub);
      } else {
        nu[i] += 1;
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    if (pd->bkx[j] != KRV_BK_FX) {
      EXPECT_EQ(varnz[j], vz[j]) << what << " column " << j;
    }
  }
  for (int i = 0; i < m; ++i) {
    // For a free row only connz is checked; its activity sums and infinite counts may hold
    // anything.
    if (pd->bkc[i] == KRV_BK_FR) {
      EXPECT_EQ(connz[i], 0) << what << " free row " << i;
      continue;
    }
    EXPECT_EQ(connz[i], cz[i]) << what << " row " << i;
    EXPECT_EQ(ncilax[i], nl[i]) << what << " row " << i;
    EXPECT_EQ(nciuax[i], nu[i]) << what << " row " << i;
    // The tolerance follows the size of the terms, not of the sum: 1e6 and -1e6 cancel to 0, yet
    // mag is at least 2e6 and allows at least 2e-3 of rounding.
    const double tol = 1e-9 * std::max(1.0, mag[i]);
    EXPECT_NEAR(lax[i], l[i], tol) << what << " row " << i;
    EXPECT_NEAR(uax[i], u[i], tol) << what << " row " << i;
  }
}
/* The passes, each followed by a recount. */
inline std::string &stage() {
  // One string shared by all callers; a test assigns through the reference, and the text prefixes
  // every later failure until it is changed.
  static std::string s;
  return s;
}
inline void recount(const prsdat *pd, const int32_t *connz, const int32_t *varnz, const int32_t *ncilax,
             const int32_t *nciuax, const double *lax, const double *uax, const char *pass) {
  expectCounts(pd, connz, varnz, ncilax, nciuax, lax, uax, stage() + pass);
}
inline int wcheckcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
              int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
              int32_t *nciuax, double *lax, double *uax, int mode, int *nfixvar, int *nconchg,
              int *impfree, int *nsingle, int iwsize, int32_t *iwork, int dwsize,
              double *dwork) {
  const int r = prslv_checkcon(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                               nciuax, lax, uax, mode, nfixvar, nconchg, impfree, nsingle,
                               iwsize, iwork, dwsize, dwork);
  // The recount runs whatever r is, so the counts must also agree when the pass stops with a
  // nonzero result.
  recount(pd, connz, varnz, ncilax, nciuax, lax, uax, " checkcon");
  return r;
}
// nsingle comes before nfixvar here, the reverse of wcheckcon; both are int pointers, so a swap
// would still compile.
inline int wcheckvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
              int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
              int32_t *nciuax, double *lax, double *uax, int *nsingle, int *nfixvar,
              int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const int r = prslv_checkvar(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                               nciuax, lax, uax, nsingle, nfixvar, iwsize, iwork, dwsize, dwork);
  recount(pd, connz, varnz, ncilax, nciuax, lax, uax, " checkvar");
  return r;
}
inline int wdupcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
            int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
            int32_t *nciuax, double *lax, double *uax, int *nsingle, int *nremoved, int iwsize,
            int32_t *iwork, int dwsize, double *dwork) {
  const int r = prslv_checkdupcon(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                                  nciuax, lax, uax, nsingle, nremoved, iwsize, iwork, dwsize,
                                  dwork);
  recount(pd, connz, varnz, ncilax, nciuax, lax, uax, " dupcon");
  return r;
}
inline int wdupvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
            int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
            int32_t *nciuax, double *lax, double *uax, int *nremoved, int iwsize,
            int32_t *iwork, int dwsize, double *dwork) {
  const int r = prslv_checkdupvar(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                                  nciuax, lax, uax, nremoved, iwsize, iwork, dwsize, dwork);
  recount(pd, connz, varnz, ncilax, nciuax, lax, uax, " dupvar");
  return r;
}

/* The library's passes, each followed by the recount. */
inline prslv_passtab table() {
  // The initializers are positional and must follow the member order of prslv_passtab. The last
  // three entries are the library's own and run no recount, so a wrong count left by one of those
  // passes shows up under the name of the next wrapped pass.
  return prslv_passtab{wcheckcon, wcheckvar, wdupcon, wdupvar, prslv_defpasses.chklinblkcon,
                       prslv_defpasses.eliminator, prslv_defpasses.lindep_iwsze};
}

}  // namespace recount

#endif
