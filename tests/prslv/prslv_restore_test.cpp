/* The restore of the problem data.  Random problems as a task stores them
 * (keys 0-4, open sides -+1e30) go through the snapshots, the first
 * clean-up and a random sequence of the reductions whose preconditions
 * hold, until every record type has been written many times over; then
 * prslv_unreduce must give back the keys, bounds and objective constant
 * bit for bit, the costs by ==, and an empty log, and a second call must
 * change nothing.  Corrupt logs end in the fatal reports. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "prslv_driver.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::PrsRun;
using prsrun::Vecs;
using prstest::BIG;

bool lo(int bk) { return prslv_haslo(bk); }
bool up(int bk) { return prslv_hasup(bk); }

/* Multiples of 1/8, so that sums are exact; + 0.0 turns -0 into 0, which
 * the snapshots (storing nonzero sides only) give back as 0. */
double pick(std::mt19937 &rng, double a, double b) {
  return std::round(std::uniform_real_distribution<double>(a, b)(rng) * 8) / 8 + 0.0;
}

/* A random problem in task form; a few columns and rows without costs, so
 * that singleton columns can match their rows' costs. */
Lp randomLp(std::mt19937 &rng) {
  Lp lp;
  const int m = 2 + (int)(rng() % 7), n = 2 + (int)(rng() % 7);
  lp.resize(m, n);
  auto bounds = [&](int bk, double *l, double *u) {
    const double v = pick(rng, -3, 3);
    *l = lo(bk) ? v : -INF;
    *u = up(bk) ? (bk == KRV_BK_FX ? v : v + pick(rng, 0.25, 4)) : INF;
    if (bk == KRV_BK_UP) *u = v;
  };
  for (int i = 0; i < m; ++i) {
    lp.bkc[i] = (int)(rng() % 5);
    bounds(lp.bkc[i], &lp.blc[i], &lp.buc[i]);
    lp.cc[i] = rng() % 3 == 0 ? pick(rng, -2, 2) : 0.0;
  }
  for (int j = 0; j < n; ++j) {
    lp.bkx[j] = (int)(rng() % 5);
    bounds(lp.bkx[j], &lp.blx[j], &lp.bux[j]);
    lp.c[j] = rng() % 3 == 0 ? 0.0 : pick(rng, -2, 2);
    for (int i = 0; i < m; ++i)
      if (rng() % 10 < 4) lp.cols[j].push_back({i, pick(rng, -2, 2) + 0.0625});
  }
  lp.cfix = pick(rng, -4, 4);
  return lp;
}

/* A problem under presolve: the work object, the vectors and the row
 * copy, and the random reductions on it. */
struct Seq {
  PrsRun r;
  std::unique_ptr<Vecs> v;
  std::mt19937 *rng = nullptr;
  std::vector<int> seen = std::vector<int>(RT_NUMTYPES, 0);
  int m = 0, n = 0;

  prsdat *pd() { return r.pd; }
  bool fixed(int j) { return prslv_isfixed(r.pd, v->varnz.data(), j); }
  bool freerow(int i) { return r.pd->bkc[i] == KRV_BK_FR; }
  int any(int k) { return (int)((*rng)() % (unsigned)k); }
  /* the active entries of row i: (column, value) */
  std::vector<std::pair<int, double>> active(int i) {
    std::vector<std::pair<int, double>> e;
    for (int k = 0; k < v->rlen(i); ++k)
      if (!fixed(v->rsub(i)[k])) e.push_back({v->rsub(i)[k], v->rval(i)[k]});
    return e;
  }
  /* the counts and activity bounds from scratch (after an elimination,
   * which leaves them to its caller): FX columns count as fixed */
  void recount() {
    const prsdat *pd = r.pd;
    for (int i = 0; i < m; ++i)
      v->connz[i] = v->ncilax[i] = v->nciuax[i] = 0, v->lax[i] = v->uax[i] = 0.0;
    for (int j = 0; j < n; ++j) {
      v->varnz[j] = 0;
      if (pd->bkx[j] == KRV_BK_FX) continue;
      for (int k = pd->a->ptrb[j]; k < pd->a->ptre[j]; ++k) {
        const int i = pd->a->sub[k];
        if (freerow(i)) continue;
        v->varnz[j] += 1;
        v->connz[i] += 1;
        const double a = pd->a->val[k];
        const int bk = pd->bkx[j];
        const bool ls = a > 0 ? lo(bk) : up(bk), us = a > 0 ? up(bk) : lo(bk);
        const double lb = a > 0 ? pd->blx[j] : pd->bux[j], ub = a > 0 ? pd->bux[j] : pd->blx[j];
        if (ls)
          v->lax[i] += a * lb;
        else
          v->ncilax[i] += 1;
        if (us)
          v->uax[i] += a * ub;
        else
          v->nciuax[i] += 1;
      }
    }
  }
  int col(int j, const int32_t **rows, const double **vals) {
    *rows = prsrun::csub(r.pd, j);
    *vals = prsrun::cval(r.pd, j);
    return prsrun::clen(r.pd, j);
  }

  /* One reduction of the given type when its preconditions hold; false
   * when they did not.  Every call is made with room on the log. */
  bool step(int type);
};

bool Seq::step(int type) {
  prsdat *pd = r.pd;
  const prslvpar *par = &r.par;
  int32_t *connz = v->connz.data(), *varnz = v->varnz.data();
  int32_t *ncil = v->ncilax.data(), *nciu = v->nciuax.data();
  double *lax = v->lax.data(), *uax = v->uax.data();
  const int i = any(m), j = any(n);
  const int32_t *rows;
  const double *vals;
  int res = -1;
  switch (type) {
    case RT_CONFIX:
      if (freerow(i)) return false;
      res = prslv_confix(par, pd, i, lo(pd->bkc[i]) ? pd->blc[i] : pd->buc[i]);
      break;
    case RT_CONFREE:
      if (freerow(i)) return false;
      res = prslv_confree(par, pd, v->conlin.data(), connz, varnz, i, v->rlen(i), v->rsub(i),
                          v->rval(i), nullptr, nullptr, nullptr, nullptr);
      break;
    case RT_CONSIN: {
      int row = -1;
      for (int k = 0; k < m && row < 0; ++k)
        if (!freerow((i + k) % m) && connz[(i + k) % m] == 1) row = (i + k) % m;
      if (row < 0 || active(row).size() != 1) return false;
      const int c = active(row)[0].first;
      const int len = col(c, &rows, &vals);
      res = prslv_consin(par, pd, &r.sol, &r.st, v->conlin.data(), v->varlin.data(), connz,
                         varnz, row, c, len, rows, vals, ncil, nciu, lax, uax, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
      break;
    }
    case RT_CONFORCE: {
      if (freerow(i) || connz[i] == 0) return false;
      const int atlower = lo(pd->bkc[i]) && (!up(pd->bkc[i]) || any(2));
      if (!atlower && !up(pd->bkc[i])) return false;
      for (auto &e : active(i)) {
        const bool needup = atlower ? e.second > 0 : e.second < 0;
        if (needup ? !up(pd->bkx[e.first]) : !lo(pd->bkx[e.first])) return false;
      }
      res = prslv_conforce(par, pd, v->at, v->conlin.data(), connz, varnz, ncil, nciu, lax, uax,
                           i, atlower, nullptr, nullptr, nullptr, nullptr);
      break;
    }
    case RT_VARFIX: {
      if (fixed(j)) return false;
      const int bk = pd->bkx[j];
      const double x = lo(bk) ? pd->blx[j] : up(bk) ? pd->bux[j] : pick(*rng, -1, 1);
      const int len = col(j, &rows, &vals);
      res = prslv_varfix(par, pd, j, len, rows, vals, x, 0, connz, varnz, ncil, nciu, lax, uax);
      break;
    }
    case RT_BLKFIX: {
      /* equations whose active columns lie in a set of as many columns */
      std::vector<int32_t> brows, bvars;
      for (int k = 0; k < m && brows.empty(); ++k) {
        const int row = (i + k) % m;
        if (pd->bkc[row] != KRV_BK_FX || connz[row] == 0 || connz[row] > 2) continue;
        std::vector<int32_t> cs;
        for (auto &e : active(row)) cs.push_back(e.first);
        std::vector<int32_t> rs = {row};
        for (int q = 0; q < m && rs.size() < cs.size(); ++q) {
          if (q == row || pd->bkc[q] != KRV_BK_FX || connz[q] == 0) continue;
          bool inside = true;
          for (auto &e : active(q)) inside = inside && (e.first == cs[0] || e.first == cs.back());
          if (inside) rs.push_back(q);
        }
        if (rs.size() == cs.size()) brows = rs, bvars = cs;
      }
      if (brows.empty()) return false;
      std::vector<double> x(n, 0.0);
      for (int c : bvars) x[c] = pick(*rng, -2, 2);
      res = prslv_blkfix(par, pd, connz, varnz, ncil, nciu, lax, uax, (int)brows.size(),
                         brows.data(), bvars.data(), x.data());
      break;
    }
    case RT_ELIMINATION: {
      if (freerow(i)) return false;
      const auto row = active(i);
      if (row.empty()) return false;
      const int c = row[any((int)row.size())].first;
      const int keep = pd->bkc[i] == KRV_BK_FX && pd->bkx[c] != KRV_BK_FR && any(2);
      const int len = col(c, &rows, &vals);
      res = prslv_elimination(par, pd, v->conlin.data(), v->varlin.data(), connz, varnz, keep, i,
                              c, v->rlen(i), v->rsub(i), v->rval(i), len, rows, vals);
      if (res == 0) recount();
      break;
    }
    case RT_CONFIXLO:
    case RT_CONFIXUP: {
      const bool atlower = type == RT_CONFIXLO;
      if (freerow(i) || (atlower ? !lo(pd->bkc[i]) : !up(pd->bkc[i]))) return false;
      res = prslv_confixatbound(par, pd, i, atlower);
      break;
    }
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE: {
      if (fixed(j)) return false;
      const int bk = pd->bkx[j];
      if ((type == RT_VARFIXFREE) != (bk == KRV_BK_FR)) return false;
      if (type == RT_VARFIXLO && !lo(bk)) return false;
      if (type == RT_VARFIXUP && !up(bk)) return false;
      const int len = col(j, &rows, &vals);
      res = prslv_varfixatbound(par, pd, any(2), j, len, rows, vals, type == RT_VARFIXLO, 0,
                                connz, varnz, ncil, nciu, lax, uax);
      break;
    }
    case RT_VARRELAXLO:
    case RT_VARRELAXUP:
    case RT_VARRELAX: {
      const int bk = pd->bkx[j];
      const bool rl = type != RT_VARRELAXUP, ru = type != RT_VARRELAXLO;
      if (fixed(j) || (rl && !lo(bk)) || (ru && !up(bk))) return false;
      const int len = col(j, &rows, &vals);
      res = prslv_varrelax(par, pd, ncil, nciu, lax, uax, j, len, rows, vals, rl, ru);
      break;
    }
    case RT_DUPVAR: {
      const int j2 = any(n);
      if (j2 == j || fixed(j) || fixed(j2)) return false;
      const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
      const int K = keys[any(4)];
      const double L = lo(K) ? pick(*rng, -3, 0) : -BIG, U = up(K) ? pick(*rng, 1, 3) : BIG;
      res = prslv_dupvar(par, pd, connz, varnz, ncil, nciu, lax, uax, j, j2,
                         pick(*rng, -2, 2) + 0.0625, K, L, U);
      break;
    }
    case RT_DUPCON: {
      const int i2 = any(m);
      if (i2 == i || freerow(i) || freerow(i2)) return false;
      const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA};
      const int K = keys[any(3)];
      const double L = pick(*rng, -3, 0), U = pick(*rng, 1, 3);
      int nsing = 0;
      res = prslv_dupcon(par, pd, &r.st, v->at, v->conlin.data(), connz, varnz, i, i2,
                         pick(*rng, -2, 2) + 0.0625, K, L, U, &nsing);
      break;
    }
    case RT_DUPCONANDVAR: {
      /* a column singleton whose cost is its row's */
      int c = -1, row = -1;
      double a = 0.0;
      for (int k = 0; k < n && c < 0; ++k) {
        const int q = (j + k) % n;
        if (fixed(q) || varnz[q] != 1) continue;
        const int len = col(q, &rows, &vals);
        for (int t = 0; t < len; ++t)
          if (!freerow(rows[t])) row = rows[t], a = vals[t];
        if (std::fabs(pd->cx[q] + pd->cc[row] * a) <= r.par.tols) c = q;
      }
      if (c < 0) return false;
      const int len = col(c, &rows, &vals);
      res = prslv_dupconandvar(par, pd, connz, varnz, ncil, nciu, lax, uax, row, c, a,
                               v->rlen(row), v->rsub(row), v->rval(row), len, rows, vals, nullptr,
                               nullptr, nullptr, nullptr);
      break;
    }
    default: return false;
  }
  EXPECT_EQ(res, 0) << type;
  return res == 0;
}

/* Two doubles equal bit for bit. */
bool same(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class Restore : public testalloc::MemmanFixture {};

TEST_F(Restore, RandomSequencesOfEveryTypeComeBackExactly) {
  std::mt19937 rng(20261227);
  std::vector<int> seen(RT_NUMTYPES, 0);
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE(trial);
    const Lp lp = randomLp(rng);
    Seq s;
    ASSERT_TRUE(s.r.make(mm, lp));
    s.v.reset(new Vecs(mm, s.r));
    s.rng = &rng;
    s.m = lp.m;
    s.n = lp.n;
    prsdat *pd = s.pd();
    /* every other trial replays the constant instead of taking it back */
    const bool given = trial % 2 == 1;
    if (given) pd->cfixin = lp.cfix;
    ASSERT_EQ(prslv_snapbounds(pd), 0);
    ASSERT_EQ(prslv_snapobj(pd), 0);
    ASSERT_EQ(s.v->init(s.r), 0);
    ASSERT_EQ(s.r.st.prosta, 0);
    /* the clean-up's fixes may leave host FX columns free of their rows */
    s.recount();
    for (int k = 0, tries = 0; k < 25 && tries < 400 && s.r.st.prosta == 0; ++tries) {
      while (pd->maxistk - pd->istktop - pd->numrec < 4 * (lp.m + lp.n) + 20 ||
             pd->maxrstk - pd->rstktop < 4 * (lp.m + lp.n) + 20)
        ASSERT_EQ(prslv_growstack(pd), 0);
      if (s.step((int)(rng() % 18))) k += 1;
      ASSERT_FALSE(HasFailure());
    }
    for (int t : s.r.types()) seen[t] += 1;
    if (getenv("SHOWTYPES")) for (int t : s.r.types()) printf("%d ", t);
    prslv_unreduce(pd);
    const Lp &W = s.r.W;
    EXPECT_EQ(W.bkc, lp.bkc);
    EXPECT_EQ(W.bkx, lp.bkx);
    EXPECT_TRUE(same(W.blc, lp.blc));
    EXPECT_TRUE(same(W.buc, lp.buc));
    EXPECT_TRUE(same(W.blx, lp.blx));
    EXPECT_TRUE(same(W.bux, lp.bux));
    if (given)
      EXPECT_TRUE(std::memcmp(&pd->cfix, &lp.cfix, sizeof(double)) == 0) << pd->cfix;
    else
      EXPECT_NEAR(pd->cfix, lp.cfix, 1e-9 * std::max(1.0, std::fabs(lp.cfix))) << pd->cfix;
    EXPECT_EQ(W.cc, lp.cc);
    EXPECT_EQ(W.c, lp.c);
    EXPECT_EQ(pd->numrec, 0);
    EXPECT_EQ(pd->istktop, 0);
    EXPECT_EQ(pd->rstktop, 0);
    /* a second call finds an empty log */
    const double cfix1 = pd->cfix;
    prslv_unreduce(pd);
    EXPECT_TRUE(same(W.blc, lp.blc));
    EXPECT_EQ(W.bkx, lp.bkx);
    EXPECT_EQ(pd->cfix, cfix1);
    if (HasFailure()) {
      for (int i = 0; i < lp.m; ++i)
        printf("row %d key %d: %.17g %.17g | %.17g %.17g\n", i, lp.bkc[i], lp.blc[i], lp.buc[i],
               W.blc[i], W.buc[i]);
      break;
    }
  }
  for (int t = 0; t < RT_NUMTYPES; ++t) EXPECT_GE(seen[t], 20) << "type " << t;
}

TEST_F(Restore, OpenSidesComeBackAsTheTaskStoresThem) {
  /* a free row with entries, a free column fixed at 0, a LO row whose
   * upper side the snapshot does not hold */
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_FR, KRV_BK_LO};
  lp.blc = {-INF, 0};
  lp.buc = {INF, INF};
  lp.bkx = {KRV_BK_FR, KRV_BK_RA};
  lp.blx = {-INF, 0};
  lp.bux = {INF, 1};
  lp.cols[0] = {{0, 1}, {1, 1}};
  lp.cols[1] = {{1, 2}};
  lp.cfix = 0.5;
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  ASSERT_EQ(r.reduce(), 0);
  EXPECT_EQ(r.W.blc[0], -BIG);
  /* x0 fixed at 0 through its one row left */
  std::vector<int32_t> connz = {0, 2}, varnz = {1, 1}, ncil = {0, 0}, nciu = {0, 0};
  std::vector<double> lax = {0, 0}, uax = {0, 0};
  ASSERT_EQ(prslv_varfixatbound(&r.par, r.pd, 0, 0, prsrun::clen(r.pd, 0), prsrun::csub(r.pd, 0),
                                prsrun::cval(r.pd, 0), 1, 0, connz.data(), varnz.data(),
                                ncil.data(), nciu.data(), lax.data(), uax.data()),
            0);
  EXPECT_EQ(r.W.blx[0], 0.0);
  prslv_unreduce(r.pd);
  EXPECT_TRUE(same(r.W.blc, lp.blc));
  EXPECT_TRUE(same(r.W.buc, lp.buc));
  EXPECT_TRUE(same(r.W.blx, lp.blx));
  EXPECT_TRUE(same(r.W.bux, lp.bux));
  EXPECT_EQ(r.W.bkx, lp.bkx);
  EXPECT_EQ(r.pd->cfix, 0.5);
  /* an empty log: nothing changes */
  prslv_unreduce(r.pd);
  EXPECT_TRUE(same(r.W.blx, lp.blx));
}

TEST_F(Restore, CorruptLogsAreFatal) {
  Lp lp;
  lp.resize(2, 1);
  lp.bkc = {KRV_BK_RA, KRV_BK_LO};
  lp.blc = {1, 2};
  lp.buc = {3, INF};
  lp.cols[0] = {{0, 1}};
  {
    /* a snapshot entry naming row 7 */
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    prstest::push(r.pd, {RT_CONBOUNDS, {1, 7, 3}, {2.0, 5.0}});
    EXPECT_EXIT(
        {
          dup2(2, 1);
          prslv_unreduce(r.pd);
        },
        ::testing::ExitedWithCode(1),
        "Modul: unreduce\nProc\\.: prslv_unreduce\nLine : [0-9]+\nMes\\. : p=1 i=7 numcon=2");
    /* a two-sided row whose second entry names another row */
    prstest::emptyStack(r.pd);
    prstest::push(r.pd, {RT_CONBOUNDS, {0, 1, 3}, {2.0, 5.0}});
    EXPECT_EXIT(
        {
          dup2(2, 1);
          prslv_unreduce(r.pd);
        },
        ::testing::ExitedWithCode(1), "Proc\\.: prslv_unreduce(.|\n)*Assertion failed");
  }
  {
    /* a double that no record accounts for */
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    prstest::push(r.pd, {RT_CONFIX, {0, KRV_BK_RA}, {1.0, 3.0}});
    r.pd->rstktop += 1;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          prslv_unreduce(r.pd);
        },
        ::testing::ExitedWithCode(1),
        "Modul: unreduce\nProc\\.: prslv_unreduce\nLine : [0-9]+\nMes\\. : icur=0 rcur=1");
  }
}

}  // namespace
