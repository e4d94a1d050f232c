/*
 * Prepares the undoing of presolve: states how much work space it takes, then lays copies of the
 * bounds, costs and keys into the caller's arrays, so the problem data stays as it was. The sizes
 * from prslv_postwsze meet the checks in prslv_postsetup unless they were capped, and what the
 * copies leave over goes back to the caller.
 */
#include <algorithm>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "prslv/prslv.h"

void prslv_postwsze(const prsdat *pd, int *isize, int *dsize) {
  // Summed in 64 bits, so that a huge problem gets a capped size instead of a wrapped one.
  const int64_t m = pd->numcon, n = pd->numvar;
  *isize = (int)std::min<int64_t>(15 * m + 4 * n + 2, INT32_MAX);
  *dsize = (int)std::min<int64_t>(3 * (m + n) + std::max(4 * m, n), INT32_MAX);
}

int prslv_postsetup(const prsdat *pd, int solsta, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork, double *cfix, double **cc, double **cx, int32_t **bkc,
                    double **blc, double **buc, int32_t **bkx, double **blx, double **bux,
                    int *isize, int32_t **irest, int *dsize, double **drest, double *pf,
                    double *df, int *icur, int *rcur) {
  const int m = pd->numcon, n = pd->numvar;
  *icur = pd->istktop;
  *rcur = pd->rstktop;
  if (iwsize < 2 * ((int64_t)m + n)) return 3;
  // Asks for n doubles beyond the copies. With m=2 and n=3 the copies start at 0, 2, 4, 7, 10 and
  // 12, and the rest handed back starts at 15.
  if (dwsize < 3 * ((int64_t)m + n) + n) return 2;

  *bkc = iwork;
  *bkx = iwork + m;
  *blc = dwork;
  *buc = dwork + m;
  *blx = dwork + 2 * m;
  *bux = dwork + 2 * m + n;
  *cc = dwork + 2 * (m + n);
  *cx = dwork + 3 * m + 2 * n;
  ivec_copy(m, pd->bkc, *bkc);
  rvec_copy(m, pd->blc, *blc);
  rvec_copy(m, pd->buc, *buc);
  rvec_copy(m, pd->cc, *cc);
  ivec_copy(n, pd->bkx, *bkx);
  rvec_copy(n, pd->blx, *blx);
  rvec_copy(n, pd->bux, *bux);
  rvec_copy(n, pd->cx, *cx);
  *cfix = pd->cfix;
  /* the m+n ints behind the key copies stay unused */
  *isize = iwsize - 2 * (m + n);
  *irest = iwork + 2 * (m + n);
  *dsize = dwsize - 3 * (m + n);
  *drest = dwork + 3 * (m + n);

  *pf = 0.0;
  // The undo steps multiply restored activities by pf and duals by df. For a certificate both are
  // 0, so a constraint put back at a bound gets activity 0.
  switch (solsta) {
    case KRV_SOL_STA_UNKNOWN:
    case KRV_SOL_STA_OPTIMAL:
    case KRV_SOL_STA_PRIM_AND_DUAL_FEAS:
    case KRV_SOL_STA_NEAR_OPTIMAL:
    case KRV_SOL_STA_NEAR_PRIM_AND_DUAL_FEAS: *pf = 1.0, *df = 1.0; break;
    case KRV_SOL_STA_PRIM_FEAS:
    case KRV_SOL_STA_NEAR_PRIM_FEAS: *pf = 1.0, *df = 0.0; break;
    case KRV_SOL_STA_DUAL_FEAS:
    case KRV_SOL_STA_NEAR_DUAL_FEAS: *pf = 0.0, *df = 1.0; break;
    case KRV_SOL_STA_PRIM_INFEAS_CER:
    case KRV_SOL_STA_DUAL_INFEAS_CER: *pf = 0.0, *df = 0.0; break;
    default:
      *df = 0.0;
      sys_fatal(pd->errhdl, "unreduce", "prslv_postsetup", __LINE__, "solsta=%d", solsta);
  }
  return 0;
}
