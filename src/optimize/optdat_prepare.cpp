/*
 * Turns a problem with general bounds into minimisation over equality rows and columns that start
 * at zero, some with an upper bound. opt_prepare counts what stays, builds the row and column
 * maps, moves the bound shifts into cfix, c and b, then reduces the problem's own matrix in place,
 * negates reflected columns and appends slack columns. Kept variables come first in the new
 * numbering and slacks follow from nstruct. opt_prepscale and opt_prepslackof work on that
 * finished layout, so they run after the slacks exist. Because A is changed in place, opt_reverse
 * has to undo the same steps afterwards.
 */
#include <cmath>
#include <cstdio>

#include "cpub/maxmin.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"

namespace {

constexpr const char *PROC = "opt_prepare";

bool is_linear(const optprob *p) {
  if (p->nlstruct) return false;
  if (p->qoend > p->qobeg) return false;
  // A null qcbeg means there are no quadratic constraints; otherwise one non-empty range is enough
  // to make the problem nonlinear.
  if (p->qcbeg)
    for (int i = 0; i < p->numcon; ++i)
      if (p->qcend[i] > p->qcbeg[i]) return false;
  return true;
}

/* A kept variable is reflected (x = d - x') when it has an upper bound only,
 * or both bounds with the upper one smaller in magnitude. */
bool reflected(int bk, double bl, double bu) {
  // The comparison is strict, so a tie such as [-4, 4] stays unreflected. The reverse mapping
  // repeats this test and must agree with it, or values would be mirrored wrongly.
  return bk == OPT_BK_UP || (opt_twosided(bk) && std::fabs(bu) < std::fabs(bl));
}

/* The shift d of a variable: x = d + x' or x = d - x'. */
double shift_of(int bk, double bl, double bu) {
  if (bk == OPT_BK_FX) return bl;
  if (bk == OPT_BK_FR) return 0.0;
  // Bounds [-10, 3] are reflected with d = 3, so x' = 3 - x runs over [0, 13]; bounds [2, 5] give
  // d = 2 and x' = x - 2 over [0, 3].
  return reflected(bk, bl, bu) ? bu : bl;
}

/* Running positions of the three column classes in bndsub. */
struct classpos {
  int one, two, fr;
};

}  // namespace

int opt_prepare(const optpar *par, optprob *p, optitrsol *itr, optbassol *bas, optprep **pq) {
  *pq = nullptr;
  OPTDAT_ASSERT(p->errhdl, PROC, p->a != nullptr && p->at != nullptr);
  memman *mm = p->memman;
  const int m = p->numcon, n = p->numvar;
  optprep *q = memman_callocn<optprep>(mm, 1);
  if (!q) return 1;
  *pq = q;
  // The record is already in *pq, so a later return of 1 leaves the caller holding a partly built
  // one.
  q->memman = mm;
  q->errhdl = p->errhdl;
  // m + 1 stands for no owner: restore_data takes a value below numcon as a constraint and numcon
  // itself as the objective.
  q->qowner = m + 1;

  const bool linear = is_linear(p);
  if (linear) q->probtype = OPT_PT_LP;
  if (!memman_alloc0(mm, &q->inew, m) || !memman_alloc0(mm, &q->iold, m) ||
      !memman_alloc0(mm, &q->jnew, n) || !memman_alloc0(mm, &q->jold, n))
    return 1;

  int r = 0;
  if (linear) r = opt_preparedual(par, p, itr, bas, q);
  if (r != 0 || itr->prosta != OPT_PRO_UNK || q->dual) return r;
  // With solveform 2 the primal form below is not built, even though no dual form was set up.
  if (linear && par->solveform == 2) return r;

  q->numcon = m;
  q->numvar = n;
  q->cc = p->cc;
  q->bkx = p->bkx;
  q->blx = p->blx;
  q->bux = p->bux;
  // These alias the result arrays, so later writes through xuser and yuser land in itr->xx and
  // itr->y.
  q->yuser = itr->y;
  q->xuser = itr->xx;

  /* removed constraints take their values now; kept ones are counted */
  int nslack = 0, nslackup = 0;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (bk == OPT_BK_FR) {
      // This multiplier makes cc + y zero, so a free constraint carries no bound dual.
      itr->y[i] = -p->cc[i];
      itr->skc[i] = OPT_SK_SUPBAS;
      if (bas) {
        bas->y[i] = -p->cc[i];
        bas->skc[i] = OPT_SK_BAS;
      }
      if (p->cc[i] != 0.0) q->numfreeobj += 1;
      continue;
    }
    q->rnumcon += 1;
    if (bk == OPT_BK_FX) {
      itr->xc[i] = p->blc[i];
      itr->skc[i] = OPT_SK_FIX;
      if (bas) {
        bas->xc[i] = p->blc[i];
        bas->skc[i] = OPT_SK_FIX;
      }
      continue;
    }
    nslack += 1;
    if (opt_twosided(bk)) nslackup += 1;
  }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    if (bk == OPT_BK_FX) {
      itr->xx[j] = p->blx[j];
      itr->skx[j] = OPT_SK_FIX;
      if (bas) {
        bas->xx[j] = p->blx[j];
        bas->skx[j] = OPT_SK_FIX;
      }
      continue;
    }
    q->nstruct += 1;
    if (bk == OPT_BK_FR) {
      q->nbfr += 1;
    } else {
      // nbnd includes the two-sided columns, so nbnd - nbup is the number of one-sided ones.
      q->nbnd += 1;
      if (opt_twosided(bk)) q->nbup += 1;
    }
    if (reflected(bk, p->blx[j], p->bux[j]))
      q->numupshift += 1;
    else if (opt_haslower(bk) && p->blx[j] != 0.0)
      q->numlowshift += 1;
  }
  // With 5 variables, one of them fixed, and 3 constraints, one free, one equality and one
  // inequality, nstruct is 4, rnumcon is 2, nslack is 1 and rnumvar is 5.
  q->rnumvar = q->nstruct + nslack;
  q->nbnd += nslack;
  q->nbup += nslackup;

  const int rnumcon = q->rnumcon, rnumvar = q->rnumvar, nbup = q->nbup;
  bool ok = memman_alloc0(mm, &q->bndsub, rnumvar);
  // c and b are accumulated with += and -= below, so they have to start at zero.
  ok = ok && memman_alloc0(mm, &q->c, rnumvar);
  ok = ok && memman_alloc0(mm, &q->b, rnumcon);
  ok = ok && memman_alloc0(mm, &q->bu, nbup);
  ok = ok && memman_alloc0(mm, &q->isk, rnumvar);
  ok = ok && memman_alloc0(mm, &q->iskup, nbup);
  ok = ok && memman_alloc0(mm, &q->ix, rnumvar);
  ok = ok && memman_alloc0(mm, &q->iy, rnumcon);
  ok = ok && memman_alloc0(mm, &q->iyu, nbup);
  ok = ok && memman_alloc0(mm, &q->is, rnumvar);
  ok = ok && memman_alloc0(mm, &q->isu, nbup);
  if (ok && q->probtype != OPT_PT_LP)
    ok = memman_alloc0(mm, &q->shiftsub, (int64_t)q->numlowshift + q->numupshift);
  if (!ok) return 1;
  q->cfix = p->cfix;

  spmat *a = p->a, *at = p->at;
  // The slacks are appended to A itself with one element each, so room for them is checked before
  // A is touched.
  if (a->maxnvec < rnumvar || spmat_getnfree(a) < nslack)
    OPTDAT_FATAL(q->errhdl, PROC, "A size freespc: %d", spmat_getnfree(a));

  /* maps; removed free constraints are parked behind the kept rows (cc != 0)
   * or from the end downwards (cc = 0) */
  {
    // Take 5 constraints where 1 and 3 are free and only 1 of those has a cost. Rows 0, 2, 4
    // become 0, 1, 2, row 1 becomes 3 and row 3 becomes 4. ta and ti then meet at 4, which shows
    // the map is a permutation.
    int kept = 0, ta = rnumcon, ti = m;
    for (int i = 0; i < m; ++i)
      if (p->bkc[i] != OPT_BK_FR) q->inew[i] = kept++;
    if (kept != rnumcon) OPTDAT_FATAL(q->errhdl, PROC, "%s", "");
    for (int i = 0; i < m; ++i)
      if (p->bkc[i] == OPT_BK_FR) q->inew[i] = p->cc[i] != 0.0 ? ta++ : --ti;
    if (ta != ti) OPTDAT_FATAL(q->errhdl, PROC, "ta!=ti");
    for (int i = 0; i < m; ++i) q->iold[q->inew[i]] = i;
    int nk = 0, nf = q->nstruct;
    // Fixed variables go behind the kept ones, so jnew[j] >= nstruct identifies a fixed variable
    // from here on.
    for (int j = 0; j < n; ++j) q->jnew[j] = p->bkx[j] == OPT_BK_FX ? nf++ : nk++;
    for (int j = 0; j < n; ++j) q->jold[q->jnew[j]] = j;
    if (q->shiftsub) {
      int nl = 0, nu = q->numlowshift;
      for (int j = 0; j < n; ++j) {
        const int bk = p->bkx[j];
        if (bk == OPT_BK_FX) continue;
        // These tests must match the counting loop above, since its totals sized shiftsub and
        // placed the reflected part after the lower shifts.
        if (reflected(bk, p->blx[j], p->bux[j]))
          q->shiftsub[nu++] = j;
        else if (opt_haslower(bk) && p->blx[j] != 0.0)
          q->shiftsub[nl++] = j;
      }
      if (nl != q->numlowshift || nu != q->numlowshift + q->numupshift)
        OPTDAT_FATAL(q->errhdl, PROC, "%s", "");
    }
  }

  /* shifts into cfix, c and b; classes into bndsub */
  classpos pos{0, q->nbnd - nbup, q->nbnd};
  // bndsub holds one-sided columns, then two-sided, then free ones. With nbnd 5 and nbup 2 they
  // start at 0, 3 and 5, and bu[k] belongs to bndsub[3 + k]. Fixed variables pass through the loop
  // too, which is how their contribution survives in cfix and b.
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    const bool kept = bk != OPT_BK_FX;
    const int v = q->jnew[j];
    const double d = shift_of(bk, p->blx[j], p->bux[j]), cj = p->c[j];
    q->cfix += d * cj;
    if (kept) q->c[v] += cj;
    q->xuser[j] = d;
    if (kept) {
      if (opt_twosided(bk)) {
        q->bu[pos.two - (q->nbnd - nbup)] = p->bux[j] - p->blx[j];
        q->bndsub[pos.two++] = v;
      } else if (bk == OPT_BK_FR) {
        q->bndsub[pos.fr++] = v;
      } else {
        q->bndsub[pos.one++] = v;
      }
    }
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      const double aij = a->val[k];
      // A free constraint has no row, so its weighted activity moves into the objective. In a kept
      // row the shift goes to the right-hand side: aij = 2 and d = 3 lower b by 6. Both cases need
      // the original sign of aij, so this runs before any column is negated.
      if (p->bkc[i] == OPT_BK_FR) {
        q->cfix += p->cc[i] * aij * d;
        if (kept) q->c[v] += aij * p->cc[i];
      } else {
        q->b[q->inew[i]] -= aij * d;
      }
    }
  }

  if (!spmat_compress(a, at, q->nstruct, rnumcon, q->jnew, q->inew, &q->acomp)) return 1;
  // Set only after compression succeeded, because opt_reverse takes these two pointers as the sign
  // that there is a matrix to restore.
  q->a = a;
  q->at = at;

  // A nonzero r is not returned at once: the reflection and slack steps still run, since
  // restore_data undoes them whenever a and at are set.
  if (!linear) r = opt_nlpsetup(p, q, itr);

  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    if (bk == OPT_BK_FX || !reflected(bk, p->blx[j], p->bux[j])) continue;
    q->c[q->jnew[j]] = -q->c[q->jnew[j]];
    spmat_vecscale(-1.0, a, q->jnew[j]);
  }

  /* slack columns, numbered from nstruct in constraint order */
  spmat_putnvec(a, rnumvar);
  int col = q->nstruct;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (bk == OPT_BK_FR) continue;
    const int row = q->inew[i];
    const double lo = p->blc[i], up = p->buc[i], cci = p->cc[i];
    double v, sigma;
    // The row becomes a'x + sigma s = b. For 2 <= a'x <= 10, v = 2 and sigma = -1, so b rises by 2
    // and s = a'x - 2 has upper bound 8. For -10 <= a'x <= 4, v = -4 and sigma = 1, so b rises by
    // 4 and s = 4 - a'x has upper bound 14.
    if (bk == OPT_BK_FX || (opt_twosided(bk) && std::fabs(up) >= std::fabs(lo)) ||
        bk == OPT_BK_LO || bk == OPT_BK_LI) {
      v = lo;
      sigma = -1.0;
    } else if (opt_twosided(bk) || bk == OPT_BK_UP) {
      v = -up;
      sigma = 1.0;
    } else {
      OPTDAT_FATAL(q->errhdl, PROC, "Unknown row bound key");
    }
    q->cfix += v * (-sigma * cci);
    q->b[row] -= v * sigma;
    // An equality row needs no slack, and col must not advance for it.
    if (bk == OPT_BK_FX) continue;
    q->c[col] = -sigma * cci;
    if (!spmat_vresize(a, col, 1)) {
      printf("\nmaxnvec=%d", spmat_getnvec(a));
      printf("\nCould not resize=%d", col);
      fflush(stdout); /* before the report on the error stream */
      OPTDAT_FATAL(q->errhdl, PROC, "Out of internal space");
    }
    if (spmat_getveclen(a, col, nullptr) != 1) OPTDAT_FATAL(q->errhdl, PROC, "nz!=1");
    a->sub[a->ptrb[col]] = row;
    a->val[a->ptrb[col]] = sigma;
    if (opt_twosided(bk)) {
      q->bu[pos.two - (q->nbnd - nbup)] = up - lo;
      q->bndsub[pos.two++] = col;
    } else {
      q->bndsub[pos.one++] = col;
    }
    ++col;
  }

  const bool nlp = q->probtype >= OPT_PT_QCQP && r == 0;
  if (nlp && q->objscale) {
    opt_prepscale(q);
    /* the host weighs a weighted free constraint by minus its multiplier:
     * -cc_i objscale, as its gradient in the objective */
    for (int t = rnumcon; t < rnumcon + q->numfreeobj; ++t)
      q->yuser[q->iold[t]] = -p->cc[q->iold[t]] * q->objscale[0];
  }
  // The transpose is rebuilt because the sign changes and slack columns were made in a alone.
  spmat_transpose(a, nullptr, 0, 0, &q->at);
  if (nlp && q->slackof) opt_prepslackof(p, q);
  return r;
}

// Scales down by s, the root of the largest entry of b, bu and c, once s reaches 100. A largest
// entry of 1e6 gives s = 1000. Row and objective factors are divided by s and column factors
// multiplied by it, so their products, and with them the scaled A and structural costs, stay as
// they were.
void opt_prepscale(optprep *q) {
  double big = 0.0;
  for (int r = 0; r < q->rnumcon; ++r) big = maxmin_rmax(big, std::fabs(q->b[r]));
  for (int k = 0; k < q->nbup; ++k) big = maxmin_rmax(big, std::fabs(q->bu[k]));
  for (int j = 0; j < q->rnumvar; ++j) big = maxmin_rmax(big, std::fabs(q->c[j]));
  const double s = std::sqrt(big);
  if (s < 100.0) return;
  q->objscale[0] /= s;
  q->cfix *= q->objscale[0];
  for (int r = 0; r < q->rnumcon; ++r) {
    q->b[r] /= s;
    q->rowscale[r] /= s;
  }
  for (int j = 0; j < q->nstruct; ++j) q->colscale[j] *= s;
  const int first = q->nbnd - q->nbup;
  // The bounds take the full updated factors rather than s, so this loop must follow the updates
  // of rowscale and colscale.
  for (int k = 0; k < q->nbup; ++k) {
    const int v = q->bndsub[first + k];
    if (v < q->nstruct) {
      q->bu[k] /= std::fabs(q->colscale[v]);
    } else {
      OPTDAT_ASSERT(q->errhdl, "opt_prepare", spmat_getveclen(q->a, v, nullptr) == 1);
      const int r = q->a->sub[q->a->ptrb[v]];
      q->bu[k] *= std::fabs(q->rowscale[r]);
    }
  }
}

// Records the slack column of each one-sided row; rnumvar marks a row without one. With nstruct 4
// and kept rows of kind upper, equality, ranged and lower, slackof becomes 4, 7, 7, 6. Ranged rows
// still advance col, to stay in step with the numbering in opt_prepare.
void opt_prepslackof(const optprob *p, optprep *q) {
  for (int r = 0; r < q->rnumcon; ++r) q->slackof[r] = q->rnumvar;
  int col = q->nstruct;
  for (int i = 0; i < p->numcon; ++i) {
    const int bk = p->bkc[i];
    if (bk == OPT_BK_FR || bk == OPT_BK_FX) continue;
    if (!opt_twosided(bk)) q->slackof[q->inew[i]] = col;
    ++col;
  }
}
