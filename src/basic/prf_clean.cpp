#include <algorithm>
#include <climits>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfclean", __func__, __LINE__, __VA_ARGS__)

namespace {

int64_t clean_intneed(int m, int n) {
  return 3 * (int64_t)m + n + std::max<int64_t>(11 * (int64_t)m + 2, 3 * (int64_t)n);
}

int64_t clean_realneed(int m, int n) { return 9 * (int64_t)m + 5 * (int64_t)n; }

}  // namespace

void prf_cleanwsze(int m, int n, int *iwsze, int *rwsze) {
  *iwsze = (int)std::min<int64_t>(clean_intneed(m, n), INT_MAX);
  *rwsze = (int)std::min<int64_t>(clean_realneed(m, n), INT_MAX);
}

void prf_clean(memman *mm, errhdl *eh, const prfpar *par, int m, int n, const double *cx,
               double cfix, const spmat *arow, const spmat *acol, int *bkc, const double *blc,
               double *buc, const int *bkx, const double *blx, const double *bux,
               const double *absent, basis *bas, int *skx, double *xx, double *xb, double *y,
               lufactor *lf, prfinf *inf, void *handle, prf_progfunc fn, int iwsze, int *iws,
               int rwsze, double *rws) {
  (void)mm, (void)cx, (void)cfix, (void)arow, (void)acol, (void)bkx, (void)blx, (void)bux;
  (void)bas, (void)skx, (void)xx, (void)xb, (void)y;
  cputimer start;
  timeext_start(&start);
  if (fn) inf->result = fn(handle, 2, inf);
  if (inf->result == 0) {
    if (par->loglevel) syspri_begin(nullptr, "Purification clean");
    SYS_CHKWORKSPACE(eh, 1, 0,
                     std::max<int64_t>(3 * (int64_t)m + n, 11 * (int64_t)m + 2) + 3 * (int64_t)m + n,
                     iwsze);
    SYS_CHKWORKSPACE(eh, 0, 0, clean_realneed(m, n), rwsze);
    if (lu_getnrow(lf) != m) PRF_FATAL(eh, "lu_getnrow(lu)!=numcon");
    if (!blc || !buc || !bkc) PRF_FATAL(eh, "blc==NULL || buc==NULL");
    if (absent) PRF_FATAL(eh, "xc!=NULL");
    int *skc = iws;
    double *cc = rws, *xc = rws + m;
    for (int i = 0; i < m; ++i) {
      bkc[i] = OPT_BK_FX;
      buc[i] = blc[i];
      skc[i] = OPT_SK_FIX;
      cc[i] = 0.0;
      xc[i] = blc[i];
    }
    inf->clean.iter = inf->clean.moves = 0;
    timeext_elapsed(&inf->clean.time, nullptr, &start);
    timeext_add(&inf->clean.timeacc, &inf->clean.time);
    if (par->loglevel) syspri_end(nullptr, "Purification clean", &inf->clean.time);
  }
  if (fn) {
    const int ans = fn(handle, 5, inf);
    if (inf->result == 0) inf->result = ans;
  }
}
