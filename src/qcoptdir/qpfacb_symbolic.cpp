/*
 * Chooses the factor path, then settles the dense columns, the order and the symbolic factor. On
 * the path driven here the first ordering leaves the dense columns out; if they are short enough,
 * a second one with all columns in is compared with it by fill and work. The winner goes to the
 * symbolic factorization, followed by a Schur part when columns stay split off. A stop asked for
 * by the callback is kept in the task and becomes the return code.
 */
#include <algorithm>

#include "cpub/mcache.h"
#include "cpub/timeext.h"
#include "kfac/kktfac.h"
#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpfacb.h"
#include "qcoptdir/qpqc.h"

namespace {

int kktpath(qctask *t) {
  kktfac *kk = kktfac_make(t->memman, t->errhdl, t->nrow, t->ncol, 1);
  if (!kk) return 1;
  // Stored before a later step can fail, so that qctask_freekkt can release it; symf below is the
  // factor inside this object.
  t->kkt = kk;
  kktfac_putiopt(kk, 1, t->l1cache);
  kktfac_putiopt(kk, 2, t->l2cache);
  kktfac_putdense(kk, t->offcol);
  kktfac_putdpar(kk, t->dpar);
  kktfac_putorder(kk, t->ordmeth >= 1 && t->ordmeth <= 5 ? t->ordmeth : 0);
  kktfac_putstrategy(kk, t->facstrat == 2 ? 0 : t->facstrat == 1 ? 1 : 2);
  kktfac_putpivtol(kk, t->tolpiv);
  int out = 0;
  const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 0, t->a, nullptr, nullptr, nullptr,
                                  &out);
  if (rc == 7) return qpqc_stopcode(t);
  if (rc != 0) return 1;
  t->symf = kk->sf;
  kktfac_putcallback(kk, t->cbfreq, t, qpqc_breakcb);
  return 0;
}

/* Pattern (timed into the factor's statistic) and order. */
int patternorder(qctask *t, int ordmeth, int32_t *iw, const int32_t *f, int *nnz, double *flops) {
  cputimer t0;
  timeext_start(&t0);
  const int ok = qpfacb_pattern(t, t->a, f);
  timeext_addelapsed(&t->symf->tpattern, nullptr, &t0);
  if (!ok) return 1;
  const int rc = symface_order(t->symf, ordmeth, iw, t->a, f, nullptr, nnz, flops, nullptr, 0,
                               t->cbfreq, t, qpqc_breakcb);
  if (rc == 0) return 0;
  return rc == 1 ? 1 : qpqc_stopcode(t);
}

}  // namespace

int qpqc_breakcb(void *handle) {
  qctask *t = static_cast<qctask *>(handle);
  if (!t->cbfn) return 0;
  const int a = t->cbfn(t->cbhandle, -1, t->inf);
  // Answers 5 and 7 are kept and other nonzero ones become 6: an answer of 3 is returned as 3 but
  // kept as 6.
  if (a) t->breakcode = a == 5 || a == 7 ? a : 6;
  return a;
}

bool qpfacb_densesplit(int nd, int64_t nrow, int64_t nnz1, int64_t nnz2, double flops1,
                       double flops2) {
  // For nd = 4 and nnz1 = 50000, h is 8 and nnz2 must pass 60008. Then over 1.5 times the flops is
  // enough, or any rise in flops with nnz2 above twice nnz1 + h + nd·nrow.
  const int64_t h = (int64_t)nd * nd / 2;
  return nnz2 > nnz1 + 10000 + h &&
         (2.0 * flops2 > 3.0 * flops1 || (nnz2 > 2 * nnz1 + 2 * h + 2 * (int64_t)nd * nrow &&
                                          flops2 > flops1));
}

bool qpfacb_tryschur(int nd, int E, int64_t nrow) {
  // E = 300 passes for nrow = 40000, as 30000 < 40000, but not for nrow = 20000.
  return nd > 0 && (E < 100 || (E < 500 && 100 * (int64_t)E < nrow));
}

int qpfacb_densethr(int offcol) { return std::min(offcol, 30); }

int qpfacb_symbolic(qctask *t, int ordmeth, int symflag) {
  cputimer t0;
  timeext_start(&t0);
  int c1 = 0;
  for (int g = t->ngrp3; g < t->ngrp3 + t->ngrp1; ++g) c1 += qpfacb_tina(t, t->a, g);
  int rc = 0;
  const int nrow = t->nrow, ncol = t->ncol;
  if (t->nqc == 0 || (t->ngrp1 == t->nqc && c1 == 0)) {
    rc = kktpath(t);
  } else {
    // No factor is made without rows; qpfacb_numfac and qpfacb_solve skip theirs when m is 0.
    if (nrow == 0) return 0;
    memman *mm = t->memman;
    // Three parts of nrow are work space, the fourth keeps the first order.
    int32_t *iw = memman_callocn<int32_t>(mm, 4 * (size_t)nrow);
    int32_t *f = memman_callocn<int32_t>(mm, (size_t)ncol + 1);
    if (!iw || !f) {
      memman_freep(mm, &iw);
      memman_freep(mm, &f);
      return 1;
    }
    int l1, l2, cpu;
    mcache_getinfo(&l1, &l2, &cpu);
    t->symf = symface_make(t->tolpiv, t->tolval, t->dpar, t->facstrat, t->l1cache, t->l2cache,
                           cpu, t->offcol > 0, t->offcol, nrow, nullptr, mm, t->errhdl);
    int nd = 0;
    if (!t->symf) {
      rc = 1;
    } else {
      symface *sf = t->symf;
      symface_setcallback(sf, t->cbfreq, t, qpqc_breakcb);
      for (int j = 0; j < nrow; ++j) symface_putcolflag(sf, j, PF_POS);
      // Group columns carry 2 through the detection and return to 0 after it; those of kind-1
      // groups with t out of A are treated as single columns and start at 0.
      for (int j = 0; j < t->nblkcol; ++j) f[j] = 2;
      for (int g = t->ngrp3; g < t->ngrp3 + t->ngrp1; ++g)
        if (!qpfacb_tina(t, t->a, g))
          for (int j = t->qcblkfirst[g]; j < t->qcblkfirst[g] + t->qcblksize[g]; ++j) f[j] = 0;
      nd = symface_densecols(sf, t->a, nullptr, nrow, 0, iw, iw + nrow, iw + 2 * nrow, 0, nullptr,
                             nullptr, nullptr, 0, f, nullptr, qpfacb_densethr(t->offcol));
      int E = 0;
      for (int j = 0; j < ncol; ++j) {
        if (f[j] == 2) f[j] = 0;
        if (f[j] == 1) E = std::max(E, t->a->ptre[j] - t->a->ptrb[j]);
      }
      int nnz1 = 0, nnz2 = 0;
      double fl1 = 0.0, fl2 = 0.0;
      rc = patternorder(t, ordmeth, iw, nd > 0 ? f : nullptr, &nnz1, &fl1);
      // When this test fails with nd > 0, the split stands without a comparison.
      if (rc == 0 && qpfacb_tryschur(nd, E, nrow)) {
        int32_t *saved = iw + 3 * nrow;
        const int32_t *perm = symface_getperm(sf);
        for (int k = 0; k < nrow; ++k) saved[k] = perm[k];
        rc = patternorder(t, ordmeth, iw, nullptr, &nnz2, &fl2);
        if (rc == 0) {
          // The second run replaced both pattern and order, so the pattern is rebuilt without the
          // dense columns and the saved order put back, which spares a third ordering.
          if (qpfacb_densesplit(nd, nrow, nnz1, nnz2, fl1, fl2)) {
            cputimer tp;
            timeext_start(&tp);
            const int ok = qpfacb_pattern(t, t->a, f);
            timeext_addelapsed(&sf->tpattern, nullptr, &tp);
            if (!ok || symface_putperm(sf, saved, iw) != 0) rc = 1;
          } else {
            // The factor already holds the pattern and order with all columns in, so no Schur part
            // is needed.
            nd = 0;
          }
        }
      }
      if (rc == 0 && !symface_symfac(sf, nrow, 1, symflag, 1)) rc = 1;
      if (rc == 0 && nd > 0) {
        const int ok = symface_mkschur(sf, t->a, nullptr, nrow, iw, nd, f, nullptr);
        f = nullptr; /* the factor took it over */
        if (!ok) rc = 1;
      }
    }
    memman_freep(mm, &f);
    memman_freep(mm, &iw);
  }
  if (rc == 0 && nrow > 0) symface_setpermuted(t->symf, 1);
  timeext_addelapsed(&t->tsymfac, nullptr, &t0);
  return rc;
}
