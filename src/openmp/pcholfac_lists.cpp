/* Whole Schur lists per thread: the lists share nothing, so each thread
 * solves its own with its own scratch. */
#include <algorithm>

#include "kfac/chfactor.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_parframe.h"
#include "openmp/pcholfac_lists.h"

namespace {

constexpr int CHUNK = 16; /* lists per grab at the most */

struct listjob {
  symface *f;
  schurcol *lists;
  int32_t m, nthr;
  int32_t next; /* under lock 36 */
};

int32_t grab(listjob &j, kthread_lock_t *lk, int32_t *first) {
  kthread_lock(lk);
  const int32_t e = j.next;
  int32_t cnt = 0;
  if (e < j.m) {
    cnt = std::min<int32_t>(CHUNK, (j.m - e) / (4 * j.nthr) + 1);
    cnt = std::min(cnt, j.m - e);
    j.next = e + cnt;
  }
  kthread_unlock(lk);
  *first = e;
  return cnt;
}

void body(void *frame) {
  listjob &j = parframe_get<listjob>(frame, 0);
  symface *f = j.f;
  const int t = kopenmp_threadnum();
  const int64_t n = f->n;
  const int64_t slice = std::max<int64_t>(64, f->maxwidth);
  int32_t *map = f->buf2 + 2 * n * t, *pos = map + n;
  double *s = f->buf1 + n * t;
  double **P = f->colptrbuf + n + slice * t;
  kthread_lock_t *lk = kthread_lockaddr(36);
  double *X[CHUNK];
  int32_t st[CHUNK], coll[CHUNK];
  int32_t first;
  for (int32_t cnt; (cnt = grab(j, lk, &first)) > 0;) {
    int nx = 0;
    for (int32_t i = first; i < first + cnt; ++i) {
      schurcol &c = j.lists[i];
      chfac_fwdlist(f, &c, map, pos, s, P);
      int k = 0;
      while (k < c.cnt && c.idx[k] < f->nsparse) ++k;
      if (k == c.cnt) continue;
      st[nx] = c.idx[k] - f->nsparse;
      X[nx++] = c.val + k;
    }
    chfac_fwdlistdense_w(f, X, nx, (int)slice, st, P, s, coll);
  }
}

}  // namespace

void pcholfac_fwdsp(symface *f, schurcol *lists, double *w, int m) {
  (void)w;
  if (m <= 0) return;
  listjob j{f, lists, m, kopenmp_numthreads(), 0};
  void *frame[1] = {&j};
  kthread_parallel(body, frame);
}
