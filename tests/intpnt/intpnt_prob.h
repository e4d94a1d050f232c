/* Hand-built internal conic problems for the tests of the interior-point
 * entry, and a scripted main loop that stands in for the iterations. */
#ifndef KORVA_TESTS_INTPNT_INTPNT_PROB_H
#define KORVA_TESTS_INTPNT_INTPNT_PROB_H

#include <functional>
#include <vector>

#include "cpub/spmat.h"
#include "homo/intpnt.h"
#include "optimize/optconic.h"

/* The internal problem: the columns of A as (row, value) lists, the last
 * numbfx columns fixed, bset the identity unless a test changes it. */
struct handprob {
  int m = 0, n = 0, numblo = 0, numbup = 0, numbfr = 0, numbfx = 0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<int32_t> bset, coneb{0}, conetype, conesub;
  std::vector<double> c, b, bnd;
  double cfix = 0.0;
  /* results */
  std::vector<int32_t> skx, skup, skn;
  std::vector<double> x, y, yu, s, su;
  conicprob cp{};
  spmat *a = nullptr, *at = nullptr;

  void resize(int mm, int nn, int nfx) {
    m = mm, n = nn, numbfx = nfx;
    cols.assign(n, {});
    bset.resize(n);
    for (int j = 0; j < n; ++j) bset[j] = j;
    c.assign(n, 0.0), b.assign(m, 0.0), bnd.assign(nfx, 0.0);
  }
  void addcone(int type, std::vector<int> mem) {
    for (int j : mem) conesub.push_back(j);
    coneb.push_back((int)conesub.size());
    conetype.push_back(type);
  }
  int numcone() const { return (int)conetype.size(); }
  /* A by columns and by rows through mm. */
  void build(memman *mm) {
    int nz = 0;
    for (auto &cl : cols) nz += (int)cl.size();
    a = spmat_make(mm, nullptr, n, m);
    spmat_alloc(a, nz);
    int pos = 0;
    for (int j = 0; j < n; ++j) {
      a->ptrb[j] = pos;
      for (auto [i, v] : cols[j]) a->sub[pos] = i, a->val[pos++] = v;
      a->ptre[j] = pos;
    }
    a->ffree = pos;
    spmat_transpose(a, nullptr, 0, 0, &at);
    intpnt_setdefaults(&cp.intpntpar);
    skx.assign(n, 0), skup.assign(numbup, 0), skn.assign(numcone(), 0);
    x.assign(n, 0.0), y.assign(m, 0.0), yu.assign(numbup + numbfx, 0.0);
    s.assign(n, 0.0), su.assign(numbup, 0.0);
  }
  void release() {
    spmat_free(&a);
    spmat_free(&at);
  }
  void run(memman *mm, intpnt_coneoptfunc loop, intpntinf *inf) {
    intpnt_optconeloop(loop, mm, nullptr, &cp, m, n, numblo, numbup, numbfr,
                       (int)conesub.size(), numbfx, bset.data(), numcone(), coneb.data(),
                       conetype.data(), conesub.data(), c.data(), cfix, a, at, b.data(),
                       bnd.data(), skx.data(), skup.data(), skn.data(), x.data(), y.data(),
                       yu.data(), s.data(), su.data(), inf, nullptr, nullptr);
  }
};

/* The scripted loop: calls the current script with the loop's arguments. */
inline std::function<void(intpntpar *, intpntdat *, intpntinf *)> &loopscript() {
  static std::function<void(intpntpar *, intpntdat *, intpntinf *)> f;
  return f;
}
inline void scriptedloop(intpntpar *par, intpntdat *dat, intpntinf *inf, void *, intpnt_progfunc,
                         int32_t *, double *) {
  if (loopscript()) loopscript()(par, dat, inf);
}

/* Vector j of m as (index, value) pairs in storage order. */
inline std::vector<std::pair<int, double>> vecof(const spmat *m, int j) {
  std::vector<std::pair<int, double>> v;
  for (int q = m->ptrb[j]; q < m->ptre[j]; ++q) v.push_back({m->sub[q], m->val[q]});
  return v;
}

#endif
