/* Numeric phase of every factor type: the augmented system's input and
 * solve against a dense residual, column access, the LU form, the work
 * tests, the set-up's chains and signs, and the evaluation and the
 * rejected trial of an alternative dense set. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "lu/lu.h"
#include "kktfac/kktfac_normal_support.h"

namespace {

using namespace kkttest;
using symtest::CountingMM;

std::vector<double> ramp(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = std::sin(1.0 + i);
  return v;
}

/* Type 2: H positive definite with off-diagonal entries, hdiag on top,
 * A of full row rank with two rows covered by singleton columns. */
TEST(KktfacAugmented, SolveAndColumnAccess) {
  Amat A = randomA(12, 30, 3, 41);
  A.cols[0] = {{4, 2.0}};
  A.cols[1] = {{9, -1.5}};
  const int m = A.m, n = A.n, N = n + m;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int j = 0; j < n; ++j) qi.push_back(j), qj.push_back(j), qv.push_back(2.0);
  for (int j = 0; j + 3 < n; j += 2) qi.push_back(j + 3), qj.push_back(j), qv.push_back(0.5);
  const std::vector<double> hdiag(n, 2.0);
  Dense K(N, std::vector<double>(N, 0.0));
  for (int j = 0; j < n; ++j) K[j][j] += hdiag[j];
  for (size_t k = 0; k < qi.size(); ++k) {
    K[qi[k]][qj[k]] += qv[k];
    if (qi[k] != qj[k]) K[qj[k]][qi[k]] += qv[k];
  }
  for (int j = 0; j < n; ++j)
    for (auto &e : A.cols[j]) K[n + e.first][j] = K[j][n + e.first] = e.second;

  CountingMM cm;
  auto sa = std::make_unique<Sp>(A.cols, m, cm.mm), sr = std::make_unique<Sp>(A.rows(), n, cm.mm);
  Sp &acol = *sa, &arow = *sr;
  kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 2);
  int out = 0;
  ASSERT_EQ(kktfac_autosetup(kk, nullptr, (int)qi.size(), qi.data(), qj.data(), nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 0, acol.a, arow.a, nullptr,
                             nullptr, &out),
            0);
  int il = 0, rl = 0;
  kktfac_getwsze(kk, &il, &rl);
  std::vector<int> iw(il);
  std::vector<double> rw(rl);
  ASSERT_EQ(kktfac_numautosetup(kk, 0, hdiag.data(), (int)qi.size(), qi.data(), qj.data(),
                                qv.data(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                acol.a, arow.a, il, iw.data(), rl, rw.data()),
            0);
  ASSERT_EQ(kktfac_numfac(kk, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, acol.a, arow.a, il,
                          iw.data(), rl, rw.data()),
            0);
  const std::vector<double> b = ramp(N);
  std::vector<double> bb = b, x(N);
  ASSERT_EQ(kktfac_solve(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, acol.a,
                         arow.a, bb.data(), x.data(), nullptr, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(bb, b);
  EXPECT_LE(relres(K, x, b), 1e-10);

  /* column access: rows in the caller's numbering, flags */
  const int32_t *perm = symface_getperm(kk->sf);
  for (int j = 0; j < N; j += 7) {
    int flag = -1, cnt = 0, cnt2 = 0;
    double piv = 0.0;
    std::vector<int> rows(N + 1), raw(N + 1);
    kktfac_getlcol(kk, j, &flag, &piv, &cnt, rows.data(), nullptr);
    symface_getcol(kk->sf, j, nullptr, &cnt2, raw.data(), nullptr);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(cnt, cnt2);
    for (int e = 0; e < cnt; ++e) EXPECT_EQ(rows[e], perm[raw[e]]);
  }
  kktfac_putpivtol(kk, 1e-8);
  struct Hand {
    unsigned char flags;
    double pivot;
    int want;
  };
  for (const Hand &h : {Hand{PF_REPL | PF_POS, 1.0, 1}, Hand{PF_REPL | PF_POS, -1.0, 2},
                        Hand{PF_REPL | PF_NEG, 1.0, 2}, Hand{PF_REPL | PF_NEG, -1.0, 1},
                        Hand{PF_REPL | PF_POS, -1e-9, 1}, Hand{PF_POS, -1.0, 0}}) {
    kk->sf->pivflag[3] = h.flags;
    kk->sf->diag[3] = h.pivot;
    int flag = -1;
    kktfac_getlcol(kk, 3, &flag, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(flag, h.want) << (int)h.flags << " " << h.pivot;
  }
  kktfac_free(&kk);
  sa.reset();
  sr.reset();
  EXPECT_EQ(cm.outstanding(), 0);
}

/* Type 4 on a square nonsingular A: rank n + m and the LU solve. */
TEST(KktfacLu, SquareSystem) {
  const int m = 6, n = 6, N = 12;
  Amat A;
  A.m = m;
  A.n = n;
  A.cols.assign(n, {});
  for (int j = 0; j < n; ++j) {
    A.cols[j].push_back({j, 4.0 + j});
    A.cols[j].push_back({(j + 1) % m, 1.0});
    std::sort(A.cols[j].begin(), A.cols[j].end());
  }
  Dense K(N, std::vector<double>(N, 0.0));
  for (int j = 0; j < n; ++j)
    for (auto &e : A.cols[j]) K[n + e.first][j] = K[j][n + e.first] = e.second;
  CountingMM cm;
  auto sa = std::make_unique<Sp>(A.cols, m, cm.mm);
  Sp &acol = *sa;
  kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 4);
  ASSERT_EQ(kktfac_mkfactor(kk, nullptr), 0);
  /* the LU store is the direct caller's to size */
  ASSERT_EQ(lu_growwsze(kk->lu, 200, 1.0), 0);
  ASSERT_EQ(kktfac_numinit(kk), 0);
  ASSERT_EQ(kktfac_numinamat(kk, nullptr, acol.a, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(kktfac_numinaij(kk, m, 0, 1.0), 3);
  int il = 0, rl = 0;
  kktfac_getwsze(kk, &il, &rl);
  std::vector<int> iw(il);
  std::vector<double> rw(rl);
  testing::internal::CaptureStdout();
  const int rc = kktfac_numfac(kk, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               acol.a, nullptr, il, iw.data(), rl, rw.data());
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(printed.front(), '(');
  int rank = 0;
  lu_getrank(kk->lu, &rank);
  EXPECT_EQ(rank, N);
  const std::vector<double> b = ramp(N);
  std::vector<double> bb = b, x(N);
  ASSERT_EQ(kktfac_solve(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, acol.a,
                         nullptr, bb.data(), x.data(), nullptr, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(bb, b);
  EXPECT_LE(relres(K, x, b), 1e-12);
  kktfac_free(&kk);
  sa.reset();
  EXPECT_EQ(cm.outstanding(), 0);
}

/* Work one short: 1, only the factorization count changes; the threaded
 * solve needs (T-1)·m reals. */
TEST(KktfacNormalWork, ShortWorkIsRefused) {
  PoolGuard guard;
  const Amat A = randomA(30, 70, 3, 51);
  const std::vector<double> D(A.n, 1.0);
  for (int t : {1, 4}) {
    use_threads(t);
    CountingMM cm;
    Normal ne(A, cm.mm);
    ASSERT_EQ(ne.rc, 0);
    const int64_t T = t, m = A.m, n = A.n;
    const int ineed = (int)std::max(std::max(2 * T * m, 2 * T * n), m + 2 * n);
    const int rneed = (int)std::max(T * m + n, n + 2 * m);
    const int iws = (int)ne.iw.size(), rws = (int)ne.rw.size();
    ASSERT_GE(iws, ineed);
    ASSERT_GE(rws, rneed);
    for (int which = 0; which < 2; ++which) {
      const double *diag0 = (const double *)symface_getdiag(ne.kk->sf);
      std::vector<double> before(diag0, diag0 + A.m);
      const int rc = kktfac_numfac(ne.kk, nullptr, D.data(), nullptr, 0, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, ne.acol.a, ne.arow.a, which ? iws : ineed - 1,
                                   ne.iw.data(), which ? rneed - 1 : rws, ne.rw.data());
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(ne.kk->stat.nnumfac, which + 1);
      EXPECT_EQ(std::vector<double>(diag0, diag0 + A.m), before);
    }
    ASSERT_EQ(kktfac_numfac(ne.kk, nullptr, D.data(), nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            ne.acol.a, ne.arow.a, ineed, ne.iw.data(), rneed, ne.rw.data()),
              0);
    const std::vector<double> b = ramp(A.m);
    std::vector<double> x(A.m, 7.0), w((T - 1) * m + 1);
    const int wl = (int)((T - 1) * m);
    if (t > 1) {
      EXPECT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                                nullptr, wl - 1, w.data()),
                1);
      EXPECT_EQ(x, std::vector<double>(A.m, 7.0));
    }
    EXPECT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                              nullptr, wl, t > 1 ? w.data() : nullptr),
              0);
    EXPECT_LE(relres(normalM(A, D), x, b), 1e-12);
  }
  use_threads(1);
}

/* Chains of the set-up: vectors cut at 10, disjointness signs, parallel
 * columns and the head after the first factorization. */
TEST(KktfacNormalSetup, ChainsAndSigns) {
  const Amat A = randomA(20, 40, 3, 61);
  CountingMM cm;
  auto setup = [&](const Amat &a, const Vecs *vecs, int nh, int dupflag, kktfac **out) {
    Sp acol(a.cols, a.m, cm.mm), arow(a.rows(), a.n, cm.mm);
    std::unique_ptr<Sp> C;
    if (vecs) C.reset(new Sp(*vecs, a.n, cm.mm));
    kktfac *kk = kktfac_make(cm.mm, nullptr, a.m, a.n, 1);
    EXPECT_EQ(kktfac_adasetup(kk, nullptr, acol.a, arow.a, C ? C->a : nullptr, nh, dupflag,
                              nullptr),
              0);
    *out = kk;
  };
  kktfac *kk = nullptr;
  /* no vectors, no parallel columns: every column alone */
  setup(A, nullptr, 0, 1, &kk);
  const int *chain = (const int *)symface_getaux(kk->sf);
  ASSERT_NE(chain, nullptr);
  for (int j = 0; j < A.n; ++j) EXPECT_EQ(chain[j], -(j + 1));
  kktfac_free(&kk);
  /* twelve identical first-kind vectors: pieces of 10 and 2 */
  Vecs same(12, Vecs::value_type{{2, 1.0}, {5, 1.0}, {9, 1.0}});
  setup(A, &same, 12, 0, &kk);
  chain = (const int *)symface_getaux(kk->sf);
  ASSERT_NE(chain, nullptr);
  const int *v = chain + A.n;
  int len = 1, k = 0;
  std::vector<int> pieces;
  for (int h = 0; h < 12; ++h) {
    if (v[h] >= 0) continue;
    len = 1;
    for (k = v[h] == -(h + 1) ? -1 : -(v[h] + 1); k >= 0; k = v[k] > 0 ? v[k] - 1 : -1) ++len;
    pieces.push_back(len);
  }
  EXPECT_EQ(pieces, (std::vector<int>{10, 2}));
  EXPECT_EQ(kk->nhvec, 12);
  kktfac_free(&kk);
  /* distinct vectors sharing a variable: nh; disjoint ones: -nh; with
   * all differing and no parallel columns the factor gets no chains */
  Vecs shared = {{{1, 1.0}, {3, 1.0}}, {{3, 1.0}, {8, 1.0}}};
  setup(A, &shared, 2, 1, &kk);
  EXPECT_EQ(kk->nhvec, 2);
  EXPECT_EQ(symface_getaux(kk->sf), nullptr);
  kktfac_free(&kk);
  Vecs apart = {{{1, 1.0}, {3, 1.0}}, {{4, 1.0}, {8, 1.0}}};
  setup(A, &apart, 2, 1, &kk);
  EXPECT_EQ(kk->nhvec, -2);
  kktfac_free(&kk);
  /* a parallel pair: the larger leading value heads after one factorization */
  Amat P = A;
  P.cols[30] = P.cols[12];
  for (auto &e : P.cols[30]) e.second *= -3.0;
  {
    Normal ne(P, cm.mm, 0, 1);
    ASSERT_EQ(ne.rc, 0);
    const int *c = (const int *)symface_getaux(ne.kk->sf);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[12], -(30 + 1));
    const std::vector<double> D = randomD(P.n, 1.0, 3);
    ASSERT_EQ(ne.factor(D), 0);
    EXPECT_EQ(c[30], -(12 + 1));
    EXPECT_EQ(c[12], 0);
    EXPECT_LE(maxdiff(rebuiltM(ne.kk->sf, P.m), normalM(P, D)), 1e-10 * maxabs(normalM(P, D)));
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

double clock_now = 0.0;
double fakeclock() { return clock_now += 2.0; }

/* m = 0 changes nothing; a stopped ordering answers 7. */
TEST(KktfacNormalSetup, NoRowsAndStop) {
  CountingMM cm;
  Amat E;
  E.m = 0;
  E.n = 3;
  E.cols.assign(3, {});
  kktfac *kk = kktfac_make(cm.mm, nullptr, 0, 3, 1);
  {
    Sp acol(E.cols, 0, cm.mm);
    kk->nhvec = 5;
    EXPECT_EQ(kktfac_adasetup(kk, nullptr, acol.a, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(kk->nhvec, 5);
    EXPECT_EQ(kk->sf, nullptr);
    kktfac_free(&kk);
  }

  const Amat A = randomA(200, 400, 4, 71);
  {
    Sp ac(A.cols, A.m, cm.mm), ar(A.rows(), A.n, cm.mm);
    sord_putwallclock(fakeclock);
    for (int code : {0, 2}) {
      kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 1);
      kktfac_putorder(kk, code);
      kktfac_putcallback(kk, 0.0, nullptr, [](void *) { return 1; });
      EXPECT_EQ(kktfac_adasetup(kk, nullptr, ac.a, ar.a, nullptr, 0, 0, nullptr), 7) << code;
      kktfac_free(&kk);
    }
    sord_putwallclock(nullptr);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* The comparison of the first and the alternative dense set. */
TEST(KktfacAdaorder, Evaluation) {
  int64_t F1 = 0, F2 = 0, first[2] = {0, 0};
  EXPECT_EQ(kktfac_adaeval(2000, 10, 0, 100000, 105000, 1e9, 0.9e9, &F1, &F2, first), 1);
  EXPECT_EQ(first[0], 110050);
  EXPECT_EQ(F1, 115050);
  EXPECT_EQ(F2, 105000);
  EXPECT_EQ(kktfac_adaeval(2000, 10, 3, 100000, 120000, 1e9, 0.9e9, &F1, &F2, first), 0);
  EXPECT_EQ(first[1], 130004);
  EXPECT_EQ(F2, 130004 + 2000 * 3 / 4);
  /* s1 = m = 70000: the quarter and half terms in 64 bits */
  EXPECT_EQ(kktfac_adaeval(70000, 70000, 0, 100000, 105000, 1e12, 0.9e12, &F1, &F2, nullptr), 1);
  EXPECT_EQ(F1, 100000 + (int64_t)70000 * 70000 / 2 + 10000 + (int64_t)70000 * 70000 / 4);
}

/* The trial of an alternative dense set seen from outside.  A: 300 rows,
 * four columns of 34 entries (below the detection threshold), the rest of
 * 4 entries; its first minimum-fill order fills more than eight entries
 * per entry of A, so with the dense threshold 40 a selection finds the four
 * and their pattern is ordered too, but the figures of so small a factor
 * never pay for a Schur part: the trial is rejected.  With the threshold 0
 * nothing is tried.  Each ordering reports to the progress callback at
 * every pivot under a clock that jumps by two seconds per reading; the
 * callback notes the size of the pattern being ordered, so the run shows
 * the orderings made: the threshold 0 one, the trial the same first one
 * and then a smaller pattern.  Both leave the first order bit for bit, no
 * dense column and the same factor. */
TEST(KktfacAdaorder, RejectedTrialRestoresTheFirstOrder) {
  Amat A = randomA(300, 600, 4, 1);
  for (int k = 0; k < 4; ++k) {
    A.cols[k].clear();
    for (int r = k; r < 300; r += 9) A.cols[k].push_back({r, 1.0 + 0.01 * r});
  }
  CountingMM cm;
  struct Run {
    kktfac *kk = nullptr;
    std::vector<int64_t> patterns; /* pattern sizes in the order ordered */
    long calls = 0;
    std::vector<int32_t> perm;
    int nzl = 0, nd = -1;
  };
  auto run = [&](int dense) {
    Run out;
    Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm);
    out.kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 1);
    kktfac_putorder(out.kk, 2);
    kktfac_putdense(out.kk, dense);
    kktfac_putcallback(out.kk, 0.0, &out, [](void *h) {
      Run *r = (Run *)h;
      const int64_t used = r->kk->sf->pat.used;
      if (r->patterns.empty() || r->patterns.back() != used) r->patterns.push_back(used);
      r->calls += 1;
      return 0;
    });
    sord_putwallclock(fakeclock);
    EXPECT_EQ(kktfac_adasetup(out.kk, nullptr, acol.a, arow.a, nullptr, 0, 0, nullptr), 0);
    sord_putwallclock(nullptr);
    out.perm.assign(symface_getperm(out.kk->sf), symface_getperm(out.kk->sf) + A.m);
    out.nzl = kktfac_getstat(out.kk)->nzl;
    out.nd = out.kk->sf->ndense;
    kktfac_free(&out.kk);
    return out;
  };
  const Run plain = run(0), trial = run(40);
  ASSERT_EQ(plain.patterns.size(), 1u);
  ASSERT_EQ(trial.patterns.size(), 2u);
  EXPECT_EQ(trial.patterns[0], plain.patterns[0]);
  EXPECT_LT(trial.patterns[1], trial.patterns[0]);
  EXPECT_GT(trial.calls, plain.calls);
  EXPECT_EQ(trial.nd, 0);
  EXPECT_EQ(plain.nd, 0);
  EXPECT_EQ(trial.nzl, plain.nzl);
  EXPECT_EQ(std::memcmp(trial.perm.data(), plain.perm.data(), A.m * sizeof(int32_t)), 0);
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace

namespace {

/* Every allocation of a type-1 set-up with dense columns and extra vectors
 * failing in turn: answer 1, nothing left behind after kktfac_free, and
 * once it goes through the factor solves the normal equations. */
TEST(KktfacNormalSetup, AllocationFailureAtEveryStep) {
  Amat A = randomA(150, 400, 2, 11);
  for (int j : {0, 1, 2}) {
    A.cols[j].clear();
    for (int i = 0; i < A.m; ++i) A.cols[j].push_back({i, 1.0 + 0.01 * i + j});
  }
  const Vecs h = {{{20, 1.0}, {21, 0.5}}, {{40, 1.0}, {41, 2.0}}};
  CountingMM cm;
  Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm), H(h, A.n, cm.mm);
  const long base = cm.outstanding();
  int failures = 0;
  for (long k = 1;; ++k) {
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 1);
    ASSERT_NE(kk, nullptr);
    kktfac_putdense(kk, 10);
    int out = 0;
    cm.failat(k);
    const int rc = kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, H.a, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 1, acol.a, arow.a, nullptr,
                                    nullptr, &out);
    const bool failed = cm.failed();
    cm.failat(0);
    if (failed && rc != 0) {
      EXPECT_EQ(rc, 1) << "allocation " << k;
      ++failures;
    } else {
      ASSERT_EQ(rc, 0) << "allocation " << k;
      EXPECT_GT(symface_getndense(kk->sf), 0);
      int il = 0, rl = 0;
      kktfac_getwsze(kk, &il, &rl);
      std::vector<int> iw(il);
      std::vector<double> rw(rl);
      const std::vector<double> D = randomD(A.n, 1.0, 2), hw = {0.5, 1.5};
      ASSERT_EQ(kktfac_numfac(kk, nullptr, D.data(), nullptr, 0, nullptr, nullptr, nullptr,
                              hw.data(), H.a, nullptr, nullptr, nullptr, nullptr, nullptr, acol.a,
                              arow.a, il, iw.data(), rl, rw.data()),
                0);
      Dense M = normalM(A, D);
      for (size_t v = 0; v < h.size(); ++v) {
        std::vector<double> g(A.m, 0.0);
        for (auto &e : h[v])
          for (auto &a : A.cols[e.first]) g[a.first] += e.second * a.second;
        for (int i = 0; i < A.m; ++i)
          for (int j = 0; j < A.m; ++j) M[i][j] += hw[v] * g[i] * g[j];
      }
      const std::vector<double> b = ramp(A.m);
      std::vector<double> x(A.m);
      ASSERT_EQ(kktfac_adasolve(kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, b.data(), x.data(), nullptr, nullptr, 0,
                                nullptr),
                0);
      EXPECT_LE(relres(M, x, b), 1e-12);
    }
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), base) << "allocation " << k;
    if (!failed) break;
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
