/*
 * Creates and releases the block record and the L·D·L' result, whose arrays are slices of shared
 * blocks, so that only the first pointer of each block is ever freed.
 */
#include "qcoptdir/qpqc.h"

qpqc *qpqc_make(memman *mm, errhdl *eh) {
  qpqc *q = memman_callocn<qpqc>(mm, 1);
  if (!q) return nullptr;
  q->memman = mm;
  q->errhdl = eh;
  q->lpart = -2;
  return q;
}

void qpqc_free(qpqc **q) {
  if (!q || !*q) return;
  qpqc *r = *q;
  memman *mm = r->memman;
  memman_freep(mm, &r->kind);
  memman_freep(mm, &r->dstart);
  memman_freep(mm, &r->dval);
  spmat_free(&r->lrows);
  memman_free(mm, r);
  *q = nullptr;
}

int qcldl_alloc(memman *mm, qcldl *f, int nv, int64_t nl) {
  *f = qcldl{};
  // The int block holds cvar, flag, lptr and lsub, 3·nv + 1 + nl in all (12 for nv = 2, nl = 5),
  // and must stay within 32-bit indices.
  if (nv < 0 || nl < 0 || 3 * (int64_t)nv + 1 + nl > INT32_MAX) return 1;
  f->cvar = memman_callocn<int32_t>(mm, 3 * (size_t)nv + 1 + (size_t)nl);
  f->d = memman_callocn<double>(mm, (size_t)nv + (size_t)nl + 1);
  if (!f->cvar || !f->d) {
    qcldl_free(mm, f);
    return 1;
  }
  f->nv = nv;
  f->flag = f->cvar + nv;
  f->lptr = f->flag + nv;
  f->lsub = f->lptr + nv + 1;
  f->lval = f->d + nv;
  return 0;
}

void qcldl_free(memman *mm, qcldl *f) {
  memman_freep(mm, &f->cvar);
  memman_freep(mm, &f->d);
  *f = qcldl{};
}
