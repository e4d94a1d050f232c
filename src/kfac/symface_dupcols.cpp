/* Duplicate columns of a sparse matrix.
 *
 * Columns with one row set contribute one pattern to A·Aᵀ; columns whose
 * values are also proportional contribute, up to a weight, one term.  Only
 * one column of each class needs to enter the sparse product.
 *
 * The pattern classes come from the partition refinement of the column
 * groups (identical integer sequences).  Inside a pattern class the value
 * classes are found by a scale-free key v[1]/v[0]: columns of one key run
 * are compared position by position, and the labels (L, P) make it a
 * refinement: two columns are compared only when both were last compared
 * with the same column and stopped at the same position. */
#include <cmath>
#include <cstdlib>

#include "kfac/symface.h"

namespace {

/* Every column alone. */
void allalone(int n, int *map) {
  for (int j = 0; j < n; ++j) map[j] = -(j + 1);
}

/* Writes list[cnt] (cnt >= 2) as a chain with head list[0]. */
void writechain(int *map, const int *list, int cnt) {
  map[list[0]] = -(list[1] + 1);
  for (int l = 1; l + 1 < cnt; ++l) map[list[l]] = list[l + 1] + 1;
  map[list[cnt - 1]] = 0;
}

/* Key record of the value stage; the key first, for symface_cmpdbldesc. */
struct dupkey {
  double key;
  int32_t col;
  int32_t pad;
};
static_assert(sizeof(dupkey) == 16, "16 bytes per key record");

/* True when position k of columns x, y breaks their ratio r0. */
inline bool breaks(double vx, double vy, double r0, double tol) {
  if (vy == 0.0) return vx != 0.0; /* 0/0 does not stop the test, c/0 does */
  const double lim = std::fmax(std::fabs(vx), std::fabs(vy)) >= 1.0 ? tol : 10.0 * tol;
  return std::fabs(vx / vy - r0) > lim;
}

}  // namespace

int symface_classchains(int nitem, const int *items, const int *const *lists, const int *lens,
                        memman *mm, int *map, int nmap) {
  int32_t *ord = nullptr, *gs = nullptr;
  int ng = 0;
  if (!symface_colgroups(nitem, items, lists, lens, 0, mm, &ord, &gs, &ng)) return -1;
  allalone(nmap, map);
  for (int g = 0; g < ng; ++g) {
    const int b = gs[g], e = gs[g + 1];
    if (e - b < 2) continue;
    qsort(ord + b, (size_t)(e - b), sizeof(int32_t), symface_cmpint);
    writechain(map, ord + b, e - b);
  }
  memman_freep(mm, &ord);
  return ng;
}

int symface_duppattern(const spmat *a, int n, int *map, memman *mm) {
  int32_t *items = memman_allocn<int32_t>(mm, 2 * (size_t)n + 2);
  const int **lists = memman_allocn<const int *>(mm, (size_t)n + 1);
  int ng = -1;
  if (items && lists) {
    int32_t *lens = items + n + 1;
    int nl = 0;
    for (int j = 0; j < n; ++j) {
      const int b = a->ptrb[j], e = a->ptre[j];
      if (map[j] != 0 || e <= b) continue;
      items[nl] = j;
      lists[nl] = a->sub + b;
      lens[nl] = e - b;
      nl += 1;
    }
    ng = symface_classchains(nl, items, lists, lens, mm, map, n);
  }
  memman_freep(mm, &items);
  memman_freep(mm, &lists);
  if (ng < 0) allalone(n, map);
  return ng;
}

/* Value classes inside the pattern classes of map; work: 3n ints, keys: n
 * records.  Returns n minus the classes counted. */
int symface_dupvalues(const spmat *a, int n, int *map, int *work, double tol, void *keys) {
  dupkey *rec = static_cast<dupkey *>(keys);
  int *list = work, *L = work + n, *P = work + 2 * (size_t)n;
  const double *v = a->val;
  for (int j = 0; j < n; ++j) L[j] = P[j] = 0;
  int classes = 0;
  for (int j = 0; j < n; ++j) {
    if (map[j] == -(j + 1)) {
      classes += 1;
      continue;
    }
    if (map[j] >= 0 || P[j] != 0) continue;
    classes += 1;
    const int w = a->ptre[j] - a->ptrb[j];
    /* gather the class, head first; a column without a finite key stands
     * alone */
    int nr = 0;
    for (int d = j;;) {
      const int next = d == j ? -map[d] - 1 : map[d] - 1;
      P[d] = 2;
      const double *vd = v + a->ptrb[d];
      double key = 1.0;
      bool finite = true;
      if (w >= 2) {
        finite = vd[0] != 0.0 && std::isfinite(vd[0]) && std::isfinite(vd[1]);
        if (finite) key = vd[1] / vd[0];
        finite = finite && std::isfinite(key);
      }
      map[d] = -(d + 1);
      if (finite) rec[nr++] = {key, d, 0};
      if (next < 0) break;
      d = next;
    }
    if (w >= 2) qsort(rec, (size_t)nr, sizeof(dupkey), symface_cmpdbldesc);
    for (int b = 0; b < nr;) {
      int e = b + 1;
      while (e < nr && std::fabs(rec[e].key - rec[b].key) < tol) ++e;
      if (w == 1) {
        for (int q = b; q < e; ++q) list[q - b] = rec[q].col;
        if (e - b >= 2) writechain(map, list, e - b);
      } else if (!(w >= 3 && e - b >= 1000)) {
        /* placed columns are marked by L = -1 */
        for (int s = b; s < e; ++s) {
          const int x = rec[s].col;
          if (L[x] < 0) continue;
          const double *vx = v + a->ptrb[x];
          int cnt = 0;
          list[cnt++] = x;
          for (int t = s + 1; t < e; ++t) {
            const int y = rec[t].col;
            if (L[y] < 0 || L[y] != L[x] || P[y] != P[x]) continue;
            L[y] = x + 1;
            const double *vy = v + a->ptrb[y];
            const double r0 = vx[0] / vy[0];
            int k = P[x];
            while (k < w && !breaks(vx[k], vy[k], r0, tol)) ++k;
            P[y] = k;
            if (k == w) {
              list[cnt++] = y;
              L[y] = -1;
            }
          }
          L[x] = -1;
          if (cnt >= 2) writechain(map, list, cnt);
        }
      }
      b = e;
    }
  }
  return n - classes;
}

int symface_dupcols(const spmat *a, int n, int m, int *map, int *work, int values, double tol,
                    memman *mm) {
  (void)m;
  if (n <= 0) return 0;
  if (values && (!work || !a->val)) {
    allalone(n, map);
    return 0;
  }
  const int classes = symface_duppattern(a, n, map, mm);
  if (classes < 0) return 0;
  if (!values) return n - classes;
  if (classes == n) return 0;
  void *keys = memman_malloc(mm, 16 * (size_t)n);
  if (!keys) {
    allalone(n, map);
    return 0;
  }
  const int r = symface_dupvalues(a, n, map, work, tol, keys);
  memman_free(mm, keys);
  return r;
}
