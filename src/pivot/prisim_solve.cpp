#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "optimize/optext.h"
#include "pivot/prisim_int.h"

namespace {

/* Entries of a transposed solve below this are left out of the row-wise
 * products. */
constexpr double ROWDROP = 1.0e-12;
/* Pricing weights are reset after this many pivot rows. */
constexpr int WEIGHT_ROWS = 200;
/* Cycling guard: a window of this many iterations with at most two
 * non-degenerate ones switches to the index rule until a step moves, and
 * relaxes the bounds by PERT_SCALE·tolx (at most PERT_MAX) until the next
 * conclusion, at most PERT_ROUNDS times a run. */
constexpr int CYCLE_WINDOW = 200;
constexpr double PERT_SCALE = 100.0;
constexpr double PERT_MAX = 1.0e-5;
constexpr int PERT_ROUNDS = 3;
/* ... and so does the third return of a feasible basis to the first phase
 * for want of a leaving variable. */
constexpr int RESTART_LIMIT = 3;

struct simctx {
  errhdl *eh;
  const pivlppar *par;
  const pivlpprob *prob;
  pivlpsol *sol;
  pivlpinf *inf;
  lufactor *lf;
  double *rwei, *xwei;
  const cputimer *timer;
  void *cbhandle;
  pivlpcbfunc cb;
  int m, n;

  int fiwsz;           /* ints of iw1 handed to refactorizations */
  int *fiw;            /* iw1[fiwsz] */
  int *alist;          /* alist[m]: nonzero positions of alpha */
  int *slist;          /* slist[m]: nonzero rows of the spike */
  int *rlist;          /* rlist[m]: nonzero rows of rho */
  int *rxlist;         /* rxlist[n]: nonzero columns of rhox */
  int *ilist;          /* ilist[m]: infeasible positions */
  int *rowflag;        /* rowflag[m]: zero between uses */
  int *colflag;        /* colflag[n]: zero between uses */
  double *dx;          /* dx[n]: reduced costs of the variables */
  double *rhox;        /* rhox[n]: A'·rho over rxlist */
  double *alpha;       /* alpha[m]: pivot column by position; also the right-hand side of
                          the transposed solves */
  double *spike;       /* spike[m]: entering column after L, by row */
  double *rho;         /* rho[m]: result of a transposed solve, by row */
  double *c1;          /* c1[m]: first-phase cost of each position */
  double *scratch;     /* scratch[2m] = alpha and spike, for the basis operations */
  int anz, snz, rnz, rxnz;

  double z;            /* objective */
  double sumpbi;
  double tau;          /* dual tolerance of the pricing */
  double taun;         /* widest reduced-cost error seen by the price check */
  int recx, recy, retry;
  int nocand;
  int unbonce;
  int confirmed;       /* iteration at which optimality was last confirmed */
  int failedat;        /* iteration of the last failed optimality confirmation */
  int feascheck;       /* iteration of the last return to the first phase before one */
  int wcount;          /* pivot rows since the weights were reset */
  int bland;
  int winstart, windeg;
  double pert;         /* bound relaxation in force (0: none) */
  int npert;           /* relaxations made */
  int nrestart;        /* feasible bases sent back to the first phase by a blocked step */
};

int call_cb(simctx &c) {
  if (!c.cb) return 0;
  timeext_elapsed(&c.inf->cputime, nullptr, c.timer);
  return c.cb(c.cbhandle, c.prob, c.sol, c.inf);
}

int formsol(simctx &c) {
  c.tau = c.taun;
  return pivlp_formsol(c.par, c.prob, c.sol, c.inf, c.c1, &c.tau);
}

void clear_alpha(simctx &c) {
  for (int p = 0; p < c.anz; ++p) c.alpha[c.alist[p]] = 0.0;
  c.anz = 0;
}

void clear_spike(simctx &c) {
  for (int p = 0; p < c.snz; ++p) c.spike[c.slist[p]] = 0.0;
  c.snz = 0;
}

void clear_row(simctx &c) {
  for (int p = 0; p < c.rnz; ++p) {
    c.rho[c.rlist[p]] = 0.0;
    c.rowflag[c.rlist[p]] = 0;
  }
  c.rnz = 0;
  for (int p = 0; p < c.rxnz; ++p) {
    c.rhox[c.rxlist[p]] = 0.0;
    c.colflag[c.rxlist[p]] = 0;
  }
  c.rxnz = 0;
}

double objective(const simctx &c) {
  const pivlpprob *p = c.prob;
  double z = p->cfix;
  if (p->cc) z += rvec_dot(c.m, p->cc, c.sol->xc);
  return z + rvec_dot(c.n, p->cx, c.sol->xx);
}

void reset_weights(simctx &c) {
  rvec_fill(c.m, 1.0, c.rwei);
  for (int j = 0; j < c.n; ++j) c.xwei[j] = spmat_vecsumsq(c.prob->acol, j);
}

/* rho = B^-T·v with v on alpha at the positions list[nz] (consumed), then
 * rhox = A'·rho over the rows with |rho_i| > ROWDROP. */
void row_solve(simctx &c, int nz, const int *list) {
  const spmat *at = c.prob->arow;
  if (lu_btrans(c.lf, nz, c.alpha, list, &c.rnz, c.rho, c.rlist, c.rowflag))
    PRISIM_FATAL(c.eh, "LU");
  for (int p = 0; p < nz; ++p) c.alpha[list[p]] = 0.0;
  if (!at) PRISIM_FATAL(c.eh, "arow==NULL");
  for (int p = 0; p < c.rnz; ++p) {
    int i = c.rlist[p];
    double v = c.rho[i];
    if (std::fabs(v) <= ROWDROP) continue;
    for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
      int j = at->sub[k];
      if (!c.colflag[j]) {
        c.colflag[j] = 1;
        c.rxlist[c.rxnz++] = j;
      }
      c.rhox[j] += v * at->val[k];
    }
  }
}

/* y += t·rho, dx -= t·rhox. */
void apply_row(simctx &c, double t) {
  for (int p = 0; p < c.rnz; ++p) c.sol->y[c.rlist[p]] += t * c.rho[c.rlist[p]];
  for (int p = 0; p < c.rxnz; ++p) c.dx[c.rxlist[p]] -= t * c.rhox[c.rxlist[p]];
}

void update_weights(simctx &c, double sigma, double ar) {
  double g = (1.0 + sigma) / (ar * ar) - 2.0;
  auto upd = [g](double t, double *w) { *w = t <= *w ? *w + g * t : (g + 1.0) * t; };
  for (int p = 0; p < c.rxnz; ++p) {
    int j = c.rxlist[p];
    upd(c.rhox[j] * c.rhox[j], &c.xwei[j]);
  }
  for (int p = 0; p < c.rnz; ++p) {
    int i = c.rlist[p];
    upd(c.rho[i] * c.rho[i], &c.rwei[i]);
  }
}

/* Basic values from the nonbasic ones, and the objective. */
void refresh_x(simctx &c) {
  /* a solve from zero and one step of refinement: updated values may have
   * lost all accuracy */
  rvec_zero(c.m, c.sol->xb);
  for (int pass = 0; pass < 2 && c.m > 0; ++pass)
    pivlp_formxb(c.eh, c.m, c.prob->acol, c.prob->arow, nullptr, c.sol->bas, c.sol->xc,
                 c.sol->xx, c.sol->xb, c.lf, 2 * c.m, c.scratch);
  rvec_zero(2 * c.m, c.scratch);
  c.z = objective(c);
  c.recx = 0;
}

/* Duals of the current phase and the reduced costs of the variables. */
void refresh_y(simctx &c) {
  pivlpsol *sol = c.sol;
  const int m = c.m;
  if (c.par->deblev > 5) printf("### compyb solsta=%d", sol->solsta);
  if (sol->solsta == OPT_SOL_UNK) {
    int ninf = pivlp_forminfcost(c.par, c.prob, sol, c.pert, &c.sumpbi, c.ilist, c.c1);
    rvec_zero(m, sol->y);
    if (ninf == 0) {
      sol->prosta = OPT_PRO_PFEAS;
      sol->solsta = OPT_SOL_PFEAS;
    } else {
      for (int p = 0; p < ninf; ++p) c.alpha[c.ilist[p]] = c.c1[c.ilist[p]];
      int nz = 0;
      if (lu_btrans(c.lf, ninf, c.alpha, c.ilist, &nz, sol->y, c.rlist, c.rowflag))
        PRISIM_FATAL(c.eh, "LU");
      for (int p = 0; p < ninf; ++p) c.alpha[c.ilist[p]] = 0.0;
      for (int p = 0; p < nz; ++p) c.rowflag[c.rlist[p]] = 0;
    }
  }
  if (sol->solsta == OPT_SOL_PFEAS) {
    /* from scratch and refined once, as the basic values */
    rvec_zero(m, sol->y);
    for (int pass = 0; pass < 2 && m > 0; ++pass)
      pivlp_formyb(c.eh, m, c.prob->acol, c.prob->cc, c.prob->cx, sol->bas, sol->y, c.lf,
                   2 * m, c.scratch);
    rvec_zero(2 * m, c.scratch);
  }
  if (c.par->deblev > 5) printf(" solsta=%d\n", sol->solsta);
  if (sol->solsta == OPT_SOL_UNK)
    rvec_zero(c.n, c.dx);
  else
    rvec_copy(c.n, c.prob->cx, c.dx);
  spmat_mulvec(1, -1.0, c.prob->acol, nullptr, sol->y, 1.0, c.dx);
}

/* Starts a bound relaxation by at least atleast unless the rounds are used
 * up, or widens the one in force. */
void relax(simctx &c, double atleast = 0.0) {
  const double p = std::fmin(std::fmax(PERT_SCALE * c.par->tolx, atleast), PERT_MAX);
  if (c.pert > 0.0) {
    c.pert = std::fmax(c.pert, p);
    return;
  }
  if (c.npert >= PERT_ROUNDS) return;
  c.pert = p;
  ++c.npert;
  c.recy = 1;
}

/* Nonbasic items back onto the bounds their status keys name. */
void snap_nonbasic(simctx &c) {
  auto snap = [](int sk, int bk, double l, double u, double *x) {
    if ((sk == OPT_SK_LOW || sk == OPT_SK_FIX) && opt_haslower(bk)) *x = l;
    if (sk == OPT_SK_UPR && opt_hasupper(bk)) *x = u;
  };
  const pivlpprob *p = c.prob;
  for (int i = 0; i < c.m; ++i) snap(c.sol->skc[i], p->bkc[i], p->blc[i], p->buc[i], &c.sol->xc[i]);
  for (int j = 0; j < c.n; ++j) snap(c.sol->skx[j], p->bkx[j], p->blx[j], p->bux[j], &c.sol->xx[j]);
}

/* Ends a bound relaxation: the true bounds, fresh values and duals, and
 * feasibility decided again. */
void unrelax(simctx &c) {
  snap_nonbasic(c);
  c.pert = 0.0;
  c.sol->prosta = OPT_PRO_UNK;
  c.sol->solsta = OPT_SOL_UNK;
  c.recx = c.recy = c.retry = 1;
  c.nocand = 0;
}

void print_item(const char *label, int q, int m) {
  printf("%-20s:", label);
  if (q < m)
    printf(" xc[%-d]\n", q);
  else
    printf(" xx[%d]\n", q - m);
}

/* Pivot column alpha = B^-1·a_q, keeping the spike L^-1·a_q. */
void enter_column(simctx &c, int q) {
  const int m = c.m;
  c.snz = 0;
  if (q < m) {
    c.spike[q] = -1.0;
    c.slist[c.snz++] = q;
  } else {
    const spmat *a = c.prob->acol;
    for (int k = a->ptrb[q - m]; k < a->ptre[q - m]; ++k) {
      c.spike[a->sub[k]] = a->val[k];
      c.slist[c.snz++] = a->sub[k];
    }
  }
  c.anz = 0;
  if (m == 0) return;
  for (int p = 0; p < c.snz; ++p) c.rowflag[c.slist[p]] = 1;
  if (lu_ftranl(c.lf, &c.snz, c.spike, c.slist, c.rowflag)) PRISIM_FATAL(c.eh, "LU");
  for (int p = 0; p < c.snz; ++p) {
    c.rowflag[c.slist[p]] = 0;
    c.rho[c.slist[p]] = c.spike[c.slist[p]];
  }
  if (lu_ftranu(c.par->droptol, c.par->droptol, c.lf, c.snz, c.rho, c.slist, &c.anz, c.alpha,
                c.alist))
    PRISIM_FATAL(c.eh, "LU");
}

/* Checks the reduced cost s computed from the column against the price;
 * true when consistent. */
bool check_price(simctx &c, int dir, double s) {
  const double tau = c.tau;
  if (c.sol->solsta == OPT_SOL_UNK) {
    double s1 = 0.0;
    for (int p = 0; p < c.anz; ++p) s1 -= c.c1[c.alist[p]] * c.alpha[c.alist[p]];
    if (dir > 0) return !(s1 >= -tau);
    if (dir == 0) return !(std::fabs(s1) > tau);
    return !(s1 <= tau);
  }
  if (dir > 0) return !(s >= -tau / 1.001);
  if (dir == 0) return !(std::fabs(s) > 1.001 * tau);
  return !(s <= tau / 1.001);
}

void print_bad_price(simctx &c, int q, int dir, double d, double s) {
  const int m = c.m;
  printf(c.sol->solsta == OPT_SOL_UNK ? "Incorrect s (solution is infeasible)\n"
                                      : "Incorrect s (solution is feasible)\n");
  double umin = 0.0, umax = 0.0;
  lu_getminmaxu(c.lf, &umin, &umax);
  printf("%-20s: %e\n", "min(|uii|)", umin);
  printf("%-20s: %e\n", "max(|uii|)", umax);
  printf("%-20s: %d\n", "direction", dir);
  printf("%-20s: %e\n", "tols", c.tau);
  printf("%-20s: %e\n", "s(price)", d);
  printf("%-20s: %e\n", "s(comp)", s);
  if (q < m)
    printf("%-20s: %e\n", "cc[j]+y[j]", (c.prob->cc ? c.prob->cc[q] : 0.0) + c.sol->y[q]);
  else
    printf("%-20s: %e\n", "cx[j]-a[*,j]'y",
           c.prob->cx[q - m] - spmat_vecdot(c.prob->acol, q - m, c.sol->y));
}

/* The first-phase costs after a step, and the dual correction that keeps
 * B'·y = c1.  Answers the multiple theta_d of the pivot row still to be
 * added to y. */
double phase1_update(simctx &c, const pivlpratio &rt) {
  const int m = c.m;
  const double tolx = c.par->tolx;
  pivlpsol *sol = c.sol;
  const int r = rt.r;
  double t = 0.0, ar = 0.0;
  int nch = 0;
  bool rchanged = false;
  for (int p = 0; p < c.anz; ++p) {
    int i = c.alist[p];
    pivbnd b = prisim_posbnd(c.prob, sol->bas[i], c.pert);
    double v = sol->xb[i], old = c.c1[i], nw = prisim_infcost(b, v, tolx);
    if (nw < 0.0) c.sumpbi += b.l - v;
    if (nw > 0.0) c.sumpbi += v - b.u;
    c.c1[i] = nw;
    double a = c.alpha[i];
    t += nw * a;
    if (i == r) ar = a;
    c.alpha[i] = 0.0;
    if (nw != old) {
      c.alpha[i] = nw - old; /* the change, as right-hand side of the correction */
      c.alist[nch++] = i;
      if (i == r) rchanged = true;
    }
  }
  c.anz = nch; /* alpha now holds the changes */
  double thd = 0.0;
  if (rt.kind == 1 || rt.kind == 2) {
    if (r < 0 || r >= m) PRISIM_FATAL(c.eh, "r");
    double e = (c.c1[r] - t) / ar;
    if (nch == 0) {
      thd = e;
    } else if (nch == 1 && rchanged) {
      thd = e + c.alpha[r];
      clear_alpha(c);
    } else {
      if (!rchanged) c.alist[c.anz++] = r;
      c.alpha[r] += e;
      row_solve(c, c.anz, c.alist);
      c.anz = 0;
      apply_row(c, 1.0);
      clear_row(c);
    }
  } else if (nch > 0) {
    row_solve(c, c.anz, c.alist);
    c.anz = 0;
    apply_row(c, 1.0);
    clear_row(c);
  }
  return thd;
}

/* One iteration from entering candidate cand; answers the update code of
 * the factor (0, 13, 14). */
int iterate(simctx &c, pivlpcand cand) {
  const int m = c.m, dl = c.par->deblev;
  pivlpsol *sol = c.sol;
  pivlpinf *inf = c.inf;
  const pivlppar *par = c.par;
  int q = cand.q, dir = cand.dir;
  double dq = cand.d;
  bool second = cand.q2 != m + c.n;
  pivlpratio rt;
  for (;;) {
    enter_column(c, q);
    pivbnd bq = prisim_itembnd(c.prob, q, c.pert);
    double xq = q < m ? sol->xc[q] : sol->xx[q - m];
    pivlp_ratiotest(par, c.prob, sol, prisim_itemcost(c.prob, q), dir, c.alpha, c.alist, c.anz,
                    xq, bq.key, bq.l, bq.u, c.pert, c.bland, &rt);
    if (dl > 5) {
      print_item("Incoming", q, m);
      printf("%-20s:", "Step size");
      if (rt.kind == 0)
        printf(" Unbounded\n");
      else
        printf(" %-16.6e\n", rt.theta);
    }
    /* a small pivot, or a step that basic values beyond their bounds
     * block, goes to the second candidate */
    if ((((rt.kind == 1 || rt.kind == 2) && std::fabs(c.alpha[rt.r]) < 10.0 * par->pivtol) ||
         rt.blocked) &&
        second) {
      if (dl > 5) {
        if (rt.kind) printf("%-20s: %e\n", "pivot(ftran)", c.alpha[rt.r]);
        printf("Try second candidate variable\n");
      }
      q = cand.q2;
      dq = cand.d2;
      dir = cand.dir2;
      second = false;
      clear_alpha(c);
      clear_spike(c);
      continue;
    }
    break;
  }

  if (!check_price(c, dir, rt.s)) {
    if (dl > 5) print_bad_price(c, q, dir, dq, rt.s);
    clear_alpha(c);
    clear_spike(c);
    if (lu_getnupd(c.lf) > 5) return 14;
    /* With a fresh factor the price was within the rounding error of the
     * solves: the dual tolerance widens past it, up to its cap. */
    const double wider = 1.01 * std::fabs(dq);
    if (dir == 0 || wider >= pivlp_taucap(par)) {
      inf->trmcode = 9;
      return 0;
    }
    c.taun = std::fmax(c.taun, wider);
    c.tau = std::fmax(c.tau, c.taun);
    return 0;
  }

  if (rt.kind == 0) {
    if (!c.unbonce) {
      /* A feasible basis that keeps losing its feasibility this way cycles
       * through the first phase: the bounds are relaxed. */
      if (sol->solsta == OPT_SOL_PFEAS && ++c.nrestart >= RESTART_LIMIT) {
        /* wide enough to take in the violations that block */
        double v = 0.0;
        for (int k = 0; k < m; ++k) {
          pivbnd b = prisim_posbnd(c.prob, sol->bas[k], c.pert);
          double x = sol->xb[k];
          if (opt_haslower(b.key)) v = std::fmax(v, (b.l - x) / (1.0 + std::fabs(b.l)));
          if (opt_hasupper(b.key)) v = std::fmax(v, (x - b.u) / (1.0 + std::fabs(b.u)));
        }
        c.nrestart = 0;
        relax(c, 2.0 * v);
      }
      sol->solsta = OPT_SOL_UNK;
      c.unbonce = 1;
      c.recx = c.recy = 1;
    } else if (sol->solsta == OPT_SOL_PFEAS) {
      /* The entering direction with its basic changes is a ray. */
      sol->prosta = OPT_PRO_DINFEAS;
      sol->solsta = OPT_SOL_DINFCER;
      rvec_zero(m, sol->xc);
      rvec_zero(c.n, sol->xx);
      double v = rt.s < 0.0 ? 1.0 : -1.0;
      if (q < m) {
        sol->xc[q] = v;
        sol->skc[q] = OPT_SK_SUPBAS;
      } else {
        sol->xx[q - m] = v;
        sol->skx[q - m] = OPT_SK_SUPBAS;
      }
      rvec_zero(m, sol->xb);
      for (int p = 0; p < c.anz; ++p) sol->xb[c.alist[p]] = -v * c.alpha[c.alist[p]];
    } else {
      if (dl) {
        printf("\nUnbounded pivot while being infeasible\n");
        pivbnd b = prisim_itembnd(c.prob, q);
        double xq = q < m ? sol->xc[q] : sol->xx[q - m];
        opt_printvar(q < m ? "xc" : "xx", q < m ? q : q - m, xq, b.key, b.l, b.u);
      }
      inf->trmcode = 12;
      sol->prosta = OPT_PRO_UNK;
    }
    clear_alpha(c);
    clear_spike(c);
    return 0;
  }

  /* A step. */
  c.unbonce = 0;
  const int r = rt.r, kind = rt.kind;
  if (kind >= 3 && r != m) PRISIM_FATAL(c.eh, "Inccorect r value");
  if (dl > 5) {
    if (kind <= 2) {
      const basis &e = sol->bas[r];
      print_item("Leaving", e.vt == PIV_STR ? m + e.j : e.j, m);
    } else {
      printf("Move\n");
    }
  }
  if (std::fabs(rt.theta) > par->tolx) c.bland = 0;
  const int s0 = sol->solsta;
  if (s0 == OPT_SOL_UNK) {
    for (int p = 0; p < c.anz; ++p) {
      int i = c.alist[p];
      pivbnd b = prisim_posbnd(c.prob, sol->bas[i], c.pert);
      if (c.c1[i] < 0.0) c.sumpbi -= (sol->xb[i] - b.l) * c.c1[i];
      if (c.c1[i] > 0.0) c.sumpbi -= (sol->xb[i] - b.u) * c.c1[i];
    }
  }
  const double ar = r < m ? c.alpha[r] : 0.0;
  pivlp_updsol(c.eh, par, c.prob, sol, inf, rt.theta, q, c.alpha, c.alist, c.anz, kind, r);
  c.z += rt.theta * rt.s;

  double thd = 0.0;
  if (sol->solsta == OPT_SOL_UNK) {
    thd = phase1_update(c, rt);
  } else {
    clear_alpha(c);
    if (kind <= 2) thd = rt.s / ar;
  }

  if (thd != 0.0 || (par->pricing == 3 && r < m)) {
    c.alpha[r] = 1.0;
    int er = r;
    row_solve(c, 1, &er);
    if (dl > 5) {
      printf("%-20s: %e\n", "pivot(btran)", c.rho[sol->bas[r].j]);
      printf("%-20s: %d\n", "nz(e_i^T B^-1)", c.rnz);
    }
    if (par->pricing == 3 && ++c.wcount <= WEIGHT_ROWS) update_weights(c, rt.sigma, ar);
    apply_row(c, thd);
    clear_row(c);
  }

  if (sol->solsta == OPT_SOL_UNK && c.sumpbi <= par->tolx) {
    c.recy = 1;
    if (dl > 5) {
      printf("Recompute yb because solution got feasible\n");
      printf("%-20s: %10.1e\n", "sumpbi", c.sumpbi);
    }
  }

  if (kind <= 2)
    return lu_supdl(0, c.lf, r, r, &c.snz, c.spike, c.slist, c.alist, c.rlist, m, c.rowflag);
  clear_spike(c);
  return 0;
}

}  // namespace

void prisim_solve(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  pivlpinf *inf, double *rwei, double *xwei, const cputimer *timer,
                  void *cbhandle, pivlpcbfunc cb, lufactor *lf, int iwsz1, int *iw1, int iwsz2,
                  int *iw2, int rwsz1, double *rw1, int rwsz2, double *rw2) {
  const int m = prob->numcon, n = prob->numvar, dl = par->deblev;
  const int64_t m64 = m, n64 = n;
  const int64_t need1 = std::max(11 * m64 + 2, 3 * m64 + n64) + m64;
  syserr_chkworkspace(eh, "pivlp", __func__, __LINE__, 1, 0, need1, iwsz1);
  syserr_chkworkspace(eh, "pivlp", __func__, __LINE__, 1, 1, m64 + n64, iwsz2);
  syserr_chkworkspace(eh, "pivlp", __func__, __LINE__, 0, 0, 2 * n64, rwsz1);
  syserr_chkworkspace(eh, "pivlp", __func__, __LINE__, 0, 1, 4 * m64, rwsz2);

  simctx c{};
  c.eh = eh;
  c.par = par;
  c.prob = prob;
  c.sol = sol;
  c.inf = inf;
  c.lf = lf;
  c.rwei = rwei;
  c.xwei = xwei;
  c.timer = timer;
  c.cbhandle = cbhandle;
  c.cb = cb;
  c.m = m;
  c.n = n;
  const int64_t lists = std::max(11 * m64 + 2, 3 * m64 + n64);
  c.fiwsz = (int)(11 * m64 + 2);
  c.fiw = iw1;
  c.alist = iw1;
  c.slist = iw1 + m;
  c.rlist = iw1 + 2 * m64;
  c.rxlist = iw1 + 3 * m64;
  c.ilist = iw1 + lists;
  c.rowflag = iw2;
  c.colflag = iw2 + m;
  ivec_zero(m + n, iw2);
  c.dx = rw1;
  c.rhox = rw1 + n;
  rvec_zero(n, c.rhox);
  c.alpha = rw2;
  c.spike = rw2 + m;
  c.rho = rw2 + 2 * m64;
  c.c1 = rw2 + 3 * m64;
  rvec_zero(4 * m, rw2);
  c.scratch = rw2;
  c.tau = par->tols;
  c.recx = c.recy = 1;
  c.wcount = WEIGHT_ROWS + 10;
  c.failedat = -1;
  c.feascheck = -1;
  c.winstart = inf->iter;
  c.windeg = inf->degiter;

  if (par->maxiter < inf->iter) inf->trmcode = 4;

  while (inf->trmcode == 0 && (sol->solsta == OPT_SOL_UNK || sol->solsta == OPT_SOL_PFEAS)) {
    if (dl > 2 && m > 0) {
      lu_chku(lf, __func__);
      double umin, umax;
      lu_getminmaxu(lf, &umin, &umax);
      printf("%-20s: %-e\n", "min(uii)", umin);
      printf("%-20s: %-e\n", "max(uii)", umax);
    }
    if (par->pricing == 3 && c.wcount > WEIGHT_ROWS) {
      c.wcount = 0;
      reset_weights(c);
    }

    pivlpcand cand;
    int pricesta;
    for (;;) {
      if (c.recx || c.retry) refresh_x(c);
      const int s0 = sol->solsta;
      bool fresh = false;
      if (c.recy || c.retry) {
        refresh_y(c);
        fresh = true;
      }
      c.retry = 0;
      inf->pobj = inf->pobj2 = c.z;
      inf->sumpbi = c.sumpbi;
      if (dl > 5) {
        printf("%-20s: %d\n", "solsta", sol->solsta);
        printf("%-20s: %-10.1e\n", "sumpbi", c.sumpbi);
      }
      if ((fresh || s0 == OPT_SOL_UNK) && sol->solsta == OPT_SOL_PFEAS)
        formsol(c);
      c.recy = 0;
      pricesta = sol->solsta;
      cand.q = m + n;
      if (par->haslowercut && sol->solsta == OPT_SOL_PFEAS && c.z <= par->lowercut) {
        inf->trmcode = 17;
        break;
      }
      pivlp_price(eh, par, prob, c.tau, sol, sol->y, c.dx, rwei, xwei, c.bland, &cand);
      if (cand.q != m + n) {
        c.nocand = 0;
        break;
      }
      if (c.nocand == 0) {
        /* Nothing prices out: decide only on fresh basic values and duals. */
        sol->prosta = OPT_PRO_UNK;
        c.recx = c.recy = c.retry = 1;
        ++c.nocand;
        continue;
      }
      if (c.pert > 0.0) {
        /* a conclusion on relaxed bounds is checked on the true ones */
        unrelax(c);
        continue;
      }
      if (sol->solsta == OPT_SOL_PFEAS && c.feascheck != inf->iter &&
          pivlp_forminfcost(par, prob, sol, 0.0, &c.sumpbi, c.ilist, c.c1) > 0) {
        /* the fresh basic values are off their bounds: feasibility first */
        c.feascheck = inf->iter;
        sol->prosta = OPT_PRO_UNK;
        sol->solsta = OPT_SOL_UNK;
        c.recy = c.retry = 1;
        c.nocand = 0;
        continue;
      }
      if (sol->solsta == OPT_SOL_PFEAS) {
        if (c.confirmed != inf->iter && !formsol(c)) {
          if (c.failedat == inf->iter) {
            inf->trmcode = 9;
            break;
          }
          c.failedat = inf->iter;
          rvec_zero(m, c.scratch);
          c.recy = c.retry = 1;
          ++c.nocand;
          continue;
        }
        c.confirmed = inf->iter;
        sol->prosta = OPT_PRO_PDFEAS;
        sol->solsta = OPT_SOL_OPTIMAL;
        inf->trmcode = call_cb(c);
      } else {
        /* The first-phase duals are a certificate of infeasibility. */
        sol->prosta = OPT_PRO_PINFEAS;
        sol->solsta = OPT_SOL_PINFCER;
        call_cb(c);
      }
      break;
    }

    if (cb && par->logfreq > 0 && inf->iter % par->logfreq == 0) {
      int a = call_cb(c);
      if (inf->trmcode == 0) inf->trmcode = a;
    }

    if (inf->trmcode == 0 && (sol->solsta == OPT_SOL_UNK || sol->solsta == OPT_SOL_PFEAS)) {
      int code = iterate(c, cand);
      if (inf->trmcode == 0) {
        int refac = 0, nart = 0;
        inf->trmcode = pivlp_prolresp(eh, dl, m, m, nullptr, nullptr, prob->acol, sol->bas,
                                      sol->skc, sol->skx, sol->xc, sol->xx, sol->xb, nullptr, 0,
                                      lf, &nart, c.fiwsz, c.fiw, 2 * m, c.scratch, code, &refac);
        if (refac) {
          if (dl > 5) printf("LU decomposition has been recomputed (%d).\n", inf->iter);
          c.recx = c.recy = 1;
          rvec_zero(2 * m, c.scratch);
        }
      }
    }

    if (pricesta == OPT_SOL_UNK) ++inf->infiter;
    ++inf->iter;
    if (inf->iter - c.winstart >= CYCLE_WINDOW) {
      if (inf->degiter - c.windeg >= CYCLE_WINDOW - 2) {
        c.bland = 1;
        relax(c);
      }
      c.winstart = inf->iter;
      c.windeg = inf->degiter;
    }
    if (inf->iter > par->maxiter && inf->trmcode == 0 &&
        (sol->solsta == OPT_SOL_UNK || sol->solsta == OPT_SOL_PFEAS))
      inf->trmcode = 4;
  }

  if (c.pert > 0.0 && sol->solsta != OPT_SOL_DINFCER && m > 0 && lu_getisfac(lf)) {
    snap_nonbasic(c);
    refresh_x(c);
  }
  /* A certificate keeps its first-phase costs for the bound duals. */
  if (sol->solsta != OPT_SOL_PINFCER) rvec_zero(m, c.c1);
  pivlp_putxb(m, sol->bas, sol->xc, sol->xx, sol->xb);
  formsol(c);
  inf->sumpbi = c.sumpbi;
  int a = call_cb(c);
  if (inf->trmcode == 0) inf->trmcode = a;
}
