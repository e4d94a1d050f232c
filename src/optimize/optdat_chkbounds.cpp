/*
 * Detects contradictory bounds before any optimization and writes an infeasibility answer straight
 * into the result records. Status keys are first cleared to unknown, then crossed constraints and
 * variables are marked, and last the items still unknown are filled in. That order matters,
 * because the unknown key is what tells the last pass which items were not marked.
 */
#include "cpub/rvector.h"
#include "optimize/optdat.h"

namespace {

/* Status key that a feasible item of an infeasible problem is given. */
int bound_sk(int bk) {
  // Two-sided keys fall to the default and count as being at their lower bound.
  switch (bk) {
    case OPT_BK_FX: return OPT_SK_FIX;
    case OPT_BK_UP: return OPT_SK_UPR;
    case OPT_BK_FR: return OPT_SK_SUPBAS;
    default: return OPT_SK_LOW;
  }
}

/* Bounds crossed by more than tol; keys with one side or none are not
 * checked, and key 2 has its two bounds equal by construction. */
bool crossed(int bk, double bl, double bu, double tol) {
  // The comparison is strict: with bl = 2 and tol = 0.5, bu = 1.5 still passes and bu = 1.4 is
  // crossed.
  return (bk == OPT_BK_BO || bk == OPT_BK_UI || bk == OPT_BK_BV) && bu < bl - tol;
}

}  // namespace

int opt_chkbounds(const optpar *par, const optprob *p, optitrsol *itr, optbassol *bas) {
  const int m = p->numcon, n = p->numvar;
  const double tol = par->presolvetolx;
  for (int i = 0; i < m; ++i) {
    if (itr) itr->skc[i] = OPT_SK_UNK;
    if (bas) bas->skc[i] = OPT_SK_UNK;
  }
  for (int j = 0; j < n; ++j) {
    if (itr) itr->skx[j] = OPT_SK_UNK;
    if (bas) bas->skx[j] = OPT_SK_UNK;
  }

  for (int i = 0; i < m; ++i) {
    if (!crossed(p->bkc[i], p->blc[i], p->buc[i], tol)) continue;
    if (itr) {
      itr->prosta = OPT_PRO_PINFEAS;
      itr->solsta = OPT_SOL_PINFCER;
      itr->skc[i] = OPT_SK_INF;
      itr->slc[i] = itr->suc[i] = 1.0;
    }
    if (bas) {
      bas->prosta = OPT_PRO_PINFEAS;
      bas->solsta = OPT_SOL_PINFCER;
      bas->skc[i] = OPT_SK_INF;
      bas->slc[i] = bas->suc[i] = 1.0;
    }
  }
  for (int j = 0; j < n; ++j) {
    if (!crossed(p->bkx[j], p->blx[j], p->bux[j], tol)) continue;
    if (itr) {
      itr->prosta = OPT_PRO_PINFEAS;
      itr->solsta = OPT_SOL_PINFCER;
      itr->skx[j] = OPT_SK_INF;
      itr->slx[j] = itr->sux[j] = 1.0;
    }
    if (bas) {
      bas->prosta = OPT_PRO_PINFEAS;
      bas->solsta = OPT_SOL_PINFCER;
      bas->skx[j] = OPT_SK_INF;
      bas->slx[j] = bas->sux[j] = 1.0;
    }
  }

  // Without an interior result the basic one keeps just its marks, since the filling below depends
  // on itr.
  if (!itr || itr->prosta != OPT_PRO_PINFEAS) return 0;
  for (int i = 0; i < m; ++i)
    if (itr->skc[i] == OPT_SK_UNK) {
      // Crossed items no longer hold the unknown key, so their bound duals of 1.0 survive this
      // loop.
      itr->skc[i] = bound_sk(p->bkc[i]);
      itr->slc[i] = itr->suc[i] = 0.0;
    }
  rvec_zero(m, itr->y);
  for (int j = 0; j < n; ++j)
    if (itr->skx[j] == OPT_SK_UNK) {
      itr->skx[j] = bound_sk(p->bkx[j]);
      itr->slx[j] = itr->sux[j] = 0.0;
    }

  if (!bas || bas->prosta == OPT_PRO_UNK) return 0;
  for (int i = 0; i < m; ++i) bas->skc[i] = OPT_SK_BAS;
  rvec_zero(m, bas->y);
  for (int j = 0; j < n; ++j)
    if (bas->skx[j] == OPT_SK_UNK) {
      bas->skx[j] = bound_sk(p->bkx[j]);
      bas->slx[j] = bas->sux[j] = 0.0;
    }
  return 0;
}
