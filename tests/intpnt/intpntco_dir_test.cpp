/* Directions of the conic interior point against the linearized
 * homogeneous system formed densely in the test and solved by LAPACK, at
 * random interior iterates of problems with every column group and cone
 * class. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "homo/intpntco.h"
#include "homo/intpntco_dir.h"
#include "intpnt/intpnt_prob.h"
#include "math/symles.h"
#include "openmp/kopenmp.h"
#include "support/memman_fixture.h"

#ifdef KORVA_HAVE_LAPACK
// Checks the predictor and corrector directions by solving the same linear system a second,
// independent way and comparing the two answers. A problem from dirprob is run with a scripted
// loop in place of the main one, and the script overwrites the iterate with random interior
// values. Next come the scaling, the factorization, the split and the predictor, in that order
// because later steps read what earlier ones stored in iterstore. densesys writes out the full
// Newton system at that iterate, and densedir solves it with LAPACK. layout fixes the order of the
// unknowns and rowpack the order of the rows, so both must stay in step with densesys.
extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
                       double *b, const int *ldb, int *info);
#endif
// The weak attribute makes this address null when the linked BLAS does not define the symbol, so a
// caller has to test it before calling.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

using testalloc::MemmanFixture;
using vec = std::vector<double>;

/* Storage of one iteration's scaling, direction, tau column and
 * second-order terms. */
struct iterstore {
  // The vectors own the memory and the structs after them hold raw pointers into it. A copied
  // iterstore would have structs that still point at the original's vectors, and resizing a vector
  // after construction would leave its pointer dangling.
  vec d1, d2, d3, xqx, sqs, conegam, wvec;
  intpntscl scl{};
  vec dx, dxu, dy, dyu, ds, dsu;
  intpntdir dir{};
  vec tcdx, tcdxu, tcdy, tcdyu, aty, attcdy;
  intpnttcol tc{};
  vec corrx, corru;
  intpntcorr corr{};
  std::vector<int32_t> part;
  intpntsplit split{};
  vec z;
  double freeterm = 0.0;

  // Sizes follow the column groups: one d3, dxu and dsu entry per two-sided column, one dyu entry
  // per two-sided and then per fixed column. The free columns count as one more cone, so conegam
  // has numcone + 1 slots, the last for that cone. wvec holds the cone positions first, then that
  // cone's head, then its columns.
  explicit iterstore(const intpntdat *d) {
    const int n = d->numvar, m = d->numcon, nbup = d->numbup, nfx = d->numbfx;
    const int nc = d->numcone;
    d1.assign(n, 0), d2.assign(n, 0), d3.assign(nbup, 0), xqx.assign(nc, 0), sqs.assign(nc, 0);
    conegam.assign(nc + 1, 0), wvec.assign(nfx + d->numconevar + d->numbfr + 1, 0);
    scl.d1 = d1.data(), scl.d2 = d2.data(), scl.d3 = d3.data(), scl.xqx = xqx.data();
    scl.sqs = sqs.data(), scl.conegam = conegam.data(), scl.wvec = wvec.data();
    dx.assign(n, 0), dxu.assign(nbup, 0), dy.assign(m, 0), dyu.assign(nbup + nfx, 0);
    ds.assign(n, 0), dsu.assign(nbup, 0);
    dir.dx = dx.data(), dir.dxu = dxu.data(), dir.dy = dy.data(), dir.dyu = dyu.data();
    dir.ds = ds.data(), dir.dsu = dsu.data();
    tcdx.assign(n, 0), tcdxu.assign(nbup, 0), tcdy.assign(m, 0), tcdyu.assign(nbup + nfx, 0);
    aty.assign(n, 0), attcdy.assign(n, 0);
    tc.tcdx = tcdx.data(), tc.tcdxu = tcdxu.data(), tc.tcdy = tcdy.data();
    tc.tcdyu = tcdyu.data(), tc.aty = aty.data(), tc.attcdy = attcdy.data();
    corrx.assign(n, 0), corru.assign(nbup, 0);
    corr.corrx = corrx.data(), corr.corru = corru.data();
    part.assign(d->numblo, 0);
    split.part = part.data();
    z.assign(m, 0);
  }
};

/* The split of the nonnegative columns by x >= s. */
void makesplit(const intpntdat *d, intpntsplit *sp) {
  // The first nlo places of part take the lower-only columns as column numbers. The remaining
  // numbup places take the two-sided ones as indices i into their own group. With numblo 5 and
  // numbup 2, nlo is 3, places 0 to 2 hold columns and places 3 and 4 hold 0 or 1.
  const int nlo = d->numblo - d->numbup;
  int k = 0;
  for (int p = 0; p < nlo; ++p)
    if (d->x[d->bset[p]] >= d->s[d->bset[p]]) sp->part[k++] = d->bset[p];
  // l1 ends the x >= s run of the lower-only part. A tie x = s falls in this first run.
  sp->l1 = k;
  // The test is the exact negation of the first pass, so each column lands in one run and the part
  // stays a permutation even if a comparison is unordered.
  for (int p = 0; p < nlo; ++p)
    if (!(d->x[d->bset[p]] >= d->s[d->bset[p]])) sp->part[k++] = d->bset[p];
  for (int i = 0; i < d->numbup; ++i)
    if (d->x[d->bset[nlo + i]] >= d->s[d->bset[nlo + i]]) sp->part[k++] = i;
  // u1 counts from the start of the two-sided part, not from the start of part, hence the
  // subtraction of nlo.
  sp->u1 = k - nlo;
  for (int i = 0; i < d->numbup; ++i)
    if (!(d->x[d->bset[nlo + i]] >= d->s[d->bset[nlo + i]])) sp->part[k++] = i;
}

/* A random strictly interior iterate. */
void randiter(intpntdat *d, std::mt19937 &g, double *xfr, double *sfr) {
  std::uniform_real_distribution<double> u(0.3, 2.0), t(-1.0, 1.0);
  const int n = d->numvar;
  // Every column first gets a positive pair in [0.3, 2). Cone members and free columns are
  // overwritten further down, so these values last only for the nonnegative columns.
  for (int j = 0; j < n; ++j) d->x[j] = u(g), d->s[j] = u(g);
  for (int i = 0; i < d->numbup; ++i) d->xu[i] = u(g), d->su[i] = u(g);
  for (int i = 0; i < d->numcon; ++i) d->y[i] = t(g);
  for (int i = 0; i < d->numbup + d->numbfx; ++i) d->yu[i] = t(g);
  d->tau = u(g), d->kappa = u(g);
  /* one nonnegative pair tied, x = s */
  if (d->numblo > 0) d->s[d->bset[0]] = d->x[d->bset[0]];
  // x and s are made interior by the same recipe. This works because the quadratic cone and the
  // rotated cone are each their own dual.
  for (double *v : {d->x, d->s}) {
    for (int k = 0; k < d->numcone; ++k) {
      const int b = d->conebeg[k], e = d->coneend[k];
      const bool rot = k >= d->numqcone;
      double ss = 0.0;
      for (int p = b + (rot ? 2 : 1); p < e; ++p) {
        v[d->conesub[p]] = t(g);
        ss += v[d->conesub[p]] * v[d->conesub[p]];
      }
      if (rot) {
        v[d->conesub[b]] = u(g);
        // This gives 2·v0·v1 = ss + 2u > ss, so the point is strictly inside the rotated cone.
        // With v0 = 0.5, ss = 1 and u = 0.3 the second head is 0.8/0.5 = 1.6, and 2·0.5·1.6 = 1.6
        // exceeds 1.
        v[d->conesub[b + 1]] = (0.5 * ss + u(g)) / v[d->conesub[b]];
      } else {
        v[d->conesub[b]] = std::sqrt(ss) + u(g);
      }
    }
  }
  // The free columns may take either sign because they are the tail of one quadratic cone whose
  // heads, xfr and sfr, are not columns of the problem. Without free columns both sums stay zero
  // and the heads are just positive numbers.
  double sx = 0.0, ss = 0.0;
  for (int i = 0; i < d->numbfr; ++i) {
    const int j = d->bset[d->numblo + i];
    d->x[j] = t(g), d->s[j] = t(g);
    sx += d->x[j] * d->x[j], ss += d->s[j] * d->s[j];
  }
  *xfr = std::sqrt(sx) + u(g);
  *sfr = std::sqrt(ss) + u(g);
}

/* Evaluation and factorization at the iterate of d. */
void evalfactor(intpntpar *par, intpntdat *d, intpntinf *inf, iterstore *st, double *xfr,
                double *sfr, double degree) {
  const int n = d->numvar, m = d->numcon;
  vec work(std::max(d->numbup + m + d->numbfx, n) + 1);
  int hit = 0;
  intpnt_inititer(par, d, inf, degree, st->scl.xqx, st->scl.sqs, xfr, sfr, &st->scl.xqxfr,
                  &st->scl.sqsfr, &st->scl.thetafr, 1, st->scl.d1, st->scl.d2, st->scl.d3,
                  &st->scl.kaptau, st->scl.conegam, st->scl.wvec, 1, &st->scl.lpval, &hit,
                  (int)work.size(), work.data());
  ASSERT_EQ(hit, 0);
}

/* Dense cone matrices. */
using mat = std::vector<vec>;
mat eye(int k) {
  mat a(k, vec(k, 0.0));
  for (int i = 0; i < k; ++i) a[i][i] = 1.0;
  return a;
}
// Square matrices of equal size only: the size is taken from a and used for both factors.
mat mul(const mat &a, const mat &b) {
  const int k = (int)a.size();
  mat c(k, vec(k, 0.0));
  for (int i = 0; i < k; ++i)
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < k; ++j) c[i][j] += a[i][l] * b[l][j];
  return c;
}
vec mulv(const mat &a, const vec &x) {
  vec y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
  return y;
}
// J is diag(1, -1, ..., -1) for a quadratic cone. For a rotated one the leading block swaps the
// two heads, so x'Jx = 2·x0·x1 minus the squared tail. J is its own inverse in both cases.
mat jmat(int k, bool rot) {
  mat j(k, vec(k, 0.0));
  for (int i = 0; i < k; ++i) j[i][i] = -1.0;
  if (rot) {
    j[0][0] = j[1][1] = 0.0;
    j[0][1] = j[1][0] = 1.0;
  } else {
    j[0][0] = 1.0;
  }
  return j;
}
// T turns rotated coordinates into quadratic ones and is symmetric and its own inverse, so the
// same product maps back. Heads (1, 2) become (3c, -c) with c² = 1/2, and 4.5 - 0.5 = 4 = 2·1·2.
// For a quadratic cone it is the identity.
mat tmat(int k, bool rot) {
  mat t = eye(k);
  if (rot) {
    const double c = 0.7071067811865476;
    t[0][0] = t[0][1] = t[1][0] = c;
    t[1][1] = -c;
  }
  return t;
}
/* Q(wb) = [[wb_h, wb_r'], [wb_r, I + wb_r wb_r'/(1 + wb_h)]]. */
mat qmat(const vec &wb) {
  // For wb_h² - |wb_r|² = 1 this matrix satisfies QJQ = J, so its inverse is JQJ. With wb = (1.25,
  // 0.75) the lower entry is 1 + 0.5625/2.25 = 1.25, and flipping the signs of the off-diagonal
  // 0.75 gives the inverse.
  const int k = (int)wb.size();
  mat q = eye(k);
  q[0][0] = wb[0];
  for (int i = 1; i < k; ++i) {
    q[0][i] = q[i][0] = wb[i];
    for (int j = 1; j < k; ++j) q[i][j] += wb[i] * wb[j] / (1.0 + wb[0]);
  }
  return q;
}
/* W̄ of a cone with w, gamma. */
mat wbar(const vec &w, double gam, bool rot) {
  // Dividing by sqrt(2·gam) gives a vector of unit J-norm when w'Jw = 2·gam. The callers depend on
  // that norm, since they build the inverse as J·W̄·J instead of solving for it.
  const double om = std::sqrt(2.0 * gam);
  vec wb(w.size());
  for (size_t i = 0; i < w.size(); ++i) wb[i] = w[i] / om;
  if (!rot) return qmat(wb);
  const mat t = tmat((int)w.size(), true);
  return mul(t, mul(qmat(mulv(t, wb)), t));
}
/* Solves a small dense system by elimination with partial pivoting. */
vec smallsolve(mat a, vec b) {
  // Both arguments are taken by value, so elimination works on copies. Nothing tests for a zero
  // pivot: the matrix must be nonsingular.
  const int k = (int)b.size();
  for (int c = 0; c < k; ++c) {
    int p = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Swapping the row vectors moves whole rows, so the right side has to be swapped along with
    // them to keep the equations matched.
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < k; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < k; ++j) a[r][j] -= f * a[c][j];
      b[r] -= f * b[c];
    }
  }
  vec x(k);
  for (int r = k - 1; r >= 0; --r) {
    double s = b[r];
    for (int j = r + 1; j < k; ++j) s -= a[r][j] * x[j];
    x[r] = s / a[r][r];
  }
  return x;
}
/* c = W̄⁻¹ [T] Arw(ũ)⁻¹ corr with u = W̄⁻¹ x, ũ = [T] u. */
vec corrterm(const vec &x, const vec &corr, const vec &w, double gam, bool rot) {
  const int k = (int)x.size();
  const mat j = jmat(k, false), t = tmat(k, rot);
  /* W̄⁻¹ = J W̄ J with the quadratic J on the coordinates of T */
  const mat wb = wbar(w, gam, rot);
  // The inverse comes from sandwiching W̄ between two J of the cone's own kind. Using the
  // quadratic J on a rotated cone would be wrong here, because T has already been folded into wb.
  const mat jr = jmat(k, rot);
  const mat wbi = mul(jr, mul(wb, jr));
  // u is the scaled point in quadratic coordinates. For x strictly inside its cone u is too, which
  // makes the arrow matrix built from it positive definite and the small solve well posed.
  vec u = mulv(t, mulv(wbi, x));
  mat arw(k, vec(k, 0.0));
  for (int i = 0; i < k; ++i) arw[i][i] = u[0];
  for (int i = 1; i < k; ++i) arw[0][i] = arw[i][0] = u[i];
  (void)j;
  vec zz = smallsolve(arw, corr);
  // T is its own inverse, so applying it again returns the solution to the cone's own coordinates
  // before the last scaling.
  return mulv(wbi, mulv(t, zz));
}

/* Column positions of the unknowns in the dense system. */
struct layout {
  // f is 1 when there are free columns and 0 otherwise. The unknowns dxfr and dsfr exist only
  // then, and with f = 0 their offsets coincide with the next block, so they must not be used.
  int n, m, nbup, nfx, nfr, f;
  int dx, dxfr, dxu, dy, dyu, ds, dsfr, dsu, dtau, dkappa, size;
  explicit layout(const intpntdat *d)
      : n(d->numvar), m(d->numcon), nbup(d->numbup), nfx(d->numbfx), nfr(d->numbfr),
        f(d->numbfr > 0 ? 1 : 0) {
    // Offsets run on from one block to the next. With 43 columns, 4 rows, 2 two-sided, 11 fixed
    // and some free columns: dxu starts at 44, dy at 46, dyu at 50, ds at 63, dsfr at 106, dsu at
    // 107, dtau at 109, dkappa at 110, and the size is 111.
    dx = 0, dxfr = n, dxu = n + f, dy = dxu + nbup, dyu = dy + m, ds = dyu + nbup + nfx;
    dsfr = ds + n, dsu = dsfr + f, dtau = dsu + nbup, dkappa = dtau + 1, size = dkappa + 1;
  }
  vec pack(const intpntdir *dir) const {
    vec v(size, 0.0);
    for (int j = 0; j < n; ++j) v[dx + j] = dir->dx[j], v[ds + j] = dir->ds[j];
    if (f) v[dxfr] = dir->dxfr, v[dsfr] = dir->dsfr;
    for (int i = 0; i < nbup; ++i) v[dxu + i] = dir->dxu[i], v[dsu + i] = dir->dsu[i];
    for (int i = 0; i < m; ++i) v[dy + i] = dir->dy[i];
    for (int i = 0; i < nbup + nfx; ++i) v[dyu + i] = dir->dyu[i];
    v[dtau] = dir->dtau, v[dkappa] = dir->dkappa;
    return v;
  }
};

/* The linearized system of one direction, dense (column-major A, N by N),
 * and its right side for target, eta and the second-order terms (corr
 * NULL: none). */
void densesys(const intpntdat *d, const intpntinf *inf, const intpntscl *scl, double xfr,
              double sfr, double target, double eta, const intpntcorr *corr, vec &A, vec &rhs) {
  const layout L(d);
  const int N = L.size, n = L.n, m = L.m, nbup = L.nbup, nfx = L.nfx;
  A.assign((size_t)N * N, 0.0);
  rhs.assign(N, 0.0);
  int row = 0;
  // Column-major addressing, as LAPACK expects: entry (r, c) sits at c·N + r.
  auto at = [&](int r, int c) -> double & { return A[(size_t)c * N + r]; };
  const spmat *a = d->a;
  // bset lists the nonnegative columns first with the two-sided ones at their end, and the fixed
  // columns last. ub and fx point at those two runs.
  const int32_t *bset = d->bset, *ub = bset + d->numblo - nbup, *fx = bset + n - nfx;
  const double tau = d->tau, kappa = d->kappa;
  /* A dx - b dtau */
  for (int i = 0; i < m; ++i) {
    at(row + i, L.dtau) = -d->b[i];
    rhs[row + i] = -eta * tau * d->b[i];
  }
  // The columns add eta·A·x to the -eta·tau·b stored just before, so the right side of these rows
  // is eta times (A x - tau b). With eta = -1 a full step removes the residual; with eta = -0.7 it
  // removes 70 percent.
  for (int j = 0; j < n; ++j)
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) {
      at(row + a->sub[q], L.dx + j) += a->val[q];
      rhs[row + a->sub[q]] += eta * a->val[q] * d->x[j];
    }
  row += m;
  for (int i = 0; i < nbup; ++i, ++row) {
    const int j = ub[i];
    at(row, L.dx + j) = 1.0, at(row, L.dxu + i) = 1.0, at(row, L.dtau) = -d->bnd[i];
    rhs[row] = eta * (d->x[j] + d->xu[i] - tau * d->bnd[i]);
  }
  for (int k = 0; k < nfx; ++k, ++row) {
    // bnd holds the two-sided columns' upper bounds first and the fixed values after them, and yu
    // and dyu use the same order, so index k of a fixed column is shifted by nbup.
    const int j = fx[k];
    at(row, L.dx + j) = 1.0, at(row, L.dtau) = -d->bnd[nbup + k];
    rhs[row] = eta * (d->x[j] - tau * d->bnd[nbup + k]);
  }
  /* dual rows */
  for (int j = 0; j < n; ++j) {
    // Row j is column j of A times dy, plus ds_j, minus c_j·dtau. The two loops that follow add
    // dyu to the rows of the two-sided and fixed columns, which is why row moves on only after
    // them.
    const int r = row + j;
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) {
      at(r, L.dy + a->sub[q]) += a->val[q];
      rhs[r] += eta * a->val[q] * d->y[a->sub[q]];
    }
    at(r, L.ds + j) = 1.0, at(r, L.dtau) = -d->c[j];
    rhs[r] += eta * (d->s[j] - tau * d->c[j]);
  }
  for (int i = 0; i < nbup; ++i) {
    at(row + ub[i], L.dyu + i) += 1.0;
    rhs[row + ub[i]] += eta * d->yu[i];
  }
  for (int k = 0; k < nfx; ++k) {
    at(row + fx[k], L.dyu + nbup + k) += 1.0;
    rhs[row + fx[k]] += eta * d->yu[nbup + k];
  }
  row += n;
  // These rows tie each su to -yu, which is what lets dyu stand alone in the dual rows.
  for (int i = 0; i < nbup; ++i, ++row) {
    at(row, L.dsu + i) = 1.0, at(row, L.dyu + i) = 1.0;
    rhs[row] = eta * (d->su[i] + d->yu[i]);
  }
  // The free cone's dual head has no column in A, so its dual row asks only that sfr go to zero:
  // with eta = -1 the row reads dsfr = -sfr.
  if (L.f) {
    at(row, L.dsfr) = 1.0;
    rhs[row++] = eta * sfr;
  }
  /* gap */
  for (int j = 0; j < n; ++j) at(row, L.dx + j) = -d->c[j];
  for (int i = 0; i < m; ++i) at(row, L.dy + i) = d->b[i];
  for (int i = 0; i < nbup + nfx; ++i) at(row, L.dyu + i) = d->bnd[i];
  at(row, L.dkappa) = -1.0;
  rhs[row++] = eta * (inf->by - inf->cx - kappa);
  /* complementarity */
  for (int p = 0; p < d->numblo; ++p, ++row) {
    // Products are linearized as s·dx + x·ds = target - x·s - corr. With x = 2, s = 0.5, target
    // 0.3 and no correction the right side is -0.7.
    const int j = bset[p];
    at(row, L.dx + j) = d->s[j], at(row, L.ds + j) = d->x[j];
    rhs[row] = target - d->x[j] * d->s[j] - (corr ? corr->corrx[j] : 0.0);
  }
  for (int i = 0; i < nbup; ++i, ++row) {
    at(row, L.dxu + i) = d->su[i], at(row, L.dsu + i) = d->xu[i];
    rhs[row] = target - d->xu[i] * d->su[i] - (corr ? corr->corru[i] : 0.0);
  }
  at(row, L.dtau) = kappa, at(row, L.dkappa) = tau;
  rhs[row++] = target - tau * kappa - (corr ? corr->corrtk : 0.0);
  /* cones: ds + a (Jw w'J/gam - J) dx = -s + (target/xqx) J x - c */
  auto conerows = [&](const std::vector<int> &col, const vec &w, double gam, double ak,
                      double xq, bool rot, const vec &xk, const vec &sk, const vec *ck) {
    // An entry of -1 in col stands for the free cone's head, whose coefficients go to dxfr and
    // dsfr because it has no column number. The other positions go to dx and ds of their column.
    const int k = (int)col.size();
    const mat J = jmat(k, rot);
    const vec jw = mulv(J, w), jx = mulv(J, xk);
    for (int p = 0; p < k; ++p) {
      const int r = row + p;
      for (int q = 0; q < k; ++q) {
        const double h = ak * (jw[p] * jw[q] / gam - J[p][q]);
        if (col[q] >= 0) at(r, L.dx + col[q]) += h;
        else at(r, L.dxfr) += h;
      }
      if (col[p] >= 0) at(r, L.ds + col[p]) = 1.0;
      else at(r, L.dsfr) = 1.0;
      // This term is taken off already scaled: corrterm has turned the raw correction into the
      // units of ds, unlike the pairs, where corr is subtracted as it stands.
      rhs[r] = -sk[p] + target / xq * jx[p] - (ck ? (*ck)[p] : 0.0);
    }
    row += k;
  };
  for (int k = 0; k < d->numcone; ++k) {
    const int b = d->conebeg[k], e = d->coneend[k];
    std::vector<int> col;
    vec w, xk, sk, cr;
    for (int p = b; p < e; ++p) {
      col.push_back(d->conesub[p]);
      // wvec is indexed by the position p in conesub, whereas x, s and corrx are indexed by
      // column, so the two must not be mixed.
      w.push_back(scl->wvec[p]);
      xk.push_back(d->x[d->conesub[p]]), sk.push_back(d->s[d->conesub[p]]);
      if (corr) cr.push_back(corr->corrx[d->conesub[p]]);
    }
    const bool rot = k >= d->numqcone;
    vec ck;
    if (corr) ck = corrterm(xk, cr, w, scl->conegam[k], rot);
    conerows(col, w, scl->conegam[k], std::sqrt(scl->sqs[k] / scl->xqx[k]), scl->xqx[k], rot, xk,
             sk, corr ? &ck : nullptr);
  }
  if (L.f) {
    std::vector<int> col{-1};
    // The free cone's part of wvec starts behind all positions of the listed cones, with its head
    // at w0 and its columns after it in bset order.
    const int w0 = d->numbfx + d->numconevar;
    vec w{scl->wvec[w0]}, xk{xfr}, sk{sfr}, cr{corr ? corr->corrfr : 0.0};
    for (int i = 0; i < d->numbfr; ++i) {
      const int j = bset[d->numblo + i];
      col.push_back(j);
      w.push_back(scl->wvec[w0 + 1 + i]);
      xk.push_back(d->x[j]), sk.push_back(d->s[j]);
      cr.push_back(corr ? corr->corrx[j] : 0.0);
    }
    vec ck;
    if (corr) ck = corrterm(xk, cr, w, scl->conegam[d->numcone], false);
    conerows(col, w, scl->conegam[d->numcone], std::sqrt(scl->sqsfr / scl->xqxfr), scl->xqxfr,
             false, xk, sk, corr ? &ck : nullptr);
  }
  // The system is square because the fixed columns are cone members in these problems: each gets
  // its fixing row, its dual row and a place in a cone's rows. A fixed column outside the cones
  // would leave the system one row short.
  EXPECT_EQ(row, N);
}

vec densedir(const intpntdat *d, const intpntinf *inf, const intpntscl *scl, double xfr,
             double sfr, double target, double eta, const intpntcorr *corr) {
  // densesys fills a fresh A each time. The solver overwrites it with its factors and puts the
  // solution in rhs, which is then returned, so a caller that needs the matrix has to call
  // densesys itself.
  vec A, rhs;
  densesys(d, inf, scl, xfr, sfr, target, eta, corr, A, rhs);
  int N = (int)rhs.size();
#ifdef KORVA_HAVE_LAPACK
  std::vector<int> ipiv(N);
  int one = 1, info = 0;
  dgesv_(&N, &one, A.data(), &N, ipiv.data(), rhs.data(), &N, &info);
  EXPECT_EQ(info, 0);
#endif
  return rhs;
}

// Largest difference over the largest entry of b, floored at 1, so for small reference values it
// is an absolute error: 3 against 2 gives 0.5, while 0.02 against 0.01 gives 0.01.
double relerr(const vec &a, const vec &b) {
  double e = 0.0, s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    e = std::max(e, std::fabs(a[i] - b[i]));
    s = std::max(s, std::fabs(b[i]));
  }
  return e / std::max(1.0, s);
}

/* A right side or residual held by rows (intpntco_dir.h) in the dense
 * system's row order. */
vec rowpack(const intpntdat *d, const intpntdir *r) {
  // In a right side the fields name rows, not unknowns: dy holds the A rows, dyu the bound and
  // fixing rows, dx the dual rows, dxu the su + yu rows and dtau the gap row. ds, dsu and dkappa
  // hold the complementarity rows. The push order has to match densesys row for row.
  const int n = d->numvar, m = d->numcon, nbup = d->numbup, nfx = d->numbfx;
  vec v;
  for (int i = 0; i < m; ++i) v.push_back(r->dy[i]);
  for (int i = 0; i < nbup + nfx; ++i) v.push_back(r->dyu[i]);
  for (int j = 0; j < n; ++j) v.push_back(r->dx[j]);
  for (int i = 0; i < nbup; ++i) v.push_back(r->dxu[i]);
  if (d->numbfr > 0) v.push_back(r->dxfr);
  v.push_back(r->dtau);
  for (int p = 0; p < d->numblo; ++p) v.push_back(r->ds[d->bset[p]]);
  for (int i = 0; i < nbup; ++i) v.push_back(r->dsu[i]);
  v.push_back(r->dkappa);
  for (int k = 0; k < d->numcone; ++k)
    for (int p = d->conebeg[k]; p < d->coneend[k]; ++p) v.push_back(r->ds[d->conesub[p]]);
  if (d->numbfr > 0) {
    v.push_back(r->dsfr);
    for (int i = 0; i < d->numbfr; ++i) v.push_back(r->ds[d->bset[d->numblo + i]]);
  }
  return v;
}

/* Work of the solves and of the direction routines. */
struct solvework {
  std::vector<int32_t> iw;
  vec rw;
  // The sizes are asked from symles and then enlarged for the direction routines. The extra
  // element keeps both vectors nonempty whatever symles returns.
  solvework(const intpntdat *d) {
    int iws = 0, rws = 0;
    symles_getwsze(d->symles, &iws, &rws);
    iw.assign(iws + 1, 0);
    rw.assign(rws + 2 * ((size_t)d->numcon + d->numvar) + d->numvar + 7 * d->numcone +
                  2 * d->numbup + d->numbfx + 1,
              0.0);
  }
};

/* Scaling, factor, split and predictor at the iterate of d. */
void predictor(intpntpar *par, intpntdat *d, intpntinf *inf, iterstore *st, solvework *w,
               double *xfr, double *sfr, double degree) {
  // The order is fixed by the data: the evaluation fills d1 and d2, the factorization reads them,
  // the solves need the factor, and initsearch reads the freeterm and z that initfree left.
  evalfactor(par, d, inf, st, xfr, sfr, degree);
  const int liw = (int)w->iw.size(), lrw = (int)w->rw.size();
  ASSERT_EQ(symles_numericalfactor(d->symles, d->varkind, st->scl.d1, st->scl.d2, d->htcoef,
                                   d->ht, d->htt, d->ht2coef, d->hthead, d->ht2, d->a, d->at, liw,
                                   w->iw.data(), lrw, w->rw.data()),
            0);
  makesplit(d, &st->split);
  ASSERT_EQ(intpnt_initfree(d, &st->scl, &st->freeterm, st->z.data(), liw, w->iw.data(), lrw,
                            w->rw.data()),
            0);
  ASSERT_EQ(intpnt_initsearch(d, inf, &st->split, &st->scl, *xfr, *sfr, st->freeterm,
                              st->z.data(), &st->tc, &st->dir, liw, w->iw.data(), lrw,
                              w->rw.data()),
            0);
}

/* The checks of one iterate: predictor, then corrector without and with
 * second-order terms, each against its dense system; *done counts. */
void checkdirections(intpntpar *par, intpntdat *d, intpntinf *inf, unsigned seed, int *done,
                     bool shortwork) {
  std::mt19937 g(seed);
  iterstore st(d);
  double xfr = 0.0, sfr = 0.0;
  randiter(d, g, &xfr, &sfr);
  // One unit for each complementarity: (tau, kappa), each lower and upper pair, each cone, and the
  // free cone if there is one. With 5 nonnegative columns, 2 of them two-sided, 10 cones and free
  // columns this is 1 + 5 + 2 + 10 + 1 = 19.
  const double degree = 1.0 + d->numblo + d->numbup + d->numcone + (d->numbfr > 0 ? 1 : 0);
  solvework w(d);
  const int liw = (int)w.iw.size(), lrw = (int)w.rw.size();
  predictor(par, d, inf, &st, &w, &xfr, &sfr, degree);
  // A failed ASSERT in a helper returns only from that helper, so the caller has to look for it
  // before using a direction that may not exist.
  if (::testing::Test::HasFatalFailure()) return;
  const layout L(d);
  // The predictor aims at zero complementarity and removes the whole residual, hence target 0 and
  // eta -1.
  vec ref = densedir(d, inf, &st.scl, xfr, sfr, 0.0, -1.0, nullptr);
  EXPECT_LE(relerr(L.pack(&st.dir), ref), 1e-9) << "predictor";
  double pres = 0, dres = 0, gres = 0;
  intpnt_improvesearch(par, d, inf, 0.0, 0.0, -1.0, 0, xfr, sfr, &st.dir, &pres, &dres, &gres,
                       lrw, w.rw.data());
  // rn is the squared length of the reference direction, so a bound of 1e-20 on that scale
  // corresponds to about 1e-10 in unsquared terms.
  double rn = 0.0;
  for (double v : ref) rn += v * v;
  EXPECT_LE(pres + dres + gres, 1e-20 * (1.0 + rn));

  /* second-order terms: per cone the Jordan product of W̄⁻¹dx and W̄ds (in
   * the coordinates of T on a rotated cone), dx ds on the pairs */
  {
    // Copying the struct saves only its scalars, such as dtau and dxfr; its vector members still
    // point into st. The vectors needed later are therefore copied separately on the next line.
    const intpntdir pred = st.dir;
    const vec dx0 = st.dx, ds0 = st.ds;
    intpnt_secorder(d, &st.scl, &st.dir, &st.corr);
    for (int p = 0; p < d->numblo; ++p) {
      const int j = d->bset[p];
      EXPECT_DOUBLE_EQ(st.corrx[j], dx0[j] * ds0[j]);
    }
    for (int i = 0; i < d->numbup; ++i) EXPECT_DOUBLE_EQ(st.corru[i], st.dxu[i] * st.dsu[i]);
    EXPECT_DOUBLE_EQ(st.corr.corrtk, pred.dtau * pred.dkappa);
    // hx and hs stand in for the entries of dx and ds where col is -1, the free cone's head.
    // Listed cones have no such entry and pass 0.
    auto jordan = [&](const std::vector<int> &col, const vec &w, double gam, bool rot,
                      double hx, double hs, const vec &cref, double tol) {
      const int k = (int)col.size();
      vec xk(k), sk(k);
      for (int p = 0; p < k; ++p) {
        xk[p] = col[p] >= 0 ? dx0[col[p]] : hx;
        sk[p] = col[p] >= 0 ? ds0[col[p]] : hs;
      }
      const mat wb = wbar(w, gam, rot), jr = jmat(k, rot), t = tmat(k, rot);
      // u is the scaled dx and v the inversely scaled ds, both turned to quadratic coordinates so
      // that one product formula serves both cone kinds.
      const vec u = mulv(t, mulv(mul(jr, mul(wb, jr)), xk)), v = mulv(t, mulv(wb, sk));
      double h = 0.0;
      for (int p = 0; p < k; ++p) h += u[p] * v[p];
      EXPECT_NEAR(cref[0], h, tol);
      // The head of the product is u'v and the other entries are u0·vp + v0·up. For u = (2, 1) and
      // v = (3, 1) that is (7, 5).
      for (int p = 1; p < k; ++p) EXPECT_NEAR(cref[p], u[0] * v[p] + v[0] * u[p], tol);
    };
    for (int k = 0; k < d->numcone; ++k) {
      std::vector<int> col;
      vec w, cr;
      for (int p = d->conebeg[k]; p < d->coneend[k]; ++p) {
        col.push_back(d->conesub[p]);
        w.push_back(st.scl.wvec[p]);
        cr.push_back(st.corrx[d->conesub[p]]);
      }
      jordan(col, w, st.scl.conegam[k], k >= d->numqcone, 0, 0, cr, 1e-11);
    }
    if (d->numbfr > 0) {
      const int w0 = d->numbfx + d->numconevar;
      std::vector<int> col{-1};
      vec w{st.scl.wvec[w0]}, cr{st.corr.corrfr};
      for (int i = 0; i < d->numbfr; ++i) {
        col.push_back(d->bset[d->numblo + i]);
        w.push_back(st.scl.wvec[w0 + 1 + i]);
        cr.push_back(st.corrx[d->bset[d->numblo + i]]);
      }
      jordan(col, w, st.scl.conegam[d->numcone], false, pred.dxfr, pred.dsfr, cr, 1e-11);
    }
  }

  /* the corrector with random second-order terms */
  std::uniform_real_distribution<double> t(-0.3, 0.3);
  for (int usecorr = 0; usecorr <= 1; ++usecorr) {
    // gamma 0.3 keeps 30 percent of the average complementarity as target and gives eta = -0.7, so
    // 70 percent of the residual is removed.
    const double gamma = 0.3, target = gamma * inf->cgap / degree, eta = gamma - 1.0;
    // Overwrites the terms from intpnt_secorder. The pass with usecorr 1 runs last, so its random
    // terms stay in st.corr and are the ones the blocks below use.
    for (auto &v : st.corrx) v = usecorr ? t(g) : 0.0;
    for (auto &v : st.corru) v = usecorr ? t(g) : 0.0;
    st.corr.corrfr = usecorr && d->numbfr ? t(g) : 0.0;
    st.corr.corrtk = usecorr ? t(g) : 0.0;
    ASSERT_EQ(intpnt_formsearch(d, inf, target, eta, usecorr, &st.split, &st.scl, xfr, sfr,
                                st.freeterm, st.z.data(), &st.corr, &st.tc, &st.dir, liw,
                                w.iw.data(), lrw, w.rw.data()),
              0);
    vec r2 = densedir(d, inf, &st.scl, xfr, sfr, target, eta, usecorr ? &st.corr : nullptr);
    EXPECT_LE(relerr(L.pack(&st.dir), r2), 1e-9) << "corrector, usecorr " << usecorr;
    intpnt_improvesearch(par, d, inf, target, gamma, eta, usecorr, xfr, sfr, &st.dir, &pres,
                         &dres, &gres, lrw, w.rw.data());
    rn = 0.0;
    for (double v : r2) rn += v * v;
    EXPECT_LE(pres + dres + gres, 1e-20 * (1.0 + rn));
  }

  /* the whole system for any right side, and the refinement of a
   * direction that misses its rows, judged by the dense system */
  {
    const double gamma = 0.3, target = gamma * inf->cgap / degree, eta = gamma - 1.0;
    vec A, rhs;
    // This copy of A is not factorized and can serve for products in the rest of the block.
    densesys(d, inf, &st.scl, xfr, sfr, target, eta, &st.corr, A, rhs);
    const int N = L.size;
    auto mulA = [&](const intpntdir *v) {
      const vec p = L.pack(v);
      vec out(N, 0.0);
      for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r) out[r] += A[(size_t)c * N + r] * p[c];
      return out;
    };
    // A direction can also live in one flat buffer of this length, with intpnt_dirview setting a
    // struct over it. Five are needed: right side, its second part MG, solution, residual and
    // trial direction.
    const size_t len = (size_t)intpnt_dirlen(d);
    vec rb(len), mb(len), db(len), eb(len), zb(len);
    intpntdir R, MG, D, E, Z;
    intpnt_dirview(d, rb.data(), &R);
    intpnt_dirview(d, mb.data(), &MG);
    intpnt_dirview(d, db.data(), &D);
    intpnt_dirview(d, eb.data(), &E);
    intpnt_dirview(d, zb.data(), &Z);
    // The refinement needs its own space besides that of the solves, so its work vector is the sum
    // of both.
    vec rw2((size_t)intpnt_refinework(d) + w.rw.size());
    const int lrw2 = (int)rw2.size();
    intpnt_newtonrhs(d, inf, &st.scl, target, eta, &st.corr, xfr, sfr, &R, &MG, lrw2, rw2.data());
    EXPECT_LE(relerr(rowpack(d, &R), rhs), 1e-13) << "right side";
    ASSERT_EQ(intpnt_newtonsolve(d, &st.split, &st.scl, st.freeterm, st.z.data(), &st.tc, &R, &D,
                                 liw, w.iw.data(), lrw2, rw2.data()),
              0);
    const vec sol = densedir(d, inf, &st.scl, xfr, sfr, target, eta, &st.corr);
    EXPECT_LE(relerr(L.pack(&D), sol), 1e-9) << "solve of the corrector's right side";

    /* a random right side: N d = r in the dense system */
    for (double &v : rb) v = t(g);
    intpnt_dirview(d, rb.data(), &R);
    // There is no reference solution for an arbitrary right side, so the answer is multiplied back
    // through the dense matrix and compared with the rows it was to meet.
    ASSERT_EQ(intpnt_newtonsolve(d, &st.split, &st.scl, st.freeterm, st.z.data(), &st.tc, &R, &D,
                                 liw, w.iw.data(), lrw2, rw2.data()),
              0);
    EXPECT_LE(relerr(mulA(&D), rowpack(d, &R)), 1e-10) << "random right side";

    /* the residual of a random direction: e = r - N z */
    for (double &v : zb) v = t(g);
    intpnt_dirview(d, zb.data(), &Z);
    for (double &v : mb) v = 0.0;
    intpnt_dirview(d, mb.data(), &MG);
    const double om = intpnt_newtonresid(d, &st.scl, &R, &MG, &Z, &E);
    // The expected residual is built from the dense matrix, so an error in the rows of the routine
    // cannot cancel itself out.
    vec ez = rowpack(d, &R);
    const vec nz = mulA(&Z);
    for (int r = 0; r < N; ++r) ez[r] -= nz[r];
    EXPECT_LE(relerr(rowpack(d, &E), ez), 1e-13) << "residual";
    // A random direction does not solve the system, so the returned measure has to be clearly away
    // from zero; a routine that always reported a tiny value would otherwise go unnoticed.
    EXPECT_GT(om, 1e-3);

    /* the corrector moved off its system by 1e-6: refined, it meets the
     * rows again; one that holds stays as it is, bit for bit */
    intpnt_newtonrhs(d, inf, &st.scl, target, eta, &st.corr, xfr, sfr, &R, &MG, lrw2, rw2.data());
    ASSERT_EQ(intpnt_formsearch(d, inf, target, eta, 1, &st.split, &st.scl, xfr, sfr, st.freeterm,
                                st.z.data(), &st.corr, &st.tc, &st.dir, liw, w.iw.data(), lrw,
                                w.rw.data()),
              0);
    const vec held = L.pack(&st.dir);
    ASSERT_EQ(intpnt_refinesearch(par, d, inf, target, eta, 1, &st.split, &st.scl, xfr, sfr,
                                  st.freeterm, st.z.data(), &st.corr, &st.tc, &st.dir, liw,
                                  w.iw.data(), lrw2, rw2.data()),
              0);
    // Compared for exact equality, not within a tolerance: refinement must leave an accurate
    // direction untouched rather than rewrite it with equally good but different digits.
    EXPECT_EQ(L.pack(&st.dir), held) << "a direction that holds";
    for (vec *v : {&st.dx, &st.dxu, &st.dy, &st.dyu, &st.ds, &st.dsu})
      for (double &x : *v) x += 1e-6 * t(g);
    // These scalars are members of the struct and not part of the vectors moved above, so they are
    // shifted on their own. The free cone's two follow only if that cone exists.
    st.dir.dtau += 1e-6 * t(g);
    st.dir.dkappa += 1e-6 * t(g);
    if (d->numbfr > 0) st.dir.dxfr += 1e-6 * t(g), st.dir.dsfr += 1e-6 * t(g);
    // Confirms that the shift can be seen in the rows. Without it the checks after the refinement
    // could pass on a direction that had never been off.
    EXPECT_GT(relerr(mulA(&st.dir), rhs), 1e-8) << "the moved direction";
    ASSERT_EQ(intpnt_refinesearch(par, d, inf, target, eta, 1, &st.split, &st.scl, xfr, sfr,
                                  st.freeterm, st.z.data(), &st.corr, &st.tc, &st.dir, liw,
                                  w.iw.data(), lrw2, rw2.data()),
              0);
    EXPECT_LE(relerr(mulA(&st.dir), rhs), 1e-12) << "refined";
    EXPECT_LE(relerr(L.pack(&st.dir), sol), 1e-9) << "refined";
  }

  /* the tau ratio's guard: pi + kappa below 1e-14 tau keeps tau */
  {
    const double target = 0.1, ctk = st.corr.corrtk;
    // A copy, so that the altered pi does not reach st.tc. With this value pi + kappa is about
    // 0.5e-14·tau, just under the guard's threshold.
    intpnttcol tc2 = st.tc;
    tc2.pi = -d->kappa + 0.5e-14 * d->tau;
    ASSERT_EQ(intpnt_formsearch(d, inf, target, -0.9, 1, &st.split, &st.scl, xfr, sfr,
                                st.freeterm, st.z.data(), &st.corr, &tc2, &st.dir, liw,
                                w.iw.data(), lrw, w.rw.data()),
              0);
    EXPECT_EQ(st.dir.dtau, 0.0);
    // With dtau = 0 the pair's row leaves tau·dkappa = target - tau·kappa - corrtk. For tau 1,
    // kappa 0.5, target 0.1 and no correction, dkappa is -0.4.
    EXPECT_DOUBLE_EQ(st.dir.dkappa, (target - ctk) / d->tau - d->kappa);
  }

  if (shortwork) {
    /* a solve short of the work of its second thread: its answer comes
     * back */
    const int m = d->numcon, n = d->numvar;
    // The work length passed below is 2·(m + n), too little once two threads share the solve, and
    // the test wants a nonzero return code instead of a direction. The thread count goes back to 1
    // afterwards.
    ASSERT_EQ(kopenmp_setnumthreads(2), 2);
    EXPECT_NE(intpnt_initsearch(d, inf, &st.split, &st.scl, xfr, sfr, st.freeterm, st.z.data(),
                                &st.tc, &st.dir, liw, w.iw.data(), 2 * (m + n), w.rw.data()),
              0);
    // Skipped without free columns, where a short work length need not make this call fail.
    if (d->numbfr > 0) {
      EXPECT_NE(intpnt_initfree(d, &st.scl, &st.freeterm, st.z.data(), liw, w.iw.data(), 2 * m,
                                w.rw.data()),
                0);
    }
    kopenmp_setnumthreads(1);
  }
  // An ASSERT that fails above returns before this line, so the count also shows that the whole
  // sequence ran.
  ++*done;
}

/* Σ x ds + s dx over every pair and cone, the free cone and (tau,
 * kappa), and the complementarity x's + xu'su + xfr sfr + tau kappa. */
void compsums(const intpntdat *d, const intpntdir *v, double xfr, double sfr, double *lin,
              double *gap) {
  // Plain inner products serve for pairs and both cone kinds alike. The free cone's heads and
  // (tau, kappa) are added here because the loops over columns do not reach them.
  double l = xfr * v->dsfr + sfr * v->dxfr + d->tau * v->dkappa + d->kappa * v->dtau;
  double c = xfr * sfr + d->tau * d->kappa;
  for (int j = 0; j < d->numvar; ++j) {
    l += d->x[j] * v->ds[j] + d->s[j] * v->dx[j];
    c += d->x[j] * d->s[j];
  }
  for (int i = 0; i < d->numbup; ++i) {
    l += d->xu[i] * v->dsu[i] + d->su[i] * v->dxu[i];
    c += d->xu[i] * d->su[i];
  }
  *lin = l;
  *gap = c;
}

/* Near the end of a run a cone's primal side sits close to the cone's
 * boundary and its scaling is ill-conditioned.  The directions' summed
 * complementarity rows give Σ x ds + s dx = -gap + target·degree (each
 * pair, cone, the free cone and (tau, kappa) contributes its target), a
 * sum over the whole direction that the dual slacks of the fixed cone
 * members enter through their fixing rows. */
void checknearedge(intpntpar *par, intpntdat *d, intpntinf *inf, unsigned seed, double edge) {
  std::mt19937 g(seed);
  iterstore st(d);
  double xfr = 0.0, sfr = 0.0;
  randiter(d, g, &xfr, &sfr);
  /* x on every cone within edge of its boundary (relative to the head) */
  for (int k = 0; k < d->numcone; ++k) {
    // Only one head of x is moved; the tail, the other rotated head and the whole of s keep their
    // random interior values. A quadratic cone ends with x'Jx near 2·edge·ss and a rotated one
    // with edge·ss, so 1e-8 with ss = 1 leaves about 2e-8 and 1e-8.
    const int b = d->conebeg[k], e = d->coneend[k];
    const bool rot = k >= d->numqcone;
    double ss = 0.0;
    for (int p = b + (rot ? 2 : 1); p < e; ++p) ss += d->x[d->conesub[p]] * d->x[d->conesub[p]];
    if (rot)
      d->x[d->conesub[b + 1]] = 0.5 * ss * (1.0 + edge) / d->x[d->conesub[b]];
    else
      d->x[d->conesub[b]] = std::sqrt(ss) * (1.0 + edge);
  }
  const double degree = 1.0 + d->numblo + d->numbup + d->numcone + (d->numbfr > 0 ? 1 : 0);
  solvework w(d);
  const int liw = (int)w.iw.size(), lrw = (int)w.rw.size();
  predictor(par, d, inf, &st, &w, &xfr, &sfr, degree);
  if (::testing::Test::HasFatalFailure()) return;
  double lin = 0.0, gap = 0.0;
  compsums(d, &st.dir, xfr, sfr, &lin, &gap);
  // The target is 0 here, so the sum must be -gap. The tolerance is relative to gap, the natural
  // size of that sum.
  EXPECT_LE(std::fabs(lin + gap), 1e-9 * gap) << "predictor: " << lin << " vs " << -gap;
  for (double gamma : {0.1, 0.5}) {
    // Target times degree is gamma·gap, so the expected sum is (gamma - 1)·gap, for example
    // -0.9·gap at gamma 0.1.
    const double target = gamma * gap / degree, eta = gamma - 1.0;
    ASSERT_EQ(intpnt_formsearch(d, inf, target, eta, 0, &st.split, &st.scl, xfr, sfr,
                                st.freeterm, st.z.data(), &st.corr, &st.tc, &st.dir, liw,
                                w.iw.data(), lrw, w.rw.data()),
              0);
    compsums(d, &st.dir, xfr, sfr, &lin, &gap);
    EXPECT_LE(std::fabs(lin + gap - target * degree), 1e-9 * gap)
        << "corrector, gamma " << gamma << ": " << lin << " vs " << target * degree - gap;
  }
}

/* A problem with lower-only, two-sided, free and fixed columns and the
 * cones of classes (whichever of) Q0–R5. */
handprob dirprob(unsigned seed, bool cones, bool freecols) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  handprob p;
  const int nlo = 3, nup = 2, nfr = freecols ? 2 : 0;
  std::vector<std::vector<int>> cmem;
  std::vector<int> ctype;
  // Columns are numbered in group order: lower-only, two-sided, free, then the cone members that
  // are not fixed. The fixed ones come last, as the identity bset requires.
  int next = nlo + nup + nfr;
  std::vector<int> fixedcols;
  int nfix = 0;
  if (cones) {
    /* members: -1 a fixed member */
    const std::vector<std::pair<int, std::vector<int>>> shapes = {
        {1, {0, 0, 0}},       /* Q0 */
        {1, {-1, 0, 0}},      /* Q1 */
        {1, {-1, 0, 0, -1}},  /* Q2 */
        {1, {0, 0, -1}},      /* Q3 */
        {2, {0, 0, 0, 0}},    /* R0 */
        {2, {-1, 0, 0}},      /* R1 */
        {2, {-1, 0, 0, -1}},  /* R2 */
        {2, {0, 0, 0, -1}},   /* R3 */
        {2, {-1, -2, 0, 0}},  /* R4: the other head's column empty */
        {2, {-1, -2, 0, -1}}, /* R5 */
    };
    for (auto &[ty, sh] : shapes) {
      std::vector<int> mem;
      // A member whose column is to stay empty keeps its number in coded form: -2 - next, undone
      // later by -2 - v. Number 27 is stored as -29 and comes back as 27, and the result cannot be
      // mistaken for the -1 of a fixed member.
      for (int v : sh) mem.push_back(v == -1 ? -1 : (v == -2 ? -2 - (next++) : next++));
      cmem.push_back(mem);
      ctype.push_back(ty);
      for (int v : sh) nfix += v == -1;
    }
  }
  const int n = next + nfix, m = 4;
  p.resize(m, n, nfix);
  p.numblo = nlo + nup;
  p.numbup = nup;
  p.numbfr = nfr;
  // A second pass is needed because the fixed columns start at the final value of next, known only
  // once the shapes have been walked. With free columns next ends at 32, and the 11 fixed members
  // become 32 to 42.
  int fcur = next;
  std::vector<int> emptycols;
  for (size_t k = 0; k < cmem.size(); ++k) {
    std::vector<int> mem;
    for (int v : cmem[k]) {
      if (v == -1) {
        mem.push_back(fcur++);
      } else if (v <= -2) {
        mem.push_back(-2 - v);
        emptycols.push_back(-2 - v);
      } else {
        mem.push_back(v);
      }
    }
    p.addcone(ctype[k], mem);
  }
  // Only columns below next get entries, so the fixed columns stay empty in A. Each filled column
  // has row j % m among its entries, with 2 added to a value in [-1, 1) so that it cannot be zero.
  for (int j = 0; j < next; ++j) {
    if (std::find(emptycols.begin(), emptycols.end(), j) != emptycols.end()) continue;
    for (int i = 0; i < m; ++i)
      if ((i + j) % 3 != 0 || i == j % m) p.cols[j].push_back({i, u(g) + (i == j % m ? 2.0 : 0.0)});
  }
  for (int i = 0; i < m; ++i) p.b[i] = u(g);
  for (int j = 0; j < n; ++j) p.c[j] = u(g);
  p.bnd.assign(nup + nfix, 0.0);
  // Two-sided columns get an upper bound of at least 1, while the fixed values after them may have
  // either sign.
  for (int i = 0; i < nup; ++i) p.bnd[i] = 1.0 + std::fabs(u(g));
  for (int k = 0; k < nfix; ++k) p.bnd[nup + k] = u(g);
  p.bset.resize(n);
  for (int j = 0; j < n; ++j) p.bset[j] = j;
  return p;
}

class IntpntDirections : public MemmanFixture {
 protected:
  void runcase(bool cones, bool freecols, unsigned seeds, bool shortwork = false,
               bool nearedge = false) {
    /* the dense solves are small: no team of BLAS threads */
    if (openblas_set_num_threads) openblas_set_num_threads(1);
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      SCOPED_TRACE(seed);
      handprob p = dirprob(seed, cones, freecols);
      p.build(mm);
      int done = 0;
      // The script captures locals of this loop by reference, so it is cleared after the run,
      // before those locals go out of scope.
      loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
        if (nearedge) {
          // Each edge starts again from the same seed, so the three runs differ only in how close
          // x lies to the boundary.
          for (double edge : {1e-8, 1e-10, 1e-12}) {
            SCOPED_TRACE(edge);
            checknearedge(par, d, inf, seed, edge);
          }
          ++done;
        } else
          checkdirections(par, d, inf, seed, &done, shortwork);
        inf->code = 0;
      };
      intpntinf inf{};
      p.run(mm, scriptedloop, &inf);
      loopscript() = nullptr;
      // Catches a script that was not called or that left early, which would otherwise look like a
      // pass.
      EXPECT_EQ(done, 1);
      p.release();
    }
  }
};

#ifdef KORVA_HAVE_LAPACK
TEST_F(IntpntDirections, EveryConeClassAndFreeColumns) { runcase(true, true, 6); }
TEST_F(IntpntDirections, WithoutFreeColumns) { runcase(true, false, 4); }
TEST_F(IntpntDirections, WithoutCones) { runcase(false, true, 4); }
TEST_F(IntpntDirections, ColumnsOnly) { runcase(false, false, 4); }

// The trailing arguments turn the short-work check off and select the near-boundary check in place
// of the dense comparison.
TEST_F(IntpntDirections, ConesNearTheirBoundary) { runcase(true, true, 6, false, true); }

// A suite name of its own lets the test that changes the thread count be selected or left out
// separately.
class IntpntDirectionsThread : public IntpntDirections {};
TEST_F(IntpntDirectionsThread, SolveShortOfWork) { runcase(true, true, 1, true); }
#endif

}  // namespace
