/* The normal-equation solver of the conic interior point: the record, the
 * set-up, the factorization and the solves. */
#include "math/symles.h"

#include "kfac/kktfac.h"
#include "math/sfac.h"

// usekkt chooses the engine for the life of the record: kktfac when nonzero, the sfc factor
// otherwise. Neither is created here; symles_symbolicsetup does it, so that call has to come
// before a factorization or solve.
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
  sfc_free(&s->sfac);
  memman_free(s->memman, s);
  *sp = nullptr;
}

// Order, dense threshold and the two options are only stored here. symles_symbolicsetup passes
// them to kktfac, so they must be set before it; the sfc path doesn't read them.
void symles_putorder(symles *s, int method) { s->order = method; }
void symles_putdense(symles *s, int threshold) { s->dense = threshold; }
void symles_putiparam(symles *s, int which, int value) {
  if (which == 1) s->iopt1 = value;
  else if (which == 2) s->iopt2 = value;
}

/* Collects, for row i of A (at), the columns of the row and, through htt,
 * the ht vectors that touch them with all their members: the column set
 * cols[*ncol] (colflag marks it) and the vector set hts[*nhts] (htflag).
 * With g, g[q] = Σ_j a_ij·ht_q(j) for the vectors collected. */
static void symles_rowset(const spmat *at, const spmat *ht, const spmat *htt, int i,
                          int32_t *colflag, int32_t *cols, int *ncol, int32_t *htflag,
                          int32_t *hts, int *nhts, double *g) {
  *ncol = *nhts = 0;
  // colflag and htflag must be all zero on entry and are left set for the collected indices; the
  // callers clear exactly those through cols and hts.
  for (int e = at->ptrb[i]; e < at->ptre[i]; ++e) {
    const int j = at->sub[e];
    if (!colflag[j]) colflag[j] = 1, cols[(*ncol)++] = j;
    if (!ht) continue;
    for (int t = htt->ptrb[j]; t < htt->ptre[j]; ++t) {
      const int q = htt->sub[t];
      if (!htflag[q]) {
        htflag[q] = 1, hts[(*nhts)++] = q;
        if (g) g[q] = 0.0;
      }
      if (g) g[q] += at->val[e] * htt->val[t];
    }
  }
  // ht_q·ht_qᵀ couples all members of a vector, so touching one column of it pulls in the rest,
  // including columns where row i is zero.
  for (int h = 0; h < *nhts; ++h) {
    const int q = hts[h];
    for (int t = ht->ptrb[q]; t < ht->ptre[q]; ++t)
      if (!colflag[ht->sub[t]]) colflag[ht->sub[t]] = 1, cols[(*ncol)++] = ht->sub[t];
  }
}

/* Kind 0: the pattern of A·(D + ht·W·htᵀ)·Aᵀ into the sparse factor, its
 * order and symbolic factorization, then a rebuilt by rows in factor
 * order. */
static int symles_sfcsetup(symles *s, const spmat *ht, const spmat *htt, const spmat *hthead,
                           const spmat *ht2, spmat *a, spmat *at) {
  const int m = s->m, n = s->n, nht = s->nht;
  int32_t *iw = nullptr;
  const int64_t niw = 3 * ((int64_t)m + n) + 2 * (int64_t)nht;
  if (niw > INT32_MAX || !memman_alloc0(s->memman, &iw, niw)) return 1;
  s->sfac = sfc_make(s->memman, s->errhdl, m);
  if (!s->sfac) {
    memman_freep(s->memman, &iw);
    return 1;
  }
  SYS_ASSERT(s->errhdl, !hthead && !ht2);
  if (!spmat_transpose(at, nullptr, 0, 1, &a))
    sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "Transpose");
  if ((int64_t)m + n + nht == 0) {
    memman_freep(s->memman, &iw);
    return 0;
  }
  int32_t *rowmark = iw, *count = rowmark + m, *colflag = count + m, *cols = colflag + n;
  int32_t *htflag = cols + n, *hts = htflag + nht;
  for (int i = 0; i < m; ++i) rowmark[i] = -1;
  // The first pass only counts the rows of each column, sfc_patstart sizes the slots from those
  // counts, and the second pass enters the same rows, so the slots are filled exactly.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < m; ++i) {
      int ncol = 0, nhts = 0;
      symles_rowset(at, ht, htt, i, colflag, cols, &ncol, htflag, hts, &nhts, nullptr);
      int c = 0;
      for (int q = 0; q < ncol; ++q) {
        const int j = cols[q];
        colflag[j] = 0;
        for (int e = a->ptrb[j]; e < a->ptre[j]; ++e) {
          const int r = a->sub[e];
          // Rows up to i belong to the diagonal or the other triangle, and rowmark drops repeats:
          // rows 0 and 2 meeting in columns 1 and 4 give the single entry (2, 0).
          if (r <= i || rowmark[r] == i) continue;
          rowmark[r] = i;
          ++c;
          if (pass == 1 && sfc_inij(s->sfac, r, i) != 0)
            sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "%s", "");
        }
      }
      for (int h = 0; h < nhts; ++h) htflag[hts[h]] = 0;
      SYS_ASSERT(s->errhdl, c <= m);
      if (pass == 0) count[i] = c;
    }
    // Stale marks would drop entries in the second pass: a row reached from one column only would
    // still carry that column's mark.
    for (int i = 0; i < m; ++i) rowmark[i] = -1;
    if (pass == 0) {
      const int r = sfc_patstart(s->sfac, count);
      if (r == 1) {
        memman_freep(s->memman, &iw);
        return 1;
      }
      if (r != 0) sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "%s", "");
    }
  }
  memman_freep(s->memman, &iw);
  // On failure the factor stays owned by the record, and symles_free releases it.
  int r = sfc_setup(s->sfac, nullptr, 0);
  if (r == 0) r = sfc_allocval(s->sfac);
  if (r == 1) return 1;
  if (r != 0)
    sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "Unknown return code");
  if (!spmat_transpose(at, sfc_getperm(s->sfac), 0, 1, &a))
    sys_fatal(s->errhdl, __FILE__, "symles_symbolicsetup", __LINE__, "Transpose");
  return 0;
}

/* Kind 0: column i = p[k] of A·(diag(d2) + Σ htcoef·ht·htᵀ)·Aᵀ per factor
 * position k into the factor, then the factorization. */
static int symles_sfcfactor(symles *s, const double *d2, const double *htcoef, const spmat *ht,
                            const spmat *htt, const spmat *hthead, const spmat *ht2,
                            const spmat *a, const spmat *at, int iwlen, int32_t *iw, int rwlen,
                            double *rw) {
  // Row i of A weighted by the middle matrix is built in w over the columns, and A·w then gives
  // the factor's column in v. g holds one inner product per ht vector. v, w and g are back to zero
  // after each k, which the next column relies on.
  const int m = s->m, n = s->n, nht = s->nht;
  if ((int64_t)m + n + nht == 0) return 0;
  SYS_ASSERT(s->errhdl, !hthead && !ht2);
  sfc *f = s->sfac;
  sfc_numstart(f, 2);
  int32_t *colflag = iw, *cols = iw + n, *htflag = cols + n, *hts = htflag + nht;
  for (int j = 0; j < n; ++j) colflag[j] = 0;
  for (int q = 0; q < nht; ++q) htflag[q] = 0;
  for (int64_t q = 0; q < (int64_t)m + n + nht; ++q) rw[q] = 0.0;
  double *v = rw, *w = rw + m, *g = w + n;
  const int32_t *p = sfc_getperm(f), *ip = sfc_getiperm(f);
  for (int k = 0; k < m; ++k) {
    const int i = p[k];
    int ncol = 0, nhts = 0;
    symles_rowset(at, ht, htt, i, colflag, cols, &ncol, htflag, hts, &nhts, g);
    double dii = 0.0;
    for (int e = at->ptrb[i]; e < at->ptre[i]; ++e) {
      const int j = at->sub[e];
      // This assignment must precede the ht terms, which add to w and would otherwise be
      // overwritten.
      w[at->sub[e]] = at->val[e] * d2[j];
      dii += at->val[e] * at->val[e] * d2[j];
    }
    for (int h = 0; h < nhts; ++h) {
      const int q = hts[h];
      // With row (2, 1), d2 = (3, 4), one ht = (1, 1) and coefficient 0.5: g = 3, dii = 12 + 4 +
      // 0.5·9 = 20.5, and w = (7.5, 5.5) gives the same 2·7.5 + 5.5.
      const double cg = htcoef[q] * g[q];
      dii += cg * g[q];
      for (int t = ht->ptrb[q]; t < ht->ptre[q]; ++t) w[ht->sub[t]] += cg * ht->val[t];
      g[q] = 0.0;
      htflag[q] = 0;
    }
    for (int c = 0; c < ncol; ++c) {
      const int j = cols[c];
      colflag[j] = 0;
      // Rows placed before k are left out: sfc_putcol clears only the diagonal and the rows of
      // column k's structure, so anything else would remain in v and spoil a later column.
      if (w[j] != 0.0)
        for (int e = a->ptrb[j]; e < a->ptre[j]; ++e)
          if (ip[a->sub[e]] >= k) v[a->sub[e]] += w[j] * a->val[e];
      w[j] = 0.0;
    }
    v[i] = dii;
    sfc_putcol(f, k, v);
  }
  // The matrix values are in the factor by now, so iw and rw can be reused as work arrays. A
  // refused and a singular pivot both come out as 3.
  return sfc_numfac(f, iwlen, iw, rwlen, rw) == 0 ? 0 : 3;
}

int symles_symbolicsetup(symles *s, const int32_t *varkind, const void *, const spmat *ht,
                         const spmat *htt, const spmat *hthead, const spmat *ht2, spmat *a,
                         spmat *at) {
  if (!s->usekkt) return symles_sfcsetup(s, ht, htt, hthead, ht2, a, at);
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

// The sfc path reads the weights d2 only and the kktfac path d1 only, so a caller must fill the
// one that fits the kind.
int symles_numericalfactor(symles *s, const int32_t *varkind, const double *d1, const double *d2,
                           const double *htcoef, const spmat *ht, const spmat *htt,
                           const double *ht2coef, const spmat *hthead, const spmat *ht2,
                           const spmat *a, const spmat *at, int iwlen, int32_t *iw, int rwlen,
                           double *rw) {
  if (!s->usekkt) {
    // These minima equal the sizes symles_getwsze reports for this kind; 4 means too few ints and
    // 5 too few doubles.
    if ((int64_t)iwlen < 3 * (int64_t)s->n + 2 * (int64_t)s->nht) return 4;
    if ((int64_t)rwlen < (int64_t)s->m + s->n + s->nht) return 5;
    return symles_sfcfactor(s, d2, htcoef, ht, htt, hthead, ht2, a, at, iwlen, iw, rwlen, rw);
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
  if (!s->usekkt) {
    // sfc_solve works in B[q] and leaves the solution there as well as in X[q]. The two must be
    // distinct arrays, since its permutation reads one while writing the other.
    for (int q = 0; q < nrhs; ++q) sfc_solve(s->sfac, const_cast<double *>(B[q]), X[q]);
    return 0;
  }
  return kktfac_adasolvemul(s->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nrhs, B, X, nullptr, nullptr,
                            rwlen, rw);
}

// With m = 10, n = 20 and nht = 2 the sfc path needs 64 ints and 32 doubles. The kktfac path asks
// the factor itself, so it must follow symles_symbolicsetup.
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

// Gives NULL and leaves st untouched when there is no kktfac factor; otherwise st receives a copy
// of the counters as they stand now.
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
