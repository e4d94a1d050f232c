#include "cpub/rvector.h"
#include "cpub/spmat_int.h"
#include "cpub/spmatext.h"

namespace {

/* Sorts the vectors of m by index: a transpose into a temporary and back
 * in place.  t, when given, is m's transpose and serves as the temporary.
 * 0 when the temporary cannot be made. */
int sort_vectors(spmat *m, spmat *t) {
  if (t) return spmat_transpose(t, nullptr, 0, 1, &m);
  spmat *tmp = nullptr;
  if (!spmat_transpose(m, nullptr, 0, 0, &tmp)) return 0;
  spmat_transpose(tmp, nullptr, 0, 1, &m);
  spmat_free(&tmp);
  return 1;
}

/* Walks the rows f = 0 .. a.vlen-1 of the union pattern of A + B'.  The
 * vectors of a sit in linked lists keyed by their next unvisited index, so
 * each row is met without sorting.  For every member j of row f, visit(j,
 * f) is called once; members arrive per row, and rows ascend.
 * work: a.vlen + 4 a.nvec ints. */
template <typename Visit> void walk_rows(const spmat *a, const spmat *b, int32_t *work,
                                         Visit visit) {
  const int n = a->nvec, m = a->vlen, nil = n;
  int32_t *head = work, *next = head + m, *pos = next + n, *list = pos + n, *flag = list + n;
  for (int f = 0; f < m; ++f) head[f] = nil;
  for (int j = 0; j < n; ++j) {
    pos[j] = 0;
    flag[j] = 0;
    if (a->ptre[j] > a->ptrb[j]) {
      int f = a->sub[a->ptrb[j]];
      next[j] = head[f];
      head[f] = j;
    } else {
      next[j] = nil;
    }
  }
  for (int f = 0; f < m; ++f) {
    int cnt = 0;
    for (int k = b->ptrb[f]; k < b->ptre[f]; ++k) {
      int j = b->sub[k];
      if (!flag[j]) {
        flag[j] = 1;
        list[cnt++] = j;
      }
    }
    int j = head[f];
    head[f] = nil;
    while (j != nil) {
      int nj = next[j];
      if (!flag[j]) {
        flag[j] = 1;
        list[cnt++] = j;
      }
      pos[j] += 1;
      int k = a->ptrb[j] + pos[j];
      if (k < a->ptre[j]) {
        int g = a->sub[k];
        next[j] = head[g];
        head[g] = j;
      } else {
        next[j] = nil;
      }
      j = nj;
    }
    for (int t = 0; t < cnt; ++t) {
      visit(list[t], f);
      flag[list[t]] = 0;
    }
  }
}

}  // namespace

void symmatadd(spmat *a, spmat *at, spmat *b, spmat **ps) {
  *ps = nullptr;
  if (!a || !b) SPMAT_FATAL(a ? a->errhdl : nullptr, "%s", "");
  if (!sort_vectors(b, nullptr) || !sort_vectors(a, at)) return;

  const int n = a->nvec, m = a->vlen;
  spmat *s = spmat_make(a->memman, a->errhdl, n, m);
  if (!s) return;
  const int64_t nwork = (int64_t)m + 4 * (int64_t)n;
  int32_t *work = nwork > 0 ? memman_allocn<int32_t>(a->memman, (size_t)nwork) : nullptr;
  if (nwork > 0 && !work) {
    spmat_free(&s);
    return;
  }
  walk_rows(a, b, work, [&](int j, int) { s->ptre[j] += 1; });
  int64_t total = 0;
  for (int j = 0; j < n; ++j) total += s->ptre[j];
  if (total > INT32_MAX || !spmat_allocx(s, (int)total, 0)) {
    memman_freep(a->memman, &work);
    spmat_free(&s);
    return;
  }
  int pos = 0;
  for (int j = 0; j < n; ++j) {
    int len = s->ptre[j];
    s->ptrb[j] = s->ptre[j] = pos;
    pos += len;
  }
  s->ffree = pos;
  walk_rows(a, b, work, [&](int j, int f) { s->sub[s->ptre[j]++] = f; });
  memman_freep(a->memman, &work);
  *ps = s;
}

void spmat_nummatadd(const spmat *a, const spmat *at, const spmat *b, spmat *s, int niw,
                     int32_t *iw, int nrw, double *rw) {
  const int n = a->nvec, m = a->vlen, nil = m;
  if ((int64_t)niw < (int64_t)n + 2 * (int64_t)m)
    syserr_workspace(a->errhdl, "spmat", "spmat_nummatadd", 1, 0, (int64_t)n + 2 * (int64_t)m,
                     niw);
  if (nrw < m) syserr_workspace(a->errhdl, "spmat", "spmat_nummatadd", 0, 0, m, nrw);
  int32_t *head = iw, *next = head + n, *pos = next + m;
  for (int j = 0; j < n; ++j) head[j] = nil;
  rvec_zero(m, rw);
  for (int i = 0; i < m; ++i) {
    pos[i] = 0;
    if (b->ptre[i] > b->ptrb[i]) {
      int j = b->sub[b->ptrb[i]];
      next[i] = head[j];
      head[j] = i;
    } else {
      next[i] = nil;
    }
  }
  for (int j = 0; j < n; ++j) {
    int i = head[j];
    head[j] = nil;
    while (i != nil) {
      int ni = next[i];
      int k = b->ptrb[i] + pos[i];
      rw[i] += b->val[k];
      pos[i] += 1;
      if (k + 1 < b->ptre[i]) {
        int g = b->sub[k + 1];
        next[i] = head[g];
        head[g] = i;
      } else {
        next[i] = nil;
      }
      i = ni;
    }
    int len = a->ptre[j] - a->ptrb[j];
    rvec_scatteraxpy(len, 1.0, a->val + a->ptrb[j], a->sub + a->ptrb[j], rw);
    for (int k = s->ptrb[j]; k < s->ptre[j]; ++k) {
      s->val[k] = rw[s->sub[k]];
      rw[s->sub[k]] = 0.0;
    }
  }
}
