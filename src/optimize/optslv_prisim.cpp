/* The primal simplex pipeline: options, start basis, work and LU object
 * around pivlp_primalsimplex. */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "cpub/rvector.h"
#include "lu/lu.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "pivot/prisim.h"

namespace {

#define PRISIM_PIPE_FATAL(eh, ...) sys_fatal((eh), "optslv", "opt_prisim", __LINE__, __VA_ARGS__)

/* Codes of a refused start. */
constexpr int TRM_SPACE = 1, TRM_BADKEY = 19, TRM_TOOMANY = 20, TRM_LUSIZE = 22;

/* Work of one call: the caller's pairs where long enough, else arrays of
 * the call (owned[k] set). */
struct work {
  int32_t isz[2];
  int32_t *iw[2];
  int32_t rsz[2];
  double *rw[2];
  bool iown[2], rown[2];
};

/* Needs of the four work arrays in 64 bits: max(11m+2, 3m+n)+m, m+n, 2n,
 * 4m. */
void workneeds(int64_t m, int64_t n, int64_t need[4]) {
  need[0] = std::max(11 * m + 2, 3 * m + n) + m;
  need[1] = m + n;
  need[2] = 2 * n;
  need[3] = 4 * m;
}

template <class T>
bool takework(memman *mm, int64_t need, int32_t sz, T *arr, int32_t *osz, T **oarr, bool *own) {
  *own = false;
  if (sz >= need && (arr || need == 0)) {
    *osz = sz;
    *oarr = arr;
    return true;
  }
  *osz = (int32_t)need;
  if (!memman_alloc0(mm, oarr, need)) return false;
  *own = need > 0;
  return true;
}

void freework(memman *mm, work *w) {
  for (int k = 0; k < 2; ++k) {
    if (w->iown[k]) memman_freep(mm, &w->iw[k]);
    if (w->rown[k]) memman_freep(mm, &w->rw[k]);
  }
}

/* Slack basis: every row basic on its own position, every variable at a
 * bound its key has (at 0 with the free key when it has none). */
void coldstart(const optprob *p, pivlpsol *s) {
  for (int i = 0; i < p->numcon; ++i) {
    s->skc[i] = OPT_SK_BAS;
    s->bas[i] = basis{PIV_SLK, i};
    s->xb[i] = 0.0;
  }
  for (int j = 0; j < p->numvar; ++j) {
    const int bk = p->bkx[j];
    if (bk == OPT_BK_FX) {
      s->skx[j] = OPT_SK_FIX;
      s->xx[j] = p->blx[j];
    } else if (opt_haslower(bk)) {
      s->skx[j] = OPT_SK_LOW;
      s->xx[j] = p->blx[j];
    } else if (opt_hasupper(bk)) {
      s->skx[j] = OPT_SK_UPR;
      s->xx[j] = p->bux[j];
    } else {
      s->skx[j] = OPT_SK_FREEZERO;
      s->xx[j] = 0.0;
    }
  }
}

/* The value one stored entry starts from, or 19 when its key does not fit
 * the bounds (or is no status key); basic entries keep their value. */
int warmvalue(int sk, int bk, double lo, double up, double *v) {
  switch (sk) {
    case OPT_SK_LOW:
    case OPT_SK_FIX:
      if (!opt_haslower(bk)) return TRM_BADKEY;
      *v = lo;
      return 0;
    case OPT_SK_UPR:
      if (!opt_hasupper(bk)) return TRM_BADKEY;
      *v = up;
      return 0;
    case OPT_SK_FREEZERO: *v = 0.0; return 0;
    case OPT_SK_SUPBAS:
      if (opt_haslower(bk) && *v < lo) *v = lo;
      if (opt_hasupper(bk) && *v > up) *v = up;
      return 0;
    case OPT_SK_BAS: return 0;
    /* unknown, infeasible and foreign keys give no start */
    default: return TRM_BADKEY;
  }
}

/* Basis from the stored keys, constraints first: 19 or 20 with nothing
 * changed, else 0 with the basic entries in key order, the positions left
 * over holding the artificials of the rows whose slack is not basic. */
int warmstart(const optprob *p, pivlpsol *s) {
  const int m = p->numcon, n = p->numvar;
  int nb = 0;
  for (int pass = 0; pass < 2; ++pass) {
    nb = 0;
    for (int k = 0; k < m + n; ++k) {
      const bool con = k < m;
      const int j = con ? k : k - m;
      const int sk = con ? s->skc[j] : s->skx[j];
      double *v = con ? &s->xc[j] : &s->xx[j];
      double val = *v;
      const int r = con ? warmvalue(sk, p->bkc[j], p->blc[j], p->buc[j], &val)
                        : warmvalue(sk, p->bkx[j], p->blx[j], p->bux[j], &val);
      if (r) return r;
      if (sk == OPT_SK_BAS) {
        if (nb == m) return TRM_TOOMANY;
        if (pass == 1) {
          s->bas[nb] = basis{con ? PIV_SLK : PIV_STR, j};
          s->xb[nb] = val;
        }
        ++nb;
      }
      if (pass == 1) *v = val;
    }
  }
  for (int i = 0; i < m && nb < m; ++i) {
    if (s->skc[i] == OPT_SK_BAS) continue;
    s->bas[nb] = basis{PIV_ART, i};
    s->xb[nb++] = 0.0;
  }
  return 0;
}

/* The simplex's options from the general record. */
void simoptions(const optpar *par, pivlppar *sp) {
  pivlp_setdefaults(sp);
  sp->maxiter = par->simmaxiter;
  sp->haslowercut = par->haslowercut;
  sp->lowercut = par->lowercut;
  sp->hasuppercut = par->hasuppercut;
  sp->uppercut = par->uppercut;
  sp->logfreq = par->simlogfreq;
  sp->tolx = par->basistolx;
  sp->tols = par->basistols;
  sp->droptol = par->basisdconst0;
  sp->pivtol = par->basisconst[0];
  sp->allowsb = 0;
  sp->deblev = 0;
}

}  // namespace

int opt_simlog(void *rec, const pivlpprob *, const pivlpsol *, const pivlpinf *sinf) {
  optsimlog *lg = static_cast<optsimlog *>(rec);
  optinf *inf = lg->inf;
  inf->iter = sinf->iter;
  inf->degiter = sinf->degiter;
  inf->siminf = sinf->sumpbi;
  inf->pobj = sinf->pobj;
  inf->dobj = sinf->pobj2;
  if (lg->prtflag) {
    if (inf->iter == 0)
      printf("\n%-8s  %-8s  %-12s  %-20s\n", "ITER", "DEGITER", "FEAS", "PRIMAL OBJ.");
    printf("%-8d  %-8d  %-12.3e  %-20.10e\n", inf->iter, inf->degiter, inf->siminf, inf->pobj);
  }
  if (!lg->func) return 0;
  timeext_elapsed(&inf->simtime, nullptr, lg->timer);
  return lg->func(lg->handle, 21, inf);
}

void opt_simsummary(int deblev, const optinf *inf, const optbassol *bas, const lufactor *lu) {
  if (deblev <= 1) return;
  if (deblev >= 6 && lu) {
    const lustat &st = lu->stat;
    printf("%-10s  %-10s  %-10s\n", "", "Number", "Time");
    printf("%-10s  %-10d  %-10.2f\n", "Factor", st.nfac, st.tmefactot / 1000.0);
    printf("%-10s  %-10d  %-10s\n", "Update", st.nupdtot, "-");
  }
  opt_printstatus(inf->trmcode, bas->prosta, bas->solsta);
}

void opt_prisim(optpar *par, optprob *prob, optbassol *bas, optinf *inf, lufactor *lu,
                void *handle, optprogfunc func, int32_t iwsz1, int32_t *iw1, int32_t iwsz2,
                int32_t *iw2, int32_t rwsz1, double *rw1, int32_t rwsz2, double *rw2) {
  cputimer timer;
  timeext_start(&timer);
  if (func) {
    const int32_t a = func(handle, 20, nullptr);
    if (a) {
      inf->trmcode = a;
      return;
    }
  }
  memman *mm = prob->memman;
  errhdl *eh = prob->errhdl;
  const int m = prob->numcon, n = prob->numvar;
  int trm = 0;

  /* 3: the LU object */
  lufactor *madelu = nullptr;
  if (!lu) {
    if (lu_make(mm, eh, m, m, &madelu)) trm = TRM_SPACE;
    lu = madelu;
  } else if (lu_getnrow(lu) != m || lu_getncol(lu) != m) {
    trm = TRM_LUSIZE;
  }

  /* 4, 7: work, the basis list in the simplex's form and the pricing
   * weights, all before the start touches the solution */
  work w{};
  basis *blist = nullptr;
  double *wei = nullptr;
  const int pricing = par->simprimalsel == KRV_SIM_SELECTION_FULL ? 1 : 3;
  if (trm == 0) {
    int64_t need[4];
    workneeds(m, n, need);
    bool ok = *std::max_element(need, need + 4) <= INT32_MAX;
    ok = ok && takework(mm, need[0], iwsz1, iw1, &w.isz[0], &w.iw[0], &w.iown[0]);
    ok = ok && takework(mm, need[1], iwsz2, iw2, &w.isz[1], &w.iw[1], &w.iown[1]);
    ok = ok && takework(mm, need[2], rwsz1, rw1, &w.rsz[0], &w.rw[0], &w.rown[0]);
    ok = ok && takework(mm, need[3], rwsz2, rw2, &w.rsz[1], &w.rw[1], &w.rown[1]);
    ok = ok && memman_alloc0(mm, &blist, m);
    if (ok && pricing == 3) ok = memman_alloc0(mm, &wei, (int64_t)m + n);
    if (!ok) trm = TRM_SPACE;
  }

  if (trm == 0) {
    /* 5: the refactorization frequency of this run */
    int oldtrh = 0;
    if (lu_gettrh(lu, 2, &oldtrh) || lu_puttrh(lu, 2, par->simrefactorfreq))
      PRISIM_PIPE_FATAL(eh, "%s", "");
    pivlppar sp;
    simoptions(par, &sp);
    sp.pricing = pricing;
    pivlpprob pp{m,        n,         prob->cc,  prob->c,   prob->cfix, prob->at, prob->a,
                 prob->bkc, prob->blc, prob->buc, prob->bkx, prob->blx,  prob->bux};
    /* the record's basis, in the simplex's form */
    for (int i = 0; i < m; ++i) blist[i] = basis{bas->basis[i].kind, bas->basis[i].index};
    pivlpsol ps{};
    ps.prosta = OPT_PRO_UNK;
    ps.bas = blist;
    ps.skc = bas->skc;
    ps.skx = bas->skx;
    ps.xc = bas->xc;
    ps.xx = bas->xx;
    ps.xb = bas->xb;
    ps.y = bas->y;
    ps.slc = bas->slc;
    ps.suc = bas->suc;
    ps.slx = bas->slx;
    ps.sux = bas->sux;
    pivlpinf si{};

    /* 6: the start basis */
    switch (par->warmstart) {
      case 0: {
        sp.warmstart = 0;
        ps.solsta = OPT_SOL_UNK;
        lu_clrisfac(lu);
        coldstart(prob, &ps);
        int64_t need[4];
        workneeds(m, n, need);
        if (par->simcrash && need[0] > 5 * (int64_t)m + 1 + 2 * (int64_t)n)
          lindep_crash(eh, &sp, &pp, &ps, w.isz[0], w.iw[0]);
        break;
      }
      case 1:
        sp.warmstart = 1;
        ps.solsta = bas->solsta;
        lu_clrisfac(lu);
        trm = warmstart(prob, &ps);
        break;
      case 2:
        sp.warmstart = 2;
        ps.solsta = bas->solsta;
        break;
      default: PRISIM_PIPE_FATAL(eh, "%s", "");
    }

    /* 8: the run */
    if (trm == 0) {
      optsimlog lg{0, &timer, 0, inf, func, handle};
      double *xwei = wei ? wei + m : nullptr;
      pivlp_primalsimplex(eh, &sp, &pp, &ps, &si, wei, xwei, &lg, opt_simlog, lu, w.isz[0],
                          w.iw[0], w.isz[1], w.iw[1], w.rsz[0], w.rw[0], w.rsz[1], w.rw[1]);
      trm = si.trmcode;
      bas->prosta = ps.prosta;
      bas->solsta = ps.solsta;
      for (int i = 0; i < m; ++i) bas->basis[i] = optbasrec{blist[i].vt, blist[i].j};
      inf->baswritten = 1;
      rvec_zero(4 * m, w.rw[1]);
    }
    /* a refused start leaves the threshold as found too */
    lu_puttrh(lu, 2, oldtrh);
  }

  /* 9 */
  memman_freep(mm, &wei);
  memman_freep(mm, &blist);
  freework(mm, &w);
  if (trm) inf->trmcode = trm;
  opt_simsummary(0, inf, bas, lu);
  lu_free(&madelu);
  timeext_elapsed(&inf->cputime, nullptr, &timer);
}
