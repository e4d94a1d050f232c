#include <cmath>
#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lufac", __func__, __LINE__, __VA_ARGS__)

/* The singleton phase works on the input chains only.  While it runs, the
 * arrays that the row and column files need later serve as scratch:
 * unxtc and unxtr are the column and row stacks, uszec[c] is the first L
 * slot reserved for a column pivoted by a row singleton and uprec[c] counts
 * the multipliers stored there. */
int lu_setup(lufactor *lf, int iwsz, int *iw, int rwsz, double *rw) {
  const int nrow = lf->nrow, ncol = lf->ncol, nil = lf->wsze, nnz = lf->uendr;
  lustat *st = &lf->stat;
  st->nnzbas = nnz;
  st->nnztot += nnz;
  if (nrow == 0) {
    lf->uendr = 0;
    lf->uhdr = lf->utlr = 0;
    return 0;
  }
  if (iwsz < nrow + ncol) return 10;
  if (rwsz < ncol) return 11;
  for (int k = 0; k < nrow; ++k) lf->p[k] = lf->invp[k] = k;
  int *pivcol = iw + nrow; /* pivot column of each row */
  int *stack = lf->unxtc, sp = 0;

  /* Column singletons. */
  for (int j = 0; j < ncol; ++j) {
    if (lf->uusec[j] != 0 && lf->ufirc[j] == nil) LU_FATAL(lf, "nnzj!=0 && firj[j]==nil");
    if (lf->uusec[j] == 1) stack[sp++] = j;
  }
  while (sp > 0) {
    int j = stack[--sp];
    if (lf->uusec[j] != 1) continue;
    int k = lf->ufirc[j];
    while (k != nil && lf->invp[lf->posr[k]] < lf->stpf) k = lf->subj[k];
    if (k == nil) {
      printf("\nnrow=%d pivj=%d", nrow, j);
      LU_FATAL(lf, "Is empty");
    }
    if (std::fabs(lf->valc[k]) < lf->pivtol) continue;
    int i = lf->posr[k];
    for (int e = lf->ufirr[i]; e != nil; e = lf->subi[e]) {
      int c = lf->posc[e];
      if (--lf->uusec[c] == 1) stack[sp++] = c;
    }
    lu_setpivot(lf, i, j, 1);
    st->nnzu += lf->uuser[i];
    pivcol[i] = j;
    ++lf->stpf;
  }

  /* Row singletons under the threshold; each accepted one makes a column eta. */
  const int s0 = lf->stpf;
  int *rstack = lf->unxtr, rsp = 0;
  bool failed = false;
  for (int k = s0; k < nrow; ++k)
    if (lf->uuser[lf->p[k]] == 1) rstack[rsp++] = lf->p[k];
  while (rsp > 0) {
    int i = rstack[--rsp];
    if (lf->uuser[i] != 1 || lf->invp[i] < lf->stpf) continue;
    int e = lf->ufirr[i];
    while (e != nil && lf->invq[lf->posc[e]] != nrow) e = lf->subi[e];
    if (e == nil) continue;
    int c = lf->posc[e];
    double a = lf->valc[e];
    int n = 0;
    double cmax = 0.0;
    for (int k = lf->ufirc[c]; k != nil; k = lf->subj[k])
      if (lf->invp[lf->posr[k]] >= s0) {
        ++n;
        cmax = std::fmax(cmax, std::fabs(lf->valc[k]));
      }
    if (n == 0 || std::fabs(a) < lf->pivtol) continue;
    if (std::fabs(a) < lf->pivthr * cmax) {
      failed = true;
      continue;
    }
    lu_setpivot(lf, i, c, 1);
    st->nnzu += 1;
    rw[c] = a;
    pivcol[i] = c;
    ++lf->stpf;
    if (n > 1) {
      for (int k = lf->ufirc[c]; k != nil; k = lf->subj[k]) {
        int r = lf->posr[k];
        if (lf->invp[r] >= s0 && --lf->uuser[r] == 1) rstack[rsp++] = r;
      }
      if (lf->uuser[i] != 0) LU_FATAL(lf, "%s", "");
      lf->uuser[i] = 1;
      st->nnzl += n - 1;
      if (!lf->nol) {
        lf->lbeg -= n - 1;
        lf->uszec[c] = lf->lbeg;
        lf->uprec[c] = 0;
        lf->lkind[lf->lupds] = 0;
        lf->lrow[lf->lupds] = i;
        ++lf->lupds;
      }
    }
  }

  /* Back singletons: rows with one entry in an active column, counting the
   * entries in columns pivoted at the back in iw. */
  if (failed) {
    for (int k = lf->stpf; k < nrow; ++k) iw[lf->p[k]] = 0;
    rsp = 0;
    for (int k = lf->stpf; k < nrow; ++k)
      if (lf->uuser[lf->p[k]] == 1) rstack[rsp++] = lf->p[k];
    while (rsp > 0) {
      int i = rstack[--rsp];
      int pos = lf->invp[i];
      if (pos < lf->stpf || pos >= nrow - lf->stpb) continue;
      if (lf->uuser[i] - iw[i] != 1) continue;
      int e = lf->ufirr[i];
      while (e != nil && lf->invq[lf->posc[e]] != nrow) e = lf->subi[e];
      if (e == nil) continue;
      if (std::fabs(lf->valc[e]) < lf->pivtol) continue;
      int c = lf->posc[e];
      st->nnzu += lf->uuser[i];
      lu_setpivot(lf, i, c, 0);
      pivcol[i] = c;
      ++lf->stpb;
      for (int k = lf->ufirc[c]; k != nil; k = lf->subj[k]) {
        int r = lf->posr[k];
        if (lf->invp[r] >= lf->stpf) {
          ++iw[r];
          if (lf->uuser[r] - iw[r] == 1) rstack[rsp++] = r;
        }
      }
      if (lf->uuser[i] != iw[i]) LU_FATAL(lf, "nnzi[pivi]!=nnzc[pivi]");
    }
    if (lf->dropu)
      for (int k = lf->stpf; k < nrow - lf->stpb; ++k) lf->uuser[lf->p[k]] -= iw[lf->p[k]];
  }

  /* Lay out the row file in position order. */
  const int bk = nrow - lf->stpb;
  int64_t t = 0;
  for (int k = 0; k < nrow; ++k) {
    int i = lf->p[k];
    int sz = (lf->dropu && (k < lf->stpf || k >= bk)) ? 1 : lf->uuser[i] + lf->uslack;
    lf->ufirr[i] = t < INT32_MAX ? (int)t : INT32_MAX;
    lf->uszer[i] = sz;
    t += sz;
  }
  if (t > lf->lbeg) return 12;
  for (int i = 0; i < nrow; ++i) lf->uuser[i] = 0;

  /* Distribute the entries in entry order.  Only valr and subj of the row
   * file are written, so the input (valc, posr, posc) stays readable. */
  for (int k = 0; k < nnz; ++k) {
    double v = lf->valc[k];
    int r = lf->posr[k], c = lf->posc[k], pr = lf->invq[c];
    int rpos = lf->invp[r];
    bool append = false, front = false, mult = false;
    if (!lf->dropu) {
      if (pr == nrow) {
        append = true;
      } else if (pr == r) {
        append = front = true;
      } else if (rpos < s0 || lf->invp[pr] >= bk) {
        append = true;
      } else {
        mult = !lf->nol;
      }
    } else {
      if (pr == nrow) {
        if (rpos >= s0 && rpos < bk) {
          if (lf->uuser[r] == lf->uszer[r]) LU_FATAL(lf, "1. Space - uuser[i]==uuser[i]");
          append = true;
        }
      } else if (pr == r) {
        if (lf->uuser[r] == lf->uszer[r]) LU_FATAL(lf, "2. Space - uuser[i]==usser[i]");
        append = front = true;
      } else if (!lf->nol && lf->invp[pr] >= s0 && lf->invp[pr] < lf->stpf && rpos >= s0) {
        mult = true;
      }
    }
    if (append) {
      int f = lf->ufirr[r], q = f + lf->uuser[r]++;
      lf->valr[q] = v;
      lf->subj[q] = c;
      if (front && q != f) {
        lf->valr[q] = lf->valr[f];
        lf->subj[q] = lf->subj[f];
        lf->valr[f] = v;
        lf->subj[f] = c;
      }
    } else if (mult) {
      int ppos = lf->invp[pr];
      if (ppos < s0 || ppos >= lf->stpf) LU_FATAL(lf, "%s", "");
      int q = lf->uszec[c] + lf->uprec[c]++;
      lf->valr[q] = -v / rw[c];
      lf->subj[q] = r;
    }
  }

  /* Eta starts, file end and chains. */
  for (int k = 0; k < lf->lupds; ++k) lf->posc[lf->wsze - 1 - k] = lf->uszec[pivcol[lf->lrow[k]]];
  lf->uendr = (int)t;
  lu_chainrows(lf);
  for (int j = 0; j < ncol; ++j) {
    lf->uprec[j] = j > 0 ? j - 1 : ncol;
    lf->unxtc[j] = j + 1 < ncol ? j + 1 : ncol;
    lf->ufirc[j] = 0;
    lf->uszec[j] = 0;
    lf->uusec[j] = 0;
  }
  lf->uhdc = ncol > 0 ? 0 : ncol;
  lf->utlc = ncol > 0 ? ncol - 1 : ncol;
  if (!lf->nol && lf->wsze - lf->lbeg != st->nnzl) LU_FATAL(lf, "nnzl");
  return 0;
}
