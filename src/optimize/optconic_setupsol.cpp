/* The internal solution back in the task form, and the task-form A back
 * in the private copy.
 *
 * The internal dual reads c' - A''y' - E'yu = s' with E the rows of the
 * upper bounds and of the fixings, su = -yu.  A shifted variable (x = l +
 * x') has slx - sux = s' + yu and snx = y' of its copy row; a reflected
 * one (x = u - x') the same with the sides swapped; a fixed variable gets
 * the split of sigma c - A'y, a fixed cone member also its share of the
 * fixed part that stands for it. */
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "optimize/optconic_int.h"

namespace {

/* slx - sux = d, split by its sign; a task key FX stays KRV_SK_FIX. */
void splitdual(double d, int bk, int32_t *sk, double *sl, double *su) {
  // A zero d goes to the lower side; d = -3 gives su = 3 and KRV_SK_UPR. A variable fixed only by
  // nearly equal bounds keeps the side chosen here.
  if (d < 0.0) {
    *su = -d;
    *sl = 0.0;
    *sk = KRV_SK_UPR;
  } else {
    *sl = d;
    *su = 0.0;
    *sk = KRV_SK_LOW;
  }
  if (bk == OPT_BK_FX) *sk = KRV_SK_FIX;
}

/* Both bounds active: the smaller side is taken off the larger. */
void bothactive(int32_t *sk, double *sl, double *su) {
  // The difference sl - su is kept, so the dual equation still holds: 5 and 2 become 3 and 0 with
  // KRV_SK_LOW.
  if (*sl < *su) {
    *sk = KRV_SK_UPR;
    *su -= *sl;
    *sl = 0.0;
  } else {
    *sk = KRV_SK_LOW;
    *sl -= *su;
    *su = 0.0;
  }
}

}  // namespace

// Bounds, keys and cones must be those given to conic_setup, because rows, slacks and columns are
// renumbered here by the same rules. A null p leaves the outputs untouched. The work array of p is
// overwritten.
void conic_setupsol(errhdl *eh, int numcon, int numvar, int numcone, const double *cc,
                    const double *c, const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    const int32_t *conebeg, const int32_t *coneend, const int32_t *conetype,
                    const int32_t *conesub, int32_t *prosta, int32_t *solsta, int32_t *skc,
                    int32_t *skx, int32_t *skn, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, double *snx, const conicprob *p) {
  if (!p) return;
  const int m = numcon, n = numvar, nv = p->numvar, nkc = p->numkeptcon, nkv = p->numkeptvar;
  const int nbup = p->numbup, ncopy = p->numcon - nkc;
  *prosta = p->prosta;
  *solsta = p->solsta;
  const bool cert = p->prosta == KRV_PRO_STA_PRIM_INFEAS || p->prosta == KRV_PRO_STA_DUAL_INFEAS ||
                    p->prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS;
  // An infeasibility certificate is a ray, not a point, so the constant terms, bounds and costs,
  // drop out through sigma = 0.
  const double sigma = cert ? 0.0 : 1.0;
  SYS_ASSERT(eh, p->numslack <= m);
  for (int j = 0; j < n; ++j) snx[j] = 0.0;

  /* 2: upper-bound index of every two-sided internal column */
  int32_t *upidx = p->work;
  // The first table needs nv entries and is later reused for kept columns; this one begins after
  // it.
  int32_t *colmap = p->work + std::max(nv, n);
  for (int k = 0; k < nv; ++k) upidx[k] = -1;
  const int bupbase = p->numblo - nbup;
  for (int u = 0; u < nbup; ++u) {
    const int k = p->bset[bupbase + u];
    if (k < 0 || k >= nv) SYS_FATAL(eh, "p=%d j=%d pos=%d\n", u, k, bupbase + u);
    // Position u in the two-sided segment is also the index into skup and yu.
    upidx[k] = u;
  }
  const double *xi = p->x, *si = p->s, *yi = p->y, *yu = p->yu;
  auto upactive = [&](int u) { return p->skup[u] == KRV_SK_LOW; };

  /* 3: constraints */
  const int slack0 = nkv + ncopy;
  for (int i = 0, kr = 0, sl = 0; i < m; ++i) {
    if (bkc[i] == OPT_BK_FR) {
      skc[i] = KRV_SK_SUPBAS;
      // With this y, cc + y is zero, as a row without bounds needs zero slc and suc. Its activity
      // is summed from the stored entries in step 8.
      y[i] = -sigma * cc[i];
      xc[i] = 0.0;
      slc[i] = suc[i] = 0.0;
      continue;
    }
    const int k = kr++;
    y[i] = yi[k];
    if (bkc[i] == OPT_BK_FX) {
      skc[i] = KRV_SK_FIX;
      // Only a starting value: the kept columns add to it in step 7 and the fixed ones in step 8.
      xc[i] = 0.0;
      const double d = sigma * cc[i] + y[i];
      slc[i] = std::max(0.0, d);
      suc[i] = std::max(0.0, -d);
      continue;
    }
    const int s = slack0 + sl++;
    const int kind = conic_sidekind(opt_haslower(bkc[i]), opt_hasupper(bkc[i]), blc[i], buc[i]);
    skc[i] = p->skx[s];
    if (kind == CK_LO) {
      xc[i] = sigma * blc[i] + xi[s];
      slc[i] = sigma * cc[i] + y[i];
      suc[i] = 0.0;
    } else if (kind == CK_UP) {
      // The slack of a reflected row is at its lower bound when the activity is at its upper
      // bound.
      if (skc[i] == KRV_SK_LOW) skc[i] = KRV_SK_UPR;
      xc[i] = sigma * buc[i] - xi[s];
      slc[i] = 0.0;
      suc[i] = -(sigma * cc[i] + y[i]);
    } else {
      const int u = upidx[s];
      if (u < 0 || p->bset[bupbase + u] != s) SYS_FATAL(eh, "p=%d j=%d pos=%d\n", u, s, i);
      const bool refl = kind == CK_BOTHU;
      if (refl) {
        xc[i] = sigma * buc[i] - xi[s];
        // Reflection swaps the sides: the slack's own dual belongs to the upper bound, and -yu of
        // its range bound to the lower.
        slc[i] = -yu[u];
        suc[i] = si[s];
      } else {
        xc[i] = sigma * blc[i] + xi[s];
        slc[i] = si[s];
        suc[i] = -yu[u];
      }
      if (skc[i] == KRV_SK_SUPBAS && upactive(u)) skc[i] = KRV_SK_UPR;
      // bothactive picks the status from duals already in task terms, so the swap for reflected
      // rows must not follow it.
      if (p->skx[s] == KRV_SK_LOW && upactive(u))
        bothactive(&skc[i], &slc[i], &suc[i]);
      else if (refl && skc[i] == KRV_SK_LOW)
        skc[i] = KRV_SK_UPR;
      else if (refl && skc[i] == KRV_SK_UPR)
        skc[i] = KRV_SK_LOW;
    }
  }

  /* 4, 5: variables */
  for (int j = 0, kv = 0; j < n; ++j) colmap[j] = conic_isfixed(bkx[j], blx[j], bux[j]) ? -1 : kv++;
  for (int j = 0; j < n; ++j) {
    const int kind = conic_kind(p, bkx, blx, bux, j), k = colmap[j];
    switch (kind) {
      case CK_FIX:
      case CK_CFIX:
        skx[j] = KRV_SK_FIX;
        xx[j] = sigma * blx[j];
        // slx serves as the sum of A'y for this column until step 9 splits it.
        slx[j] = sux[j] = 0.0;
        break;
      case CK_LO:
      case CK_CLO:
        skx[j] = p->skx[k];
        xx[j] = sigma * blx[j] + xi[k];
        // The variable's own column is used even when it has a copy; the copy only supplies snx.
        slx[j] = si[k];
        sux[j] = 0.0;
        break;
      case CK_UP:
      case CK_CUP:
        skx[j] = p->skx[k] == KRV_SK_LOW ? KRV_SK_UPR : p->skx[k];
        xx[j] = sigma * bux[j] - xi[k];
        slx[j] = 0.0;
        sux[j] = si[k];
        break;
      case CK_BOTHL:
      case CK_CBOTHL:
      case CK_BOTHU:
      case CK_CBOTHU: {
        const int u = upidx[k];
        SYS_ASSERT(eh, u >= 0);
        const bool refl = conic_reflected(kind);
        skx[j] = p->skx[k];
        if (refl) {
          xx[j] = sigma * bux[j] - xi[k];
          slx[j] = -yu[u];
          sux[j] = si[k];
        } else {
          xx[j] = sigma * blx[j] + xi[k];
          slx[j] = si[k];
          sux[j] = -yu[u];
        }
        if (p->skx[k] == KRV_SK_SUPBAS && upactive(u)) skx[j] = KRV_SK_UPR;
        if (refl) {
          if (skx[j] == KRV_SK_LOW)
            skx[j] = KRV_SK_UPR;
          else if (skx[j] == KRV_SK_UPR)
            skx[j] = KRV_SK_LOW;
        }
        // The internal status is tested, as skx[j] may have been changed above; the result
        // overrides the swapped status.
        if (p->skx[k] == KRV_SK_LOW && upactive(u)) bothactive(&skx[j], &slx[j], &sux[j]);
        break;
      }
      case CK_FREE:
      case CK_CONE:
        skx[j] = KRV_SK_SUPBAS;
        xx[j] = xi[k];
        // The bounds carry no dual here; for a cone member it goes to snx in step 10.
        slx[j] = sux[j] = 0.0;
        break;
      default:
        SYS_FATAL(eh, "markj[%d]=%d\n", j, kind);
    }
  }

  /* 6, 7: activities of the FX rows from the kept columns */
  int32_t *invcol = upidx;
  // This overwrites upidx, which must not be read from here on.
  for (int j = 0; j < n; ++j)
    if (colmap[j] >= 0) invcol[colmap[j]] = j;
  const spmat *at = p->at;
  for (int i = 0, kr = 0; i < m; ++i) {
    if (bkc[i] == OPT_BK_FR) continue;
    const int r = kr++;
    if (bkc[i] != OPT_BK_FX) continue;
    for (int q = at->ptrb[r]; q < at->ptre[r]; ++q) {
      const int k = at->sub[q];
      if (k >= nkv) continue;
      const int j = invcol[k];
      const double f = conic_reflected(conic_kind(p, bkx, blx, bux, j)) ? -1.0 : 1.0;
      // xx is already the task value, so only the sign of a reflected column has to be undone.
      xc[i] += f * at->val[q] * xx[j];
    }
  }
  /* 8: stored entries */
  for (int g = 0; g < p->numgar; ++g) {
    const int i = p->garsub[g], j = p->garvar[g];
    if (bkc[i] == OPT_BK_FR || bkc[i] == OPT_BK_FX) xc[i] += xx[j] * p->garval[g];
    // This needs y of all rows, the free ones included, so it comes after step 3.
    if (colmap[j] < 0) slx[j] += y[i] * p->garval[g];
  }
  /* 9: fixed variables */
  for (int j = 0; j < n; ++j)
    if (colmap[j] < 0) splitdual(sigma * c[j] - slx[j], bkx[j], &skx[j], &slx[j], &sux[j]);

  /* 10: cones */
  for (int k = 0; k < numcone; ++k) skn[k] = 0;
  const int nfx = p->numbfx, part0 = nv - nfx;
  const int partbase = slack0 + p->numslack;
  auto fixidx = [&](int h) {
    const int t = h - partbase;
    if (t < 0 || t >= nfx || p->bset[part0 + t] != h)
      SYS_FATAL(eh, "k=%d rnumcone=%d conemap=%d", h, p->numcone, t);
    // Turns a part's column into its index in bnd and yu, which lies behind the nbup ranges: with
    // nbup = 2 the second part has index 3.
    return nbup + t;
  };
  auto copyrow = [&](int j) { return nkc + p->conemap[j] - 1; };
  auto conedual = [&](int j) {
    const int kind = p->markj[j];
    if (kind == CK_CONE) {
      snx[j] = si[colmap[j]];
    } else {
      SYS_ASSERT(eh, p->conemap[j] > 0);
      // The copy has no cost and the single entry -1 in its row, so its dual equation gives s = y
      // of that row.
      snx[j] = yi[copyrow(j)];
    }
  };
  for (int k = 0, r = 0; k < numcone; ++k) {
    const int b = conebeg[k], e = coneend[k];
    // Empty cones were not numbered in the set-up, so r must not advance for them.
    if (e <= b) continue;
    SYS_ASSERT(eh, r < p->numcone);
    skn[k] = p->skn[r];
    const int hp = p->conepair[2 * r], tp = p->conepair[2 * r + 1];
    int first = 0;
    if (conetype[k] == KRV_CT_QUAD) {
      // If the head is not fixed, first stays 0 and the loop below treats it like any other
      // member.
      if (hp != nv) {
        const int h = conesub[b];
        snx[h] = si[hp];
        // slx - sux gives back the value split in step 9. A part has no cost and no entry in A',
        // hence yu = -s, and adding yu takes the cone dual off the bound duals.
        splitdual(slx[h] - sux[h] + yu[fixidx(hp)], bkx[h], &skx[h], &slx[h], &sux[h]);
        first = 1;
      }
    } else if (conetype[k] == KRV_CT_RQUAD) {
      const int j1 = conesub[b], j2 = conesub[b + 1];
      first = 2;
      double extra[2] = {0.0, 0.0};
      const bool f1 = p->markj[j1] == CK_CFIX, f2 = p->markj[j2] == CK_CFIX;
      if (f1 && f2) {
        const double l1 = std::max(blx[j1], 1e-12), l2 = std::max(blx[j2], 1e-12);
        // The factors are the derivatives of sqrt(2 l1 l2) by l1 and l2. Heads 2 and 4 give 1 and
        // 0.5, so 2 snx1 snx2 equals the square of the part's dual. The floor 1e-12 avoids a
        // division by zero.
        snx[j1] = std::sqrt(l2 / (2.0 * l1)) * si[hp];
        snx[j2] = std::sqrt(l1 / (2.0 * l2)) * si[hp];
        extra[0] = -snx[j1];
        extra[1] = -snx[j2];
      } else if (f1 || f2) {
        const int fi = fixidx(hp);
        snx[f1 ? j1 : j2] = si[hp];
        extra[f1 ? 0 : 1] = yu[fi];
      }
      for (int h = 0; h < 2; ++h) {
        const int j = conesub[b + h];
        if (p->markj[j] == CK_CFIX) {
          splitdual(slx[j] - sux[j] + extra[h], bkx[j], &skx[j], &slx[j], &sux[j]);
        } else if (p->markj[j] == CK_CONE) {
          skx[j] = KRV_SK_SUPBAS;
          slx[j] = sux[j] = 0.0;
          snx[j] = si[colmap[j]];
        } else {
          if (p->conemap[j] <= 0) {
            if (h == 0)
              SYS_FATAL(eh, "conemap[%d]: %d j: %d markj: %d", j, p->conemap[j], j, p->markj[j]);
            SYS_ASSERT(eh, false);
          }
          snx[j] = yi[copyrow(j)];
        }
      }
    } else {
      SYS_FATAL(eh, "Unknown cone type");
    }
    double sg = 0.0, yg = 0.0, vg = 0.0;
    if (tp != nv) {
      const int gi = fixidx(tp);
      sg = si[tp];
      yg = yu[gi];
      vg = p->bnd[gi];
    }
    for (int q = b + first; q < e; ++q) {
      const int j = conesub[q];
      if (p->markj[j] == CK_CFIX) {
        double d = slx[j] - sux[j];
        if (tp != nv) {
          // Each fixed member gets the share of its value in the norm: 3 and 4 with vg = 5 take
          // 0.6 and 0.8 of both duals. vg is positive, since a part exists only for a squared sum
          // above CONIC_EPS.
          snx[j] = sg * blx[j] / vg;
          d += yg * blx[j] / vg;
        } else {
          // No part was made because the fixed values are all close to zero.
          snx[j] = 0.0;
        }
        splitdual(d, bkx[j], &skx[j], &slx[j], &sux[j]);
      } else {
        conedual(j);
      }
    }
    ++r;
  }
}

void conic_invsetup(memman *mm, errhdl *eh, int numcon, int numvar, const int32_t *bkc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    conicprob **prob) {
  conicprob *p = *prob;
  if (!p) return;
  // The failing returns of conic_setup come before it writes to a, so for an incomplete record a
  // still has its task form and only the memory is released.
  if (p->complete) {
    const int m = numcon, n = numvar, nkv = p->numkeptvar;
    spmat *a = p->acopy;
    const spmat *at = p->at;
    spmat_clear(a);
    spmat_putnvec(a, n);
    spmat_putvlen(a, m);
    int32_t *pos = p->work, *invcol = p->work + n;
    for (int j = 0, kv = 0; j < n; ++j) {
      pos[j] = 0;
      if (!conic_isfixed(bkx[j], blx[j], bux[j])) invcol[kv++] = j;
    }
    for (int r = 0; r < p->numkeptcon; ++r)
      for (int q = at->ptrb[r]; q < at->ptre[r]; ++q)
        if (at->sub[q] < nkv) ++pos[invcol[at->sub[q]]];
    for (int g = 0; g < p->numgar; ++g) ++pos[p->garvar[g]];
    for (int j = 0; j < n; ++j) {
      if (!spmat_vresize(a, j, pos[j])) SYS_FATAL(eh, "ptr[%d]=%d", j, pos[j]);
      pos[j] = a->ptrb[j];
    }
    // Going through the rows in ascending order leaves each column sorted by row, which the
    // insertion below relies on.
    for (int i = 0, r = 0; i < m; ++i) {
      if (bkc[i] == OPT_BK_FR) continue;
      for (int q = at->ptrb[r]; q < at->ptre[r]; ++q) {
        if (at->sub[q] >= nkv) continue;
        const int j = invcol[at->sub[q]];
        a->sub[pos[j]] = i;
        a->val[pos[j]++] = at->val[q];
      }
      ++r;
    }
    for (int j = 0; j < n; ++j)
      if (pos[j] > a->ptrb[j] && conic_reflected(conic_kind(p, bkx, blx, bux, j)))
        spmat_vecscale(-1.0, a, j);
    /* stored entries go in by row, so that ascending columns come back as
     * they were */
    for (int g = 0; g < p->numgar; ++g) {
      const int j = p->garvar[g], i = p->garsub[g];
      int q = pos[j]++;
      // Larger row numbers move up one place: a column with rows 1 and 4 takes stored row 2 as 1,
      // 2, 4.
      for (; q > a->ptrb[j] && a->sub[q - 1] > i; --q) {
        a->sub[q] = a->sub[q - 1];
        a->val[q] = a->val[q - 1];
      }
      a->sub[q] = i;
      a->val[q] = p->garval[g];
    }
  }
  // Without newa, p->a is the caller's own matrix and must survive.
  if (p->newa) spmat_free(&p->a);
  spmat_free(&p->at);
  for (int32_t **v : {&p->bset, &p->coneb, &p->conetype, &p->conesub, &p->skx, &p->skup,
                      &p->skn, &p->garsub, &p->garvar, &p->conemap, &p->conepair, &p->markj,
                      &p->work})
    memman_freep(mm, v);
  for (double **v : {&p->c, &p->b, &p->bnd, &p->x, &p->xu, &p->y, &p->yu, &p->s, &p->su,
                     &p->garval})
    memman_freep(mm, v);
  memman_freep(mm, prob);
}
