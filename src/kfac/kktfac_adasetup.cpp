/* Symbolic set-up of the normal equations
 *
 *   M = A·D⁻¹·Aᵀ + Σ_k hw_k·(A·h_k)(A·h_k)ᵀ + Σ_k xw_k·[(A·x_k)(A·y_k)ᵀ + (A·y_k)(A·x_k)ᵀ],
 *
 * order m.  Parallel columns of A and identical first-kind vectors are
 * chained so that the forming treats a chain as one column or vector;
 * dense columns are kept out of the pattern of A·Aᵀ and handed to the
 * factor's Schur complement. */
#include <algorithm>
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"

// Prepares the symbolic side of M: kktfac_adasetup chains equal columns and vectors, picks dense
// columns, builds the pattern, lets kktfac_adaorder order it, then makes the symbolic factor and
// the Schur object. The steps share the work record w, where colclass is 1 for dense, 2 for dense
// while selection continues, 3 for ownterm < 1 and 4 for a variable inside a vector. In dupchain a
// head stores -(next + 1), a later member next + 1 or 0 at the end, and a lone entry k stores -(k
// + 1). Negative nhvec or nxvec means that kind is disjoint.
#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

// Rebuilds vecmap: -(k + 1) for a variable of vector k, 0 for one in no vector; the last vector
// wins where several share a variable. Dense first-kind vectors and later chain members are left
// out, so a changed class of a vector calls for a new run.
void kktfac_checkh(const spmat *C, const kktfac *kk, int nC, int nh, int n, int *vecmap,
                   const int *colclass, const int *dupchain) {
  (void)kk;
  if (nC == 0) return;
  for (int j = 0; j < n; ++j) vecmap[j] = 0;
  for (int k = 0; k < nC; ++k) {
    if (dupchain && dupchain[n + k] >= 0) continue;
    if (k < nh && colclass && colclass[n + k] != 0) continue;
    for (int32_t q = C->ptrb[k]; q < C->ptre[k]; ++q) vecmap[C->sub[q]] = -(k + 1);
  }
}

// With maxlen = 2 the chain 2, 5, 7, stored as chain[2] = -6, chain[5] = 8, chain[7] = 0, is cut
// after 5: chain[5] becomes 0 and chain[7] becomes -8, a lone entry. maxlen must be at least 2, as
// len is already 2 at the first test.
void kktfac_cutchains(int *chain, int count, int maxlen) {
  for (int k = 0; k < count; ++k) {
    if (chain[k] >= 0 || chain[k] == -(k + 1)) continue;
    /* k heads a chain: walk it, ending a piece at its maxlen-th member */
    int len = 1;
    int nxt = -(chain[k] + 1);
    while (nxt >= 0) {
      const int after = chain[nxt] > 0 ? chain[nxt] - 1 : -1;
      len += 1;
      if (len == maxlen && after >= 0) {
        chain[nxt] = 0;
        /* the rest heads a new piece, or stands alone */
        const int after2 = chain[after] > 0 ? chain[after] - 1 : -1;
        chain[after] = after2 >= 0 ? -(after2 + 1) : -(after + 1);
        if (after2 < 0) break;
        len = 1;
        nxt = after2;
        continue;
      }
      nxt = after;
    }
  }
}

int kktfac_adaexcl(int count, const int *colclass, int *excl) {
  int c = 0;
  for (int j = 0; j < count; ++j) {
    excl[j] = colclass[j] == 1 || colclass[j] == 2;
    c += excl[j];
  }
  return c;
}

// c matters only as zero or nonzero, so callers may pass a sum of excluded classes. w2 is among
// the work arrays, and a permutation kept there is lost.
int64_t kktfac_recount(kktfac *kk, const kktfac_adawork &w, int c, int *solecnt) {
  const int disjoint = kk->nhvec <= 0 && kk->nxvec <= 0;
  kktfac_adaexcl(kk->n + w.nC, w.colclass, w.excl);
  return symface_aatcount(kk->sf, w.acol, w.arow, w.C, solecnt, w.w2, w.w3, w.w1, w.w5, w.dupchain,
                          w.w4, disjoint, 1, c != 0, w.excl, w.nC ? w.vecmap : nullptr);
}

int kktfac_rebuild(kktfac *kk, const kktfac_adawork &w, int c) {
  if (kktfac_mkfactor(kk, nullptr) != 0) return 1;
  const int disjoint = kk->nhvec <= 0 && kk->nxvec <= 0;
  kktfac_adaexcl(kk->n + w.nC, w.colclass, w.excl);
  symface_aatpattern(kk->sf, w.acol, w.arow, w.C, w.w1, w.w3, w.w2, w.w4, w.dupchain, w.w5,
                     c != 0, disjoint, w.excl, w.nC ? w.vecmap : nullptr);
  return 0;
}

namespace {

/* Chains of identical first-kind vectors and the disjointness signs of
 * both kinds; dupchain[n + k] for vector k.  Answers the vector-chain
 * indicator (nonzero: chains are kept even without parallel columns). */
int vectorchains(kktfac *kk, const spmat *C, int nC, int nh, int *dupchain) {
  const int n = kk->n;
  int ind = 1;
  int *vw = memman_callocn<int>(kk->memman, (size_t)3 * nC);
  // Lack of memory costs only the chaining: each first-kind vector stands alone, and the answer 0
  // lets the caller drop dupchain.
  if (!vw) {
    ind = 0;
    for (int k = 0; k < nh; ++k) dupchain[n + k] = -(k + 1);
  } else if (nh != 0) {
    ind = symface_dupcols(C, nh, n, dupchain + n, vw, 0, 1e-10, kk->memman);
  }
  for (int k = nh; k < nC; ++k) dupchain[n + k] = -(k - nh + 1);
  if (ind != 0) kktfac_cutchains(dupchain + n, nh, 10);
  kk->nhvec = nh;
  kk->nxvec = nC - nh;
  /* tags of the variables in dupchain[0..n) (overwritten by the column
   * pass); a variable tagged twice makes its kind overlapping */
  for (int kind = 0; kind < 2; ++kind) {
    // Tags stay from one kind to the next, so the second kind is disjoint only if it shares no
    // variable with the first either.
    bool overlap = false;
    const int k0 = kind == 0 ? 0 : nh, k1 = kind == 0 ? nh : nC;
    for (int k = k0; k < k1; ++k) {
      if (dupchain[n + k] >= 0) continue;
      for (int32_t q = C->ptrb[k]; q < C->ptre[k]; ++q) {
        const int j = C->sub[q];
        if (dupchain[j] != 0) overlap = true;
        dupchain[j] = -(k + 1);
      }
    }
    if (!overlap && kind == 0) kk->nhvec = -nh;
    if (!overlap && kind == 1) kk->nxvec = -kk->nxvec;
  }
  memman_free(kk->memman, vw);
  return ind;
}

}  // namespace

int kktfac_adasetup(kktfac *kk, const int *ownterm, spmat *acol, spmat *arow, const spmat *C,
                    int nh, int dupflag, const int *forcedense) {
  const int m = kk->m, n = kk->n;
  if (m == 0) return 0;
  /* without C there are no vectors, whatever nhvec held */
  const int nC = C ? spmat_getnvec(C) : 0;
  cputimer t0;
  timeext_start(&t0);
  if (kk->ktpe != 1) KKT_FATAL(kk, "Wrong ktpe");
  if (!acol) KKT_FATAL(kk, "acol==NULL");
  memman *mm = kk->memman;
  kk->nhvec = nC;
  kk->nxvec = 0;

  spmat *own = nullptr;
  if (!arow) {
    if (!spmat_transpose(acol, nullptr, 0, 0, &own)) return 1;
    arow = own;
  } else {
    spmat_transpose(acol, nullptr, 0, 0, &arow);
  }
  if (!spmat_transpose(arow, nullptr, 0, 1, &acol)) KKT_FATAL(kk, "Transpose");
  kk->stat.amaxsze = spmat_getmaxsze(acol);

  int *dupchain = memman_callocn<int>(mm, (size_t)n + nC);
  int vind = 1;
  if (dupchain && nC != 0) vind = vectorchains(kk, C, nC, nh, dupchain);

  const int64_t t = std::max(kopenmp_numthreads(), 1);
  // w2 needs room for m entries too, since kktfac_adaorder keeps a permutation there: t = 4, n =
  // 6, m = 10 gives 24 + 4 = 28, and one thread gives max(10, 6) = 10.
  const int64_t l1 = m, l2 = t >= 2 ? t * n + std::max(m - n, 0) : std::max(m, n),
                l3 = (int64_t)n + nC, l4 = t * m, l5 = t * m, lv = nC ? n : 0;
  kktfac_adawork w{};
  w.nC = nC;
  w.acol = acol;
  w.arow = arow;
  w.C = C;
  w.dupchain = dupchain;
  int *block = nullptr, *dwork = nullptr;
  int rc = 0;
  const bool ok = memman_alloc0(mm, &block, l1 + l2 + l3 + l4 + l5 + n + lv + 1) &&
                  memman_alloc0(mm, &w.colclass, (int64_t)n + nC + 1) &&
                  memman_alloc0(mm, &w.excl, (int64_t)n + nC + 1) &&
                  memman_alloc0(mm, &dwork, 3 * (int64_t)n + 1) && dupchain;
  if (ok) {
    w.w1 = block;
    w.w2 = w.w1 + l1;
    w.w3 = w.w2 + l2;
    w.w4 = w.w3 + l3;
    w.w5 = w.w4 + l4;
    w.wcnt = w.w5 + l5;
    w.vecmap = w.wcnt + n;
    if (kk->sf) {
      // The aux array is the dupchain handed over by an earlier set-up, released before the factor
      // that holds its pointer.
      memman_free(mm, symface_getaux(kk->sf));
      symface_setaux(kk->sf, nullptr);
      symface_free(&kk->sf);
    }
    kk->sf = kktfac_newfactor(kk, m);
  }
  symface *sf = kk->sf;
  int nd = 0;
  if (!ok || !sf) {
    rc = 1;
  } else {
    // The variable tags move to vecmap before the column pass overwrites them.
    if (nC != 0) std::copy(dupchain, dupchain + n, w.vecmap);
    const int ordcode = kktfac_ordercode(kk);

    /* parallel columns of A */
    int found = 0;
    if (dupflag != 0 && !ownterm)
      found = symface_dupcols(acol, n, m, dupchain, dwork, 1, 1e-10, mm);
    if (found == 0) {
      // Without chains of either sort the array goes. w.dupchain is a second copy of the pointer
      // and must be cleared too, or later calls would read freed memory.
      if (vind == 0) {
        memman_freep(mm, &dupchain);
        w.dupchain = nullptr;
      } else {
        for (int j = 0; j < n; ++j) dupchain[j] = -(j + 1);
      }
    }
    symface_setaux(sf, dupchain);

    int n3 = 0;
    if (nC != 0)
      for (int j = 0; j < n; ++j)
        if (w.vecmap[j] != 0) w.colclass[j] = 4;
    if (ownterm)
      for (int j = 0; j < n; ++j)
        if (ownterm[j] < 1) w.colclass[j] = 3, n3 += 1;

    const int ng = std::abs(kk->nhvec);
    int nd1 = 0;
    int64_t cnt = 0;
    if (kk->dense != 0) {
      nd1 = symface_densecols(sf, acol, C, m, ng, w.w1, w.w2, w.w4, 0, w.dupchain, nullptr,
                              nC ? w.vecmap : nullptr, 1, w.colclass, forcedense, 100);
      if (nC != 0) kktfac_checkh(C, kk, nC, nh, n, w.vecmap, w.colclass, w.dupchain);
      cnt = kktfac_recount(kk, w, nd1 + n3, w.wcnt);
      // A trial count from 50 to 100, say 70, stands; 12 or 130 is selected anew with the counts
      // just taken. The fill also wipes class 3, so those marks and n3 are set again.
      if (nd1 < 50 || nd1 > 100) {
        std::fill(w.colclass, w.colclass + n + ng, 0);
        n3 = 0;
        if (ownterm)
          for (int j = 0; j < n; ++j)
            if (ownterm[j] < 1) w.colclass[j] = 3, n3 += 1;
        nd = symface_densecols(sf, acol, C, m, ng, w.w1, w.w2, w.w4, 0, w.dupchain, w.wcnt,
                               nC ? w.vecmap : nullptr, cnt, w.colclass, forcedense, kk->dense);
        if (nC != 0) kktfac_checkh(C, kk, nC, nh, n, w.vecmap, w.colclass, w.dupchain);
      } else {
        nd = nd1;
      }
    }
    // Each term of M has A on its left, so an empty row of A leaves that row of M empty; it is
    // flagged PF_EXCL.
    for (int i = 0; i < m; ++i)
      symface_putcolflag(sf, i, arow->ptre[i] > arow->ptrb[i] ? PF_POS : PF_EXCL);
    // Skipped only when neither pass chose a dense column, as cnt then still fits the pattern.
    if (kk->dense == 0 || nd1 != 0 || nd != 0) cnt = kktfac_recount(kk, w, nd + n3, nullptr);
    if (kktfac_rebuild(kk, w, nd) != 0) rc = 1;
    timeext_elapsed(&kk->tpattern, nullptr, &t0);
    if (rc == 0) {
      // May change nd and the classes; 7 is passed on to the caller, while other failures become
      // 1.
      const int r = kktfac_adaorder(kk, w, n3, ordcode, cnt, &nd, forcedense, ownterm);
      if (r != 0) rc = r == 7 ? 7 : 1;
    }
    if (rc == 0 && !symface_symfac(sf, m, 1, 0, 1)) rc = 1;
    if (rc == 0 && nd != 0) {
      /* the class argument: 3 exactly where ownterm < 1 */
      for (int j = 0; j < n + nC; ++j) w.excl[j] = ownterm && j < n && ownterm[j] < 1 ? 3 : 0;
      int32_t *mark = w.colclass;
      w.colclass = nullptr; /* consumed by the Schur object */
      if (!symface_mkschur(sf, acol, C, m, w.w4, nd, mark, w.excl)) rc = 1;
    }
    // acol is rewritten in the factor's order only now, after the Schur object has been made from
    // the unpermuted one.
    if (rc == 0) spmat_transpose(arow, symface_getperm(sf), 0, 1, &acol);
  }
  memman_freep(mm, &w.colclass);
  memman_freep(mm, &w.excl);
  memman_freep(mm, &block);
  memman_freep(mm, &dwork);
  spmat_free(&own);
  // Once set as aux, dupchain belongs to the factor and outlives this call. It is freed here only
  // if it never got that far, for instance after a failed allocation.
  if (!sf || symface_getaux(sf) != w.dupchain) memman_free(mm, w.dupchain);
  if (rc == 0 && !symface_allocnum(sf)) rc = 1;
  timeext_elapsed(&kk->stat.tsetup, nullptr, &t0);
  return rc;
}
