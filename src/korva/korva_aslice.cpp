/* Slices of A in compressed and in triplet form, written by the surplus
 * convention: vector data go to position maxnumnz - *surp of the output
 * arrays and *surp drops by their length. */
#include "cpub/spmat.h"
#include "korva/korva_int.h"

namespace {

/* Copies vectors first .. last-1 of a (columns of the task, or rows of a
 * row-wise copy); 1263 at the first vector that does not fit. */
int copyvecs(const int32_t *vb, const int32_t *ve, const int32_t *vsub, const double *vval,
             int first, int last, int maxnumnz, int *surp, int *ptrb, int *ptre, int *sub,
             double *val) {
  for (int a = first; a < last; ++a) {
    const int32_t len = ve[a] - vb[a];
    if (len > *surp) return KRV_RES_ERR_NEGATIVE_SURPLUS;
    const int pos = maxnumnz - *surp;
    ptrb[a - first] = pos;
    ptre[a - first] = pos + len;
    for (int32_t t = 0; t < len; ++t) {
      sub[pos + t] = vsub[vb[a] + t];
      val[pos + t] = vval[vb[a] + t];
    }
    *surp -= len;
  }
  return KRV_RES_OK;
}

}  // namespace

int KRV_getaslice(KRVenv_t env, KRVtask_t task, int accmode, int first, int last,
                  int maxnumnz, int *surp, int *ptrb, int *ptre, int *sub, double *val) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (accmode == 0) {
    if (first < 0) return KRV_RES_ERR_FIRST;
    if (last < 0 || last > task->numvar) return KRV_RES_ERR_LAST;
    return copyvecs(task->aptrb, task->aptre, task->asub, task->aval, first, last, maxnumnz,
                    surp, ptrb, ptre, sub, val);
  }
  if (first < 0) return KRV_RES_ERR_FIRST;
  if (last < 0 || last > task->numcon) return KRV_RES_ERR_LAST;
  if (first >= last) return KRV_RES_OK;
  spmat view = {}, *at = nullptr;
  KRV_getaview(task->env, task, &view);
  /* out of memory is reported as such, not as a short output array */
  r = KRV_transposea(&view, &at);
  if (r) return r;
  r = copyvecs(at->ptrb, at->ptre, at->sub, at->val, first, last, maxnumnz, surp, ptrb, ptre,
               sub, val);
  spmat_free(&at);
  return r;
}

int KRV_getaslicetrip(KRVenv_t env, KRVtask_t task, int accmode, int first, int last,
                      int maxnumnz, int *surp, int *subi, int *subj, double *val) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (first < 0) return KRV_RES_ERR_FIRST;
  if (accmode == 0) {
    if (last > task->numvar) return KRV_RES_ERR_LAST;
    for (int a = first; a < last; ++a) {
      const int32_t b = task->aptrb[a], len = task->aptre[a] - b;
      if (len > *surp) return KRV_RES_ERR_NEGATIVE_SURPLUS;
      const int pos = maxnumnz - *surp;
      for (int32_t t = 0; t < len; ++t) {
        subi[pos + t] = task->asub[b + t];
        subj[pos + t] = a;
        val[pos + t] = task->aval[b + t];
      }
      *surp -= len;
    }
    return KRV_RES_OK;
  }
  if (last > task->numcon) return KRV_RES_ERR_LAST;
  if (first >= last) return KRV_RES_OK;
  for (int32_t j = 0; j < task->numvar; ++j)
    for (int32_t q = task->aptrb[j]; q < task->aptre[j]; ++q) {
      const int32_t i = task->asub[q];
      if (i < first || i >= last) continue;
      if (*surp == 0) return KRV_RES_ERR_NEGATIVE_SURPLUS;
      const int pos = maxnumnz - *surp;
      subi[pos] = i;
      subj[pos] = j;
      val[pos] = task->aval[q];
      --*surp;
    }
  return KRV_RES_OK;
}
