/*
 * Carries a solution of the prepared problem back to the user's variables and constraints and
 * returns the problem data to its own form. opt_reverse first removes the scaling and merges the
 * two status keys of two-sided columns, while the slack columns are still in A. A dual preparation
 * then takes its own route. Otherwise restore_data undoes the changes to A, c and the quadratic
 * terms, and map_interior and map_basic use the restored matrix to fill the two results.
 * basic_duals comes last, since it needs the finished basic y and keys.
 */
#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/maxmin.h"
#include "cpub/rvector.h"
#include "math/symmat.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"

namespace {

constexpr const char *PROC = "opt_reverse";

/* An item prepared as bound - x': its values and its at-lower/at-upper
 * status are mirrored back. */
bool reflected(int bk, double bl, double bu) {
  // Must select the same items as the preparation did, ties included: [-4, 4] counts as shifted
  // from its lower bound.
  return bk == OPT_BK_UP || (opt_twosided(bk) && std::fabs(bl) > std::fabs(bu));
}

/* Row of the single element of slack column v. */
int slack_row(const optprep *q, int v) {
  // Works only while q->a still has its slack columns, that is before restore_data runs.
  OPTDAT_ASSERT(q->errhdl, PROC, spmat_getveclen(q->a, v, nullptr) == 1);
  return q->a->sub[q->a->ptrb[v]];
}

// Structural values are multiplied by the column factor and their duals divided by column times
// objective factor. With cs = 4 and o = 0.5, ix = 3 becomes 12 and is = 2 becomes 1, so their
// product goes from 6 to 12, which is 6 / o.
void unscale(optprep *q) {
  const double o = q->objscale[0];
  const double *rs = q->rowscale, *cs = q->colscale;
  q->cfix /= o;
  for (int r = 0; r < q->rnumcon; ++r) {
    q->b[r] /= std::fabs(rs[r]);
    q->iy[r] = std::fabs(rs[r] / o) * q->iy[r];
  }
  for (int j = 0; j < q->nstruct; ++j) {
    q->ix[j] = std::fabs(cs[j]) * q->ix[j];
    q->is[j] /= std::fabs(cs[j] * o);
  }
  if (q->slackof)
    for (int r = 0; r < q->rnumcon; ++r) {
      const int v = q->slackof[r];
      // rnumvar marks a row with no one-sided slack. Ranged slacks are marked the same way and get
      // their value unscaled in the loop below, so no slack is divided twice.
      if (v != q->rnumvar) q->ix[v] /= std::fabs(rs[slack_row(q, v)]);
    }
  const int first = q->nbnd - q->nbup;
  for (int k = 0; k < q->nbup; ++k) {
    const int v = q->bndsub[first + k];
    if (v < q->nstruct) {
      const double f = std::fabs(cs[v]);
      q->bu[k] = f * q->bu[k];
      q->iyu[k] /= std::fabs(cs[v] * o);
      q->isu[k] /= std::fabs(cs[v] * o);
    } else {
      /* the slack of a ranged row, value included */
      const double f = std::fabs(rs[slack_row(q, v)]);
      q->ix[v] /= f;
      q->bu[k] /= f;
      q->iyu[k] = f * q->iyu[k];
      q->isu[k] = f * q->isu[k];
    }
  }
}

/* One key per two-sided column from the keys of its two parts. */
void merge_upper(optprep *q) {
  const int first = q->nbnd - q->nbup;
  for (int k = 0; k < q->nbup; ++k) {
    const int v = q->bndsub[first + k];
    const int lo = q->isk[v], up = q->iskup[k];
    if (lo == OPT_SK_UNK) continue;
    if (lo == OPT_SK_SUPBAS && up == OPT_SK_SUPBAS) {
      q->isk[v] = OPT_SK_SUPBAS;
    } else if (lo == OPT_SK_LOW && up == OPT_SK_SUPBAS) {
      q->isk[v] = OPT_SK_LOW;
    } else if (lo == OPT_SK_SUPBAS && up == OPT_SK_LOW) {
      q->isk[v] = OPT_SK_UPR;
    } else if (lo == OPT_SK_LOW && up == OPT_SK_LOW) {
      /* Both bound duals positive (a certificate, where x and its bound
       * slack both vanish): keep the net s - su, and move yu with su, as
       * the column's upper bound dual is read from yu. */
      if (q->is[v] >= q->isu[k]) {
        q->isk[v] = OPT_SK_LOW;
        q->is[v] -= q->isu[k];
        if (q->iyu) q->iyu[k] += q->isu[k];
        q->isu[k] = 0.0;
      } else {
        q->isk[v] = OPT_SK_UPR;
        q->isu[k] -= q->is[v];
        if (q->iyu) q->iyu[k] += q->is[v];
        q->is[v] = 0.0;
      }
    } else {
      OPTDAT_FATAL(q->errhdl, PROC, "Impossible sk");
    }
  }
}

/* Gives the problem record its own A, cost signs and quadratic numbering
 * back. */
void restore_data(optprob *p, optprep *q) {
  const int n = p->numvar;
  spmat *a = q->a;
  for (int j = 0; j < n; ++j) {
    const int v = q->jnew[j];
    if (v >= q->nstruct || !reflected(p->bkx[j], p->blx[j], p->bux[j])) continue;
    q->c[v] = -q->c[v];
    spmat_vecscale(-1.0, a, v);
  }
  /* the slack columns may lie beyond the task's columns in its pointer
   * arrays; they are emptied so that no later column inherits one */
  for (int v = q->nstruct; v < a->nvec; ++v) a->ptrb[v] = a->ptre[v] = 0;
  spmat_putnvec(a, q->nstruct);
  // The transpose must match A without its slacks before both are handed to spmat_uncompress.
  spmat_transpose(a, nullptr, 0, 0, &q->at);
  if (!spmat_uncompress(a, q->at, q->jold, q->iold, &q->acomp))
    OPTDAT_FATAL(q->errhdl, PROC, "Unsuccesful uncompress");

  // A product of two variables changes sign when exactly one of them is reflected, so such
  // elements are negated again; with both reflected the signs cancel. jold serves as the flag
  // array, indexed by prepared column, and is rebuilt as the inverse map before symmat_map reads
  // it.
  if (q->probtype == OPT_PT_QP && q->numupshift > 0) {
    ivec_zero(n, q->jold);
    for (int j = 0; j < n; ++j)
      if (reflected(p->bkx[j], p->blx[j], p->bux[j]) && p->bkx[j] != OPT_BK_FX)
        q->jold[q->jnew[j]] = 1;
    for (int k = q->qbeg; k < q->qend; ++k)
      if (q->jold[p->qsubi[k]] != q->jold[p->qsubj[k]]) p->qval[k] = -p->qval[k];
    ivec_inverse(n, q->jnew, q->jold);
  }
  /* the kind-2 matrix back in the task's numbering and range, also when
   * dropping the fixed variables left it empty (kind 1 then) */
  if (q->qowner < p->numcon) {
    const int i = q->qowner;
    const double w = p->cc[i];
    // The matrix of an owning constraint carried its objective weight cc while prepared, so that
    // weight must be nonzero here.
    for (int k = q->qbeg; k < q->qend; ++k) p->qval[k] /= w;
    symmat_map(p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, q->jold);
    // The original end returns only after the renumbering, so elements past the shortened range
    // are not mapped.
    p->qcend[i] = q->qorgend;
  } else if (q->qowner == p->numcon) {
    symmat_map(p->qobeg, p->qoend, p->qsubi, p->qsubj, q->jold);
    p->qoend = q->qorgend;
  }
}

// Fills the interior result in dependent order: variables first, then constraints, whose free rows
// need xx, and last the duals of fixed variables, which need both xx and y.
int map_interior(optprob *p, optprep *q, optitrsol *itr) {
  const int m = p->numcon, n = p->numvar, nstruct = q->nstruct;
  // S multiplies the bounds and linear costs as they are added back. With S = 1 a shifted variable
  // is bl + x'; with S = 0 only x' remains.
  const double S = optdat_certfactor(itr->prosta);
  memman *mm = p->memman;
  int r = 0;

  /* scratch: the two-sided position of each column, in jold (structural)
   * and iold (slack) */
  const int first = q->nbnd - q->nbup;
  for (int k = 0; k < q->nbup; ++k) {
    const int v = q->bndsub[first + k];
    if (v < nstruct)
      q->jold[v] = k;
    else
      q->iold[v - nstruct] = k;
  }

  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j], v = q->jnew[j];
    const double bl = p->blx[j], bu = p->bux[j];
    if (v >= nstruct) {
      if (bk != OPT_BK_FX) OPTDAT_FATAL(q->errhdl, PROC, "Assigning undefined key");
      itr->skx[j] = OPT_SK_FIX;
      itr->xx[j] = S * bl;
      continue;
    }
    if (bk == OPT_BK_LO || bk == OPT_BK_LI) {
      // A lower bound of 2 and x' = 3 give x = 5, and the dual of x' >= 0 is directly the lower
      // bound dual.
      itr->skx[j] = q->isk[v];
      itr->xx[j] = q->ix[v] + S * bl;
      itr->slx[j] = q->is[v];
      itr->sux[j] = 0.0;
    } else if (bk == OPT_BK_UP) {
      itr->skx[j] = optdat_swapside(q->isk[v]);
      itr->xx[j] = S * bu - q->ix[v];
      itr->slx[j] = 0.0;
      itr->sux[j] = q->is[v];
    } else if (opt_twosided(bk) && reflected(bk, bl, bu)) {
      // Zero for x' is the upper bound here, so the key is swapped and is becomes the upper dual.
      // Bounds [-10, 3] with x' = 4 give x = -1. The dual of the other bound is read from iyu with
      // its sign changed.
      itr->skx[j] = optdat_swapside(q->isk[v]);
      itr->xx[j] = S * bu - q->ix[v];
      itr->slx[j] = -q->iyu[q->jold[v]];
      itr->sux[j] = q->is[v];
    } else if (opt_twosided(bk)) {
      itr->skx[j] = q->isk[v];
      itr->xx[j] = S * bl + q->ix[v];
      itr->slx[j] = q->is[v];
      itr->sux[j] = -q->iyu[q->jold[v]];
    } else {
      itr->skx[j] = q->isk[v];
      itr->xx[j] = q->ix[v];
      itr->slx[j] = 0.0;
      itr->sux[j] = 0.0;
    }
  }
  // jold held scratch positions until now; this makes it the inverse of jnew again.
  ivec_inverse(n, q->jnew, q->jold);

  rvec_zero(m, itr->xc);
  int32_t *list = nullptr;
  if (p->nlvalue) {
    // With no constraints the list stays null, which must not be taken for a failed allocation.
    list = m > 0 ? memman_allocn<int32_t>(mm, (size_t)m) : nullptr;
    if (m > 0 && !list) {
      r = 1;
    } else {
      for (int i = 0; i < m; ++i) list[i] = i;
      r = p->nlvalue(p->nlhandle, itr->xx, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, m,
                     list, itr->xc, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                     nullptr, nullptr, nullptr);
    }
    memman_freep(mm, &list);
  }

  // l walks the slack columns in the order opt_prepare created them, so free and equality
  // constraints must skip the increment.
  int l = nstruct;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    const double bl = p->blc[i], bu = p->buc[i], cci = p->cc[i];
    if (bk == OPT_BK_FR) {
      itr->skc[i] = OPT_SK_SUPBAS;
      // A free constraint has no prepared row, so its activity is computed from xx: the callback
      // part already in xc plus the linear and quadratic parts.
      itr->xc[i] += spmat_vecdot(p->at, i, itr->xx) + opt_qconval(p, i, itr->xx);
      itr->y[i] = -S * cci;
      itr->slc[i] = itr->suc[i] = 0.0;
      continue;
    }
    const int row = q->inew[i];
    if (row >= q->rnumcon) OPTDAT_FATAL(q->errhdl, PROC, "inew[i]>=rnumcon");
    itr->y[i] = q->iy[row];
    if (bk == OPT_BK_FX) {
      // An equality has no slack to supply duals, so the net value is split by sign: S cc = 0 and
      // y = -3 give slc = 0 and suc = 3.
      const double v = S * cci + itr->y[i];
      itr->skc[i] = OPT_SK_FIX;
      itr->xc[i] = S * bl;
      itr->slc[i] = maxmin_rmax(v, 0.0);
      itr->suc[i] = maxmin_rmax(-v, 0.0);
      continue;
    }
    if (bk == OPT_BK_LO || bk == OPT_BK_LI) {
      itr->skc[i] = q->isk[l];
      itr->xc[i] = S * bl + q->ix[l];
      itr->slc[i] = q->is[l];
      itr->suc[i] = 0.0;
    } else if (bk == OPT_BK_UP) {
      itr->skc[i] = optdat_swapside(q->isk[l]);
      itr->xc[i] = S * bu - q->ix[l];
      itr->slc[i] = 0.0;
      itr->suc[i] = q->is[l];
    } else if (opt_twosided(bk) && reflected(bk, bl, bu)) {
      itr->skc[i] = optdat_swapside(q->isk[l]);
      itr->xc[i] = S * bu - q->ix[l];
      // For a ranged row the dual of the second bound comes from isu, unlike the variables above,
      // which use iyu.
      itr->slc[i] = q->isu[q->iold[l - nstruct]];
      itr->suc[i] = q->is[l];
    } else if (opt_twosided(bk)) {
      itr->skc[i] = q->isk[l];
      itr->xc[i] = S * bl + q->ix[l];
      itr->slc[i] = q->is[l];
      itr->suc[i] = q->isu[q->iold[l - nstruct]];
    } else {
      OPTDAT_FATAL(q->errhdl, PROC, "Bound key");
    }
    ++l;
  }
  // iold was scratch as well, and map_basic depends on it being the inverse of inew.
  ivec_inverse(m, q->inew, q->iold);

  /* reduced costs of the fixed variables */
  double *g = n > 0 ? memman_callocn<double>(mm, (size_t)n) : nullptr;
  int32_t *work = m > 0 ? memman_allocn<int32_t>(mm, (size_t)m) : nullptr;
  // Null counts as failure only when the length is positive. Without these arrays the duals of
  // fixed variables cannot be formed, so the solution status is withdrawn.
  if ((n > 0 && !g) || (m > 0 && !work)) {
    memman_freep(mm, &g);
    memman_freep(mm, &work);
    itr->solsta = OPT_SOL_UNK;
    return 1;
  }
  if (p->nlvalue) {
    for (int i = 0; i < m; ++i) work[i] = i;
    r = p->nlvalue(p->nlhandle, itr->xx, S, itr->y, nullptr, nullptr, nullptr, nullptr, m, work,
                   nullptr, nullptr, nullptr, nullptr, nullptr, g, 0, nullptr, nullptr, nullptr,
                   nullptr);
  }
  // g gathers the nonlinear gradient: the callback part, then the objective's quadratic term, then
  // minus y_i times the term of each constraint.
  symmat_mulvec(n, 1.0, p->qobeg, p->qoend, p->qsubi, p->qsubj, p->qval, itr->xx, 1.0, g);
  if (p->qcbeg)
    for (int i = 0; i < m; ++i)
      symmat_mulvec(n, -itr->y[i], p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval,
                    itr->xx, 1.0, g);
  for (int j = 0; j < n; ++j) {
    if (q->jnew[j] < nstruct || p->bkx[j] != OPT_BK_FX) continue;
    // Fixed variables were dropped before solving, so their reduced cost is formed here. d = -4
    // gives slx = 0 and sux = 4.
    const double d = g[j] - spmat_vecdot(p->a, j, itr->y) + S * p->c[j];
    itr->slx[j] = maxmin_rmax(d, 0.0);
    itr->sux[j] = -maxmin_rmin(d, 0.0);
  }
  memman_freep(mm, &g);
  memman_freep(mm, &work);
  return r;
}

// Same value mapping as for the interior result, but it also rebuilds the basis list, with t
// counting the entries added so far.
void map_basic(optprob *p, optprep *q, optbassol *bas) {
  const int m = p->numcon, n = p->numvar, nstruct = q->nstruct;
  const double R = optdat_certfactor(bas->prosta);
  int t = 0;

  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j], v = q->jnew[j];
    const double bl = p->blx[j], bu = p->bux[j];
    if (v >= nstruct) {
      if (bk != OPT_BK_FX) OPTDAT_FATAL(q->errhdl, PROC, "Variable is not fixed as expected");
      bas->skx[j] = OPT_SK_FIX;
      bas->xx[j] = R * bl;
      continue;
    }
    int sk = q->bsk[v];
    if (bk == OPT_BK_LO || bk == OPT_BK_LI) {
      bas->xx[j] = q->bx[v] + R * bl;
    } else if (bk == OPT_BK_UP) {
      bas->xx[j] = R * bu - q->bx[v];
      if (sk == OPT_SK_LOW) sk = OPT_SK_UPR;
    } else if (opt_twosided(bk) && reflected(bk, bl, bu)) {
      bas->xx[j] = R * bu - q->bx[v];
      sk = optdat_swapside(sk);
    } else if (opt_twosided(bk)) {
      bas->xx[j] = q->bx[v] + R * bl;
    } else {
      bas->xx[j] = q->bx[v];
    }
    bas->skx[j] = sk;
    if (sk == OPT_SK_BAS) optdat_addbasis(bas, &t, OPT_BAS_VAR, j, bas->xx[j]);
  }

  int l = nstruct;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    const double bl = p->blc[i], bu = p->buc[i];
    if (bk == OPT_BK_FR) {
      // The activity of a removed free constraint is itself basic, which adds the basis entry the
      // smaller prepared problem lacks.
      bas->skc[i] = OPT_SK_BAS;
      bas->xc[i] = spmat_vecdot(p->at, i, bas->xx);
      bas->y[i] = -R * p->cc[i];
    } else if (bk == OPT_BK_FX) {
      bas->skc[i] = OPT_SK_FIX;
      bas->xc[i] = R * bl;
    } else {
      int sk = q->bsk[l];
      if (bk == OPT_BK_LO || bk == OPT_BK_LI) {
        bas->xc[i] = q->bx[l] + R * bl;
      } else if (bk == OPT_BK_UP || (opt_twosided(bk) && reflected(bk, bl, bu))) {
        bas->xc[i] = R * bu - q->bx[l];
        sk = optdat_swapside(sk);
      } else {
        bas->xc[i] = q->bx[l] + R * bl;
      }
      bas->skc[i] = sk;
      ++l;
    }
    if (bas->skc[i] == OPT_SK_BAS) optdat_addbasis(bas, &t, OPT_BAS_CON, i, bas->xc[i]);
  }

  for (int r = 0; r < q->rnumcon; ++r) {
    // This runs over prepared rows, so it leaves the y of free constraints, set above, untouched.
    bas->y[q->iold[r]] = q->by[r];
    const optbasrec br = q->bbasis[r];
    /* an artificial column is named by its prepared row, which may lie
     * beyond the number of columns */
    const int limit = br.kind == OPT_BAS_ART ? q->rnumcon : q->rnumvar;
    if (br.index < 0 || br.index >= limit) OPTDAT_FATAL(q->errhdl, PROC, "j is too big");
    if (br.kind == OPT_BAS_ART) optdat_addbasis(bas, &t, OPT_BAS_ART, q->iold[br.index], q->bxb[r]);
  }
  // The basis needs one entry per constraint. With 3 constraints, one of them free, the 2 prepared
  // rows supply two entries and the free constraint the third.
  if (t != m) {
    printf("\nnumcon=%d t=%d", m, t);
    fflush(stdout); /* before the report on the error stream */
    OPTDAT_FATAL(q->errhdl, PROC, "Basis error");
  }
}

/* Bound duals of the basic solution from y and the objective. */
void basic_duals(const optprob *p, optbassol *bas) {
  const double R = optdat_certfactor(bas->prosta);
  auto split = [](int sk, double v, double *lo, double *up) {
    switch (sk) {
      case OPT_SK_BAS:
      case OPT_SK_SUPBAS:
      case OPT_SK_FREEZERO:
      case OPT_SK_FIX:
        *lo = maxmin_rmax(v, 0.0);
        *up = maxmin_rmax(-v, 0.0);
        break;
      case OPT_SK_LOW:
        *lo = v;
        *up = 0.0;
        break;
      case OPT_SK_UPR:
        *lo = 0.0;
        *up = -v;
        break;
      // An unknown key leaves both duals as they were.
      default:
        break;
    }
  };
  // For a constraint v is cost plus multiplier, for a variable cost minus a_j'y; R scales the cost
  // part.
  for (int i = 0; i < p->numcon; ++i)
    split(bas->skc[i], R * p->cc[i] + bas->y[i], &bas->slc[i], &bas->suc[i]);
  for (int j = 0; j < p->numvar; ++j)
    split(bas->skx[j], R * p->c[j] - spmat_vecdot(p->a, j, bas->y), &bas->slx[j], &bas->sux[j]);
}

}  // namespace

int opt_reverse(optprob *p, optprep *q, optitrsol *itr, optbassol *bas) {
  int r = 0;
  /* a set-up that ran out of memory may have left the scales unmade */
  if (q->probtype >= OPT_PT_QCQP && q->objscale && (q->nstruct == 0 || q->colscale) &&
      (q->rnumcon == 0 || q->rowscale))
    unscale(q);
  if (q->nbup > 0 && q->bndsub && q->isk && q->iskup && q->bu && q->is && q->isu)
    merge_upper(q);
  // A dual preparation is mapped by its own routines and returns before restore_data. A basis is
  // optional, and its bound duals still come from basic_duals.
  if (q->dual) {
    OPTDAT_ASSERT(q->errhdl, PROC, itr != nullptr);
    opt_getdualsol(p, q, itr);
    if (!bas) return r;
    OPTDAT_ASSERT(q->errhdl, PROC, q->rnumcon == 0 || (q->bbasis && q->by));
    OPTDAT_ASSERT(q->errhdl, PROC, q->rnumvar == 0 || (q->bsk && q->bx));
    r = opt_getdualbas(p, q, bas);
    basic_duals(p, bas);
    return r;
  }

  /* A preparation that stopped before the prepared form exists (out of
   * memory, or a status decided up front) left the removed items' values
   * in the results and A untouched: nothing to map. */
  if (!q->a || !q->at) return r;
  // Must precede the mapping, which reads p->a, p->at and the quadratic terms in the user's
  // numbering.
  restore_data(p, q);
  if (itr) r = map_interior(p, q, itr);
  if (q->probtype == OPT_PT_LP && bas) {
    OPTDAT_ASSERT(q->errhdl, PROC, q->rnumcon == 0 || (q->bbasis && q->by && q->bxb));
    OPTDAT_ASSERT(q->errhdl, PROC, q->rnumvar == 0 || (q->bsk && q->bx));
    map_basic(p, q, bas);
  }
  if (!bas) return r;
  basic_duals(p, bas);
  return r;
}

// Half the quadratic form of constraint i at x, without its linear part: a single diagonal element
// 4 with x = 3 gives 18.
double opt_qconval(const optprob *p, int i, const double *x) {
  if (!p->qcbeg) return 0.0;
  return symmat_quadform(0.5, p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, x);
}
