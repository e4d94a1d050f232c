/* Where the optimizer meets the KKT factor object: the L·D·Lᵀ factor of a
 * non-separable quadratic part, the release of the task's normal-equation
 * object and its figures.
 *
 * A quadratic part M (nv variables) is factored as an augmented system
 * with no rows: a type-2 object over 0 × nv, whose variable block is M.
 * Column c of the factor (factor order) is read back as its pivot d_c and
 * its entries below the diagonal, rows in the caller's numbering, so that
 * M = Σ_c d_c·l_c·l_cᵀ with l_c = e_{cvar[c]} + Σ lval·e_{lsub}. */
#include <cstring>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/kktfac.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Releases what the factor call made. */
struct ldlwork {
  memman *mm;
  kktfac *kk = nullptr;
  spmat *acol = nullptr, *arow = nullptr;
  int32_t *iw = nullptr;
  double *rw = nullptr;
  ~ldlwork() {
    kktfac_free(&kk);
    spmat_free(&acol);
    spmat_free(&arow);
    memman_freep(mm, &iw);
    memman_freep(mm, &rw);
  }
};

}  // namespace

int slqc_ldlkkt(memman *mm, errhdl *eh, int nv, int nz, const int32_t *mi, const int32_t *mj,
                const double *mv, qcldl *f) {
  *f = qcldl{};
  if (nv <= 0) return qcldl_alloc(mm, f, 0, 0);
  ldlwork w{mm};
  /* the triples of the lower triangle, then work of the larger of the
   * object's sizes and nv (the column reads use the same arrays) */
  const size_t nt = nz > 0 ? (size_t)nz : 1;
  int32_t *qi = memman_allocn<int32_t>(mm, 2 * nt);
  if (!qi) return 1;
  w.iw = qi;
  int32_t *qj = qi + nt;
  for (int k = 0; k < nz; ++k) {
    qi[k] = mi[k] >= mj[k] ? mi[k] : mj[k];
    qj[k] = mi[k] >= mj[k] ? mj[k] : mi[k];
  }
  w.kk = kktfac_make(mm, eh, 0, nv, 2);
  w.acol = spmat_make(mm, eh, nv, 0);
  w.arow = spmat_make(mm, eh, 0, nv);
  if (!w.kk || !w.acol || !w.arow) return 1;
  int out = 0;
  int rc = kktfac_autosetup(w.kk, nullptr, nz, qi, qj, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 0, w.acol, w.arow, nullptr, nullptr, &out);
  if (rc) return rc;
  int il = 0, rl = 0;
  kktfac_getwsze(w.kk, &il, &rl);
  if (il < nv) il = nv;
  if (rl < nv) rl = nv;
  int32_t *iw = memman_allocn<int32_t>(mm, (size_t)il);
  w.rw = memman_allocn<double>(mm, (size_t)rl);
  if (!iw || !w.rw) {
    memman_freep(mm, &iw);
    return 1;
  }
  rc = kktfac_numautosetup(w.kk, 0, nullptr, nz, qi, qj, mv, nullptr, nullptr, nullptr, nullptr, 0,
                           nullptr, nullptr, w.acol, w.arow, il, iw, rl, w.rw);
  if (!rc)
    rc = kktfac_numfac(w.kk, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, w.acol, w.arow, il, iw,
                       rl, w.rw);
  memman_freep(mm, &iw);
  if (rc) return rc;
  /* first pass: the entries below the diagonal that are nonzero */
  int32_t *rows = memman_allocn<int32_t>(mm, (size_t)nv);
  if (!rows) return 1;
  double *vals = w.rw;
  int64_t nl = 0;
  for (int c = 0; c < nv; ++c) {
    int cnt = 0;
    kktfac_getlcol(w.kk, c, nullptr, nullptr, &cnt, nullptr, vals);
    for (int e = 1; e < cnt; ++e) nl += vals[e] != 0.0;
  }
  if (qcldl_alloc(mm, f, nv, nl)) {
    memman_freep(mm, &rows);
    return 1;
  }
  /* second pass: the columns themselves */
  int32_t pos = 0;
  for (int c = 0; c < nv; ++c) {
    int flag = 0, cnt = 0;
    double d = 0.0;
    kktfac_getlcol(w.kk, c, &flag, &d, &cnt, rows, vals);
    f->cvar[c] = rows[0];
    f->flag[c] = flag != 0;
    f->d[c] = d;
    f->lptr[c] = pos;
    for (int e = 1; e < cnt; ++e) {
      if (vals[e] == 0.0) continue;
      f->lsub[pos] = rows[e];
      f->lval[pos++] = vals[e];
    }
  }
  f->lptr[nv] = pos;
  memman_freep(mm, &rows);
  return 0;
}

void qctask_freekkt(qctask *t) { kktfac_free(&t->kkt); }

void qctask_kktinfo(const qctask *t, optinf *inf) {
  const kktfacstat *s = kktfac_getstat(t->kkt);
  inf->numfac = s->nnumfac;
  inf->numslv = s->nsolve;
  inf->factime = s->tnum;
  inf->slvtime = s->tsolve;
  inf->gpused = s->altord;
  inf->gpordtime = s->tnd;
}
