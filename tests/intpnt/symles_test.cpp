/* The normal-equation solver of the conic interior point through the KKT
 * object: cone scalings at random interior points give d1 and the low-rank
 * weights; the factored system is checked against the matrix formed
 * densely in the test and a LAPACK solve. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <unistd.h>

#include "intpnt/intpnt_prob.h"
#include "kfac/kktfac.h"
#include "math/symles.h"
#include "support/memman_fixture.h"

#ifdef KORVA_HAVE_LAPACK
// Solves a symmetric positive definite system by Cholesky. Fortran calling convention, so every
// argument goes by pointer. The matrix is overwritten with its factor and b with the solution,
// hence the copies made in checksolver. Without LAPACK the residual and the one-at-a-time
// comparison still test the solver.
extern "C" void dposv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda,
                       double *b, const int *ldb, int *info);
// Estimates the reciprocal condition number from the Cholesky factor that dposv_ leaves behind,
// not from the matrix itself. anorm is the 1-norm of the matrix before factoring; work takes 3n
// doubles and iwork n integers.
extern "C" void dpocon_(const char *uplo, const int *n, const double *a, const int *lda,
                        const double *anorm, double *rcond, double *work, int *iwork, int *info);
#endif

namespace {

using testalloc::MemmanFixture;

/* The values of one iteration: d1 over the columns, the coefficients and
 * the values of the low-rank vectors, from scalings of the cones at random
 * interior points (quadratic: θ²(2wwᵀ − J) over the free members; rotated
 * with free heads: the same rotated onto the heads; one fixed head: an own
 * term at the free head and a small coupling to the free tail). */
struct iterdata {
  // d1 has one entry per column and enters the matrix as 1/d1, with zero meaning no term at all.
  // htcoef weights u·uᵀ for each vector of ht; ht2coef weights u·wᵀ + w·uᵀ for each pair taken
  // from hthead and ht2.
  std::vector<double> d1, htcoef, ht2coef;
};

// Writes into the matrices of d as well as returning weights: the values of ht and ht2 are
// replaced and htt is rebuilt. The number of random draws follows the cone structure, so one seed
// and one problem reproduce the same values.
iterdata setvalues(intpntdat *d, std::mt19937 &g) {
  std::uniform_real_distribution<double> u(0.5, 2.0), t(-0.5, 0.5), th(0.5, 1.5);
  // Fixed columns are numbered last, so an index of fch or more is a fixed member.
  const int n = d->numvar, fch = n - d->numbfx;
  iterdata it;
  it.d1.resize(n);
  for (auto &v : it.d1) v = u(g);
  it.htcoef.assign(d->ht ? d->ht->nvec : 0, 0.0);
  it.ht2coef.assign(d->hthead ? d->hthead->nvec : 0, 0.0);
  // The cones are ordered quadratic, then rotated, then separate rotated ones; nlow is where the
  // last group starts.
  const int nq = d->numqcone, nlow = nq + d->numrcone - d->numsepcone;
  // c walks the vectors of ht and v the pairs of hthead and ht2. A quadratic cone advances c, a
  // rotated one with free heads both, one with a fixed head only v, and a separate cone neither.
  // Both must stay in step with the order in which the vectors were built, or values land on
  // another cone.
  int c = 0, v = 0;
  for (int p = 0; p < d->numcone; ++p) {
    const int bp = d->conebeg[p], ep = d->coneend[p];
    // Fixed members take no part in the scaling; a plain 1 replaces the random value drawn above.
    for (int q = bp; q < ep; ++q)
      if (d->conesub[q] >= fch) it.d1[d->conesub[q]] = 1.0;
    const bool quad = p < nq, sep = p >= nlow;
    const bool headsfree = !quad && d->conesub[bp] < fch && d->conesub[bp + 1] < fch;
    // A separate cone has no low-rank vector, so it leaves before c and v move. Its tail columns
    // keep their random d1.
    if (sep) {
      it.d1[d->conesub[bp]] = it.d1[d->conesub[bp + 1]] = 1.0;
      continue;
    }
    if (quad || headsfree) {
      const double th2 = std::pow(th(g), 2);
      spmat *h = d->ht;
      const int q0 = h->ptrb[c], q1 = h->ptre[c];
      const bool headin = d->conesub[bp] < fch;
      double ss = 0.0;
      // The free heads sit at the front of the vector: one for a quadratic cone, two for a rotated
      // one, none when the quadratic head is fixed. Tail values start after them.
      const int tail0 = headin ? (quad ? q0 + 1 : q0 + 2) : q0;
      for (int q = tail0; q < q1; ++q) {
        h->val[q] = t(g);
        ss += h->val[q] * h->val[q];
        it.d1[h->sub[q]] = 1.0 / th2;
      }
      // w0 is chosen so that w0² − |tail|² = 1, which makes θ²(2wwᵀ − J) positive definite
      // although the head's own diagonal term is negative. With θ² = 1 and one tail value −0.5,
      // w0² = 1.25: both diagonals become 1.5, the squared off-diagonal is 1.25 and the
      // determinant is 1.
      if (quad && headin) {
        h->val[q0] = std::sqrt(1.0 + ss);
        it.d1[h->sub[q0]] = -1.0 / th2;
      } else if (!quad) {
        // The point is drawn in unrotated coordinates with w0² − w1² = 1 + ss, then turned by 45
        // degrees. The product of the two stored heads is therefore (1 + ss)/2.
        const double w1 = t(g), w0 = std::sqrt(1.0 + w1 * w1 + ss);
        h->val[q0] = (w0 + w1) / std::sqrt(2.0);
        h->val[q0 + 1] = (w0 - w1) / std::sqrt(2.0);
        // In rotated coordinates J has no diagonal on the heads, only their cross term. Zero d1
        // switches the diagonal off and the pair weighted by ht2coef supplies the cross term.
        it.d1[h->sub[q0]] = it.d1[h->sub[q0 + 1]] = 0.0;
        it.ht2coef[v] = th2;
      }
      // The factor 2 of 2wwᵀ goes into the weight, so the vector holds w itself.
      it.htcoef[c++] = 2.0 * th2;
    } else {
      it.d1[d->hthead->sub[d->hthead->ptrb[v]]] = 1.0;
      double nrm = 0.0;
      for (int q = d->ht2->ptrb[v]; q < d->ht2->ptre[v]; ++q) {
        d->ht2->val[q] = t(g);
        nrm += d->ht2->val[q] * d->ht2->val[q];
        it.d1[d->ht2->sub[q]] = 1.0;
      }
      // Bounds the coupling whatever the tail drawn: weight times tail length is 0.3·nrm/(1 +
      // nrm), below 0.3, against unit terms on the diagonal. For a squared length of 9 the weight
      // is 0.3/4 = 0.075 and the product 0.225.
      it.ht2coef[v] = 0.3 / (1.0 + std::sqrt(nrm));
    }
    if (!quad) ++v;
  }
  /* the transpose carries the values too */
  if (d->ht) spmat_transpose(d->ht, nullptr, 0, 1, &d->htt);
  return it;
}

/* u = A·h for vector q of h (dense, m). */
std::vector<double> amul(const intpntdat *d, const spmat *h, int q) {
  // The indices of h are columns of A, so each entry scales one column and adds it in. Rows hit by
  // several columns accumulate.
  std::vector<double> u(d->numcon, 0.0);
  for (int e = h->ptrb[q]; e < h->ptre[q]; ++e)
    for (int k = d->a->ptrb[h->sub[e]]; k < d->a->ptre[h->sub[e]]; ++k)
      u[d->a->sub[k]] += h->val[e] * d->a->val[k];
  return u;
}

/* The matrix of the normal equations, formed densely (column-major). */
std::vector<double> densem(const intpntdat *d, const iterdata &it) {
  // Both triangles are filled, since the row sums for the norm read whole rows.
  const int m = d->numcon;
  std::vector<double> M(m * m, 0.0);
  auto rank2 = [&](double w, const std::vector<double> &x, const std::vector<double> &y) {
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < m; ++k) M[i + k * m] += w * x[i] * y[k];
  };
  for (int j = 0; j < d->numvar; ++j) {
    // Zero d1 marks an absent term, as on the free heads of a rotated cone; dividing by it would
    // put infinities into M.
    if (it.d1[j] == 0.0) continue;
    std::vector<double> aj(m, 0.0);
    // Assignment, not addition: a row may occur only once within a column of A, otherwise this and
    // applym would describe different matrices.
    for (int k = d->a->ptrb[j]; k < d->a->ptre[j]; ++k) aj[d->a->sub[k]] = d->a->val[k];
    rank2(1.0 / it.d1[j], aj, aj);
  }
  for (size_t q = 0; q < it.htcoef.size(); ++q) {
    auto u = amul(d, d->ht, (int)q);
    rank2(it.htcoef[q], u, u);
  }
  // Each pair is added in both orders, which keeps M symmetric. A row i where u and w are both
  // nonzero gets 2·coef·u[i]·w[i] on its diagonal.
  for (size_t q = 0; q < it.ht2coef.size(); ++q) {
    auto u = amul(d, d->hthead, (int)q), w = amul(d, d->ht2, (int)q);
    rank2(it.ht2coef[q], u, w);
    rank2(it.ht2coef[q], w, u);
  }
  return M;
}

/* M·x without the dense matrix. */
std::vector<double> applym(const intpntdat *d, const iterdata &it, const std::vector<double> &x) {
  const int m = d->numcon;
  std::vector<double> y(m, 0.0);
  auto dot = [&](const std::vector<double> &u) {
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += u[i] * x[i];
    return s;
  };
  auto axpy = [&](double a, const std::vector<double> &u) {
    for (int i = 0; i < m; ++i) y[i] += a * u[i];
  };
  for (int j = 0; j < d->numvar; ++j) {
    if (it.d1[j] == 0.0) continue;
    double s = 0.0;
    for (int k = d->a->ptrb[j]; k < d->a->ptre[j]; ++k) s += d->a->val[k] * x[d->a->sub[k]];
    // The column's dot product must be complete before y is updated, hence two passes over the
    // same entries.
    for (int k = d->a->ptrb[j]; k < d->a->ptre[j]; ++k)
      y[d->a->sub[k]] += d->a->val[k] * s / it.d1[j];
  }
  for (size_t q = 0; q < it.htcoef.size(); ++q) {
    auto u = amul(d, d->ht, (int)q);
    axpy(it.htcoef[q] * dot(u), u);
  }
  for (size_t q = 0; q < it.ht2coef.size(); ++q) {
    auto u = amul(d, d->hthead, (int)q), w = amul(d, d->ht2, (int)q);
    // The pair crosses over: the product with w scales u and the product with u scales w, which is
    // (u·wᵀ + w·uᵀ)·x.
    axpy(it.ht2coef[q] * dot(w), u);
    axpy(it.ht2coef[q] * dot(u), w);
  }
  return y;
}

// The infinity norm; zero for an empty vector.
double maxabs(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

/* A random internal problem: m rows, cones of random classes over their
 * own columns (fixed ones numbered last), m unit columns and a few more. */
handprob randomprob(unsigned seed, bool quadonly = false) {
  std::mt19937 g(seed);
  // Classes 0 to 3 are quadratic and 4 to 9 rotated, so quadonly yields problems without head
  // vectors, which the sparse-factor kind needs.
  std::uniform_int_distribution<int> cls(0, quadonly ? 3 : 9), len(0, 3), rows(4, 40);
  std::normal_distribution<double> nd;
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const int m = rows(g);
  struct member {
    bool fixed, empty;
  };
  std::vector<std::pair<int, std::vector<member>>> cones;
  int nfree = 0, nfix = 0;
  const int ncone = 3 + (int)(g() % 8);
  for (int k = 0; k < ncone; ++k) {
    const int c = cls(g);
    std::vector<member> mem;
    const int extra = len(g);
    if (c < 4) { /* Q0 .. Q3 */
      // The head comes first. Classes 1 and 2 fix it, classes 2 and 3 add a fixed tail member at a
      // random place behind it, and at least one tail member is always free.
      mem.push_back({c == 1 || c == 2, false});
      for (int e = 0; e < 1 + extra; ++e) mem.push_back({false, false});
      if (c >= 2) mem.insert(mem.begin() + 1 + (int)(g() % mem.size()), {true, false});
    } else {
      const int r = c - 4; /* R0 .. R5 */
      const bool fxhead = r == 1 || r == 2 || r == 4 || r == 5;
      const bool fxtail = r == 2 || r == 3 || r == 5;
      const bool sep = r >= 4;
      // At most one head is fixed, and which one is random. The generator is consulted only when a
      // head is to be fixed, so changing this condition shifts every later draw for a seed.
      const bool second = fxhead && (g() % 2);
      mem.push_back({fxhead && !second, sep});
      mem.push_back({fxhead && second, sep});
      for (int e = 0; e < 1 + extra; ++e) mem.push_back({false, false});
      // With s members present the offset runs from 2 to s, so the fixed member can go anywhere in
      // the tail, its end included, but never between the heads.
      if (fxtail) mem.insert(mem.begin() + 2 + (int)(g() % (mem.size() - 1)), {true, false});
    }
    for (auto &mb : mem) (mb.fixed ? nfix : nfree) += 1;
    cones.push_back({c < 4 ? 1 : 2, mem});
  }
  // These columns belong to no cone, so their d1 stays between 0.5 and 2 and contributes a
  // positive term to the matrix.
  const int nplain = m + 3;
  handprob p;
  const int n = nplain + nfree + nfix;
  p.resize(m, n, nfix);
  // Two counters number the members cone by cone, fixed ones from behind all free ones. With m =
  // 4, 5 free and 2 fixed members, the plain columns are 0 to 6, free members 7 to 11 and fixed
  // ones 12 and 13.
  int nextfree = nplain, nextfix = nplain + nfree;
  std::vector<bool> empty(n, false);
  for (auto &[type, mem] : cones) {
    std::vector<int> cols;
    for (auto &mb : mem) {
      const int j = mb.fixed ? nextfix++ : nextfree++;
      empty[j] = mb.empty;
      cols.push_back(j);
    }
    p.addcone(type, cols);
  }
  for (int j = 0; j < n; ++j) {
    if (empty[j]) continue;
    // The first m columns form a lower triangle with a diagonal of at least 1. A thus has full row
    // rank and the normal matrix is positive definite for these problems. The random fill starts
    // below the diagonal to avoid a duplicate entry.
    if (j < m) p.cols[j].push_back({j, 1.0 + u01(g)});
    for (int i = (j < m ? j + 1 : 0); i < m; ++i)
      if (u01(g) < 0.25) p.cols[j].push_back({i, nd(g)});
    // A column that drew no entry gets one in a random row, so that only the heads of separate
    // cones stay empty.
    if (j >= m && p.cols[j].empty()) p.cols[j].push_back({(int)(g() % m), nd(g)});
  }
  for (int i = 0; i < m; ++i) p.b[i] = nd(g);
  return p;
}

// Runs the solver checks from inside the solver's entry: the test puts a function into loopscript,
// and scriptedloop calls it in place of the iterations, when d and its symles are already set up.
class SymlesKkt : public MemmanFixture {
 protected:
  void TearDown() override {
    // The script is shared between tests and captures locals of the test by reference, so it must
    // not outlive the test.
    loopscript() = nullptr;
    MemmanFixture::TearDown();
  }
  void runcheck(handprob &p, unsigned seed) {
    p.build(mm);
    int checked = 0;
    loopscript() = [&](intpntpar *, intpntdat *d, intpntinf *inf) {
      checksolver(d, seed, &checked);
      d->tau = 1.0;
      inf->code = 0;
    };
    intpntinf inf{};
    p.run(mm, scriptedloop, &inf);
    EXPECT_EQ(inf.code, 0);
    // A failed ASSERT inside checksolver only returns from it, leaving the count at 0. This also
    // catches a loop that never called the script.
    EXPECT_EQ(checked, 1);
    p.release();
  }
};

}  // namespace

/* The checks of one factorization, run inside the scripted loop. */
void checksolver(intpntdat *d, unsigned seed, int *checked) {
  std::mt19937 g(seed);
  std::normal_distribution<double> nd;
  symles *sl = d->symles;
  const int m = d->numcon;
  iterdata it = setvalues(d, g);
  int iw = 0, rw = 0, kiw = 0, krw = 0;
  symles_getwsze(sl, &iw, &rw);
  kktfac_getwsze(sl->kkt, &kiw, &krw);
  EXPECT_EQ(iw, kiw);
  EXPECT_EQ(rw, krw);
  std::vector<int32_t> iwork(iw);
  std::vector<double> rwork(rw);
  const double *htc = it.htcoef.empty() ? nullptr : it.htcoef.data();
  const double *ht2c = it.ht2coef.empty() ? nullptr : it.ht2coef.data();
  /* double work one short of the demand (the reported size keeps one
   * spare): a failed factorization */
  EXPECT_EQ(symles_numericalfactor(sl, d->varkind, it.d1.data(), nullptr, htc, d->ht, d->htt,
                                   ht2c, d->hthead, d->ht2, d->a, d->at, iw, iwork.data(),
                                   rw - 2, rwork.data()),
            3);
  ASSERT_EQ(symles_numericalfactor(sl, d->varkind, it.d1.data(), nullptr, htc, d->ht, d->htt,
                                   ht2c, d->hthead, d->ht2, d->a, d->at, iw, iwork.data(), rw,
                                   rwork.data()),
            0);
  std::vector<double> x0(m);
  for (auto &v : x0) v = nd(g);
  // The right-hand side is built as M·x0, so the system is solvable even when M is singular.
  std::vector<double> b = applym(d, it, x0), x(m, 0.0);
  const double *B[1] = {b.data()};
  double *X[1] = {x.data()};
  ASSERT_EQ(symles_solvemul(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, 1, B, X, iw, iwork.data(), rw, rwork.data()),
            0);
  std::vector<double> M = densem(d, it);
  double mnorm = 0.0;
  for (int i = 0; i < m; ++i) {
    double s = 0.0;
    // The largest row sum. M is symmetric, so it equals the 1-norm that dpocon_ expects below.
    for (int k = 0; k < m; ++k) s += std::fabs(M[i + k * m]);
    mnorm = std::max(mnorm, s);
  }
  std::vector<double> r = applym(d, it, x);
  for (int i = 0; i < m; ++i) r[i] -= b[i];
  // The residual is measured against the size of the data, ‖M‖·‖x‖ + ‖b‖, so the bound holds for
  // badly conditioned matrices too.
  const double rho = maxabs(r) / (mnorm * maxabs(x) + maxabs(b));
  EXPECT_LE(rho, 1e-10);
#ifdef KORVA_HAVE_LAPACK
  if (m <= 200) {
    // Copies, because the factorization destroys the matrix and the solution replaces b.
    std::vector<double> Mc = M, xr = b;
    int one = 1, info = 0;
    dposv_("L", &m, &one, Mc.data(), &m, xr.data(), &m, &info);
    ASSERT_EQ(info, 0) << "the test matrix is not positive definite";
    /* a singular M (rows of A dependent) has many solutions; the residual
     * above checks those */
    double rcond = 0.0;
    std::vector<double> w3(3 * m);
    std::vector<int> iw1(m);
    dpocon_("L", &m, Mc.data(), &m, &mnorm, &rcond, w3.data(), iw1.data(), &info);
    // Solutions are compared only where the conditioning lets two methods agree to about ten
    // digits.
    if (rcond > 1e-9) {
      for (int i = 0; i < m; ++i) EXPECT_NEAR(x[i], xr[i], 1e-10 * maxabs(xr));
    }
  }
#endif
  /* several right-hand sides at once = one at a time, right-hand sides kept */
  for (int k : {1, 2, 3, 11}) {
    std::vector<std::vector<double>> bs(k, std::vector<double>(m)), xs(k, std::vector<double>(m));
    std::vector<const double *> Bp(k);
    std::vector<double *> Xp(k);
    for (int q = 0; q < k; ++q) {
      for (auto &v : bs[q]) v = nd(g);
      Bp[q] = bs[q].data();
      Xp[q] = xs[q].data();
    }
    const auto keep = bs;
    ASSERT_EQ(symles_solvemul(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, k, Bp.data(), Xp.data(), iw, iwork.data(), rw,
                              rwork.data()),
              0);
    EXPECT_EQ(bs, keep);
    for (int q = 0; q < k; ++q) {
      std::vector<double> one(m);
      const double *B1[1] = {bs[q].data()};
      double *X1[1] = {one.data()};
      symles_solvemul(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, 1, B1, X1, iw, iwork.data(), rw, rwork.data());
      for (int i = 0; i < m; ++i) EXPECT_NEAR(xs[q][i], one[i], 1e-14 * maxabs(one));
    }
  }
  /* statistics as the KKT object keeps them */
  intpntfacstat st{};
  // This kind fills the structure and returns its address; the sparse-factor kind returns null
  // instead.
  ASSERT_EQ(symles_getstat(sl, &st), &st);
  const kktfacstat *ks = kktfac_getstat(sl->kkt);
  EXPECT_EQ(st.facdim, ks->order);
  EXPECT_EQ(st.facdim, m);
  EXPECT_EQ(st.rsv1, ks->rsv1);
  EXPECT_EQ(st.rsv2, ks->rsv2);
  EXPECT_EQ(st.numnzaat, ks->nzin);
  EXPECT_EQ(st.numfacnz, ks->nzl);
  EXPECT_EQ(st.numoffcol, ks->ndense);
  EXPECT_EQ(st.numfac, ks->nnumfac);
  // The attempt with too little work counts as a factorization as well.
  EXPECT_EQ(st.numfac, 2);
  EXPECT_EQ(st.numslv, ks->nsolve);
  // Solves are counted per right-hand side: one at first, then each batch of k once together and
  // once singly, 1 + 2·17 = 35.
  EXPECT_EQ(st.numslv, 1 + 2 * (1 + 2 + 3 + 11));
  EXPECT_EQ(st.numfacflops, ks->facflops);
  ++*checked;
}


TEST_F(SymlesKkt, EveryConeClass) {
  handprob p = classprob();
  runcheck(p, 7);
}

TEST_F(SymlesKkt, RandomConicProblems) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    handprob p = randomprob(seed);
    runcheck(p, seed);
  }
}

/* Allocation failing at every k in the symbolic set-up of a solver of the
 * given kind: 1 and nothing left, until it succeeds. */
void setupoutofmemory(memman *mm, int kind, const handprob &p0) {
  handprob p = p0;
  p.build(mm);
  const long base = testalloc::live();
  bool done = false;
  for (long k = 1; !done && k < 2000; ++k) {
    SCOPED_TRACE(k);
    symles *sl = symles_make(mm, nullptr, kind, p.m, p.n, 0, 0);
    ASSERT_NE(sl, nullptr);
    // Makes the k-th allocation from here fail. It is armed after symles_make and cleared right
    // after the set-up, so only the set-up sees the failure. Once k exceeds the number of its
    // allocations the set-up succeeds and the loop ends.
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = symles_symbolicsetup(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       p.a, p.at);
    testalloc::fail_at() = 0;
    ASSERT_TRUE(r == 0 || r == 1) << r;
    done = r == 0;
    symles_free(&sl);
    EXPECT_EQ(sl, nullptr);
    EXPECT_EQ(testalloc::live(), base);
  }
  EXPECT_TRUE(done);
  p.release();
}

TEST_F(SymlesKkt, SymbolicSetupOutOfMemory) {
  setupoutofmemory(mm, 1, randomprob(5));
  setupoutofmemory(mm, 0, randomprob(44, true));
}

/* The sparse-factor kind: its work sizes, the work checks of its
 * factorization and its statistics, which it does not report. */
TEST_F(SymlesKkt, SparseKindWorkAndStatistics) {
  const int m = 4, n = 9, nht = 2;
  symles *sl = symles_make(mm, nullptr, 0, m, n, nht, 0);
  ASSERT_NE(sl, nullptr);
  int iw = -1, rw = -1;
  symles_getwsze(sl, &iw, &rw);
  // With these sizes 3·9 + 2·2 = 31 integers and 4 + 9 + 2 = 15 doubles.
  EXPECT_EQ(iw, 3 * n + 2 * nht);
  EXPECT_EQ(rw, m + n + nht);
  symles_getwszet(sl, &iw, &rw);
  EXPECT_EQ(iw, 0);
  EXPECT_EQ(rw, 0);
  std::vector<int32_t> iwork(3 * n + 2 * nht);
  std::vector<double> rwork(m + n + nht);
  // One integer short gives 4 and one double short gives 5. The matrices are all null and no
  // symbolic set-up was done, so the sizes must be checked before any data is read.
  EXPECT_EQ(symles_numericalfactor(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                   3 * n + 2 * nht - 1, iwork.data(), m + n + nht, rwork.data()),
            4);
  EXPECT_EQ(symles_numericalfactor(sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, 3 * n + 2 * nht,
                                   iwork.data(), m + n + nht - 1, rwork.data()),
            5);
  intpntfacstat st{};
  st.facdim = 77;
  st.numfac = 5;
  // The preset values must survive, which shows that nothing was written.
  EXPECT_EQ(symles_getstat(sl, &st), nullptr);
  EXPECT_EQ(st.facdim, 77);
  EXPECT_EQ(st.numfac, 5);
  symles_free(&sl);
  EXPECT_EQ(sl, nullptr);
  symles_free(&sl);
}

namespace {

/* Kind 0 on copies of a and at beside the entry's kind-1 solver, with
 * d2 = 1/d1 so that both form the same matrix. */
void checkkind0(memman *mm, intpntdat *d, unsigned seed, int *checked) {
  std::mt19937 g(seed);
  std::normal_distribution<double> nd;
  const int m = d->numcon, n = d->numvar, nht = d->ht ? d->ht->nvec : 0;
  // The sparse-factor kind takes no head vectors; setvalues then leaves ht2coef empty.
  ASSERT_EQ(d->hthead, nullptr);
  iterdata it = setvalues(d, g);
  std::vector<double> d2(n);
  // Kind 0 takes the reciprocals directly. A zero d1 maps to a zero weight, matching the skipped
  // term in densem.
  for (int j = 0; j < n; ++j) d2[j] = it.d1[j] != 0.0 ? 1.0 / it.d1[j] : 0.0;
  spmat *a = spmat_copyextra(d->a, 0), *at = spmat_copyextra(d->at, 0);
  ASSERT_NE(a, nullptr);
  symles *s0 = symles_make(mm, nullptr, 0, m, n, nht, 0);
  ASSERT_EQ(symles_symbolicsetup(s0, d->varkind, nullptr, d->ht, d->htt, nullptr, nullptr, a, at),
            0);
  int iw0 = 0, rw0 = 0;
  symles_getwsze(s0, &iw0, &rw0);
  EXPECT_EQ(iw0, 3 * n + 2 * nht);
  EXPECT_EQ(rw0, m + n + nht);
  std::vector<int32_t> iwork0(iw0);
  std::vector<double> rwork0(rw0);
  const double *htc = it.htcoef.empty() ? nullptr : it.htcoef.data();
  ASSERT_EQ(symles_numericalfactor(s0, d->varkind, nullptr, d2.data(), htc, d->ht, d->htt,
                                   nullptr, nullptr, nullptr, a, at, iw0, iwork0.data(), rw0,
                                   rwork0.data()),
            0);
  int iw1 = 0, rw1 = 0;
  symles_getwsze(d->symles, &iw1, &rw1);
  std::vector<int32_t> iwork1(iw1);
  std::vector<double> rwork1(rw1);
  ASSERT_EQ(symles_numericalfactor(d->symles, d->varkind, it.d1.data(), nullptr, htc, d->ht,
                                   d->htt, nullptr, nullptr, nullptr, d->a, d->at, iw1,
                                   iwork1.data(), rw1, rwork1.data()),
            0);
  std::vector<double> M = densem(d, it);
  double mnorm = 0.0;
  for (int i = 0; i < m; ++i) {
    double s = 0.0;
    for (int k = 0; k < m; ++k) s += std::fabs(M[i + k * m]);
    mnorm = std::max(mnorm, s);
  }
  for (int k : {1, 2, 3, 11}) {
    std::vector<std::vector<double>> bs(k, std::vector<double>(m)), x0(k, std::vector<double>(m)),
        x1(k, std::vector<double>(m));
    std::vector<const double *> Bp(k);
    std::vector<double *> X0(k), X1(k);
    for (int q = 0; q < k; ++q) {
      std::vector<double> xt(m);
      for (auto &v : xt) v = nd(g);
      bs[q] = applym(d, it, xt);
      Bp[q] = bs[q].data(), X1[q] = x1[q].data(), X0[q] = x0[q].data();
    }
    // Kind 0 works on a copy of the right-hand sides, so the residuals and single solves below
    // still start from the original values.
    auto bwork = bs;
    std::vector<const double *> Bw(k);
    for (int q = 0; q < k; ++q) Bw[q] = bwork[q].data();
    ASSERT_EQ(symles_solvemul(s0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, k, Bw.data(), X0.data(), iw0, iwork0.data(), rw0,
                              rwork0.data()),
              0);
    symles_solvemul(d->symles, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, k, Bp.data(), X1.data(), iw1, iwork1.data(), rw1,
                    rwork1.data());
    for (int q = 0; q < k; ++q) {
      std::vector<double> r = applym(d, it, x0[q]);
      for (int i = 0; i < m; ++i) r[i] -= bs[q][i];
      EXPECT_LE(maxabs(r) / (mnorm * maxabs(x0[q]) + maxabs(bs[q])), 1e-10);
      // Two different factorizations of one matrix must agree on the solution; the batched and
      // single solves of one factor are held to a much tighter bound.
      for (int i = 0; i < m; ++i) EXPECT_NEAR(x0[q][i], x1[q][i], 1e-10 * maxabs(x1[q]));
      /* one at a time: the same */
      std::vector<double> one(m), b1 = bs[q];
      const double *B1[1] = {b1.data()};
      double *X1p[1] = {one.data()};
      symles_solvemul(s0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, 1, B1, X1p, iw0, iwork0.data(), rw0, rwork0.data());
      for (int i = 0; i < m; ++i) EXPECT_NEAR(x0[q][i], one[i], 1e-14 * maxabs(one));
    }
  }
  intpntfacstat st{};
  st.numfac = 42;
  EXPECT_EQ(symles_getstat(s0, &st), nullptr);
  EXPECT_EQ(st.numfac, 42);
  symles_free(&s0);
  spmat_free(&a);
  spmat_free(&at);
  ++*checked;
}

}  // namespace

TEST_F(SymlesKkt, SparseKindMatchesKktKindOnQuadraticCones) {
  for (unsigned seed = 40; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    handprob p = randomprob(seed, true);
    p.build(mm);
    int checked = 0;
    loopscript() = [&](intpntpar *, intpntdat *d, intpntinf *inf) {
      checkkind0(mm, d, seed, &checked);
      d->tau = 1.0;
      inf->code = 0;
    };
    intpntinf inf{};
    p.run(mm, scriptedloop, &inf);
    EXPECT_EQ(checked, 1);
    p.release();
  }
}

static void sparsekindwithhthead() {
  // Death tests match against stderr, so stdout is redirected there to let the message be seen.
  dup2(2, 1);
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  handprob p;
  p.resize(1, 3, 0);
  p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  p.build(mm);
  // A head matrix that is merely present, with no entries put in, must already be refused.
  spmat *hh = spmat_make(mm, nullptr, 1, 3);
  symles *sl = symles_make(mm, nullptr, 0, 1, 3, 0, 1);
  symles_symbolicsetup(sl, nullptr, nullptr, nullptr, nullptr, hh, hh, p.a, p.at);
}

TEST(SymlesDeath, SparseKindRefusesHeadVectors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(sparsekindwithhthead(), "Assertion failed");
}

/* The entry with the sparse-factor kind on problems with quadratic cones
 * only: the loop's solver factors and solves the same matrix. */
TEST_F(SymlesKkt, EntryWithTheSparseKind) {
  for (unsigned seed = 70; seed < 80; ++seed) {
    SCOPED_TRACE(seed);
    handprob p = randomprob(seed, true);
    p.build(mm);
    int checked = 0;
    loopscript() = [&](intpntpar *, intpntdat *d, intpntinf *inf) {
      // Confirms that the last argument of run below selected the sparse-factor kind; otherwise
      // the test would repeat the other one.
      ASSERT_EQ(d->symles->usekkt, 0);
      std::mt19937 g(seed);
      iterdata it = setvalues(d, g);
      std::vector<double> d2(d->numvar);
      for (int j = 0; j < d->numvar; ++j) d2[j] = it.d1[j] != 0.0 ? 1.0 / it.d1[j] : 0.0;
      int iw = 0, rw = 0;
      symles_getwsze(d->symles, &iw, &rw);
      std::vector<int32_t> iwork(iw);
      std::vector<double> rwork(rw);
      ASSERT_EQ(symles_numericalfactor(d->symles, d->varkind, nullptr, d2.data(),
                                       it.htcoef.empty() ? nullptr : it.htcoef.data(), d->ht,
                                       d->htt, nullptr, nullptr, nullptr, d->a, d->at, iw,
                                       iwork.data(), rw, rwork.data()),
                0);
      std::vector<double> x0(d->numcon), x(d->numcon);
      std::normal_distribution<double> nd;
      for (auto &v : x0) v = nd(g);
      std::vector<double> b = applym(d, it, x0), bw = b;
      const double *B[1] = {bw.data()};
      double *X[1] = {x.data()};
      symles_solvemul(d->symles, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, 1, B, X, iw, iwork.data(), rw, rwork.data());
      // Compares with the known solution instead of a residual, so the bound is looser to allow
      // for the conditioning of M.
      for (int i = 0; i < d->numcon; ++i) EXPECT_NEAR(x[i], x0[i], 1e-8 * (1.0 + maxabs(x0)));
      ++checked;
      d->tau = 1.0;
      inf->code = 0;
    };
    intpntinf inf{};
    p.run(mm, scriptedloop, &inf, 0);
    EXPECT_EQ(inf.code, 0);
    EXPECT_EQ(checked, 1);
    p.release();
  }
}
