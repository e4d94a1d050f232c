/*
 * Works off a batch of ready super-basic variables using only the processed rows they can affect.
 * prf_prired first cuts the row list down, and the basic structurals of the kept rows plus the
 * ready variables are then split into independent blocks. With at most one block the subproblem is
 * handled whole; otherwise basis entries are moved onto their block's rows, and blocks holding
 * super-basics are factored and passed to prf_purprilp in turn. Basis entries move between rows
 * together with their xb values, and rows and inew must stay inverse to each other. Afterwards lf
 * may cover only the last block.
 */
#include <cstdio>
#include <utility>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "order/blkord.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfprimal", __func__, __LINE__, __VA_ARGS__)

namespace {

// A slack or artificial is home when it occupies the basis position of its own row, so i serves as
// both position and row index.
inline bool home_unit(const basis &e, int i) {
  return (e.vt == PIV_SLK || e.vt == PIV_ART) && e.j == i;
}

/* Factors the basis of the nb rows rows[0..nb) (mapped by rowmap) and
 * restores the keys of columns replaced by artificials; the result code. */
int factor_sub(errhdl *eh, const prfprob *p, int nb, const int *rows, const int *rowmap,
               lufactor *lf, int iwsze, int *iws, int rwsze, double *rws) {
  int nart = 0;
  const int rc = pivlp_factor2(eh, 0, p->m, nb, rows, rowmap, p->acol, p->bas, p->orsk, p->ocsk,
                               p->oxc, p->oxx, p->xb, nullptr, 0, lf, &nart, iwsze, iws, rwsze, rws);
  if (nart) prf_chkstakeys(p->m, p->n, p->irsk, p->icsk, p->orsk, p->ocsk);
  return rc;
}

}  // namespace

void prf_pridecomp(errhdl *eh, const prfpar *par, double pivfac, const prfprob *p, int nproc,
                   int *rows, int *inew, int nready, const int *ready, lufactor *lf, prfinf *inf,
                   int iwsze, int *iws, int rwsze, double *rws) {
  const int m = p->m, n = p->n;
  cputimer start;
  timeext_start(&start);
  if (par->loglevel > 3) syspri_begin(nullptr, "Decompose");
  basis *bas = p->bas;
  // prf_prired lowers nrowc to the number of rows kept and permutes rows and inew within the first
  // nproc positions only, so later positions stay valid for the caller.
  int nrowc = nproc;
  prf_prired(eh, par, p, &nrowc, rows, inew, nready, ready, inf, iwsze, iws);
  if (inf->result == 0) {
    // The arrays carved out below take m+n, n, m, m and m integers. With m=100 and n=300 that is
    // own=1000, and the check asks for another 1102 for the routines that get rest.
    const int64_t own = 4 * (int64_t)m + 2 * (int64_t)n;
    SYS_CHKWORKSPACE(eh, 1, 0, own + 11 * (int64_t)m + 2, iwsze);
    int *cset = iws, *invc = cset + m + n, *rblk = invc + n, *cblk = rblk + m, *bmap = cblk + m;
    int *rest = bmap + m;
    const int restsze = (int)(iwsze - own);
    if (p->orsk)
      for (int q = 0; q < nrowc; ++q) SYS_ASSERT(eh, p->orsk[rows[q]] != OPT_SK_SUPBAS);

    /* The columns of the subproblem: its basic structurals and the ready
     * variables. */
    int csze = 0;
    for (int q = 0; q < nrowc; ++q)
      if (bas[rows[q]].vt == PIV_STR) cset[csze++] = bas[rows[q]].j;
    const int nbasic = csze;
    // A ready variable whose key is no longer super-basic is left out, so csze - nbasic counts the
    // ones still to be moved.
    for (int t = 0; t < nready; ++t)
      if (p->ocsk[ready[t]] == OPT_SK_SUPBAS) cset[csze++] = ready[t];
    ivec_zero(n, invc);
    // Columns in the subproblem get distinct positive marks and the others stay 0. With n=5 the
    // first column gets 5 and the second 4; the marks stay positive because basic and super-basic
    // columns do not overlap, so csze is at most n.
    for (int t = 0; t < csze; ++t) invc[cset[t]] = n - t;
    const int nblk =
        nrowc > 0 ? blkord_idepblks(eh, n, p->arow, p->acol, nrowc, rows, inew, csze, cset, invc,
                                    rblk, cblk)
                  : 0;

    // With no rows left there is nothing to factor, but prf_purprilp still runs, because ready
    // variables without entries in the subproblem have to be dealt with too.
    if (nblk <= 1) {
      if (nrowc > 0) inf->result = factor_sub(eh, p, nrowc, rows, inew, lf, restsze, rest, rwsze, rws);
      if (par->loglevel > 3) {
        syspri_padstr(nullptr, -8, "Subp.");
        syspri_intitem(nullptr, 8, "nsbas", 8, csze - nbasic);
        syspri_newline(nullptr);
      }
      prf_prtlustat(par, lf, 3);
      if (inf->result == 0)
        prf_purprilp(eh, par, 0, pivfac, p, &nrowc, rows, inew, nready, ready, lf, inf, restsze,
                     rest, rwsze, rws);
    } else {
      int nrwmx = 0;
      for (int b = 0; b < nblk; ++b) nrwmx = rblk[b] > nrwmx ? rblk[b] : nrwmx;
      if (par->loglevel > 3) {
        syspri_padstr(nullptr, -8, "Blks.");
        syspri_intitem(nullptr, 8, "nblk", 8, nblk);
        syspri_intitem(nullptr, 8, "nrwmx", 8, nrwmx);
        syspri_newline(nullptr);
      }
      /* Slacks and artificials home, so that a block's rows can hold its
       * own columns. */
      for (int q = 0; q < nrowc; ++q) {
        const int i = rows[q];
        // Each swap settles one unit column in its own row and brings that row's old entry to i,
        // so the loop ends. If row 2 holds the slack of 5, row 5 the slack of 7 and row 7 a
        // structural, two swaps send both slacks home and leave the structural in row 2.
        while ((bas[i].vt == PIV_SLK || bas[i].vt == PIV_ART) && bas[i].j != i) {
          const int j = bas[i].j;
          // If row j already holds its own slack or artificial, two basis columns would be units
          // of the same row.
          if (inew[j] >= nrowc || home_unit(bas[j], j)) PRF_FATAL(eh, "Singular basis");
          std::swap(bas[i], bas[j]);
          std::swap(p->xb[i], p->xb[j]);
        }
      }
      /* The basic columns onto their blocks' rows; invc now holds the row
       * of each basic column of the subproblem. */
      int *colrow = invc;
      // This overwrites the marks in invc, so it must come after the block search. Only basic
      // columns are looked up below, and their entries are all set here.
      for (int q = 0; q < nrowc; ++q)
        if (bas[rows[q]].vt == PIV_STR) colrow[bas[rows[q]].j] = rows[q];
      int r0 = 0, c0 = 0;
      for (int b = 0; b < nblk; ++b) {
        const int rend = r0 + rblk[b];
        int rcur = r0;
        for (int t = c0; t < c0 + cblk[b]; ++t) {
          const int k = cset[t];
          // Super-basic columns have no place in the basis and need no row.
          if (p->ocsk[k] != OPT_SK_BAS) continue;
          while (rcur < rend && home_unit(bas[rows[rcur]], rows[rcur])) ++rcur;
          if (rcur >= rend) PRF_FATAL(eh, "Subproblem error");
          const int target = rows[rcur], src = colrow[k];
          if (inew[src] >= nrowc || bas[src].vt != PIV_STR || bas[src].j != k)
            PRF_FATAL(eh, "invj");
          if (src != target) {
            std::swap(bas[src], bas[target]);
            std::swap(p->xb[src], p->xb[target]);
            // The displaced column now sits in src, and its recorded row must follow or its own
            // turn would fail the check above.
            if (bas[src].vt == PIV_STR) colrow[bas[src].j] = src;
            colrow[k] = target;
          }
          ++rcur;
        }
        // The basis of a block must be square: with 4 rows and 3 basic columns, the fourth row has
        // to hold its own slack or artificial.
        for (; rcur < rend; ++rcur)
          if (!home_unit(bas[rows[rcur]], rows[rcur])) {
            printf("rcur=%d  rend=%d", rcur, rend);
            PRF_FATAL(eh, "Not an artificial variable as expected");
          }
        r0 = rend;
        c0 += cblk[b];
      }
      // Columns past the last block have no entries in these rows, so a basic one would be a zero
      // column of the basis.
      for (int t = c0; t < csze; ++t)
        if (p->ocsk[cset[t]] == OPT_SK_BAS) {
          printf("\ncur=%d  csze=%d", c0, csze);
          PRF_FATAL(eh, "cur!=csze");
        }
      for (int q = 0; q < nrowc; ++q)
        if (inew[rows[q]] != q) PRF_FATAL(eh, "iinv");

      /* Block by block: rows outside the block map beyond it. */
      ivec_fill(m, m, bmap);
      r0 = c0 = 0;
      for (int b = 0; b < nblk && inf->result == 0 && inf->prosta == 0; ++b) {
        const int rb = rblk[b];
        /* the variables without entries in the subproblem go with the last block */
        const int cb = b + 1 == nblk ? csze - c0 : cblk[b];
        int nsb = 0;
        for (int t = c0; t < c0 + cb; ++t)
          if (p->ocsk[cset[t]] == OPT_SK_SUPBAS) ++nsb;
        // A block without super-basics has nothing to move, which saves its factorization.
        if (nsb > 0) {
          for (int q = 0; q < rb; ++q) bmap[rows[r0 + q]] = q;
          inf->result = factor_sub(eh, p, rb, rows + r0, bmap, lf, restsze, rest, rwsze, rws);
          if (par->loglevel > 3) {
            syspri_padstr(nullptr, -8, "Subp.");
            syspri_intitem(nullptr, 8, "nrowc", 8, rb);
            syspri_intitem(nullptr, 8, "nsbas", 8, nsb);
            syspri_newline(nullptr);
          }
          // The callee gets a copy it may change, while rb stays intact for restoring the maps
          // below.
          int nb = rb;
          if (inf->result == 0)
            prf_purprilp(eh, par, 0, pivfac, p, &nb, rows + r0, bmap, cb, cset + c0, lf, inf,
                         restsze, rest, rwsze, rws);
          // inew is rebuilt from the order the block's rows have now, and bmap goes back to m so
          // that the next block does not see these rows.
          for (int q = 0; q < rb; ++q) {
            inew[rows[r0 + q]] = r0 + q;
            bmap[rows[r0 + q]] = m;
          }
        }
        r0 += rb;
        c0 += cblk[b];
      }
    }
  }
  if (par->loglevel > 3) {
    cputimer t;
    timeext_elapsed(&t, nullptr, &start);
    syspri_end(nullptr, "Decompose", &t);
  }
}
