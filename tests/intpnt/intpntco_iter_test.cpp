/* Evaluation of iterates: scaling, cone vectors of the normal equations,
 * measures and interiority, against recomputations in the test.  The
 * records come from the interior-point entry with a scripted loop. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "intpnt/intpnt_prob.h"
#include "intpnt/intpntco_dat.h"
#include "korva.h"
#include "support/memman_fixture.h"

#ifdef KORVA_HAVE_LAPACK
// Fortran entry point: every argument goes by pointer, matrices are stored column by column, and
// the call overwrites a with its factors and b with the solution.
extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
                       double *b, const int *ldb, int *info);
#endif

namespace {

using testalloc::MemmanFixture;

class IntpntcoIter : public MemmanFixture {
 protected:
  void TearDown() override {
    // The tests install lambdas that capture their own locals by reference, so the script is
    // dropped here before a later test could call one whose locals are gone.
    loopscript() = nullptr;
    MemmanFixture::TearDown();
  }
};

/* Nonnegative columns 0..4 (3, 4 two-sided), free 5, 6, cone members 7..36
 * with one cone of every class and an extra quadratic one, fixed 37..47. */
handprob mixprob() {
  handprob p;
  p.resize(3, 48, 11);
  p.numblo = 5, p.numbup = 2, p.numbfr = 2;
  // Members are written relative to the first cone column, 5 + 2 = 7. Relative indices 0..29
  // become columns 7..36 and 30..40 become the fixed columns 37..47.
  const int o = 7;
  auto cone = [&](int type, std::vector<int> mem) {
    for (int &j : mem) j += o;
    p.addcone(type, mem);
  };
  cone(2, {0, 30, 31, 1});   /* R5 */
  cone(1, {2, 32, 3, 4});    /* Q3 */
  cone(2, {5, 6, 7});        /* R0 */
  cone(1, {33, 8, 9});       /* Q1 */
  cone(1, {10, 11, 12});     /* Q0 */
  cone(2, {34, 13, 35, 14}); /* R2 */
  cone(1, {15, 16});         /* Q0 */
  cone(2, {17, 36, 18});     /* R4 */
  cone(1, {37, 19, 38, 20}); /* Q2 */
  cone(2, {21, 22, 39, 23}); /* R3 */
  cone(2, {24, 40, 25, 26}); /* R1 */
  cone(1, {27, 28, 29});     /* Q0 */
  for (int j = 0; j < 37; ++j) {
    // Columns 7 and 24 are the non-fixed heads of the R5 and R4 cones and stay without entries in
    // A. The loop also ends before the fixed columns.
    if (j == o + 0 || j == o + 17) continue;
    p.cols[j] = {{j % 3, 1.0 + 0.1 * j}};
    if (j % 4 == 0) p.cols[j].push_back({(j + 1) % 3, 0.5});
    // The second entry can fall in an earlier row: column 8 gets row 2 first and then row 0, so
    // sorting restores ascending rows.
    std::sort(p.cols[j].begin(), p.cols[j].end());
  }
  p.bnd.assign(p.numbup + p.numbfx, 0.0);
  // Thirteen bounds from 1.0 to 4.0, the two upper bounds first and then the eleven fixed values,
  // which is the order checkscaling reads them in.
  for (size_t k = 0; k < p.bnd.size(); ++k) p.bnd[k] = 1.0 + 0.25 * k;
  for (int i = 0; i < 3; ++i) p.b[i] = 1.0 + i;
  for (int j = 0; j < p.n; ++j) p.c[j] = 0.1 * (j % 5) - 0.15;
  return p;
}

/* The loop's scaling vectors, sized for dat. */
struct sclvec {
  std::vector<double> d1, d2, d3, xqx, sqs, gam, wvec, work;
  double xqxfr = 0, sqsfr = 0, thetafr = 0, kaptau = 0, lpval = 0;
  explicit sclvec(const intpntdat *d) {
    d1.assign(d->numvar, 0.0), d2 = d1, d3.assign(d->numbup, 0.0);
    // gam has one slot more than there are cones; the last one belongs to the free cone, whose
    // other values sit in xqxfr and sqsfr.
    xqx.assign(d->numcone, 0.0), sqs = xqx, gam.assign(d->numcone + 1, 0.0);
    // Cone members, fixed ones included, come first under their conesub positions. The free cone's
    // vector, head and then columns, starts at numconevar + numbfx.
    wvec.assign(d->numconevar + d->numbfx + d->numbfr + 2, 0.0);
    work.assign(d->numvar + d->numcon + d->numbup + d->numbfx, 0.0);
  }
  int eval(const intpntpar *par, intpntdat *d, intpntinf *inf, double degree, double *xfr,
           double *sfr, int resflag) {
    // Starts at a value that is neither 0 nor 1, so a call that never writes the flag fails both
    // kinds of expectation.
    int hit = -1;
    intpnt_inititer(par, d, inf, degree, xqx.data(), sqs.data(), xfr, sfr, &xqxfr, &sqsfr,
                    &thetafr, 1, d1.data(), d2.data(), d3.data(), &kaptau, gam.data(),
                    wvec.data(), resflag, &lpval, &hit, (int)work.size(), work.data());
    return hit;
  }
};

/* Cone k of d in member order, with its fixed flags. */
struct coneview {
  std::vector<int> mem;
  std::vector<bool> fixed;
  bool rot;
};
coneview viewof(const intpntdat *d, int k) {
  coneview v;
  // Quadratic cones are numbered before the rotated ones, so the index alone gives the type.
  v.rot = k >= d->numqcone;
  for (int p = d->conebeg[k]; p < d->coneend[k]; ++p) {
    v.mem.push_back(d->conesub[p]);
    // Fixed columns are the last numbfx ones; with 48 columns and 11 fixed, that means an index of
    // 37 or more.
    v.fixed.push_back(d->conesub[p] >= d->numvar - d->numbfx);
  }
  return v;
}
// The quadratic form of the cone, positive in the interior and zero on the boundary: (5, 3, -4)
// gives 25 - 9 - 16 = 0. A rotated cone uses 2·v0·v1 in place of the squared head. The sign of the
// head is not looked at.
double jnorm(const std::vector<double> &v, bool rot) {
  double q = rot ? 2.0 * v[0] * v[1] : v[0] * v[0];
  for (size_t i = rot ? 2 : 1; i < v.size(); ++i) q -= v[i] * v[i];
  return q;
}

/* A random interior iterate of d; *xfr, *sfr the free cone's heads. */
void randiterate(std::mt19937 &g, intpntdat *d, double *xfr, double *sfr) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.2, 2.0);
  // Every column first gets values of either sign, which remain only for the free ones. The later
  // loops overwrite bounded columns with positive values and cone members with interior points, so
  // they must come after this.
  for (int j = 0; j < d->numvar; ++j) d->x[j] = u(g), d->s[j] = u(g);
  for (int p = 0; p < d->numblo; ++p) d->x[d->bset[p]] = pos(g), d->s[d->bset[p]] = pos(g);
  for (int i = 0; i < d->numbup; ++i) d->xu[i] = pos(g), d->su[i] = pos(g);
  for (int i = 0; i < d->numcon; ++i) d->y[i] = u(g);
  for (int i = 0; i < d->numbup + d->numbfx; ++i) d->yu[i] = u(g);
  for (int k = 0; k < d->numcone; ++k) {
    const coneview v = viewof(d, k);
    std::vector<double> xs(d->numvar), ss(d->numvar);
    randinterior(g, v.mem, v.rot, xs);
    randinterior(g, v.mem, v.rot, ss);
    for (int j : v.mem) d->x[j] = xs[j], d->s[j] = ss[j];
  }
  double nx = 0, ns = 0;
  for (int i = 0; i < d->numbfr; ++i) {
    const int j = d->bset[d->numblo + i];
    // The free columns are arbitrary, so their norm decides the heads: adding at least 0.2 to it
    // puts both points strictly inside the quadratic cone.
    nx += d->x[j] * d->x[j], ns += d->s[j] * d->s[j];
  }
  *xfr = std::sqrt(nx) + pos(g);
  *sfr = std::sqrt(ns) + pos(g);
  d->tau = pos(g), d->kappa = pos(g);
}

#ifdef KORVA_HAVE_LAPACK
// Solves A·X = I, so the right-hand side comes back as the inverse. A singular matrix only records
// a failure through info, and the returned values then mean nothing.
dmat dinverse(dmat a) {
  const int n = (int)a.size();
  std::vector<double> A(n * n), B(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A[i + j * n] = a[i][j];
  for (int i = 0; i < n; ++i) B[i + i * n] = 1.0;
  std::vector<int> piv(n);
  int info = 0;
  dgesv_(&n, &n, A.data(), &n, piv.data(), B.data(), &n, &info);
  EXPECT_EQ(info, 0);
  dmat r = dzero(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r[i][j] = B[i + j * n];
  return r;
}
#endif

/* Checks the scaling, the cone blocks of the normal equations and the
 * measures of the iterate in d against recomputations. */
void checkscaling(const intpntpar *par, intpntdat *d, const intpntinf &inf, const sclvec &sv,
                  double degree, double xfr, double sfr) {
  const int n = d->numvar, m = d->numcon, fch = n - d->numbfx;
  const double *x = d->x, *s = d->s;
  const double tol = 1e-13;
  // Absolute error for references below 1 in size and relative error above, so values near zero do
  // not blow up the quotient: 0.02 against 0.01 counts as 0.01.
  auto rel = [](double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); };
  for (int p = 0; p < d->numblo - d->numbup; ++p) {
    const int j = d->bset[p];
    EXPECT_LT(rel(sv.d1[j], s[j] / x[j]), tol);
    EXPECT_LT(rel(sv.d2[j], x[j] / s[j]), tol);
  }
  for (int i = 0; i < d->numbup; ++i) {
    const int j = d->bset[d->numblo - d->numbup + i];
    // A two-sided column adds the ratio of its upper slack. With x = 2, s = 1, xu = 4, su = 2 this
    // is 0.5 + 0.5 = 1, and d2 is the inverse of the sum, not a sum of inverses.
    const double d1 = s[j] / x[j] + d->su[i] / d->xu[i];
    EXPECT_LT(rel(sv.d3[i], d->su[i] / d->xu[i]), tol);
    EXPECT_LT(rel(sv.d1[j], d1), tol);
    EXPECT_LT(rel(sv.d2[j], 1.0 / d1), tol);
  }
  /* per cone, then the free cone as one more quadratic cone */
  double pmin = d->tau * d->kappa;
  // pmin gathers the smallest complementarity product over tau·kappa, bounds, slacks and cones;
  // lpval is checked against it at the end.
  for (int p = 0; p < d->numblo; ++p) pmin = std::min(pmin, x[d->bset[p]] * s[d->bset[p]]);
  for (int i = 0; i < d->numbup; ++i) pmin = std::min(pmin, d->xu[i] * d->su[i]);
  // Position in ht, which lags behind k because separable cones and cones with a fixed first head
  // have no vector there.
  int c = 0;
  for (int k = 0; k <= d->numcone; ++k) {
    SCOPED_TRACE(k);
    const bool fr = k == d->numcone;
    if (fr && d->numbfr == 0) break;
    coneview v;
    std::vector<double> xc, sc, wc;
    if (fr) {
      v.rot = false;
      xc.push_back(xfr), sc.push_back(sfr);
      // The free cone's scaling vector lies behind all cone members in wvec and includes its head,
      // hence numbfr + 1 entries.
      const int f = d->numbfx + d->numconevar;
      for (int i = 0; i <= d->numbfr; ++i) wc.push_back(sv.wvec[f + i]);
      for (int i = 0; i < d->numbfr; ++i) {
        const int j = d->bset[d->numblo + i];
        xc.push_back(x[j]), sc.push_back(s[j]);
        v.fixed.push_back(false);
      }
      v.fixed.insert(v.fixed.begin(), false);
    } else {
      v = viewof(d, k);
      for (int j : v.mem) xc.push_back(x[j]), sc.push_back(s[j]);
      for (int p = d->conebeg[k]; p < d->coneend[k]; ++p) wc.push_back(sv.wvec[p]);
    }
    const int sz = (int)xc.size();
    const double xqx = jnorm(xc, v.rot), sqs = jnorm(sc, v.rot);
    double xs = 0.0;
    for (int i = 0; i < sz; ++i) xs += xc[i] * sc[i];
    // For x = s = (1, 0) this gives 1 + 1 = 2. The stored vector must then have form value 2·gam =
    // 4, so dividing it by sqrt(2·gam) yields a vector of form value 1.
    const double gam = xs + std::sqrt(xqx * sqs);
    EXPECT_LT(rel(fr ? sv.xqxfr : sv.xqx[k], xqx), tol);
    EXPECT_LT(rel(fr ? sv.sqsfr : sv.sqs[k], sqs), tol);
    EXPECT_LT(rel(sv.gam[k], gam), tol);
    EXPECT_LT(rel(jnorm(wc, v.rot), 2.0 * gam), tol);
    // A cone's counterpart of the product x·s. It equals 1 for x = s = (1, 0) and falls to zero as
    // either point nears the boundary.
    pmin = std::min(pmin, xqx * sqs / xs);
    /* theta W̄⁻¹ x = W̄ s / theta */
    const double th = std::pow(sqs / xqx, 0.25);
    std::vector<double> wb(sz);
    for (int i = 0; i < sz; ++i) wb[i] = wc[i] / std::sqrt(2.0 * gam);
    // W is built from the normalized vector, and Wi takes the part of its inverse. Scaling x by
    // one and s by the other must give the same point, which ties wvec to both iterates at once.
    const dmat W = dwbar(wb, v.rot), J = djay(sz, v.rot);
    const dmat Wi = djsand(W, v.rot);
    double nrm = 0.0, diff = 0.0;
    for (int i = 0; i < sz; ++i) {
      double l = 0.0, r = 0.0;
      for (int j = 0; j < sz; ++j) l += th * Wi[i][j] * xc[j], r += W[i][j] * sc[j] / th;
      diff = std::max(diff, std::fabs(l - r));
      nrm = std::max(nrm, std::fabs(r));
    }
    EXPECT_LT(diff, tol * std::max(1.0, nrm));
    // The free cone has no block to compare, and its v.mem is empty, so it must leave before the
    // code below reads members.
    if (fr) break;

#ifdef KORVA_HAVE_LAPACK
    /* the block of the normal equations on the non-fixed members */
    const double r = std::sqrt(xqx / sqs);
    // The matrix that maps x to s, theta squared times the inverse square of W. Its factor is 1/r:
    // for xqx = 1 and sqs = 16, theta is 2 and r is 1/4.
    dmat full = dzero(sz, sz);
    for (int i = 0; i < sz; ++i)
      for (int j = 0; j < sz; ++j) {
        double jw_i = 0.0, jw_j = 0.0;
        for (int l = 0; l < sz; ++l) jw_i += J[i][l] * wb[l], jw_j += J[j][l] * wb[l];
        full[i][j] = (2.0 * jw_i * jw_j - J[i][j]) / (r);
      }
    // Fixed members are struck out before inverting. Inverting the full matrix and then picking
    // rows would give a different block.
    std::vector<int> nf;
    for (int i = 0; i < sz; ++i)
      if (!v.fixed[i]) nf.push_back(i);
    const int nn = (int)nf.size();
    dmat blk = dzero(nn, nn);
    for (int a = 0; a < nn; ++a)
      for (int b = 0; b < nn; ++b) blk[a][b] = full[nf[a]][nf[b]];
    const dmat inv = dinverse(blk);
    const int cls_sep = k >= d->numcone - d->numsepcone;
    const bool fxhead = v.rot && v.fixed[0];
    // Turns a column into its place among the non-fixed members. The result is used as an index
    // directly, so ht, hthead and ht2 may name only such members of this cone.
    auto loc = [&](int col) {
      for (int a = 0; a < nn; ++a)
        if (v.mem[nf[a]] == col) return a;
      return -1;
    };
    if (cls_sep) {
      /* R4, R5: the members after the heads */
      for (int a = 0; a < nn; ++a)
        for (int b = 0; b < nn; ++b) {
          // With one head fixed, the other has a zero diagonal in J. Eliminating it cancels the
          // rank-one term and leaves the identity over r for the tail, so the inverse there is r
          // times the identity. Rows of the heads are left out.
          if (nf[a] < 2 || nf[b] < 2) continue;
          EXPECT_NEAR(inv[a][b], a == b ? r : 0.0, 1e-12 * r);
          if (a == b) {
            EXPECT_LT(rel(sv.d2[v.mem[nf[a]]], r), 1e-12);
          }
        }
      // Separable cones take no vector from ht, so c must not advance here.
      continue;
    }
    // The inverse is rebuilt as the solver stores it: the diagonal d2, a rank-one term from ht,
    // and for rotated cones a symmetric rank-two term from hthead and ht2.
    dmat M = dzero(nn, nn);
    for (int a = 0; a < nn; ++a) M[a][a] = sv.d2[v.mem[nf[a]]];
    // Index among the rotated cones; it is negative for quadratic ones and is used only under
    // v.rot.
    const int vv = k - d->numqcone;
    if (!fxhead) {
      const spmat *ht = d->ht;
      std::vector<double> hv(nn, 0.0);
      for (int q = ht->ptrb[c]; q < ht->ptre[c]; ++q) hv[loc(ht->sub[q])] = ht->val[q];
      for (int a = 0; a < nn; ++a)
        for (int b = 0; b < nn; ++b) M[a][b] += d->htcoef[c] * hv[a] * hv[b];
      ++c;
    }
    if (v.rot) {
      std::vector<double> h1(nn, 0.0), h2(nn, 0.0);
      for (int q = d->hthead->ptrb[vv]; q < d->hthead->ptre[vv]; ++q)
        h1[loc(d->hthead->sub[q])] = d->hthead->val[q];
      for (int q = d->ht2->ptrb[vv]; q < d->ht2->ptre[vv]; ++q)
        h2[loc(d->ht2->sub[q])] = d->ht2->val[q];
      for (int a = 0; a < nn; ++a)
        for (int b = 0; b < nn; ++b)
          M[a][b] += d->ht2coef[vv] * (h1[a] * h2[b] + h2[a] * h1[b]);
    }
    EXPECT_LT(drel(M, inv), 1e-12);
    /* fixed members carry 1 */
    for (int i = 0; i < sz; ++i)
      if (v.fixed[i]) {
        EXPECT_EQ(sv.d1[v.mem[i]], 1.0);
        EXPECT_EQ(sv.d2[v.mem[i]], 1.0);
      }
#endif
  }
  (void)fch;
  if (d->numbfr > 0) {
    double xs = xfr * sfr;
    for (int i = 0; i < d->numbfr; ++i) xs += x[d->bset[d->numblo + i]] * s[d->bset[d->numblo + i]];
    pmin = std::min(pmin, sv.xqxfr * sv.sqsfr / xs);
  }

  /* measures */
  double cx = 0.0, by = 0.0, cgap = d->tau * d->kappa + xfr * sfr;
  // The sum runs over all columns, so free and fixed ones count in the gap too, beside tau·kappa,
  // the free cone's heads and the upper slacks.
  for (int j = 0; j < n; ++j) cx += d->c[j] * x[j], cgap += x[j] * s[j];
  for (int i = 0; i < m; ++i) by += d->b[i] * d->y[i];
  for (int k = 0; k < d->numbup + d->numbfx; ++k) by += d->bnd[k] * d->yu[k];
  for (int i = 0; i < d->numbup; ++i) cgap += d->xu[i] * d->su[i];
  std::vector<double> ax(m, 0.0), aty(n, 0.0);
  // A is stored by columns, so one pass over the entries yields both A·x and the transposed
  // product with y.
  for (int j = 0; j < n; ++j)
    for (int q = d->a->ptrb[j]; q < d->a->ptre[j]; ++q) {
      ax[d->a->sub[q]] += d->a->val[q] * x[j];
      aty[j] += d->a->val[q] * d->y[d->a->sub[q]];
    }
  // Residuals are largest absolute values. The dual one starts from sfr, so the free cone's dual
  // head counts as infeasibility by its full size.
  double pf = 0.0, df = std::fabs(sfr);
  for (int i = 0; i < m; ++i) pf = std::max(pf, std::fabs(ax[i] - d->tau * d->b[i]));
  std::vector<double> rd(n);
  for (int j = 0; j < n; ++j) rd[j] = aty[j] + s[j] - d->tau * d->c[j];
  for (int i = 0; i < d->numbup; ++i) {
    const int j = d->bset[d->numblo - d->numbup + i];
    // Right-hand sides, bounds and costs are all multiplied by tau, since the iterate belongs to
    // the homogeneous model.
    pf = std::max(pf, std::fabs(x[j] + d->xu[i] - d->tau * d->bnd[i]));
    rd[j] += d->yu[i];
    df = std::max(df, std::fabs(d->su[i] + d->yu[i]));
  }
  for (int k = 0; k < d->numbfx; ++k) {
    // Fixed columns are the last entries of bset; their bounds and multipliers follow the numbup
    // upper ones.
    const int j = d->bset[n - d->numbfx + k];
    pf = std::max(pf, std::fabs(x[j] - d->tau * d->bnd[d->numbup + k]));
    rd[j] += d->yu[d->numbup + k];
  }
  for (double e : rd) df = std::max(df, std::fabs(e));
  const double gf = std::fabs(by - cx - d->kappa);
  EXPECT_LT(rel(inf.cx, cx), tol);
  EXPECT_LT(rel(inf.by, by), tol);
  EXPECT_LT(rel(inf.pfeas, pf), tol);
  EXPECT_LT(rel(inf.dfeas, df), tol);
  EXPECT_LT(rel(inf.gfeas, gf), tol);
  EXPECT_LT(rel(inf.cgap, cgap), tol);
  const double os = par->objscale;
  // Dividing by tau returns to the user's problem before the constant and the scale apply: cx = 3,
  // tau = 2, cfix = 0.5 and scale 1 give 2.
  const double pobj = (cx / d->tau + d->cfix) * os, dobj = (by / d->tau + d->cfix) * os;
  EXPECT_LT(rel(inf.pobj, pobj), tol);
  EXPECT_LT(rel(inf.dobj, dobj), tol);
  EXPECT_LT(rel(inf.relgap, std::fabs(pobj - dobj) / (1.0 + std::fabs(dobj))), tol);
  // The second gap may use the complementarity gap when it is smaller. With cgap = 4, tau = 2,
  // pobj = 4 and dobj = 1, relgap is 3/2 and relgap2 is 1/2.
  EXPECT_LT(rel(inf.relgap2, std::min(cgap / (d->tau * d->tau), std::fabs(pobj - dobj)) /
                                 (1.0 + std::fabs(dobj))),
            tol);
  EXPECT_LT(rel(inf.rpfeas, pf * inf.pfeasfac), tol);
  // This is 1 when all products are equal and drops towards 0 as one of them falls behind the
  // average.
  EXPECT_LT(rel(sv.lpval, degree * pmin / cgap), tol);
  EXPECT_LT(rel(sv.kaptau, d->kappa / d->tau), tol);
}

TEST_F(IntpntcoIter, ScalingConeBlocksAndMeasuresAtRandomInteriorPoints) {
  handprob p = mixprob();
  p.build(mm);
  p.cfix = 0.5;
  int runs = 0;
  loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
    // Assertions in the script return only from the lambda, and a script that never ran would pass
    // unnoticed, so the count is checked after the run.
    ++runs;
    ASSERT_EQ(d->numqcone - d->numqplain, 3);
    sclvec sv(d);
    double xfr = 0, sfr = 0, degree = 0;
    /* at the start */
    par->tolpsafe = 1.0;
    intpnt_start(par, d, inf, &xfr, &sfr, &degree, (int)sv.work.size(), sv.work.data());
    // An evaluation at iteration 0 also records tau, kappa and the gap as reference values; later
    // iterations leave these alone.
    inf->iter = 0;
    ASSERT_EQ(sv.eval(par, d, inf, degree, &xfr, &sfr, 1), 0);
    for (int k = 0; k < d->numcone; ++k) {
      EXPECT_DOUBLE_EQ(sv.xqx[k], 1.0);
      EXPECT_DOUBLE_EQ(sv.sqs[k], 1.0);
      const coneview v = viewof(d, k);
      // At the start the scaling is the identity, so d1 shows the diagonal of -J: -1 for a
      // quadratic head and 0 for both heads of a rotated cone. Fixed heads carry 1 instead and are
      // left out.
      if (!v.fixed[0] && k < d->numqcone) {
        EXPECT_EQ(sv.d1[v.mem[0]], -1.0);
      }
      if (v.rot && !v.fixed[0] && !v.fixed[1] && k < d->numcone - d->numsepcone) {
        EXPECT_EQ(sv.d1[v.mem[0]], 0.0);
        EXPECT_EQ(sv.d1[v.mem[1]], 0.0);
      }
    }
    EXPECT_DOUBLE_EQ(inf->cgap, degree);
    EXPECT_DOUBLE_EQ(sv.lpval, 1.0);
    EXPECT_EQ(inf->tau0, 1.0);
    EXPECT_EQ(inf->cgap0, degree);
    checkscaling(par, d, *inf, sv, degree, xfr, sfr);

    std::mt19937 g(5);
    for (int rep = 0; rep < 5; ++rep) {
      SCOPED_TRACE(rep);
      randiterate(g, d, &xfr, &sfr);
      inf->iter = rep == 0 ? 0 : rep;
      // Saved before the call, so that later rounds can show the references did not move.
      const double cg0 = inf->cgap0, t0 = inf->tau0;
      ASSERT_EQ(sv.eval(par, d, inf, degree, &xfr, &sfr, 1), 0);
      checkscaling(par, d, *inf, sv, degree, xfr, sfr);
      if (rep == 0) {
        EXPECT_EQ(inf->tau0, d->tau);
        EXPECT_EQ(inf->kappa0, d->kappa);
        EXPECT_EQ(inf->cgap0, inf->cgap);
      } else {
        EXPECT_EQ(inf->cgap0, cg0);
        EXPECT_EQ(inf->tau0, t0);
      }
      /* flag 0 keeps the residuals and rescales them */
      inf->pfeas = 7.0, inf->dfeas = 8.0, inf->gfeas = 9.0;
      // 7, 8 and 9 are markers: they survive only if nothing is recomputed, while the relative
      // values must follow them.
      ASSERT_EQ(sv.eval(par, d, inf, degree, &xfr, &sfr, 0), 0);
      EXPECT_EQ(inf->pfeas, 7.0);
      EXPECT_EQ(inf->dfeas, 8.0);
      EXPECT_EQ(inf->gfeas, 9.0);
      EXPECT_DOUBLE_EQ(inf->rpfeas, 7.0 * inf->pfeasfac);
      EXPECT_DOUBLE_EQ(inf->rgfeas, 9.0 * inf->gfeasfac);
    }
    // The last random tau is replaced and the code set before control goes back to the
    // interior-point entry.
    d->tau = 1.0;
    inf->code = 0;
  };
  intpntinf inf{};
  p.run(mm, scriptedloop, &inf);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(inf.code, 0);
  p.release();
}

TEST_F(IntpntcoIter, PointsOutsideTheInteriorRaiseTheHitFlag) {
  handprob p = mixprob();
  p.build(mm);
  int runs = 0;
  loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
    ++runs;
    sclvec sv(d);
    std::mt19937 g(3);
    // The degree only scales lpval, which is expected to be 0 in every case here, so its value
    // does not matter.
    double xfr = 0, sfr = 0, degree = 10;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    /* the last plain quadratic cone on its boundary (5, 3, -4) */
    const int kb = d->numqplain - 1;
    // Plain quadratic cones come first, so those before kb are plain as well and can be checked
    // below with the unrotated form. The size is asserted because three members are overwritten.
    const coneview vb = viewof(d, kb);
    ASSERT_EQ(vb.mem.size(), 3u);
    for (int cs = 0; cs < 5; ++cs) {
      SCOPED_TRACE(cs);
      randiterate(g, d, &xfr, &sfr);
      if (cs == 0) {
        // Small integers make the form exactly zero in floating point, which allows the exact
        // comparison of xqx at the end.
        d->x[vb.mem[0]] = 5.0, d->x[vb.mem[1]] = 3.0, d->x[vb.mem[2]] = -4.0;
      } else if (cs == 1) {
        d->x[d->bset[1]] = 0.0;
      } else if (cs == 2) {
        // Every ordered comparison with NaN is false, so this case passes only if the check does
        // not rely on finding a value at or below zero.
        d->s[d->bset[3]] = nan;
      } else if (cs == 3) {
        double nx = 0;
        for (int i = 0; i < d->numbfr; ++i) nx += std::pow(d->x[d->bset[d->numblo + i]], 2);
        // The root is rounded, so the computed form may differ from zero by a rounding error; the
        // flag is expected all the same.
        xfr = std::sqrt(nx);
      } else {
        // The form is positive here, since 100 exceeds two squares below 1. Only the sign of the
        // head tells that the point is outside.
        xfr = -10.0;
      }
      if (d->ht)
        for (int q = 0; q < d->ht->ptre[d->ht->nvec - 1]; ++q) d->ht->val[q] = 42.0;
      inf->iter = 1;
      ASSERT_EQ(sv.eval(par, d, inf, degree, &xfr, &sfr, 1), 1);
      EXPECT_EQ(sv.lpval, 0.0);
      for (int q = 0; q < d->ht->ptre[d->ht->nvec - 1]; ++q) EXPECT_EQ(d->ht->val[q], 42.0);
      /* the residuals are there */
      double cx = 0.0;
      // Only cx and pfeas are compared because they do not involve s, which holds a NaN in case 2.
      for (int j = 0; j < d->numvar; ++j) cx += d->c[j] * d->x[j];
      EXPECT_DOUBLE_EQ(inf->cx, cx);
      EXPECT_GT(inf->pfeas, 0.0);
      if (cs == 0) {
        /* earlier cones are scaled */
        for (int k = 0; k < kb; ++k) {
          // Cones are scaled in index order up to the failing one, so the earlier ones must
          // already hold their full values.
          const coneview v = viewof(d, k);
          double xs = 0.0;
          std::vector<double> xc, sc;
          for (int j : v.mem) xs += d->x[j] * d->s[j], xc.push_back(d->x[j]), sc.push_back(d->s[j]);
          EXPECT_NEAR(sv.gam[k], xs + std::sqrt(jnorm(xc, false) * jnorm(sc, false)), 1e-12);
        }
        EXPECT_EQ(sv.xqx[kb], 0.0);
      }
    }
    d->tau = 1.0;
    inf->code = 0;
  };
  intpntinf inf{};
  p.run(mm, scriptedloop, &inf);
  EXPECT_EQ(runs, 1);
  p.release();
}

}  // namespace
