/* One conic run: presolve on a private copy of A, the internal problem,
 * the interior point, the mapping back, postsolve, and the restore of the
 * lent problem data. */
#include "cpub/rvector.h"
#include "optimize/optconic_int.h"
#include "prslv/prslv.h"

int32_t conic_prscb(void *handle, int32_t event, void *rec) {
  coniccb *cb = static_cast<coniccb *>(handle);
  // The flag is set before the caller's function is asked, so a stop at this very event still
  // counts as a pass begun; conic_optimizer copies it into itrwritten.
  if (event == 16 || event == 17) cb->prspass = 1;
  // Without a record the figures keep their earlier values, and the caller's function is still
  // asked.
  if (rec) {
    const prsstat *st = static_cast<const prsstat *>(rec);
    conicinf *inf = cb->inf;
    inf->prslvtime = st->tmereduce;
    inf->prslvelitime = st->tmeelim;
    inf->prslvldptime = st->tmelindep;
    inf->elinumtries = st->elimruns;
    inf->elinum = st->elimnum;
    inf->ldpnumtries = st->lindepruns;
    inf->ldpnum = st->lindepnum;
    auto counts = [](const prsclass &c, int32_t *out) {
      out[0] = c.total;
      out[1] = c.nfree;
      out[2] = c.nfixed;
      out[3] = c.nlower;
      out[4] = c.nupper;
      out[5] = c.nranged;
    };
    counts(st->conbefore, inf->prscon);
    counts(st->varbefore, inf->prsvar);
    counts(st->conafter, inf->prsfcon);
    counts(st->varafter, inf->prsfvar);
    inf->numnza = st->nzbefore;
    inf->fnumnza = st->nzafter;
  }
  return cb->func ? cb->func(cb->handle, event, cb->inf) : 0;
}

int32_t conic_intpntcb(void *handle, intpntinf *ii) {
  coniccb *cb = static_cast<coniccb *>(handle);
  conicinf *inf = cb->inf;
  if (ii) {
    inf->numcon = ii->numcon;
    inf->numvar = ii->numvar;
    inf->numblo = ii->numblo;
    inf->numbup = ii->numbup;
    inf->numbfr = ii->numbfr;
    inf->numcone = ii->numcone;
    inf->numconevar = ii->numconevar;
    inf->pfeas = ii->pfeas;
    inf->dfeas = ii->dfeas;
    inf->kapdivtau = ii->kapdivtau;
    inf->pobj = ii->pobj;
    inf->dobj = ii->dobj;
    inf->cgap = ii->cgap;
    inf->iter = ii->iter;
    inf->facdim = ii->fac.facdim;
    inf->numnzaat = ii->fac.numnzaat;
    inf->numfacnz = ii->fac.numfacnz;
    inf->numoffcol = ii->fac.numoffcol;
    inf->numfac = ii->fac.numfac;
    inf->numslv = ii->fac.numslv;
    inf->numfacflops = ii->fac.numfacflops;
    inf->ordtime = ii->fac.ordtime;
    inf->factime = ii->fac.factime;
    inf->slvtime = ii->fac.slvtime;
  }
  return cb->func ? cb->func(cb->handle, ii ? 5 : 6, inf) : 0;
}

namespace {

/* Postsolve of the caller's interior solution; 1 without workspace. */
int postsolve(memman *mm, const prslvpar *pp, const prsdat *pd, prsstat *st, int solsta,
              int32_t *skc, int32_t *skx, double *xc, double *xx, double *y, double *slc,
              double *suc, double *slx, double *sux) {
  int isize = 0, dsize = 0;
  prslv_postwsze(pd, &isize, &dsize);
  int32_t *iw = nullptr;
  double *dw = nullptr;
  // r stays 1 when either allocation fails, and both pointers are released on every path.
  int r = 1;
  if (memman_alloc0(mm, &iw, isize) && memman_alloc0(mm, &dw, dsize))
    r = prslv_postsolve(pp, pd, st, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, isize, iw,
                        dsize, dw);
  memman_freep(mm, &iw);
  memman_freep(mm, &dw);
  return r;
}

}  // namespace

int conic_optimizer(memman *mm, errhdl *eh, const conicpar *par, int numcon, int numvar,
                    int numcone, double *cc, double *c, double cfix, int32_t acap,
                    int32_t asurp, int32_t *aptrb, int32_t *aptre, int32_t *asub, double *aval,
                    int32_t *bkc, double *blc, double *buc, int32_t *bkx, double *blx,
                    double *bux, int32_t *conebeg, int32_t *coneend, int32_t *conetype,
                    int32_t *conesub, int32_t *prosta, int32_t *solsta, int32_t *skc,
                    int32_t *skx, int32_t *skn, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, double *snx, int32_t *basprosta,
                    int32_t *bassolsta, conicinf *inf, void *handle, conic_progfunc func,
                    intpnt_optconefunc optcone) {
  const int m = numcon, n = numvar;
  cputimer t0;
  timeext_start(&t0);
  const double w0 = timeext_monotonic();
  *prosta = *solsta = 0;
  if (basprosta) *basprosta = 0;
  if (bassolsta) *bassolsta = 0;
  inf->itrwritten = 0;

  prslvpar pp{};
  prsstat st{};
  prssol sol{};
  coniccb cb{inf, handle, func, 0};
  intpntinf ii{};
  conicprob *prob = nullptr;
  prsdat *pd = nullptr;
  spmat *acopy = nullptr;
  int r = 0;

  /* the private copy of A, with numcon slots held back for the set-up */
  spmat *view = spmat_makewrap(mm, eh, n, m, n, m, 0, acap - asurp, aptrb, aptre, asub, aval);
  // The sum is formed in 64 bits: acap = 1000, m = 10, n = 20 and elimfill = 5 give 1000 + 10 +
  // 150 = 1160 slots. A sum above INT32_MAX leaves acopy NULL and is reported as out of memory,
  // code 1.
  const int64_t cap = (int64_t)acap + m + (int64_t)(m + n) * par->elimfill;
  if (view && cap <= INT32_MAX) acopy = spmat_copy(view, (int)cap);
  spmat_free(&view);
  if (!acopy) r = 1;
  // Lowering the limit by m keeps presolve from using up the slots held back for conic_setup; the
  // full limit is put back after prslv_reduce.
  if (r == 0 && !spmat_putmaxsze(acopy, acopy->asze - m))
    SYS_FATAL(eh, "spmat_putmaxsze refused");

  if (r == 0 && !(pd = prslv_make(mm, eh, m, n, 5))) r = 1;
  bool decided = false;
  if (r == 0) {
    conic_prslvpar(par, &pp);
    // Apart from A, pd gets the caller's own arrays and not copies. What presolve changes in the
    // bounds, keys and objective is therefore changed in the lent data, and prslv_unreduce has to
    // undo it before the return.
    pd->numcon = m;
    pd->numvar = n;
    pd->numcone = numcone;
    pd->cc = cc;
    pd->cx = c;
    pd->cfix = cfix;
    pd->a = acopy;
    pd->bkc = bkc;
    pd->blc = blc;
    pd->buc = buc;
    pd->bkx = bkx;
    pd->blx = blx;
    pd->bux = bux;
    pd->conestart = conebeg;
    pd->coneend = coneend;
    pd->conetype = conetype;
    pd->conesub = conesub;
    sol.hasitr = 1;
    sol.itr = prsitrsol{0, 0, skc, skx, xc, xx, y, slc, suc, slx, sux, snx};

    r = prslv_reduce(&pp, pd, &sol, &st, &cb, conic_prscb, nullptr, nullptr);
    // conic_setup must get the objective constant as presolve left it, not the value passed in.
    cfix = pd->cfix;
    *prosta = sol.itr.prosta;
    *solsta = sol.itr.solsta;
    if (!spmat_putmaxsze(acopy, acopy->asze)) SYS_FATAL(eh, "spmat_putmaxsze refused");
    /* presolve has touched the solution once it went past its start */
    inf->itrwritten = cb.prspass;
    // A nonzero problem status means presolve settled the problem: the interior point is skipped,
    // but postsolve still runs. After a nonzero code neither runs and control goes on to the
    // restore.
    decided = r == 0 && *prosta != 0;
  }

  bool post = decided;
  if (r == 0 && !decided) {
    if (conic_setup(mm, eh, par, cfix, m, n, numcone, cc, c, acopy, bkc, blc, buc, bkx, blx,
                    bux, conebeg, coneend, conetype, conesub, &prob)) {
      conic_invsetup(mm, eh, m, n, bkc, bkx, blx, bux, &prob);
      r = 1;
    } else {
      conicprob *p = prob;
      optcone(mm, eh, p, p->numcon, p->numvar, p->numblo, p->numbup, p->numbfr, p->numconevar,
              p->numbfx, p->bset, p->numcone, p->coneb, p->conetype, p->conesub, p->c, p->cfix,
              p->a, p->at, p->b, p->bnd, p->skx, p->skup, p->skn, p->x, p->y, p->yu, p->s,
              p->su, &ii, &cb, conic_intpntcb);
      r = ii.code;
      // Code 1, out of memory, leaves nothing to map back. Other codes, the iteration limit among
      // them, still have their solution mapped and postsolved.
      if (r != 1) {
        // conic_setupsol takes the internal statuses from the record, so they are stored first.
        p->prosta = ii.prosta;
        p->solsta = ii.solsta;
        conic_setupsol(eh, m, n, numcone, cc, c, bkc, blc, buc, bkx, blx, bux, conebeg,
                       coneend, conetype, conesub, prosta, solsta, skc, skx, skn, xc, xx, y,
                       slc, suc, slx, sux, snx, p);
        inf->itrwritten = 1;
        post = true;
      }
      // This must follow conic_setupsol, which reads the record released here. It also puts the
      // task-form A back into acopy, where pd->a points, before postsolve and prslv_unreduce are
      // given pd.
      conic_invsetup(mm, eh, m, n, bkc, bkx, blx, bux, &prob);
    }
  }

  if (post) {
    const int pr = postsolve(mm, &pp, pd, &st, *solsta, skc, skx, xc, xx, y, slc, suc, slx,
                             sux);
    /* a stop or a failure of the interior point keeps its code; after a
     * normal end, the iteration limit and the two stalls a failing
     * postsolve wins */
    const bool keepcode = r != 0 && r != 4 && r != 8 && r != 9;
    // With r = 4 and a postsolve result of 1 the run returns 1 and clears both statuses;
    // itrwritten stays set because the arrays were written.
    if (pr != 0 && !keepcode) {
      r = pr;
      *prosta = *solsta = 0;
    } else if (r == 8 || r == 9) {
      // A stall that still yielded a solution status counts as a normal end; without one, both
      // stall codes are returned as 8.
      r = *solsta != 0 ? 0 : 8;
    }
  }

  // This runs after success and failure alike, so the lent data are restored whenever pd was made.
  // It comes after postsolve, which needs pd, and before acopy is released, since pd->a points
  // there.
  if (pd) {
    prslv_unreduce(pd);
    prslv_free(&pd);
  }
  spmat_free(&acopy);
  // Both times are written on failure too, and they include the postsolve and the restore.
  timeext_elapsed(&inf->cputime, nullptr, &t0);
  inf->realtime = timeext_monotonic() - w0;
  return r;
}
