/* Whole rows and columns of A.  A column is replaced by merging its given
 * entries (repeated rows summed, small sums dropped) in scratch buffers of
 * the task's pools; a row is replaced by rebuilding every column it meets. */
#include <cmath>

#include "korva/korva_int.h"

namespace {

/* Replaces the columns sub[k] (already checked against numvar). */
int putcols(krvtask *task, int num, const int *sub, const int *ptrb, const int *ptre,
            const int *asub, const double *aval) {
  int r = KRV_RES_OK;
  int64_t need = 0;
  for (int k = 0; k < num; ++k) {
    const int len = ptre[k] - ptrb[k];
    if (len <= 0) continue;
    r = KRV_chkindexlist(task, "asub", 0, task->numcon, len, asub + ptrb[k]);
    if (r) return r;
    if (len > task->aptre[sub[k]] - task->aptrb[sub[k]]) need += len;
  }
  const int64_t add = task->iparval[KRV_IPAR_ALLOC_ADD_ANZ];
  if (need > task->asurpnz) {
    if (need + add > INT32_MAX) return KRV_RES_ERR_SPACE;
    r = KRV_expandanz(task, (int32_t)(need + add));
    if (r) return r;
  }
  /* rows: the rows of the current vector in order of first occurrence;
   * seen and acc are kept all zero between vectors */
  int32_t *rows = nullptr, *seen = nullptr;
  double *acc = nullptr;
  KRV_getbuf(task, task->maxnumcon, sizeof(int32_t), 0, (void **)&rows, &r);
  KRV_getbuf(task, task->maxnumcon, sizeof(int32_t), 1, (void **)&seen, &r);
  KRV_getbuf(task, task->maxnumcon, sizeof(double), 1, (void **)&acc, &r);
  const double tol = task->dparval[KRV_DPAR_DATA_TOL_AIJ];
  for (int k = 0; k < num && r == 0; ++k) {
    const int32_t j = sub[k];
    int32_t nrow = 0;
    for (int p = ptrb[k]; p < ptre[k]; ++p) {
      const int32_t i = asub[p];
      if (!seen[i]) {
        seen[i] = 1;
        rows[nrow++] = i;
        acc[i] = aval[p];
      } else {
        acc[i] += aval[p];
      }
    }
    for (int32_t t = 0; t < nrow;) {
      const int32_t i = rows[t];
      if (std::fabs(acc[i]) <= tol) {
        seen[i] = 0;
        acc[i] = 0.0;
        rows[t] = rows[--nrow];
      } else {
        ++t;
      }
    }
    if (nrow > task->aptre[j] - task->aptrb[j]) {
      /* the room reserved above covers each column once; a column named
       * twice in one call may need more */
      if (nrow > task->asurpnz) r = KRV_expandanz(task, (int32_t)(nrow + add));
      if (r == 0) {
        task->aptrb[j] = task->maxnumanz - task->asurpnz;
        task->asurpnz -= nrow;
      }
    }
    const int32_t b = task->aptrb[j];
    for (int32_t t = 0; t < nrow; ++t) {
      const int32_t i = rows[t];
      if (r == 0) {
        task->asub[b + t] = i;
        task->aval[b + t] = acc[i];
      }
      seen[i] = 0;
      acc[i] = 0.0;
    }
    if (r == 0) task->aptre[j] = b + nrow;
  }
  KRV_putbuf(task, sizeof(int32_t), 0, (void **)&rows);
  KRV_putbuf(task, sizeof(int32_t), 1, (void **)&seen);
  KRV_putbuf(task, sizeof(double), 1, (void **)&acc);
  return r;
}

/* Replaces the rows sub[k]: every column that holds an entry of a given row
 * or gets one is rebuilt from its entries of the other rows, followed by
 * the given entries, and handed to putcols. */
int putrows(krvtask *task, int num, const int *sub, const int *ptrb, const int *ptre,
            const int *asub, const double *aval) {
  memman *mm = task->env->mm;
  const int32_t m = task->numcon, n = task->numvar;
  /* rowflag[m]: 1 for a given row; slot[n]: 1 + position of the column in
   * touched[], 0 when untouched; cnt, beg, fill per touched column */
  int32_t *iw = nullptr;
  if (!memman_alloc0(mm, &iw, (int64_t)m + 5 * (int64_t)n)) return KRV_RES_ERR_SPACE;
  int32_t *rowflag = iw, *slot = rowflag + m, *touched = slot + n, *cnt = touched + n,
          *beg = cnt + n, *fill = beg + n;
  int32_t nt = 0;
  auto touch = [&](int32_t j) {
    if (!slot[j]) {
      touched[nt] = j;
      slot[j] = ++nt;
    }
  };
  for (int k = 0; k < num; ++k) rowflag[sub[k]] = 1;
  for (int k = 0; k < num; ++k)
    for (int p = ptrb[k]; p < ptre[k]; ++p) {
      touch(asub[p]);
      ++cnt[slot[asub[p]] - 1];
    }
  for (int32_t j = 0; j < n; ++j) {
    int32_t kept = 0, hit = 0;
    for (int32_t q = task->aptrb[j]; q < task->aptre[j]; ++q) {
      if (rowflag[task->asub[q]])
        hit = 1;
      else
        ++kept;
    }
    if (hit) touch(j);
    if (slot[j]) cnt[slot[j] - 1] += kept;
  }
  int64_t total = 0;
  for (int32_t t = 0; t < nt; ++t) {
    beg[t] = fill[t] = (int32_t)total;
    total += cnt[t];
  }
  int32_t *esub = nullptr;
  double *eval = nullptr;
  bool ok = total <= INT32_MAX && memman_alloc0(mm, &esub, total);
  ok = ok && memman_alloc0(mm, &eval, total);
  int r = KRV_RES_ERR_SPACE;
  if (ok) {
    for (int32_t t = 0; t < nt; ++t) {
      const int32_t j = touched[t];
      for (int32_t q = task->aptrb[j]; q < task->aptre[j]; ++q)
        if (!rowflag[task->asub[q]]) {
          esub[fill[t]] = task->asub[q];
          eval[fill[t]++] = task->aval[q];
        }
    }
    for (int k = 0; k < num; ++k)
      for (int p = ptrb[k]; p < ptre[k]; ++p) {
        const int32_t t = slot[asub[p]] - 1;
        esub[fill[t]] = sub[k];
        eval[fill[t]++] = aval[p];
      }
    r = putcols(task, nt, touched, beg, fill, esub, eval);
  }
  memman_freep(mm, &esub);
  memman_freep(mm, &eval);
  memman_freep(mm, &iw);
  return r;
}

}  // namespace

int KRV_putajlist(KRVenv_t env, KRVtask_t task, int accmode, int num, const int *sub,
                  const int *ptrb, const int *ptre, const int *asub, const double *aval) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (num <= 0) num = 0;
  if (accmode == 0) {
    r = KRV_chkindexlist(task, "sub", 0, task->numvar, num, sub);
    if (r) return r;
    KRV_downgradesolutions(task, 1, 1);
    return putcols(task, num, sub, ptrb, ptre, asub, aval);
  }
  r = KRV_chkindexlist(task, "sub", 0, task->numcon, num, sub);
  for (int k = 0; k < num && r == 0; ++k)
    if (ptre[k] > ptrb[k])
      r = KRV_chkindexlist(task, "asub", 0, task->numvar, ptre[k] - ptrb[k], asub + ptrb[k]);
  if (r) return r;
  KRV_downgradesolutions(task, 1, 1);
  return putrows(task, num, sub, ptrb, ptre, asub, aval);
}

int KRV_putaj(KRVtask_t task, int accmode, int i, int nzi, const int *asubi,
              const double *avali) {
  int r = KRV_checktask(task);
  if (r) return r;
  const int sub = i, ptrb = 0, ptre = nzi;
  return KRV_putajlist(task->env, task, accmode, 1, &sub, &ptrb, &ptre, asubi, avali);
}
