/* The internal conic problem from the task form.  The kinds are decided
 * first (rows, variables, cones), which fixes every count; then the
 * record is allocated and A' built by rows, its column copy by transposing,
 * and the shifts fold the bounds into b' and cfix'. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "optimize/optconic_int.h"

namespace {

/* Work of one set-up, released on every path. */
struct setupwork {
  int32_t *rowmap;  /* rowmap[m]: kept row number, -1 dropped */
  int32_t *colmap;  /* colmap[n]: kept column number, -1 fixed */
  int32_t *markj;   /* markj[n]: kinds; moves into the record with cones */
  int32_t *conemap; /* conemap[n]: copy numbers; moves into the record */
  int32_t *pos;     /* pos[internal numcon]: fill position of each row of A' */
  int32_t *copyof;  /* copyof[copies]: task variable of each copy */
};

bool isrow_twosided(int bk) { return bk != OPT_BK_FX && opt_twosided(bk); }

/* Kind of a cone member that is not fixed, counted into the sizes. */
int countmember(conicprob *p, int32_t *conemap, int32_t *ncopy, int bk, double l, double u,
                int j, bool head) {
  // A member with a bound stays outside the cone as an ordinary bounded variable, and a new copy
  // column takes its place inside. Copy numbers start at 1 so that 0 in conemap can mean no copy.
  // A head with only a lower bound of 0 loses that bound and enters itself; with a lower bound of
  // 1 it becomes CK_CLO and gets a copy.
  const int k = conic_memberkind(bk, l, u, head);
  if (k != CK_CONE) {
    conemap[j] = ++*ncopy;
    ++p->numblo;
    if (conic_twosidedkind(k)) ++p->numbup;
  }
  // One column enters the cone either way, the variable itself or its copy.
  ++p->numconevar;
  return k;
}

}  // namespace

// Returns 0 when the record is complete and 1 on failed allocation or excessive size. After the
// record is allocated, *prob holds it even on failure, and conic_invsetup must release it. The
// matrix a stays the caller's but may be used as storage for A' by columns, so its task-form
// content is gone until conic_invsetup has run.
int conic_setup(memman *mm, errhdl *eh, const conicpar *par, double cfix, int numcon,
                int numvar, int numcone, const double *cc, const double *c, spmat *a,
                const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                const double *blx, const double *bux, const int32_t *conebeg,
                const int32_t *coneend, const int32_t *conetype, const int32_t *conesub,
                conicprob **prob) {
  const int m = numcon, n = numvar;
  setupwork w{};
  bool ok = memman_alloc0(mm, &w.rowmap, m);
  ok = ok && memman_alloc0(mm, &w.colmap, n);
  ok = ok && memman_alloc0(mm, &w.markj, n);
  if (numcone > 0) ok = ok && memman_alloc0(mm, &w.conemap, n);
  conicprob *p = ok ? memman_callocn<conicprob>(mm, 1) : nullptr;
  // Arrays that have moved into the record are nulled in w beforehand, so this releases only what
  // is still owned here.
  auto release = [&](int r) {
    memman_freep(mm, &w.rowmap);
    memman_freep(mm, &w.colmap);
    memman_freep(mm, &w.markj);
    memman_freep(mm, &w.conemap);
    memman_freep(mm, &w.pos);
    memman_freep(mm, &w.copyof);
    return r;
  };
  if (!p) return release(1);
  *prob = p;
  p->acopy = a;
  int32_t *markj = w.markj, *colmap = w.colmap, *rowmap = w.rowmap, *conemap = w.conemap;

  /* 1: cone members */
  for (int k = 0; k < numcone; ++k)
    for (int q = conebeg[k]; q < coneend[k]; ++q) markj[conesub[q]] = CK_IN;

  /* 2: rows */
  int nkc = 0, nslack = 0;
  // Free rows are dropped and FX rows need no slack. Any other row gets one slack with lower bound
  // zero, counted in numblo, and a two-sided row is counted in numbup as well, so numblo includes
  // the two-sided ones.
  for (int i = 0; i < m; ++i) {
    if (bkc[i] == OPT_BK_FR) {
      rowmap[i] = -1;
      continue;
    }
    rowmap[i] = nkc++;
    if (bkc[i] == OPT_BK_FX) continue;
    ++nslack;
    ++p->numblo;
    if (isrow_twosided(bkc[i])) ++p->numbup;
  }

  /* 3: variables */
  int nkv = 0;
  // Kept variables are numbered in task order. The solution mapping and the rebuild of a repeat
  // this numbering from the same conic_isfixed test, so the tests must stay identical.
  for (int j = 0; j < n; ++j) {
    const bool incone = markj[j] == CK_IN;
    if (conic_isfixed(bkx[j], blx[j], bux[j])) {
      colmap[j] = -1;
      markj[j] = incone ? CK_CFIX : CK_FIX;
      continue;
    }
    colmap[j] = nkv++;
    // The kind of a member depends on whether it is a head, so it is settled in the cone pass; its
    // column number is already given.
    if (incone) continue;
    markj[j] = conic_outkind(bkx[j], blx[j], bux[j]);
    if (markj[j] == CK_FREE) {
      ++p->numbfr;
    } else {
      ++p->numblo;
      if (conic_twosidedkind(markj[j])) ++p->numbup;
    }
  }

  /* 4: cones */
  int32_t ncopy = 0;
  for (int k = 0; k < numcone; ++k) {
    const int b = conebeg[k], e = coneend[k];
    if (e <= b) continue;
    ++p->numcone;
    int first = 1;
    if (conetype[k] == KRV_CT_RQUAD) {
      SYS_ASSERT(eh, e - b >= 2);
      const int j1 = conesub[b], j2 = conesub[b + 1];
      first = 2;
      // With both heads constant, 2 x1 x2 >= |tail|^2 is a plain quadratic cone with a constant
      // head, so one fixed part replaces the two.
      if (markj[j1] == CK_CFIX && markj[j2] == CK_CFIX) {
        ++p->numbfx;
      } else {
        for (int j : {j1, j2}) {
          if (markj[j] == CK_CFIX)
            ++p->numbfx;
          else
            markj[j] = countmember(p, conemap, &ncopy, bkx[j], blx[j], bux[j], j, true);
        }
      }
    } else if (conetype[k] == KRV_CT_QUAD) {
      const int h = conesub[b];
      if (markj[h] == CK_CFIX)
        ++p->numbfx;
      else
        markj[h] = countmember(p, conemap, &ncopy, bkx[h], blx[h], bux[h], h, true);
    } else {
      SYS_FATAL(eh, "Unknown cone type");
    }
    bool anyfixed = false;
    double sum = 0.0;
    for (int q = b + first; q < e; ++q) {
      const int j = conesub[q];
      if (markj[j] == CK_CFIX) {
        anyfixed = true;
        sum += blx[j] * blx[j];
      } else {
        markj[j] = countmember(p, conemap, &ncopy, bkx[j], blx[j], bux[j], j, false);
      }
    }
    // All fixed tail members share one part holding their norm. Fixed values 3 and 4 give sum 25
    // and one part. The test is on the squared sum and must match the one in step 13, or the part
    // counts disagree.
    if (anyfixed && sum > CONIC_EPS) ++p->numbfx;
  }

  /* sizes beyond 32 bits are refused like a failed allocation */
  const int64_t nc64 = (int64_t)nkc + ncopy;
  // Columns run kept variables, copies, slacks, fixed parts. With 3 kept, 1 copy, 2 slacks and 1
  // part they are 0-2, 3, 4-5 and 6. Rows run kept rows, then one per copy.
  const int64_t nv64 = (int64_t)nkv + ncopy + nslack + p->numbfx;
  // The work array later holds two index tables in the mapping back and two more in the rebuild of
  // a, hence the sum of two lengths.
  const int64_t worklen = std::max<int64_t>((int64_t)std::max(m, n) + std::max<int64_t>(nv64, n), nc64);
  if (worklen > INT32_MAX || nv64 + p->numbfx > INT32_MAX) return release(1);
  const int nc = (int)nc64, nv = (int)nv64;
  const int nbup = p->numbup, nfx = p->numbfx, ncone = p->numcone;
  p->numcon = nc;
  p->numvar = nv;
  p->numkeptcon = nkc;
  p->numkeptvar = nkv;
  p->numslack = nslack;
  p->worklen = (int32_t)worklen;

  /* 5: the record's arrays */
  ok = memman_alloc0(mm, &p->bset, nv) && memman_alloc0(mm, &p->c, nv) &&
       memman_alloc0(mm, &p->b, nc) && memman_alloc0(mm, &p->bnd, nbup + nfx) &&
       memman_alloc0(mm, &p->coneb, ncone + 1) && memman_alloc0(mm, &p->conetype, ncone) &&
       memman_alloc0(mm, &p->conesub, p->numconevar + nfx) && memman_alloc0(mm, &p->skx, nv) &&
       memman_alloc0(mm, &p->skup, nbup) && memman_alloc0(mm, &p->skn, ncone) &&
       memman_alloc0(mm, &p->x, nv) && memman_alloc0(mm, &p->xu, nbup) &&
       memman_alloc0(mm, &p->y, nc) && memman_alloc0(mm, &p->yu, nbup + nfx) &&
       memman_alloc0(mm, &p->s, nv) && memman_alloc0(mm, &p->su, nv) &&
       memman_alloc0(mm, &p->work, p->worklen) && memman_alloc0(mm, &p->conepair, 2 * ncone) &&
       memman_alloc0(mm, &w.pos, nc) && memman_alloc0(mm, &w.copyof, ncopy);
  if (!ok) return release(1);
  // With cones the kinds must outlive this call, as they depend on head positions; without cones
  // conic_kind derives them again from the bounds.
  if (numcone > 0) {
    p->conemap = w.conemap;
    p->markj = w.markj;
    w.conemap = nullptr;
    w.markj = nullptr;
  }
  markj = p->markj ? p->markj : w.markj;
  for (int j = 0; j < n; ++j)
    if (conemap && conemap[j] > 0) w.copyof[conemap[j] - 1] = j;

  /* 6: row lengths of A' and the stored entries */
  int32_t *cnt = w.pos;
  // Counted in 64 bits so the limit can be tested before the narrowing. Entries of fixed columns
  // or free rows have no place in A' and are stored apart, both for the shifts below and for
  // restoring a.
  int64_t numgar = 0, nnz = 0;
  for (int j = 0; j < n; ++j)
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) {
      const int r = rowmap[a->sub[q]];
      if (colmap[j] >= 0 && r >= 0)
        ++cnt[r];
      else
        ++numgar;
    }
  for (int i = 0; i < m; ++i)
    if (rowmap[i] >= 0 && bkc[i] != OPT_BK_FX) ++cnt[rowmap[i]];
  // A copy row has two entries, the variable and its copy.
  for (int t = 0; t < ncopy; ++t) cnt[nkc + t] = 2;
  for (int r = 0; r < nc; ++r) nnz += cnt[r];
  if (nnz > INT32_MAX || numgar > INT32_MAX) return release(1);
  p->numgar = (int32_t)numgar;
  ok = memman_alloc0(mm, &p->garsub, numgar) && memman_alloc0(mm, &p->garvar, numgar) &&
       memman_alloc0(mm, &p->garval, numgar);
  if (ok) p->at = spmat_make(mm, eh, nc, nv);
  if (!ok || !p->at || !spmat_alloc(p->at, (int)nnz)) return release(1);
  spmat *at = p->at;
  // cnt and w.pos are the same array: the length of row r has to be read before its fill position
  // overwrites it.
  for (int r = 0; r < nc; ++r) {
    if (!spmat_vresize(at, r, cnt[r])) SYS_FATAL(eh, "Unsuccessful resize");
    w.pos[r] = at->ptrb[r];
  }
  auto put = [&](int r, int col, double v) {
    at->sub[w.pos[r]] = col;
    at->val[w.pos[r]++] = v;
  };
  int32_t ngar = 0;
  for (int j = 0; j < n; ++j) {
    const bool refl = colmap[j] >= 0 && conic_reflected(markj[j]);
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) {
      const int r = rowmap[a->sub[q]];
      if (colmap[j] >= 0 && r >= 0) {
        // A reflected variable is x = u - x', so its column changes sign. The stored entries keep
        // the task sign.
        put(r, colmap[j], refl ? -a->val[q] : a->val[q]);
      } else if (ngar < p->numgar) {
        p->garsub[ngar] = a->sub[q];
        p->garvar[ngar] = j;
        p->garval[ngar++] = a->val[q];
      }
    }
  }
  if (ngar != p->numgar) SYS_FATAL(eh, "numgar=%d sd->numgar=%d\n", ngar, p->numgar);

  /* 7: slack entries */
  const int slack0 = nkv + ncopy;
  for (int i = 0, sl = 0; i < m; ++i) {
    if (rowmap[i] < 0 || bkc[i] == OPT_BK_FX) continue;
    const int kind = conic_sidekind(opt_haslower(bkc[i]), opt_hasupper(bkc[i]), blc[i], buc[i]);
    SYS_ASSERT(eh, kind != CK_FREE);
    // Lower or nearer-lower rows read ax - s = l, reflected ones ax + s = u, so that s >= 0
    // measures the distance from the chosen side.
    put(rowmap[i], slack0 + sl++, conic_reflected(kind) ? 1.0 : -1.0);
  }
  /* 8: copy rows, copy = x_j */
  for (int t = 0; t < ncopy; ++t) {
    const int j = w.copyof[t];
    // The copy carries the task value of x_j, with neither shift nor reflection. For x >= 1 the
    // row ends up as x' - copy = -1 once step 10 has shifted b'.
    put(nkc + t, colmap[j], conic_reflected(markj[j]) ? -1.0 : 1.0);
    put(nkc + t, nkv + t, -1.0);
    SYS_ASSERT(eh, w.pos[nkc + t] == at->ptre[nkc + t]);
  }

  /* the cc of a dropped row moves onto the columns of its entries */
  double cf = cfix;
  for (int j = 0; j < n; ++j)
    if (colmap[j] >= 0) p->c[colmap[j]] = c[j];
  // A free row's activity is the sum of a_ij x_j, so its cost cc_i goes to the columns as cc_i
  // a_ij, or to the constant for a fixed one. This comes before step 10 because c' is still in
  // task signs here.
  for (int g = 0; g < p->numgar; ++g) {
    const int i = p->garsub[g], j = p->garvar[g];
    if (rowmap[i] >= 0) continue;
    if (colmap[j] >= 0)
      p->c[colmap[j]] += cc[i] * p->garval[g];
    else
      cf += cc[i] * p->garval[g] * blx[j];
  }

  /* 9: A' by columns, in the private copy when it is big enough (its
   * content is rebuilt from A' by rows afterwards), else in new storage */
  if (a->maxnvec >= nv && a->maxvlen >= nc && a->asze >= nnz) {
    spmat_clear(a);
    p->a = a;
  } else {
    p->a = spmat_make(mm, eh, nv, nc);
    if (!p->a) return release(1);
    p->newa = 1;
    // The header of a is too small but its entry storage suffices, so a new header is laid over
    // a's own sub and val arrays.
    if (a->asze >= nnz) spmat_ealloc(p->a, nv, nc, 0, 0, a->asze, nullptr, nullptr, a->sub, a->val);
    else if (!spmat_alloc(p->a, (int)nnz)) return release(1);
  }
  if (!spmat_transpose(at, nullptr, 0, 0, &p->a))
    SYS_FATAL(eh, "transpose unsuccessful");
  spmat *ap = p->a;
  if (ap->nvec != nv || ap->vlen != nc || spmat_getnnz(ap) != nnz)
    SYS_FATAL(eh, "newa: %d sze: %d newnumnza: %d a->fpos: %d nz: %d maxsze: %d", p->newa,
              ap->asze, (int)nnz, ap->fpos, spmat_getnnz(ap), ap->maxsze);

  /* 10: objective, shifts, bset of the task variables */
  const int lobase = 0, bupbase = p->numblo - nbup, frbase = p->numblo;
  const int conbase = p->numblo + p->numbfr, fxbase = nv - nfx, part0 = slack0 + nslack;
  int nlo = 0, nup = 0, nfr = 0;
  for (int j = 0; j < n; ++j) {
    const int kind = markj[j];
    if (colmap[j] < 0) {
      cf += c[j] * blx[j];
      continue;
    }
    const int k = colmap[j];
    // The sign goes first, so that one formula serves both cases. For c = 3 and u = 5, c' is -3
    // and d is -5, which adds 15 to the constant, the cost at x = 5.
    if (conic_reflected(kind)) p->c[k] = -p->c[k];
    double d = 0.0;
    if (kind == CK_LO || kind == CK_BOTHL || kind == CK_CLO || kind == CK_CBOTHL) {
      d = blx[j];
    } else if (conic_reflected(kind)) {
      if (kind == CK_UP || kind == CK_CUP) SYS_ASSERT(eh, opt_hasupper(bkx[j]));
      d = -bux[j];
    }
    if (d != 0.0) {
      cf += p->c[k] * d;
      // The column includes the copy row, so this also sets that row's right-hand side.
      spmat_vecaxpy(-d, ap, k, p->b);
    }
    if (conic_twosidedkind(kind)) {
      // The range u - l is the upper bound of x' whether or not it is reflected. Index nup ties
      // bnd to the bset segment, and the slacks in step 12 continue the same count.
      p->bnd[nup] = bux[j] - blx[j];
      p->bset[bupbase + nup++] = k;
    } else if (kind == CK_FREE) {
      p->bset[frbase + nfr++] = k;
    } else if (kind != CK_CONE) {
      p->bset[lobase + nlo++] = k;
    }
  }
  /* 11: fixed columns' share of b' */
  for (int g = 0; g < p->numgar; ++g) {
    const int r = rowmap[p->garsub[g]], j = p->garvar[g];
    if (r >= 0 && colmap[j] < 0) p->b[r] -= blx[j] * p->garval[g];
  }
  /* 12: rows */
  for (int i = 0, sl = 0; i < m; ++i) {
    const int r = rowmap[i];
    if (r < 0) continue;
    if (bkc[i] == OPT_BK_FX) {
      cf += cc[i] * blc[i];
      p->b[r] += blc[i];
      continue;
    }
    const int s = slack0 + sl++;
    const int kind = conic_sidekind(opt_haslower(bkc[i]), opt_hasupper(bkc[i]), blc[i], buc[i]);
    const bool refl = conic_reflected(kind);
    // The activity equals l + s or u - s, so its cost passes to the slack with the matching sign
    // and the rest goes to the constant.
    p->c[s] = refl ? -cc[i] : cc[i];
    const double d = refl ? -buc[i] : blc[i];
    if (conic_twosidedkind(kind)) {
      p->bnd[nup] = buc[i] - blc[i];
      p->bset[bupbase + nup++] = s;
    } else {
      p->bset[lobase + nlo++] = s;
    }
    cf += p->c[s] * d;
    p->b[r] -= d * (refl ? 1.0 : -1.0);
  }

  /* 13: cones */
  int ncv = 0, nfxp = 0, pos = 0, r = 0;
  auto member = [&](int j) {
    // Copies follow the kept variables: with nkv = 3, copy number 1 is column 3.
    const int col = markj[j] == CK_CONE ? colmap[j] : (conemap[j] > 0 ? nkv + conemap[j] - 1 : -1);
    p->conesub[pos++] = col;
    p->bset[conbase + ncv++] = col;
  };
  // Values of fixed parts follow the nbup ranges in bnd. The returned column is kept in conepair,
  // so the mapping back can find the part.
  auto fixedpart = [&](double v) {
    const int col = part0 + nfxp;
    p->bnd[nbup + nfxp] = v;
    p->bset[fxbase + nfxp++] = col;
    p->conesub[pos++] = col;
    return col;
  };
  for (int k = 0; k < numcone; ++k) {
    const int b = conebeg[k], e = coneend[k];
    if (e <= b) continue;
    p->coneb[r] = pos;
    // nv is no valid column and means that no part exists; slot 0 is for the head, slot 1 for the
    // tail.
    p->conepair[2 * r] = p->conepair[2 * r + 1] = nv;
    int first = 1;
    p->conetype[r] = 1;
    if (conetype[k] == KRV_CT_RQUAD) {
      const int j1 = conesub[b], j2 = conesub[b + 1];
      first = 2;
      if (markj[j1] == CK_CFIX && markj[j2] == CK_CFIX) {
        const double l1 = blx[j1], l2 = blx[j2];
        // A head clearly below zero can satisfy no cone, and the constant -1 keeps the problem
        // infeasible; slightly negative values count as zero. Heads 2 and 4 give sqrt(2*2*4) = 4.
        const double v = (l1 < -CONIC_EPS || l2 < -CONIC_EPS)
                             ? -1.0
                             : std::sqrt(2.0 * std::max(0.0, l1) * std::max(0.0, l2));
        p->conepair[2 * r] = fixedpart(v);
      } else {
        p->conetype[r] = 2;
        for (int h = 0; h < 2; ++h) {
          const int j = conesub[b + h];
          if (markj[j] == CK_CFIX) {
            p->conepair[2 * r] = fixedpart(blx[j]);
          } else {
            if (markj[j] != CK_CONE && conemap[j] <= 0) {
              if (h == 0) SYS_FATAL(eh, "j=%d conemap=%d markj=%d", j, conemap[j], markj[j]);
              SYS_FATAL(eh, "i=%d markj=%d conemap=%d", j, markj[j], conemap[j]);
            }
            member(j);
          }
        }
      }
    } else {
      const int h = conesub[b];
      if (markj[h] == CK_CFIX) {
        p->conepair[2 * r] = fixedpart(blx[h]);
      } else {
        SYS_ASSERT(eh, markj[h] == CK_CONE || conemap[h] > 0);
        member(h);
      }
    }
    bool anyfixed = false;
    double sum = 0.0;
    for (int q = b + first; q < e; ++q) {
      const int j = conesub[q];
      if (markj[j] == CK_CFIX) {
        anyfixed = true;
        sum += blx[j] * blx[j];
      } else {
        SYS_ASSERT(eh, markj[j] == CK_CONE || conemap[j] > 0);
        member(j);
      }
    }
    if (anyfixed && sum > CONIC_EPS) p->conepair[2 * r + 1] = fixedpart(std::sqrt(sum));
    ++r;
  }
  p->coneb[ncone] = pos;

  /* 14 */
  SYS_ASSERT(eh, nlo == p->numblo - nbup && nup == nbup && nfr == p->numbfr);
  // The counting passes and the filling passes apply the same rules separately; a change to just
  // one of them shows up here.
  SYS_ASSERT(eh, ncv == p->numconevar && nfxp == nfx && r == ncone);
  p->numbupset = nup;
  p->cfix = cf;

  /* 15 */
  conic_intpntpar(par, &p->intpntpar);
  // Set last, since conic_invsetup rebuilds a only from a record that got this far.
  p->complete = 1;
  return release(0);
}
