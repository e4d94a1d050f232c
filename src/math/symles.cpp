/* The normal-equation solver of the conic interior point: the record, the
 * set-up, the factorization and the solves. */
#include "math/symles.h"

#include "kfac/kktfac.h"

symles *symles_make(memman *mm, errhdl *eh, int usekkt, int m, int n, int nht, int nhthead) {
  symles *s = memman_callocn<symles>(mm, 1);
  if (!s) return nullptr;
  s->memman = mm;
  s->errhdl = eh;
  s->usekkt = usekkt;
  s->m = m;
  s->n = n;
  s->nht = nht;
  s->nhthead = nhthead;
  s->iopt1 = 0;
  s->iopt2 = 256;
  s->dense = 40;
  s->order = 0;
  return s;
}

void symles_free(symles **sp) {
  if (!sp || !*sp) return;
  symles *s = *sp;
  kktfac_free(&s->kkt);
  memman_free(s->memman, s);
  *sp = nullptr;
}

void symles_putorder(symles *s, int method) { s->order = method; }
void symles_putdense(symles *s, int threshold) { s->dense = threshold; }
void symles_putiparam(symles *s, int which, int value) {
  if (which == 1) s->iopt1 = value;
  else if (which == 2) s->iopt2 = value;
}

/* The sparse-factor kind needs a factor the library does not hold yet. */
[[noreturn]] static void symles_nosfc(symles *s, const char *proc) {
  sys_fatal(s->errhdl, __FILE__, proc, __LINE__, "The sparse factor is not available");
}

int symles_symbolicsetup(symles *s, const int32_t *varkind, const void *, const spmat *ht,
                         const spmat *, const spmat *hthead, const spmat *ht2, spmat *a,
                         spmat *at) {
  if (!s->usekkt) symles_nosfc(s, "symles_symbolicsetup");
  s->kkt = kktfac_make(s->memman, s->errhdl, s->m, s->n, 1);
  if (!s->kkt) return 1;
  if (spmat_getnvec(a) != s->n)
    sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "%s", "");
  kktfac_putiopt(s->kkt, 1, s->iopt1);
  kktfac_putiopt(s->kkt, 2, s->iopt2);
  kktfac_putdense(s->kkt, s->dense);
  kktfac_putorder(s->kkt, s->order);
  kktfac_putdpar(s->kkt, 1.0);
  int out = 0;
  int r = kktfac_autosetup(s->kkt, varkind, 0, nullptr, nullptr, ht, hthead, ht2, nullptr,
                           nullptr, nullptr, 1, a, at, nullptr, nullptr, &out);
  if (r == 0 || r == 1) return r;
  sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "%s", "");
}

int symles_numericalfactor(symles *s, const int32_t *varkind, const double *d1, const double *,
                           const double *htcoef, const spmat *ht, const spmat *,
                           const double *ht2coef, const spmat *hthead, const spmat *ht2,
                           const spmat *a, const spmat *at, int iwlen, int32_t *iw, int rwlen,
                           double *rw) {
  if (!s->usekkt) {
    if ((int64_t)iwlen < 3 * (int64_t)s->n + 2 * (int64_t)s->nht) return 4;
    if ((int64_t)rwlen < (int64_t)s->m + s->n + s->nht) return 5;
    symles_nosfc(s, "symles_numericalfactor");
  }
  if (kktfac_numautosetup(s->kkt, 0, d1, 0, nullptr, nullptr, nullptr, htcoef, ht, ht2coef,
                          hthead, 0, nullptr, nullptr, a, at, iwlen, iw, rwlen, rw) != 0)
    sys_fatal(s->errhdl, __FILE__, "symles_numericalfactor", __LINE__, "%s", "");
  int r = kktfac_numfac(s->kkt, varkind, d1, nullptr, 0, nullptr, nullptr, nullptr, htcoef, ht,
                        ht2coef, hthead, ht2, nullptr, nullptr, a, at, iwlen, iw, rwlen, rw);
  if (r == 0) return 0;
  return r == 7 ? 2 : 3;
}

int symles_solvemul(symles *s, const double *, const double *, const double *, const spmat *,
                    const double *, const spmat *, const spmat *, const spmat *, const spmat *,
                    int nrhs, const double *const *B, double **X, int, int32_t *, int rwlen,
                    double *rw) {
  if (!s->usekkt) symles_nosfc(s, "symles_solvemul");
  return kktfac_adasolvemul(s->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nrhs, B, X, nullptr, nullptr,
                            rwlen, rw);
}

void symles_getwsze(const symles *s, int *iwsze, int *rwsze) {
  if (s->usekkt) {
    kktfac_getwsze(s->kkt, iwsze, rwsze);
    return;
  }
  *iwsze = 3 * s->n + 2 * s->nht;
  *rwsze = s->m + s->n + s->nht;
}

void symles_getwszet(const symles *s, int *iwsze, int *rwsze) {
  if (s->usekkt && s->kkt) {
    kktfac_getwszet(s->kkt, iwsze, rwsze);
    return;
  }
  *iwsze = 0;
  *rwsze = 0;
}

intpntfacstat *symles_getstat(symles *s, intpntfacstat *st) {
  if (!s->usekkt || !s->kkt) return nullptr;
  const kktfacstat *k = kktfac_getstat(s->kkt);
  st->facdim = k->order;
  st->rsv1 = k->rsv1;
  st->rsv2 = k->rsv2;
  st->numnzaat = k->nzin;
  st->numfacnz = k->nzl;
  st->numoffcol = k->ndense;
  st->numfac = k->nnumfac;
  st->numslv = k->nsolve;
  st->numfacflops = k->facflops;
  st->ordtime = k->tord;
  st->factime = k->tnum;
  st->slvtime = k->tsolve;
  return st;
}
