/* Cone operations, step quadratics, the starting point and the status rule
 * of the conic iterations, against dense forms computed here. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "intpnt/intpntco_dat.h"
#include "korva.h"
#include "support/memman_fixture.h"

namespace {

using testalloc::MemmanFixture;

// Holds the cone kernels, the step quadratics, the starting point and the termination rule against
// references computed in the test. Kernels that work in place are applied to unit vectors to
// recover their matrices, which are then compared with closed forms; step lengths are compared
// with a bisection. Problem data comes from handdat, which has to be filled, then built with mm
// before a kernel sees h.d, and released at the end. The status tests need no such data: they fill
// intpntdat and intpntinf by hand and call intpnt_chkterm directly.
class IntpntcoCone : public MemmanFixture {};

/* Free columns first, then one quadratic and one rotated cone. */
struct conecase {
  // nf is the number of free columns, kq and kr the sizes of the quadratic and the rotated cone.
  int nf, kq, kr;
};

/* A w strictly inside the cone (own coordinates) and its gamma = w'Jw/2. */
double randw(std::mt19937 &g, int k, bool rot, std::vector<double> &w) {
  // The identity index list makes randinterior write to w[0..k-1].
  std::vector<int> mem(k);
  for (int i = 0; i < k; ++i) mem[i] = i;
  w.assign(k, 0.0);
  randinterior(g, mem, rot, w);
  double jn = rot ? 2.0 * w[0] * w[1] : w[0] * w[0];
  for (int i = rot ? 2 : 1; i < k; ++i) jn -= w[i] * w[i];
  // For a quadratic w = (2, 1, 0), w'Jw is 4 - 1 = 3 and gamma is 1.5.
  return 0.5 * jn;
}

/* The matrix of a column-vector operation restricted to the columns mem. */
template <typename F> dmat opmatrix(int n, const std::vector<int> &mem, F op) {
  // Applies op in place to the unit vector of each member in turn; what comes back is one column
  // of M, read at the member rows.
  const int k = (int)mem.size();
  dmat M = dzero(k, k);
  for (int c = 0; c < k; ++c) {
    std::vector<double> y(n, 0.0);
    y[mem[c]] = 1.0;
    op(y.data());
    for (int r = 0; r < k; ++r) M[r][c] = y[mem[r]];
    /* nothing outside the members */
    for (int j = 0; j < n; ++j) {
      bool in = false;
      for (int q : mem) in |= q == j;
      // The input is 0 outside the members, so any other value there means that op touched a
      // foreign column.
      if (!in) {
        EXPECT_EQ(y[j], 0.0);
      }
    }
  }
  return M;
}

// Used to size tolerances by the entries that were multiplied; 0 for an empty matrix.
double dmax(const dmat &a) {
  double m = 0.0;
  for (auto &r : a)
    for (double e : r) m = std::max(m, std::fabs(e));
  return m;
}

// The head on the diagonal and the tail along the first row and column: u = (2, 1) gives the rows
// (2, 1) and (1, 2).
dmat arw(const std::vector<double> &u) {
  const int k = (int)u.size();
  dmat A = dzero(k, k);
  for (int i = 0; i < k; ++i) A[i][i] = u[0];
  for (int i = 1; i < k; ++i) A[0][i] = A[i][0] = u[i];
  return A;
}

TEST_F(IntpntcoCone, ScalingsArrowSolvesAndFreeConeMatchDenseForms) {
  // A fixed seed, so each run draws the same points.
  std::mt19937 g(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const conecase cases[] = {{0, 2, 2}, {1, 3, 3}, {5, 7, 6}, {5, 300, 120}, {1, 40, 2}};
  for (const conecase &cc : cases) {
    SCOPED_TRACE(testing::Message() << "nf " << cc.nf << " kq " << cc.kq << " kr " << cc.kr);
    handdat h;
    // No rows are needed, since the kernels called here work on columns and cones. numqcone = 1
    // makes cone 0 quadratic and cone 1 rotated, so mq has to be added before mr.
    h.m = 0, h.numbfr = cc.nf, h.n = cc.nf + cc.kq + cc.kr, h.numqcone = 1;
    std::vector<int> mq, mr, mf;
    for (int i = 0; i < cc.nf; ++i) mf.push_back(i);
    for (int i = 0; i < cc.kq; ++i) mq.push_back(cc.nf + i);
    for (int i = 0; i < cc.kr; ++i) mr.push_back(cc.nf + cc.kq + i);
    h.addcone(mq);
    h.addcone(mr);
    h.build(mm);
    const intpntdat *d = &h.d;
    const int n = h.n;
    std::vector<double> wq, wr, wf, wvec(h.wlen(), 0.0), gam(3);
    gam[0] = randw(g, cc.kq, false, wq);
    gam[1] = randw(g, cc.kr, true, wr);
    // The free columns form a quadratic cone with an extra head that is no column, hence size nf +
    // 1. Its gamma comes after those of the two real cones.
    gam[2] = randw(g, cc.nf + 1, false, wf);
    for (int i = 0; i < cc.kq; ++i) wvec[i] = wq[i];
    for (int i = 0; i < cc.kr; ++i) wvec[cc.kq + i] = wr[i];
    // The free cone's part of wvec follows the fixed and the cone entries, with the head at fpos
    // and the free columns from fpos + 1.
    const int fpos = d->numbfx + d->numconevar;
    for (int i = 0; i <= cc.nf; ++i) wvec[fpos + i] = wf[i];

    /* T twice is the identity; T leaves quadratic cones alone */
    std::vector<double> y0(n), y(n);
    for (double &v : y0) v = u(g);
    y = y0;
    intpnt_rotxform(d, -1, y.data());
    for (int j : mq) EXPECT_EQ(y[j], y0[j]);
    intpnt_rotxform(d, 1, y.data());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(y[j], y0[j], 1e-15);

    for (int k = 0; k < 2; ++k) {
      const bool rot = k == 1;
      const std::vector<int> &mem = rot ? mr : mq;
      const std::vector<double> &w = rot ? wr : wq;
      const int sz = (int)mem.size();
      std::vector<double> wb(sz);
      // w'Jw is 2 gamma, so after this division wb'J wb = 1, the normalisation the closed forms
      // below rely on.
      for (int i = 0; i < sz; ++i) wb[i] = w[i] / std::sqrt(2.0 * gam[k]);
      const dmat W = opmatrix(n, mem, [&](double *v) {
        intpnt_conescale(d, k, gam.data(), wvec.data(), v);
      });
      const dmat Wi = opmatrix(n, mem, [&](double *v) {
        intpnt_coneunscale(d, k, gam.data(), wvec.data(), v);
      });
      const dmat J = djay(sz, rot);
      EXPECT_LT(drel(W, dwbar(wb, rot)), 1e-13);
      // The inverse is checked twice: against the form built from W and J, and through its product
      // with W.
      EXPECT_LT(drel(Wi, djsand(W, rot)), 1e-13);
      /* relative to the size of the entries summed */
      EXPECT_LT(drel(dmul(W, Wi), deye(sz)), 1e-13 * dmax(W) * dmax(Wi));
      dmat W2 = dzero(sz, sz);
      for (int i = 0; i < sz; ++i)
        for (int j = 0; j < sz; ++j) W2[i][j] = 2.0 * wb[i] * wb[j] - J[i][j];
      // W W = 2 wb wb' - J is a second check on W that uses wb and J alone. For wb = (1, 0) and J
      // = diag(1, -1) it gives the identity.
      EXPECT_LT(drel(dmul(W, W), W2), 1e-13);

      /* arrow solve: Arw(u) z = y, with T u on a rotated cone */
      std::vector<double> uu(n, 0.0), ucone;
      randinterior(g, mem, rot, uu);
      for (int j : mem) ucone.push_back(uu[j]);
      // The whole u'Ju, not half of it as in gamma.
      double r = rot ? 2.0 * ucone[0] * ucone[1] : ucone[0] * ucone[0];
      for (int i = rot ? 2 : 1; i < sz; ++i) r -= ucone[i] * ucone[i];
      std::vector<double> uq = ucone;
      if (rot) {
        // Turns the rotated heads into quadratic ones: the difference of their squares is 2 u0 u1,
        // so r holds in either form.
        uq[0] = (ucone[0] + ucone[1]) * 0.7071067811865476;
        uq[1] = (ucone[0] - ucone[1]) * 0.7071067811865476;
      }
      std::vector<double> yy(n), rhs(sz);
      // The solve overwrites yy, so the right-hand side is kept in rhs for the residual.
      for (int i = 0; i < sz; ++i) rhs[i] = yy[mem[i]] = u(g);
      intpnt_arwsolve(d, k, r, uu.data(), yy.data());
      const dmat Ar = arw(uq);
      double res = 0.0, scale = 0.0;
      for (int i = 0; i < sz; ++i) {
        double t = -rhs[i];
        for (int j = 0; j < sz; ++j) {
          t += Ar[i][j] * yy[mem[j]];
          // Large terms can cancel in a row, so the residual is judged against the largest product
          // summed, and never against less than 1.
          scale = std::max(scale, std::fabs(Ar[i][j] * yy[mem[j]]));
        }
        res = std::max(res, std::fabs(t));
      }
      EXPECT_LT(res, 1e-13 * std::max(1.0, scale));
    }

    /* the free cone: the quadratic operations on (head, free columns) */
    const int kf = cc.nf + 1;
    std::vector<double> wbf(kf);
    for (int i = 0; i < kf; ++i) wbf[i] = wf[i] / std::sqrt(2.0 * gam[2]);
    // The counterpart of opmatrix for the free cone. The head has no column, so it travels as a
    // separate scalar: c = 0 is the unit head and c > 0 the free column mf[c - 1].
    auto freemat = [&](auto op) {
      dmat M = dzero(kf, kf);
      for (int c = 0; c < kf; ++c) {
        std::vector<double> v(n, 0.0);
        double head = c == 0 ? 1.0 : 0.0;
        if (c > 0) v[mf[c - 1]] = 1.0;
        op(&head, v.data());
        M[0][c] = head;
        for (int r = 1; r < kf; ++r) M[r][c] = v[mf[r - 1]];
        for (int j : mq) EXPECT_EQ(v[j], 0.0);
      }
      return M;
    };
    // The free-cone calls must return every argument exactly as it was when there are no free
    // columns, including the head values.
    if (cc.nf == 0) {
      /* nothing at all without free columns */
      std::vector<double> v = y0, z = y0;
      double hd = 0.3, zh = 0.4, uh = 2.0;
      intpnt_freescale(d, gam.data(), wvec.data(), &hd, v.data());
      intpnt_freeunscale(d, gam.data(), wvec.data(), &hd, v.data());
      intpnt_freearwsolve(d, 1.0, &uh, y0.data(), &hd, v.data());
      intpnt_freeaxpy(d, gam.data(), wvec.data(), 2.0, &hd, v.data(), &zh, z.data());
      EXPECT_EQ(hd, 0.3);
      EXPECT_EQ(zh, 0.4);
      EXPECT_EQ(v, y0);
      EXPECT_EQ(z, y0);
    } else {
      const dmat Wf = freemat(
          [&](double *hd, double *v) { intpnt_freescale(d, gam.data(), wvec.data(), hd, v); });
      const dmat Wfi = freemat(
          [&](double *hd, double *v) { intpnt_freeunscale(d, gam.data(), wvec.data(), hd, v); });
      const dmat Jf = djay(kf, false);
      EXPECT_LT(drel(Wf, dqmat(wbf)), 1e-13);
      EXPECT_LT(drel(Wfi, djsand(Wf, false)), 1e-13);
      /* (J w w'J / gamma - J) */
      const double alpha = 0.7;
      // Since w w' / gamma = 2 wb wb', this matrix equals J (W W) J, the inverse of W W.
      dmat F = dzero(kf, kf);
      for (int i = 0; i < kf; ++i)
        for (int j = 0; j < kf; ++j) {
          const double ji = i == 0 ? 1.0 : -1.0, jj = j == 0 ? 1.0 : -1.0;
          F[i][j] = ji * wf[i] * wf[j] * jj / gam[2] - Jf[i][j];
        }
      const dmat Fa = freemat([&](double *hd, double *v) {
        // The operation adds to z, so starting from zero leaves alpha F v alone in it.
        std::vector<double> z(n, 0.0);
        double zh = 0.0;
        intpnt_freeaxpy(d, gam.data(), wvec.data(), alpha, hd, v, &zh, z.data());
        *hd = zh;
        for (int j : mf) v[j] = z[j];
        // Copied as well, so that the check in freemat also covers what was added outside the free
        // cone.
        for (int j : mq) v[j] = z[j];
      });
      dmat Fs = F;
      for (auto &row : Fs)
        for (double &e : row) e *= alpha;
      EXPECT_LT(drel(Fa, Fs), 1e-13);
      /* arrow solve with (uhead, u_free) */
      std::vector<double> uu(n, 0.0), yy(n, 0.0), uf(kf), rhs(kf);
      std::vector<int> fm = {-1};
      for (int j : mf) fm.push_back(j);
      std::vector<double> tmp(kf);
      std::vector<int> idx(kf);
      for (int i = 0; i < kf; ++i) idx[i] = i;
      // The interior point is drawn in one piece and then split: its head goes to uh, the rest to
      // the free columns of uu.
      randinterior(g, idx, false, tmp);
      double uh = tmp[0];
      uf[0] = uh;
      for (int i = 1; i < kf; ++i) uf[i] = uu[mf[i - 1]] = tmp[i];
      double r = uh * uh;
      for (int i = 1; i < kf; ++i) r -= uf[i] * uf[i];
      double yh = u(g);
      rhs[0] = yh;
      for (int i = 1; i < kf; ++i) rhs[i] = yy[mf[i - 1]] = u(g);
      intpnt_freearwsolve(d, r, &uh, uu.data(), &yh, yy.data());
      const dmat Ar = arw(uf);
      double res = 0.0;
      for (int i = 0; i < kf; ++i) {
        double t = -rhs[i];
        for (int j = 0; j < kf; ++j) t += Ar[i][j] * (j == 0 ? yh : yy[mf[j - 1]]);
        res = std::max(res, std::fabs(t));
      }
      EXPECT_LT(res, 1e-13);
    }
    h.release();
  }
}

/* Membership of x + a dx in the cone (own coordinates). */
bool incone(const std::vector<double> &x, const std::vector<double> &dx, double a, bool rot) {
  // The boundary counts as inside. The head signs are needed because -x has the same quadratic
  // form as x. With x = (2, 1, 0) and dx = (0, 0, 1), a = 1.5 gives 0.75 and is inside, while a =
  // 2 gives -1 and is outside.
  const int k = (int)x.size();
  std::vector<double> v(k);
  for (int i = 0; i < k; ++i) v[i] = x[i] + a * dx[i];
  double q = rot ? 2.0 * v[0] * v[1] : v[0] * v[0];
  for (int i = rot ? 2 : 1; i < k; ++i) q -= v[i] * v[i];
  return q >= 0.0 && v[0] >= 0.0 && (!rot || v[1] >= 0.0);
}

// The reference for the step length. It needs x itself in the cone. The cone is convex, so the
// feasible steps form one interval, and lo stays inside while hi stays outside until they meet at
// double precision. A direction still inside at cap returns cap.
double bisect(const std::vector<double> &x, const std::vector<double> &dx, bool rot, double cap) {
  if (incone(x, dx, cap, rot)) return cap;
  double lo = 0.0, hi = cap;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (incone(x, dx, mid, rot) ? lo : hi) = mid;
  }
  return lo;
}

TEST_F(IntpntcoCone, StepQuadraticsAndTheStepToTheBoundary) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  handdat h;
  // Two quadratic cones of sizes 3 and 4, then a rotated one of size 5, which is why k == 2
  // selects the rotated form below.
  h.m = 0, h.n = 3 + 4 + 5, h.numqcone = 2;
  const std::vector<int> m0 = {0, 1, 2}, m1 = {3, 4, 5, 6}, m2 = {7, 8, 9, 10, 11};
  h.addcone(m0);
  h.addcone(m1);
  h.addcone(m2);
  h.build(mm);
  const std::vector<const std::vector<int> *> mem = {&m0, &m1, &m2};
  const double cap = 1000.0;
  /* cases: 0 random, 1 into the interior, 2 quadratic head fixed while the
   * discriminant falls, 3 rotated head falling to 0 */
  for (int cs = 0; cs < 4; ++cs) {
    SCOPED_TRACE(cs);
    std::vector<double> dx(h.n), ds(h.n);
    for (int k = 0; k < 3; ++k) {
      randinterior(g, *mem[k], k == 2, h.x);
      randinterior(g, *mem[k], k == 2, h.s);
    }
    for (int j = 0; j < h.n; ++j) dx[j] = u(g), ds[j] = u(g);
    if (cs == 1) {
      // x + a x stays in the cone for every a >= 0, so no cone limits the step and the result has
      // to be exactly cap.
      dx = h.x, ds = h.s;
    } else if (cs == 2) {
      /* cone 0: x = (2, 1, 0), dx = (0, 0, 1): root sqrt(3) */
      h.x[0] = 2.0, h.x[1] = 1.0, h.x[2] = 0.0;
      // The discriminant is 4 - 1 - a², with no linear term.
      dx[0] = 0.0, dx[1] = 0.0, dx[2] = 1.0;
      // The other cones move along their own point and s does too, which leaves cone 0 as the only
      // limit.
      for (int j = 3; j < h.n; ++j) dx[j] = h.x[j];
      ds = h.s;
    } else if (cs == 3) {
      for (int j : m2) h.x[j] = 0.0, dx[j] = 0.0;
      // With the second head held at 1 the discriminant is 2 (1 - a): the quadratic coefficient is
      // 0 and the root 1.
      h.x[7] = 1.0, h.x[8] = 1.0, dx[7] = -1.0;
      for (int j = 0; j < 7; ++j) dx[j] = h.x[j];
      ds = h.s;
    }
    std::vector<double> xqx(3), sqs(3);
    // The same form as in incone, but read from a full-length vector through the member list.
    auto disc = [&](const std::vector<double> &v, int k) {
      const auto &mm_ = *mem[k];
      const bool rot = k == 2;
      double q = rot ? 2.0 * v[mm_[0]] * v[mm_[1]] : v[mm_[0]] * v[mm_[0]];
      for (size_t p = rot ? 2 : 1; p < mm_.size(); ++p) q -= v[mm_[p]] * v[mm_[p]];
      return q;
    };
    for (int k = 0; k < 3; ++k) xqx[k] = disc(h.x, k), sqs[k] = disc(h.s, k);
    // Seven coefficients for each of three cones, stored by coefficient: linear and quadratic for
    // x at 0 and 3, for s at 6 and 9, then constant, linear and quadratic of x's at 12, 15 and 18.
    // The constant terms of the first two come from xqx and sqs.
    std::vector<double> work(21);
    const double ac = intpnt_conequad(&h.d, dx.data(), ds.data(), 1.0 / cap, 21, work.data());
    double best = cap, bref = cap;
    for (int k = 0; k < 3; ++k) {
      for (double a : {0.3, 1.0, 2.5}) {
        std::vector<double> xa(h.n), sa(h.n);
        double g0 = 0.0;
        for (int j = 0; j < h.n; ++j) xa[j] = h.x[j] + a * dx[j], sa[j] = h.s[j] + a * ds[j];
        for (int j : *mem[k]) g0 += xa[j] * sa[j];
        // In case 3 cone 2 has xqx = 2, linear -2 and quadratic 0, so a = 0.3 gives 1.4, the same
        // as 2 · 0.7 · 1 from the moved point. The identity holds for steps beyond the boundary as
        // well.
        const double qx = xqx[k] + a * work[k] + a * a * work[3 + k];
        const double qs = sqs[k] + a * work[6 + k] + a * a * work[9 + k];
        const double gg = work[12 + k] + a * work[15 + k] + a * a * work[18 + k];
        EXPECT_NEAR(qx, disc(xa, k), 1e-12 * (1.0 + std::fabs(qx)));
        EXPECT_NEAR(qs, disc(sa, k), 1e-12 * (1.0 + std::fabs(qs)));
        EXPECT_NEAR(gg, g0, 1e-12 * (1.0 + std::fabs(gg)));
      }
      // The smallest root over the cones, for x and for s, is the step at which the first
      // discriminant reaches 0.
      best = std::min({best, intpnt_quadroot(xqx[k], work[k], work[3 + k]),
                       intpnt_quadroot(sqs[k], work[6 + k], work[9 + k])});
      std::vector<double> xc, dxc, sc, dsc;
      for (int j : *mem[k]) {
        xc.push_back(h.x[j]), dxc.push_back(dx[j]);
        sc.push_back(h.s[j]), dsc.push_back(ds[j]);
      }
      bref = std::min({bref, bisect(xc, dxc, k == 2, cap), bisect(sc, dsc, k == 2, cap)});
    }
    // The step returned by intpnt_conequad is a further bound; the full step is the minimum of it,
    // the roots and cap.
    best = std::min(best, ac);
    EXPECT_NEAR(best, bref, 1e-10 * std::max(1.0, bref));
    if (cs == 1) {
      EXPECT_EQ(best, cap);
    } else if (cs == 2) {
      EXPECT_NEAR(best, std::sqrt(3.0), 1e-12);
    } else if (cs == 3) {
      EXPECT_NEAR(best, 1.0, 1e-12);
    }
  }
  h.release();
}

TEST_F(IntpntcoCone, StartingPointNormalisersAndDegree) {
  intpntpar par;
  intpnt_setdefaults(&par);
  par.debuglvl = 0;
  struct startcase {
    int m, numbup;
    double ub, tolpsafe;
    double pf, df, gf, degree;
  };
  // The factors are inverse 1-norms of the longest row, column and gap row. In the first case 1 +
  // 2 + 3 = 6 for the row with b, 2 + 1 = 3 for a column with its slack, and 1 + 3 + 1 = 5 for
  // costs, b and kappa. The bound of 7 adds a row 1 + 1 + 7 = 9 and makes the others 4 and 12.
  // Without rows the primal factor is 1. The last case shows that they do not depend on tolpsafe.
  const startcase cases[] = {
      {1, 0, 0.0, 1.0, 1.0 / 6, 1.0 / 3, 1.0 / 5, 3},
      {1, 1, 7.0, 1.0, 1.0 / 9, 1.0 / 4, 1.0 / 12, 4},
      {0, 0, 0.0, 1.0, 1.0, 1.0 / 2, 1.0 / 2, 3},
      {1, 0, 0.0, 0.25, 1.0 / 6, 1.0 / 3, 1.0 / 5, 3},
  };
  for (const startcase &sc : cases) {
    SCOPED_TRACE(testing::Message() << "m " << sc.m << " numbup " << sc.numbup);
    par.tolpsafe = sc.tolpsafe;
    handdat h;
    h.m = sc.m, h.n = 2, h.numblo = 2, h.numbup = sc.numbup;
    h.cols.resize(2);
    if (sc.m == 1) h.cols[0] = {{0, 1.0}}, h.cols[1] = {{0, -2.0}};
    h.build(mm);
    if (sc.m == 1) h.b[0] = 3.0;
    h.c[0] = 1.0;
    if (sc.numbup) h.bnd[0] = sc.ub;
    // Leftover values, which the start has to replace by 0.
    for (double &v : h.y) v = 5.0;
    for (double &v : h.yu) v = 5.0;
    intpntinf inf{};
    // A stale code and status, both of which have to be cleared.
    inf.code = 3, inf.prosta = 4;
    double xfr = -1, sfr = -1, degree = 0;
    // At least one entry, so that the case without rows still passes a usable buffer.
    std::vector<double> work(std::max(sc.m, 1));
    // The free-cone heads start at -1 here and have to come back as 0, as there are no free
    // columns.
    intpnt_start(&par, &h.d, &inf, &xfr, &sfr, &degree, (int)work.size(), work.data());
    const double v = sc.tolpsafe;
    EXPECT_EQ(inf.code, 0);
    EXPECT_EQ(inf.prosta, 0);
    EXPECT_EQ(inf.solsta, 0);
    EXPECT_DOUBLE_EQ(inf.pfeasfac, sc.pf);
    EXPECT_DOUBLE_EQ(inf.dfeasfac, sc.df);
    EXPECT_DOUBLE_EQ(inf.gfeasfac, sc.gf);
    EXPECT_EQ(degree, sc.degree);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(h.x[j], v);
      EXPECT_EQ(h.s[j], v);
    }
    for (double e : h.xu) EXPECT_EQ(e, v);
    for (double e : h.su) EXPECT_EQ(e, v);
    for (double e : h.y) EXPECT_EQ(e, 0.0);
    for (double e : h.yu) EXPECT_EQ(e, 0.0);
    EXPECT_EQ(h.d.tau, v);
    EXPECT_EQ(h.d.kappa, v);
    EXPECT_EQ(inf.tau0, v);
    EXPECT_EQ(xfr, 0.0);
    EXPECT_EQ(sfr, 0.0);
    h.release();
  }

  /* cones and free columns: a quadratic and a rotated cone, two free
   * columns, one fixed column that is a quadratic head */
  for (double v : {1.0, 0.25}) {
    par.tolpsafe = v;
    handdat h;
    // Column 0 is bounded below, 1 and 2 are free, 3 to 9 belong to cones, and 10 is fixed and
    // heads the second quadratic cone.
    h.m = 1, h.n = 1 + 2 + 7 + 1, h.numblo = 1, h.numbfr = 2, h.numbfx = 1, h.numqcone = 2;
    h.cols.resize(h.n);
    for (int j = 0; j < 10; ++j) h.cols[j] = {{0, 1.0}};
    h.addcone({3, 4, 5});
    h.addcone({10, 6});
    h.addcone({7, 8, 9});
    h.numqcone = 2;
    h.build(mm);
    // Anything the start fails to write would remain 9.
    for (double &e : h.x) e = 9.0;
    for (double &e : h.s) e = 9.0;
    intpntinf inf{};
    double xfr = 0, sfr = 0, degree = 0;
    std::vector<double> work(1);
    intpnt_start(&par, &h.d, &inf, &xfr, &sfr, &degree, 1, work.data());
    // Two rotated heads of v / sqrt(2) give 2 r² = v², the same discriminant as a quadratic cone
    // with head v and zero tail.
    const double r = v * 0.7071067811865476;
    // Free columns and cone tails start at 0, and the fixed column 10 gets v because it is a head.
    const std::vector<double> want = {v, 0, 0, v, 0, 0, 0, r, r, 0, v};
    for (int j = 0; j < h.n; ++j) {
      EXPECT_EQ(h.x[j], want[j]) << j;
      EXPECT_EQ(h.s[j], want[j]) << j;
    }
    EXPECT_EQ(xfr, v);
    EXPECT_EQ(sfr, v);
    // One for the lower bound, one for the free cone, one for the pair tau and kappa, and three
    // for the cones.
    EXPECT_EQ(degree, 1 + 1 + 1 + 3);
    h.release();
  }
}

TEST(IntpntcoTerm, StatusRule) {
  intpntpar par;
  intpnt_setdefaults(&par);
  // All counts are 0 and the arrays null, so the data adds nothing to the tolerances; tau and
  // kappa are set case by case.
  intpntdat d{};
  auto base = [&]() {
    intpntinf inf{};
    inf.cgap0 = 1.0;
    return inf;
  };
  /* infeasibility first: cgap reduced, tau tiny against kappa */
  struct signcase {
    double cx, by;
    int prosta, solsta;
  };
  // Status 4 is expected when by exceeds both 0 and -cx, as in (-1, 2). Ties go to 5, as in (-2,
  // 2) and (0, 0), and so does (3, 0), where by is not positive.
  const signcase signs[] = {{0, 1, 4, 5},  {-1, 2, 4, 5}, {-2, 2, 5, 6},
                            {-2, 1, 5, 6}, {3, 0, 5, 6},  {0, 0, 5, 6}};
  for (const signcase &sc : signs)
    for (double near : {1.0, 100.0}) {
      intpntinf inf = base();
      d.tau = 1e-12, d.kappa = 1.0;
      inf.cgap = 1e-12;
      inf.cx = sc.cx, inf.by = sc.by;
      EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, near), 1);
      EXPECT_EQ(inf.prosta, sc.prosta) << sc.cx << " " << sc.by;
      EXPECT_EQ(inf.solsta, sc.solsta);
      /* the same through the second infeasibility test (cgap not below
       * tolmured cgap0 in the first, tau still small) */
      inf = base();
      d.tau = 1e-10, d.kappa = 1.0;
      inf.cgap = 1e-9;
      inf.cx = sc.cx, inf.by = sc.by;
      par.tolmured = 1e-8;
      EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, near), 1);
      EXPECT_EQ(inf.prosta, sc.prosta);
      // tolmured was changed for this call alone; the next pass starts from the defaults again.
      intpnt_setdefaults(&par);
    }
  /* infeasibility-first branch with a primal residual: nothing, whatever
   * near is */
  for (double near : {1.0, 100.0, 1e6}) {
    intpntinf inf = base();
    d.tau = 1e-12, d.kappa = 1.0;
    inf.cgap = 1e-12, inf.by = 1.0;
    // Twice the tolerance would pass if it were relaxed by 100, so the 0 at near = 100 shows that
    // near does not loosen this branch.
    inf.rpfeas = 2.0 * par.tolpfeas;
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, near), 0);
    EXPECT_EQ(inf.prosta, 0);
  }
  /* optimal only with near <= 1, near optimal only with near > 1 */
  {
    // A large tau against kappa points to a solution and not to a certificate.
    d.tau = 1.0, d.kappa = 1e-9;
    intpntinf inf = base();
    inf.cgap = 1e-9;
    inf.relgap = inf.relgap2 = 0.5 * par.tolrelgap;
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 1.0), 1);
    EXPECT_EQ(inf.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(inf.solsta, KRV_SOL_STA_OPTIMAL);
    inf = base();
    inf.relgap = inf.relgap2 = 0.5 * par.tolrelgap;
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 100.0), 1);
    EXPECT_EQ(inf.prosta, KRV_PRO_STA_NEAR_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(inf.solsta, KRV_SOL_STA_NEAR_OPTIMAL);
    /* relgap2 within the relaxed tolerance, relgap not within 1× */
    inf = base();
    inf.relgap = 50.0 * par.tolrelgap, inf.relgap2 = 50.0 * par.tolrelgap;
    // An undecided call is expected to leave inf usable, so the same object goes straight into the
    // relaxed call.
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 1.0), 0);
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 100.0), 1);
    EXPECT_EQ(inf.solsta, KRV_SOL_STA_NEAR_OPTIMAL);
    /* residuals relaxed by near */
    inf = base();
    inf.relgap = inf.relgap2 = 0.0;
    inf.rpfeas = 50.0 * par.tolpfeas;
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 1.0), 0);
    EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 100.0), 1);
  }
}

/* Relative residuals within the tolerances (normalized by a long row or
 * column) while (x, y, s)/tau misses the rows by more than
 * tolpfeas·(1 + max|b|, |bnd|) or the columns by more than
 * toldfeas·(1 + max|c|), both times tolnearrel for the near-optimal grade:
 * not that grade; at its edges that grade. */
TEST(IntpntcoTerm, OptimalAsksTheResidualOfTheSolution) {
  intpntpar par;
  intpnt_setdefaults(&par);
  par.tolpfeas = 1e-8;
  // The largest absolute value is 4 and sits in bnd, so the primal bound uses 1 + 4 and a rule
  // that looked at b alone would get 1 + 3.
  double b[2] = {1.0, -3.0}, bnd[2] = {0.5, 4.0};
  intpntdat d{};
  d.numcon = 2, d.b = b;
  d.numbup = 1, d.numbfx = 1, d.bnd = bnd;
  // The largest entry is negative, so the 1 + 7 needs the absolute value.
  double c[3] = {0.5, -7.0, 2.0};
  d.numvar = 3, d.c = c;
  par.toldfeas = 1e-9;
  // pfeas and dfeas belong to the iterate before division by tau, so the allowed residuals grow
  // with tau.
  d.tau = 2.0, d.kappa = 1e-12;
  /* the edges: tau·tolpfeas·(1 + 4), tau·toldfeas·(1 + 7) for the optimal
   * grade, tolnearrel times them for the near-optimal one; a case's
   * residuals are in units of its grade's edges */
  const double edge = 2.0 * 1e-8 * 5.0, dedge = 2.0 * 1e-9 * 8.0;
  struct pcase {
    double pfeas, dfeas;
    int want;
  };
  // The edge itself passes and a step of 1e-7 beyond it fails. Primal and dual are pushed over
  // separately, so each has to be tested on its own.
  for (const pcase &pc :
       {pcase{0.0, 0.0, 1}, pcase{1.0, 1.0, 1}, pcase{1.0000001, 0.0, 0},
        pcase{0.0, 1.0000001, 0}, pcase{0.5e6, 0.0, 0}, pcase{0.0, 2.5e3, 0}}) {
    for (double near : {1.0, 100.0}) {
      intpntinf inf{};
      inf.cgap0 = 1.0, inf.cgap = 1e-12;
      inf.pfeas = pc.pfeas * edge * near, inf.dfeas = pc.dfeas * dedge * near;
      // Far inside the relative tolerances, so only the bound on the solution's own residual can
      // refuse.
      inf.rpfeas = 1e-3 * par.tolpfeas, inf.rdfeas = 1e-3 * par.toldfeas;
      inf.relgap = inf.relgap2 = 0.0;
      EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, near), pc.want)
          << pc.pfeas << " " << pc.dfeas << " " << near;
      // An undecided call must leave solsta at 0.
      EXPECT_EQ(inf.solsta, pc.want ? (near > 1.0 ? KRV_SOL_STA_NEAR_OPTIMAL : KRV_SOL_STA_OPTIMAL)
                                    : 0);
    }
  }
  /* the bound of a larger relaxation factor is the factor's */
  intpntinf inf{};
  inf.cgap0 = 1.0, inf.cgap = 1e-12;
  inf.pfeas = 200.0 * edge, inf.dfeas = 200.0 * dedge;
  EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 200.0), 1);
  /* the optimal grade is not relaxed: residuals the near-optimal one
   * would take leave it undecided */
  inf = intpntinf{};
  inf.cgap0 = 1.0, inf.cgap = 1e-12;
  inf.rpfeas = 1e-3 * par.tolpfeas, inf.rdfeas = 1e-3 * par.toldfeas;
  // 50 edges is 5e-6, above the 1e-7 of the optimal grade and below the 1e-5 of the relaxed one.
  inf.pfeas = 50.0 * edge;
  EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 1.0), 0);
  EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 100.0), 1);
  /* infeasibility is decided as before: tau tiny, residual of x/tau huge */
  d.tau = 1e-12, d.kappa = 1.0;
  inf = intpntinf{};
  // pfeas / tau is 1000 here, far over the bound for a solution, and by = 1 with cx = 0 still has
  // to yield the primal infeasible status.
  inf.cgap0 = 1.0, inf.cgap = 1e-12, inf.by = 1.0, inf.pfeas = inf.dfeas = 1e-9;
  EXPECT_EQ(intpnt_chkterm(&par, &d, &inf, 1.0), 1);
  EXPECT_EQ(inf.prosta, KRV_PRO_STA_PRIM_INFEAS);
}

}  // namespace
