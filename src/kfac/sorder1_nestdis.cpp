/* Nested-dissection ordering: a minimum-fill order for the fill estimate,
 * then a short self-tuning series of multisection tries, each in the
 * numbering of the best order so far. */
#include <algorithm>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"

// Computes a fill-reducing permutation and its inverse. Unless the caller passes its own order
// with its nnzl and flops, a minimum-fill run supplies the starting order and the estimate that
// decides whether dissection is worth trying. The loop then reorders the matrix in the numbering
// held in S, copies accepted results to both S and perm, and adjusts X, alpha, cap and passmin
// from the gain and the time spent. ndpasses ends as 0 when no try was attempted, -1 when none was
// accepted, else the number of loop passes.
int sord_nestdis(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
                 int *invperm, int *nnzl, double *flops, const spmat *A, const int *colflag,
                 const int *colsel, const int *classes, int fillfactor, int given, int *ndpasses,
                 cputimer *ndtime, int *mfnnzl, double *mfflops, double interval, void *cbhandle,
                 sord_cbfunc cbfn, memman *mm, errhdl *eh) {
  timeext_zero(ndtime);
  *ndpasses = 0;
  *mfnnzl = -1;
  *mfflops = 0.0;
  // Entries of the full symmetric matrix: the diagonal plus each stored off-diagonal twice. Needs
  // n >= 1 and the last column's list to end the storage.
  const int64_t nnzA = (int64_t)n + 2 * ((int64_t)starts[n - 1] + counts[n - 1]);
  int64_t nzbest = 0;
  double flbest = 0.0;
  if (!given) {
    int nz = 0, flag = 0;
    double fl = 0.0;
    const int rc =
        classes ? sord_amfpri(n, counts, starts, subscripts, perm, &nz, &fl, classes, &flag,
                              interval, cbhandle, cbfn, mm, eh)
                : sord_amf(n, counts, starts, subscripts, perm, &nz, &fl, A, colflag, colsel,
                           &flag, interval, cbhandle, cbfn, mm, eh);
    if (rc != 0) return rc;
    *mfnnzl = nz;
    *mfflops = fl;
    if (flag) {
      *nnzl = nz;
      *flops = fl;
      return 0;
    }
    nzbest = nz;
    flbest = fl;
  } else {
    nzbest = *nnzl;
    flbest = *flops;
  }
  ivec_inverse(n, perm, invperm);
  // With nnzA = 1000000 and fillfactor 4, anything below 2000000 factor entries keeps the
  // minimum-fill order.
  if (!given && (nzbest < (nnzA / 2) * fillfactor || n < 500)) {
    *nnzl = (int)nzbest;
    *flops = flbest;
    return 0;
  }

  const bool large = (nzbest > 10000000 && nzbest > (fillfactor * 5 * nnzA) / 2) ||
                     (nzbest > 5000000 && nzbest > fillfactor * 5 * nnzA);
  int cap = large ? 2 : 1;
  const bool pre = large && !given;
  if (!given && nzbest > 20000000) ++cap;
  int32_t *block = memman_allocn<int32_t>(mm, (size_t)(pre ? 3 : 2) * (size_t)n);
  // Without a given order a failed allocation is not an error: the loop is skipped and the
  // minimum-fill order stands.
  if (!block && given) return 1;
  cputimer T;
  timeext_start(&T);
  *ndpasses = -1;
  int rc = 0, pass = 0;
  /* The flops of the order in perm: after a given order's first try they
   * can differ from flbest, which keeps the given order's for comparison. */
  double flperm = flbest;
  if (block) {
    int32_t *S = block, *B = block + n, *P = block + 2 * (int64_t)n;
    auto run = [&](int *O, int *inv, int *nz, double *fl, double a, double x) {
      return classes ? sord_msorderpri(n, counts, starts, subscripts, O, inv, nz, fl, classes, a,
                                       interval, cbhandle, cbfn, mm, eh, x)
                     : sord_msorder(n, counts, starts, subscripts, O, inv, nz, fl, a, interval,
                                    cbhandle, cbfn, mm, eh, x);
    };
    int it = 0, passmin = 2, nzpre = 0;
    double flpre = 0.0;
    bool pending = false;
    if (pre) {
      // This extra try starts from the original numbering, so P needs no mapping back through S.
      for (int k = 0; k < n; ++k) P[k] = B[k] = k;
      rc = classes ? run(P, B, &nzpre, &flpre, 0.1, 0.25) : run(P, B, &nzpre, &flpre, 0.3, 1.0 / 12);
      if (rc != 0) {
        memman_freep(mm, &block);
        return rc;
      }
      it = 1;
      passmin = 3;
      pending = true;
    }
    if (5 * nnzA < nzbest) ++passmin;
    double X = given ? 0.375 : 0.25, alpha = given ? 0.3 : 0.1;
    ivec_copy(n, perm, S);
    int nztry = 0;
    double fltry = 0.0;
    do {
      ivec_copy(n, S, invperm);
      ivec_inverse(n, S, B);
      ++pass;
      rc = run(invperm, B, &nztry, &fltry, alpha, X);
      const double t = timeext_secsince(&T);
      // Flops per microsecond of ordering time so far: 1e9 flops after 2 s give about 500, below
      // the 1000 that shortens the series. The 1e-6 keeps the divisor nonzero.
      const double r = std::min(flbest, fltry) / ((t + 1e-6) * 1e6);
      // The try numbers its nodes by position in S, so compose: S = {2,0,1} and invperm = {1,2,0}
      // give B = {0,1,2}.
      if (rc == 0)
        for (int k = 0; k < n; ++k) B[k] = S[invperm[k]];
      if (given && rc != 0) {
        memman_freep(mm, &block);
        return rc;
      }
      // A given order's first try is accepted even if worse; later ones need no more flops, or
      // over a million fewer factor entries.
      if (rc == 0 && (fltry <= flbest || given || nztry < nzbest - 1000000)) {
        *ndpasses = pass;
        ivec_copy(n, B, S);
        ivec_copy(n, S, perm);
        *flops = flperm = fltry;
        *nnzl = nztry;
        const bool big = nztry > 5 * nnzA && nztry > 1000000;
        if ((fltry < flbest && cap < 5 && big) ||
            (1.05 * fltry < flbest && cap < 10 && big && nztry + 1000000 < nzbest) ||
            1.1 * fltry < flbest || passmin < 3) {
          ++cap;
          ++passmin;
          // Leaves room for another try after the increment of it: at it = 2, passmin 3 becomes 4.
          if (passmin <= 3 && passmin <= it + 1) passmin = it + 2;
        }
        nzbest = nztry;
        if (!(given && fltry >= flbest)) flbest = fltry;
        if (it == 0) {
          X = 0.375;
          alpha = 0.3;
        }
        given = 0;
      } else if (rc == 0) {
        if (flpre >= flbest) {
          if (it == 0) {
            X = 0.375;
            alpha = 0.3;
          }
          if (it > passmin + 1 || r < 10) break;
          --passmin;
          --cap;
        } else if (flpre == 0.0) {
          if (it == 0) {
            X = 0.375;
            alpha = 0.3;
          }
          if (r < 10) break;
        }
      }
      if (pending) {
        // The extra order competes only now, after one regular try; setting fltry too keeps the
        // loop test consistent with the adopted order.
        if (flpre < flbest) {
          *ndpasses = pass;
          flbest = fltry = flperm = flpre;
          nzbest = nzpre;
          ivec_copy(n, P, S);
          ivec_copy(n, S, perm);
          ++cap;
          ++passmin;
        } else {
          --it;
        }
        pending = false;
      }
      // Without the extra try, the second try runs with X 0.25 and alpha 0.3, the third with alpha
      // 0.1, the fourth with X 0.375.
      if (it == 0)
        X /= 1.5;
      else if (it == 1)
        alpha /= 3;
      else
        X *= 1.5;
      if (r < 1000) {
        --cap;
        --passmin;
      }
      ++it;
    } while (rc == 0 && ((it < cap && fltry <= flbest && nzbest > 10000000) || it < passmin));
  }
  timeext_elapsed(ndtime, nullptr, &T);
  *nnzl = (int)nzbest;
  *flops = flperm;
  memman_freep(mm, &block);
  // The loop used invperm as scratch, so it must be rebuilt from the final perm.
  ivec_inverse(n, perm, invperm);
  if (*ndpasses > 0) *ndpasses = pass;
  return rc;
}
