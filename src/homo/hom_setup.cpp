/* Set-up of the solver record: problem part, parameters, the KKT object
 * with its one symbolic set-up, the solver's own arrays and the scaling;
 * and the undo. */
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"
#include "math/symmat.h"

// The record keeps the caller's array pointers and copies no data, so the arrays must outlive it.
// Fields such as hmat, save and densefree are not assigned here although later steps test them, so
// they must hold valid values on entry.
void hs_setup(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
              int nfree, int32_t *varlist, int32_t *slackcol, int kind, optnleval *nleval,
              int hnum, int32_t *hsub1, int32_t *hsub2, double *hval, spmat *jrow, double *c,
              double cfix, spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey,
              int32_t *ukey, double *x, double *y, double *yu, double *s, double *su,
              homres *res, homlp *hl, double *objscale, double **rowscale, double **colscale,
              homcb *cb) {
  res->trmcode = 0;
  hl->memman = mm;
  hl->errhdl = eh;
  hl->kind = kind;
  hl->m = m;
  hl->n = n;
  hl->nlow = nlow;
  hl->nupp = nupp;
  hl->nfree = nfree;
  hl->varlist = varlist;
  hl->slackcol = slackcol;
  hl->nleval = nleval;
  hl->c = c;
  hl->cfix = cfix;
  hl->arow = arow;
  hl->acol = acol;
  hl->b = b;
  hl->u = u;
  hl->jrow = jrow;
  hl->hnum = hnum;
  hl->hsub1 = hsub1;
  hl->hsub2 = hsub2;
  hl->hval = hval;
  hl->xkey = xkey;
  hl->ukey = ukey;
  hl->x = x;
  hl->y = y;
  hl->yu = yu;
  hl->s = s;
  hl->su = su;
  // varlist holds the nlow nonfree columns first, the last nupp of them having upper bounds, and
  // then the nfree cone columns. With nlow = 5 and nupp = 2, the bounded columns are at positions
  // 3 and 4.
  for (int p = 0; p < nlow; ++p) {
    const int j = varlist[p];
    xkey[j] = 3;
    x[j] = s[j] = 0.0;
  }
  for (int k = 0; k < nupp; ++k) {
    ukey[k] = 3;
    su[k] = 0.0;
  }
  for (int p = nlow; p < nlow + nfree; ++p) {
    const int j = varlist[p];
    xkey[j] = 7;
    x[j] = s[j] = 0.0;
  }
  // A row copy made here belongs to the record. hs_unsetup tells it from a caller's matrix by
  // comparing pointers.
  if (par->norows == 0 && !arow && acol && !spmat_transpose(acol, nullptr, 0, 0, &hl->arow)) {
    /* without A by rows the set-up cannot go on */
    res->trmcode = 1;
    *objscale = 1.0;
    *rowscale = *colscale = nullptr;
    return;
  }
  hs_setupc(par, 1, hl, res, objscale, rowscale, colscale, cb);
}

namespace {

// Must run before hom_scale, which multiplies objscale by its own factor and may change sptype;
// copying the parameters afterwards would lose both.
void copypar(const hompar *par, homlp *hl) {
  hl->kktlevel = par->kktlevel;
  hl->nlstepfloor = par->nlstepfloor;
  hl->tolmured = par->tolmured;
  hl->tolrgap = par->tolrgap;
  hl->tolpfeas = par->tolpfeas;
  hl->toldfeas = par->toldfeas;
  hl->tolgfeas = par->tolgfeas;
  hl->tolinfeas = par->tolinfeas;
  hl->stagfac = par->stagfac;
  hl->tolstall = par->tolstall;
  hl->sptype = par->sptype;
  hl->psafe = par->psafe;
  hl->dsafe = par->dsafe;
  hl->gamma = par->gamma;
  hl->diffstep = par->diffstep;
  hl->relstep = par->relstep;
  hl->nlrelstep = par->nlrelstep;
  hl->sigma0 = par->sigma0;
  hl->tolpath = par->tolpath;
  hl->meritbal = par->meritbal;
  hl->objscale = par->objsign;
  hl->maxcor = par->maxcor;
  hl->corbox = par->corbox;
  hl->corgain = par->corgain;
  hl->basis = par->basis;
  hl->fastlong = par->fastlong;
  hl->tolrtigh = par->tolrtigh;
  hl->fastfeas = par->fastfeas;
  hl->maxiter = par->maxiter;
  hl->prtlev = par->prtlev < 0 ? 0 : par->prtlev;
  hl->dbglev = par->dbglev;
  hl->iter = 0;
  hl->stepred = 0.95;
  hl->maxtrial = 20;
  // One for each nonfree column, one for each upper bound, and one more whatever nfree is: nlow =
  // 5 and nupp = 2 give 8 and a weight of about 0.354. The last term keeps the root above zero for
  // a problem without nonfree columns.
  hl->ncomp = (double)hl->nlow + hl->nupp + 1;
  hl->meritwgt = 1.0 / std::sqrt(hl->ncomp);
}

/* The KKT object's answer to the symbolic set-up as a termination code. */
int setupcode(homlp *hl, const homcb *cb, int rc) {
  switch (rc) {
    case 0: return 0;
    case 1: return 1;
    // A reason recorded in cb takes precedence, so the caller sees that code; 6 is the answer when
    // none was recorded.
    case 7: return cb->lastbreak != 0 ? cb->lastbreak : 6;
    default:
      if (hl->prtlev > 0) {
        syspri_printf(nullptr, "resp(%d)\n", rc);
        symmat_print("q", 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval);
        spmat_print("acol", hl->acol);
        spmat_print("arow", hl->arow);
      }
      return 10;
  }
}

}  // namespace

// Each stage runs only while res->trmcode is 0, and the code is not cleared here, so the caller
// must do that first. A failed stage releases nothing; what was built stays in hl for hs_unsetup.
void hs_setupc(const hompar *par, int mode, homlp *hl, homres *res, double *objscale,
               double **rowscale, double **colscale, homcb *cb) {
  (void)mode;
  SYS_ASSERT(hl->errhdl, hl->acol != nullptr);
  copypar(par, hl);
  res->m = hl->m;
  res->n = hl->n;
  res->nlow = hl->nlow;
  res->nupp = hl->nupp;
  res->nfree = hl->nfree;
  res->zero0 = res->zero1 = 0;
  *objscale = 1.0;
  *rowscale = *colscale = nullptr;

  int type = par->kkttype;
  const bool nlrows = hl->kind == 3 || hl->kind == 5;
  // For kind 2 a kkttype of 0 leaves the choice to the Hessian: type 1 if it is diagonal,
  // otherwise 2. An explicit type is kept and hdiag is then left as it was.
  if (hl->kind == 2 && type == 0) {
    hl->hdiag = symmat_isdiag(0, hl->hnum, hl->hsub1, hl->hsub2);
    type = hl->hdiag ? 1 : 2;
  } else if (nlrows && res->trmcode == 0) {
    hl->hdiag = 0;
    // Here type stays 0 even when the Hessian is diagonal; the case is recorded in hdiag alone,
    // and a zero return from hom_symadd ends the set-up with code 1.
    if (type == 0 && symmat_isdiag(0, hl->hnum, hl->hsub1, hl->hsub2)) {
      if (hom_symadd(hl))
        hl->hdiag = 1;
      else
        res->trmcode = 1;
    }
  }
  if (!nlrows) hl->jrow = nullptr;

  if (res->trmcode == 0) {
    kktfac *kk = kktfac_make(hl->memman, hl->errhdl, hl->m, hl->n, type);
    // cb holds a second pointer to the same object, so whoever replaces hl->kkt must update both,
    // as hom_densefree does.
    hl->kkt = cb->kkt = kk;
    if (!kk) res->trmcode = 1;
  }
  if (res->trmcode == 0) {
    kktfac *kk = hl->kkt;
    // hom_densefree repeats this list of options on its replacement object, reading them from the
    // old one. An option added here has to be carried over there too.
    kktfac_putorder(kk, par->ordmethod);
    kktfac_putdense(kk, par->densecol);
    kktfac_putlevel(kk, par->kktlevel);
    kktfac_putiopt(kk, 1, par->l1cache);
    kktfac_putiopt(kk, 2, par->l2cache);
    kktfac_putpivtol(kk, par->pivtol);
    kktfac_putdpar(kk, par->kktdpar);
    kktfac_putcallback(kk, par->kktcbfreq, cb, hs_kktbreak);
    int out = 0, rc;
    // When hmat is present it takes the place of acol, and neither jrow nor arow is passed.
    if (hl->hmat)
      rc = kktfac_autosetup(kk, nullptr, hl->hnum, hl->hsub1, hl->hsub2, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, 0, hl->hmat, nullptr, nullptr,
                            nullptr, &out);
    else
      rc = kktfac_autosetup(kk, nullptr, hl->hnum, hl->hsub1, hl->hsub2, nullptr, nullptr,
                            nullptr, nullptr, hl->jrow, nullptr, 0, hl->acol, hl->arow, nullptr,
                            nullptr, &out);
    res->trmcode = setupcode(hl, cb, rc);
  }

  if (res->trmcode == 0 &&
      (!memman_alloc0(hl->memman, &hl->freewgt, hl->nfree) ||
       !memman_alloc0(hl->memman, &hl->xu, hl->nupp)))
    res->trmcode = 1;
  // Scaling has to follow the symbolic set-up, which may reorder the entries within a column.
  // hom_scale saves the original values by position without their row indices, so a later
  // reordering would make hom_unscale write them to the wrong rows. If hom_scale runs out of
  // memory, both factor arrays stay null, trmcode stays 0 and the problem goes on unscaled.
  if (res->trmcode == 0 && par->noscale == 0 && hl->kind == 1)
    hom_scale(hl, objscale, rowscale, colscale);
  hl->rowscale = *rowscale;
  hl->colscale = *colscale;
}

void hs_unsetup(homlp *hl, double objscale, double **rowscale, double **colscale,
                spmat *arowgiven) {
  spmat_free(&hl->hmat);
  kktfac_free(&hl->kkt);
  memman_freep(hl->memman, &hl->xu);
  memman_freep(hl->memman, &hl->freewgt);
  hl->rowscale = hl->colscale = nullptr;
  // This comes before arow and the factors are freed, because hom_unscale reads the factors and
  // writes the original values back into both copies of A.
  if (*rowscale && *colscale) hom_unscale(hl, objscale, *rowscale, *colscale);
  memman_freep(hl->memman, rowscale);
  memman_freep(hl->memman, colscale);
  if (hl->arow != arowgiven) spmat_free(&hl->arow);
}

// Needs a KKT object whose symbolic set-up succeeded, since the sizes are asked from it.
void hom_allocwork(homlp *hl, int32_t **iwork, double **rwork, int *iwsize, int32_t **iwrest,
                   int *rwsize, double **rwrest, homwork *w) {
  int iw = 0, rw = 0, iw2 = 0, rw2 = 0;
  kktfac_getwsze(hl->kkt, &iw, &rw);
  kktfac_getwszet(hl->kkt, &iw2, &rw2);
  hom_allocworksz(hl, iw, rw, iw2, rw2, iwork, rwork, iwsize, iwrest, rwsize, rwrest, w);
}

// Returns 1 only if the KKT object was replaced. The new one has had just its symbolic set-up, so
// no numeric factor carries over. On a failure the old object stays in use, with the columns put
// back in its order.
int hom_densefree(homlp *hl) {
  kktfac *old = hl->kkt;
  if (!old || hl->kind != 1 || hl->hmat || hl->densefree) return 0;
  // Set before the remaining tests, so there is one attempt per record, whatever its outcome.
  hl->densefree = 1;
  if (kktfac_getstat(old)->ndense <= 0) return 0;
  const spmat *A = hl->acol;
  const int m = hl->m, n = hl->n;
  if (m <= 0) return 0;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += A->ptre[j] - A->ptrb[j];
  /* the set-up lays every column out in its new factor order, so the
   * saved originals of the values are laid out again to match */
  int32_t *oldsub = nullptr;
  double *byrow = nullptr;
  if (!memman_alloc0(hl->memman, &oldsub, nz) || !memman_alloc0(hl->memman, &byrow, m)) {
    memman_freep(hl->memman, &oldsub);
    return 0;
  }
  int64_t p = 0;
  for (int j = 0; j < n; ++j)
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) oldsub[p++] = A->sub[k];
  kktfac *kk = kktfac_make(hl->memman, hl->errhdl, hl->m, hl->n, old->ktpe);
  int rc = kk ? 0 : 1;
  if (rc == 0) {
    kktfac_putorder(kk, old->ordmet);
    kktfac_putdense(kk, 0);
    kktfac_putlevel(kk, old->level);
    kktfac_putiopt(kk, 1, old->iopt1);
    kktfac_putiopt(kk, 2, old->iopt2);
    kktfac_putpivtol(kk, old->pivtol);
    kktfac_putdpar(kk, old->dpar);
    kktfac_putcallback(kk, old->cbinterval, old->cbhandle, old->cbfunc);
    int out = 0;
    rc = kktfac_autosetup(kk, nullptr, hl->hnum, hl->hsub1, hl->hsub2, nullptr, nullptr, nullptr,
                          nullptr, hl->jrow, nullptr, 0, hl->acol, hl->arow, nullptr, nullptr,
                          &out);
  }
  if (rc == 0) {
    /* the loop's work was sized for the old object */
    int iw = 0, rw = 0, iw2 = 0, rw2 = 0, oiw = 0, orw = 0, oiw2 = 0, orw2 = 0;
    kktfac_getwsze(kk, &iw, &rw);
    kktfac_getwszet(kk, &iw2, &rw2);
    kktfac_getwsze(old, &oiw, &orw);
    kktfac_getwszet(old, &oiw2, &orw2);
    // A single larger size is enough to give up, since the work arrays are not regrown here.
    if (iw > oiw || rw > orw || iw2 > oiw2 || rw2 > orw2) rc = 1;
  }
  spmat *a = hl->acol;
  p = 0;
  for (int j = 0; j < n; ++j) {
    if (rc != 0) {
      /* back to the order the old factor was set up with */
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) byrow[a->sub[k]] = a->val[k];
      // The saved originals need no change on this path, as they are still in the old order.
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k, ++p) {
        a->sub[k] = oldsub[p];
        a->val[k] = byrow[oldsub[p]];
      }
    } else if (hl->save) {
      double *sv = hl->save->aval + p;
      const int len = a->ptre[j] - a->ptrb[j];
      // Scatter by old row, then gather by new row. With old rows (0, 2), saved values (5, 7) and
      // new rows (2, 0), the saved values become (7, 5). byrow needs no clearing between columns,
      // because only rows just written are read.
      for (int k = 0; k < len; ++k) byrow[oldsub[p + k]] = sv[k];
      for (int k = 0; k < len; ++k) sv[k] = byrow[a->sub[a->ptrb[j] + k]];
      p += len;
    }
  }
  memman_freep(hl->memman, &oldsub);
  memman_freep(hl->memman, &byrow);
  if (rc != 0) {
    kktfac_free(&kk);
    return 0;
  }
  // The counts are carried over before the old object is freed, so the totals cover both.
  kk->stat.nnumfac += old->stat.nnumfac;
  kk->stat.nsolve += old->stat.nsolve;
  // Without this the callback record would keep pointing at the object freed next. The function is
  // compared first because the handle is known to be a homcb only for hs_kktbreak.
  if (old->cbfunc == hs_kktbreak && old->cbhandle)
    static_cast<homcb *>(old->cbhandle)->kkt = kk;
  kktfac_free(&hl->kkt);
  hl->kkt = kk;
  return 1;
}
