/* Numeric storage of the factor: the layout of L, D and the work buffers in
 * one aligned block, loading values and reading columns back. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpub/sysexit.h"
#include "kfac/symface.h"
#include "openmp/kopenmp.h"

namespace {

/* Entries of column c's stored part. */
inline int64_t collen(const symface *f, int c) {
  if (c >= f->nsparse) return (int64_t)f->n - c;
  const int s = f->colsuper[c];
  // The supernode's columns from c to its last one, then the rows below that all its columns
  // share. With first column 4, width 3 and 2 shared rows, column 5 has 4 + 3 - 5 + 2 = 4 entries.
  return (int64_t)f->sfirst[s] + f->swidth[s] - c + f->snsub[s];
}

/* Gives the columns of supernode s their starts from offset *at on. */
void place(symface *f, int s, int64_t *at) {
  for (int c = f->sfirst[s]; c < f->sfirst[s] + f->swidth[s]; ++c) {
    f->lcol[c] = f->lval + *at;
    *at += collen(f, c);
  }
}

/* The columns in the order the threads' task groups visit them, each
 * thread's together; iwork flags the placed head columns. */
void placebygroups(symface *f, int64_t *at) {
  const int ns = f->nsparse, T = f->nthreads;
  int32_t *flag = f->iwork;
  memset(flag, 0, sizeof(int32_t) * (size_t)ns);
  auto group = [&](int g) {
    for (int q = f->schgrp[g]; q < f->schgrp[g + 1]; ++q) {
      const int h = f->schnode[q];
      // Heads at or past nsparse belong to the dense block, which gets its storage separately; the
      // flag keeps a supernode named by several nodes from being placed twice.
      if (h < ns && !flag[h]) {
        flag[h] = 1;
        place(f, f->colsuper[h], at);
      }
    }
  };
  // The first T entries of schthr give one group per thread, fewer when there are fewer groups;
  // the further groups of thread t are read from offset T on.
  for (int t = 0; t < std::min(T, f->schngrp); ++t) {
    group(f->schthr[t]);
    for (int q = f->schthrptr[t]; q < f->schthrptr[t + 1]; ++q) group(f->schthr[T + q]);
  }
  // Supernodes that no group reached still need storage, else their lcol entries would stay unset.
  for (int s = 0; s < f->nsuper; ++s)
    if (!flag[f->sfirst[s]]) place(f, s, at);
}

/* The off-structure report; does not return. */
[[noreturn]] void offstructure(const symface *f, const char *proc, int row, int col) {
  printf("\n rownum=%u is not in colnum=%u in the L", (unsigned)row, (unsigned)col);
  sys_fatal(f->errhdl, "symface", proc, 0, " fault index");
}

}  // namespace

/* A column of laid-out storage; the assertion names the caller. */
#define CHKCOL(f, j)                                                        \
  do {                                                                      \
    if (!((f)->numalloc && (j) >= 0 && (j) < (f)->n)) SYS_ASSERT((f)->errhdl, 0); \
  } while (0)

int symface_thrbufper(int cpucode) {
  if (cpucode == 11 || cpucode == 12) return 8192;
  return cpucode == 7 ? 4096 : 2048;
}

int symface_allocnum(symface *f) {
  const int t = std::max(1, kopenmp_numthreads());
  f->thrbufsize = symface_thrbufper(f->cpucode) * t;
  if (f->numalloc) return 1;
  if (!f->lcol) return 0;
  const int n = f->n;
  // The parts in order are the thread buffers, work, diag and the nzl factor entries; the 64 extra
  // bytes allocated below leave room to move the start up to a 64-byte boundary.
  const int64_t doubles = (int64_t)f->thrbufsize + 2 * (int64_t)n + f->nzl + 8;
  void *blk = memman_calloc(f->mm, (size_t)doubles * sizeof(double) + 64, 1);
  if (!blk) {
    f->diag = nullptr;
    return 0;
  }
  f->numblk = blk;
  // Rounds up to a multiple of 64, for example 4112 to 4160, while numblk keeps the address the
  // allocator returned.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(blk) + 63) & ~(uintptr_t)63;
  double *base = reinterpret_cast<double *>(a);
  f->work2 = base;
  f->work = base + f->thrbufsize;
  f->diag = f->work + n;
  f->lval = f->diag + n;
  int64_t at = 0;
  if (t > 1 && f->schngrp > 0 && f->nsuper > 0) {
    placebygroups(f, &at);
  } else {
    for (int s = 0; s < f->nsuper; ++s) place(f, s, &at);
  }
  // The dense block is a packed lower triangle, each column one entry shorter than the one before:
  // 3 columns start at offsets 0, 3 and 5 and take 6 entries.
  for (int k = 0; k < n - f->nsparse; ++k) {
    f->ldcol[k] = f->lval + at;
    at += n - f->nsparse - k;
  }
  // Set last, so that after a failed allocation the other routines still refuse to touch the
  // storage.
  f->numalloc = 1;
  return 1;
}

void symface_zeronum(symface *f) {
  if (!f->numalloc) return;
  memset(f->lval, 0, sizeof(double) * (size_t)f->nzl);
  memset(f->diag, 0, sizeof(double) * (size_t)f->n);
}

void symface_adddiag(symface *f, int i, double x) {
  if (!f->numalloc) SYS_ASSERT(f->errhdl, 0);
  if (i < 0 || i >= f->n) offstructure(f, "symface_adddiag", i, i);
  f->diag[f->iperm[i]] += x;
}

void insLij(symface *f, int i, int j, double x) {
  const int n = f->n;
  if (!f->numalloc) SYS_ASSERT(f->errhdl, 0);
  if (i < 0 || i >= n || j < 0 || j >= n) offstructure(f, "insLij", i, j);
  const int p = f->iperm[i], q = f->iperm[j];
  // Only the lower triangle in factor order is stored, so (i, j) and (j, i) reach the same entry
  // and a caller passing both adds twice.
  const int col = std::min(p, q), row = std::max(p, q);
  if (f->colflag[f->perm[col]] & PF_EXCL) return;
  if (col == row) {
    f->diag[col] += x;
    return;
  }
  if (col >= f->nsparse) {
    f->ldcol[col - f->nsparse][row - col] += x;
    return;
  }
  const int s = f->colsuper[col];
  const int len1 = f->sfirst[s] + f->swidth[s] - col;
  if (row - col < len1) {
    f->lcol[col][row - col] += x;
    return;
  }
  const int32_t *sub = f->ssub[s], *end = sub + f->snsub[s];
  // The shared rows are ascending and 1-based, hence row + 1. With len1 = 2 and sub = {9, 12}, row
  // 11 is found at index 1 and lands at offset 3 of the column.
  const int32_t *at = std::lower_bound(sub, end, row + 1);
  if (at == end || *at != row + 1) offstructure(f, "insLij", row, col);
  f->lcol[col][len1 + (at - sub)] += x;
}

// Moves a column out of the work vector w, indexed by factor position, and zeroes just the places
// it read, so w is ready for the next column without a full clear.
void symface_putcol(symface *f, int j, double *w) {
  CHKCOL(f, j);
  f->diag[j] = (f->colflag[f->perm[j]] & PF_EXCL) ? 1.0 : w[j];
  // The diagonal goes to diag alone: clearing w[j] before the copy makes the column's leading slot
  // 0.
  w[j] = 0.0;
  if (j >= f->nsparse) {
    const int len = f->n - j;
    memcpy(f->ldcol[j - f->nsparse], w + j, sizeof(double) * (size_t)len);
    memset(w + j, 0, sizeof(double) * (size_t)len);
    return;
  }
  const int s = f->colsuper[j];
  const int len1 = f->sfirst[s] + f->swidth[s] - j;
  double *c = f->lcol[j];
  memcpy(c, w + j, sizeof(double) * (size_t)len1);
  memset(w + j, 0, sizeof(double) * (size_t)len1);
  const int32_t *sub = f->ssub[s];
  for (int t = 0; t < f->snsub[s]; ++t) {
    c[len1 + t] = w[sub[t] - 1];
    w[sub[t] - 1] = 0.0;
  }
}

void symface_getcol(const symface *f, int j, double *d, int *count, int *rows, double *vals) {
  CHKCOL(f, j);
  if (d) *d = f->diag[j];
  int len, len1;
  const double *c;
  const int32_t *sub = nullptr;
  if (j >= f->nsparse) {
    len = len1 = f->n - j;
    c = f->ldcol[j - f->nsparse];
  } else {
    const int s = f->colsuper[j];
    len1 = f->sfirst[s] + f->swidth[s] - j;
    len = len1 + f->snsub[s];
    c = f->lcol[j];
    sub = f->ssub[s];
  }
  if (count) *count = len;
  if (rows) {
    for (int e = 0; e < len1; ++e) rows[e] = j + e;
    for (int e = len1; e < len; ++e) rows[e] = sub[e - len1] - 1;
  }
  if (vals) memcpy(vals, c, sizeof(double) * (size_t)len);
}

void symface_colshape(const symface *f, int j, int *total, int *len1, const int32_t **sub) {
  if (j >= f->nsparse) {
    *total = *len1 = f->n - j;
    *sub = nullptr;
  } else {
    const int s = f->colsuper[j];
    *len1 = f->sfirst[s] + f->swidth[s] - j;
    *total = *len1 + f->snsub[s];
    *sub = f->ssub[s];
  }
}

void symface_colmap(const symface *f, int j, int *map, double **start, int *total, int *len1,
                    int inputorder) {
  CHKCOL(f, j);
  int len, l1;
  const int32_t *sub = nullptr;
  symface_colshape(f, j, &len, &l1, &sub);
  const int32_t *perm = f->perm;
  // map is written only at the column's own rows; the other places keep what they held, so a
  // caller has to tell stale marks apart.
  if (inputorder) {
    for (int e = 0; e < l1; ++e) map[perm[j + e]] = e;
    for (int e = l1; e < len; ++e) map[perm[sub[e - l1] - 1]] = e;
  } else {
    for (int e = 0; e < l1; ++e) map[j + e] = e;
    for (int e = l1; e < len; ++e) map[sub[e - l1] - 1] = e;
  }
  *total = len;
  *len1 = l1;
  symface_colptr(f, j, start);
}

void symface_colptr(const symface *f, int j, double **start) {
  CHKCOL(f, j);
  *start = j < f->nsparse ? f->lcol[j] : f->ldcol[j - f->nsparse];
}
