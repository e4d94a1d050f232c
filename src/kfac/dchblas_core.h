/* Register-blocked group steps shared by the dchblas kernels.
 *
 * A group step adds, for a group of G source columns a_t and one target column
 * c with negated weights w_t, sum_{t<G} a_t[i]*w_t to every target entry c[i]
 * of a row range: each target entry is read once and written once per group.
 * The engines below do this for four target columns at a time (blocks of 12
 * rows by four columns of accumulators) or for one, over rows in vectors of
 * four doubles; the order of the additions inside a group is theirs.
 *
 * Targets are views: Dense* add to contiguous rows, Scat* add through a
 * relative row-index list.  The kernels that include this file carry two
 * builds (AVX2 with FMA and the baseline), chosen at load time. */
#ifndef KORVA_KFAC_DCHBLAS_CORE_H
#define KORVA_KFAC_DCHBLAS_CORE_H

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#define DCH_INLINE inline __attribute__((always_inline))
#else
#define DCH_INLINE inline
#endif

/* The sanitizer builds keep the baseline build only, so that the tests run
 * it there while the optimized build runs the AVX2 one.  (Under the thread
 * sanitizer the load-time resolvers would also run before its runtime is
 * up.) */
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__ELF__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define DCH_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define DCH_CLONES
#endif

/* Hides where a pointer points, so that loads through it stay in the loop
 * instead of being hoisted into spilled registers. */
#if defined(__GNUC__)
#define DCH_OPAQUE(p) __asm__("" : "+r"(p))
#else
#define DCH_OPAQUE(p) ((void)0)
#endif

#if defined(__GNUC__)
#define DCH_UNROLL _Pragma("GCC unroll 32")
#else
#define DCH_UNROLL
#endif

namespace dchk {

#if defined(__GNUC__)
typedef double v4 __attribute__((vector_size(32)));
DCH_INLINE v4 ld(const double *p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
DCH_INLINE void st(double *p, v4 v) { __builtin_memcpy(p, &v, sizeof v); }
/* A macro: written as a function, the broadcast comes out of the AVX2
 * clones as a load and a lane shuffle, which takes a floating-point port
 * from the multiply-adds, instead of one broadcast load. */
#define DCH_BC(x) (__extension__({ double dch_bc_ = (x); v4{dch_bc_, dch_bc_, dch_bc_, dch_bc_}; }))
#define DCH_V4(x0, x1, x2, x3) (v4{(x0), (x1), (x2), (x3)})
DCH_INLINE v4 zero() { return v4{0.0, 0.0, 0.0, 0.0}; }
#else
struct v4 {
  double e[4];
  double operator[](int i) const { return e[i]; }
};
DCH_INLINE v4 operator-(v4 a, v4 b) { return v4{{a.e[0] - b.e[0], a.e[1] - b.e[1], a.e[2] - b.e[2], a.e[3] - b.e[3]}}; }
DCH_INLINE v4 operator+(v4 a, v4 b) { return v4{{a.e[0] + b.e[0], a.e[1] + b.e[1], a.e[2] + b.e[2], a.e[3] + b.e[3]}}; }
DCH_INLINE v4 operator*(v4 a, v4 b) { return v4{{a.e[0] * b.e[0], a.e[1] * b.e[1], a.e[2] * b.e[2], a.e[3] * b.e[3]}}; }
DCH_INLINE v4 &operator+=(v4 &a, v4 b) { return a = a + b; }
DCH_INLINE v4 ld(const double *p) { return v4{{p[0], p[1], p[2], p[3]}}; }
DCH_INLINE void st(double *p, v4 v) {
  for (int e = 0; e < 4; ++e) p[e] = v.e[e];
}
DCH_INLINE v4 bc(double x) { return v4{{x, x, x, x}}; }
#define DCH_BC(x) bc(x)
#define DCH_V4(x0, x1, x2, x3) (v4{{(x0), (x1), (x2), (x3)}})
DCH_INLINE v4 zero() { return v4{{0.0, 0.0, 0.0, 0.0}}; }
#endif

/* Hints only: prefetching an address outside every object is harmless.
 * prefetch wants the line in the nearest cache for writing; prefetch_src
 * wants a source line only as near as the second-level cache, where the
 * target entries that the kernel is adding to do not push it out again
 * before it is read (columns a power of two apart share cache sets). */
DCH_INLINE void prefetch(const double *p) {
#if defined(__GNUC__)
  __builtin_prefetch(p, 1, 3);
#else
  (void)p;
#endif
}
DCH_INLINE void prefetch_src(const double *p) {
#if defined(__GNUC__)
  __builtin_prefetch(p, 0, 2);
#else
  (void)p;
#endif
}

/* Target views.  add(jj, i, v): rows i..i+3 of column jj gain v;
 * add1(jj, i, x): row i gains x. */
struct Dense {
  double *c[4]; /* c[jj]: row 0 of the range in target column jj */
  template <bool NEG>
  DCH_INLINE void add(int jj, int i, v4 v) {
    if (NEG)
      st(c[jj] + i, ld(c[jj] + i) - v);
    else
      st(c[jj] + i, ld(c[jj] + i) + v);
  }
  template <bool NEG>
  DCH_INLINE void add1(int jj, int i, double x) {
    if (NEG)
      c[jj][i] -= x;
    else
      c[jj][i] += x;
  }
};
struct Scat {
  double *c[4];  /* c[jj]: target column jj at its base row */
  const int *q;  /* q[i]: target row of range row i */
  int qb[4];     /* qb[jj]: row of c[jj][0] in the numbering of q */
  template <bool NEG>
  DCH_INLINE void add(int jj, int i, v4 v) {
    double *p = c[jj];
    int b = qb[jj];
    for (int e = 0; e < 4; ++e) {
      if (NEG)
        p[q[i + e] - b] -= v[e];
      else
        p[q[i + e] - b] += v[e];
    }
  }
  template <bool NEG>
  DCH_INLINE void add1(int jj, int i, double x) {
    if (NEG)
      c[jj][q[i] - qb[jj]] -= x;
    else
      c[jj][q[i] - qb[jj]] += x;
  }
};

/* Four target columns: wp[jj][t] is the weight of source t for column jj
 * (negated, or plain with NEG, when the sums are subtracted instead of
 * added; both give the same values); a[t] addresses row 0 of the range in
 * source t. */
template <int G, bool NEG, class T>
DCH_INLINE void eng4(int m, const double *const *a, const double *const *wp, T &tg) {
  const double *w0 = wp[0], *w1 = wp[1], *w2 = wp[2], *w3 = wp[3];
  DCH_OPAQUE(w0);
  DCH_OPAQUE(w1);
  DCH_OPAQUE(w2);
  DCH_OPAQUE(w3);
  int i = 0;
  /* twelve accumulators keep both FMA pipes busy through their latency */
  for (; i + 12 <= m; i += 12) {
    v4 c00 = zero(), c10 = zero(), c20 = zero(), c01 = zero(), c11 = zero(), c21 = zero();
    v4 c02 = zero(), c12 = zero(), c22 = zero(), c03 = zero(), c13 = zero(), c23 = zero();
    DCH_UNROLL
    for (int t = 0; t < G; ++t) {
      const double *p = a[t] + i;
      v4 a0 = ld(p), a1 = ld(p + 4), a2 = ld(p + 8), b;
      b = DCH_BC(w0[t]);
      c00 += a0 * b; c10 += a1 * b; c20 += a2 * b;
      b = DCH_BC(w1[t]);
      c01 += a0 * b; c11 += a1 * b; c21 += a2 * b;
      b = DCH_BC(w2[t]);
      c02 += a0 * b; c12 += a1 * b; c22 += a2 * b;
      b = DCH_BC(w3[t]);
      c03 += a0 * b; c13 += a1 * b; c23 += a2 * b;
    }
    tg.template add<NEG>(0, i, c00); tg.template add<NEG>(0, i + 4, c10); tg.template add<NEG>(0, i + 8, c20);
    tg.template add<NEG>(1, i, c01); tg.template add<NEG>(1, i + 4, c11); tg.template add<NEG>(1, i + 8, c21);
    tg.template add<NEG>(2, i, c02); tg.template add<NEG>(2, i + 4, c12); tg.template add<NEG>(2, i + 8, c22);
    tg.template add<NEG>(3, i, c03); tg.template add<NEG>(3, i + 4, c13); tg.template add<NEG>(3, i + 8, c23);
  }
  for (; i + 8 <= m; i += 8) {
    v4 c00 = zero(), c10 = zero(), c01 = zero(), c11 = zero();
    v4 c02 = zero(), c12 = zero(), c03 = zero(), c13 = zero();
    DCH_UNROLL
    for (int t = 0; t < G; ++t) {
      const double *p = a[t] + i;
      v4 a0 = ld(p), a1 = ld(p + 4), b;
      b = DCH_BC(w0[t]);
      c00 += a0 * b; c10 += a1 * b;
      b = DCH_BC(w1[t]);
      c01 += a0 * b; c11 += a1 * b;
      b = DCH_BC(w2[t]);
      c02 += a0 * b; c12 += a1 * b;
      b = DCH_BC(w3[t]);
      c03 += a0 * b; c13 += a1 * b;
    }
    tg.template add<NEG>(0, i, c00); tg.template add<NEG>(0, i + 4, c10);
    tg.template add<NEG>(1, i, c01); tg.template add<NEG>(1, i + 4, c11);
    tg.template add<NEG>(2, i, c02); tg.template add<NEG>(2, i + 4, c12);
    tg.template add<NEG>(3, i, c03); tg.template add<NEG>(3, i + 4, c13);
  }
  for (; i + 4 <= m; i += 4) {
    v4 c0 = zero(), c1 = zero(), c2 = zero(), c3 = zero();
    DCH_UNROLL
    for (int t = 0; t < G; ++t) {
      v4 a0 = ld(a[t] + i);
      c0 += a0 * DCH_BC(w0[t]);
      c1 += a0 * DCH_BC(w1[t]);
      c2 += a0 * DCH_BC(w2[t]);
      c3 += a0 * DCH_BC(w3[t]);
    }
    tg.template add<NEG>(0, i, c0); tg.template add<NEG>(1, i, c1);
    tg.template add<NEG>(2, i, c2); tg.template add<NEG>(3, i, c3);
  }
  /* the last rows one at a time, four sources at a time against each
   * column's weights, which lie contiguous */
  for (; i < m; ++i) {
    v4 s0 = zero(), s1 = zero(), s2 = zero(), s3 = zero();
    int t = 0;
    DCH_UNROLL
    for (; t + 4 <= G; t += 4) {
      v4 av = DCH_V4(a[t][i], a[t + 1][i], a[t + 2][i], a[t + 3][i]);
      s0 += av * ld(w0 + t);
      s1 += av * ld(w1 + t);
      s2 += av * ld(w2 + t);
      s3 += av * ld(w3 + t);
    }
    double r0 = (s0[0] + s0[1]) + (s0[2] + s0[3]), r1 = (s1[0] + s1[1]) + (s1[2] + s1[3]);
    double r2 = (s2[0] + s2[1]) + (s2[2] + s2[3]), r3 = (s3[0] + s3[1]) + (s3[2] + s3[3]);
    DCH_UNROLL
    for (; t < G; ++t) {
      double x = a[t][i];
      r0 += x * w0[t];
      r1 += x * w1[t];
      r2 += x * w2[t];
      r3 += x * w3[t];
    }
    tg.template add1<NEG>(0, i, r0); tg.template add1<NEG>(1, i, r1);
    tg.template add1<NEG>(2, i, r2); tg.template add1<NEG>(3, i, r3);
  }
}

/* One target column (view column 0), weights w[G]. */
template <int G, bool NEG, class T>
DCH_INLINE void eng1(int m, const double *const *a, const double *w, T &tg) {
  DCH_OPAQUE(w);
  int i = 0;
  for (; i + 16 <= m; i += 16) {
    v4 c0 = zero(), c1 = zero(), c2 = zero(), c3 = zero();
    DCH_UNROLL
    for (int t = 0; t < G; ++t) {
      const double *p = a[t] + i;
      v4 b = DCH_BC(w[t]);
      c0 += ld(p) * b; c1 += ld(p + 4) * b; c2 += ld(p + 8) * b; c3 += ld(p + 12) * b;
    }
    tg.template add<NEG>(0, i, c0); tg.template add<NEG>(0, i + 4, c1);
    tg.template add<NEG>(0, i + 8, c2); tg.template add<NEG>(0, i + 12, c3);
  }
  for (; i + 4 <= m; i += 4) {
    v4 c0 = zero();
    DCH_UNROLL
    for (int t = 0; t < G; ++t) c0 += ld(a[t] + i) * DCH_BC(w[t]);
    tg.template add<NEG>(0, i, c0);
  }
  for (; i < m; ++i) {
    double s = 0.0;
    DCH_UNROLL
    for (int t = 0; t < G; ++t) s += a[t][i] * w[t];
    tg.template add1<NEG>(0, i, s);
  }
}

/* Group step on n dense target columns over rows [0, m): cf(j) gives row 0 of
 * the range in target column j, wf(j, buf) the address of the G weights of
 * column j (formed into buf[G] when they are not in memory already). */
template <int G, bool NEG, class CF, class WF>
DCH_INLINE void rect_dense(int m, int n, const double *const *a, CF cf, WF wf) {
  if (m <= 0) return;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    Dense tg;
    const double *wp[4];
    double wbuf[4][G];
    for (int jj = 0; jj < 4; ++jj) {
      tg.c[jj] = cf(j + jj);
      wp[jj] = wf(j + jj, wbuf[jj]);
    }
    /* the next block of columns is wanted next, the first block's next strip
     * after the last block; their rows are far apart from column to column,
     * which the hardware does not foresee.  Fetched any earlier, they would
     * be pushed out again by then when the columns are a power of two apart
     * and so share cache sets. */
    if (j + 8 <= n) {
      for (int jj = 0; jj < 4; ++jj) {
        const double *nx = cf(j + 4 + jj);
        for (int r = 0; r < m; r += 8) prefetch(nx + r);
        prefetch(nx + m - 1);
      }
    } else {
      for (int jj = 0; jj < 4; ++jj) {
        const double *nx = cf(jj);
        for (int r = m; r < 2 * m; r += 8) prefetch(nx + r);
      }
    }
    eng4<G, NEG>(m, a, wp, tg);
  }
  for (; j < n; ++j) {
    Dense tg;
    double wbuf[G];
    tg.c[0] = cf(j);
    eng1<G, NEG>(m, a, wf(j, wbuf), tg);
  }
}

/* The same through a row-index list: q[i] is the target row of range row i;
 * cf(j) gives target column j at its base row qb(j). */
template <int G, bool NEG, class CF, class QF, class WF>
DCH_INLINE void rect_scat(int m, int n, const double *const *a, const int *q, CF cf, QF qb, WF wf) {
  if (m <= 0) return;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    Scat tg;
    const double *wp[4];
    double wbuf[4][G];
    tg.q = q;
    for (int jj = 0; jj < 4; ++jj) {
      tg.c[jj] = cf(j + jj);
      tg.qb[jj] = qb(j + jj);
      wp[jj] = wf(j + jj, wbuf[jj]);
    }
    eng4<G, NEG>(m, a, wp, tg);
  }
  for (; j < n; ++j) {
    Scat tg;
    double wbuf[G];
    tg.q = q;
    tg.c[0] = cf(j);
    tg.qb[0] = qb(j);
    eng1<G, NEG>(m, a, wf(j, wbuf), tg);
  }
}

/* a[t] = src[t] + row, t < G. */
template <int G>
DCH_INLINE void rows_at(const double **a, const double *const *src, long row) {
  for (int t = 0; t < G; ++t) a[t] = src[t] + row;
}

}  // namespace dchk

#endif
