/* Basic solutions through presolve and back: small LPs reduced with the
 * stand-in passes and with the library's, Netlib and Kennington LPs with
 * the library's, the reduced LP solved by the primal simplex, its basis
 * postsolved.  After every replayed record the basis list and maps stay a
 * basis of m items; at the end the basis, factored anew, must have rank m
 * and give primal and dual feasible values on the original LP with
 * glpsol's objective, and a warm start from it must end at once. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "optimize/peer_fixture.h"
#include "pivot/prisim_support.h"
#include "prslv_driver.h"
#include "prslv_testpass.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;

/* One basic solution in vectors. */
struct BasSol {
  std::vector<basis> bas;
  std::vector<int32_t> skc, skx;
  std::vector<double> xb, xc, xx, y, slc, suc, slx, sux;
};

BasSol fromRun(const simtest::SimRun &r) {
  return BasSol{r.bas, r.skc, r.skx, r.xb, r.xc, r.xx, r.y, r.slc, r.suc, r.slx, r.sux};
}

/* glpsol's optimum of lp (no activity costs); NaN when it finds none. */
double glpsolObjective(const lpfix::Lp &lp) {
  const std::string base = ::testing::TempDir() + "korva_bas_glpsol_" + std::to_string(getpid());
  const std::string mps = base + ".mps", out = base + ".txt";
  {
    std::ofstream f(mps);
    f << "NAME RT\nROWS\n N OBJ\n";
    for (int i = 0; i < lp.m; ++i) {
      const int k = lp.bkc[i];
      f << (k == KRV_BK_FX ? " E" : k == KRV_BK_LO ? " G" : k == KRV_BK_FR ? " N" : " L") << " R"
        << i << "\n";
    }
    f << "COLUMNS\n";
    for (int j = 0; j < lp.n; ++j) {
      f << " C" << j << " OBJ " << peerfix::num(lp.c[j]) << "\n";
      for (auto &e : lp.cols[j]) f << " C" << j << " R" << e.first << " " << peerfix::num(e.second) << "\n";
    }
    f << "RHS\n";
    for (int i = 0; i < lp.m; ++i) {
      const int k = lp.bkc[i];
      if (k == KRV_BK_FR) continue;
      const double v = k == KRV_BK_LO || k == KRV_BK_FX ? lp.blc[i] : lp.buc[i];
      f << " RHS R" << i << " " << peerfix::num(v) << "\n";
    }
    f << "RANGES\n";
    for (int i = 0; i < lp.m; ++i)
      if (lp.bkc[i] == KRV_BK_RA) f << " RNG R" << i << " " << peerfix::num(lp.buc[i] - lp.blc[i]) << "\n";
    f << "BOUNDS\n";
    for (int j = 0; j < lp.n; ++j) {
      const int k = lp.bkx[j];
      if (k == KRV_BK_FR) f << " FR BND C" << j << "\n";
      else if (k == KRV_BK_FX) f << " FX BND C" << j << " " << peerfix::num(lp.blx[j]) << "\n";
      else {
        if (k == KRV_BK_UP) f << " MI BND C" << j << "\n";
        else f << " LO BND C" << j << " " << peerfix::num(lp.blx[j]) << "\n";
        if (k == KRV_BK_UP || k == KRV_BK_RA) f << " UP BND C" << j << " " << peerfix::num(lp.bux[j]) << "\n";
      }
    }
    f << "ENDATA\n";
  }
  const std::string cmd = "glpsol --freemps " + mps + " -o " + out + " >/dev/null 2>&1";
  double obj = std::nan("");
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(out);
    std::string line;
    bool optimal = false;
    while (std::getline(in, line)) {
      if (line.find("Status:") != std::string::npos && line.find("OPTIMAL") != std::string::npos)
        optimal = true;
      const size_t p = line.find("Objective:");
      if (p != std::string::npos) {
        const size_t q = line.find('=', p);
        if (q != std::string::npos) obj = std::strtod(line.c_str() + q + 1, nullptr);
      }
    }
    if (!optimal) obj = std::nan("");
  }
  std::remove(mps.c_str());
  std::remove(out.c_str());
  return obj;
}

/* The basis list names m distinct items, each with key 1 (artificials
 * aside), and no other item has key 1. */
void expectBasisList(int m, int n, const BasSol &s, const std::string &what) {
  std::set<std::pair<int, int>> seen;
  int nbas = 0;
  for (int p = 0; p < m; ++p) {
    const basis e = s.bas[p];
    ASSERT_TRUE(e.vt == PIV_SLK || e.vt == PIV_STR || e.vt == PIV_ART) << what;
    ASSERT_TRUE(e.j >= 0 && e.j < (e.vt == PIV_STR ? n : m)) << what;
    EXPECT_TRUE(seen.insert({e.vt, e.j}).second) << what << ": position " << p << " repeats";
    if (e.vt == PIV_SLK) {
      EXPECT_EQ(s.skc[e.j], KRV_SK_BAS) << what << ": slack " << e.j;
    }
    if (e.vt == PIV_STR) {
      EXPECT_EQ(s.skx[e.j], KRV_SK_BAS) << what << ": column " << e.j;
    }
    nbas += e.vt == PIV_ART;
  }
  for (int i = 0; i < m; ++i) nbas += s.skc[i] == KRV_SK_BAS;
  for (int j = 0; j < n; ++j) nbas += s.skx[j] == KRV_SK_BAS;
  EXPECT_EQ(nbas, m) << what;
}

/* The value of a nonbasic item by its key. */
double nonbasicValue(int sk, double l, double u, double v) {
  switch (sk) {
    case KRV_SK_LOW: return l;
    case KRV_SK_UPR: return u;
    case KRV_SK_FIX: return l;
    case OPT_SK_FREEZERO: return 0.0;
    default: return v;
  }
}

/* Relative error of an objective against a reference. */
double relref(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

double rel(double a, double b) { return std::fabs(a - b) / (1.0 + std::max(std::fabs(a), std::fabs(b))); }

/* The basis of s refactored on O: rank m; x_B and y recomputed from it
 * satisfy the bounds and the reduced-cost signs to tol (relative), and
 * agree with the values s carries to agree.  Answers the objective. */
double checkOnOriginal(memman *mm, const lpfix::Lp &O, const BasSol &s, double tol = 1e-9,
                       double agree = 1e-9) {
  const int m = O.m, n = O.n;
  mpstest::ColMat cm = pivtest::from_columns(m, O.cols);
  cm.n = n;
  spmat *a = pivtest::make_spmat(mm, cm);
  lufactor *lf = nullptr;
  lu_make(mm, nullptr, m, m, &lf);
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m);
  std::vector<basis> bas = s.bas;
  EXPECT_EQ(pivlp_factor1(nullptr, m, m, nullptr, nullptr, a, 1, bas.data(), lf, (int)iw.size(),
                          iw.data(), (int)rw.size(), rw.data()),
            0);
  int rank = -1;
  lu_getrank(lf, &rank);
  EXPECT_EQ(rank, m);

  /* each nonbasic status names a side of its key */
  auto keyFits = [](int sk, int bk) {
    switch (sk) {
      case KRV_SK_LOW: return lpfix::haslo(bk);
      case KRV_SK_UPR: return lpfix::hasup(bk);
      case KRV_SK_FIX: return bk == KRV_BK_FX;
      case OPT_SK_FREEZERO: return bk == KRV_BK_FR;
      default: return true;
    }
  };
  for (int i = 0; i < m; ++i)
    EXPECT_TRUE(keyFits(s.skc[i], O.bkc[i])) << "row " << i << " key " << O.bkc[i] << " status " << s.skc[i];
  for (int j = 0; j < n; ++j)
    EXPECT_TRUE(keyFits(s.skx[j], O.bkx[j])) << "column " << j << " key " << O.bkx[j] << " status " << s.skx[j];
  /* nonbasic values from the keys, then B x_B = -(A x_N - xc_N) */
  std::vector<double> xc(m), xx(n);
  for (int i = 0; i < m; ++i) xc[i] = nonbasicValue(s.skc[i], O.blc[i], O.buc[i], s.xc[i]);
  for (int j = 0; j < n; ++j) xx[j] = nonbasicValue(s.skx[j], O.blx[j], O.bux[j], s.xx[j]);
  std::vector<bool> inb(m + n, false);
  for (int p = 0; p < m; ++p) {
    if (bas[p].vt == PIV_SLK) inb[bas[p].j] = true;
    if (bas[p].vt == PIV_STR) inb[m + bas[p].j] = true;
  }
  std::vector<double> rhs(m, 0.0), xbv(m, 0.0);
  for (int j = 0; j < n; ++j)
    if (!inb[m + j])
      for (auto &e : O.cols[j]) rhs[e.first] -= e.second * xx[j];
  for (int i = 0; i < m; ++i)
    if (!inb[i]) rhs[i] += xc[i];
  EXPECT_EQ(lu_ftran(lf, rhs.data(), xbv.data()), 0);
  std::vector<double> art(m, 0.0);
  auto addBasic = [&](const std::vector<double> &d) {
    for (int p = 0; p < m; ++p) {
      if (bas[p].vt == PIV_SLK) xc[bas[p].j] += d[p];
      else if (bas[p].vt == PIV_STR) xx[bas[p].j] += d[p];
      else art[p] += d[p];
    }
  };
  for (int p = 0; p < m; ++p) {
    if (bas[p].vt == PIV_SLK) xc[bas[p].j] = 0.0;
    if (bas[p].vt == PIV_STR) xx[bas[p].j] = 0.0;
  }
  addBasic(xbv);
  for (int pass = 0; pass < 2; ++pass) {
    /* refinement on the residual A x - xc (+ artificials) */
    std::vector<double> res = O.times(xx), d(m, 0.0);
    for (int i = 0; i < m; ++i) res[i] = xc[i] - res[i];
    for (int p = 0; p < m; ++p)
      if (bas[p].vt == PIV_ART) res[bas[p].j] -= art[p];
    EXPECT_EQ(lu_ftran(lf, res.data(), d.data()), 0);
    addBasic(d);
  }
  for (int p = 0; p < m; ++p)
    if (bas[p].vt == PIV_ART) {
      EXPECT_LE(std::fabs(art[p]), tol) << "artificial at " << p;
    }
  /* A x = xc on every row, the bounds */
  /* measured against the size of the row's terms, which rounding meets */
  const std::vector<double> ax = O.times(xx);
  std::vector<double> mag(m, 1.0);
  for (int j = 0; j < n; ++j)
    for (auto &e : O.cols[j]) mag[e.first] += std::fabs(e.second * xx[j]);
  for (int i = 0; i < m; ++i) EXPECT_LE(std::fabs(ax[i] - xc[i]) / mag[i], tol) << "row " << i;
  auto inBounds = [](int bk, double l, double u, double v) {
    double viol = 0.0;
    if (lpfix::haslo(bk)) viol = std::max(viol, (l - v) / (1.0 + std::fabs(l)));
    if (lpfix::hasup(bk)) viol = std::max(viol, (v - u) / (1.0 + std::fabs(u)));
    return viol;
  };
  for (int i = 0; i < m; ++i) {
    EXPECT_LE(inBounds(O.bkc[i], O.blc[i], O.buc[i], xc[i]), tol)
        << "row " << i << " key " << O.bkc[i] << " status " << s.skc[i];
    EXPECT_LE(rel(xc[i], s.xc[i]), agree) << "row " << i;
  }
  for (int j = 0; j < n; ++j) {
    EXPECT_LE(inBounds(O.bkx[j], O.blx[j], O.bux[j], xx[j]), tol) << "column " << j;
    EXPECT_LE(rel(xx[j], s.xx[j]), agree) << "column " << j;
  }
  /* B'y = c_B: a slack column is -e_i with cost cc_i */
  std::vector<double> cb(m, 0.0), y(m, 0.0);
  for (int p = 0; p < m; ++p) {
    if (bas[p].vt == PIV_SLK) cb[p] = O.cc[bas[p].j];
    if (bas[p].vt == PIV_STR) cb[p] = O.c[bas[p].j];
  }
  EXPECT_EQ(lu_btran(lf, cb.data(), y.data()), 0);
  for (int pass = 0; pass < 2; ++pass) {
    /* refinement on c_B - B'y */
    std::vector<double> r(m, 0.0), dy(m, 0.0), aty0(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : O.cols[j]) aty0[j] += e.second * y[e.first];
    for (int p = 0; p < m; ++p) {
      const int k = bas[p].j;
      r[p] = bas[p].vt == PIV_SLK ? O.cc[k] + y[k] : bas[p].vt == PIV_STR ? O.c[k] - aty0[k] : -y[k];
    }
    EXPECT_EQ(lu_btran(lf, r.data(), dy.data()), 0);
    for (int i = 0; i < m; ++i) y[i] += dy[i];
  }
  double cmax = 1.0;
  for (double v : O.c) cmax = std::max(cmax, std::fabs(v));
  const double dtol = tol * cmax;
  auto signOk = [&](int sk, int bk, double d) {
    switch (sk) {
      case KRV_SK_BAS: return std::fabs(d) <= dtol;
      case KRV_SK_LOW: return d >= -dtol;
      case KRV_SK_UPR: return d <= dtol;
      case KRV_SK_FIX: return bk == KRV_BK_FX;
      default: return std::fabs(d) <= dtol;
    }
  };
  std::vector<double> aty(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (auto &e : O.cols[j]) aty[j] += e.second * y[e.first];
  for (int i = 0; i < m; ++i) {
    EXPECT_TRUE(signOk(s.skc[i], O.bkc[i], O.cc[i] + y[i]))
        << "row " << i << " key " << s.skc[i] << " d " << O.cc[i] + y[i];
    EXPECT_LE(std::fabs(y[i] - s.y[i]), agree * cmax) << "dual of row " << i;
  }
  for (int j = 0; j < n; ++j)
    EXPECT_TRUE(signOk(s.skx[j], O.bkx[j], O.c[j] - aty[j]))
        << "column " << j << " key " << s.skx[j] << " d " << O.c[j] - aty[j];
  lu_free(&lf);
  spmat_free(&a);
  return O.objective(xc, xx);
}

class BasRoundTrip : public testalloc::MemmanFixture {
 protected:
  /* A work object over the presolved problem of r holding the newest t of
   * the records recs (newest first). */
  prsdat *stackOf(prsrun::PrsRun &r, const std::vector<prstest::Rec> &recs, int t) {
    prsdat *p = prslv_make(mm, nullptr, r.W.m, r.W.n, 5);
    if (!p) return nullptr;
    p->numcon = r.W.m;
    p->numvar = r.W.n;
    p->bkc = r.W.bkc.data();
    p->blc = r.W.blc.data();
    p->buc = r.W.buc.data();
    p->cc = r.W.cc.data();
    p->bkx = r.W.bkx.data();
    p->blx = r.W.blx.data();
    p->bux = r.W.bux.data();
    p->cx = r.W.c.data();
    p->cfix = r.W.cfix;
    p->a = r.a;
    for (int k = t - 1; k >= 0; --k) prstest::push(p, recs[k]);
    return p;
  }
  /* The replay of p's stack on s; the position maps it leaves behind the
   * working copies must name exactly the entries of the basis list. */
  int postsolve(prsdat *p, BasSol &s) {
    int isz = 0, dsz = 0;
    prslv_postwsze(p, &isz, &dsz);
    std::vector<int32_t> iw(isz);
    std::vector<double> dw(dsz);
    const prslvpar par = prstest::defaultPar();
    prsstat st{};
    const int r = prslv_postslvbas(&par, p, &st, 0, KRV_SOL_STA_OPTIMAL, s.bas.data(),
                                   s.skc.data(), s.skx.data(), s.xb.data(), s.xc.data(),
                                   s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                                   s.slx.data(), s.sux.data(), isz, iw.data(), dsz, dw.data());
    const int m = p->numcon, n = p->numvar;
    const int32_t *iinb = iw.data() + 2 * (m + n), *jinb = iinb + m, *ainb = jinb + n;
    int named = 0;
    for (int i = 0; i < m; ++i) named += (iinb[i] < m) + (ainb[i] < m);
    for (int j = 0; j < n; ++j) named += jinb[j] < m;
    EXPECT_EQ(named, m);
    for (int q = 0; q < m; ++q) {
      const basis e = s.bas[q];
      const int32_t *map = e.vt == PIV_SLK ? iinb : e.vt == PIV_STR ? jinb : ainb;
      EXPECT_EQ(map[e.j], q) << "position " << q;
    }
    return r;
  }

  /* The whole round trip on O; the record types replayed go to *types.
   * ref, reftol: the optimum and how close the objective must come; tol,
   * agree: the bound and reduced-cost tolerance of the check on O and the
   * agreement of the recomputed values with the replayed ones;
   * everyrecord: check the basis list after each replayed record. */
  void roundTrip(const prslv_passtab &tab, const lpfix::Lp &O, std::set<int> *types, double ref,
                 double reftol = 1e-9, double tol = 1e-9, double agree = 1e-9,
                 bool everyrecord = true) {
    prsrun::PrsRun r;
    ASSERT_TRUE(r.make(mm, O));
    r.par.usesimple = 1;
    ASSERT_EQ(r.reduce(&tab), 0);
    /* 1: presolve fixed every column; the reduced LP is then all slacks */
    ASSERT_TRUE(r.st.prosta == 0 || r.st.prosta == 1) << r.st.prosta;
    const std::vector<prstest::Rec> recs = r.records();
    for (auto &rec : recs) types->insert(rec.type);

    simtest::Lp R;
    static_cast<lpfix::Lp &>(R) = prsrun::activeLp(r.pd);
    simtest::SimRun sim(R, mm);
    sim.par.tolx = sim.par.tols = 1e-9;
    sim.par.pricing = 3;
    sim.run();
    ASSERT_EQ(sim.inf.trmcode, 0);
    ASSERT_EQ(sim.sol.solsta, 1);
    const BasSol reduced = fromRun(sim);
    expectBasisList(O.m, O.n, reduced, "reduced");

    BasSol s;
    for (int t = everyrecord ? 1 : (int)recs.size(); t <= (int)recs.size(); ++t) {
      prsdat *p = stackOf(r, recs, t);
      ASSERT_NE(p, nullptr);
      s = reduced;
      const int res = postsolve(p, s);
      prstest::emptyStack(p);
      prslv_free(&p);
      ASSERT_EQ(res, 0) << "after " << t << " records";
      expectBasisList(O.m, O.n, s, "after " + std::to_string(t) + " records");
    }
    /* r.W, the presolved data, is still what the replay started from */
    const double obj = checkOnOriginal(mm, O, s, tol, agree);
    EXPECT_LE(relref(obj, ref), reftol) << obj << " vs " << ref;

    /* a warm start from the postsolved basis ends without a basis change */
    simtest::Lp OS;
    static_cast<lpfix::Lp &>(OS) = O;
    simtest::SimRun warm(OS, mm);
    warm.bas = s.bas;
    warm.skc = s.skc;
    warm.skx = s.skx;
    warm.xc = s.xc;
    warm.xx = s.xx;
    warm.xb = s.xb;
    warm.y = s.y;
    warm.sol.bas = warm.bas.data();
    warm.sol.skc = warm.skc.data();
    warm.sol.skx = warm.skx.data();
    warm.sol.xc = warm.xc.data();
    warm.sol.xx = warm.xx.data();
    warm.sol.xb = warm.xb.data();
    warm.sol.y = warm.y.data();
    warm.par.warmstart = 1;
    warm.sol.solsta = 2;
    lu_clrisfac(warm.lf);
    warm.run();
    EXPECT_EQ(warm.inf.trmcode, 0);
    EXPECT_EQ(warm.sol.solsta, 1);
    for (int p = 0; p < O.m; ++p) {
      EXPECT_EQ(warm.bas[p].vt, s.bas[p].vt) << "position " << p;
      EXPECT_EQ(warm.bas[p].j, s.bas[p].j) << "position " << p;
    }
    EXPECT_LE(relref(warm.inf.pobj, ref), reftol);
  }
};

/* Singleton rows (one an equality), a forcing row, a duplicate row, a
 * fixed column and an equality. */
lpfix::Lp mixed() {
  prsrun::Build b(7, 7);
  b.row(0, KRV_BK_LO, 1.0, INF).e(0, 0, 1.0);                            /* x0 >= 1 */
  b.row(1, KRV_BK_LO, 4.0, INF).e(1, 1, 1.0).e(1, 2, 1.0);                /* forcing */
  b.row(2, KRV_BK_UP, -INF, 10.0).e(2, 0, 1.0).e(2, 3, 1.0).e(2, 4, 1.0).e(2, 5, 1.0);
  b.row(3, KRV_BK_UP, -INF, 14.0).e(3, 0, 2.0).e(3, 3, 2.0).e(3, 4, 2.0).e(3, 5, 2.0);
  b.row(4, KRV_BK_FX, 1.0, 1.0).e(4, 3, 1.0).e(4, 4, -1.0).e(4, 6, 1.0);
  b.row(5, KRV_BK_FX, -2.0, -2.0).e(5, 6, -2.0);                          /* x6 = 1 */
  b.row(6, KRV_BK_RA, -5.0, 5.0).e(6, 1, 1.0).e(6, 3, 1.0).e(6, 4, 1.0);
  b.col(0, KRV_BK_LO, 0.0, INF, 1.0);
  b.col(1, KRV_BK_RA, 0.0, 2.0, 1.0);
  b.col(2, KRV_BK_RA, 0.0, 2.0, -1.0);
  b.col(3, KRV_BK_LO, 0.0, INF, -1.0);
  b.col(4, KRV_BK_RA, 0.0, 3.0, -2.0);
  b.col(5, KRV_BK_FX, 0.5, 0.5, 3.0);
  b.col(6, KRV_BK_FR, -INF, INF, 0.5);
  return b.lp;
}

/* A fixed forcing row whose columns have negative coefficients, a
 * duplicate with a negative multiplier and a free row. */
lpfix::Lp negatives() {
  prsrun::Build b(5, 5);
  b.row(0, KRV_BK_FX, -3.0, -3.0).e(0, 0, -1.0).e(0, 1, -2.0);            /* forcing, fixed */
  b.row(1, KRV_BK_LO, 1.0, INF).e(1, 2, 1.0).e(1, 3, 1.0).e(1, 4, 1.0);
  b.row(2, KRV_BK_UP, -INF, -2.0).e(2, 2, -1.0).e(2, 3, -1.0).e(2, 4, -1.0);
  b.row(3, KRV_BK_FR, -INF, INF).e(3, 0, 1.0).e(3, 2, 1.0);
  b.row(4, KRV_BK_UP, -INF, 6.0).e(4, 0, 1.0).e(4, 2, 2.0).e(4, 3, 1.0).e(4, 4, -1.0);
  b.col(0, KRV_BK_RA, 0.0, 1.0, 2.0);
  b.col(1, KRV_BK_RA, 0.0, 1.0, -1.0);
  b.col(2, KRV_BK_LO, 0.0, INF, 1.0);
  b.col(3, KRV_BK_RA, 0.0, 4.0, 2.0);
  b.col(4, KRV_BK_UP, -INF, 3.0, 3.0);
  return b.lp;
}

/* A singleton row that does not bind and one whose bound the optimum
 * needs, with a < 0. */
lpfix::Lp singletons() {
  prsrun::Build b(4, 3);
  b.row(0, KRV_BK_UP, -INF, 4.0).e(0, 0, -2.0);                           /* x0 >= -2 */
  b.row(1, KRV_BK_UP, -INF, 10.0).e(1, 1, 1.0);                           /* loose */
  b.row(2, KRV_BK_LO, -6.0, INF).e(2, 0, 1.0).e(2, 1, 1.0).e(2, 2, 1.0);
  b.row(3, KRV_BK_RA, -1.0, 8.0).e(3, 0, 1.0).e(3, 1, -1.0).e(3, 2, 2.0);
  b.col(0, KRV_BK_FR, -INF, INF, 1.0);
  b.col(1, KRV_BK_LO, 0.0, INF, -1.0);
  b.col(2, KRV_BK_RA, -1.0, 1.0, 0.5);
  return b.lp;
}

/* Duplicate rows: the binding bound comes from the removed row, once
 * with a negative multiplier and once with a positive one. */
lpfix::Lp duplicates() {
  prsrun::Build b(5, 3);
  b.row(0, KRV_BK_UP, -INF, 4.0).e(0, 0, 1.0).e(0, 1, 1.0);
  b.row(1, KRV_BK_UP, -INF, -2.0).e(1, 0, -2.0).e(1, 1, -2.0);           /* x0 + x1 >= 1 */
  b.row(2, KRV_BK_LO, -1.0, INF).e(2, 0, 1.0).e(2, 1, -1.0).e(2, 2, 1.0);
  b.row(3, KRV_BK_UP, -INF, 5.0).e(3, 1, 1.0).e(3, 2, 1.0);
  b.row(4, KRV_BK_LO, -2.0, INF).e(4, 1, 2.0).e(4, 2, 2.0);               /* x1 + x2 >= -1 */
  b.col(0, KRV_BK_LO, 0.0, INF, 1.0);
  b.col(1, KRV_BK_LO, 0.0, INF, 2.0);
  b.col(2, KRV_BK_RA, -2.0, 3.0, 0.5);
  return b.lp;
}

TEST_F(BasRoundTrip, HandLps) {
  if (!peerfix::havePeer("glpsol")) GTEST_SKIP() << "glpsol not installed";
  std::set<int> types;
  for (auto make : {mixed, negatives, singletons, duplicates}) {
    const lpfix::Lp O = make();
    const double ref = glpsolObjective(O);
    ASSERT_FALSE(std::isnan(ref)) << "glpsol finds no optimum";
    const prslv_passtab stand = testpass::table();
    roundTrip(stand, O, &types, ref);
    std::set<int> libtypes;
    roundTrip(prslv_defpasses, O, &libtypes, ref);
  }
  /* the reductions the stand-in passes make */
  for (int t : {RT_CONSIN, RT_CONFORCE, RT_DUPCON, RT_VARFIX})
    EXPECT_TRUE(types.count(t)) << "no record of type " << t;
}

/* ---- Netlib and Kennington LPs ---- */

const std::string NETLIB = std::string(KORVA_SHARED_DATA) + "/netlib/";

std::vector<std::vector<std::string>> readTsv(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cells.push_back(c);
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

struct NetCase {
  std::string dir, name;
  double obj, tol;
};
void PrintTo(const NetCase &c, std::ostream *os) { *os << c.dir << c.name; }

bool releaseBuild() {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

/* The LPs with a reference optimum: the default set takes those of at
 * most 10,000 nonzeros (every fourth of them in a sanitizer or debug
 * build), the full set the larger ones and Kennington's smallest. */
std::vector<NetCase> netCases(bool full) {
  std::vector<NetCase> v;
  std::map<std::string, long> nz;
  for (auto &r : readTsv(NETLIB + "OPTIMA.tsv"))
    if (r.size() > 4) nz[r[0]] = std::atol(r[4].c_str());
  /* the primal simplex takes minutes on these */
  const char *const slow[] = {"dfl001", "qap12", "qap15"};
  auto isSlow = [&](const std::string &n) {
    return std::find(std::begin(slow), std::end(slow), n) != std::end(slow);
  };
  /* Kennington's LPs that the primal simplex solves in seconds */
  const std::set<std::string> kenSmall = {"ken-07", "osa-07", "pds-02", "cre-a", "cre-c"};
  size_t k = 0;
  for (const char *dir : {"", "kennington/"}) {
    for (auto &r : readTsv(NETLIB + dir + "REFERENCE.tsv")) {
      if (r.size() < 3 || r[1] == "infeasible" || r[2].empty()) continue;
      const std::string path = NETLIB + dir + r[0] + ".mps.gz";
      if (access(path.c_str(), R_OK) != 0 || isSlow(r[0])) continue;
      const bool small = *dir == 0 && nz.count(r[0]) && nz[r[0]] <= 10000;
      if (small == full) continue;
      if (full && *dir != 0 && kenSmall.count(r[0]) == 0) continue;
      if (!full && !releaseBuild() && k++ % 4 != 0) continue;
      const double tol = r.size() > 3 && r[3].rfind("published(", 0) == 0 ? 1e-6 : 1e-8;
      v.push_back({dir, r[0], std::strtod(r[2].c_str(), nullptr), tol});
    }
  }
  if (v.empty()) v.push_back({"", "", 0.0, 0.0});
  return v;
}

std::string netName(const ::testing::TestParamInfo<NetCase> &info) {
  std::string s = info.param.dir + info.param.name;
  if (s.empty()) s = "none";
  for (char &ch : s)
    if (!std::isalnum((unsigned char)ch)) ch = '_';
  return s;
}

class BasNetlib : public BasRoundTrip, public ::testing::WithParamInterface<NetCase> {
 protected:
  void run() {
    const NetCase &c = GetParam();
    if (c.name.empty()) GTEST_SKIP() << "no Netlib data";
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KRV_maketask(env, nullptr, 0, 0, &task);
    ASSERT_EQ(KRV_readdata(env, task, (NETLIB + c.dir + c.name + ".mps.gz").c_str()), 0);
    const lpfix::Lp O = simtest::lp_from_task(task);
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    std::set<int> types;
    /* the check on the original keeps 1e-9 for bounds and reduced-cost
     * signs; the replayed values must agree with the recomputed ones to
     * the simplex's own tolerance, widened by the conditioning */
    roundTrip(prslv_defpasses, O, &types, c.obj, c.tol, 1e-9, 1e-6, false);
  }
};
class BasLpFull : public BasNetlib {};

TEST_P(BasNetlib, Optimal) { run(); }
TEST_P(BasLpFull, Optimal) { run(); }
INSTANTIATE_TEST_SUITE_P(Small, BasNetlib, ::testing::ValuesIn(netCases(false)), netName);
INSTANTIATE_TEST_SUITE_P(All, BasLpFull, ::testing::ValuesIn(netCases(true)), netName);

/* The same check on the basic solution of KRV_optimize's interior-point
 * road: presolve, the interior point, basis identification on the reduced
 * LP and the basis postsolve; the basis list is rebuilt from the statuses
 * the task hands back. */
/* Files where the interior point on the presolved LP falls short (none at
 * present). */
const std::vector<const char *> IPM_PENDING = {};

class BasIpmNetlib : public BasNetlib {
 protected:
  void runIpm() {
    const NetCase &c = GetParam();
    if (c.name.empty()) GTEST_SKIP() << "no Netlib data";
    for (const char *p : IPM_PENDING)
      if (c.dir + c.name == p && !std::getenv("KORVA_TEST_PENDING"))  // set: to judge the list
        GTEST_SKIP() << "pending: the interior point falls short here";
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    ASSERT_EQ(KRV_readdata(env, task, (NETLIB + c.dir + c.name + ".mps.gz").c_str()), 0);
    const lpfix::Lp O = simtest::lp_from_task(task);
    KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT);
    KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_ON);
    /* basis identification to the tolerance the check applies: at the
     * default 1e-8 it leaves reduced costs of the wrong sign up to 2e-8 on
     * scsd1 and scsd6 (so it does without presolve) */
    KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_X, 1e-9);
    KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_S, 1e-9);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0);
    KRV_putintparam(env, task, KRV_IPAR_BI_PRINT_LEVEL, 0);
    KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_PRINT_LEVEL, 0);
    KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1);
    const int r = KRV_optimize(env, task);
    int isdef = 0;
    KRV_solutiondef(env, task, KRV_SOL_BAS, &isdef);
    BasSol s;
    int prosta = -1, solsta = -1;
    const int m = O.m, n = O.n;
    s.skc.resize(m), s.skx.resize(n), s.xc.resize(m), s.xx.resize(n), s.y.resize(m);
    s.slc.resize(m), s.suc.resize(m), s.slx.resize(n), s.sux.resize(n);
    std::vector<int> skc(m), skx(n);
    if (r == 0 && isdef) {
      EXPECT_EQ(KRV_getsolution(env, task, KRV_SOL_BAS, &prosta, &solsta, skc.data(),
                                skx.data(), nullptr, s.xc.data(), s.xx.data(), s.y.data(),
                                s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data(),
                                nullptr),
                0);
    }
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(isdef, 1) << "no basic solution";
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    ASSERT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
    for (int i = 0; i < m; ++i) {
      s.skc[i] = skc[i];
      if (skc[i] == KRV_SK_BAS) s.bas.push_back(basis{PIV_SLK, i});
    }
    for (int j = 0; j < n; ++j) {
      s.skx[j] = skx[j];
      if (skx[j] == KRV_SK_BAS) s.bas.push_back(basis{PIV_STR, j});
    }
    ASSERT_EQ((int)s.bas.size(), m) << "basic statuses";
    expectBasisList(m, n, s, "basis identification");
    const double obj = checkOnOriginal(mm, O, s, 1e-9, 1e-6);
    EXPECT_LE(relref(obj, c.obj), c.tol) << "objective " << obj << " against " << c.obj;
  }
};
class BasIpmLpFull : public BasIpmNetlib {};

TEST_P(BasIpmNetlib, Optimal) { runIpm(); }
TEST_P(BasIpmLpFull, Optimal) { runIpm(); }
INSTANTIATE_TEST_SUITE_P(Small, BasIpmNetlib, ::testing::ValuesIn(netCases(false)), netName);
INSTANTIATE_TEST_SUITE_P(All, BasIpmLpFull, ::testing::ValuesIn(netCases(true)), netName);

}  // namespace
