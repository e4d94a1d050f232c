/* The main loop of the conic interior-point method.
 *
 * Each iteration evaluates the iterate (scaling, residuals, progress, stall
 * and stopping tests), factors the normal equations once, takes a predictor
 * direction towards zero complementarity, chooses the centring
 *   gamma = max(1e-10, (1 - alpha_p)² min(0.5, 1 - alpha_p))
 * from its step alpha_p, and steps along the corrector towards
 * gamma·cgap/degree per pair.  Between exact evaluations the residual norms
 * are carried as estimates that shrink by 1 - alpha (1 - gamma), the rate of
 * the homogeneous model; a stop decided on estimates is confirmed by one
 * exact evaluation of the same iterate. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/intpntco.h"
#include "homo/intpntco_dir.h"
#include "math/symles.h"

namespace {

// Drives an iterate held in dat from its starting point to a stop, with the outcome left in
// inf->code and the status fields of inf. One integer and one real block are sized by loop_sizes
// and cut by loop_carve into the vectors the steps share, and the remainder serves as scratch
// space for the called routines. Within an iteration the order is fixed: evaluation fills scl, the
// factorization uses it, initfree supplies freeterm and z, and the searches then write dir. A
// stalled run may return to the saved iterate, and the status keys are set last, from whichever
// iterate is final.
constexpr const char *kProc = "intpnt_coneopt";

/* The iterate kept for a restore. */
struct loopsave {
  // The pointers lead into the loop's real and integer blocks and own nothing. The four scalars
  // are kept by value because xfr and sfr live as locals of the loop, not in dat.
  double *x, *xu, *y, *yu, *s, *su;
  int32_t *skx, *skup, *skn;
  double xfr, sfr, tau, kappa;
};

/* Everything the loop carves from its two blocks. */
struct loopvec {
  intpntscl scl;
  intpntdir dir;
  intpnttcol tc;
  intpntcorr corr;
  intpntsplit split;
  loopsave sav;
  double *z;
  int32_t *iwrest;
  double *rwrest;
  int64_t liwrest, lrwrest;
};

// Lengths in entries, not bytes: ivec and rvec cover the carved vectors, wi and wr the scratch
// space that must remain behind them.
struct loopsizes {
  int64_t ivec, rvec, wi, wr;
};

// The sums for ivec and rvec must agree term by term with the slices loop_carve takes. A vector
// added there without its length here makes the scratch space start too late and run past the
// block.
loopsizes loop_sizes(const intpntdat *d) {
  const int64_t m = d->numcon, n = d->numvar, nbup = d->numbup, nbfx = d->numbfx;
  const int64_t nc = d->numcone, nbfr = d->numbfr;
  int iw1 = 0, rw1 = 0, iw2 = 0, rw2 = 0;
  symles_getwsze(d->symles, &iw1, &rw1);
  symles_getwszet(d->symles, &iw2, &rw2);
  loopsizes z;
  z.ivec = d->numblo + n + nbup + nc;
  // intpnt_inititer puts the free columns' head at numconevar + nbfx of wvec and the members right
  // behind it. Three free columns thus write four entries, and five are reserved.
  const int64_t L = d->numconevar + nbfx + (nbfr > 0 ? nbfr + 2 : 0);
  /* scaling, direction, tau column, second-order terms, z, saved iterate */
  z.rvec = (2 * n + nbup + 3 * nc + 1 + L) + (2 * n + m + 3 * nbup + nbfx) +
           (3 * n + m + 2 * nbup + nbfx) + (n + nbup) + m + (2 * n + m + 3 * nbup + nbfx);
  // The cast widens the sum before it is formed, so two large int sizes cannot overflow.
  z.wi = (int64_t)iw1 + iw2;
  /* the called routines take their own part first and hand the rest on to
   * the solve */
  const int64_t own = std::max<int64_t>({3 * m + 6 * n + 6 * nbup + 2 * nbfx, 7 * nc,
                                         m + n + 2 * nbup + nbfx, intpnt_refinework(d)});
  // Scratch space is the largest own part of a called routine plus room for the solver, so a
  // routine that needs more than the terms of own must be added to that maximum.
  z.wr = own + std::max<int64_t>(rw1, rw2) + rw2;
  return z;
}

// Returns the current position and advances the cursor by len entries. A zero length gives a
// pointer equal to the start of the next slice, which must not be dereferenced as its own.
template <typename T> T *loop_take(T **p, int64_t len) {
  T *r = *p;
  *p += len;
  return r;
}

// Walks one cursor through each block. The lengths liw and lrw must be at least ivec + wi and rvec
// + wr, which the caller ensures before the call.
void loop_carve(const intpntdat *d, int32_t *iw, int64_t liw, double *rw, int64_t lrw,
                const loopsizes &z, loopvec *v) {
  const int64_t m = d->numcon, n = d->numvar, nbup = d->numbup, nbfx = d->numbfx;
  const int64_t nc = d->numcone, nbfr = d->numbfr;
  const int64_t L = d->numconevar + nbfx + (nbfr > 0 ? nbfr + 2 : 0);
  int32_t *ip = iw;
  double *rp = rw;
  v->split.part = loop_take(&ip, d->numblo);
  v->sav.skx = loop_take(&ip, n);
  v->sav.skup = loop_take(&ip, nbup);
  v->sav.skn = loop_take(&ip, nc);
  v->iwrest = ip;
  // Measured from the actual block length, so a caller's longer workspace passes its surplus on to
  // the called routines.
  v->liwrest = liw - z.ivec;
  intpntscl &s = v->scl;
  s.d1 = loop_take(&rp, n);
  s.d2 = loop_take(&rp, n);
  s.d3 = loop_take(&rp, nbup);
  s.xqx = loop_take(&rp, nc);
  s.sqs = loop_take(&rp, nc);
  // The extra entry, conegam[nc], belongs to the cone formed by the free columns and their head
  // xfr.
  s.conegam = loop_take(&rp, nc + 1);
  s.wvec = loop_take(&rp, L);
  intpntdir &dr = v->dir;
  dr.dx = loop_take(&rp, n);
  dr.ds = loop_take(&rp, n);
  dr.dy = loop_take(&rp, m);
  dr.dxu = loop_take(&rp, nbup);
  dr.dsu = loop_take(&rp, nbup);
  // The first nbup entries belong to the upper bounds and the following nbfx to the fixed columns,
  // the same layout as yu and bnd.
  dr.dyu = loop_take(&rp, nbup + nbfx);
  intpnttcol &t = v->tc;
  t.tcdx = loop_take(&rp, n);
  t.aty = loop_take(&rp, n);
  t.attcdy = loop_take(&rp, n);
  t.tcdy = loop_take(&rp, m);
  t.tcdxu = loop_take(&rp, nbup);
  t.tcdyu = loop_take(&rp, nbup + nbfx);
  v->corr.corrx = loop_take(&rp, n);
  v->corr.corru = loop_take(&rp, nbup);
  v->z = loop_take(&rp, m);
  loopsave &sv = v->sav;
  sv.x = loop_take(&rp, n);
  sv.s = loop_take(&rp, n);
  sv.y = loop_take(&rp, m);
  sv.xu = loop_take(&rp, nbup);
  sv.su = loop_take(&rp, nbup);
  sv.yu = loop_take(&rp, nbup + nbfx);
  v->rwrest = rp;
  v->lrwrest = lrw - z.rvec;
}

/* Copies the iterate (to = 1 into the save, 0 back from it). */
void loop_copyiter(intpntdat *d, loopsave *sv, double *xfr, double *sfr, int to) {
  const int m = d->numcon, n = d->numvar, nbup = d->numbup, nbfx = d->numbfx;
  // Takes the element size from the pointer, so one lambda serves both the double vectors and the
  // int32_t keys.
  auto cp = [to](int len, auto *cur, auto *keep) {
    // Empty vectors may have null pointers, and memcpy does not permit those even for zero bytes.
    if (len <= 0) return;
    if (to)
      std::memcpy(keep, cur, sizeof(*cur) * (size_t)len);
    else
      std::memcpy(cur, keep, sizeof(*cur) * (size_t)len);
  };
  cp(n, d->x, sv->x);
  cp(nbup, d->xu, sv->xu);
  cp(m, d->y, sv->y);
  cp(nbup + nbfx, d->yu, sv->yu);
  cp(n, d->s, sv->s);
  cp(nbup, d->su, sv->su);
  cp(n, d->skx, sv->skx);
  cp(nbup, d->skup, sv->skup);
  cp(d->numcone, d->skn, sv->skn);
  if (to) {
    sv->xfr = *xfr, sv->sfr = *sfr, sv->tau = d->tau, sv->kappa = d->kappa;
  } else {
    *xfr = sv->xfr, *sfr = sv->sfr, d->tau = sv->tau, d->kappa = sv->kappa;
  }
}

/* The split of the nonnegative columns by x >= s. */
void loop_split(const intpntdat *d, intpntsplit *sp) {
  // The columns without an upper bound come first in the bset list, and the numbup columns with
  // one follow them.
  const int nlo = d->numblo - d->numbup;
  // Fills part from both ends, so the x < s group ends up in reverse order. With four columns j0
  // to j3 of which j0 and j2 have x >= s, part becomes j0, j2, j3, j1 and l1 is 2.
  int front = 0, back = nlo - 1;
  for (int p = 0; p < nlo; ++p) {
    const int j = d->bset[p];
    if (d->x[j] >= d->s[j])
      sp->part[front++] = j;
    else
      sp->part[back--] = j;
  }
  sp->l1 = front;
  // The second section of part holds positions i in the upper bound list instead of column
  // numbers, so that xu, su and d3 can be indexed directly.
  int ufront = nlo, uback = d->numblo - 1;
  for (int i = 0; i < d->numbup; ++i) {
    const int j = d->bset[nlo + i];
    if (d->x[j] >= d->s[j])
      sp->part[ufront++] = i;
    else
      sp->part[uback--] = i;
  }
  // A count relative to the section start, not an index into part.
  sp->u1 = ufront - nlo;
}

/* Final status keys from the iterate. */
void loop_keys(intpntdat *d) {
  // A tie between x and s gives key 2, in line with loop_split, which puts ties in the x >= s
  // group.
  for (int p = 0; p < d->numblo; ++p) {
    const int j = d->bset[p];
    d->skx[j] = d->x[j] < d->s[j] ? 3 : 2;
  }
  for (int i = 0; i < d->numbup; ++i) d->skup[i] = d->xu[i] < d->su[i] ? 3 : 2;
  for (int p = d->numblo; p < d->numblo + d->numbfr; ++p) d->skx[d->bset[p]] = 2;
  for (int k = 0; k < d->numcone; ++k) {
    // Skips the one head of a quadratic cone or the two heads of a rotated one. The skx entries of
    // the heads, and skn, are left as they are.
    const int tail = d->conebeg[k] + (k < d->numqcone ? 1 : 2);
    for (int p = tail; p < d->coneend[k]; ++p) d->skx[d->conesub[p]] = 2;
  }
}

void loop_evallines(const intpntdat *d, const intpntinf *inf, const intpntscl *scl,
                    double degree, double xfr, double sfr) {
  syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e", "pfeasf", inf->pfeas, "dfeasf",
                inf->dfeas);
  syspri_printf(nullptr, "  %-10s: %-12.4e\n", "gfeasf", inf->gfeas);
  syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "rpfeasf", inf->rpfeas, "rdfeasf",
                inf->rdfeas);
  syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e", "cx", inf->cx, "by", inf->by);
  syspri_printf(nullptr, "  %-10s: %-12.4e\n", "relgap", inf->relgap);
  syspri_printf(nullptr, "%-10s: %-12.4e", "cgapf", inf->cgap);
  syspri_printf(nullptr, "  %-10s: %-12.4e  %-10s: %-12.4e\n", "mu", inf->cgap / degree, "lpval",
                scl->lpval);
  if (d->numbfr > 0) {
    double xs = 0.0, nx = 0.0, ns = 0.0;
    for (int p = d->numblo; p < d->numblo + d->numbfr; ++p) {
      const int j = d->bset[p];
      xs += d->x[j] * d->s[j], nx += d->x[j] * d->x[j], ns += d->s[j] * d->s[j];
    }
    nx = std::sqrt(nx), ns = std::sqrt(ns);
    // The last value is the free cone's own centrality ratio, built like the one intpnt_inititer
    // minimizes over all pairs and cones.
    syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e  %-10s: %-12.4e\n", "xqxfr",
                  scl->xqxfr, "sqsfr", scl->sqsfr, "lpvalf",
                  degree * scl->xqxfr * scl->sqsfr / ((xfr * sfr + xs) * inf->cgap));
    // Prints the same two quantities in factored form, which loses fewer digits near the boundary
    // than a difference of squares. For xfr = 5 and nx = 3 it is 8·2 = 16 = 25 - 9.
    syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "xqxfr", (nx + xfr) * (xfr - nx),
                  "sqsfr", (ns + sfr) * (sfr - ns));
    syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "xfr", xfr, "sfr", sfr);
  }
}

/* An entry of the table the loop is about to use. */
template <typename F> F loop_entry(errhdl *eh, F f) {
  // Checked at the point of use, so a table may leave out entries its run does not reach. numfac
  // and refinesearch are optional and are tested by the loop itself.
  syserr_assert(eh, __FILE__, kProc, __LINE__, f != nullptr);
  return f;
}

}  // namespace

// Updates the iterate in dat in place and reports through inf->code: 1 for workspace, 4 for the
// iteration limit, 6 or 10 for a failed factorization, 10 for a failed search, 8 for a stall and 9
// for a boundary hit. Every entry of rt used on the way must be set, apart from numfac and
// refinesearch.
void intpnt_coneoptwith(const intpntcoroutines *rt, intpntpar *par, intpntdat *dat,
                        intpntinf *inf, void *handle, intpnt_progfunc func, int liwork,
                        int32_t *iwork, int lrwork, double *rwork) {
  errhdl *eh = dat->errhdl;
  memman *mm = dat->memman;
  const int n = dat->numvar, nbup = dat->numbup;
  const int debug = par->debuglvl;

  /* workspaces: the caller's when long enough, else one block each */
  const loopsizes z = loop_sizes(dat);
  const int64_t ineed = z.ivec + z.wi, rneed = z.rvec + z.wr;
  int32_t *iwown = nullptr;
  double *rwown = nullptr;
  // The called routines take their lengths as int, so larger needs are refused before anything is
  // allocated.
  if (ineed > INT32_MAX || rneed > INT32_MAX) {
    inf->code = 1;
    return;
  }
  int64_t liw = liwork, lrw = lrwork;
  if (!iwork || liw < ineed) {
    // At least one entry is requested, so that a null result means failure and not an empty
    // problem.
    iwown = memman_callocn<int32_t>(mm, (size_t)std::max<int64_t>(ineed, 1));
    iwork = iwown, liw = ineed;
  }
  if (!rwork || lrw < rneed) {
    rwown = memman_callocn<double>(mm, (size_t)std::max<int64_t>(rneed, 1));
    rwork = rwown, lrw = rneed;
  }
  if (!iwork || !rwork) {
    // Only the blocks allocated here are released; a workspace passed in stays with the caller.
    memman_freep(mm, &iwown);
    memman_freep(mm, &rwown);
    inf->code = 1;
    return;
  }
  loopvec v{};
  loop_carve(dat, iwork, liw, rwork, lrw, z, &v);
  intpntscl &scl = v.scl;
  intpntdir &dir = v.dir;
  // The narrowing keeps the value: a caller's length was an int already, and an own block has
  // passed the INT32_MAX test.
  const int liwr = (int)v.liwrest, lrwr = (int)v.lrwrest;
  int32_t *iwr = v.iwrest;
  double *rwr = v.rwrest;

  double xfr = 0.0, sfr = 0.0, degree = 1.0;
  intpnt_start(par, dat, inf, &xfr, &sfr, &degree, lrwr, rwr);
  syserr_assert(eh, __FILE__, kProc, __LINE__, v.lrwrest >= z.wr);

  inf->iter = 0;
  // The first evaluation must be exact, because the later estimates only shrink norms that have
  // been measured.
  int recompute = 1, skiptests = 0, restore = 0;
  double bestmerit = 0.0;
  v.sav.tau = v.sav.kappa = 0.0;
  double meritref = 0.0, pfeasbest = 0.0, dfeasbest = 0.0, freeterm = 0.0;
  const int maxiter = std::max(par->maxiter, 0);
  bool stop = false;

  /* the merit stall: code 8 and the relaxed decision */
  auto meritstall = [&]() {
    if (debug > 2)
      syspri_printf(nullptr, "Stalled(%e,%e,%e,%e,%e)\n", par->stallfactor, inf->pfeas,
                    pfeasbest, inf->dfeas, dfeasbest);
    inf->code = 8;
    // Cleared before the relaxed check, so that a status it sets survives.
    inf->prosta = inf->solsta = 0;
    // Nothing has been saved before the first stall test, hence iter > 0. The saved iterate is
    // taken only if its sum of primal residual, dual residual and gap is no larger than the
    // current one.
    if (inf->iter > 0 && bestmerit <= inf->pfeas + inf->dfeas + inf->cgap) restore = 1;
    intpnt_chkterm(par, dat, inf, par->tolnearrel);
  };
  // With resflag 0 the norms in inf are kept as estimates, while the scaling, objectives, gaps and
  // scaled norms are still renewed.
  auto evaluate = [&](int resflag, int *hit) {
    intpnt_inititer(par, dat, inf, degree, scl.xqx, scl.sqs, &xfr, &sfr, &scl.xqxfr, &scl.sqsfr,
                    &scl.thetafr, 1, scl.d1, scl.d2, scl.d3, &scl.kaptau, scl.conegam, scl.wvec,
                    resflag, &scl.lpval, hit, lrwr, rwr);
  };

  while (inf->code == 0 && !stop) {
    int verdict = 0;
    double merit = 0.0;
    // Runs at most twice per iterate: the only continue requires recompute to be 0 and sets it to
    // 1.
    for (;;) {
      // Close to the tolerances estimates are no longer good enough. The scaled norms read here
      // stem from the previous evaluation, since a step shrinks only the unscaled ones. With
      // tolpfeas at 1e-8, exact evaluation begins once rpfeas is at 1e-6 and rdfeas is equally
      // close to its own tolerance.
      if (inf->rpfeas <= 100.0 * par->tolpfeas && inf->rdfeas <= 100.0 * par->toldfeas)
        recompute = 1;
      int hit = 0;
      evaluate(recompute, &hit);
      if (hit) {
        if (debug != 0) syspri_printf(nullptr, "The boundary was hit\n");
        // After a hit intpnt_inititer leaves the scaling incomplete, so no factorization may
        // follow.
        inf->code = 9;
        stop = true;
        break;
      }
      merit = inf->pfeas + inf->dfeas + inf->gfeas;
      if (inf->iter == 0) {
        meritref = merit;
        pfeasbest = inf->pfeas;
        dfeasbest = inf->dfeas;
      }
      intpnt_progress(dat, inf, handle, func);
      if (debug > 2) loop_evallines(dat, inf, &scl, degree, xfr, sfr);
      if (inf->code != 0) {
        /* a stop during a re-examination leaves nothing decided */
        if (verdict == 1) inf->prosta = inf->solsta = 0;
        stop = true;
        break;
      }
      // The stall test is reached only when the merit missed the reduction set at the last step.
      // The negated form also lets a NaN merit through to it. A residual already within its
      // tolerance does not count as stalled.
      if (!(inf->iter > 0 && merit < meritref)) {
        const double sf = par->stallfactor;
        if ((inf->pfeas >= sf * pfeasbest && inf->rpfeas >= par->tolpfeas) ||
            (inf->dfeas >= sf * dfeasbest && inf->rdfeas >= par->toldfeas)) {
          meritstall();
          stop = true;
          break;
        }
      }
      // Updated after the stall test, which must compare with earlier iterates, and before the
      // save test, which then accepts a residual equal to the best.
      pfeasbest = std::min(inf->pfeas, pfeasbest);
      dfeasbest = std::min(inf->dfeas, dfeasbest);
      if (!skiptests) {
        if (intpnt_chkterm(par, dat, inf, 1.0)) {
          if (!recompute) {
            verdict = 1;
            recompute = 1;
            continue;
          }
          if (debug > 2)
            syspri_printf(nullptr, "Terminate Iteration: %d pobj: %24.16e\n", inf->iter,
                          inf->pobj);
          verdict = 2;
          stop = true;
          break;
        }
        // The exact norms did not confirm the stop, so the status left by the estimated check is
        // withdrawn.
        if (verdict == 1) inf->prosta = inf->solsta = 0;
      }
      break;
    }
    if (stop) break;
    // Tested after the evaluation, so the last iterate is still checked for termination, and a
    // limit of 0 examines just the starting point.
    if (inf->iter >= maxiter) {
      inf->code = 4;
      break;
    }

    if ((inf->pfeas <= pfeasbest || inf->pfeas <= par->tolpfeas) &&
        (inf->dfeas <= dfeasbest || inf->dfeas <= par->toldfeas)) {
      // Uses the gap where merit uses gfeas, matching the sum that meritstall compares it with.
      bestmerit = inf->pfeas + inf->dfeas + inf->cgap;
      loop_copyiter(dat, &v.sav, &xfr, &sfr, 1);
    }

    recompute = 0;
    const int fr = (rt->numfac ? rt->numfac : symles_numericalfactor)(
        dat->symles, dat->varkind, scl.d1, scl.d2, dat->htcoef, dat->ht, dat->htt, dat->ht2coef,
        dat->hthead, dat->ht2, dat->a, dat->at, liwr, iwr, lrwr, rwr);
    if (fr != 0) {
      // A return of 2 has its own code; other failures share 10 with the searches.
      inf->code = fr == 2 ? 6 : 10;
      break;
    }
    syserr_assert(eh, __FILE__, kProc, __LINE__, v.lrwrest >= z.wr);

    if (loop_entry(eh, rt->initfree)(dat, &scl, &freeterm, v.z, liwr, iwr, lrwr, rwr) != 0) {
      inf->code = 10;
      break;
    }
    // Depends on the current x and s, so it is renewed in each iteration before the first search.
    loop_split(dat, &v.split);
    if (loop_entry(eh, rt->initsearch)(dat, inf, &v.split, &scl, xfr, sfr, freeterm, v.z, &v.tc,
                                       &dir, liwr, iwr, lrwr, rwr) != 0) {
      inf->code = 10;
      break;
    }
    // The target 0, eta -1 and usecorr 0 are the predictor's parameters: gamma = 0 gives eta =
    // gamma - 1 = -1.
    if (rt->refinesearch && rt->refinesearch(par, dat, inf, 0.0, -1.0, 0, &v.split, &scl, xfr,
                                             sfr, freeterm, v.z, &v.corr, &v.tc, &dir, liwr,
                                             iwr, lrwr, rwr) != 0) {
      inf->code = 10;
      break;
    }
    double pres = 0.0, dres = 0.0, gres = 0.0;
    if (debug > 0)
      loop_entry(eh, rt->improvesearch)(par, dat, inf, 0.0, 0.0, -1.0, 0, xfr, sfr, &dir, &pres,
                                        &dres, &gres, lrwr, rwr);
    double alpha = 0.0, apmax = 0.0, admax = 0.0;
    // A trial step to the full length, with factor 1.0. Nothing moves; alpha only serves to choose
    // gamma.
    loop_entry(eh, rt->stepsize)(par, dat, inf, degree, 0.0, 1.0, 0.0, &scl, xfr, sfr, &dir,
                                 &apmax, &admax, &alpha, 1, lrwr, rwr);
    if (debug > 5)
      syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e  %-10s: %-12.4e\n", "diagg",
                    scl.kaptau, "pi", v.tc.pi, "D_g", scl.kaptau + v.tc.pi);
    if (debug > 3) {
      syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e", "aapmax", apmax, "aadmax", admax);
      syspri_printf(nullptr, "  %-10s: %-12.4e\n", "alpha", alpha);
    }
    const double xds = rvec_dot(n, dat->x, dir.ds) + rvec_dot(nbup, dat->xu, dir.dsu) +
                       rvec_dot(n, dat->s, dir.dx) + rvec_dot(nbup, dat->su, dir.dxu) +
                       xfr * dir.dsfr + sfr * dir.dxfr + dat->tau * dir.dkappa +
                       dat->kappa * dir.dtau;
    // The part of the complementarity that a linear step ignores, summed over all pairs including
    // the free head and tau with kappa.
    const double dxds = rvec_dot(n, dir.dx, dir.ds) + dir.dxfr * dir.dsfr +
                        rvec_dot(nbup, dir.dxu, dir.dsu) + dir.dtau * dir.dkappa;
    if (debug > 3) {
      syspri_printf(nullptr, "%-10s: %-12.4e", "r(xds+sdx)", inf->cgap + xds);
      syspri_printf(nullptr, "  %-10s: %-12.4e\n", "dx'ds", dxds);
    }
    // Relative change of tau minus that of kappa along the predictor. It is taken here because dir
    // holds the corrector by the time it is used.
    const double taurate = dir.dtau / dat->tau - dir.dkappa / dat->kappa;
    // Second-order terms are dropped when they exceed half the gap, as the linear model is then
    // too poor to be corrected by them. With a gap of 1, a product of 0.6 switches them off.
    const int usecorr = std::fabs(dxds) <= 0.5 * inf->cgap ? 1 : 0;
    // A long predictor step gives little centring. alpha = 0.9 yields 0.01·0.1 = 0.001, alpha =
    // 0.2 yields 0.64·0.5 = 0.32, and alpha = 1 falls to the floor 1e-10.
    const double gamma =
        std::max(1e-10, (1.0 - alpha) * (1.0 - alpha) * std::min(0.5, 1.0 - alpha));
    const double eta = gamma - 1.0;
    if (debug > 3)
      syspri_printf(nullptr, "%-10s: %-12d  %-10s: %-12.4e  %-10s: %-12.4e\n", "Correc.",
                    usecorr, "eta", eta, "gamma", gamma);
    skiptests = 0;
    const double target = inf->cgap * gamma / degree;
    if (usecorr) {
      // Must run before formsearch, while dir still holds the predictor.
      loop_entry(eh, rt->secorder)(dat, &scl, &dir, &v.corr);
    } else {
      v.corr.corrfr = v.corr.corrtk = 0.0;
    }
    if (loop_entry(eh, rt->formsearch)(dat, inf, target, eta, usecorr, &v.split, &scl, xfr, sfr,
                                       freeterm, v.z, &v.corr, &v.tc, &dir, liwr, iwr, lrwr,
                                       rwr) != 0) {
      inf->code = 10;
      break;
    }
    if (rt->refinesearch && rt->refinesearch(par, dat, inf, target, eta, usecorr, &v.split, &scl,
                                             xfr, sfr, freeterm, v.z, &v.corr, &v.tc, &dir, liwr,
                                             iwr, lrwr, rwr) != 0) {
      inf->code = 10;
      break;
    }
    if (debug > 0)
      loop_entry(eh, rt->improvesearch)(par, dat, inf, target, gamma, eta, usecorr, xfr, sfr,
                                        &dir, &pres, &dres, &gres, lrwr, rwr);
    // The step stops short of the boundary to keep the iterate interior. A sum that is not
    // positive, NaN included, selects the more cautious factor.
    const double rstep = scl.kaptau + v.tc.pi > 0.0 ? 0.999 : 0.99;
    loop_entry(eh, rt->stepsize)(par, dat, inf, degree, gamma, rstep, 1e-6, &scl, xfr, sfr, &dir,
                                 &apmax, &admax, &alpha, 0, lrwr, rwr);
    // The iterate is not moved here, and unlike in meritstall no restore is requested.
    if (alpha <= par->minstep) {
      if (debug > 2) syspri_printf(nullptr, "Stalled with a step size of: %e\n", alpha);
      inf->code = 8;
      inf->prosta = inf->solsta = 0;
      intpnt_chkterm(par, dat, inf, par->tolnearrel);
    } else {
      const double ti = par->tolinfeas, sti = std::sqrt(ti);
      const double tau = dat->tau, kappa = dat->kappa;
      // Suspends the next termination test while tau is small against kappa. With tolinfeas = 1e-8
      // the first case needs tau/kappa <= 1e-4 and a tau not falling fast, the second a ratio
      // between 1e-12 and 1e-4 after a step above 0.5. Both use tau and kappa from before the
      // step.
      skiptests = (alpha > 0.1 && tau <= sti * kappa && taurate >= -0.5) ||
                  (alpha > 0.5 && ti * sti * kappa <= tau && tau <= sti * kappa);
      // Asks for half of the predicted reduction. With alpha = 0.9 and gamma = 0.001 the estimates
      // shrink to about 0.101 of their value, while the next merit only has to fall below about
      // 0.55 of the present one.
      meritref = merit * (1.0 - 0.5 * alpha * (1.0 - gamma));
      const int m = dat->numcon, nbnd = nbup + dat->numbfx;
      // Primal and dual parts, tau and kappa all move by the same alpha; the shrink factor for the
      // residuals below relies on that.
      rvec_axpy(n, alpha, dir.dx, dat->x);
      rvec_axpy(nbup, alpha, dir.dxu, dat->xu);
      rvec_axpy(m, alpha, dir.dy, dat->y);
      rvec_axpy(nbnd, alpha, dir.dyu, dat->yu);
      rvec_axpy(n, alpha, dir.ds, dat->s);
      rvec_axpy(nbup, alpha, dir.dsu, dat->su);
      xfr += alpha * dir.dxfr;
      sfr += alpha * dir.dsfr;
      dat->tau += alpha * dir.dtau;
      dat->kappa += alpha * dir.dkappa;
      const double shrink = 1.0 + alpha * eta;
      inf->pfeas *= shrink;
      inf->dfeas *= shrink;
      inf->gfeas *= shrink;
    }
    if (debug > 1) {
      syspri_printf(nullptr, "%-10s: %-12.4e\n", "rstep", rstep);
      syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e", "apmax", apmax, "admax", admax);
      syspri_printf(nullptr, "  %-10s: %-12.4e\n", "alpha", alpha);
      syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "dtau", dir.dtau, "dkappa",
                    dir.dkappa);
      syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "tau", dat->tau, "kappa",
                    dat->kappa);
    }
    inf->iter += 1;
  }

  if (restore) {
    loop_copyiter(dat, &v.sav, &xfr, &sfr, 0);
    int hit = 0;
    // The scaling and norms still describe the abandoned iterate, so an exact evaluation is needed
    // before progress is reported and the relaxed check runs.
    evaluate(1, &hit);
    intpnt_progress(dat, inf, handle, func);
    // A code already present is kept; a zero must not pass for a normal finish after a stall.
    if (inf->code == 0) inf->code = 8;
    intpnt_chkterm(par, dat, inf, par->tolnearrel);
  }
  // Follows the restore, so that the keys match the iterate handed back. It also runs after a
  // failed iteration.
  loop_keys(dat);
  memman_freep(mm, &iwown);
  memman_freep(mm, &rwown);
}

// The same loop with the standard table intpnt_coroutines; call intpnt_coneoptwith to supply other
// routines.
void intpnt_coneopt(intpntpar *par, intpntdat *dat, intpntinf *inf, void *handle,
                    intpnt_progfunc func, int liwork, int32_t *iwork, int lrwork, double *rwork) {
  intpnt_coneoptwith(&intpnt_coroutines, par, dat, inf, handle, func, liwork, iwork, lrwork,
                     rwork);
}

// Does no work on the problem itself: it hands intpnt_coneopt as the solver to intpnt_optconeloop
// and forwards its arguments unchanged.
void intpnt_optcone(memman *mm, errhdl *eh, conicprob *prob, int numcon, int numvar, int numblo,
                    int numbup, int numbfr, int numconevar, int numbfx, int32_t *bset,
                    int numcone, int32_t *coneb, int32_t *conetype, int32_t *conesub, double *c,
                    double cfix, spmat *a, spmat *at, double *b, double *bnd, int32_t *skx,
                    int32_t *skup, int32_t *skn, double *x, double *y, double *yu, double *s,
                    double *su, intpntinf *inf, void *handle, intpnt_progfunc func) {
  intpnt_optconeloop(intpnt_coneopt, 1, mm, eh, prob, numcon, numvar, numblo, numbup, numbfr,
                     numconevar, numbfx, bset, numcone, coneb, conetype, conesub, c, cfix, a, at, b,
                     bnd, skx, skup, skn, x, y, yu, s, su, inf, handle, func);
}
