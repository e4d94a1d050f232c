/*
 * Runs the primal simplex on a problem whose rows are all fixed at blc. A caller sizes the work
 * arrays with prf_cleanwsze, then prf_clean carves its vectors out of them, wraps them with the
 * caller's arrays into a problem and a solution, and starts the solver. Progress comes back
 * through prf_cleanlog, which copies it into the shared prfinf before calling the user's function.
 * That function gets code 2 before the solve, 4 during it and 5 at the end.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#include "pivot/prisim.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfclean", __func__, __LINE__, __VA_ARGS__)

namespace {

// For m = 10, n = 20 this gives 50 + max(112, 60) = 162. It never falls below the check in
// prf_clean: there 3m + n exceeds 11m + 2 only when n > 8m + 2, and then 3n is larger still.
int64_t clean_intneed(int m, int n) {
  return 3 * (int64_t)m + n + std::max<int64_t>(11 * (int64_t)m + 2, 3 * (int64_t)n);
}

// Must match the carving of rws in prf_clean: cc, xc, slc, suc and rwei take m each and rw2 4m;
// slx, sux and xwei take n each and rw1 2n.
int64_t clean_realneed(int m, int n) { return 9 * (int64_t)m + 5 * (int64_t)n; }

}  // namespace

/* What the simplex's progress calls need. */
struct prfcleanctx {
  const prfpar *par;
  prfinf *inf;
  void *handle;
  prf_progfunc fn;
};

int prf_cleanlog(void *h, const pivlpprob *, const pivlpsol *, const pivlpinf *res) {
  prfcleanctx *ctx = (prfcleanctx *)h;
  prfinf *inf = ctx->inf;
  inf->cliter = res->iter;
  inf->cldegiter = res->degiter;
  inf->clobj = res->pobj;
  inf->clsumpbi = res->sumpbi;
  if (ctx->par->loglevel) {
    if (res->iter == 0) printf("%-8s  %-12s  %-20s\n", "ITER", "FEAS", "POBJ");
    printf("%-8d  %-12.3e  %-20.10e\n", res->iter, res->sumpbi, res->pobj);
  }
  return ctx->fn ? ctx->fn(ctx->handle, 4, inf) : 0;
}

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
  (void)mm;
  cputimer start;
  timeext_start(&start);
  if (fn) inf->result = fn(handle, 2, inf);
  // A nonzero result skips the solve, yet the closing callback below still runs.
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
    // Overwrites the caller's bkc and buc, so that each row becomes an equality at blc.
    for (int i = 0; i < m; ++i) {
      bkc[i] = OPT_BK_FX;
      buc[i] = blc[i];
      skc[i] = OPT_SK_FIX;
      cc[i] = 0.0;
      xc[i] = blc[i];
    }
    int *iw2 = iws + m, *iw1 = iws + 2 * m + n;
    const int iwsz1 = iwsze - 2 * m - n;
    double *slc = rws + 2 * m, *suc = rws + 3 * m, *slx = rws + 4 * m, *sux = slx + n;
    double *rwei = sux + n, *xwei = rwei + m, *rw1 = xwei + n, *rw2 = rw1 + 2 * n;
    const pivlpprob prob{m, n, cc, cx, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux};
    pivlppar spar;
    pivlp_setdefaults(&spar);
    spar.maxiter = par->maxiter;
    spar.allowsb = 1;
    spar.pricing = 3;
    spar.warmstart = 0;
    spar.logfreq = par->simlogfreq;
    spar.deblev = par->simdeblev;
    spar.tolx = par->tolx;
    spar.tols = par->tols;
    spar.pivtol = 1.0e-8;
    pivlpsol sol{inf->prosta, inf->solsta, bas, skc, skx, xc, xx, xb, y, slc, suc, slx, sux};
    pivlpinf res{};
    // With maxiter 0 the solver is not called: res stays zero, so result and the counts become 0
    // while prosta and solsta keep their incoming values.
    if (par->maxiter != 0) {
      rvec_zero(4 * m, rw2);
      ivec_zero(m + n, iw2);
      prfcleanctx ctx{par, inf, handle, fn};
      pivlp_primalsimplex(eh, &spar, &prob, &sol, &res, rwei, xwei, &ctx, prf_cleanlog, lf, iwsz1,
                          iw1, m + n, iw2, 2 * n, rw1, 4 * m, rw2);
    }
    inf->result = res.trmcode;
    inf->prosta = sol.prosta;
    inf->solsta = sol.solsta;
    inf->clean.iter = res.iter;
    inf->clean.moves = res.bflips;
    inf->clean.iteracc += res.iter;
    inf->clean.movesacc += res.bflips;
    timeext_elapsed(&inf->clean.time, nullptr, &start);
    timeext_add(&inf->clean.timeacc, &inf->clean.time);
    if (par->loglevel) syspri_end(nullptr, "Purification clean", &inf->clean.time);
  }
  if (fn) {
    const int ans = fn(handle, 5, inf);
    // The closing callback cannot replace an earlier nonzero code.
    if (inf->result == 0) inf->result = ans;
  }
}
