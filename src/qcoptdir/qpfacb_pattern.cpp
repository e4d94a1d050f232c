/*
 * Finds the pattern of A·H·A' row by row, moving a pointer down the columns of A and keeping each
 * unit in the list of its next unused row. At row i the listed units contribute their remaining
 * rows, their pointers step past i and they are linked again further down. This needs the rows
 * sorted within the columns. The pattern is walked twice, to count and then to store, and the
 * numeric factorization runs over the same kind of lists.
 */
#include "cpub/timeext.h"
#include "kfac/symface.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpfacb.h"
#include "qcoptdir/qpqc.h"

namespace {

inline int collen(const spmat *A, int j) { return A->ptre[j] - A->ptrb[j]; }

/* The current row of column j, or -1 when it has none left. */
inline int currow(const spmat *A, const int32_t *ptr, int j) {
  return ptr[j] < collen(A, j) ? A->sub[A->ptrb[j] + ptr[j]] : -1;
}

}  // namespace

bool qpfacb_unitof(const qctask *t, const spmat *A, int j, int *c0, int *c1, bool *kind1t) {
  *c0 = j;
  *c1 = j + 1;
  *kind1t = false;
  if (j >= t->nblkcol) return false;
  const int g = t->qcblkof[j];
  const int kind = t->qpqc->kind[t->qcblkqb[g]];
  const bool tin = qpfacb_tina(t, A, g);
  // With t out of A, H is diagonal on the group, so its columns are handled one by one.
  if (kind == 1 && !tin) return false;
  *c0 = t->qcblkfirst[g];
  *c1 = *c0 + t->qcblksize[g];
  *kind1t = kind == 1;
  return true;
}

void qpfacb_relink(const spmat *A, int u, int c0, int c1, const int32_t *ptr, int32_t *head,
                   int32_t *link) {
  int r = -1;
  // Next rows 7, 4 and none put the unit at the front of list 4.
  for (int j = c0; j < c1; ++j) {
    const int s = currow(A, ptr, j);
    if (s >= 0 && (r < 0 || s < r)) r = s;
  }
  if (r < 0) return;
  link[u] = head[r];
  head[r] = u;
}

bool qpfacb_tina(const qctask *task, const spmat *A, int g) {
  const int tcol = task->qcblkfirst[g] + task->qcblksize[g] - 1;
  return collen(A, tcol) > 0;
}

namespace {

/* One walk over the rows: counts the pattern, or with store puts it into
 * the factor.  The total (1 + entries), or -1 when a column is refused. */
int64_t walk(qctask *t, const spmat *A, const int32_t *f, int32_t *work, bool store) {
  const int nrow = t->nrow, ncol = A->nvec;
  int32_t *list = work, *ptr = list + nrow, *tag = ptr + ncol, *head = tag + nrow,
          *link = head + nrow;
  // Tags hold i + 1, so 0 means untouched and nothing needs clearing between rows.
  for (int i = 0; i < nrow; ++i) tag[i] = 0;
  qpfacb_lists(t, A, ncol, t->nblkcol, head, link, ptr, f);
  int64_t total = 1;
  for (int i = 0; i < nrow; ++i) {
    int cnt = 0;
    for (int u = head[i]; u >= 0;) {
      const int nextu = link[u];
      int c0, c1;
      bool k1t;
      qpfacb_unitof(t, A, u, &c0, &c1, &k1t);
      const bool trow = k1t && currow(A, ptr, c1 - 1) == i;
      for (int j = c0; j < c1; ++j) {
        if (f && f[j] == 1) continue;
        // With t in row 4 and members in rows {1, 3} and {1, 2}, row 1 joins 2, 3 and 4, but row 2
        // joins only 4, as the first member has no entry there.
        if (k1t && !trow && j != c1 - 1 && currow(A, ptr, j) != i) continue;
        const int32_t *sub = A->sub + A->ptrb[j];
        for (int k = ptr[j]; k < collen(A, j); ++k) {
          const int r = sub[k];
          if (r == i || tag[r] == i + 1) continue;
          tag[r] = i + 1;
          if (store) list[cnt] = r;
          ++cnt;
        }
      }
      for (int j = c0; j < c1; ++j)
        if (!(f && f[j] == 1) && currow(A, ptr, j) == i) ++ptr[j];
      qpfacb_relink(A, u, c0, c1, ptr, head, link);
      u = nextu;
    }
    total += cnt;
    if (store && symface_putcolsub(t->symf, i, cnt, list) != 0) return -1;
  }
  return total;
}

}  // namespace

void qpfacb_lists(const qctask *task, const spmat *A, int ncol, int nblkcol, int32_t *head,
                  int32_t *link, int32_t *ptr, const int32_t *f) {
  (void)nblkcol;
  for (int i = 0; i < task->nrow; ++i) head[i] = -1;
  for (int j = 0; j < ncol; ++j) link[j] = -1;
  for (int j = 0; j < ncol;) {
    int c0, c1;
    bool k1t;
    if (qpfacb_unitof(task, A, j, &c0, &c1, &k1t)) {
      for (int k = c0; k < c1; ++k) ptr[k] = 0;
      qpfacb_relink(A, c0, c0, c1, ptr, head, link);
      j = c1;
      continue;
    }
    const bool dense = f && f[j] == 1;
    // At full length currow finds no row, so a dense column is never linked.
    ptr[j] = dense ? collen(A, j) : 0;
    if (!dense) qpfacb_relink(A, j, j, j + 1, ptr, head, link);
    ++j;
  }
}

int qpfacb_pattern(qctask *task, const spmat *A, const int32_t *f) {
  memman *mm = task->memman;
  const int nrow = task->nrow, ncol = A->nvec;
  int32_t *work = memman_allocn<int32_t>(mm, 3 * (size_t)nrow + 2 * (size_t)ncol + 1);
  if (!work) return 0;
  int ok = 0;
  const int64_t total = walk(task, A, f, work, false);
  // The first walk uses up the pointers, so the second builds its lists anew; both meet the same
  // entries, and the count sizes the storage.
  if (symface_patalloc(task->symf, total) == 0 && walk(task, A, f, work, true) >= 0) ok = 1;
  memman_free(mm, work);
  return ok;
}
