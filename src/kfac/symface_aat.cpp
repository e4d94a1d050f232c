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
#include <cstring>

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

/* Row-wise passes from At: the columns with an entry in row r, visited in
 * the order At lists them, each from its entry in row r on (pos counts the
 * rows of the column already passed).  A row is complete once it holds
 * every later row: no column after that is read, and in the count a
 * column whose rows after r are all of them completes it at once.  The
 * build writes straight into the store while the column's room cannot be
 * passed, else through list and inasub2.  SEL: columns may be left out by
 * slot or excl. */
/* Marks the rows q..qe with st; the rows not marked before go to dst
 * (KEEP) and are counted.  Kept apart so that its loop keeps its values in
 * registers. */
template <bool KEEP>
__attribute__((noinline)) int marknew(const int32_t *q, const int32_t *qe, int *seen, int st,
                                      int32_t *dst) {
  /* without branches: whether a row is new is no better than a guess */
  int cnt = 0;
  for (; q < qe; ++q) {
    const int i = *q;
    if (KEEP) dst[cnt] = i;
    cnt += seen[i] != st;
    seen[i] = st;
  }
  return cnt;
}

/* Columns shorter than this are not worth comparing: they add few rows. */
constexpr int DUPLEN = 8;

/* Identical usable columns of at least DUPLEN entries: grp[col] = the
 * first of them (by index) for each one of a group of two or more, -1 for
 * every other column.  head[m] and link[c] are work.  The number of
 * columns that are not the first of their group. */
int groups(const aatctx &x, int *grp, int *head, int *link) {
  const int32_t *ab = x.A->ptrb, *ae = x.A->ptre, *as = x.A->sub;
  const int m = x.m, c = x.c;
  for (int b = 0; b < m; ++b) head[b] = -1;
  int dups = 0;
  for (int j = 0; j < c; ++j) {
    grp[j] = -1;
    const int32_t b0 = ab[j], len = ae[j] - b0;
    if (len < DUPLEN || leftout(x, j)) continue;
    uint32_t h = (uint32_t)len;
    for (int32_t q = b0; q < b0 + len; ++q) h = (h ^ (uint32_t)as[q]) * 16777619u;
    const int b = (int)(h % (uint32_t)m);
    /* chains stay short; a long one only costs a missed match */
    int k = head[b];
    for (int steps = 0; k >= 0; k = link[k]) {
      if (ae[k] - ab[k] == len && memcmp(as + ab[k], as + b0, sizeof(int32_t) * (size_t)len) == 0)
        break;
      if (++steps == 16) {
        k = -1;
        break;
      }
    }
    if (k >= 0) {
      grp[k] = grp[j] = k;
      dups += 1;
    } else {
      link[j] = head[b];
      head[b] = j;
    }
  }
  return dups;
}

/* DUP: grp as groups() leaves it; a group is passed once per row, as its
 * first column, by the first of its columns that At lists there (the others
 * would add nothing), and only that column's pos moves. */
template <bool COUNT, bool SEL, bool DUP>
int64_t rowpass(symface *f, const aatctx &x, const spmat *At, int *pos, int *seen, int *list,
                const int *grp, int storecnt) {
  const int32_t *ab = x.A->ptrb, *ae = x.A->ptre, *as = x.A->sub;
  const int32_t *tb = At->ptrb, *te = At->ptre, *ts = At->sub;
  const int m = x.m, c = x.c;
  symface_pat &p = f->pat;
  for (int j = 0; j < c; ++j) pos[j] = 0;
  /* the column whose pos stands for col; -1 when its group has passed row r */
  auto column = [&](int col, int r) {
    if (!DUP || grp[col] < 0) return col;
    const int g = grp[col];
    const int32_t q = ab[g] + pos[g];
    return q < ae[g] && as[q] == r ? g : -1;
  };
  int64_t total = 0;
  for (int r = 0; r < m; ++r) {
    const int st = r + 1, full = m - 1 - r;
    seen[r] = st;
    int cnt = 0;
    int32_t *dst = list;
    int64_t room = m;
    if (!COUNT && r < p.n && p.sub) {
      const int64_t b = p.start[r];
      int64_t e = r + 1 < p.n ? (int64_t)p.start[r + 1] : p.cap - 1;
      if (e > p.size) e = p.size;
      if (b >= 0 && e >= b) {
        dst = p.sub + b;
        room = e - b;
      }
    }
    int32_t t = tb[r];
    for (; t < te[r] && cnt < full; ++t) {
      const int col = column(ts[t], r);
      if (DUP && col < 0) continue;
      const int32_t q0 = ab[col] + pos[col]++ + 1, e = ae[col];
      if (e - ab[col] < 2 || (SEL && leftout(x, col))) continue;
      if (COUNT && e - q0 == full) {
        cnt = full;
        ++t;
        break;
      }
      if (!COUNT && cnt + (int64_t)(e - q0) > room && dst != list) {
        for (int k = 0; k < cnt; ++k) list[k] = dst[k];
        dst = list;
        room = m;
      }
      if (e - q0 > 4) {
        cnt += marknew<!COUNT>(as + q0, as + e, seen, st, dst + cnt);
      } else {
        for (int32_t q = q0; q < e; ++q) {
          const int i = as[q];
          if (!COUNT) dst[cnt] = i;
          cnt += seen[i] != st;
          seen[i] = st;
        }
      }
    }
    for (; t < te[r]; ++t) {
      const int col = column(ts[t], r);
      if (!DUP || col >= 0) pos[col] += 1;
    }
    if (COUNT) {
      if (storecnt) symface_setpatcnt(f, cnt, r);
    } else if (dst == list) {
      inasub2(f, r, cnt, list);
    } else {
      p.cnt[r] = cnt;
    }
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
  if (At && !x.B && !solecnt) {
    const bool dup = groups(x, next, head, pos) > 0;
    if (slot || x.useexcl)
      return dup ? rowpass<true, true, true>(f, x, At, pos, seen, list, next, storecnt)
                 : rowpass<true, true, false>(f, x, At, pos, seen, list, next, storecnt);
    return dup ? rowpass<true, false, true>(f, x, At, pos, seen, list, next, storecnt)
               : rowpass<true, false, false>(f, x, At, pos, seen, list, next, storecnt);
  }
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
    if (!slot && !x.useexcl)
      return groups(x, next, head, pos) > 0
                 ? rowpass<false, false, true>(f, x, At, pos, seen, list, next, 0)
                 : rowpass<false, false, false>(f, x, At, pos, seen, list, next, 0);
  }
  return walk<false, false>(f, x, nullptr, pos, next, head, seen, list, 0);
}
