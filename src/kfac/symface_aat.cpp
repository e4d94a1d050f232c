/* The pattern of A·Aᵀ, row by row: row r of the strictly lower triangle
 * holds every row i > r that shares a column of A with r.
 *
 * Rows are marked with the number of the row being built, so that no mark
 * needs clearing before the next row.
 *
 * Linked column lists: each usable column waits in the list of the row of
 * its current entry; at row r it contributes all its rows after r and moves
 * on to the list of its next row, so no transpose is needed.  Merged columns
 * of B walk the union of their members' rows the same way.  With the
 * row-wise copy At and no selection of columns, the rows are taken directly
 * from the columns listed in At. */
#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "openmp/kopenmp.h"
#include "openmp/psymface.h"

namespace {

struct aatctx {
  const spmat *A, *B;
  int m, c, c2, end;
  const int *slot, *excl, *member;
  int useexcl, mergedbyfirst;
};

inline bool leftout(const aatctx &x, int id) {
  return (x.slot && x.slot[id] >= 0) || (x.useexcl && x.excl[id] != 0);
}

/* The merged column an identity in the lists stands for, or -1 for a
 * column of A. */
inline int merged(const aatctx &x, int id) {
  if (id >= x.c) return id - x.c;
  if (x.B && x.mergedbyfirst && x.member[id] != 0)
    return (x.member[id] < 0 ? -x.member[id] : x.member[id]) - 1;
  return -1;
}

/* Walks rows 0..m-1.  SOLE: seen holds -(id+1) for a row met through one
 * contributor, 2 for more, and is cleared row by row; otherwise seen[i] =
 * r + 1 marks the rows of row r (cleared at the end).  COUNT: the counts
 * only; otherwise each row goes to the store through inasub2. */
template <bool COUNT, bool SOLE>
int64_t walk(symface *f, const aatctx &x, int *solecnt, int *pos, int *next, int *head, int *seen,
             int *list, int storecnt) {
  const int32_t *ab = x.A->ptrb, *ae = x.A->ptre, *as = x.A->sub;
  const int m = x.m, c = x.c, end = x.end;
  for (int r = 0; r < m; ++r) head[r] = end;
  for (int j = 0; j < c; ++j) pos[j] = 0;
  if (solecnt)
    for (int j = 0; j < c; ++j) solecnt[j] = 0;
  for (int j = 0; j < c; ++j) {
    if (ae[j] - ab[j] < 2 || leftout(x, j) || (x.B && x.member[j] != 0)) continue;
    const int r = as[ab[j]];
    next[j] = head[r];
    head[r] = j;
  }
  for (int k = 0; k < x.c2; ++k) {
    const int32_t b0 = x.B->ptrb[k], b1 = x.B->ptre[k];
    if (b1 <= b0 || leftout(x, c + k)) continue;
    int first = m;
    for (int32_t q = b0; q < b1; ++q) {
      const int mc = x.B->sub[q];
      if (ae[mc] > ab[mc] && as[ab[mc]] < first) first = as[ab[mc]];
    }
    if (first == m) continue;
    const int id = x.mergedbyfirst ? x.B->sub[b0] : c + k;
    next[id] = head[first];
    head[first] = id;
  }
  int64_t total = 0;
  for (int r = 0; r < m; ++r) {
    const int stamp = SOLE ? 2 : r + 1;
    seen[r] = stamp;
    int cnt = 0;
    auto join = [&](int i, int id) {
      if (SOLE) {
        if (seen[i] == 0) {
          seen[i] = -(id + 1);
          list[cnt++] = i;
        } else if (seen[i] < 0 && seen[i] != -(id + 1)) {
          seen[i] = 2;
        }
      } else if (seen[i] != stamp) {
        seen[i] = stamp;
        if (!COUNT) list[cnt] = i;
        cnt += 1;
      }
    };
    int id = head[r];
    head[r] = end;
    while (id != end) {
      const int nid = next[id];
      const int k = merged(x, id);
      if (k < 0) {
        const int32_t p = ab[id] + pos[id];
        for (int32_t q = p + 1; q < ae[id]; ++q) join(as[q], id);
        pos[id] += 1;
        if (p + 1 < ae[id]) {
          const int nr = as[p + 1];
          next[id] = head[nr];
          head[nr] = id;
        }
      } else {
        int best = m;
        for (int32_t q = x.B->ptrb[k]; q < x.B->ptre[k]; ++q) {
          const int mc = x.B->sub[q];
          int32_t p = ab[mc] + pos[mc];
          while (p < ae[mc] && as[p] < r) ++p;
          if (p < ae[mc] && as[p] == r) ++p;
          pos[mc] = p - ab[mc];
          if (p < ae[mc] && as[p] < best) best = as[p];
          for (; p < ae[mc]; ++p) join(as[p], id);
        }
        if (best < m) {
          next[id] = head[best];
          head[best] = id;
        }
      }
      id = nid;
    }
    if (SOLE) {
      for (int q = 0; q < cnt; ++q) {
        const int i = list[q];
        if (seen[i] < 0 && -seen[i] - 1 < c) solecnt[-seen[i] - 1] += 1;
        seen[i] = 0;
      }
      seen[r] = 0;
    }
    if (COUNT && storecnt) symface_setpatcnt(f, cnt, r);
    if (!COUNT) inasub2(f, r, cnt, list);
    total += cnt;
  }
  if (!SOLE)
    for (int r = 0; r < m; ++r) seen[r] = 0;
  return total;
}

/* Row-wise building from At: the columns with an entry in row r, visited in
 * rows ascending, each at the entry of row r. */
int64_t rowwise(symface *f, const spmat *A, const spmat *At, int *pos, int *seen, int *list) {
  const int32_t *ab = A->ptrb, *ae = A->ptre, *as = A->sub;
  const int m = spmat_getvlen(A), c = spmat_getnvec(A);
  for (int j = 0; j < c; ++j) pos[j] = 0;
  int64_t total = 0;
  for (int r = 0; r < m; ++r) {
    seen[r] = r + 1;
    int cnt = 0;
    for (int32_t t = At->ptrb[r]; t < At->ptre[r]; ++t) {
      const int col = At->sub[t];
      if (ae[col] - ab[col] < 2) continue;
      for (int32_t q = ab[col] + pos[col] + 1; q < ae[col]; ++q) {
        const int i = as[q];
        if (seen[i] != r + 1) {
          seen[i] = r + 1;
          list[cnt++] = i;
        }
      }
      pos[col] += 1;
    }
    inasub2(f, r, cnt, list);
    total += cnt;
  }
  for (int r = 0; r < m; ++r) seen[r] = 0;
  return total;
}

aatctx context(const spmat *A, const spmat *B, const int *slot, int useexcl, const int *excl,
               const int *member, int mergedbyfirst) {
  aatctx x;
  x.A = A;
  x.B = B && spmat_getnvec(B) > 0 ? B : nullptr;
  x.m = spmat_getvlen(A);
  x.c = spmat_getnvec(A);
  x.c2 = x.B ? spmat_getnvec(x.B) : 0;
  x.end = x.c + x.m + x.c2;
  x.slot = slot;
  x.excl = excl;
  x.member = member;
  x.useexcl = useexcl && excl;
  x.mergedbyfirst = mergedbyfirst;
  return x;
}

}  // namespace

int64_t symface_aatcount(symface *f, const spmat *A, const spmat *At, const spmat *B, int *solecnt,
                         int *pos, int *next, int *head, int *seen, const int *slot, int *list,
                         int mergedbyfirst, int storecnt, int useexcl, const int *excl,
                         const int *member) {
  const aatctx x = context(A, B, slot, useexcl, excl, member, mergedbyfirst);
  if (kopenmp_numthreads() > 1 && At && !x.B)
    return psymface_aatcount(f, A, At, solecnt, pos, next, seen, slot, list, storecnt, x.useexcl,
                             excl);
  return solecnt ? walk<true, true>(f, x, solecnt, pos, next, head, seen, list, storecnt)
                 : walk<true, false>(f, x, nullptr, pos, next, head, seen, list, storecnt);
}

int64_t symface_aatpattern(symface *f, const spmat *A, const spmat *At, const spmat *B, int *head,
                           int *next, int *pos, int *list, const int *slot, int *seen, int useexcl,
                           int mergedbyfirst, const int *excl, const int *member) {
  const aatctx x = context(A, B, slot, useexcl, excl, member, mergedbyfirst);
  if (At && !x.B) {
    const int m = x.m, c = x.c;
    if (kopenmp_numthreads() > 1 && (m > c ? m : c) > 1000)
      return psymface_aatpattern(f, A, At, next, pos, list, slot, seen, x.useexcl, excl);
    if (!slot && !x.useexcl) return rowwise(f, A, At, pos, seen, list);
  }
  return walk<false, false>(f, x, nullptr, pos, next, head, seen, list, 0);
}
