/*
 * Brings the duals of a linear program's basis to zero, either by moving them or by exchanging
 * basic variables. prf_purdualp takes positions from sbas, solves with the LU factors for one row
 * of the basis inverse, forms the pivot row from it and lets prf_dstepsize find what limits the
 * step. It then moves yb and w together, so that A'yb + w keeps its value, and updates the factors
 * after an exchange. prf_drtestc is the ratio test for the dual crash. The work arrays map, rho,
 * rhs and alpha have to be zero at entry and between steps, since the code adds into them or tests
 * them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "pivot/basord.h"

// Callers rely on sys_fatal not returning: after the last branch of the leaving variable test in
// prf_purdualp, d would have no value.
#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfdual", __func__, __LINE__, __VA_ARGS__)

namespace {

/* A row whose contribution max(1, row norm)*|rho_k| is below this is left
 * out of the pivot row. */
constexpr double PRF_ROWSKIP = 1.0e-12;

/* One side of the dual ratio test: D blocks steps theta > 0, I steps
 * theta < 0 (at -theta_I). */
struct Side {
  // -1 means that no column blocks on this side.
  int j = -1;
  // The length of the step, not negative on either side; callers negate it for I.
  double theta = 0.0;
  double prio = 0.0; /* pivot magnitude, or the crash's column count */
  bool none() const { return j < 0; }
};

/* The candidates of one column j with pivot row entry a and tie priority
 * pr; crash selects the rules of the dual crash for the super-basic and
 * free columns. */
void consider(const prfpar *par, bool crash, int key, double wj, int j, double a, double pr,
              Side *D, Side *I) {
  const double tols = par->tols;
  // A step changes w by theta * a. At the lower bound w must stay >= 0, at the upper bound <= 0;
  // flipping both signs for the latter leaves a single case, in which s must not fall below zero.
  if (key == OPT_SK_LOW || key == OPT_SK_UPR) {
    double s = wj, aa = a;
    if (key == OPT_SK_UPR) {
      s = -s;
      aa = -aa;
    }
    // A reduced cost that already has the wrong sign counts as zero, so the step can shrink to
    // zero but not turn negative.
    s = std::max(s, 0.0);
    if (aa < 0.0) {
      // t is what the step found so far would leave of s. With w = 0.3 and a = -0.5 the step is
      // 0.6; a later column at its lower bound with w = 0.1 and a = -1 gives t = -0.5 and takes
      // over with step 0.1.
      const double t = D->theta * aa + s;
      if (D->none() || t < -tols) {
        *D = Side{j, -s / aa, pr};
      } else if (t <= tols && pr > D->prio) {
        // At a tie the column changes but theta stays, so s may end up to tols below zero.
        D->j = j;
        D->prio = pr;
      }
    } else if (aa > 0.0) {
      const double t = -I->theta * aa + s;
      if (I->none() || t < -tols) {
        *I = Side{j, s / aa, pr};
      } else if (t <= tols && pr > I->prio) {
        I->j = j;
        I->prio = pr;
      }
    }
  } else if (key == OPT_SK_SUPBAS || key == OPT_SK_FREEZERO) {
    /* its reduced cost must stay zero: it blocks at once */
    if (crash) {
      // The first such column to bring the step to zero keeps its place against later ones of its
      // kind, whatever their counts.
      if (D->none() || D->theta != 0.0) *D = Side{j, 0.0, pr};
      if (I->none() || I->theta != 0.0) *I = Side{j, 0.0, pr};
    } else {
      if (D->none() || a * D->theta > tols || std::fabs(a) > D->prio)
        *D = Side{j, 0.0, std::fabs(a)};
      if (I->none() || a * I->theta < -tols || std::fabs(a) > I->prio)
        *I = Side{j, 0.0, std::fabs(a)};
    }
  }
}

// Basic columns cannot enter, and the reduced cost of a fixed column may have either sign. An
// entry no larger than tolapiv counts as zero.
inline bool eligible(const prfpar *par, const int *ocsk, int j, double a) {
  return ocsk[j] != OPT_SK_BAS && ocsk[j] != OPT_SK_FIX && std::fabs(a) > par->tolapiv;
}

inline int pick(const Side &s, double theta, int *evt, int *ej, double *th) {
  *evt = PIV_STR;
  *ej = s.j;
  *th = theta;
  return 1;
}

// Resets just the touched entries, so the cost follows the length of the pivot row and not n. An
// entry left behind would be added into the next row.
void clean_alpha(int nalpha, const int *apat, double *alpha, int *map) {
  for (int t = 0; t < nalpha; ++t) {
    alpha[apat[t]] = 0.0;
    map[apat[t]] = 0;
  }
}

}  // namespace

// Starting reduced cost of column j according to its key. A missing array or a negative multiplier
// counts as zero, so the sign always fits the bound.
double prf_dualw0(const prfdprob *dp, int j) {
  switch (dp->icsk[j]) {
    case OPT_SK_LOW: return dp->slx ? std::max(0.0, dp->slx[j]) : 0.0;
    case OPT_SK_UPR: return dp->sux ? -std::max(0.0, dp->sux[j]) : 0.0;
    default: return 0.0;
  }
}

// Largest relative change of a_j'yb + w_j since the start. The scale sums the absolute terms, so
// rounding in large terms that cancel is not taken for drift.
double prf_dualdrift(const prfdprob *dp) {
  const spmat *a = dp->acol;
  double worst = 0.0;
  for (int j = 0; j < dp->n; ++j) {
    double now = dp->w[j], start = prf_dualw0(dp, j);
    double scale = 1.0 + std::fabs(now) + std::fabs(start);
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      now += a->val[k] * dp->yb[i];
      start += a->val[k] * dp->y0[i];
      scale += std::fabs(a->val[k]) * (std::fabs(dp->yb[i]) + std::fabs(dp->y0[i]));
    }
    worst = std::max(worst, std::fabs(now - start) / scale);
  }
  return worst;
}

// Chooses the step for a leaving variable whose dual value is d; theta = -d would bring it to
// zero. The sign of g fixes the direction of the step, and within tolx of zero both are open.
// Returns 1 with the blocking variable, which may be the leaving one itself, or 0 when no column
// blocks in the direction asked for.
int prf_dstepsize(errhdl *eh, const prfpar *par, double d, int none, const int *icsk,
                  const int *orsk, const int *ocsk, const double *w, int nalpha,
                  const double *alpha, const int *apat, int lvt, int lj, double g, int *evt,
                  int *ej, double *theta) {
  (void)none;
  if (orsk) PRF_FATAL(eh, "oskc is defined");
  Side D, I;
  for (int t = 0; t < nalpha; ++t) {
    const int j = apat[t];
    const double a = alpha[j];
    if (!eligible(par, ocsk, j, a)) continue;
    consider(par, false, ocsk[j], w[j], j, a, std::fabs(a), &D, &I);
  }
  const double tols = par->tols, tolx = par->tolx;
  const double thD = D.none() ? 0.0 : D.theta, thI = I.none() ? 0.0 : I.theta;
  if (lvt == PIV_SLK) PRF_FATAL(eh, "Rows is not allowed");
  auto self = [&](double th) {
    *evt = lvt;
    *ej = lj;
    *theta = th;
    return 1;
  };
  int k = 0;
  if (lvt == PIV_STR) {
    // The column would leave with its starting key, so that key has to be a nonbasic one.
    k = icsk[lj];
    if (k == OPT_SK_BAS || k == OPT_SK_SUPBAS) PRF_FATAL(eh, "%s", "");
  }
  if (g == 0.0 || std::fabs(g) <= tolx) {
    if (lvt == PIV_ART) {
      // An artificial stays basic only when no column blocks on either side. Otherwise the side
      // with the larger pivot entry supplies the entering column, D at a tie.
      if (D.none() && I.none()) return self(-d);
      if (!D.none() && (I.none() || I.prio <= D.prio)) return pick(D, thD, evt, ej, theta);
      return pick(I, -thI, evt, ej, theta);
    }
    // For a lower bound column with d = 0.2 and thI = 0.5 the step is -0.2 and the basis stays;
    // with thI = 0.1 the blocking column enters at -0.1 instead.
    if ((D.none() && I.none()) || (k == OPT_SK_LOW && (I.none() || d - thI <= tols)) ||
        (k == OPT_SK_UPR && (D.none() || -tols <= thD + d)))
      return self(-d);
    if (k == OPT_SK_LOW) return pick(I, -thI, evt, ej, theta);
    if (k == OPT_SK_UPR) return pick(D, thD, evt, ej, theta);
    PRF_FATAL(eh, "ocsk[%d]: %d", lj, ocsk[lj]);
  }
  if (g > tolx) {
    if (lvt == PIV_STR && k == OPT_SK_UPR && (D.none() || -tols <= thD + d))
      return self(std::max(0.0, std::min(-d, thD)));
    // The step has no limit; prf_purdualp turns this 0 into a certificate.
    if (D.none()) return 0;
    return pick(D, thD, evt, ej, theta);
  }
  if (lvt == PIV_STR && k == OPT_SK_LOW && (I.none() || d - thI <= tols))
    return self(-std::max(0.0, std::min(d, thI)));
  if (I.none()) return 0;
  return pick(I, -thI, evt, ej, theta);
}

// Takes the pivot row as value and column lists. Within a side, ties between bound columns go to
// the higher prio[j] instead of the larger entry.
int prf_drtestc(errhdl *eh, const prfpar *par, double d, int none, const int *orsk,
                const int *ocsk, const int *prio, const double *w, int nent, const double *val,
                const int *col, int lvt, int lj, double g, int *evt, int *ej, double *theta) {
  (void)none;
  if (orsk) PRF_FATAL(eh, "oskc is defined");
  Side D, I;
  for (int t = 0; t < nent; ++t) {
    const int j = col[t];
    if (!eligible(par, ocsk, j, val[t])) continue;
    consider(par, true, ocsk[j], w[j], j, val[t], (double)prio[j], &D, &I);
  }
  const double tolx = par->tolx;
  const bool small = g == 0.0 || std::fabs(g) <= tolx;
  // All three branches are fatal, so the code below deals with artificials alone.
  if (lvt != PIV_ART) {
    if (small) PRF_FATAL(eh, "1. Unexpected leaving variable");
    if (g < -tolx) PRF_FATAL(eh, "2. Unexpected leaving variable");
    PRF_FATAL(eh, "3. Unexpected leaving variable");
  }
  if (small) {
    if (D.none() && I.none()) {
      *evt = PIV_ART;
      *ej = lj;
      *theta = -d;
      return 1;
    }
    if (!D.none() && (I.none() || D.prio < I.prio)) return pick(D, D.theta, evt, ej, theta);
    return pick(I, -I.theta, evt, ej, theta);
  }
  if (g > tolx) return D.none() ? 0 : pick(D, D.theta, evt, ej, theta);
  return I.none() ? 0 : pick(I, -I.theta, evt, ej, theta);
}

// Reorders each active row so that columns basic at an active position and not in sbas come first;
// split counts them and rnorm is the largest entry of the rest. With column 7 basic, a row 4, 7, 2
// becomes 7, 4, 2 with split 1. Pivot rows can skip the front part because their entries there are
// zero in exact arithmetic.
void prf_dualcompress(errhdl *eh, int n, int numconc, spmat *arow, double *rnorm, const int *rows,
                      const basis *bas, int nsbas, const int *sbas, int *split, int mapsze,
                      int *map) {
  if (mapsze < n) PRF_FATAL(eh, "Work space (integer)");
  for (int k = 0; k < numconc; ++k) {
    const basis &e = bas[rows[k]];
    if (e.vt == PIV_STR) map[e.j] = 1;
  }
  // Columns still to be treated are unmarked again: their w moves with the step, so they must
  // appear in the pivot row.
  for (int t = 0; t < nsbas; ++t) {
    const basis &e = bas[sbas[t]];
    if (e.vt == PIV_STR) map[e.j] = 0;
  }
  for (int k = 0; k < numconc; ++k) {
    const int i = rows[k];
    int front = arow->ptrb[i];
    double mx = 0.0;
    for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) {
      if (map[arow->sub[q]]) {
        std::swap(arow->sub[q], arow->sub[front]);
        std::swap(arow->val[q], arow->val[front]);
        ++front;
      }
    }
    for (int q = front; q < arow->ptre[i]; ++q) mx = std::max(mx, std::fabs(arow->val[q]));
    split[i] = front - arow->ptrb[i];
    rnorm[i] = mx;
  }
  // map goes back to zero, as the pivot row code expects.
  for (int k = 0; k < numconc; ++k) {
    const basis &e = bas[rows[k]];
    if (e.vt == PIV_STR) map[e.j] = 0;
  }
}

namespace {

/* r_k = (a_j'y0 + w0_j) - (a_j'yb + w_j) for the column j at each active
 * position (0 for an artificial), and one correction: B'delta = r, yb +=
 * delta, w -= A'delta.  Two passes; a residual of 0.01 or more in the
 * second one is result 9. */
void refine_duals(errhdl *eh, const prfpar *par, const prfdprob *dp, int numconc,
                  const int *rows, lufactor *lf, prfinf *inf, double *r, double *delta) {
  const spmat *arow = dp->arow, *acol = dp->acol;
  for (int pass = 0; pass < 2 && inf->result == 0 && inf->prosta == 0; ++pass) {
    double res = 0.0;
    for (int k = 0; k < numconc; ++k) {
      const basis &e = dp->bas[rows[k]];
      if (e.vt != PIV_STR) {
        r[k] = 0.0;
        continue;
      }
      const int j = e.j;
      double v = prf_dualw0(dp, j) - dp->w[j];
      for (int q = acol->ptrb[j]; q < acol->ptre[j]; ++q)
        v += acol->val[q] * (dp->y0[acol->sub[q]] - dp->yb[acol->sub[q]]);
      r[k] = v;
      res = std::max(res, std::fabs(v));
    }
    if (par->loglevel > 5) {
      printf("Dual residuals(%d): %8.1e\n", pass, res);
      if (res > 1.0)
        for (int k = 0; k < numconc; ++k) {
          if (std::fabs(r[k]) <= 1.0) continue;
          const basis &e = dp->bas[rows[k]];
          printf("%e[%d]", r[k], k);
          printf(" vt=%d", e.vt);
          printf(" j=%d\n", e.j);
          spmat_printvec("aj", acol, e.j);
        }
    }
    // The second pass only measures. r is the caller's rho and has to be returned as zeros.
    if (pass == 1) {
      rvec_zero(numconc, r);
      if (res >= 0.01) inf->result = 9;
      break;
    }
    if (res <= 1.0e-13) {
      rvec_zero(numconc, r);
      break;
    }
    if (lu_btran(lf, r, delta)) PRF_FATAL(eh, "%s", "");
    for (int k = 0; k < numconc; ++k) {
      const int i = rows[k];
      const double dk = delta[k];
      delta[k] = 0.0;
      if (dk == 0.0) continue;
      dp->yb[i] += dk;
      for (int q = arow->ptrb[i]; q < arow->ptre[i]; ++q) dp->w[arow->sub[q]] -= dk * arow->val[q];
    }
  }
}

// Without NDEBUG this walks the whole matrix after each nonzero step, so such builds are much
// slower.
void debug_invariant(errhdl *eh, const prfdprob *dp) {
#ifndef NDEBUG
  const double drift = prf_dualdrift(dp);
  if (!(drift <= 1.0e-7)) PRF_FATAL(eh, "Dual invariant violated: %.3e", drift);
#else
  (void)eh;
  (void)dp;
#endif
}

}  // namespace

// Works through sbas from the end and changes bas, ocsk, yb and w in place. numconc may shrink on
// the way. An error or a certificate in inf ends the loop with the remaining positions untreated.
void prf_purdualp(errhdl *eh, const prfpar *par, double pivfac, const prfdprob *dp, int *numconc,
                  int *rows, int *inew, int nsbas, int *sbas, lufactor *lf, prfinf *inf,
                  int iwsze, int *iws, int mapsze, int *map, int rwsze, double *rws) {
  const int m = dp->m, n = dp->n;
  // Four arrays of length m come first and apat takes the rest. For m = 100 and n = 300 this asks
  // for 500 + 2 + 600 = 1102, which also covers the 11 * m + 2 offered to the refactorisation
  // below.
  SYS_CHKWORKSPACE(eh, 1, 0, 5 * (int64_t)m + 2 + std::max<int64_t>(n, 6 * (int64_t)m), iwsze);
  SYS_CHKWORKSPACE(eh, 1, 1, n, mapsze);
  SYS_CHKWORKSPACE(eh, 0, 0, 3 * (int64_t)m + n, rwsze);
  if (nsbas == 0) return;
  int *mark = iws, *split = iws + m, *rpat = iws + 2 * m, *cpat = iws + 3 * m, *apat = iws + 4 * m;
  double *rnorm = rws, *rho = rws + m, *rhs = rws + 2 * m, *alpha = rws + 3 * m;
  spmat *arow = dp->arow;
  const spmat *acol = dp->acol;
  basis *bas = dp->bas;
  const double tp = par->tolapiv * pivfac;

  ivec_zero(m, mark);
  prf_dualcompress(eh, n, *numconc, arow, rnorm, rows, bas, nsbas, sbas, split, mapsze, map);
  /* artificial entries to the front: they are taken last */
  for (int k = 0, e = nsbas; k < e;) {
    // Starting from S1, A, S2 the swaps give A, S2, S1, so S1 is popped first and the artificial A
    // last.
    if (bas[sbas[k]].vt == PIV_ART) {
      ++k;
    } else {
      --e;
      std::swap(sbas[k], sbas[e]);
    }
  }

  const int nc0 = *numconc;
  int iter = 0, moves = 0;
  bool refine = false;
  while (nsbas > 0 && inf->result == 0 && inf->prosta == 0) {
    const int r = sbas[--nsbas];
    const int nc = *numconc;
    if (refine) refine_duals(eh, par, dp, nc, rows, lf, inf, rho, rhs);
    refine = false;
    if (inf->result || inf->prosta) break;
    const basis leave = bas[r];
    double d;
    if (leave.vt == PIV_ART)
      d = -dp->yb[leave.j];
    else if (leave.vt == PIV_STR)
      d = dp->w[leave.j];
    else
      PRF_FATAL(eh, "Row");
    // The position has already left the list, so it is not looked at again.
    if (std::fabs(d) < par->tols) continue;

    ++iter;
    const int p = inew[r];
    if (p >= nc) PRF_FATAL(eh, "itemp>=*numconc");
    /* rho = B^-T e_p, sparse */
    int nrho = 0;
    rhs[p] = 1.0;
    cpat[0] = p;
    if (lu_btrans(lf, 1, rhs, cpat, &nrho, rho, rpat, mark) != 0) PRF_FATAL(eh, "!=lu_ok");
    for (int t = 0; t < nrho; ++t) mark[rpat[t]] = 0;

    double g = 0.0;
    // In other modes g stays 0, and with a zero slope prf_dstepsize does not return 0;
    // infeasibility can therefore be found in mode 2 only.
    if (par->mode == 2)
      for (int t = 0; t < nrho; ++t) g -= dp->bbar[rows[rpat[t]]] * rho[rpat[t]];

    /* alpha = A' rho over the columns that are not basic at an active
     * position (and those of sbas) */
    int nalpha = 0;
    int nnzrho = 0, kone = -1;
    for (int t = 0; t < nrho; ++t)
      if (rho[rpat[t]] != 0.0) {
        ++nnzrho;
        kone = rpat[t];
      }
    // With one nonzero in rho the pivot row is a multiple of a single matrix row, so it can be
    // stored without adding up or testing map.
    if (nnzrho == 1) {
      const int i = rows[kone];
      const double f = rho[kone];
      for (int q = arow->ptrb[i] + split[i]; q < arow->ptre[i]; ++q) {
        const int j = arow->sub[q];
        alpha[j] = f == 1.0 ? arow->val[q] : arow->val[q] * f;
        map[j] = 1;
        apat[nalpha++] = j;
      }
    } else {
      for (int t = 0; t < nrho; ++t) {
        const int k = rpat[t], i = rows[k];
        const double f = rho[k];
        // rnorm covers just the part scanned below, so no product dropped here exceeds the limit:
        // norm 50 and f = 1e-14 give 5e-13, and the row is skipped.
        if (std::max(1.0, rnorm[i]) * std::fabs(f) <= PRF_ROWSKIP) continue;
        for (int q = arow->ptrb[i] + split[i]; q < arow->ptre[i]; ++q) {
          const int j = arow->sub[q];
          if (!map[j]) {
            map[j] = 1;
            apat[nalpha++] = j;
          }
          alpha[j] += arow->val[q] * f;
        }
      }
    }

    int evt = 0, ej = 0;
    double theta = 0.0;
    const int found = prf_dstepsize(eh, par, d, n, dp->icsk, nullptr, dp->ocsk, dp->w, nalpha,
                                    alpha, apat, leave.vt, leave.j, g, &evt, &ej, &theta);
    auto clean = [&] {
      for (int t = 0; t < nrho; ++t) rho[rpat[t]] = 0.0;
      clean_alpha(nalpha, apat, alpha, map);
    };
    if (!found) {
      /* nothing blocks: the step direction certifies primal infeasibility */
      const double sign = g <= 0.0 ? 1.0 : -1.0;
      inf->prosta = OPT_PRO_PINFEAS;
      inf->solsta = OPT_SOL_PINFCER;
      inf->cert = 1;
      inf->certvt = leave.vt;
      inf->certj = leave.j;
      inf->certsign = sign;
      // The running duals are replaced by the ray, for which A'yb + w = 0. Its sign follows the
      // step: g > 0 asks for theta > 0, which moves yb along -rho.
      rvec_zero(m, dp->yb);
      rvec_zero(n, dp->w);
      for (int t = 0; t < nrho; ++t) dp->yb[rows[rpat[t]]] = sign * rho[rpat[t]];
      for (int t = 0; t < nalpha; ++t) dp->w[apat[t]] = -sign * alpha[apat[t]];
      clean();
      break;
    }
    const bool same = evt == leave.vt && ej == leave.j;
    if (!same) {
      if (evt != PIV_STR) PRF_FATAL(eh, "Artificial can not be incomming");
      // Too small a pivot for the factors: the candidate is given up and stays basic with its dual
      // as it is.
      if (std::fabs(alpha[ej]) <= tp) {
        clean();
        continue;
      }
      if (leave.vt == PIV_STR) {
        const int j = leave.j, ik = dp->icsk[j];
        dp->ocsk[j] = ik;
        if (par->mode == 2) {
          switch (ik) {
            case OPT_SK_LOW:
            case OPT_SK_FIX: dp->xx[j] = prf_lower(dp->blx, j); break;
            case OPT_SK_UPR: dp->xx[j] = prf_upper(dp->bux, j); break;
            case OPT_SK_FREEZERO: dp->xx[j] = 0.0; break;
            default: PRF_FATAL(eh, "Unexpected status key");
          }
        }
      } else if (leave.vt != PIV_ART) {
        PRF_FATAL(eh, "Unknown variable type");
      }
      bas[r] = basis{PIV_STR, ej};
      dp->ocsk[ej] = OPT_SK_BAS;
      if (par->mode == 2)
        for (int q = acol->ptrb[ej]; q < acol->ptre[ej]; ++q)
          dp->bbar[acol->sub[q]] += dp->xx[ej] * acol->val[q];
    }
    if (theta != 0.0) {
      // With theta = 2, rho_i = 1 and a_ij = 3, yb_i falls by 2, which takes 6 from a_j'yb, and
      // w_j rises by 6.
      for (int t = 0; t < nrho; ++t) dp->yb[rows[rpat[t]]] -= theta * rho[rpat[t]];
      for (int t = 0; t < nalpha; ++t) dp->w[apat[t]] += theta * alpha[apat[t]];
      debug_invariant(eh, dp);
    }
    // Has to come before the factor update, which is given apat as work space and would destroy
    // the pattern needed for clearing.
    clean();
    if (same) {
      ++moves;
      continue;
    }

    /* the entering column at position p */
    int nz = 0;
    for (int q = acol->ptrb[ej]; q < acol->ptre[ej]; ++q) {
      const int k = inew[acol->sub[q]];
      // Rows placed at nc or beyond lie outside the active block, so the factors do not see them.
      if (k >= nc) continue;
      rhs[k] = acol->val[q];
      cpat[nz++] = k;
    }
    // With m = 900 and lumaxupd = 60 the limit is 20, so force is 1 once fewer than 20 positions
    // remain.
    const int force = nsbas < std::min(m, par->lumaxupd) / 3;
    int code = lu_update(force, lf, p, p, &nz, rhs, cpat, mark, apat, apat + m);
    if (code == 14) {
      if (par->loglevel > 3) {
        syspri_stritem(nullptr, -10, "Blk. red.", 10, "");
        syspri_intitem(nullptr, -10, "dim(B)", 10, *numconc);
        syspri_intitem(nullptr, -10, "|sbas|", 10, nsbas);
        syspri_newline(nullptr);
      }
      const int red = basord_blklwr1(eh, 0, n, *numconc, inew, rows, nsbas, sbas, arow, acol, bas,
                                     iwsze, iws, mapsze, map);
      *numconc -= red;
      if (par->loglevel > 3) {
        syspri_stritem(nullptr, -10, "", 10, "");
        syspri_intitem(nullptr, -10, "dim(B11)", 10, red);
        syspri_intitem(nullptr, -10, "dim(B)", 10, *numconc);
        syspri_newline(nullptr);
      }
    }
    // Read again, because the block reduction may have lowered it since nc was taken.
    const int nr = *numconc;
    // At most two arrays of length m, so rho and rhs may be overwritten but not rnorm before them
    // or alpha behind them.
    const int rsz = (int)std::min<int64_t>(2 * (int64_t)nr, (int64_t)rwsze - m);
    int nart = 0, refac = 0;
    inf->result = pivlp_prolresp(eh, 0, m, nr, rows, inew, acol, bas, nullptr, dp->ocsk, nullptr,
                                 nullptr, nullptr, nullptr, 0, lf, &nart,
                                 (int)std::min<int64_t>(11 * (int64_t)nr + 2, iwsze), iws, rsz,
                                 rws + m, code, &refac);
    if (nart) prf_chkstakeys(m, n, nullptr, dp->icsk, nullptr, dp->ocsk);
    // The work space handed over above overlaps mark, split, rho and rhs. The zeros are restored
    // here, and after a refactorisation split and rnorm are built anew.
    if (inf->result || refac) {
      rvec_zero(rsz, rws + m);
      ivec_zero(m, mark);
    }
    if (refac) {
      prf_prtlustat(par, lf, 6);
      prf_dualcompress(eh, n, nr, arow, rnorm, rows, bas, nsbas, sbas, split, mapsze, map);
      refine = true;
    }
  }
  // Uses the count from the start, since numconc may be smaller by now.
  for (int k = 0; k < nc0; ++k) rnorm[rows[k]] = 0.0;
  inf->dua.iter += iter;
  inf->dua.moves += moves;
}
