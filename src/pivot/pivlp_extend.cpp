/*
 * Completes a partial basis: the listed columns are entered into an m x m factor, factored and
 * checked for full column rank, and then artificials for the columns without pivot are appended to
 * the list. Each attempt starts by resetting the factor, with a larger store after a shortage. The
 * list changes only once the last LU call has succeeded, and whatever was allocated here is
 * released at the common exit.
 */
#include <algorithm>

#include "pivot/pivlp.h"

#define PIV_FATAL(eh, ...) sys_fatal((eh), "pivextlp", __func__, __LINE__, __VA_ARGS__)

namespace {

int clamp_size(int64_t n) { return (int)std::min<int64_t>(n, INT32_MAX); }

int enter_list(int nb, const spmat *a, const basis *bas, lufactor *lf) {
  for (int i = 0; i < nb; ++i) {
    const basis &e = bas[i];
    int code;
    if (e.vt == PIV_STR) {
      int b = a->ptrb[e.j];
      code = lu_inaj(lf, i, a->ptre[e.j] - b, a->val + b, a->sub + b, nullptr);
    } else {
      code = lu_inaij(lf, e.vt == PIV_ART ? 1.0 : -1.0, e.j, i);
    }
    if (code) return code;
  }
  return 0;
}

}  // namespace

int lu_extendbasis(memman *mm, errhdl *eh, int m, const spmat *a, int nb, basis *bas,
                   lufactor *lf, int iwsz, int *iw, int rwsz, double *rw) {
  lufactor *own = nullptr;
  if (!lf) {
    if (lu_make(mm, eh, m, m, &own)) return 1;
    lf = own;
  }
  SYS_ASSERT(eh, lu_putnrow(lf, m) == 0 && lu_putncol(lf, m) == 0);
  int64_t ineed = std::max<int64_t>(11 * (int64_t)m + 2, m), rneed = 2 * (int64_t)m;
  int *iwown = nullptr;
  double *rwown = nullptr;
  int result = 0;
  if (!iw || iwsz < ineed) {
    iwown = memman_callocn<int>(mm, (size_t)ineed);
    if (!iwown) result = 1;
    iw = iwown;
    iwsz = (int)ineed;
  }
  if (!result && (!rw || rwsz < rneed) && rneed > 0) {
    rwown = memman_callocn<double>(mm, (size_t)rneed);
    if (!rwown) result = 1;
    rw = rwown;
    rwsz = (int)rneed;
  }
  if (!result) {
    // 12 remains the answer when input runs short after the first attempt or the attempts are used
    // up.
    result = 12;
    for (int attempt = 0; attempt < 5; ++attempt) {
      lu_reset(lf);
      int code = enter_list(nb, a, bas, lf);
      SYS_ASSERT(eh, code != 16);
      if (code == 12) {
        if (attempt > 0) break;
        int64_t o = 0;
        for (int i = 0; i < nb; ++i)
          o += bas[i].vt == PIV_STR ? a->ptre[bas[i].j] - a->ptrb[bas[i].j] : 1;
        int wsze = lu_getwsze(lf);
        // With m = 100, o = 400 and wsze = 900 the size is 2000; with wsze = 1800 a third more,
        // 2400, exceeds that and is taken.
        int64_t size = std::max<int64_t>(5 * o, 3 * (int64_t)m);
        if (wsze + wsze / 3 >= size) size = wsze + wsze / 3;
        if (wsze < size && lu_putwsze(lf, clamp_size(size))) {
          result = 1;
          break;
        }
        continue;
      }
      code = lu_factor(lf, iwsz, iw, rwsz, rw);
      if (code == 12) {
        int wsze = lu_getwsze(lf);
        if (lu_putwsze(lf, clamp_size(5 * (int64_t)m + 2 * (int64_t)wsze))) {
          result = 1;
          break;
        }
        continue;
      }
      if (code) PIV_FATAL(eh, "Unknown return code");
      int rank;
      lu_getrank(lf, &rank);
      // A lower rank means dependent listed columns, which appending artificials cannot repair.
      if (rank != nb) {
        result = 12;
        break;
      }
      result = lu_insart(lf, iw, iwsz - m, iw + m);
      if (result) break;
      int n = nb;
      // iw[j] is m for a column that has its pivot, otherwise the row of the artificial it
      // receives.
      for (int j = 0; j < m; ++j)
        if (iw[j] != m) bas[n++] = basis{PIV_ART, iw[j]};
      break;
    }
  }
  memman_freep(mm, &iwown);
  memman_freep(mm, &rwown);
  lu_free(&own);
  return result;
}
