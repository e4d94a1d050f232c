/* Ordering of the normal equations and the trial of an alternative dense
 * set.  Which columns count as dense decides both the fill of the sparse
 * factor and the cost of the Schur complement; a second pattern build and
 * ordering is tried only when the first order fills much or the first
 * selection looks doubtful, and a rejected alternative is undone by
 * restoring the saved permutation instead of ordering again. */
#include <algorithm>
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"

// Orders the normal equations with the current dense set and, where that looks costly, orders them
// again with a rival set and keeps whichever kktfac_adaeval prefers. kktfac_adaorder surveys the
// selection, makes the first order, saves the selected indices in L and marks the rival in
// colclass. A rival that loses is undone from L and the saved permutation. colclass is the shared
// state: excl is recomputed from it before each count, pattern build and order, and vecmap follows
// through kktfac_checkh.
int kktfac_adaeval(int64_t m, int64_t s1, int64_t na, int64_t nzl1, int64_t nzl2, double flops1,
                   double flops2, int64_t *pF1, int64_t *pF2, int64_t *first) {
  const double dna = (double)na;
  // The alternative also pays for its dense part: na = 20 and m = 1000 add 8000/3 + 20000, about
  // 22667, to flops2.
  const double cost2 = flops2 + dna * dna * dna / 3.0 + (double)m * dna;
  int64_t F1 = nzl1 + s1 * s1 / 2, F2 = nzl2 + na * na / 2;
  if (na == 0)
    F1 += 10000;
  else
    F2 += 10000;
  if (first) first[0] = F1, first[1] = F2;
  int accept = 0;
  // Clear win: less fill, and flops1 above 1.5 times cost2. With s1 = 0, na = 20, nzl1 = 50000 and
  // nzl2 = 20000, F1 stays 50000 and F2 is 20000 + 200 + 10000 = 30200.
  if (F2 < F1 && 2.0 * flops1 > 3.0 * cost2) {
    accept = 1;
  } else {
    // Otherwise a quarter of m per dense column joins the fill. An alternative with na = 0 may
    // then win even with up to 1.2 times the fill of the first.
    F1 += m * s1 / 4;
    F2 += m * na / 4;
    if (F2 < F1 && cost2 <= 1.1 * flops1)
      accept = 1;
    else if (na == 0 && (100.0 * cost2 < 99.0 * flops1 || (double)F2 < 1.2 * (double)F1))
      accept = 1;
  }
  *pF1 = F1;
  *pF2 = F2;
  return accept;
}

namespace {

int collen(const spmat *a, int j) { return a->ptre[j] - a->ptrb[j]; }

int countclass(const int *colclass, int count, int c) {
  int k = 0;
  for (int j = 0; j < count; ++j) k += colclass[j] == c;
  return k;
}

void reclass(int *colclass, int count, int from, int to) {
  for (int j = 0; j < count; ++j)
    if (colclass[j] == from) colclass[j] = to;
}

int ordercall(kktfac *kk, const kktfac_adawork &w, int ordcode, int *nzl, double *flops,
              const int *given) {
  kktfac_adaexcl(kk->n + w.nC, w.colclass, w.excl);
  const int r = symface_order(kk->sf, ordcode, w.w4, w.acol, w.excl, w.dupchain, nzl, flops, given,
                              given != nullptr, kk->cbinterval, kk->cbhandle, kk->cbfunc);
  return r == 0 ? 0 : (r == 1 ? 1 : 7);
}

}  // namespace

int kktfac_adaorder(kktfac *kk, const kktfac_adawork &w, int n3, int ordcode, int64_t cnt,
                    int *nd, const int *forcedense, const int *ownterm) {
  (void)ownterm;
  symface *sf = kk->sf;
  memman *mm = kk->memman;
  const int m = kk->m, n = kk->n, nC = w.nC, nh = nC - std::abs(kk->nxvec);
  const int ng = std::abs(kk->nhvec), top = n + ng;
  int *colclass = w.colclass;
  const int nd0 = *nd;
  // L holds m row marks first, later the list S1 with its column lengths behind it. The lengths
  // are needed only when nhvec is 0, where s1 <= n, so 2n entries suffice.
  const int64_t llen = std::max<int64_t>(std::max<int64_t>(100, 2 * (int64_t)n), m);
  int *L = memman_callocn<int>(mm, (size_t)llen);

  /* survey of the first selection */
  int big = 0, medium = 0, touched = 0;
  bool ran = false;
  if (nd0 != 0 && L) {
    ran = true;
    for (int j = 0; j < top; ++j) {
      if (colclass[j] != 1 || (w.dupchain && w.dupchain[j] >= 0)) continue;
      const int len = j < n ? collen(w.acol, j) : 0;
      if (len > 100)
        for (int32_t q = w.acol->ptrb[j]; q < w.acol->ptre[j]; ++q)
          if (!L[w.acol->sub[q]]) L[w.acol->sub[q]] = 1, touched += 1;
      // A first-kind vector (j >= n) has len 0 and ends the survey with ran = false. So does a
      // short column covering over half the rows, such as length 31 with m = 60.
      const bool islong = len > 1000 || (len > 100 && m < 1000) || len > m / 2 || j >= n;
      if (!islong) continue;
      if (len > 1000) {
        big += 1;
      } else if (len > 100) {
        medium += 1;
      } else {
        ran = false;
        break;
      }
    }
    std::fill(L, L + m, 0);
  }
  const int T = nd0 != 0 && L && (ran || (big > 0 && big + medium > nd0 / 4)) && touched < 5000 &&
                touched < m / 2;

  int nzl1 = 0;
  double flops1 = 0.0;
  int rc = ordercall(kk, w, ordcode, &nzl1, &flops1, nullptr);
  if (rc != 0) {
    memman_free(mm, L);
    return rc;
  }
  int torder = 0, tnd = 0, altord = 0, altnz = 0;
  double altflops = 0.0;
  symface_getordinfo(sf, &torder, &tnd, &altord, &altnz, &altflops);
  kk->stat.tnd = tnd;
  kk->stat.altord = altord;
  const int64_t c = std::min<int64_t>(cnt, kk->stat.amaxsze);
  if (kk->dense == 0 || (nzl1 <= 8 * c && T == 0) || !L) {
    memman_free(mm, L);
    return 0;
  }

  /* the first selection S1 in L[0..s1) */
  int s1 = 0;
  if (nd0 != 0) {
    for (int j = 0; j < top; ++j)
      if (colclass[j] == 1) L[s1++] = j;
    std::fill(colclass, colclass + top, 0);
  }
  auto flags1 = [&]() {
    for (int k = 0; k < s1; ++k) colclass[L[k]] = 1;
  };
  auto checkh = [&]() {
    if (ng > 0) kktfac_checkh(w.C, kk, nC, nh, n, w.vecmap, colclass, w.dupchain);
  };
  auto select = [&]() {
    return symface_densesel(sf, w.acol, w.C, m, ng, w.w1, w.w2, w.w4, w.dupchain, w.wcnt,
                            nC ? w.vecmap : nullptr, colclass, forcedense);
  };

  int na = 0;
  bool keep = false;
  if (s1 == 0 || (s1 < 10 && T == 0)) {
    int q = select();
    checkh();
    int r = 0;
    // A small find is parked as class 2, which kktfac_adaexcl still excludes, so the second
    // selection works on counts taken without it. Both finds are then merged with S1.
    if (s1 + q < 20 && q > 1) {
      reclass(colclass, top, 1, 2);
      r = countclass(colclass, top, 2);
      kktfac_recount(kk, w, r + n3, nullptr);
      q = select();
      checkh();
    }
    if (q + r != 0) {
      if (r != 0) reclass(colclass, top, 2, 1);
      flags1();
      checkh();
      na = countclass(colclass, top, 1);
      kktfac_recount(kk, w, na + n3, nullptr);
    }
  } else if (T == 1) {
    if (big > 0)
      for (int k = 0; k < s1; ++k)
        if (L[k] < n && collen(w.acol, L[k]) > 1000) colclass[L[k]] = 1;
    na = countclass(colclass, top, 1);
    checkh();
    kktfac_recount(kk, w, na, nullptr);
    n3 = 0;
  } else if (s1 > 50 && kk->nhvec == 0) {
    /* column lengths of S1, ascending, behind the list */
    int *len = L + s1;
    int64_t sum = 0;
    for (int k = 0; k < s1; ++k) len[k] = collen(w.acol, L[k]), sum += len[k];
    std::sort(len, len + s1);
    // tau separates the short columns from the rest. For 10 columns of length 20 and 50 of length
    // 200 the mean is 170 and h is 85; the walk stops at k = 10 and tau = min(200, 199) = 199, so
    // the 50 long ones stay. The bound lmax - 1 keeps the longest column selected.
    const int lmax = len[s1 - 1], h = (int)(sum / s1) / 2;
    int tau = 0;
    if (len[0] < h) {
      int k = 0;
      while (k < s1 && !(len[k] > 2 * len[0] || len[k] > h || len[k] > lmax / 2 || 2 * k > s1))
        ++k;
      tau = std::min(len[std::min(k, s1 - 1)], lmax - 1);
    }
    if (tau <= len[0]) {
      keep = true;
    } else {
      for (int k = 0; k < s1; ++k)
        if (collen(w.acol, L[k]) >= tau) colclass[L[k]] = 1;
      reclass(colclass, top, 1, 2);
      const int r = countclass(colclass, top, 2);
      if (r >= 100) {
        reclass(colclass, top, 2, 1);
      } else {
        kktfac_recount(kk, w, r, nullptr);
        select();
        reclass(colclass, top, 2, 1);
      }
      na = countclass(colclass, top, 1);
      checkh();
      kktfac_recount(kk, w, na, nullptr);
    }
  } else {
    keep = true;
  }
  // An empty alternative is worth ordering only where T = 1 has reduced a nonempty S1 to nothing.
  if (!keep && !(T == 1 && s1 != 0) && na == 0) keep = true;

  if (keep) {
    /* the first pattern and order stand */
    *nd = s1;
    if (s1 != 0) {
      flags1();
      if (nC != 0)
        for (int j = 0; j < n; ++j)
          if (w.vecmap[j] != 0 && colclass[j] == 0) colclass[j] = 4;
      checkh();
    }
    memman_free(mm, L);
    return 0;
  }

  // P1 shares w2, which the pattern build uses as work space, so the permutation is copied only
  // after kktfac_rebuild. The order that follows is not given w2.
  int *P1 = w.w2;
  rc = kktfac_rebuild(kk, w, na + n3);
  if (rc == 0) {
    std::copy(symface_getperm(sf), symface_getperm(sf) + m, P1);
    int nzl2 = nzl1;
    double flops2 = flops1;
    rc = ordercall(kk, w, ordcode, &nzl2, &flops2, P1);
    int64_t F1 = 0, F2 = 0;
    if (rc == 0 && kktfac_adaeval(m, s1, na, nzl1, nzl2, flops1, flops2, &F1, &F2, nullptr)) {
      symface_setordinfo(sf, altord, altnz, altflops);
      *nd = na;
    } else if (rc == 0) {
      std::fill(colclass, colclass + top, 0);
      flags1();
      // P1 has to return to the factor before kktfac_recount and kktfac_rebuild, which both take
      // w2.
      std::copy(P1, P1 + m, symface_getperm(sf));
      checkh();
      symface_setordinfo(sf, altord, altnz, altflops);
      kktfac_recount(kk, w, s1 + n3, nullptr);
      if (kktfac_rebuild(kk, w, s1 + n3) != 0) {
        rc = 1;
      } else {
        /* the pattern and its counts used w2: take P1 from the factor */
        std::copy(symface_getperm(sf), symface_getperm(sf) + m, w.w2);
        if (symface_putperm(sf, w.w2, w.w4) != 0) rc = 1;
      }
      *nd = s1;
    }
  }
  memman_free(mm, L);
  return rc;
}
