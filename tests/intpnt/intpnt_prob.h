/* Hand-built internal conic problems for the tests of the interior-point
 * entry, and a scripted main loop that stands in for the iterations. */
#ifndef KORVA_TESTS_INTPNT_INTPNT_PROB_H
#define KORVA_TESTS_INTPNT_INTPNT_PROB_H

#include <algorithm>
#include <functional>
#include <vector>

#include "cpub/spmat.h"
#include "homo/intpnt.h"
#include "optimize/optconic.h"

/* An interior-point entry (intpnt_optconefunc) that runs the entry with
 * the main loop Loop and the normal-equation solver of kind Kind. */
template <intpnt_coneoptfunc Loop, int Kind>
void optconewith(memman *mm, errhdl *eh, conicprob *prob, int numcon, int numvar, int numblo,
                 int numbup, int numbfr, int numconevar, int numbfx, int32_t *bset, int numcone,
                 int32_t *coneb, int32_t *conetype, int32_t *conesub, double *c, double cfix,
                 spmat *a, spmat *at, double *b, double *bnd, int32_t *skx, int32_t *skup,
                 int32_t *skn, double *x, double *y, double *yu, double *s, double *su,
                 intpntinf *inf, void *handle, intpnt_progfunc func) {
  intpnt_optconeloop(Loop, Kind, mm, eh, prob, numcon, numvar, numblo, numbup, numbfr,
                     numconevar, numbfx, bset, numcone, coneb, conetype, conesub, c, cfix, a, at,
                     b, bnd, skx, skup, skn, x, y, yu, s, su, inf, handle, func);
}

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
  void run(memman *mm, intpnt_coneoptfunc loop, intpntinf *inf, int usekkt = 1) {
    intpnt_optconeloop(loop, usekkt, mm, nullptr, &cp, m, n, numblo, numbup, numbfr,
                       (int)conesub.size(), numbfx, bset.data(), numcone(), coneb.data(),
                       conetype.data(), conesub.data(), c.data(), cfix, a, at, b.data(),
                       bnd.data(), skx.data(), skup.data(), skn.data(), x.data(), y.data(),
                       yu.data(), s.data(), su.data(), inf, nullptr, nullptr);
  }
};

/* One cone of every class, in a mixed order, with fixed columns 30..40. */
inline handprob classprob() {
  handprob p;
  p.resize(3, 41, 11);
  p.addcone(2, {0, 30, 31, 1});   /* R5: heads 0 (empty column), 30 fixed */
  p.addcone(1, {2, 32, 3, 4});    /* Q3 */
  p.addcone(2, {5, 6, 7});        /* R0 */
  p.addcone(1, {33, 8, 9});       /* Q1 */
  p.addcone(1, {10, 11, 12});     /* Q0 */
  p.addcone(2, {34, 13, 35, 14}); /* R2 */
  p.addcone(1, {15, 16});         /* Q0 */
  p.addcone(2, {17, 36, 18});     /* R4: second head fixed, both columns empty */
  p.addcone(1, {37, 19, 38, 20}); /* Q2 */
  p.addcone(2, {21, 22, 39, 23}); /* R3 */
  p.addcone(2, {24, 40, 25, 26}); /* R1: second head fixed */
  for (int j = 0; j < p.n; ++j) {
    if (j == 0 || j == 30 || j == 17 || j == 36) continue;
    p.cols[j] = {{j % 3, 1.0 + 0.1 * j}};
    if (j % 4 == 0) p.cols[j].push_back({(j + 1) % 3, 0.5});
    std::sort(p.cols[j].begin(), p.cols[j].end());
  }
  for (int i = 0; i < 3; ++i) p.b[i] = 1.0 + i;
  for (int j = 0; j < p.n; ++j) p.c[j] = 0.1 * (j % 5);
  return p;
}

/* The scripted loop: calls the current script with the loop's arguments. */
inline std::function<void(intpntpar *, intpntdat *, intpntinf *)> &loopscript() {
  static std::function<void(intpntpar *, intpntdat *, intpntinf *)> f;
  return f;
}
inline void scriptedloop(intpntpar *par, intpntdat *dat, intpntinf *inf, void *, intpnt_progfunc,
                         int, int32_t *, int, double *) {
  if (loopscript()) loopscript()(par, dat, inf);
}

/* Sets the values of one iteration from cone scalings at random interior
 * points, factors, and checks solves, work sizes and statistics against
 * references formed in the test; *checked counts the completed checks. */
void checksolver(intpntdat *d, unsigned seed, int *checked);

/* Vector j of m as (index, value) pairs in storage order. */
inline std::vector<std::pair<int, double>> vecof(const spmat *m, int j) {
  std::vector<std::pair<int, double>> v;
  for (int q = m->ptrb[j]; q < m->ptre[j]; ++q) v.push_back({m->sub[q], m->val[q]});
  return v;
}

#endif
