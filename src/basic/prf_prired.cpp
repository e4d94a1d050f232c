#include <cstdio>
#include <utility>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "order/blkord.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfprimal", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Exchanges positions a and b of the row list together with their entries
 * of two per-position arrays. */
inline void swappos(int a, int b, int *rows, int *inew, int *x, int *y) {
  std::swap(rows[a], rows[b]);
  inew[rows[a]] = a;
  inew[rows[b]] = b;
  std::swap(x[a], x[b]);
  std::swap(y[a], y[b]);
}

inline bool is_unit(const basis &e) { return e.vt == PIV_SLK || e.vt == PIV_ART; }

/* cnt[q] += one per entry in the subproblem rows of each listed variable
 * that is still super-basic, and per super-basic row. */
void count_candidates(const prfprob *p, int nr, const int *inew, int ncand, const int *cand,
                      int *cnt) {
  const spmat *a = p->acol;
  for (int t = 0; t < ncand; ++t) {
    const int j = cand[t];
    if (p->ocsk[j] != OPT_SK_SUPBAS) continue;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int q = inew[a->sub[k]];
      if (q < nr) ++cnt[q];
    }
  }
  if (p->orsk)
    for (int i = 0; i < p->m; ++i)
      if (p->orsk[i] == OPT_SK_SUPBAS && inew[i] < nr) ++cnt[inew[i]];
}

}  // namespace

void prf_prired(errhdl *eh, const prfpar *par, const prfprob *p, int *nrowc, int *rows, int *inew,
                int ncand, const int *cand, prfinf *inf, int iwsze, int *iws) {
  const int nr = *nrowc;
  if ((int64_t)iwsze < 7 * (int64_t)nr) PRF_FATAL(eh, "Work space");
  int *cols = iws, *colrow = iws + nr, *save = iws + 2 * nr;
  int *cnt = iws + 3 * nr, *flag = iws + 4 * nr, *blkwork = iws + 3 * nr;
  const spmat *a = p->acol;
  basis *bas = p->bas;
  ivec_copy(nr, rows, save);

  /* What can still move in each row: its basic slack or artificial and
   * the entries of the candidates. */
  ivec_zero(nr, cnt);
  ivec_zero(nr, flag);
  for (int q = 0; q < nr; ++q) {
    const basis &e = bas[rows[q]];
    if (is_unit(e) && inew[e.j] < nr) ++cnt[inew[e.j]];
  }
  count_candidates(p, nr, inew, ncand, cand, cnt);
  int nz = 0;
  for (int q = 0; q < nr; ++q)
    if (cnt[q] == 0) swappos(q, nz++, rows, inew, cnt, flag);
  if (par->loglevel > 3) {
    syspri_padstr(nullptr, -8, "Blkred.");
    syspri_intitem(nullptr, 8, "|rows|", 8, nr);
    syspri_intitem(nullptr, 8, "|zrows|", 8, nz);
  }

  /* B11: the rows where nothing moves whose basic columns are closed
   * among them; those columns cannot change either. */
  int nb = 0;
  for (int q = 0; q < nr; ++q) {
    const basis &e = bas[rows[q]];
    if (e.vt == PIV_STR) {
      cols[nb] = e.j;
      colrow[nb] = rows[q];
      ++nb;
    }
  }
  int b11 = 0;
  if (nz > 0 && nb > 0) {
    int tran;
    b11 = blkord_maxlwrsqblk(eh, a, nz, rows, inew, nb, cols, colrow, &tran, 4 * nr, blkwork);
  }
  SYS_ASSERT(eh, b11 <= nb);

  ivec_zero(nr, cnt);
  ivec_zero(nr, flag);
  for (int k = 0; k < b11; ++k) flag[inew[colrow[k]]] = 1;
  for (int q = 0; q < nr; ++q) {
    const basis &e = bas[rows[q]];
    if (e.vt != PIV_STR || flag[q]) continue;
    if (p->ocsk[e.j] != OPT_SK_BAS) PRF_FATAL(eh, "%s", "");
    for (int k = a->ptrb[e.j]; k < a->ptre[e.j]; ++k) {
      const int s = inew[a->sub[k]];
      if (s < nr) ++cnt[s];
    }
  }
  count_candidates(p, nr, inew, ncand, cand, cnt);
  for (int q = 0; q < b11; ++q)
    if (cnt[q] != 0) PRF_FATAL(eh, "Row is not zero as expected.");
  int kept = 0;
  for (int q = 0; q < nr; ++q)
    if (cnt[q] != 0) swappos(q, kept++, rows, inew, cnt, flag);
  if (par->loglevel > 3) {
    syspri_intitem(nullptr, 8, "|B11|", 8, b11);
    syspri_intitem(nullptr, 8, "|rows|", 8, kept);
    syspri_newline(nullptr);
  }

  /* The entries of the dropped rows: their own slacks and artificials and
   * the B11 columns. */
  int nflag = 0;
  for (int q = 0; q < nr; ++q) {
    const basis &e = bas[rows[q]];
    if (is_unit(e) && inew[e.j] < nr && cnt[inew[e.j]] == 0) flag[q] = 1;
    nflag += flag[q];
  }
  if (nflag != nr - kept) {
    inf->result = 9;
    ivec_copy(nr, save, rows);
    for (int q = 0; q < nr; ++q) inew[rows[q]] = q;
    return;
  }
  int s = kept;
  for (int q = 0; q < kept; ++q) {
    if (!flag[q]) continue;
    while (s < nr && flag[s]) ++s;
    if (s >= nr) PRF_FATAL(eh, "t error");
    std::swap(bas[rows[q]], bas[rows[s]]);
    std::swap(p->xb[rows[q]], p->xb[rows[s]]);
    std::swap(flag[q], flag[s]);
  }
  for (int q = 0; q < kept; ++q)
    if (flag[q]) PRF_FATAL(eh, "Basis permutation");
  for (int q = kept; q < nr; ++q)
    if (!flag[q]) {
      printf("\n2. Error basis permutation");
      printf("\nk=%d", q);
      PRF_FATAL(eh, "Basis permutation");
    }
  *nrowc = kept;
}
