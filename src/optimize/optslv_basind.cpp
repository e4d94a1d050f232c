/* Basis identification on the prepared linear problem: the option record,
 * the column classes and keys, the scaling around prf_puriflp and its
 * progress events. */
#include <cfloat>
#include <cmath>

#include "basic/prf.h"
#include "cpub/maxmin.h"
#include "lu/lu.h"
#include "optimize/optdef.h"
#include "optimize/optslv.h"
#include "pivot/pivlp.h"

namespace {

constexpr const char *MODULE = "optslv";
constexpr const char *PROC = "opt_basind";

/* Scratch of one call. */
struct biwork {
  memman *mm;
  int32_t *bkc = nullptr;  /* bkc[m]: every row fixed */
  int32_t *bkx = nullptr;  /* bkx[n]: column classes */
  double *blx = nullptr;   /* blx[n], bux[n]: bounds for the algorithm */
  double *bux = nullptr;
  int32_t *keys = nullptr; /* keys[n]: the interior keys the algorithm starts from */
  int32_t *iw = nullptr;   /* iw[isz], rw[rsz]: the algorithm's work */
  double *rw = nullptr;
  int isz = 0, rsz = 0;
  double *rs = nullptr;    /* rs[m]: row scale */
  double *cs = nullptr;    /* cs[n]: column scale */
  double *zb = nullptr;    /* zb[m], zb2[m]: zero right-hand sides of mode 1 */
  double *zb2 = nullptr;
  lufactor *lf = nullptr;
  // Pointers start null, so the destructor passes null for an array that was not reached; zb and
  // zb2, for instance, are requested in mode 1 only.
  explicit biwork(memman *m) : mm(m) {}
  ~biwork() {
    memman_freep(mm, &bkc);
    memman_freep(mm, &bkx);
    memman_freep(mm, &blx);
    memman_freep(mm, &bux);
    memman_freep(mm, &keys);
    memman_freep(mm, &iw);
    memman_freep(mm, &rw);
    memman_freep(mm, &rs);
    memman_freep(mm, &cs);
    memman_freep(mm, &zb);
    memman_freep(mm, &zb2);
    lu_free(&lf);
  }
};

/* In-place scaling of A's two copies: every a_ij times (rs_i cs_j)^e,
 * e = 1 or -1. */
void scalea(spmat *at, spmat *a, int m, int n, const double *rs, const double *cs, bool undo) {
  // Both copies get the same factor and so remain one matrix; sub holds rows in a and columns in
  // at. The scales are not rounded to powers of two, so dividing them out again restores values
  // only up to rounding.
  for (int j = 0; j < n; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const double f = rs[a->sub[k]] * cs[j];
      a->val[k] = undo ? a->val[k] / f : a->val[k] * f;
    }
  for (int i = 0; i < m; ++i)
    for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
      const double f = rs[i] * cs[at->sub[k]];
      at->val[k] = undo ? at->val[k] / f : at->val[k] * f;
    }
}

/* The clean-up's progress in the driver's events. */
int bievent(void *handle, int kind, prfinf *inf) { return opt_bievent(handle, kind, inf); }

}  // namespace

double opt_birowscale(double r) {
  // 2^log2(r) is r itself up to rounding, so r = 4 gives 0.25. Values below 1 are raised to 1
  // first: rows are scaled down but not up, and r = 0 divides nothing by zero.
  return 1.0 / std::pow(2.0, std::log(maxmin_rmax(r, 1.0)) / std::log(2.0));
}

double opt_bicolscale(double v) {
  // Written as a negated comparison so that a NaN also ends up with scale 1.0.
  if (!(v > 1e-12)) return 1.0;
  // Both branches compute 1/v with a nonnegative exponent: 0.25 gives 2^2 = 4, and 4 gives 1/2^2 =
  // 0.25.
  if (v < 1.0) return std::pow(2.0, std::log(v) * (-1.0 / std::log(2.0)));
  return 1.0 / std::pow(2.0, std::log(v) / std::log(2.0));
}

void opt_basind(memman *mm, errhdl *eh, const optpar *par, int dual, int m, int n, int nbnd,
                int nbup, int nbfr, const int32_t *bndsub, double *c, double cfix, spmat *at,
                spmat *a, double *b, double *bu, int prosta, const int32_t *isk,
                const int32_t *iskup, double *ix, double *iy, double *is, double *isu,
                optbasrec *bbasis, int32_t *bsk, double *bxb, double *bx, double *by,
                double *bwork1, double *bwork2, prfinf *bi, optprogfunc bifunc, void *bihandle) {
  bi->runs = 0;
  bi->result = 0;
  prfpar pp{};
  prf_setdefaults(&pp);
  pp.mode = 0;
  pp.objsign = dual ? -1.0 : 1.0;
  pp.tolx = par->bitolx;
  pp.tols = par->bitols;
  pp.simdeblev = 0;
  pp.simlogfreq = par->bilogfreq;
  pp.maxiter = par->bimaxiter;
  pp.readcross = pp.writecross = 0;

  if (bifunc) {
    // A refusal here returns before anything is allocated or scaled, and event 14 is not sent for
    // it.
    const int32_t r = bifunc(bihandle, 8, bi);
    if (r) {
      bi->result = r;
      return;
    }
  }

  // Stays null when the caller supplied at, so the free near the end cannot reach the caller's
  // matrix. A transpose made here is built before scaling, so both copies start from equal values.
  spmat *atown = nullptr;
  if (!at) {
    if (!spmat_transpose(a, nullptr, 0, 0, &atown)) {
      bi->result = 1;
      if (bifunc) {
        const int32_t r = bifunc(bihandle, 14, bi);
        if (r) bi->result = r;
      }
      return;
    }
    at = atown;
  }

  {
    biwork w(mm);
    prf_wsze(m, n, &w.isz, &w.rsz);
    // The call stands before "&& ok" so that each allocation is attempted and an earlier failure
    // is still remembered.
    bool ok = memman_alloc0(mm, &w.bkc, m);
    ok = memman_alloc0(mm, &w.bkx, n) && ok;
    ok = memman_alloc0(mm, &w.blx, n) && ok;
    ok = memman_alloc0(mm, &w.bux, n) && ok;
    ok = memman_alloc0(mm, &w.keys, n) && ok;
    ok = memman_alloc0(mm, &w.iw, w.isz) && ok;
    ok = memman_alloc0(mm, &w.rw, w.rsz) && ok;
    ok = memman_alloc0(mm, &w.rs, m) && ok;
    ok = memman_alloc0(mm, &w.cs, n) && ok;
    if (ok && lu_make(mm, eh, m > 0 ? m : 1, m > 0 ? m : 1, &w.lf) != 0) ok = false;
    if (!ok) bi->result = 1;

    // Both right-hand side arguments start as b itself, so the scaling of b below reaches
    // prf_puriflp through them.
    const double *rhs = b;
    double *rhsw = b;
    if (bi->result == 0) {
      // Row scales come first because the column maxima are taken over row-scaled entries. A
      // column whose only entry is 4, in a row with largest entry 100, has v = 4 * 0.01 = 0.04,
      // scale 1/0.2 = 5 and scaled entry 0.2.
      for (int i = 0; i < m; ++i) w.rs[i] = opt_birowscale(spmat_vecmaxabs(at, i));
      for (int j = 0; j < n; ++j) {
        double v = 0.0;
        for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
          v = maxmin_rmax(v, std::fabs(a->val[k] * w.rs[a->sub[k]]));
        w.cs[j] = opt_bicolscale(std::sqrt(v));
      }
      // The interior problem status picks the mode; a status named in none of the branches keeps
      // mode 0.
      if (prosta == OPT_PRO_UNK || prosta == OPT_PRO_PDFEAS) {
        pp.mode = 0;
      } else if (prosta == OPT_PRO_DINFEAS || prosta == OPT_PRO_PDINFEAS) {
        /* a ray: the homogeneous problem has zero right-hand sides */
        pp.mode = 1;
        if (!memman_alloc0(mm, &w.zb, m) || !memman_alloc0(mm, &w.zb2, m)) bi->result = 1;
        rhs = w.zb;
        rhsw = w.zb2;
      } else if (prosta == OPT_PRO_PINFEAS) {
        pp.mode = 2;
      }
    }

    if (bi->result == 0) {
      // For a ray b is neither passed nor scaled, so the two tests on this flag around the run
      // must stay paired.
      const bool ray = pp.mode == 1;
      for (int i = 0; i < m; ++i) w.bkc[i] = OPT_BK_FX;
      // bndsub lists the columns with only a lower bound, then the two-sided ones, then the free
      // ones. With nbnd = 5 and nbup = 2, first is 3: two-sided column k is bndsub[3 + k], while
      // its bound and upper dual are bu[k] and isu[k].
      const int first = nbnd - nbup;
      for (int k = 0; k < nbnd + nbfr; ++k)
        if (bndsub[k] >= n) sys_fatal(eh, MODULE, PROC, __LINE__, "bset[k]>=nvar");
      for (int k = 0; k < first; ++k) {
        const int j = bndsub[k];
        w.bkx[j] = OPT_BK_LO;
        w.blx[j] = 0.0;
        w.bux[j] = DBL_MAX;
        w.keys[j] = isk[j];
        bwork1[j] = is[j];
        bwork2[j] = 0.0;
      }
      for (int k = 0; k < nbup; ++k) {
        const int j = bndsub[first + k];
        /* a crossing within the bound check's tolerance reads as a fixed column */
        const double u = ray ? 0.0 : maxmin_rmax(bu[k], 0.0);
        w.bkx[j] = OPT_BK_BO;
        w.blx[j] = 0.0;
        w.bux[j] = u;
        bwork1[j] = is[j];
        bwork2[j] = isu[k];
        // Two interior keys fold into one. iskup speaks for the upper side, so OPT_SK_LOW there
        // turns into OPT_SK_UPR for the column.
        const int lo = isk[j], up = iskup[k];
        if (lo == OPT_SK_SUPBAS && up == OPT_SK_SUPBAS) {
          w.keys[j] = OPT_SK_SUPBAS;
        } else if (lo == OPT_SK_LOW && up == OPT_SK_SUPBAS) {
          w.keys[j] = OPT_SK_LOW;
        } else if (lo == OPT_SK_SUPBAS && up == OPT_SK_LOW) {
          w.keys[j] = OPT_SK_UPR;
        } else if (lo == OPT_SK_LOW && up == OPT_SK_LOW) {
          /* both sides active: the column goes to the side of the larger dual */
          if (bwork1[j] < bwork2[j]) {
            w.keys[j] = OPT_SK_UPR;
            // Subtracting the smaller dual keeps the difference of the two: 2 and 5 become 0 and
            // 3, still -3. A tie goes to the lower side with both duals zero.
            bwork2[j] -= bwork1[j];
            bwork1[j] = 0.0;
          } else {
            w.keys[j] = OPT_SK_LOW;
            bwork1[j] -= bwork2[j];
            bwork2[j] = 0.0;
          }
        } else {
          sys_fatal(eh, MODULE, PROC, __LINE__, "Impossible sk");
        }
      }
      for (int k = nbnd; k < nbnd + nbfr; ++k) {
        const int j = bndsub[k];
        w.bkx[j] = OPT_BK_FR;
        w.blx[j] = -DBL_MAX;
        w.bux[j] = DBL_MAX;
        w.keys[j] = OPT_SK_SUPBAS;
        bwork1[j] = bwork2[j] = 0.0;
      }

      /* scale: R A C, R b, y / R, C c, C s, bounds and x / C */
      if (!ray)
        for (int i = 0; i < m; ++i) b[i] *= w.rs[i];
      // Scaling in opposite directions keeps the products b_i y_i, c_j x_j and s_j x_j, so
      // objective and complementarity figures carry over up to rounding.
      for (int i = 0; i < m; ++i) iy[i] /= w.rs[i];
      scalea(at, a, m, n, w.rs, w.cs, false);
      for (int j = 0; j < n; ++j) {
        const double f = w.cs[j];
        c[j] *= f;
        bwork1[j] *= f;
        bwork2[j] *= f;
        // DBL_MAX bounds are left alone, since dividing them by a scale below 1 would overflow.
        // The bound scaled here is the copy in w, so bu needs no undo.
        if (w.bkx[j] == OPT_BK_BO) w.bux[j] /= f;
        ix[j] /= f;
      }

      // Lives on the stack for the one call below; bievent receives its address as handle.
      optcbrec rec{bifunc, bihandle};
      prf_puriflp(mm, eh, &pp, 1, m, n, c, cfix, at, a, w.bkc, rhs, rhsw, w.bkx, w.blx, w.bux,
                  nullptr, w.keys, nullptr, ix, iy, nullptr, nullptr, bwork1, bwork2,
                  reinterpret_cast<basis *>(bbasis), nullptr, bsk, nullptr, bx, bxb, by, w.lf,
                  bi, &rec, bievent, w.isz, w.iw, w.rsz, w.rw);

      // A basic constraint's value is a row activity and carries the row scale, so it is divided:
      // 3 at scale 0.01 means 300. A basic variable's value is x / C and is multiplied. Other
      // kinds are left as they are.
      for (int i = 0; i < m; ++i) {
        const optbasrec &e = bbasis[i];
        if (e.kind == OPT_BAS_CON && e.index >= 0 && e.index < m)
          bxb[i] /= w.rs[e.index];
        else if (e.kind == OPT_BAS_VAR && e.index >= 0 && e.index < n)
          bxb[i] *= w.cs[e.index];
      }
      // The result of prf_puriflp is not tested before this point, so the caller's data are
      // unscaled after a failed run too.
      if (!ray)
        for (int i = 0; i < m; ++i) b[i] /= w.rs[i];
      for (int i = 0; i < m; ++i) {
        iy[i] *= w.rs[i];
        by[i] *= w.rs[i];
      }
      scalea(at, a, m, n, w.rs, w.cs, true);
      for (int j = 0; j < n; ++j) {
        const double f = w.cs[j];
        c[j] /= f;
        // The bound duals go back as merged above, which for a column active on both sides differs
        // from the incoming is and isu.
        bwork1[j] /= f;
        bwork2[j] /= f;
        ix[j] *= f;
        bx[j] *= f;
      }
    }
  }
  spmat_free(&atown);

  if (bifunc) {
    // Sent after the scaling is undone and the work arrays are released. A nonzero answer replaces
    // the result, a successful one included.
    const int32_t r = bifunc(bihandle, 14, bi);
    if (r) bi->result = r;
  }
}
