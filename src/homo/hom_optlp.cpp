/* The homogeneous LP method.  Each iteration factors the normal
 * equations once; the predictor (with the tau column) classifies the
 * pairs and fixes the centring, the combined direction and its
 * correctors reuse the factor, and the step keeps the point in a
 * neighbourhood of the central path.  The best stable point is saved for
 * a return on numerical trouble. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"

void hom_classify(homlp *hl, const double *dx, const double *dxu, double dtau, const double *ds,
                  const double *dsu, double dkappa, int *changes, int *low) {
  (void)dtau, (void)dkappa;
  const int nlow = hl->nlow, nupp = hl->nupp, n = hl->n;
  const int32_t *vl = hl->varlist;
  int ch = 0, lo = 0;
  auto set = [&](int32_t *key, int v) {
    if (*key != v) ++ch;
    if (v == 3) ++lo;
    *key = v;
  };
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    set(&hl->xkey[j], std::fabs(dx[j]) * hl->s[j] > std::fabs(ds[j]) * hl->x[j] ? 3 : 2);
  }
  for (int k = 0; k < nupp; ++k)
    set(&hl->ukey[k], std::fabs(dxu[k]) * hl->su[k] > std::fabs(dsu[k]) * hl->xu[k] ? 3 : 2);
  for (int k = nlow; k < n; ++k) hl->xkey[vl[k]] = 2;
  *changes = ch;
  *low = lo;
  if (hl->prtlev >= 3) {
    syspri_printf(nullptr, "%-12s: %-12d", "Changes", ch);
    syspri_printf(nullptr, "  %-12s: %-12d  %-12s: %-12d\n", "sbas", hl->nfree + nlow + nupp - lo,
                  "low", lo);
  }
}

namespace {

/* The point that a return on numerical trouble goes back to. */
struct saved {
  homwork *w;
  double xf, sf, tau, kappa;
  bool have;
  bool exact; /* judged stable on exact residuals, not on their estimates */
};

void savepoint(const homlp *hl, saved *sv, double xf, double sf) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  homwork *w = sv->w;
  std::copy(hl->xkey, hl->xkey + n, w->xkey);
  std::copy(hl->ukey, hl->ukey + nupp, w->ukey);
  rvec_copy(n, hl->x, w->x);
  rvec_copy(nupp, hl->xu, w->xu);
  rvec_copy(m, hl->y, w->y);
  rvec_copy(nupp, hl->yu, w->yu);
  rvec_copy(n, hl->s, w->s);
  rvec_copy(nupp, hl->su, w->su);
  sv->xf = xf;
  sv->sf = sf;
  sv->tau = hl->tau;
  sv->kappa = hl->kappa;
  sv->have = true;
  sv->exact = hl->rayexact != 0;
}

/* A second copy of the point: keys and the iterate in one integer and one
 * real block of the record's manager; false when memory runs out. */
bool makecopy(homlp *hl, homwork *w) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  int32_t *ib = nullptr;
  double *rb = nullptr;
  if (!memman_alloc0(hl->memman, &ib, (int64_t)n + nupp) ||
      !memman_alloc0(hl->memman, &rb, 2 * (int64_t)n + m + 4 * (int64_t)nupp)) {
    memman_freep(hl->memman, &ib);
    return false;
  }
  w->xkey = ib;
  w->ukey = ib + n;
  w->x = rb;
  w->xu = w->x + n;
  w->y = w->xu + nupp;
  w->yu = w->y + m;
  w->s = w->yu + nupp;
  w->su = w->s + n;
  return true;
}

void freecopy(homlp *hl, homwork *w) {
  memman_freep(hl->memman, &w->xkey);
  memman_freep(hl->memman, &w->x);
}

void putkeys(homlp *hl, const saved *sv) {
  std::copy(sv->w->xkey, sv->w->xkey + hl->n, hl->xkey);
  std::copy(sv->w->ukey, sv->w->ukey + hl->nupp, hl->ukey);
}

void putpoint(homlp *hl, const saved *sv, double *xf, double *sf) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  const homwork *w = sv->w;
  rvec_copy(n, w->x, hl->x);
  rvec_copy(nupp, w->xu, hl->xu);
  rvec_copy(m, w->y, hl->y);
  rvec_copy(nupp, w->yu, hl->yu);
  rvec_copy(n, w->s, hl->s);
  rvec_copy(nupp, w->su, hl->su);
  *xf = sv->xf;
  *sf = sv->sf;
  hl->tau = sv->tau;
  hl->kappa = sv->kappa;
}

/* Nonfree columns by x_j >= s_j: those to the front of their block in
 * list order, the others from the back; the bounds likewise by their
 * column, as bound indices. */
void partition(const homlp *hl, int32_t *part, int *cnt1, int *cnt2) {
  const int nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  int c1 = 0, c2 = 0, back = ufirst;
  for (int k = 0; k < ufirst; ++k) {
    const int j = vl[k];
    if (hl->x[j] >= hl->s[j])
      part[c1++] = j;
    else
      part[--back] = j;
  }
  back = nlow;
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    if (hl->x[j] >= hl->s[j])
      part[ufirst + c2++] = k;
    else
      part[--back] = k;
  }
  *cnt1 = c1;
  *cnt2 = c2;
}

enum { UNDECIDED, SAVED, STOP };

/* A factorization with the free columns' data after it; when the
 * capacitance form finds its matrix not positive definite it is left for
 * the run and the plain form factored again. */
void factorlp(homlp *hl, const double *d1, const double *d2, const double *qa, const double *qb,
              const double *cc, const double *h, double *d, double *g, int niw, int32_t *iw,
              int nrw, double *rw) {
  hom_numfactor(hl, d1, d2, hl->kktlevel, niw, iw, nrw, rw);
  if (hl->trmcode != 0) return;
  hom_initfree(hl, qa, qb, d1, cc, h, d, g, niw, iw, nrw, rw);
  if (hl->freecap == -1 && hl->fz != nullptr) {
    hom_freecapfree(hl);
    hom_numfactor(hl, d1, d2, hl->kktlevel, niw, iw, nrw, rw);
    if (hl->trmcode != 0) return;
    hom_initfree(hl, qa, qb, d1, cc, h, d, g, niw, iw, nrw, rw);
  }
}

}  // namespace

void hom_optlp(homlp *hl, void *cbhandle, hom_loopfunc cbfunc) {
  int32_t *iwork = nullptr, *iw = nullptr;
  double *rwork = nullptr, *rw = nullptr;
  int niw = 0, nrw = 0;
  homwork w{}, wx{};
  hom_allocwork(hl, &iwork, &rwork, &niw, &iw, &nrw, &rw, &w);
  /* The solves are refined only with free columns: their cone weight is
   * what drives the normal equations off the primal rows; elsewhere a
   * refinement only chases the directions the factor's regularised pivots
   * left out (dfl001 ended less accurate with it), except while the
   * iterate heads for a certificate, once a direction has missed the
   * primal rows and once the solves have missed by HOM_SOLVEMISS (below).
   * Otherwise without free columns the work only measures the solves
   * (one residual each), with dense columns also the directions, so that
   * a Schur complement that loses them is noticed.  refbuf: the work;
   * hl->refw points to it while it is in use. */
  double *refbuf = nullptr;
  if (hl->trmcode == 0 && (!memman_alloc0(hl->memman, &hl->faciw, niw) ||
                           !memman_alloc0(hl->memman, &hl->facrw, nrw) || !makecopy(hl, &wx) ||
                           !memman_alloc0(hl->memman, &refbuf, hom_solverefwork(hl))))
    hl->trmcode = 1;
  const bool refined =
      hl->trmcode == 0 && (hl->nfree > 0 || kktfac_getstat(hl->kkt)->ndense > 0);
  hl->refw = refbuf;
  hl->refall = 0;
  hl->measonly = !refined;
  hl->nfiw = niw;
  hl->nfrw = nrw;
  hl->freecap = 0;
  if (hl->trmcode != 0) {
    memman_freep(hl->memman, &iwork);
    memman_freep(hl->memman, &rwork);
    memman_freep(hl->memman, &hl->faciw);
    memman_freep(hl->memman, &hl->facrw);
    memman_freep(hl->memman, &refbuf);
    hl->refw = nullptr;
    freecopy(hl, &wx);
    return;
  }
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nlow = hl->nlow, nfree = hl->nfree;
  const int32_t *vl = hl->varlist, *fl = vl + nlow;
  const int pr = hl->prtlev;
  double count = 0.0, xf = 0.0, sf = 0.0, qa = 0.0, qb = 0.0, theta = 1.0, cc = 0.0, d = 1.0;
  double *h = w.h, *g = w.mvec, *d1 = w.d1, *d2 = w.d2, *wz = w.wz;
  double kt = 0.0, tm2 = 0.0, t2 = 0.0, cent = 1.0;
  /* sv: the last point the stability test passed; sx: the last one it
   * passed on exact residuals.  The estimates that judge most passes
   * assume the directions solve their equations; when they do not, the
   * point saved on an estimate can be far worse than the estimate said. */
  saved sv{&w, 0.0, 0.0, 0.0, 0.0, false, false}, sx{&wx, 0.0, 0.0, 0.0, 0.0, false, false};
  int restore = 0;
  double minlpval = 1.0;

  hom_start(hl, w.part, &count, &xf, &sf, &qa, &qb, &theta, d1, d2, wz, &cc, h, &d, g, niw, iw,
            nrw, rw, cbhandle, cbfunc);
  /* smallest residuals seen while they were exact */
  double pfeasm = hl->pfeas, dfeasm = hl->dfeas, gfeasm = hl->gfeas;
  /* the stability test: a residual above its tolerance and far above
   * the smallest seen */
  auto offpath = [&]() {
    return hl->pfeas > std::max(std::max(1.0, hl->pfeas0) * hl->tolpfeas, hl->stagfac * pfeasm) ||
           hl->dfeas > std::max(std::max(1.0, hl->dfeas0) * hl->toldfeas, hl->stagfac * dfeasm);
  };
  if (hl->trmcode == 0) {
    const double wmerit = 1.0 / std::sqrt(count);
    int delay = 0, usefast = 0, exact = 0, stepidx = 0, splitok = 1, solvesheld = 0;
    int wasexact = 0; /* the iterate's check ran on exact residuals */
    /* 1 once a direction missed the primal rows (hom_primalmiss), or
     * once the first solves missed by HOM_SOLVEMISS */
    int rowsmissed = 0, solvesmissed = 0;
    int diffok = hl->diffstep;
    double laststep = 0.0;
    int poor = 0;
    /* the blocks of one iteration */
    double *dytau = rw, *dx = dytau + m, *dxu = dx + n, *dy = dxu + nupp, *dyu = dy + m;
    double *ds = dyu + nupp, *dsu = ds + n, *rx = dsu + nupp, *ru = rx + n, *aty = ru + nupp;
    double *ztau = aty + n, *rest = ztau + n;
    const int64_t nrest = nrw - (5 * (int64_t)n + 2 * (int64_t)m + 4 * (int64_t)nupp);
    SYS_ASSERT(hl->errhdl, nrest >= 0);

    for (;;) {
      if (pr != 0) syspri_printf(nullptr, "Iteration: %d\n", hl->iter);
      poor = 0;
      if (hl->pfeas <= 100.0 * hl->tolpfeas * std::max(1.0, hl->pfeas0) &&
          hl->dfeas <= 100.0 * hl->toldfeas * std::max(1.0, hl->dfeas0) &&
          hl->relgap <= 100.0 * hl->tolrgap)
        exact = 1;
      /* the residuals as the last step estimated them */
      const double pest = hl->pfeas, dest = hl->dfeas;
      int state = UNDECIDED;
      bool recheck = false;
      for (;;) {
        hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1, d2, wz, &kt, &tm2, &t2, &cc,
                     h, exact, &cent, nrw, rw);
        minlpval = std::min(minlpval, cent);
        if (exact) {
          pfeasm = std::min(pfeasm, hl->pfeas);
          dfeasm = std::min(dfeasm, hl->dfeas);
          gfeasm = std::min(gfeasm, hl->gfeas);
        }
        if (recheck) {
          /* only exact residuals decide; what the estimates said goes */
          state = UNDECIDED;
          hl->prosta = hl->solsta = 0;
          if (hom_chktrm(hl, hl->basis, count, 100.0, &poor)) {
            if (pr > 2) syspri_printf(nullptr, "Normal (relaxed) termination\n");
            state = STOP;
          }
        }
        if (state != STOP && delay <= 0) {
          const double relax = delay < 0 ? 100.0 : 1.0;
          if (hom_chktrm(hl, delay < 0 ? 0 : hl->basis, count, relax, &poor)) {
            if (pr > 2) syspri_printf(nullptr, "Normal termination with relax %e\n", relax);
            state = STOP;
          }
        }
        /* The check is delayed while the iterate heads for infeasibility
         * (kappa >= tau/sqrt(tolinfeas)); when tau and kappa then shrink
         * together, tau/kappa stays where it was and the test above never
         * fires, though the ray is already good.  The ray itself decides
         * then, measured on exact residuals. */
        if (state != STOP && delay > 0 && hl->rayexact &&
            hl->cmpl / count <= hl->tolmured * hl->mu0 && hom_raycert(hl)) {
          if (pr > 2) syspri_printf(nullptr, "Delayed termination at a certificate\n");
          state = STOP;
        }
        if (state != STOP) {
          const double merit = std::sqrt(hl->pfss + hl->dfss) + wmerit * hl->cmpl;
          const bool unstable = hl->iter > 0 && merit > 0.0 && offpath();
          if (unstable) {
            if (pr > 2)
              syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "merit", merit, "meritt",
                            0.0);
            if (pr > 1) {
              syspri_printf(nullptr, "%-8s: %-12.12e  %-8s: %-12.12e\n", "pfeasf", hl->pfeas,
                            "pfeasm", pfeasm);
              syspri_printf(nullptr, "%-8s: %-12.12e  %-8s: %-12.12e\n", "dfeasf", hl->dfeas,
                            "dfeasm", dfeasm);
              syspri_printf(nullptr, "Terminate due to numerical instability\n");
            }
            hom_chktrm(hl, 0, count, 100.0, nullptr);
            if (laststep > 0.8 && hl->pfeas <= hl->stagfac * pfeasm &&
                std::sqrt(std::max(hl->dfss - hl->dfr2, 0.0)) <= hl->stagfac * dfeasm) {
              if (pr > 1) syspri_printf(nullptr, "Previous iterate is not restored\n");
            } else {
              if (pr > 1) syspri_printf(nullptr, "Restore previous iterate\n");
              restore = 1;
            }
            state = STOP;
          } else {
            savepoint(hl, &sv, xf, sf);
            if (sv.exact) savepoint(hl, &sx, xf, sf);
            state = SAVED;
          }
        }
        /* fast termination */
        int dflag;
        const double rdual = std::sqrt(std::max(hl->dfss - hl->dfr2, 0.0));
        if (hl->basis) {
          dflag = (std::max(hl->relgap, hom_pointgap(hl)) <= hl->tolrgap && std::sqrt(hl->tolinfeas) * hl->tau >= hl->kappa) ||
                  (hl->tau <= hl->tolinfeas * hl->kappa && (hl->cx < 0.0 || hl->bywu > 0.0) &&
                   delay == 0);
        } else {
          dflag = std::max(hl->relgap, hom_pointgap(hl)) <= hl->tolrgap && std::sqrt(hl->tolinfeas) * hl->tau >= hl->kappa &&
                  (10.0 * hl->pfeas <= hl->stagfac * pfeasm || 10.0 * rdual <= hl->stagfac * dfeasm);
        }
        usefast = usefast && dflag;
        if (pr > 8 && usefast && hl->basis) syspri_printf(nullptr, "Fast termination\n");
        /* an optimal end needs a feasible point: the step that the fast
         * end trusts can spoil the residuals, and a shrinking iterate
         * hides them; nor may that step have left them far above its
         * own estimate (its directions missed their equations) */
        if (state == SAVED && usefast &&
            (hl->tau < hl->kappa ? hom_raycert(hl)
                                 : hom_pointfeasible(hl) && hom_fastheld(hl, pest, dest))) {
          if (pr > 2) syspri_printf(nullptr, "Terminate due to fast convergence\n");
          if (hl->tau >= hl->kappa) hl->prosta = hl->solsta = 1;
          state = STOP;
        }
        if (hl->iter >= hl->maxiter) {
          hl->trmcode = 4;
          state = STOP;
        }
        if (state == STOP && exact == 0) {
          exact = 1;
          recheck = true;
          continue;
        }
        break;
      }
      wasexact = exact;
      exact = 0;
      if (cbfunc) {
        const int r = cbfunc(cbhandle, hl->iter, hl->objscale * hl->pobj,
                             hl->objscale * hl->dobj, kt, hl->pfeas, hl->dfeas, hl->cmpl);
        if (r != 0) {
          hl->trmcode = r;
          break;
        }
      }
      if (pr > 2) {
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e", "pfeasf", hl->pfeas, "dfeasf",
                      hl->dfeas);
        syspri_printf(nullptr, "  %-8s: %-12.4e\n", "gfeasf", hl->gfeas);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e", "rpfeasf", hl->rpfeas, "rdfeasf",
                      hl->rdfeas);
        syspri_printf(nullptr, "  %-8s: %-12.4e\n", "rgfeasf", hl->rgfeas);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "mu",
                      hl->cmpl / count, "cgapf", hl->cmpl, "rcgap", hl->cmpl / hl->compl0);
        syspri_printf(nullptr, "%-8s: %-12.4e\n", "lpval", cent);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "cx", hl->cx,
                      "by", hl->bywu, "relgap", hl->relgap);
        syspri_printf(nullptr, "%-8s: %-12d  %-8s: %-12d\n", "delay", delay, "usefast", usefast);
        syspri_printf(nullptr, "%-8s: %-12.4e\n", "cent(tk)",
                      hl->tau * hl->kappa * count / hl->cmpl);
      }
      if (state == STOP) break;
      laststep = 0.0;
      delay = 0;
      if (hl->trmcode != 0) {
        hl->iter += 1;
        break;
      }

      /* Heading for a certificate every weight x_j/s_j grows as 1/mu and
       * the unrefined directions can miss the primal rows by far more
       * than the residual they are to remove, which the estimated
       * residuals do not see; the ray returned is the iterate itself, so
       * the solves are refined there. */
      if (nfree == 0) {
        hl->refall =
            std::sqrt(hl->tolinfeas) * hl->kappa >= hl->tau || rowsmissed || solvesmissed;
        hl->measonly = !refined && !hl->refall;
      }
      int cnt1 = 0, cnt2 = 0;
      partition(hl, w.part, &cnt1, &cnt2);
      factorlp(hl, d1, d2, &qa, &qb, &cc, h, &d, g, niw, iw, nrw, rw);
      if (hl->trmcode != 0) break;

      if (hl->rpfeas <= hl->tolpfeas && hl->rdfeas <= hl->toldfeas &&
          1000.0 * hl->kappa <= hl->tau &&
          (10.0 * hl->relgap <= hl->tolrgap || std::max(hl->pfeas, hl->dfeas) <= 1e-6))
        splitok = 0;
      int dstep = diffok && splitok && 1000.0 * hl->kappa <= hl->tau && hl->relgap <= 0.01 &&
                  hl->rgfeas * hl->mu0 <= 1e5 * hl->mu;
      int mc = hl->maxncor > 0;

      double gtau = 0.0, dxf = 0.0, dsf = 0.0, dtau = 0.0, dkappa = 0.0;
      /* the iteration's first solves, after a fresh factorization when
       * refactor is set; false when that factorization ended the run */
      auto firstsolves = [&](bool refactor) {
        if (refactor) {
          factorlp(hl, d1, d2, &qa, &qb, &cc, h, &d, g, niw, iw, nrw, rw);
          if (hl->trmcode != 0) return false;
        }
        hl->refmiss = hl->refmissnw = 0.0;
        hom_initsearch(hl, cnt1, cnt2, w.part, &xf, &sf, &qa, &qb, d1, d2, wz, kt, tm2, t2, &cc,
                       h, d, g, &gtau, dytau, aty, ztau, dx, &dxf, dxu, &dtau, dy, dyu, ds, &dsf,
                       dsu, &dkappa, niw, iw, (int)nrest, rest);
        return true;
      };
      firstsolves(false);
      /* Solves that only were measured and missed: near the end the
       * directions must remove residuals far below their terms' rounding,
       * and the step along them spoils the point (modszk1's presolved
       * primal form: 1000 times the primal residual in the last step,
       * which the gap test accepted).  Refined from here on, this
       * iteration's first solves included. */
      if (hl->measonly && hl->refmiss > HOM_SOLVEMISS) {
        solvesmissed = 1;
        hl->refall = 1;
        hl->measonly = 0;
        if (pr > 0)
          syspri_printf(nullptr, "Solves missed (solve residual %.2e): solves refined.\n",
                        hl->refmiss);
        firstsolves(false);
      }
      /* Without free columns the switch waits for solves that held and
       * then missed: where they miss from the first factorization on
       * (gran: hundreds of pivots deferred at once, 1e-6 and worse in
       * every iteration, with or without dense columns) the switch only
       * changes the path, and gran's certificate stalled so. */
      if (hl->refmiss <= HOM_DENSEMISS) solvesheld = 1;
      if (hl->refmiss > HOM_DENSEMISS && (nfree > 0 || solvesheld) && hom_densefree(hl)) {
        /* the refinement could not bring the solves to their equations
         * through the dense columns' Schur complement: the same matrix
         * factored whole, and the iteration's first solves again */
        if (pr > 0)
          syspri_printf(nullptr, "Dense columns dropped (solve residual %.2e).\n", hl->refmiss);
        if (!firstsolves(true)) break;
      }
      if (hl->refmiss > HOM_DENSEMISS && nfree > 0 && hom_freecapon(hl, d2)) {
        /* the free cone's weight has taken the normal equations' digits,
         * up to free rows missed by all of their size (their pivots
         * shifted as cancelled): the same system solved through the free
         * columns' capacitance */
        if (pr > 0)
          syspri_printf(nullptr, "Free columns by their capacitance (solve residual %.2e).\n",
                        hl->refmiss);
        if (!firstsolves(true)) break;
      }
      /* Directions that miss their equations by their whole size cannot
       * improve the point, only spoil it: an exactly measured point that
       * meets the tolerances but not yet the tighter gap asked before a
       * basis identification is the answer then. */
      if (hl->refmiss >= HOM_SOLVELOST && hl->basis && wasexact &&
          hom_chktrm(hl, 0, count, 1.0, nullptr)) {
        if (pr > 2)
          syspri_printf(nullptr, "Termination: the directions miss (solve residual %.2e)\n",
                        hl->refmiss);
        break;
      }
      if (pr != 0)
        hom_improvesearch(hl, &xf, &sf, aty, dx, &dxf, dxu, dtau, dy, dyu, ds, &dsf, dsu, dkappa,
                          (int)nrest, rest);
      int changes = 0, low = 0;
      hom_classify(hl, dx, dxu, dtau, ds, dsu, dkappa, &changes, &low);

      double ap = 0.0, ad = 0.0, q[4] = {0, 0, 0, 0};
      hom_steplp(hl, &xf, &sf, dtau, &qa, &qb, dx, &dxf, dxu, ds, &dsf, dsu, dkappa, &q[0], &q[1],
                 &q[2], &q[3], &ap, &ad);
      if (nfree > 0)
        hom_stepcommon(hl, &xf, &sf, count, &qa, &qb, 0.0, dx, &dxf, dxu, dtau, ds, &dsf, dsu,
                       dkappa, &q[0], &q[1], &q[2], &q[3], 1.0, 0.0, &ap, &ad);
      const double aaff = std::min({ap, ad, 1.0}), r = 1.0 - aaff;
      if (aaff > 0.8)
        stepidx = 0;
      else if (aaff > 0.5)
        stepidx = std::max(stepidx - 1, 0);
      const double S =
          rvec_dot(n, dx, ds) + dxf * dsf + rvec_dot(nupp, dxu, dsu) + dtau * dkappa;
      const double status = dtau / hl->tau - dkappa / hl->kappa;
      if (pr > 1) {
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "mu", hl->cmpl / count,
                      "diagg+pi", gtau / hl->tau + kt);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "aapmax", ap, "aadmax", ad);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "dt/t",
                      dtau / hl->tau, "dk/k", dkappa / hl->kappa, "status", status);
      }
      if (r <= hl->fastlong &&
          hl->pfeas * r <= hl->fastfeas * hl->tolpfeas * std::max(1.0, hl->pfeas0) &&
          hl->dfeas * r <= hl->fastfeas * hl->toldfeas * std::max(1.0, hl->dfeas0))
        usefast = 1;
      if (std::fabs(S) >= 0.1 * hl->cmpl) exact = 1;
      int so = std::fabs(S) <= 0.5 * hl->cmpl;
      double rf = 0.0, rtk = 0.0;
      if (so) {
        for (int k = 0; k < nlow; ++k) rx[vl[k]] = dx[vl[k]] * ds[vl[k]];
        for (int k = 0; k < nupp; ++k) ru[k] = dxu[k] * dsu[k];
        rtk = dtau * dkappa;
        if (nfree > 0) {
          rf = dxf * dsf + rvec_idxdot(nfree, dx, ds, fl);
          hom_freewinv(nfree, fl, &cc, h, &dxf, dx);
          hom_freew(nfree, fl, &cc, h, &dsf, ds);
          for (int i = 0; i < nfree; ++i) rx[fl[i]] = dxf * ds[fl[i]] + dsf * dx[fl[i]];
        }
      }
      double sigma = std::max(1e-14, r * r * hl->sigma0);
      if (gtau + hl->kappa < 1e-14 * hl->tau || poor) {
        exact = 1;
        dstep = 0;
        mc = 0;
        stepidx = 3;
      }
      if (cent <= hl->tolpath) {
        so = 0;
        mc = 0;
        stepidx = std::min(stepidx + 2, 3);
        sigma = std::max(sigma, hl->sigma0 / 10.0);
      }

      double f = 1.0, eta = 0.0, at = 0.0, ak = 0.0, r1 = 1.0, r2 = 1.0;
      bool diff = false, btaup = false;
      for (int tr = 0; tr < 2; ++tr) {
        hl->ntrial += 1;
        f = hl->relstep *
            hom_steptable[cent <= 1e-5 && stepidx <= 2 ? stepidx + 1 : stepidx];
        if (nfree > 0 && std::sqrt(qa / qb) * hl->cmpl / count > 100.0) f *= 0.995;
        eta = sigma - 1.0;
        const double mut = sigma * hl->cmpl / count;
        if (pr > 1) {
          syspri_printf(nullptr, "%-8s: %-12.4e", "gamma", sigma);
          syspri_printf(nullptr, "  %-8s: %-12.4e", "eta", eta);
          syspri_printf(nullptr, "  %-8s: %-12.4e\n", "r", r);
          syspri_printf(nullptr, "%-8s: %-12.4e\n", "mut", mut);
        }
        hom_formsearch(hl, 1, so, mut, eta, cnt1, cnt2, w.part, &xf, &sf, &qa, &qb, d1, d2, wz,
                       tm2, t2, &cc, h, d, g, kt, rx, &rf, ru, rtk, gtau, dytau, aty, ztau, dx,
                       &dxf, dxu, &dtau, dy, dyu, ds, &dsf, dsu, &dkappa, niw, iw, (int)nrest,
                       rest);
        const double nbhd = std::min(std::max(hl->tolpath, cent / 100.0), std::sqrt(hl->tolpath));
        if (mc)
          hom_mulcor(hl, cnt1, cnt2, count, mut, w.part, &xf, &sf, &qa, &qb, d1, d2, wz, tm2, t2,
                     &cc, h, d, g, kt, rx, &rf, ru, 0.0, gtau, dytau, aty, ztau, dx, &dxf, dxu,
                     &dtau, dy, dyu, ds, &dsf, dsu, &dkappa, niw, iw, (int)nrest, rest);
        hom_steplp(hl, &xf, &sf, dtau, &qa, &qb, dx, &dxf, dxu, ds, &dsf, dsu, dkappa, &q[0],
                   &q[1], &q[2], &q[3], &ap, &ad);
        const double alpha = std::min(ap, ad);
        diff = false;
        r1 = r2 = 1.0;
        if (dstep) {
          const double tp = hl->tau + ap * dtau, td = hl->tau + ad * dtau;
          if (0.9 * tp <= td && td <= 1.1 * tp) {
            btaup = tp > td;
            double a4[4] = {ap, ad, btaup ? ad : ap, btaup ? ap : ad};
            if (hom_stepsplit(hl, &xf, &sf, count, &qa, &qb, dx, &dxf, dxu, dtau, ds, &dsf, dsu,
                              dkappa, &q[0], &q[1], &q[2], &q[3], f, nbhd, &a4[0], &a4[1],
                              &a4[2], &a4[3])) {
              const double tp2 = hl->tau + a4[0] * dtau, td2 = hl->tau + a4[1] * dtau;
              const double s1 = btaup ? td2 / tp2 : 1.0, s2 = btaup ? 1.0 : tp2 / td2;
              const double gap =
                  s2 * (hl->bywu + a4[1] * (rvec_dot(m, hl->b, dy) + rvec_dot(nupp, hl->u, dyu))) -
                  s1 * (hl->cx + a4[0] * rvec_dot(n, hl->c, dx)) -
                  s1 * s2 * (hl->kappa + a4[3] * dkappa);
              if (std::fabs(gap) <= 10.0 * gfeasm) {
                diff = true;
                ap = a4[0];
                ad = a4[1];
                at = a4[2];
                ak = a4[3];
                r1 = s1;
                r2 = s2;
              }
            }
          }
        }
        if (!diff) {
          ap = ad = alpha;
          if (!hom_stepcommon(hl, &xf, &sf, count, &qa, &qb, sigma, dx, &dxf, dxu, dtau, ds, &dsf,
                              dsu, dkappa, &q[0], &q[1], &q[2], &q[3], f, nbhd, &ap, &ad)) {
            hl->trmcode = 8;
            if (pr != 0) syspri_printf(nullptr, "The solver is stalled with a small step size\n");
          }
          at = ak = std::min(ap, ad);
        }
        if (pr > 1) {
          syspri_printf(nullptr, "%-8s: %-12d", "diffstep", diff ? 1 : 0);
          syspri_printf(nullptr, "  %-8s: %-12d  %-8s: %-12d\n", "Use cor", so, "Max ncor",
                        hl->maxncor * mc);
        }
        if (tr == 0 && (hl->trmcode != 0 || std::min(ap, ad) * f < hl->tolstall)) {
          /* a second, plainer try; a stall there ends the run */
          hl->trmcode = 0;
          so = 0;
          stepidx = std::min(stepidx + 1, 2);
          diffok = 0;
          dstep = 0;
          continue;
        }
        break;
      }
      if (hl->trmcode != 0) {
        hl->iter += 1;
        break;
      }
      /* With weights x_j/s_j spread over some thirty decades the normal
       * equations of nearly dependent rows lose the primal rows: the
       * direction then adds more primal residual than it removes, which
       * the estimated residuals do not see.  The solves are refined from
       * the next iteration on. */
      if (nfree == 0 && !hl->refall && !rowsmissed && hl->rpfeas > hl->tolpfeas &&
          hom_primalmiss(hl, eta, dx, dtau, (int)nrest, rest) > HOM_ROWMISS) {
        rowsmissed = 1;
        if (pr > 0) syspri_printf(nullptr, "Directions miss the primal rows: solves refined.\n");
      }
      if (std::max(ap, ad) * f < hl->tolstall) {
        if (pr > 2)
          syspri_printf(nullptr, "The solver is stalled due to the short stepsize %-.2e\n",
                        std::max(ap, ad) * f);
        restore = 1;
        hl->trmcode = 8;
        hl->iter += 1;
        break;
      }
      const double amin = std::min(ap, ad), amax = std::max(ap, ad);
      const double sti = std::sqrt(hl->tolinfeas);
      if ((amin > 0.1 && sti * hl->kappa >= hl->tau && status >= -0.5) ||
          (amin >= 0.7 && sti * hl->kappa >= hl->tau &&
           std::pow(hl->tolinfeas, 1.5) * hl->kappa <= hl->tau))
        delay = 1;
      else
        delay = 0;
      if ((delay == 1 && amax <= 1e-4 && gtau + hl->kappa < 1e-14 * hl->tau) ||
          (delay == 0 && amax <= 1e-6))
        delay = -1;
      laststep = amin;
      hom_updatepoint(hl, &xf, &sf, dx, &dxf, dxu, dy, dyu, ds, &dsf, dsu, dtau, dkappa, ap, ad,
                      at, ak);
      if (diff) {
        if (btaup) {
          rvec_scale(n, r1, hl->x);
          xf *= r1;
          rvec_scale(nupp, r1, hl->xu);
        } else {
          rvec_scale(m, r2, hl->y);
          rvec_scale(nupp, r2, hl->yu);
          rvec_scale(n, r2, hl->s);
          sf *= r2;
          rvec_scale(nupp, r2, hl->su);
        }
        hl->kappa *= r1 * r2;
      }
      hom_capfreehead(hl, &xf);
      hl->pfeas *= (1.0 + eta * ap) * r1;
      hl->dfeas *= (1.0 + eta * ad) * r2;
      if (pr > 1) {
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "alphap", ap, "alphad", ad);
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "tau", hl->tau, "kappa",
                      hl->kappa);
      }
      hl->iter += 1;
    }
  }

  /* A stall in the step's tries ends at the iterate itself, which its
   * pass may have judged only on estimates; when exact residuals find it
   * unstable it is restored like any other (the same point, then the
   * last one that passed exactly). */
  if (!restore && hl->trmcode == 8 && sv.have && !sv.exact && sx.have) {
    hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1, d2, wz, &kt, &tm2, &t2, &cc, h, 1,
                 &cent, nrw, rw);
    if (offpath()) restore = 1;
  }
  if (restore && sv.have) {
    if (pr > 2) syspri_printf(nullptr, "Restore a previous solution\n");
    if (hl->iter >= 2) putkeys(hl, &sv);
    putpoint(hl, &sv, &xf, &sf);
    hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1, d2, wz, &kt, &tm2, &t2, &cc, h, 1,
                 &cent, nrw, rw);
    /* a point saved on estimated residuals that fails the stability test
     * on exact ones gives way to the last point that passed it exactly */
    if (!sv.exact && sx.have && offpath()) {
      if (pr > 2) syspri_printf(nullptr, "Restore the last exactly measured solution\n");
      if (hl->iter >= 2) putkeys(hl, &sx);
      putpoint(hl, &sx, &xf, &sf);
      sv = sx;
      hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1, d2, wz, &kt, &tm2, &t2, &cc, h,
                   1, &cent, nrw, rw);
    }
    if (cbfunc)
      cbfunc(cbhandle, hl->iter, hl->objscale * hl->pobj, hl->objscale * hl->dobj, kt, hl->pfeas,
             hl->dfeas, hl->cmpl);
    hom_chktrm(hl, 0, count, 100.0, nullptr);
    if (hl->trmcode != 0 && hl->solsta != 0) hl->trmcode = 0;
  }
  /* A certificate is the returned iterate itself, so it stands only when
   * its ray passes.  A stall or an instability end that leans to
   * infeasibility (kappa > tau, complementarity reduced) ends with the ray
   * when it passes: tau and kappa can vanish together, and tau/kappa then
   * never reaches the infeasibility test although the ray is good. */
  const bool cert = hl->solsta == 5 || hl->solsta == 6;
  const bool stalled = (hl->trmcode == 0 || hl->trmcode == 8) && hl->solsta == 0;
  if (cert || stalled) {
    hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1, d2, wz, &kt, &tm2, &t2, &cc, h, 1,
                 &cent, nrw, rw);
    if (cert || (hl->tau < hl->kappa && hl->cmpl / count <= hl->tolmured * hl->mu0)) {
      hl->prosta = hl->solsta = 0;
      if (hom_raycert(hl) && stalled) {
        if (pr > 2) syspri_printf(nullptr, "Stalled at a certificate\n");
        hl->trmcode = 0;
      }
    }
  }
  /* an end without a decided status is no normal end */
  if (hl->trmcode == 0 && hl->solsta == 0) hl->trmcode = 8;
  if (hl->trmcode == 8) {
    if (sv.have) putkeys(hl, &sv);
  } else if (hl->solsta == 5) {
    for (int k = 0; k < nlow; ++k) {
      const int j = vl[k];
      if (hl->xkey[j] == 3 && 1e-8 * hl->x[j] >= hl->s[j])
        hl->xkey[j] = 2;
      else if (hl->xkey[j] == 2 && 1e-8 * hl->s[j] >= hl->x[j])
        hl->xkey[j] = 3;
    }
    for (int k = 0; k < nupp; ++k) {
      if (hl->ukey[k] == 3 && 1e-8 * hl->xu[k] >= hl->su[k])
        hl->ukey[k] = 2;
      else if (hl->ukey[k] == 2 && 1e-8 * hl->su[k] >= hl->xu[k])
        hl->ukey[k] = 3;
    }
  }
  if (pr != 0) {
    syspri_printf(nullptr, "min lpval: %18.6e  Final lpval: %18.6e\n", minlpval, cent);
    syspri_printf(nullptr, "nrm(y)   : %18.6e\n", rvec_maxabs(m, hl->y));
    syspri_printf(nullptr, "nrm(yup) : %18.6e\n", rvec_maxabs(nupp, hl->yu));
    syspri_printf(nullptr, "resp: %d\n", hl->trmcode);
  }
  memman_freep(hl->memman, &iwork);
  memman_freep(hl->memman, &rwork);
  memman_freep(hl->memman, &hl->faciw);
  memman_freep(hl->memman, &hl->facrw);
  memman_freep(hl->memman, &refbuf);
  hl->refw = nullptr;
  hl->refall = hl->measonly = 0;
  hom_freecapfree(hl);
  freecopy(hl, &wx);
  hl->gvec = hl->hvec = hl->bvec = nullptr;
  if (hl->solsta == 5)
    for (int k = 0; k < nupp; ++k) {
      hl->xkey[vl[nlow - nupp + k]] = 3;
      hl->ukey[k] = 3;
    }
  (void)fl;
}
