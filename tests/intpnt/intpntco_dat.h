/* Iteration records built by hand for the tests of the conic iterations,
 * and dense forms of the cone matrices. */
#ifndef KORVA_TESTS_INTPNT_INTPNTCO_DAT_H
#define KORVA_TESTS_INTPNT_INTPNTCO_DAT_H

#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "homo/intpntco.h"

using dmat = std::vector<std::vector<double>>;

/* An iteration record over vectors the test owns: bset is the identity, so
 * the columns are numbered nonnegative (the last numbup two-sided), free,
 * cone members, fixed. */
struct handdat {
  int m = 0, n = 0, numblo = 0, numbup = 0, numbfr = 0, numbfx = 0, numqcone = 0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<int32_t> bset, conebeg, coneend, conesub, skx, skup, skn;
  std::vector<double> c, b, bnd, x, xu, y, yu, s, su;
  intpntdat d{};
  spmat *a = nullptr, *at = nullptr;

  /* cones: quadratic ones first; members are column lists */
  void addcone(const std::vector<int> &mem) {
    conebeg.push_back((int)conesub.size());
    for (int j : mem) conesub.push_back(j);
    coneend.push_back((int)conesub.size());
  }
  void build(memman *mm) {
    int nz = 0;
    cols.resize(n);
    for (auto &cl : cols) nz += (int)cl.size();
    spmat_free(&a);
    spmat_free(&at);
    a = spmat_make(mm, nullptr, n, m);
    spmat_alloc(a, std::max(nz, 1));
    int pos = 0;
    for (int j = 0; j < n; ++j) {
      a->ptrb[j] = pos;
      for (auto [i, v] : cols[j]) a->sub[pos] = i, a->val[pos++] = v;
      a->ptre[j] = pos;
    }
    a->ffree = pos;
    spmat_transpose(a, nullptr, 0, 0, &at);
    bset.resize(n);
    for (int j = 0; j < n; ++j) bset[j] = j;
    c.resize(n), b.resize(m), bnd.resize(numbup + numbfx);
    x.resize(n), s.resize(n), y.resize(m), xu.resize(numbup), su.resize(numbup);
    yu.resize(numbup + numbfx), skx.resize(n), skup.resize(numbup);
    skn.resize(conebeg.size());
    d = intpntdat{};
    d.numcon = m, d.numvar = n, d.numblo = numblo, d.numbup = numbup, d.numbfr = numbfr;
    d.numbfx = numbfx;
    d.numconevar = n - numblo - numbfr - numbfx;
    d.bset = bset.data();
    d.numcone = (int)conebeg.size();
    d.numqcone = numqcone;
    d.numrcone = d.numcone - numqcone;
    d.numrplain = d.numrcone;
    d.conebeg = conebeg.data(), d.coneend = coneend.data(), d.conesub = conesub.data();
    d.c = c.data(), d.b = b.data(), d.bnd = bnd.data();
    d.a = a, d.at = at;
    d.skx = skx.data(), d.skup = skup.data(), d.skn = skn.data();
    d.x = x.data(), d.xu = xu.data(), d.y = y.data(), d.yu = yu.data(), d.s = s.data();
    d.su = su.data();
    d.memman = mm;
  }
  void release() {
    spmat_free(&a);
    spmat_free(&at);
  }
  int numcone() const { return (int)conebeg.size(); }
  /* length of the position vectors, the free cone's part included */
  int wlen() const { return numbfx + d.numconevar + numbfr + 2; }
};

/* A random point strictly inside a cone: members uniform in [-1, 1], the
 * head(s) above the norm by a random margin; v indexed by column. */
inline void randinterior(std::mt19937 &g, const std::vector<int> &mem, bool rot,
                         std::vector<double> &v) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.05, 1.0);
  const size_t tail = rot ? 2 : 1;
  double nn = 0.0;
  for (size_t p = tail; p < mem.size(); ++p) {
    v[mem[p]] = u(g);
    nn += v[mem[p]] * v[mem[p]];
  }
  if (!rot) {
    v[mem[0]] = std::sqrt(nn) + pos(g);
  } else {
    const double h1 = pos(g) + 0.1;
    v[mem[0]] = h1;
    v[mem[1]] = nn / (2.0 * h1) + pos(g);
  }
}

inline dmat dzero(int r, int c) { return dmat(r, std::vector<double>(c, 0.0)); }
inline dmat deye(int r) {
  dmat e = dzero(r, r);
  for (int i = 0; i < r; ++i) e[i][i] = 1.0;
  return e;
}
inline dmat dmul(const dmat &a, const dmat &b) {
  const int r = (int)a.size(), k = (int)b.size(), c = (int)b[0].size();
  dmat o = dzero(r, c);
  for (int i = 0; i < r; ++i)
    for (int l = 0; l < k; ++l)
      if (a[i][l] != 0.0)
        for (int j = 0; j < c; ++j) o[i][j] += a[i][l] * b[l][j];
  return o;
}
/* max |a - b| / max(1, max |b|) */
inline double drel(const dmat &a, const dmat &b) {
  double d = 0.0, nb = 1.0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) {
      d = std::max(d, std::fabs(a[i][j] - b[i][j]));
      nb = std::max(nb, std::fabs(b[i][j]));
    }
  return d / nb;
}
/* J of a cone of size k in its own coordinates. */
inline dmat djay(int k, bool rot) {
  dmat J = dzero(k, k);
  for (int i = 0; i < k; ++i) J[i][i] = -1.0;
  if (!rot) {
    J[0][0] = 1.0;
  } else {
    J[0][0] = J[1][1] = 0.0;
    J[0][1] = J[1][0] = 1.0;
  }
  return J;
}
/* J·M·J without forming the product. */
inline dmat djsand(const dmat &M, bool rot) {
  const int k = (int)M.size();
  std::vector<int> perm(k);
  std::vector<double> sg(k, -1.0);
  for (int i = 0; i < k; ++i) perm[i] = i;
  sg[0] = 1.0;
  if (rot && k > 1) perm[0] = 1, perm[1] = 0, sg[1] = 1.0;
  dmat r = dzero(k, k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) r[i][j] = sg[i] * sg[j] * M[perm[i]][perm[j]];
  return r;
}
/* The head rotation T of a rotated cone of size k. */
inline dmat dtee(int k) {
  dmat T = deye(k);
  const double c = 0.7071067811865476;
  T[0][0] = c, T[0][1] = c, T[1][0] = c, T[1][1] = -c;
  return T;
}
/* Q(w̄) = [[w̄_h, w̄_r'], [w̄_r, I + w̄_r w̄_r'/(1 + w̄_h)]]. */
inline dmat dqmat(const std::vector<double> &wb) {
  const int k = (int)wb.size();
  dmat Q = dzero(k, k);
  Q[0][0] = wb[0];
  for (int i = 1; i < k; ++i) {
    Q[0][i] = Q[i][0] = wb[i];
    for (int j = 1; j < k; ++j) Q[i][j] = (i == j ? 1.0 : 0.0) + wb[i] * wb[j] / (1.0 + wb[0]);
  }
  return Q;
}
/* W̄ of a cone from its normalized w̄ (own coordinates). */
inline dmat dwbar(const std::vector<double> &wb, bool rot) {
  if (!rot) return dqmat(wb);
  const int k = (int)wb.size();
  const dmat T = dtee(k);
  std::vector<double> tw(k);
  for (int i = 0; i < k; ++i) {
    tw[i] = 0.0;
    for (int j = 0; j < k; ++j) tw[i] += T[i][j] * wb[j];
  }
  return dmul(dmul(T, dqmat(tw)), T);
}

#endif
