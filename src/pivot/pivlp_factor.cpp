/*
 * Factors a basis matrix and repairs it when it is singular. pivlp_factor1 enters the columns and
 * factors them, enlarging the store and starting over when it runs short; pivlp_factor2 then
 * compares the rank with m and lets pivlp_insart exchange the columns without pivot for
 * artificials. pivlp_prolresp is the entry after an LU operation and goes through the same path
 * when its code asks for a new factor. The basis list, the status keys and the values are changed
 * only in pivlp_insart.
 */
#include <algorithm>
#include <cstdio>

#include "pivot/pivlp.h"

#define PIV_FATAL(eh, ...) sys_fatal((eh), "pivextlp", __func__, __LINE__, __VA_ARGS__)

namespace {

// Store sizes are computed in 64 bits and cut to the int range here: a request for 3000000000
// becomes 2147483647.
int clamp_size(int64_t n) { return (int)std::min<int64_t>(n, INT32_MAX); }

/* Enters the basis columns; the answer of the last input call. */
int enter_columns(int nb, int m, const int *poslist, const int *rowmap, const spmat *a, int art,
                  const basis *bas, lufactor *lf) {
  int ncols = poslist ? m : nb;
  for (int i = 0; i < ncols; ++i) {
    const basis &e = bas[poslist ? poslist[i] : i];
    int code = 0;
    if (e.vt == PIV_STR) {
      int b = a->ptrb[e.j], n = a->ptre[e.j] - b;
      if (poslist)
        code = lu_inaj2(lf, i, n, a->val + b, a->sub + b, m, rowmap);
      else
        code = lu_inaj(lf, i, n, a->val + b, a->sub + b, nullptr);
    } else if (e.vt == PIV_SLK || (e.vt == PIV_ART && art)) {
      double v = e.vt == PIV_SLK ? -1.0 : 1.0;
      int row = poslist ? rowmap[e.j] : e.j;
      // A row mapped to m or beyond leaves the LU column empty, as does an artificial when art is
      // zero. Such a column gets no pivot and shows up later as missing rank, not as an error
      // code.
      if (!poslist || row < m) code = lu_inaij(lf, v, row, i);
    }
    if (code) return code;
  }
  return 0;
}

/* Number of entries enter_columns would enter. */
int64_t count_entries(int nb, int m, const int *poslist, const int *rowmap, const spmat *a,
                      int art, const basis *bas) {
  // The tests must match those of enter_columns, because the store is sized from this count.
  int64_t o = 0;
  int ncols = poslist ? m : nb;
  for (int i = 0; i < ncols; ++i) {
    const basis &e = bas[poslist ? poslist[i] : i];
    if (e.vt == PIV_STR) {
      for (int k = a->ptrb[e.j]; k < a->ptre[e.j]; ++k)
        if (!poslist || rowmap[a->sub[k]] < m) ++o;
    } else if (e.vt == PIV_SLK || (e.vt == PIV_ART && art)) {
      if (!poslist || rowmap[e.j] < m) ++o;
    }
  }
  return o;
}

}  // namespace

int pivlp_factor1(errhdl *eh, int nb, int m, const int *poslist, const int *rowmap,
                  const spmat *a, int art, const basis *bas, lufactor *lf, int iwsz, int *iw,
                  int rwsz, double *rw) {
  int code = lu_putnrow(lf, m);
  if (!code) code = lu_putncol(lf, m);
  if (code) return code;
  int64_t ineed = 11 * (int64_t)m + 2, rneed = 2 * (int64_t)m;
  if (iwsz < ineed) syserr_workspace(eh, "pivextlp", __func__, 1, 0, ineed, iwsz);
  if (rwsz < rneed) syserr_workspace(eh, "pivextlp", __func__, 0, 1, rneed, rwsz);
  if ((iwsz > 0 && !iw) || (rwsz > 0 && !rw)) PIV_FATAL(eh, "NULL buffer");

  int wsze = lu_getwsze(lf);
  // The store is enlarged before anything is entered, judged by what lf reports on entry. With nb
  // = 100 and wsze = 1000 the first case gives 1500 and the second 1200; for a large store the
  // share of wsze takes over from the multiple of nb.
  if (lu_getoutspc(lf)) {
    if (lu_putwsze(lf, clamp_size(wsze + std::max<int64_t>(5 * (int64_t)nb, wsze / 5))))
      return 9;
  } else if (lu_getstat(lf)->ncomp > 2) {
    if (lu_putwsze(lf, clamp_size(wsze + std::max<int64_t>(2 * (int64_t)nb, wsze / 10))))
      return 9;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    lu_reset(lf);
    code = enter_columns(nb, m, poslist, rowmap, a, art, bas, lf);
    if (code == 16) PIV_FATAL(eh, "An index error occured");
    if (code == 12) {
      // A shortage during input is answered with a resize only in the first attempt, where the
      // size comes from the counted entries; in a later one it ends the call.
      if (attempt > 0) return 12;
      int64_t o = count_entries(nb, m, poslist, rowmap, a, art, bas);
      wsze = lu_getwsze(lf);
      int64_t size = std::max<int64_t>(5 * o, 3 * (int64_t)m);
      if (wsze + wsze / 3 >= size) size = wsze + wsze / 3;
      if (wsze < size && lu_putwsze(lf, clamp_size(size))) return 9;
      continue;
    }
    code = lu_factor(lf, iwsz, iw, rwsz, rw);
    if (code == 0) return 0;
    if (code != 12) PIV_FATAL(eh, "Unknown return code");
    wsze = lu_getwsze(lf);
    if (lu_putwsze(lf, clamp_size(5 * (int64_t)m + 2 * (int64_t)wsze))) return 9;
  }
  return 12;
}

int pivlp_insart(errhdl *eh, int prtflag, lufactor *lf, int nb, int m, const int *poslist,
                 int extraflag, basis *bas, int *skc, int *skx, double *xc, double *xx,
                 double *xb, double *extra, int iwsz, int *iw, int *rescode) {
  if (iwsz < 2 * m) PIV_FATAL(eh, "Work space(integer)");
  *rescode = lu_insart(lf, iw, iwsz - m, iw + m);
  // Leaving before the loop keeps the list, keys and values intact, so the caller can enlarge the
  // store and factor the same basis again.
  if (*rescode) return 0;
  int ncols = poslist ? m : nb, nrep = 0;
  for (int i = 0; i < ncols; ++i) {
    int row = iw[i];
    if (row == m) continue;
    int pos = poslist ? poslist[i] : i;
    basis &e = bas[pos];
    double v = xb ? xb[pos] : 0.0;
    // The leaving variable keeps its basic value, or 0 without xb. An artificial has no key or
    // value to save: one of another row is simply overwritten, while one already at the position
    // of its own row is fatal.
    if (e.vt == PIV_SLK) {
      if (prtflag) printf("Removing xc[%d] from the basis\n", e.j);
      if (skc) skc[e.j] = 2;
      if (xc) xc[e.j] = v;
    } else if (e.vt == PIV_STR) {
      if (prtflag) printf(poslist ? "Removing xx[%d] from the basis.\n" : "Removing xx[%d] from the basis\n", e.j);
      if (skx) skx[e.j] = 2;
      if (xx) xx[e.j] = v;
    } else if (e.j == pos) {
      if (poslist) {
        printf("\n1. i=%d  j=%d", i, e.j);
      } else {
        printf("\n2. i=%d  j=%d", i, e.j);
      }
      PIV_FATAL(eh, "Replacing an artificial variable");
    }
    if (row > m) PIV_FATAL(eh, "%s", "");
    e.vt = PIV_ART;
    // The LU row is turned back into a row of A through poslist. With poslist = {4, 7}, LU row 1
    // gives the artificial of row 7. A later factorization enters it in the same LU row only if
    // rowmap[poslist[r]] == r.
    e.j = poslist ? poslist[row] : row;
    if (xb) xb[pos] = 0.0;
    if (extraflag && extra) extra[pos] = 0.0;
    ++nrep;
  }
  return nrep;
}

int pivlp_factor2(errhdl *eh, int prtflag, int nb, int m, const int *poslist, const int *rowmap,
                  const spmat *a, basis *bas, int *skc, int *skx, double *xc, double *xx,
                  double *xb, double *extra, int extraflag, lufactor *lf, int *nart, int iwsz,
                  int *iw, int rwsz, double *rw) {
  *nart = 0;
  // The second round is needed because pivlp_insart works on a finished factor: after a resize the
  // unchanged list is factored anew before artificials are tried again.
  for (int round = 0; round < 2; ++round) {
    int code = pivlp_factor1(eh, nb, m, poslist, rowmap, a, 1, bas, lf, iwsz, iw, rwsz, rw);
    if (code == 13) PIV_FATAL(eh, "Unstable LU");
    if (code == 9) return 1;
    if (code) PIV_FATAL(eh, "%s", "");
    int rank;
    lu_getrank(lf, &rank);
    // At full rank the list is left alone and *nart stays 0.
    if (rank >= m) return 0;
    int rc = 0;
    int n = pivlp_insart(eh, prtflag, lf, nb, m, poslist, extraflag, bas, skc, skx, xc, xx, xb,
                         extra, iwsz, iw, &rc);
    if (rc == 0) {
      *nart = n;
      if (n && prtflag) printf("Inserted %d artificials into the basis.\n", n);
      return 0;
    }
    /* The store ran out while the unit columns went in: enlarge it and
     * factor once more. */
    if (round > 0) return 1;
    int wsze = lu_getwsze(lf);
    if (lu_putwsze(lf, clamp_size(5 * (int64_t)m + 2 * (int64_t)wsze))) return 1;
  }
  return 1;
}

int pivlp_prolresp(errhdl *eh, int prtflag, int nb, int m, const int *poslist,
                   const int *rowmap, const spmat *a, basis *bas, int *skc, int *skx, double *xc,
                   double *xx, double *xb, double *extra, int extraflag, lufactor *lf, int *nart,
                   int iwsz, int *iw, int rwsz, double *rw, int code, int *refac) {
  *nart = 0;
  if (code == 0) {
    *refac = 0;
    return 0;
  }
  if (code == 13 || code == 14) {
    *refac = 1;
    // *refac is set before the call, so it reads 1 even if the refactoring fails. The basis may
    // come back with artificials in it, counted in *nart.
    return pivlp_factor2(eh, prtflag, nb, m, poslist, rowmap, a, bas, skc, skx, xc, xx, xb,
                         extra, extraflag, lf, nart, iwsz, iw, rwsz, rw);
  }
  *refac = 0;
  PIV_FATAL(eh, "%s", "");
}
