/* Threaded count and build of the pattern of A·Aᵀ, row by row from the
 * row-wise copy of A. */
#include "kfac/symface.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_parframe.h"
#include "openmp/psymface.h"

namespace {

/* The shared state of one region; next and total change under lock 0. */
struct aatjob {
  symface *f;
  const spmat *A, *At;
  int *singles, *pos, *active, *tags, *lists;
  int storecnt;
  int32_t m, c, nthr;
  int32_t next;
  int64_t total;
};

/* Next chunk of rows: its first row in *first, its length as the result. */
int32_t draw(aatjob &j, kthread_lock_t *lk, int32_t *first) {
  // With 1000 rows left and 4 threads the chunk is 1000/80 + 1 = 13 rows, and chunks shrink to 1
  // near the end. Once next reaches m the length stays 0, which ends the caller's loop.
  if (lk) kthread_lock(lk);
  const int32_t e = j.next;
  int32_t cnt = 0;
  if (e < j.m) {
    cnt = (j.m - e) / (j.nthr * 20) + 1;
    if (cnt > j.m - e) cnt = j.m - e;
    j.next = e + cnt;
  }
  if (lk) kthread_unlock(lk);
  *first = e;
  return cnt;
}

/* COUNT: tags hold -(col+1) for a row met through one column, >= 2 for
 * more; otherwise plain marks. */
template <bool COUNT>
void body(void *frame) {
  aatjob &j = parframe_get<aatjob>(frame, 0);
  const int t = j.nthr > 1 ? kopenmp_threadnum() : 0;
  kthread_lock_t *lk = j.nthr > 1 ? kthread_lockaddr(0) : nullptr;
  const int32_t m = j.m, c = j.c;
  int *tags = j.tags + (int64_t)t * m, *list = j.lists + (int64_t)t * m;
  int *pos = j.pos + (int64_t)t * c;
  const int32_t *ab = j.A->ptrb, *ae = j.A->ptre, *as = j.A->sub;
  const int32_t *tb = j.At->ptrb, *te = j.At->ptre, *ts = j.At->sub;
  // Each thread clears its own slices; the row loop relies on all its tags being 0 whenever a row
  // starts.
  for (int32_t r = 0; r < m; ++r) tags[r] = 0;
  for (int32_t q = 0; q < c; ++q) pos[q] = 0;
  int64_t sum = 0;
  int32_t first;
  for (int32_t cnt; (cnt = draw(j, lk, &first)) > 0;) {
    for (int32_t k = first; k < first + cnt; ++k) {
      tags[k] = 1;
      int len = 0;
      for (int32_t e = tb[k]; e < te[k]; ++e) {
        const int col = ts[e];
        if (!j.active[col]) continue;
        // pos[col] is an offset from ab[col] to the first entry not yet passed. It can be kept
        // from row to row because the rows a thread draws increase and the column's row indices
        // ascend: for rows 2, 5, 9 and k = 5 it moves to offset 2, and only 9 is then visited.
        int32_t p = ab[col] + pos[col];
        while (p < ae[col] && as[p] < k) ++p;
        if (p < ae[col] && as[p] == k) ++p;
        pos[col] = p - ab[col];
        for (; p < ae[col]; ++p) {
          const int r = as[p];
          if (tags[r] == 0) {
            // A zero tag means r is new for row k, so list holds r once however many columns reach
            // it.
            list[len++] = r;
            tags[r] = COUNT ? -(col + 1) : 1;
          } else if (COUNT) {
            // A row first met through column 4 holds -5; a second column makes it 2 and a third 3,
            // so a tag stays negative only where one column alone produces the entry.
            tags[r] = tags[r] + 1 > 2 ? tags[r] + 1 : 2;
          }
        }
      }
      tags[k] = 0;
      if (COUNT) {
        if (j.singles && len > 0) {
          for (int q = 0; q < len; ++q) {
            const int r = list[q];
            if (tags[r] >= 0) continue;
            // Threads can reach the same column's counter, so the increment is locked; -tags[r] -
            // 1 turns -5 back into column 4.
            if (lk) kthread_lock(lk);
            j.singles[-tags[r] - 1] += 1;
            if (lk) kthread_unlock(lk);
          }
        }
        for (int q = 0; q < len; ++q) tags[list[q]] = 0;
        if (j.storecnt) symface_setpatcnt(j.f, len, k);
      } else {
        // The tags are cleared through list after this call, so inasub2 must leave the same row
        // numbers in it; their order does not matter.
        inasub2(j.f, k, len, list);
        for (int q = 0; q < len; ++q) tags[list[q]] = 0;
      }
      sum += len;
    }
  }
  if (lk) kthread_lock(lk);
  j.total += sum;
  if (lk) kthread_unlock(lk);
}

int64_t launch(aatjob &j, const int *slot, int useexcl, const int *excl, kthread_fn fn) {
  const int32_t *ab = j.A->ptrb, *ae = j.A->ptre;
  for (int32_t q = 0; q < j.c; ++q)
    j.active[q] = ae[q] - ab[q] > 1 && !(slot && slot[q] >= 0) && !(useexcl && excl[q] != 0);
  j.nthr = kopenmp_numthreads();
  j.next = 0;
  j.total = 0;
  // j lives on this stack frame and total is read right after the region, so kthread_parallel must
  // return only when every thread has finished.
  void *frame[] = {&j};
  if (j.nthr > 1)
    kthread_parallel(fn, frame);
  else
    fn(frame);
  return j.total;
}

}  // namespace

int64_t psymface_aatcount(symface *f, const spmat *A, const spmat *At, int *singles, int *pos,
                          int *active, int *tags, const int *slot, int *lists, int storecnt,
                          int useexcl, const int *excl) {
  aatjob j{
      f, A, At, singles, pos, active, tags, lists, storecnt, spmat_getvlen(A), spmat_getnvec(A),
      1, 0, 0};
  if (singles)
    for (int32_t q = 0; q < j.c; ++q) singles[q] = 0;
  return launch(j, slot, useexcl, excl, body<true>);
}

int64_t psymface_aatpattern(symface *f, const spmat *A, const spmat *At, int *active, int *pos,
                            int *lists, const int *slot, int *tags, int useexcl, const int *excl) {
  aatjob j{f, A, At, nullptr, pos, active, tags, lists, 0, spmat_getvlen(A), spmat_getnvec(A),
           1, 0, 0};
  return launch(j, slot, useexcl, excl, body<false>);
}
