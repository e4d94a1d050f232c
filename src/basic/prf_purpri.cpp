/*
 * Takes super-basic columns one at a time and moves each to a bound or into the basis, shifting
 * x_B so that the row values hold. For a candidate, prf_purprilp solves for d, gets a step from
 * prf_pstepsize, then sets a new key or exchanges a basis entry and updates the LU factors. After
 * a refactorization, prf_compres measures the drift from the start values that prf_startvalue
 * supplies, and one extra solve corrects xb. rows maps positions to rows and inew maps back;
 * positions below *nrowc form the active subproblem.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfprimal", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Entries of d = B^-1 a_j below this are dropped. */
constexpr double PRF_DROPTOL = 1.0e-14;
/* A blocking pivot must also reach this fraction of the largest |d_k|. */
constexpr double PRF_RELPIV = 1.0e-12;

void clear_listed(int nz, const int *list, double *x, int *mark) {
  for (int k = 0; k < nz; ++k) {
    x[list[k]] = 0.0;
    if (mark) mark[list[k]] = 0;
  }
}

}  // namespace

// A super-basic x is clipped into its bounds, so l = 0, u = 5, x = 7 yields 5. A key without a
// start value, such as a basic one, returns false and leaves *v alone.
bool prf_startvalue(int sk, int bk, double l, double u, double x, double *v) {
  switch (sk) {
    case OPT_SK_LOW:
    case OPT_SK_FIX: *v = l; return true;
    case OPT_SK_UPR: *v = u; return true;
    case OPT_SK_FREEZERO: *v = 0.0; return true;
    case OPT_SK_SUPBAS:
      if (opt_haslower(bk)) x = std::max(x, l);
      if (opt_hasupper(bk)) x = std::min(x, u);
      *v = x;
      return true;
    default: return false;
  }
}

// Adds A(x_start - x_now), less the same difference of the row activities, to r and returns the
// largest absolute entry. r is accumulated, so the caller must pass it zeroed. Basic structurals
// are copied from xb to oxx first, because their current value lives in xb.
double prf_compres(errhdl *eh, const prfpar *par, const prfprob *p, int nrowc, const int *rows,
                   const int *inew, double *r) {
  const int m = p->m, n = p->n;
  const spmat *a = p->acol;
  for (int i = 0; i < m; ++i) {
    const basis &e = p->bas[i];
    if (e.vt == PIV_STR)
      p->oxx[e.j] = p->xb[i];
    else if (e.vt == PIV_SLK)
      PRF_FATAL(eh, "Unexpected row variable");
  }
  for (int j = 0; j < n; ++j) {
    const int sk = p->ocsk[j], ik = p->icsk[j];
    // A nonbasic column whose key has not changed still sits at its start value and adds nothing.
    if (sk == ik && sk != OPT_SK_BAS && sk != OPT_SK_SUPBAS) continue;
    double x0;
    if (!prf_startvalue(ik, p->bkx[j], prf_lower(p->blx, j), prf_upper(p->bux, j), p->xx[j], &x0))
      PRF_FATAL(eh, "Unknown status key");
    const double delta = x0 - p->oxx[j];
    if (delta == 0.0) continue;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int q = inew[a->sub[k]];
      if (q < nrowc) r[q] += delta * a->val[k];
    }
  }
  if (p->irsk && p->orsk) {
    for (int i = 0; i < m; ++i) {
      // Without bkc every row counts as fixed, and the activity of a fixed row cannot have moved.
      const int bk = p->bkc ? p->bkc[i] : OPT_BK_FX;
      const int sk = p->orsk[i], ik = p->irsk[i];
      if (bk == OPT_BK_FX || (sk == ik && sk != OPT_SK_BAS && sk != OPT_SK_SUPBAS)) continue;
      double c0;
      if (!prf_startvalue(ik, bk, prf_lower(p->blc, i), prf_upper(p->buc, i),
                          p->xc ? p->xc[i] : 0.0, &c0))
        PRF_FATAL(eh, "Unknown status key");
      const int q = inew[i];
      if (q < nrowc) r[q] += (p->oxc ? p->oxc[i] : 0.0) - c0;
    }
  }
  double mx = 0.0;
  for (int q = 0; q < nrowc; ++q) mx = std::max(mx, std::fabs(r[q]));
  return mx;
}

void prf_purprilp(errhdl *eh, const prfpar *par, int relaxed, double pivfac, const prfprob *p,
                  int *nrowc, int *rows, int *inew, int ncand, const int *cand, lufactor *lf,
                  prfinf *inf, int iwsze, int *iws, int rwsze, double *rws) {
  const int m = p->m, n = p->n;
  SYS_CHKWORKSPACE(eh, 1, 0, 11 * (int64_t)m + 2, iwsze);
  SYS_CHKWORKSPACE(eh, 0, 0, 3 * (int64_t)m, rwsze);
  // slist holds the nonzeros of spike, flagged in mark, and dlist those of d, so a candidate's
  // traces are cleared without touching all m entries. iws and rws are also lent to
  // pivlp_prolresp, and iws to prf_prired.
  int *slist = iws, *mark = iws + m, *dlist = iws + 2 * m, *pw = iws + 3 * m;
  double *spike = rws, *d = rws + m, *v3 = rws + 2 * m;
  ivec_zero(m, mark);
  rvec_zero(3 * m, rws);
  const double cap = 1.0e4 * par->tolx / par->tolapiv;
  const spmat *acol = p->acol;
  int iter = 0, moves = 0;
  bool refine = false;

  for (int t = ncand - 1; t >= 0; --t) {
    if (inf->result || inf->prosta) break;
    const int j = cand[t];
    if (p->ocsk[j] != OPT_SK_SUPBAS) continue;
    const int nr = *nrowc;

    // refine is raised only together with the zeroing of rws, so v3 is zero here as prf_compres
    // requires.
    if (refine && nr > 0) {
      /* the refactored basis gives the rows the values of the start again */
      const double res = prf_compres(eh, par, p, nr, rows, inew, v3);
      if (par->loglevel > 4) {
        syspri_padstr(nullptr, -8, "xb");
        syspri_realitem(nullptr, 8, "pfeas", 8, 1, res);
        syspri_newline(nullptr);
      }
      if (lu_ftran(lf, v3, d)) PRF_FATAL(eh, "%s", "");
      for (int k = 0; k < nr; ++k) {
        p->xb[rows[k]] += d[k];
        d[k] = 0.0;
      }
    }
    refine = false;
    ++iter;

    /* d = B^-1 a_j on the subproblem, sparse */
    int nz = 0, nd = 0;
    for (int k = acol->ptrb[j]; k < acol->ptre[j]; ++k) {
      const int q = inew[acol->sub[k]];
      if (q >= nr) continue;
      spike[q] = acol->val[k];
      mark[q] = 1;
      slist[nz++] = q;
    }
    if (nr > 0) {
      if (lu_ftranl(lf, &nz, spike, slist, mark)) PRF_FATAL(eh, "%s", "");
      // The U solve works on a copy, since lu_supdl later needs the partly solved column in spike.
      for (int k = 0; k < nz; ++k) v3[slist[k]] = spike[slist[k]];
      if (lu_ftranu(0.0, PRF_DROPTOL, lf, nz, v3, slist, &nd, d, dlist)) PRF_FATAL(eh, "%s", "");
    }

    double dj = 0.0;
    // Reduced cost c_j - c_B d; only structural entries contribute a cost. In other modes dj stays
    // 0.
    if (par->mode == 1) {
      dj = p->c[j];
      for (int k = 0; k < nd; ++k) {
        const basis &e = p->bas[rows[dlist[k]]];
        if (e.vt == PIV_STR) dj -= p->c[e.j] * d[dlist[k]];
      }
    }

    int r;
    double dmax, theta;
    const int status =
        prf_pstepsize(eh, par, m, dj, p, rows, j, p->oxx[j], nd, d, dlist, &r, &dmax, &theta);

    if (status == 0) {
      if (par->mode != 1) PRF_FATAL(eh, "Undetermined blocking status");
      /* an improving ray without a bound: dual infeasible */
      if (par->loglevel) {
        syspri_padstr(nullptr, -20, "Dual infeasible");
        syspri_newline(nullptr);
      }
      // The ray is x_B = s d, x_j = -s, which satisfies B x_B + a_j x_j = 0. Its cost is -s dj =
      // -|dj|: with dj = -3, s is -1, x_j is 1 and the cost is -3.
      const double s = dj >= 0.0 ? 1.0 : -1.0;
      inf->prosta = OPT_PRO_DINFEAS;
      inf->solsta = OPT_SOL_DINFCER;
      inf->cert = 1;
      inf->certvt = PIV_STR;
      inf->certj = j;
      inf->certsign = s;
      rvec_zero(m, p->xb);
      rvec_zero(n, p->oxx);
      for (int k = 0; k < nd; ++k) {
        const int row = rows[dlist[k]];
        p->xb[row] = s * d[dlist[k]];
        if (p->bas[row].vt == PIV_STR) p->oxx[p->bas[row].j] = s * d[dlist[k]];
      }
      // The other super-basic columns are zero on the ray and get nonbasic keys, which leaves j as
      // the only super-basic one.
      for (int q = 0; q < n; ++q) {
        if (q == j || p->ocsk[q] != OPT_SK_SUPBAS) continue;
        const int bk = p->bkx[q];
        p->ocsk[q] = opt_haslower(bk) ? OPT_SK_LOW : opt_hasupper(bk) ? OPT_SK_UPR : OPT_SK_FREEZERO;
      }
      p->ocsk[j] = OPT_SK_SUPBAS;
      p->oxx[j] = -s;
      clear_listed(nz, slist, spike, mark);
      clear_listed(nd, dlist, d, nullptr);
      break;
    }

    // Statuses 1 and 2 mean that a basic entry blocks at its lower or upper bound; otherwise j
    // itself reaches a bound and the basis stays.
    const bool basis_change = status == 1 || status == 2;
    if (!basis_change) {
      const int bk = p->bkx[j];
      if (bk == OPT_BK_FR) {
        p->ocsk[j] = OPT_SK_FREEZERO;
      } else if (status == 3) {
        if (!opt_haslower(bk)) PRF_FATAL(eh, "Has no lower");
        p->ocsk[j] = OPT_SK_LOW;
      } else {
        p->ocsk[j] = OPT_SK_UPR;
      }
    } else {
      const double dr = std::fabs(d[inew[r]]);
      // The pivot is tested relative to d and absolutely: with dmax = 1e6 it must reach 1e-6 as
      // well as pivfac * tolapiv. Unless relaxed, long steps are refused too.
      const bool accept = dr >= PRF_RELPIV * dmax && dr >= pivfac * par->tolapiv &&
                          (relaxed || std::fabs(theta) <= cap);
      // A refused candidate stays super-basic at its old value; only the work vectors are wiped.
      if (!accept) {
        clear_listed(nz, slist, spike, mark);
        clear_listed(nd, dlist, d, nullptr);
        continue;
      }
    }

    // Moving x_j by theta changes the rows by theta a_j, which x_B offsets: theta = 0.5 and d = 2
    // lower a basic value by 1.
    for (int k = 0; k < nd; ++k) p->xb[rows[dlist[k]]] -= theta * d[dlist[k]];
    p->oxx[j] += theta;
    clear_listed(nd, dlist, d, nullptr);
    if (!basis_change) {
      ++moves;
      clear_listed(nz, slist, spike, mark);
      continue;
    }

    /* j enters at row r */
    for (int k = 0; k < nz; ++k) mark[slist[k]] = 0;
    const int pos = inew[r];
    // t equals the number of candidates left. With lumaxupd = 100 and m = 1000 the limit is 33, so
    // force is 1 for t from 0 to 32.
    const int force = t < std::min(par->lumaxupd, m) / 3;
    int code = lu_supdl(force, lf, pos, pos, &nz, spike, slist, pw, dlist, m, mark);
    // On code 13 the exchange is not recorded: j stays super-basic at its moved value. Tolerance 3
    // grows a hundredfold, but to no more than 1e-4 or tolerance 2.
    if (code == 13) {
      lu_puttol(lf, 3, std::min(std::min(1.0e-4, 100.0 * lu_gettol(lf, 3)), lu_gettol(lf, 2)));
    } else {
      basis &e = p->bas[r];
      if (e.vt == PIV_SLK) PRF_FATAL(eh, "Row in basis");
      if (e.vt == PIV_STR) {
        // The leaving column takes the key of the bound it hit only if it came in basic or
        // super-basic; otherwise it returns to its input key.
        const int k = e.j, ik = p->icsk[k];
        p->oxx[k] = p->xb[r];
        if (ik == OPT_SK_BAS || ik == OPT_SK_SUPBAS) {
          if (status == 1)
            p->ocsk[k] = OPT_SK_LOW;
          else if (status == 2)
            p->ocsk[k] = OPT_SK_UPR;
          else
            PRF_FATAL(eh, "Unknown chuzr status");
        } else {
          p->ocsk[k] = ik;
        }
      }
      e = basis{PIV_STR, j};
      // oxx[j] already includes theta, so it is the value of the new basic entry.
      p->xb[r] = p->oxx[j];
      p->ocsk[j] = OPT_SK_BAS;
      if (code == 14) {
        if (par->loglevel > 3) {
          int lnz, unz;
          lu_getnnz(lf, &lnz, &unz);
          syspri_padstr(nullptr, -8, "LU stat.");
          syspri_intitem(nullptr, 8, "|rows|", 8, *nrowc);
          syspri_intitem(nullptr, 8, "|L|", 8, lnz);
          syspri_intitem(nullptr, 8, "|U|", 8, unz);
          syspri_intitem(nullptr, 8, "npiv", 8, t);
          syspri_newline(nullptr);
        }
        /* the lists are free now: the block reduction may use them */
        prf_prired(eh, par, p, nrowc, rows, inew, t, cand, inf, iwsze, iws);
        if (inf->result) break;
      }
    }

    int nart = 0, refac = 0;
    // Read again, because prf_prired may have changed the number of active rows.
    const int nrc = *nrowc;
    inf->result = pivlp_prolresp(eh, 0, m, nrc, rows, inew, acol, p->bas, p->orsk, p->ocsk,
                                 p->oxc, p->oxx, p->xb, nullptr, 0, lf, &nart,
                                 (int)std::min<int64_t>(11 * (int64_t)nrc + 2, iwsze), iws,
                                 (int)std::min<int64_t>(2 * (int64_t)nrc, rwsze), rws, code,
                                 &refac);
    if (nart) prf_chkstakeys(m, n, p->irsk, p->icsk, p->orsk, p->ocsk);
    if (refac) {
      prf_prtlustat(par, lf, 6);
      // The work arrays were lent out, and the next candidate relies on zeroed marks and vectors.
      ivec_zero(m, mark);
      rvec_zero(3 * m, rws);
      refine = true;
    }
  }

  // iter counts refused candidates as well, while moves counts only those that ended at a bound.
  inf->pri.iter += iter;
  inf->pri.iteracc += iter;
  inf->pri.moves += moves;
  inf->pri.movesacc += moves;
}
