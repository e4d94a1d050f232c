/* The interior-point pipeline: bound check, presolve on a private copy of
 * A, preparation, the homogeneous optimizer, basis identification, the
 * mapping back, postsolve and the restore of the lent problem data. */
#include <cstddef>
#include <type_traits>

#include "cpub/rvector.h"
#include "homo/homo.h"
#include "homo/homnl.h"
#include "optimize/optdat.h"
#include "optimize/optslv.h"
#include "pivot/pivlp.h"
#include "prslv/prslv.h"

/* The basis lists of the result records and of presolve and basis
 * identification are one layout: (kind, index) with the same kinds. */
static_assert(sizeof(optbasrec) == sizeof(basis) && offsetof(basis, vt) == offsetof(optbasrec, kind) &&
                  offsetof(basis, j) == offsetof(optbasrec, index),
              "basis records differ");
// aslist reinterprets a list in place without translating kinds, so the enumerators must agree in
// value as well as the fields in position.
static_assert((int)OPT_BAS_CON == (int)PIV_SLK && (int)OPT_BAS_VAR == (int)PIV_STR &&
                  (int)OPT_BAS_ART == (int)PIV_ART,
              "basis kinds differ");

namespace {

constexpr const char *MODULE = "optslv";

basis *aslist(optbasrec *b) { return reinterpret_cast<basis *>(b); }

/* Work of both postsolves; false when an array of nonzero size failed. */
struct postwork {
  memman *mm;
  int isz = 0, dsz = 0;
  int32_t *iw = nullptr;
  double *dw = nullptr;
  explicit postwork(memman *m) : mm(m) {}
  // The sizes come from the presolve object, so this is called after the reduction. The second
  // allocation is attempted even when the first failed.
  bool make(const prsdat *pd) {
    prslv_postwsze(pd, &isz, &dsz);
    const bool ok = memman_alloc0(mm, &iw, isz);
    return memman_alloc0(mm, &dw, dsz) && ok;
  }
  ~postwork() {
    memman_freep(mm, &iw);
    memman_freep(mm, &dw);
  }
};

/* The seven basic-result slots of the prepared problem (released with
 * it); false when one of nonzero size failed. */
bool makebasslots(optprep *q) {
  // Called just before basis identification, so a run that skips it spends no memory on a basic
  // result.
  memman *mm = q->memman;
  const int m = q->rnumcon, n = q->rnumvar;
  bool ok = memman_alloc0(mm, &q->bbasis, m);
  ok = memman_alloc0(mm, &q->bsk, n) && ok;
  ok = memman_alloc0(mm, &q->bxb, m) && ok;
  ok = memman_alloc0(mm, &q->bx, n) && ok;
  ok = memman_alloc0(mm, &q->by, m) && ok;
  ok = memman_alloc0(mm, &q->bwork1, n) && ok;
  ok = memman_alloc0(mm, &q->bwork2, n) && ok;
  return ok;
}

// The record filled here serves the reduction and later both postsolves, which is why opt_ipmslv
// keeps it for the whole run.
void presolvepar(const optpar *par, prslvpar *pp) {
  *pp = prslvpar{};
  pp->loglevel = 0;
  pp->usesimple = par->presolveuse;
  pp->uselindep = par->presolvelindep;
  pp->useelim = par->presolveelim;
  pp->indexbase = 0;
  pp->tolx = par->presolvetolx;
  pp->tols = par->presolvetols;
  pp->tolaij = par->tolaij;
  pp->tollindep = par->presolvetollindep;
  pp->toldeppiv = par->presolveconst[0];
  pp->tolelimpiv = par->presolveconst[1];
  pp->stream = nullptr;
}

// Arrays are handed over as pointers, so presolve works on the task's own bounds and costs, and
// prslv_unreduce has to run before they are used again. Scalars such as cfix are copied, and
// opt_ipmslv carries that one back by hand.
void presolvedata(const optprob *p, spmat *a, prsdat *pd) {
  pd->numcon = p->numcon;
  pd->numvar = p->numvar;
  pd->nlhandle = p->nlhandle;
  pd->nlstructfunc = p->nlstruct;
  pd->nlvaluefunc = p->nlvalue;
  pd->qoptrb = p->qobeg;
  pd->qoptre = p->qoend;
  pd->qcptrb = p->qcbeg;
  pd->qcptre = p->qcend;
  pd->qsubi = p->qsubi;
  pd->qsubj = p->qsubj;
  pd->qval = p->qval;
  pd->cc = p->cc;
  pd->cx = p->c;
  pd->cfix = p->cfix;
  pd->a = a;
  pd->bkc = p->bkc;
  pd->blc = p->blc;
  pd->buc = p->buc;
  pd->bkx = p->bkx;
  pd->blx = p->blx;
  pd->bux = p->bux;
}

// True when the objective's quadratic range is empty and there are neither quadratic constraint
// ranges nor a nonlinear structure function. It decides whether a status found by opt_prepare also
// counts for the basic result.
bool linear(const optprob *p) { return p->qoend <= p->qobeg && !p->qcbeg && !p->nlstruct; }

}  // namespace

void opt_copyprsstat(optinf *inf, const prsstat *st) {
  inf->prstime = st->tmereduce;
  inf->prselitime = st->tmeelim;
  inf->prsldptime = st->tmelindep;
  inf->prselitries = st->elimruns;
  inf->prselinum = st->elimnum;
  inf->prsldptries = st->lindepruns;
  inf->prsldpnum = st->lindepnum;
  int32_t *o = inf->prscount;
  // o is captured by reference, so each call moves it on by seven. Two calls and the nonzero count
  // make 15 entries, so the figures after presolve start at prscount[15]. A further counter needs
  // a larger OPT_NUMPRSCOUNT.
  auto put = [&o](const prsclass &c) {
    *o++ = c.total;
    *o++ = c.nfree;
    *o++ = c.nfixed;
    *o++ = c.nlower;
    *o++ = c.nupper;
    *o++ = c.nranged;
    *o++ = c.nonlin;
  };
  put(st->conbefore);
  put(st->varbefore);
  *o++ = st->nzbefore;
  put(st->conafter);
  put(st->varafter);
  *o++ = st->nzafter;
}

void opt_copyhsinf(optinf *inf, const homres *res) {
  // Each progress report overwrites trmcode; opt_ipmslv stores the final code at its end.
  inf->trmcode = inf->optcode = res->trmcode;
  inf->ipmtime = res->ttotal;
  inf->ipmtime2 = res->tsetup;
  inf->ipmtime3 = res->tsolve;
  inf->prosta = res->prosta;
  inf->solsta = res->solsta;
  inf->iter = res->iter;
  inf->kapdivtau = res->kapovtau2;
  inf->mu = res->mu;
  inf->numcon = res->m;
  inf->numvar = res->n;
  inf->numblo = res->nlow;
  inf->numbup = res->nupp;
  inf->numbfr = res->nfree;
  inf->numcone = res->zero0;
  inf->numconevar = res->zero1;
  const homkktstat &k = res->kkt;
  inf->gpused = k.altord;
  inf->facdim = k.order;
  inf->facword0 = k.rsv1;
  inf->facword1 = k.rsv2;
  inf->numnzaat = k.nzin;
  inf->numfacnz = k.nzl;
  inf->offcols = k.ndense;
  inf->numfac = k.nnumfac;
  inf->numslv = k.nsolve;
  inf->flops = k.facflops;
  inf->ordword = k.altnzdiff;
  inf->orddbl = k.altflopdiff;
  inf->ordtime = k.tord;
  inf->gpordtime = k.tnd;
  inf->factime = k.tnum;
  inf->slvtime = k.tsolve;
  // Only the roles are exchanged for a dualized problem; no sign changes here.
  if (inf->dualsolved) {
    inf->pobj = res->dobj;
    inf->dobj = res->pobj;
    inf->pfeas = res->dfeas;
    inf->dfeas = res->pfeas;
  } else {
    inf->pobj = res->pobj;
    inf->dobj = res->dobj;
    inf->pfeas = res->pfeas;
    inf->dfeas = res->dfeas;
  }
}

int32_t opt_prscb(void *handle, int32_t event, void *record) {
  optipmcb *cb = static_cast<optipmcb *>(handle);
  /* from the first pass on presolve may have written into the solutions */
  if (event == 16 || event == 17) cb->prstouched = 1;
  // Comes after prstouched is set, because opt_ipmslv reads that flag even when there is no
  // progress function.
  if (!cb->func) return 0;
  if (event == 17 && record) {
    opt_copyprsstat(cb->inf, static_cast<const prsstat *>(record));
    return cb->func(cb->handle, 17, cb->inf);
  }
  return cb->func(cb->handle, event, nullptr);
}

int opt_intpntcb(void *handle, homres *res) {
  optipmcb *cb = static_cast<optipmcb *>(handle);
  // Without a progress function nothing is copied per iteration; opt_ipmslv copies the final
  // figures once the optimizer has returned.
  if (!cb->func) return 0;
  // A poll passes inf as the last report left it.
  if (!res) return cb->func(cb->handle, 2, cb->inf);
  opt_copyhsinf(cb->inf, res);
  return cb->func(cb->handle, 1, cb->inf);
}

void opt_ipmslv(optpar *par, optprob *p, optitrsol *itr, optinf *inf, optbassol *bas,
                void *namehandle, optnamefunc namefunc, optprogfunc func, void *handle,
                optprogfunc bifunc, void *bihandle) {
  /* a stop before anything ran leaves every result as it was */
  if (func) {
    // On a refusal the timers have not started and the closing event 3 is not sent.
    const int32_t r = func(handle, 0, nullptr);
    if (r) {
      inf->trmcode = r;
      return;
    }
  }
  cputimer t0;
  walltimer w0;
  timeext_start(&t0);
  timeext_wallstart(&w0);
  memman *mm = p->memman;
  errhdl *eh = p->errhdl;
  const int m = p->numcon, n = p->numvar;

  optipmcb cb{};
  cb.inf = inf;
  cb.func = func;
  cb.handle = handle;
  inf->trmcode = 0;
  inf->prsmade = 0;
  inf->biran = inf->bifail = 0;
  inf->itrwritten = inf->baswritten = 0;
  // These zeros matter later: a nonzero itr->prosta after opt_chkbounds or opt_prepare is the sign
  // that the call decided the problem.
  itr->prosta = itr->solsta = 0;
  if (bas) bas->prosta = bas->solsta = 0;
  spmat *const aorig = p->a;

  prslvpar pp{};
  prssol sol{};
  prsstat st{};
  homres hr{};
  spmat *acopy = nullptr;
  prsdat *pd = nullptr;
  optprep *q = nullptr;
  int trm = 0;
  bool optran = false;  /* the homogeneous optimizer returned */
  bool decided = false; /* a status was decided before the optimizer */
  bool basfilled = false; /* the basic result holds a solution to postsolve */

  trm = opt_chkbounds(par, p, itr, bas);
  // A status decided by the bound check skips presolve and optimizer. As pd is still null the
  // postsolve is skipped too, and the results stand as written.
  if (itr->prosta != 0) {
    decided = true;
    inf->itrwritten = 1;
    if (bas && bas->prosta != 0) {
      inf->biran = 1;
      basfilled = true;
    }
  }
  if (trm == 0 && !decided) {
    int prsres = 0;
    /* the private copy of A with room for presolve's fill; numcon slots
     * are held back for the preparation */
    const int64_t cap = (int64_t)(m + n) * par->presolveelimfill + m + spmat_getmaxsze(p->a);
    // Beyond the int range no copy is made, and the run goes on without presolve. With m = 1000, n
    // = 2000, a fill of 5 and 10000 for A, cap is 3000 * 5 + 1000 + 10000 = 26000.
    if (cap <= INT32_MAX) acopy = spmat_copy(p->a, (int)cap);
    if (acopy) {
      if (!spmat_putmaxsze(acopy, spmat_getcap(acopy) - m))
        sys_fatal(eh, MODULE, "opt_ipmslv", __LINE__, "%s", "");
      // From here to the end of the run p->a is the private copy, so the transpose and the
      // preparation see the reduced matrix.
      p->a = acopy;
      pd = prslv_make(mm, eh, m, n, 5);
    }
    if (!pd) {
      prsres = 1;
    } else {
      inf->prsmade = 1;
      presolvepar(par, &pp);
      presolvedata(p, acopy, pd);
      // Presolve gets pointers to the caller's solution arrays, but the statuses it sets stay in
      // sol and are copied to itr and bas after the reduction.
      sol.hasitr = 1;
      sol.itr = prsitrsol{0,       0,       itr->skc, itr->skx, itr->xc,  itr->xx,
                          itr->y,  itr->slc, itr->suc, itr->slx, itr->sux, nullptr};
      if (bas) {
        sol.hasbas = 1;
        sol.bas = prsbassol{0,       0,       bas->basis, bas->skc, bas->skx, bas->xc,
                            bas->xx, bas->xb, bas->y,     bas->slc, bas->suc, bas->slx,
                            bas->sux};
      }
      cb.prs = pd;
      prsres = prslv_reduce(&pp, pd, &sol, &st, &cb, opt_prscb, namehandle, namefunc);
      if (prsres == 0) prsres = prslv_shrinkstack(pd);
      // The constant held by presolve replaces the task's before the preparation reads p; it is
      // fetched again after prslv_unreduce.
      p->cfix = pd->cfix;
      if (cb.prstouched) inf->itrwritten = 1;
    }
    // Opens the held-back slots to the preparation: with a capacity of 26000 and m = 1000,
    // presolve was limited to 25000.
    if (acopy && !spmat_putmaxsze(acopy, spmat_getcap(acopy)))
      sys_fatal(eh, MODULE, "opt_ipmslv", __LINE__, "%s", "");
    opt_copyprsstat(inf, &st);

    // A result of 1, as set above when presolve could not be set up, goes on like 0. Another code
    // ends the run as its termination code, though the postsolve section still undoes the
    // reduction.
    if (prsres != 0 && prsres != 1) {
      trm = prsres;
    } else {
      if (pd) {
        itr->prosta = sol.itr.prosta;
        itr->solsta = sol.itr.solsta;
        if (bas) {
          bas->prosta = sol.bas.prosta;
          bas->solsta = sol.bas.solsta;
        }
        // Presolve settled the problem alone. Preparation and optimizer are skipped, and the
        // postsolve below maps both results back.
        if (st.prosta != 0) {
          decided = true;
          inf->itrwritten = 1;
          if (bas) {
            inf->biran = 1;
            basfilled = true;
          }
        }
      }
      if (!decided) {
        // The task's transpose belongs to the A it came with, so it is set aside and a new one is
        // built from the current p->a. It is put back at the end of this block on success and
        // failure alike.
        spmat *const atsave = p->at;
        p->at = nullptr;
        if (!spmat_transpose(p->a, nullptr, 0, 0, &p->at)) {
          trm = 1;
        } else {
          trm = opt_prepare(par, p, itr, bas, &q);
          if (itr->prosta != 0) {
            /* the preparation decided the status and wrote the results */
            decided = true;
            inf->itrwritten = 1;
            if (bas && linear(p)) {
              inf->biran = 1;
              basfilled = true;
            }
          } else {
            // Set before the optimizer starts, because opt_copyhsinf consults it at each progress
            // report.
            if (q && q->dual) inf->dualsolved = 1;
            if (trm != 0) {
              // A failed preparation still goes through opt_reverse when q exists. The statuses
              // are cleared afterwards so that nothing passes for a solution.
              if (q) opt_reverse(p, q, q->dual ? itr : nullptr, nullptr);
              itr->prosta = itr->solsta = 0;
            }
          }
        }
        if (trm == 0 && !decided && q) {
          // Filled in ahead of the optimizer because a break poll may hand inf out before the
          // first report has set its figures.
          inf->numcon = q->rnumcon;
          inf->numvar = q->rnumvar;
          hompar hp{};
          hs_fillpar(par, q->probtype, q->dual, q->objscale ? q->objscale[0] : 1.0, &hp);
          cb.dualized = q->dual;
          if (q->probtype == OPT_PT_LP) {
            hs_optlp(mm, eh, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr, q->bndsub,
                     q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
                     q->ix, q->iy, q->iyu, q->is, q->isu, &hr, &cb, opt_intpntcb);
          } else if (q->probtype == OPT_PT_QP) {
            // The objective's quadratic entries are the slice [qbeg, qend) of the task's arrays,
            // so the pointers are advanced and a count is passed: 40 and 55 mean 15 entries from
            // index 40.
            const int qb = q->qbeg;
            hom_optqp(mm, eh, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr, q->bndsub,
                      q->slackof, q->qend - qb, p->qsubi + qb, p->qsubj + qb, p->qval + qb, q->c,
                      q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu,
                      q->is, q->isu, &hr, &cb, opt_intpntcb);
          } else {
            hs_optimize(mm, eh, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
                        q->bndsub, q->slackof, q->probtype, &q->nleval, q->hnz, q->hsubi,
                        q->hsubj, q->hval, q->jac, q->c, q->cfix, q->at, q->a, q->b, q->bu,
                        q->isk, q->iskup, q->ix, q->iy, q->iyu, q->is, q->isu, &hr, &cb,
                        opt_intpntcb);
          }
          optran = true;
          inf->optran = 1;
          opt_copyhsinf(inf, &hr);
          itr->prosta = hr.prosta;
          itr->solsta = hr.solsta;
          inf->ipmran = 1;
          trm = hr.trmcode;

          int bires = 0;
          // Basis identification starts from a linear problem's normal end, from a stall (8), or
          // from an iteration limit (4) after at least one iteration; a limit hit at iteration 0
          // offers no iterate to start from.
          const bool bi = q->probtype == OPT_PT_LP && par->bibasis &&
                          (trm == 0 || trm == 8 || (trm == 4 && hr.iter >= 1));
          if (bi) {
            if (!bas) sys_fatal(eh, MODULE, "opt_ipmslv", __LINE__, "%s", "bas==NULL");
            inf->biran = 1;
            /* basis identification scales A in place; without the private
             * copy that is the task's own A, whose values must come back bit
             * for bit */
            double *asave = nullptr;
            // True when q->a is still the task's matrix and holds entries: no private copy was
            // made and the problem was not dualized.
            const bool own = !acopy && !q->dual && q->a->ffree > 0;
            if (!makebasslots(q) || (own && !memman_alloc0(mm, &asave, q->a->ffree))) {
              bires = 1;
            } else {
              if (own) rvec_copy(q->a->ffree, q->a->val, asave);
              opt_basind(mm, eh, par, q->dual, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
                         q->bndsub, q->c, q->cfix, q->at, q->a, q->b, q->bu, hr.prosta, q->isk,
                         q->iskup, q->ix, q->iy, q->is, q->isu, q->bbasis, q->bsk, q->bxb, q->bx,
                         q->by, q->bwork1, q->bwork2, &inf->bi, bifunc, bihandle);
              bires = inf->bi.result;
              // The unscaling in opt_basind divides and can leave differences in the last bits, so
              // the saved values overwrite its result.
              if (own) rvec_copy(q->a->ffree, asave, q->a->val);
            }
            memman_freep(mm, &asave);
            bas->prosta = inf->bi.prosta;
            bas->solsta = inf->bi.solsta;
            inf->bifail = bires;
            basfilled = bires == 0;
          } else {
            inf->biran = 0;
          }
          // Has to follow basis identification, which works on the prepared problem, and precede
          // opt_freeprep. The basic result is passed only when identification succeeded.
          const int rr = opt_reverse(p, q, itr, basfilled ? bas : nullptr);
          if (optran) inf->itrwritten = 1;
          // A failed identification becomes the termination code only after a normal interior end;
          // a limit or stall keeps its own code, and bifail records the failure.
          if (trm == 0 && bires != 0) trm = bires;
          /* an unmapped solution passes for nothing, a limit or stall
           * iterate included */
          if (rr != 0 && (trm == 0 || trm == 4 || trm == 8)) {
            trm = rr;
            itr->prosta = itr->solsta = 0;
          }
          if (rr != 0 && basfilled) {
            basfilled = false;
            bas->prosta = bas->solsta = 0;
          }
        }
        spmat_free(&p->at);
        p->at = atsave;
        opt_freeprep(&q);
      }
    }
  }

  /* postsolve */
  if (pd) {
    postwork w(mm);
    // Without work arrays neither solution can be mapped back, so both are dropped, but the task's
    // data are still restored below.
    if (!w.make(pd)) {
      trm = 1;
      inf->bifail = 1;
      itr->prosta = itr->solsta = 0;
      basfilled = false;
    } else {
      const bool cont = trm == 0 || trm == 4 || trm == 8;
      // After a time limit, a break or a host stop the last iterate is still mapped back, provided
      // the optimizer returned one. A stop during presolve has none and takes the other branch.
      if (cont || (optran && (trm == 5 || trm == 6 || trm == 7))) {
        const int pr = prslv_postsolve(&pp, pd, &st, itr->solsta, itr->skc, itr->skx, itr->xc,
                                       itr->xx, itr->y, itr->slc, itr->suc, itr->slx, itr->sux,
                                       w.isz, w.iw, w.dsz, w.dw);
        // A postsolve failure replaces only codes 0, 4 and 8; after 5, 6 or 7 the reason for the
        // stop is kept.
        if (pr != 0 && cont) {
          trm = pr;
          itr->prosta = itr->solsta = 0;
        }
        if (inf->biran && basfilled) {
          const int pb = prslv_postslvbas(&pp, pd, &st, bas->prosta, bas->solsta,
                                          aslist(bas->basis), bas->skc, bas->skx, bas->xb,
                                          bas->xc, bas->xx, bas->y, bas->slc, bas->suc,
                                          bas->slx, bas->sux, w.isz, w.iw, w.dsz, w.dw);
          // Only the basic solution status is lowered; the interior result and the termination
          // code stay as they are.
          if (pb != 0) bas->solsta = KRV_SOL_STA_UNKNOWN;
        }
      } else {
        /* the results hold the reduced problem's values */
        basfilled = false;
        itr->prosta = itr->solsta = 0;
      }
    }
    // Must come after both postsolves, which are given the presolve object in its reduced state.
    prslv_unreduce(pd);
    p->cfix = pd->cfix;
    prslv_free(&pd);
  }
  // Released only after pd, which held a pointer to this copy.
  spmat_free(&acopy);
  p->a = aorig;

  // Replaces whatever code the progress reports left in the record.
  inf->trmcode = trm;
  inf->baswritten = bas && inf->biran && basfilled ? 1 : 0;
  // Copied a second time because st also went through the postsolves after the first copy.
  opt_copyprsstat(inf, &st);
  timeext_elapsed(&inf->cputime, nullptr, &t0);
  timeext_wallelapsed(&inf->walltime, nullptr, &w0);
  // The answer is ignored, since the outcome is already fixed when event 3 is sent.
  if (func) func(handle, 3, nullptr);
}
