/* Cases of the serial-or-threaded drivers: each builds its data in a harness
 * environment, writes the long double reference, and calls either the driver
 * or the serial kernel it stands for.  Two environments made from the same
 * seed hold the same data, so the driver's result can be compared with the
 * kernel's cell by cell.  The sizes sit around every threshold of the
 * drivers and reach far enough above them that the twins' splits leave
 * threads with several pieces, one piece or none. */
#ifndef KORVA_TESTS_KFAC_DCHBLAS_DRVCASES_H
#define KORVA_TESTS_KFAC_DCHBLAS_DRVCASES_H

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kfac/dchblas.h"
#include "kfac/dchblas_harness.h"

namespace drvtest {

using namespace dchtest;

enum class Drv {
  Syr1,
  Ger1,
  Syr1scat,
  Gemv,
  Gemvscat,
  Ldlcol,
  Ldlcolx,
  Ldlsyrk,
  Ldlsyrk16,
  Ldlsyrk8,
  LdlsyrkRem,
  Ldlscat,
  Ldlgemm,
  Gemm,
  Gemvt,
  GemvtGath,
  Gemvtm,
  GemvtmGath
};

const char *const DRV_NAMES[] = {"syr1",    "ger1",      "syr1scat",  "gemv",       "gemvscat",  "ldlcol",
                                 "ldlcolx", "ldlsyrk",   "ldlsyrk16", "ldlsyrk8",   "ldlsyrkrem", "ldlscat",
                                 "ldlgemm", "gemm",      "gemvt",     "gemvt_gath", "gemvtm",    "gemvtm_gath"};

/* k: source columns (or vector count for the several-vector forms), n: target
 * columns, m: rows; a, b: offsets or flags as each family says; c: size of
 * the accumulator in units of m (scatter) or the workspace choice (gathered
 * several-vector form); q: an explicit relative index list (scatter). */
struct DCase {
  Drv drv;
  int k, n, m;
  int a = 0, b = 0, c = 0;
  bool work = false;
  std::vector<int> q;
};

inline std::string describe(const DCase &p) {
  std::ostringstream s;
  s << DRV_NAMES[(int)p.drv] << " k=" << p.k << " n=" << p.n << " m=" << p.m << " a=" << p.a << " b=" << p.b
    << " c=" << p.c << " work=" << p.work;
  if (!p.q.empty()) {
    s << " q=(";
    for (size_t i = 0; i < p.q.size(); ++i) s << (i ? "," : "") << p.q[i];
    s << ")";
  }
  return s.str();
}

/* The driver's one-row weighted block update is inline and groups its sums
 * differently from the serial parts. */
inline bool exact_at_one_thread(const DCase &p) { return !(p.drv == Drv::Ldlgemm && p.m == 1); }

/* Strictly increasing list of m rows from first: gaps of 1..3 except over
 * the last run rows, which are consecutive (run >= m: all). */
inline std::vector<int> rowlist(std::mt19937_64 &rng, int m, int first, int run) {
  std::vector<int> q(m > 0 ? m : 0);
  int r = first;
  for (int i = 0; i < m; ++i) {
    q[i] = r;
    bool in_run = i + 1 >= m - run;
    r += in_run ? 1 : 1 + (int)(rng() % 3);
  }
  return q;
}

inline std::vector<double> weights(Env &env, int k) {
  std::vector<double> d(k > 0 ? k : 0);
  for (double &x : d) x = env.weight();
  return d;
}

inline std::vector<Col *> srcs(Env &env, int k, int lo, int hi) {
  std::vector<Col *> s;
  for (int t = 0; t < k; ++t) s.push_back(&env.src(lo, hi));
  return s;
}

inline void keep_only(Col &c, const std::vector<int> &keep) {
  std::set<int> k(keep.begin(), keep.end());
  for (int r = c.lo; r < c.hi; ++r)
    if (!k.count(r)) c[r] = SRC_GUARD;
}

/* Doubles of the workspace and the accumulator a case may use (for up to 8
 * threads). */
const size_t WORKLEN = 2048 * 8 + 4096;
inline size_t acclen(const DCase &p) { return p.c > 0 ? (size_t)8 * p.c * p.m : 1; }

/* Builds case p in env and runs the driver (serial = false) or the serial
 * kernel.  work: WORKLEN doubles; acc: acclen(p) doubles.  Returns the term
 * count that scales the tolerance. */
inline int run_case(Env &env, const DCase &p, bool serial, double *work, double *acc) {
  int k = p.k, n = p.n, m = p.m, kk = k > 0 ? k : 0;
  double *wk = p.work ? work : nullptr;
  switch (p.drv) {
    case Drv::Syr1: {
      double s = env.weight();
      Col &v = env.src(0, m);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m - j));
      for (int j = 0; j < n; ++j)
        for (int r = j; r < m; ++r) Env::sub(*T[j], r - j, (long double)s * v[j] * v[r]);
      auto tp = ptrs(T);
      if (serial)
        dchblas_syr1(n, v.p, tp.data(), s, m);
      else
        dchblas_syr1_drv(n, v.p, tp.data(), s, m);
      return 1;
    }
    case Drv::Ger1: {
      double s = env.weight();
      int vlen = n + m + p.a;
      Col &v = env.src(0, vlen);
      std::vector<int> keep;
      for (int j = 0; j < n; ++j) keep.push_back(j);
      for (int i = vlen - m; i < vlen; ++i) keep.push_back(i);
      keep_only(v, keep);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) Env::sub(*T[j], i, (long double)s * v[j] * v[vlen - m + i]);
      auto tp = ptrs(T);
      if (serial)
        dchblas_ger1(n, v.p, tp.data(), s, vlen, m);
      else
        dchblas_ger1_drv(n, v.p, tp.data(), s, vlen, m);
      return 1;
    }
    case Drv::Syr1scat:
    case Drv::Ldlscat: {
      bool rank1 = p.drv == Drv::Syr1scat;
      std::vector<int> rel = !p.q.empty() ? p.q : rowlist(env.rng, m, 7, p.b < 0 ? m : p.b);
      int kk1 = rank1 ? 1 : kk;
      auto S = srcs(env, kk1, 0, m);
      std::vector<double> d = weights(env, kk1);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) {
        std::vector<int> rows;
        for (int i = j; i < m; ++i) rows.push_back(rel[i] - rel[j]);
        T.push_back(&env.tgt(0, rel[m - 1] - rel[j] + 1, rows));
      }
      for (int j = 0; j < n; ++j)
        for (int i = j; i < m; ++i)
          for (int t = 0; t < kk1; ++t)
            Env::sub(*T[j], rel[i] - rel[j], (long double)(*S[t])[i] * d[t] * (*S[t])[j]);
      auto sp = ptrs(S), tp = ptrs(T);
      if (rank1) {
        if (serial)
          dchblas_syr1scat(n, sp[0], tp.data(), d[0], rel.data(), m);
        else
          dchblas_syr1scat_drv(n, sp[0], tp.data(), d[0], rel.data(), m);
        return 1;
      }
      int nacc = p.c * m;
      double *ac = p.c > 0 ? acc : nullptr;
      if (serial)
        dchblas_ldlscat(k, n, sp.data(), tp.data(), d.data(), rel.data(), m, nacc, ac, wk);
      else
        dchblas_ldlscat_drv(k, n, sp.data(), tp.data(), d.data(), rel.data(), m, nacc, ac, wk);
      return kk;
    }
    case Drv::Gemv: {
      int off = p.a;
      auto A = srcs(env, kk, off, off + m);
      auto cols = ptrs(A);
      std::vector<double> x = weights(env, kk);
      Col &y = env.tgt_range(0, m);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < kk; ++j) Env::sub(y, i, (long double)(*A[j])[off + i] * x[j]);
      if (serial)
        dchblas_gemv(k, cols.data(), y.p, x.data(), m, off);
      else
        dchblas_gemv_drv(k, cols.data(), y.p, x.data(), m, off);
      return kk;
    }
    case Drv::Gemvscat: {
      std::vector<int> idx = rowlist(env.rng, m, 4, p.b ? m : 0);
      int span = m > 0 ? idx[m - 1] + 3 : 1;
      auto A = srcs(env, kk, 0, m);
      auto cols = ptrs(A);
      std::vector<double> x = weights(env, kk);
      Col &y = env.tgt(0, span, idx);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < kk; ++j) Env::sub(y, idx[i], (long double)(*A[j])[i] * x[j]);
      if (serial)
        dchblas_gemvscat(k, cols.data(), y.p, x.data(), idx.data(), m, wk);
      else
        dchblas_gemvscat_drv(k, cols.data(), y.p, x.data(), idx.data(), m, wk);
      return kk;
    }
    case Drv::Ldlcol:
    case Drv::Ldlcolx: {
      bool x = p.drv == Drv::Ldlcolx;
      int r1 = x ? p.a : 0, r2 = x ? p.b : 0;
      int lo = std::min(r1, r2), hi = std::max(r1 + m, r2 + 1);
      std::vector<int> keep;
      for (int i = 0; i < m; ++i) keep.push_back(r1 + i);
      keep.push_back(r2);
      std::vector<Col *> L;
      for (int t = 0; t < kk; ++t) {
        L.push_back(&env.src(lo, hi));
        keep_only(*L.back(), keep);
      }
      auto lp = ptrs(L);
      std::vector<double> d = weights(env, kk);
      Col &c = env.tgt_range(0, m);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < kk; ++j) Env::sub(c, i, (long double)(*L[j])[r1 + i] * d[j] * (*L[j])[r2]);
      if (x) {
        if (serial)
          dchblas_ldlcolx(k, lp.data(), c.p, d.data(), m, r1, r2);
        else
          dchblas_ldlcolx_drv(k, lp.data(), c.p, d.data(), m, r1, r2);
      } else {
        if (serial)
          dchblas_ldlcol(k, lp.data(), c.p, d.data(), m);
        else
          dchblas_ldlcol_drv(k, lp.data(), c.p, d.data(), m);
      }
      return kk;
    }
    case Drv::Ldlsyrk:
    case Drv::Ldlsyrk16:
    case Drv::Ldlsyrk8:
    case Drv::LdlsyrkRem: {
      int off = p.a;
      auto S = srcs(env, kk, off, off + m);
      std::vector<double> d = weights(env, kk);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m - j));
      for (int j = 0; j < n; ++j)
        for (int r = j; r < m; ++r)
          for (int t = 0; t < kk; ++t)
            Env::sub(*T[j], r - j, (long double)(*S[t])[off + r] * d[t] * (*S[t])[off + j]);
      auto sp = ptrs(S), tp = ptrs(T);
      const double *const *s = sp.data();
      double *const *dst = tp.data();
      switch (p.drv) {
        case Drv::Ldlsyrk:
          if (serial)
            dchblas_ldlsyrk(k, n, s, dst, d.data(), m, off, wk);
          else
            dchblas_ldlsyrk_drv(k, n, s, dst, d.data(), m, off, wk);
          break;
        case Drv::Ldlsyrk16:
          if (serial)
            dchblas_ldlsyrk_u16(k, n, s, dst, d.data(), m, off, wk);
          else
            dchblas_ldlsyrk_u16_drv(k, n, s, dst, d.data(), m, off, wk);
          break;
        case Drv::Ldlsyrk8:
          if (serial)
            dchblas_ldlsyrk_u8(k, n, s, dst, d.data(), m, off);
          else
            dchblas_ldlsyrk_u8_drv(k, n, s, dst, d.data(), m, off);
          break;
        default:
          if (serial)
            dchblas_ldlsyrk_rem(k, n, s, dst, d.data(), m, off);
          else
            dchblas_ldlsyrk_rem_drv(k, n, s, dst, d.data(), m, off);
          break;
      }
      return kk;
    }
    case Drv::Ldlgemm: {
      auto A = srcs(env, kk, 0, m);
      auto B = srcs(env, kk, 0, n);
      std::vector<double> d = weights(env, kk);
      std::vector<Col *> C;
      for (int j = 0; j < n; ++j) C.push_back(&env.tgt_range(0, m));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
          for (int u = 0; u < kk; ++u) Env::sub(*C[j], i, (long double)(*A[u])[i] * d[u] * (*B[u])[j]);
      auto ap = ptrs(A), bp = ptrs(B), cp = ptrs(C);
      const double *const *a = ap.data();
      const double *const *b = bp.data();
      if (serial) {
        /* the serial path: the three parts, the second factor advancing with
         * the first */
        int k16 = k - k % 16, k8 = (k % 16) - (k % 8), kr = k % 8;
        if (k16 > 0) dchblas_ldlgemm_u16(k16, n, a, b, cp.data(), d.data(), m, 0, 0, 0, wk);
        if (k8 > 0) dchblas_ldlgemm_u8(k8, n, a + k16, b + k16, cp.data(), d.data() + k16, m, 0, 0);
        if (kr > 0)
          dchblas_ldlgemm_rem(kr, n, a + k16 + k8, b + k16 + k8, cp.data(), d.data() + k16 + k8, m, 0, 0);
      } else {
        dchblas_ldlgemm_drv(k, n, a, b, cp.data(), d.data(), m, wk);
      }
      return kk;
    }
    case Drv::Gemm: {
      auto A = srcs(env, kk, 0, m);
      auto B = srcs(env, n, 0, kk);
      std::vector<Col *> C;
      for (int j = 0; j < n; ++j) C.push_back(&env.tgt_range(0, m));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
          for (int u = 0; u < kk; ++u) Env::sub(*C[j], i, (long double)(*A[u])[i] * (*B[j])[u]);
      auto ap = ptrs(A), bp = ptrs(B), cp = ptrs(C);
      if (serial)
        dchblas_gemm(k, n, ap.data(), bp.data(), cp.data(), m, wk);
      else
        dchblas_gemm_drv(k, n, ap.data(), bp.data(), cp.data(), m, wk);
      return kk;
    }
    case Drv::Gemvt:
    case Drv::GemvtGath:
    case Drv::Gemvtm:
    case Drv::GemvtmGath: {
      /* m targets, n entries per column, k vectors */
      bool gath = p.drv == Drv::GemvtGath || p.drv == Drv::GemvtmGath;
      int count = (p.drv == Drv::Gemvt || p.drv == Drv::GemvtGath) ? 1 : k;
      std::vector<int> idx = rowlist(env.rng, n, 3, (p.b || !gath) ? n : 0);
      int span = n > 0 ? idx[n - 1] + 2 : 1;
      std::vector<Col *> Cs = srcs(env, m, 0, n);
      auto cols = ptrs(Cs);
      std::vector<Col *> X, Y;
      for (int r = 0; r < count; ++r) {
        Col &x = gath ? env.src(0, span) : env.src(0, n);
        if (gath) keep_only(x, idx);
        X.push_back(&x);
        Y.push_back(&env.tgt_range(0, m));
      }
      for (int r = 0; r < count; ++r)
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n; ++j) Env::sub(*Y[r], i, (long double)(*Cs[i])[j] * (*X[r])[gath ? idx[j] : j]);
      auto xp = ptrs(X), yp = ptrs(Y);
      std::vector<const double *> xc(xp.begin(), xp.end());
      const double *const *cc = cols.data();
      /* worksize choices of the several-vector gathered form */
      int sizes[] = {0, n * count, n * count - 1, n, n - 1};
      int worksize = sizes[p.c];
      switch (p.drv) {
        case Drv::Gemvt:
          if (serial)
            dchblas_gemvt(cc, xc[0], yp[0], m, n);
          else
            dchblas_gemvt_drv(cc, xc[0], yp[0], m, n);
          break;
        case Drv::GemvtGath:
          if (serial)
            dchblas_gemvt_gath(cc, xc[0], yp[0], idx.data(), m, n, wk);
          else
            dchblas_gemvt_gath_drv(cc, xc[0], yp[0], idx.data(), m, n, wk);
          break;
        case Drv::Gemvtm:
          if (serial)
            dchblas_gemvtm(cc, xc.data(), yp.data(), count, m, n);
          else
            dchblas_gemvtm_drv(cc, xc.data(), yp.data(), count, m, n);
          break;
        default:
          if (serial) {
            /* per vector: gathered when one vector fits, else direct */
            for (int r = 0; r < count; ++r)
              dchblas_gemvt_gath(cc, xc[r], yp[r], idx.data(), m, n, p.c > 0 && worksize >= n ? work : nullptr);
          } else {
            dchblas_gemvtm_gath_drv(cc, xc.data(), yp.data(), idx.data(), count, m, n, p.c > 0 ? work : nullptr,
                                    worksize);
          }
          break;
      }
      return n;
    }
  }
  return 1;
}

/* Runs case p from seed in two environments, the serial kernel in one and
 * the driver in the other, and reports every difference: the driver against
 * the long double reference and the guard cells, and against the kernel's
 * values (bit for bit when exact, else within 1e-13 of the scale
 * 1 + sum of |terms| + |value|). */
inline std::string agree(const DCase &p, uint64_t seed, Data data, Guard guard, bool exact) {
  std::vector<double> w1(WORKLEN), w2(WORKLEN), a1(acclen(p)), a2(acclen(p));
  Env ser(data, guard, seed), drv(data, guard, seed);
  run_case(ser, p, true, w1.data(), a1.data());
  int k = run_case(drv, p, false, w2.data(), a2.data());
  std::string err = drv.check(k);
  if (!err.empty()) return "reference: " + err;
  std::ostringstream out;
  int bad = 0;
  for (size_t t = 0; t < drv.targets.size() && bad < 4; ++t) {
    const Col &cs = *ser.targets[t], &cd = *drv.targets[t];
    for (size_t i = 0; i < cd.v.size() && bad < 4; ++i) {
      if (!cd.writable[i]) continue;
      double x = cs.v[i], y = cd.v[i];
      bool ok = exact ? bits_of(x) == bits_of(y)
                      : std::fabs(x - y) <= 1e-13 * (double)(1.0L + cd.ea[i] + std::fabs(cd.e[i]));
      if (!ok) {
        out << "target " << t << " cell " << i << ": driver " << y << " kernel " << x << "; ";
        ++bad;
      }
    }
  }
  return out.str();
}

/* ---- the table ---------------------------------------------------------- */

inline void add(std::vector<DCase> &tb, Drv drv, int k, int n, int m, int a = 0, int b = 0, int c = 0,
                bool work = false) {
  DCase p;
  p.drv = drv;
  p.k = k;
  p.n = n;
  p.m = m;
  p.a = a;
  p.b = b;
  p.c = c;
  p.work = work;
  tb.push_back(p);
}

inline std::vector<DCase> table() {
  std::vector<DCase> tb;
  /* rank-1: ndst*nrow around 100, and columns that outnumber the threads */
  for (int n : {1, 2, 5, 10, 11, 33, 70})
    for (int dm : {0, 1, 7, 90}) add(tb, Drv::Syr1, 1, n, n + dm);
  add(tb, Drv::Syr1, 1, 1, 100);
  add(tb, Drv::Syr1, 1, 1, 101);
  for (int n : {1, 2, 9, 10, 40})
    for (int m : {1, 10, 11, 60}) add(tb, Drv::Ger1, 1, n, m, 3);
  for (int n : {1, 3, 10, 11, 40})
    for (int dm : {0, 1, 5, 60})
      for (int run : {-1, 0, 1, 5}) add(tb, Drv::Syr1scat, 1, n, n + dm, 0, run);
  /* column updates: nrow around 50, nsrc*nrow around 100 */
  for (int k : {0, 1, 2, 7, 8, 9, 16, 17, 33, 129})
    for (int m : {1, 2, 11, 50, 51, 300})
      for (int off : {0, 3}) add(tb, Drv::Gemv, k, 0, m, off);
  for (int k : {1, 2, 7, 8, 9, 17, 33, 129})
    for (int m : {1, 2, 13, 14, 60, 300})
      for (int contiguous : {0, 1})
        for (bool w : {false, true}) add(tb, Drv::Gemvscat, k, 0, m, 0, contiguous, 0, w);
  for (int k : {0, 1, 7, 8, 9, 11, 16, 17, 33, 129})
    for (int m : {1, 2, 9, 10, 11, 12, 101, 250}) {
      add(tb, Drv::Ldlcol, k, 0, m);
      add(tb, Drv::Ldlcolx, k, 0, m, 3, 1);
    }
  /* diagonal-block update: the whole-update sizes (9..47 but 16 and 32),
   * the part sizes, rows around 20 and tall narrow blocks */
  for (int k : {1, 7, 8, 9, 15, 16, 24, 31, 32, 33, 47, 48, 129})
    for (int n : {1, 2, 5, 20, 33})
      for (int dm : {0, 1, 19, 21, 300}) {
        int m = n + dm;
        add(tb, Drv::Ldlsyrk, k, n, m, k % 2 ? 2 : 0, 0, 0, (n + dm) % 2 == 0);
      }
  for (int n : {1, 3, 8, 20, 33, 40, 70})
    for (int m : {n, n + 5, 10 * n + 1, 400}) {
      if (m < n) continue;
      add(tb, Drv::Ldlsyrk16, 16, n, m, 1, 0, 0, true);
      add(tb, Drv::Ldlsyrk16, 32, n, m, 0, 0, 0, n % 2 == 0);
      add(tb, Drv::Ldlsyrk8, 8, n, m, 2);
      for (int k : {1, 3, 7}) add(tb, Drv::LdlsyrkRem, k, n, m, 1);
    }
  /* scatter update: runs of every length, the widening of a short run, the
   * blocked form with and without room for groups */
  for (int k : {2, 9, 16, 24, 30, 129, 200})
    for (int n : {1, 2, 4, 5, 20, 33, 40})
      for (int dm : {0, 1, 30})
        for (int run : {-1, 0, 1, 3}) {
          int m = n + dm;
          int c = k > 128 ? (dm == 0 ? 1 : 40) : 0;
          add(tb, Drv::Ldlscat, k, n, m, 0, run, c, (k + n) % 2 == 0);
        }
  for (int k : {129, 200})
    for (int n : {33, 40, 70}) add(tb, Drv::Ldlscat, k, n, 200, 0, 0, 2, true);
  for (int k : {1, 2, 30}) {
    const std::vector<std::vector<int>> qs = {{0, 2, 3, 4}, {0, 1, 5, 6, 7}, {0, 2, 3, 5}};
    for (const auto &q : qs) {
      DCase p;
      p.drv = Drv::Ldlscat;
      p.k = k;
      p.n = (int)q.size();
      p.m = (int)q.size();
      p.q = q;
      p.work = true;
      tb.push_back(p);
    }
  }
  /* block updates: nrow around 10 and 100, ndst around 50 */
  for (int k : {1, 7, 8, 16, 24, 33})
    for (int n : {1, 5, 50, 51, 70})
      for (int m : {1, 2, 10, 11, 100, 101, 250}) add(tb, Drv::Ldlgemm, k, n, m, 0, 0, 0, (k + m) % 2 == 0);
  for (int k : {0, 1, 7, 8, 10, 16, 24, 33, 64})
    for (int n : {1, 5, 40})
      for (int m : {1, 2, 3, 10, 99, 100, 101, 300}) add(tb, Drv::Gemm, k, n, m, 0, 0, 0, (k + n) % 2 == 1);
  /* transposed forms: m*n around 100, count*m*n around 100 */
  for (int m : {1, 2, 10, 11, 50})
    for (int n : {1, 10, 11, 30}) {
      add(tb, Drv::Gemvt, 1, n, m);
      for (int contiguous : {0, 1})
        for (bool w : {false, true}) add(tb, Drv::GemvtGath, 1, n, m, 0, contiguous, 0, w);
      for (int count : {1, 2, 5, 6, 11}) {
        add(tb, Drv::Gemvtm, count, n, m);
        for (int ws : {0, 1, 2, 3, 4}) add(tb, Drv::GemvtmGath, count, n, m, 0, 0, ws);
        add(tb, Drv::GemvtmGath, count, n, m, 0, 1, 1);
      }
    }
  return tb;
}

}  // namespace drvtest

#endif
