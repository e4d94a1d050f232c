#include <algorithm>
#include <cstdio>
#include <utility>

#include "cpub/ivector.h"
#include "order/blkord.h"
#include "pivot/basord.h"

#define BASORD_FATAL(eh, ...) sys_fatal((eh), "basord", __func__, __LINE__, __VA_ARGS__)

namespace {

/* Exchanges the rows at positions p and q of the row list. */
inline void swaprows(int p, int q, int *rows, int *inew) {
  std::swap(rows[p], rows[q]);
  inew[rows[p]] = p;
  inew[rows[q]] = q;
}

inline bool is_unit(const basis &e) { return e.vt == PIV_SLK || e.vt == PIV_ART; }

}  // namespace

int basord_blklwr1(errhdl *eh, int unused, int ncol, int nrowc, int *inew, int *rows, int rsze,
                   int *rset, const spmat *arow, const spmat *acol, basis *bas, int iwsze,
                   int *iws, int invjsze, int *invj) {
  if ((int64_t)iwsze < 6 * (int64_t)nrowc) BASORD_FATAL(eh, "Work space(integer)");
  if (invjsze < ncol) BASORD_FATAL(eh, "Work space");
  const int nrowc0 = nrowc;
  int *ccol = iws;            /* candidate columns */
  int *flag = iws + nrowc0;   /* entry flags by position, later the candidate rows */
  int *area = iws + 2 * nrowc0; /* the block search's work, later jsta */

  ivec_zero(nrowc, flag);
  for (int k = 0; k < rsze; ++k) {
    if (inew[rset[k]] >= nrowc) {
      printf("\nrset[k]=%d", rset[k]);
      printf("  k=%d  nrowc=%d", k, nrowc);
      printf(" inew[rset[k]]=%d", inew[rset[k]]);
      BASORD_FATAL(eh, "rset inew[rset[k]]>=nrowc ");
    }
    flag[inew[rset[k]]] = 1;
  }

  /* Slacks and artificials to their own rows; the flags travel with the
   * entries. */
  for (int p = 0; p < nrowc; ++p) {
    const int i = rows[p];
    while (is_unit(bas[i]) && bas[i].j != i) {
      const int j = bas[i].j, q = inew[j];
      if (q >= nrowc) BASORD_FATAL(eh, "inew[j]>=nrowc");
      /* two unit columns of one row would be exchanged for ever */
      if (is_unit(bas[j]) && bas[j].j == j) BASORD_FATAL(eh, "Singular basis");
      pivlp_swapbasis(i, j, bas);
      std::swap(flag[p], flag[q]);
    }
  }

  /* Unflagged rows that hold their own slack or artificial are finished. */
  for (int p = 0; p < nrowc;) {
    const int i = rows[p];
    if (!flag[p] && is_unit(bas[i]) && bas[i].j == i) {
      --nrowc;
      swaprows(p, nrowc, rows, inew);
      std::swap(flag[p], flag[nrowc]);
      if (bas[rows[nrowc]].j != rows[nrowc]) BASORD_FATAL(eh, "i!=j");
      if (flag[nrowc]) BASORD_FATAL(eh, "unfin[nrowc]");
    } else {
      ++p;
    }
  }

  /* Candidates: the unflagged structural entries.  Position p's flag is
   * read before the candidate row list reaches it. */
  int *crow = flag;
  int nc = 0;
  for (int p = 0; p < nrowc; ++p) {
    const int i = rows[p];
    if (!flag[p] && bas[i].vt == PIV_STR) {
      crow[nc] = i;
      ccol[nc] = bas[i].j;
      ++nc;
    }
  }

  const int blksze = blkord_maxuprsqblkinv(eh, ncol, arow, acol, nrowc, rows, inew, nc, ccol, crow,
                                           iwsze - 2 * nrowc0, area, invjsze, invj);

  /* jsta: 2 block entry, 1 other candidate, 0 flagged. */
  int *jsta = area;
  ivec_zero(nrowc, jsta);
  for (int k = 0; k < nc; ++k) {
    const int i = crow[k];
    const bool inblock = k < blksze;
    if (bas[i].vt != PIV_STR) BASORD_FATAL(eh, inblock ? "cmark" : "1. cmark");
    if (bas[i].j != ccol[k]) {
      printf("\nk=%d", k);
      printf("  cseti=%d", ccol[k]);
      printf(" != basis[%d].j=%d", i, bas[i].j);
      BASORD_FATAL(eh, "%s", inblock ? "" : "2. cmark");
    }
    jsta[inew[i]] = inblock ? 2 : 1;
  }

  /* The block's entries onto the block's rows, positions 0..blksze-1. */
  int t = nrowc;
  for (int p = 0; p < t;) {
    if (jsta[p] == 2) {
      ++p;
    } else {
      --t;
      pivlp_swapbasis(rows[t], rows[p], bas);
      std::swap(jsta[t], jsta[p]);
    }
  }
  if (t != blksze) BASORD_FATAL(eh, "t!=blksze");

  int nflag = 0;
  for (int p = blksze; p < nrowc; ++p)
    if (jsta[p] == 0) ++nflag;
  if (nflag != rsze) {
    printf("\nnrowc=%d", nrowc);
    printf("  t=%d rsze=%d", nflag, rsze);
    BASORD_FATAL(eh, "last t!=rsze");
  }
  nflag = 0;
  for (int p = blksze; p < nrowc; ++p)
    if (jsta[p] == 0) rset[nflag++] = rows[p];

  /* The block leaves at the tail of the active part. */
  for (int k = 0; k < blksze; ++k) {
    if (jsta[k] != 2) BASORD_FATAL(eh, "jsta[k]!=2");
    --nrowc;
    swaprows(k, nrowc, rows, inew);
  }
  return nrowc0 - nrowc;
}

int basord_blkupr(errhdl *eh, int norw, int ncol, int nrowc, int nlead, int *inew, int *rows,
                  int csze, const int *cset, const spmat *arow, const spmat *acol, basis *bas,
                  int iwsze, int *iws) {
  if ((int64_t)iwsze < 7 * (int64_t)nrowc) BASORD_FATAL(eh, "Work space");
  if (nrowc < csze) BASORD_FATAL(eh, "norwc<csze");
  int *ccol = iws, *crow = iws + nrowc, *area = iws + 2 * nrowc;

  int nc = 0;
  for (int k = 0; k < csze; ++k) {
    const int i = cset[k];
    if (inew[i] >= nrowc) {
      printf("\nnorw=%d  i=%d  inew[i]=%d  nrowc=%d", norw, i, inew[i], nrowc);
      BASORD_FATAL(eh, "%s", "");
    }
    const basis &e = bas[i];
    if (is_unit(e)) {
      if (inew[e.j] < nlead) {
        --nlead;
        swaprows(inew[e.j], nlead, rows, inew);
      }
    } else if (e.vt == PIV_STR) {
      ccol[nc] = e.j;
      crow[nc] = i;
      ++nc;
    }
  }

  int tran;
  const int worksize = (int)std::min<int64_t>((int64_t)iwsze - 2 * (int64_t)nrowc, 4 * (int64_t)nrowc);
  const int blksze =
      blkord_maxlwrsqblk(eh, acol, nlead, rows, inew, nc, ccol, crow, &tran, worksize, area);
  if (blksze > nc) BASORD_FATAL(eh, "blksze>cszei");

  int *flag = area;
  ivec_zero(nrowc, flag);
  for (int k = 0; k < blksze; ++k) flag[inew[crow[k]]] = 1;

  /* The block's entries onto the block's rows, taking the partners from
   * the end of the list. */
  int t = nrowc;
  for (int p = 0; p < blksze; ++p) {
    while (!flag[p]) {
      --t;
      pivlp_swapbasis(rows[p], rows[t], bas);
      std::swap(flag[p], flag[t]);
    }
  }
  for (int i = 0; i < blksze; ++i) swaprows(i, nrowc - 1 - i, rows, inew);
  return blksze;
}
