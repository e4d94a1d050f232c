/* Dense columns of A, chosen before the pattern of A·Aᵀ is built.
 *
 * A column with many entries in rows that are not themselves dense would
 * fill A·Aᵀ and L; it is left out of the sparse product and handled by the
 * dense Schur complement.  The detection counts each column's entries in
 * the kept rows against thresholds relative to the average column (avg =
 * entries in kept rows / (n + 1)); the selection cuts by the caller's
 * weights.  Merged columns (columns of grp, each the union of the columns
 * of A it lists) are dense when a member is, or when they cover many rows.
 *
 * Both also flag the rows that hold the only entry of some column of A
 * (PF_SINGLE in colflag, at n + r in the augmented layout). */
#include <algorithm>
#include <cmath>

#include "kfac/symface.h"

namespace {

/* State shared by the passes of one call. */
struct densepass {
  symface *f;
  const spmat *a, *grp;
  int n, m, ng;
  int *rowcnt, *rowsing, *rowhit;
  const int *dup, *weight, *sel, *force;
  int *dflag;
  int64_t total = 0, rowthr = 0;
  double avg = 0.0;
  int64_t maxw = 0, a1 = 1;
  double acc = 1.0;
  int nd = 0, nsel = 0, cmax = 0, jmax = -1;
};

inline bool isdup(const int *dup, int j) { return dup && dup[j] >= 0; }
inline bool forced(const densepass &p, int j) { return p.force && p.force[j] != 0; }

/* Row counts, kept rows, singleton rows, avg. */
void rowpass(densepass &p, int aug, bool stop) {
  const spmat *a = p.a;
  std::fill(p.rowcnt, p.rowcnt + p.m, 0);
  std::fill(p.rowsing, p.rowsing + p.m, 0);
  std::fill(p.rowhit, p.rowhit + p.m, 0);
  int64_t ncols = 0, singles = 0;
  for (int j = 0; j < p.n; ++j) {
    if (p.dflag[j] < 2) p.dflag[j] = 0;
    const int b = a->ptrb[j], e = a->ptre[j];
    p.total += e - b;
    if (e - b == 1) {
      const int r = a->sub[b];
      singles += 1 - p.rowsing[r];
      p.rowsing[r] = 1;
      const int64_t pos = (int64_t)r + (aug ? p.n : 0);
      if (pos >= 0 && pos < p.f->pat.n) p.f->colflag[pos] |= PF_SINGLE;
    }
    if (!isdup(p.dup, j)) {
      for (int k = b; k < e; ++k) p.rowcnt[a->sub[k]] += 1;
      ncols += 1;
    }
  }
  if (stop) return;
  p.rowthr = std::max<int64_t>(100, 10 * p.total / std::max(p.m, 1));
  const double x = (double)std::min<int64_t>(ncols - singles + 1, (int64_t)p.m + 1);
  for (int r = 0; r < p.m; ++r) {
    if (p.rowcnt[r] > p.rowthr && p.rowcnt[r] > 0.1 * x) {
      p.total -= p.rowcnt[r];
      p.rowcnt[r] = 0;
    } else {
      p.rowcnt[r] = 1;
    }
  }
  p.avg = (double)p.total / (p.n + 1.0);
  if (p.weight) {
    int64_t sum = 0;
    for (int j = 0; j < p.n; ++j) {
      sum += p.weight[j];
      p.maxw = std::max<int64_t>(p.maxw, p.weight[j]);
    }
    p.a1 = (p.n > 0 ? sum / p.n : 0) + 1;
  }
}

inline int keptcount(const densepass &p, int j) {
  int c = 0;
  for (int k = p.a->ptrb[j]; k < p.a->ptre[j]; ++k) c += p.rowcnt[p.a->sub[k]] != 0;
  return c;
}

/* The candidate pass: cand(j, c_j) decides; a candidate the caller left
 * open (or a forced one) is flagged. */
template <class Cand> void candidates(densepass &p, Cand cand) {
  for (int j = 0; j < p.n; ++j) {
    if (isdup(p.dup, j)) continue;
    const int c = keptcount(p, j);
    if (cand(j, c) && (forced(p, j) || p.dflag[j] < 2 || p.dflag[j] == 4)) {
      for (int k = p.a->ptrb[j]; k < p.a->ptre[j]; ++k) {
        const int r = p.a->sub[k];
        if (p.rowcnt[r] != 0) p.rowhit[r] += 1;
      }
      if (p.sel && p.sel[j] != 0) p.nsel += 1;
      p.acc += c;
      p.dflag[j] = 1;
      p.nd += 1;
    }
    if (c >= p.cmax) {
      p.cmax = c;
      p.jmax = j;
    }
  }
}

void markjmax(densepass &p) {
  for (int k = p.a->ptrb[p.jmax]; k < p.a->ptre[p.jmax]; ++k) p.rowsing[p.a->sub[k]] += 2;
}

/* Refinement of the detection, thresholds by the number of candidates. */
void refine(densepass &p, int aug, int64_t wlimit, int thr) {
  markjmax(p);
  const double avg = p.avg, nd = p.nd, mean = p.acc / (nd + 1.0);
  double lo, hi;
  if (nd > 1000) {
    lo = hi = 100.0 * avg;
  } else if (nd > 100) {
    lo = 25.0 * avg;
    hi = 50.0 * avg;
  } else if (nd > 50) {
    lo = 10.0 * avg;
    hi = 20.0 * avg;
  } else if (aug) {
    lo = 20.0 * avg;
    hi = 10.0 * avg;
  } else {
    lo = 20.0 * avg;
    hi = std::min(std::max(std::floor(mean / avg), 10.0), 20.0) * avg;
  }
  const double wcut = 10.0 * (double)p.a1;
  p.nd = 0;
  for (int j = 0; j < p.n; ++j) {
    if (p.dflag[j] != 1) continue;
    int64_t odd = 0, half = 0, kept = 0, over = 0;
    for (int k = p.a->ptrb[j]; k < p.a->ptre[j]; ++k) {
      const int r = p.a->sub[k];
      odd += p.rowsing[r] & 1;
      half += p.rowsing[r] / 2;
      kept += p.rowcnt[r] != 0;
      over += p.rowhit[r] > p.rowthr;
    }
    const double c = (double)(kept - over);
    bool dense;
    if (forced(p, j))
      dense = true;
    else if (c < thr)
      dense = false;
    else if (c >= hi)
      dense = true;
    else if ((100.0 * odd > 95.0 * c || 100.0 * half > 99.0 * p.cmax) && c > lo)
      dense = true;
    else
      dense = p.weight && (10.0 * p.weight[j] > (double)wlimit || p.weight[j] * c > wcut * hi);
    p.dflag[j] = dense ? 1 : 0;
    p.nd += dense;
  }
}

/* Visits the rows of the members of merged column k. */
template <class Visit> void memberrows(const densepass &p, int k, Visit visit) {
  const spmat *g = p.grp, *a = p.a;
  for (int q = g->ptrb[k]; q < g->ptre[k]; ++q) {
    const int c = g->sub[q];
    for (int e = a->ptrb[c]; e < a->ptre[c]; ++e) visit(a->sub[e]);
  }
}

/* The members x of the duplicate group of merged column k (head first). */
template <class Visit> int groupsize(const int *mdup, int k, Visit visit) {
  int cnt = 0;
  for (int d = k;;) {
    visit(d);
    cnt += 1;
    const int next = d == k ? -mdup[d] - 1 : mdup[d] - 1;
    if (next < 0 || next == k) break;
    d = next;
  }
  return cnt;
}

/* The merged-column stage; returns the merged columns flagged dense. */
int mergedstage(densepass &p) {
  const int n = p.n, ng = p.ng;
  int *mf = p.dflag + n;
  const int *mdup = p.dup ? p.dup + n : nullptr;
  std::fill(p.rowcnt, p.rowcnt + p.m, 0);
  std::fill(mf, mf + ng, 0);
  int extra = 0;
  int64_t sum = 0;
  for (int k = 0; k < ng; ++k) {
    if (isdup(mdup, k)) continue;
    bool dense = false;
    for (int q = p.grp->ptrb[k]; q < p.grp->ptre[k] && !dense; ++q) {
      const int v = p.dflag[p.grp->sub[q]];
      dense = v != 0 && v != 3 && v != 4;
    }
    if (dense) {
      if (mdup)
        groupsize(mdup, k, [&](int x) { mf[x] = 1, extra += 1; });
      else
        mf[k] = 1, extra += 1;
    } else if (p.nsel == 0) {
      int cnt = 0;
      memberrows(p, k, [&](int r) {
        if (p.rowcnt[r] != k + 1) p.rowcnt[r] = k + 1, cnt += 1;
      });
      mf[k] = -cnt;
      sum += cnt;
    }
  }
  auto clearneg = [&]() {
    for (int k = 0; k < ng; ++k)
      if (mf[k] < 0) mf[k] = 0;
  };
  if (extra > 0) {
    clearneg();
    return extra;
  }
  const double avgb = n > 0 ? (double)(sum / n) : 0.0;
  const double T = std::max(10.0 * p.avg, avgb);
  for (int k = 0; k < ng; ++k) {
    const int v = mf[k];
    if (v < 0 && -v <= T) {
      mf[k] = 0;
    } else if (-v > T) {
      if (!mdup || mdup[k] == -(k + 1)) {
        mf[k] = 3 - v;
        extra += 1;
      } else if (mdup[k] < 0) {
        const int size = groupsize(mdup, k, [](int) {});
        if (size <= 3 || -v >= 30.0 * p.avg)
          groupsize(mdup, k, [&](int x) { mf[x] = 3 - mf[x], extra += 1; });
      }
    }
  }
  if (extra > 10) {
    const double avg50 = std::max(50.0 * p.avg, avgb);
    extra = 0;
    for (int k = 0; k < ng; ++k) {
      const int v = mf[k];
      if (v > avg50 && v > 2) {
        if (!mdup || mdup[k] == -(k + 1)) {
          mf[k] = 1;
          extra += 1;
        } else if (mdup[k] >= 0) {
          mf[k] = 0;
        } else {
          /* a group the first pass made dense stays dense */
          groupsize(mdup, k, [&](int x) { mf[x] = 1, extra += 1; });
        }
      } else if (v < 0 || v > 1) {
        mf[k] = 0;
      }
    }
  } else if (extra != 0) {
    for (int k = 0; k < ng; ++k)
      if (mf[k] >= 2) mf[k] = 1;
  }
  clearneg();
  return extra;
}

/* Merged columns that share a row with a dense merged column become dense
 * too, until nothing changes. */
int closure(densepass &p, int extra) {
  const int ng = p.ng;
  int *mf = p.dflag + p.n;
  int32_t *tag = memman_callocn<int32_t>(p.f->mm, (size_t)p.m + ng + 1);
  if (!tag) return extra;
  int32_t *list = tag + p.m;
  int nl = 0;
  for (int k = 0; k < ng; ++k) {
    if (mf[k] > 0)
      memberrows(p, k, [&](int r) { tag[r] = 1; });
    else
      list[nl++] = k;
  }
  for (bool removed = true; removed;) {
    removed = false;
    for (int i = 0; i < nl;) {
      const int k = list[i];
      bool hit = false;
      memberrows(p, k, [&](int r) { hit = hit || tag[r] != 0; });
      if (!hit) {
        ++i;
        continue;
      }
      mf[k] = 1;
      extra += 1;
      memberrows(p, k, [&](int r) { tag[r] = 1; });
      list[i] = list[--nl];
      removed = true;
    }
  }
  memman_free(p.f->mm, tag);
  return extra;
}

densepass start(symface *f, const spmat *a, const spmat *grp, int m, int ng, int *rowcnt,
                int *rowsing, int *rowhit, const int *dup, const int *weight, const int *sel,
                int *dflag, const int *force) {
  densepass p;
  p.f = f;
  p.a = a;
  p.grp = grp;
  p.n = spmat_getnvec(a);
  p.m = m;
  p.ng = grp ? ng : 0;
  p.rowcnt = rowcnt;
  p.rowsing = rowsing;
  p.rowhit = rowhit;
  p.dup = dup;
  p.weight = weight;
  p.sel = sel;
  p.force = force;
  p.dflag = dflag;
  return p;
}

}  // namespace

int symface_densecols(symface *f, const spmat *a, const spmat *grp, int m, int ng, int *rowcnt,
                      int *rowsing, int *rowhit, int aug, const int *dup, const int *weight,
                      const int *sel, int64_t wlimit, int *dflag, const int *force, int thr) {
  densepass p = start(f, a, grp, m, ng, rowcnt, rowsing, rowhit, dup, weight, sel, dflag, force);
  if (thr < 0) thr = f->densemin;
  rowpass(p, aug, thr == 0);
  if (thr == 0) return 0;
  const double avg = p.avg, wcut = 10.0 * (double)p.a1;
  candidates(p, [&](int j, int c) {
    if (forced(p, j)) return true;
    if (!(c >= thr && c > 3.0 * avg)) return false;
    if (!weight || c > 20.0 * avg) return true;
    return 100.0 * weight[j] > (double)p.maxw || (c > 10.0 * avg && weight[j] > wcut);
  });
  if (p.nd >= 10 && !(aug && p.nd <= 100)) refine(p, aug, wlimit, thr);
  if (p.ng <= 0) return p.nd;
  int extra = mergedstage(p);
  if (extra > p.ng / 10 && p.nd > 1) extra = closure(p, extra);
  return p.nd + extra;
}

int symface_densesel(symface *f, const spmat *a, const spmat *grp, int m, int ng, int *rowcnt,
                     int *rowsing, int *rowhit, const int *dup, const int *weight, const int *sel,
                     int *dflag, const int *force) {
  if (!weight || f->densemin == 0) return 0;
  densepass p = start(f, a, grp, m, ng, rowcnt, rowsing, rowhit, dup, weight, sel, dflag, force);
  rowpass(p, 0, false);
  const int64_t a1 = p.a1, maxw = p.maxw;
  int64_t c5 = 0, c6 = 0, c7 = 0, c10 = 0, c20 = 0;
  for (int j = 0; j < p.n; ++j) {
    const int64_t w = weight[j];
    c5 += w > 5 * a1;
    c6 += w > 6 * a1;
    c7 += w > 7 * a1;
    c10 += w > 10 * a1;
    c20 += w > 20 * a1;
  }
  int64_t k = 5;
  if (c5 > 1000 && c6 > 100) {
    c5 = c6;
    k = 6;
  }
  int64_t cut;
  if (c10 > 500 && c20 < 1000)
    cut = 20 * a1;
  else if (c10 > 500)
    cut = std::max(maxw / 2, 100 * a1);
  else if (c10 >= 10 && c20 > c10 - 5)
    cut = 20 * a1;
  else if (c10 >= 10)
    cut = 10 * a1;
  else if (c5 > 10000 && c7 > 100 && c7 < 1000)
    cut = 7 * a1;
  else if (c5 > 1000)
    cut = std::max(k * a1 + 1, maxw);
  else if (k == 5 && c6 < 20 && c5 > 500)
    cut = 59 * a1 / 10;
  else if (k == 5 && c6 < 20 && c5 > 300)
    cut = 55 * a1 / 10;
  else if (c6 != 0 && c5 > 500)
    cut = 6 * a1;
  else
    cut = k * a1;
  candidates(p, [&](int j, int) { return forced(p, j) || weight[j] > cut; });
  if (p.nd > 1000) {
    markjmax(p);
    p.nd = 0;
    for (int j = 0; j < p.n; ++j) {
      if (p.dflag[j] != 1 && p.dflag[j] != 4) continue;
      const bool dense = (10 * (int64_t)weight[j] > maxw && weight[j] > 10 * cut) || forced(p, j);
      p.dflag[j] = dense ? 1 : 0;
      p.nd += dense;
    }
  }
  if (p.ng <= 0) return p.nd;
  return p.nd + mergedstage(p);
}
