/*
 * Checks the row activity sums, the column bounds implied by the rows, and the compaction of the
 * column matrix with its row-wise copy. The randomized tests draw a Rand problem from a fixed
 * seed, recompute the expected result straight from its arrays, then compare the qcprs result with
 * it. Row activities must be built before implied bounds are asked for and again after a column's
 * bounds change, since the bound routine reads them. Compaction works in place on Rand's arrays,
 * so what it should leave is worked out beforehand. Hand-made cases, a capacity overflow and
 * failed allocations complete the set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "qcoptdir/qcprs.h"
#include "support/memman_fixture.h"

namespace {

// Start value of a running minimum or maximum when the column has no finite bound, so that a
// finite candidate replaces it.
constexpr long double LINF = HUGE_VALL;

/* A presolve problem of up to 12 rows and columns with keys 0..7, bounds
 * finite, at +-1e20 and past it, removed rows and columns, exact zeros,
 * dead entries and tiny values; rowcnt and colcnt count the live entries
 * (live: row >= 0, value not 0, row and column not removed). */
struct Rand {
  int m = 0, n = 0, nzmax = 0;
  std::vector<int32_t> aptr, asub, atptr, atsub, bk, rowcnt, colcnt, qcrole;
  std::vector<double> aval, atval, b, c, bl, bu;
  // Holds plain pointers into the vectors above, so the struct must outlive each use of prob.
  qcprs_prob prob{};

  // A copy would have its own vectors while its prob still pointed into the source's, hence no
  // copying.
  Rand(const Rand &) = delete;
  Rand &operator=(const Rand &) = delete;
  Rand(std::mt19937 &rng, memman *mm) {
    std::uniform_real_distribution<double> u(0, 1), val(-4, 4);
    m = 1 + (int)(u(rng) * 12);
    n = 1 + (int)(u(rng) * 12);
    // About a quarter of the bounds count as infinite. Exactly 1e20 is drawn on purpose: it is the
    // first value that flo and fup treat as infinite.
    auto bound = [&](double sign) {
      const double x = u(rng);
      if (x < 0.1) return sign * 1e20;
      if (x < 0.2) return sign * (1e20 + 1e5) * (1 + u(rng));
      if (x < 0.25) return sign * 1e30;
      return val(rng) * 3;
    };
    for (int j = 0; j < n; ++j) {
      bk.push_back((int)(u(rng) * 8));
      double lo = bound(-1), hi = bound(1);
      if (lo > hi) std::swap(lo, hi);
      // Key 2 is the fixed column: both sides must hold the same value.
      if (bk.back() == 2) hi = lo;
      bl.push_back(lo);
      bu.push_back(hi);
      c.push_back(val(rng));
    }
    rowcnt.assign(m, 0);
    colcnt.assign(n, 0);
    std::vector<bool> rowgone(m), colgone(n);
    for (int i = 0; i < m; ++i) rowgone[i] = u(rng) < 0.15;
    for (int j = 0; j < n; ++j) colgone[j] = u(rng) < 0.15;
    for (int j = 0; j < n; ++j) {
      aptr.push_back((int)asub.size());
      std::vector<int> rows(m);
      for (int i = 0; i < m; ++i) rows[i] = i;
      std::shuffle(rows.begin(), rows.end(), rng);
      // Taking the first len shuffled rows gives distinct rows in unsorted order: no column has a
      // row twice, and len may be 0 or m.
      const int len = (int)(u(rng) * (m + 1));
      for (int k = 0; k < len; ++k) {
        const double x = u(rng);
        const double a = x < 0.08 ? 0.0 : x < 0.12 ? 1e-300 * (u(rng) < 0.5 ? -1 : 1) : val(rng);
        // A dead entry keeps its row as -1 - row, so row 0 becomes -1 and row 3 becomes -4; the
        // sign alone marks it.
        asub.push_back(u(rng) < 0.05 ? -1 - rows[k] : rows[k]);
        aval.push_back(a);
      }
    }
    // The end pointer is taken before the arrays are padded below, so the padding belongs to no
    // column.
    aptr.push_back((int)asub.size());
    for (int j = 0; j < n; ++j)
      for (int k = aptr[j]; k < aptr[j + 1]; ++k) {
        const int i = asub[k];
        // Entries of removed columns do not count for their row. The column count needs no such
        // test, because a removed column's count is overwritten with -1 further down.
        if (i < 0 || aval[k] == 0.0 || rowgone[i]) continue;
        if (!colgone[j]) ++rowcnt[i];
        ++colcnt[j];
      }
    for (int i = 0; i < m; ++i)
      if (rowgone[i]) rowcnt[i] = -1;
    for (int j = 0; j < n; ++j)
      if (colgone[j]) colcnt[j] = -1;
    for (int i = 0; i < m; ++i) b.push_back(val(rng));
    for (int j = 0; j < n; ++j) qcrole.push_back(u(rng) < 0.2 ? 1 : 0);
    // Room beyond the stored entries, which the compaction test needs for its fill. The filler
    // index -9 is negative, so it would read as a dead entry.
    nzmax = (int)asub.size() + 3 * (m + n) + 5;
    asub.resize(nzmax, -9);
    aval.resize(nzmax, 0.0);
    atsub.assign(nzmax, -9);
    atval.assign(nzmax, 0.0);
    atptr.assign(m + 1, 0);
    // Pointers are taken only now: a later resize of the vectors could move their storage and
    // leave prob dangling.
    prob.n = n;
    prob.m = m;
    prob.nzmax = nzmax;
    prob.aptr = aptr.data();
    prob.asub = asub.data();
    prob.aval = aval.data();
    prob.atptr = atptr.data();
    prob.atsub = atsub.data();
    prob.atval = atval.data();
    prob.bk = bk.data();
    prob.bl = bl.data();
    prob.bu = bu.data();
    prob.b = b.data();
    prob.c = c.data();
    prob.memman = mm;
  }
  bool live(int j, int k) const {
    const int i = asub[k];
    return colcnt[j] >= 0 && i >= 0 && rowcnt[i] >= 0 && aval[k] != 0.0;
  }
  // A lower bound is usable only if the key has that side and the value lies strictly above -1e20.
  // With key 4 and bl = -1e20 the column counts as open below.
  bool flo(int j) const {
    const int k = bk[j];
    return (k == 0 || k == 2 || k == 4 || k >= 5) && bl[j] > -1e20;
  }
  bool fup(int j) const {
    const int k = bk[j];
    return (k == 1 || k == 2 || k == 4 || k == 6 || k == 7) && bu[j] < 1e20;
  }
};

class QcRowAct : public testalloc::MemmanFixture {};

// Recounts each row's sums: rlo is b minus the smallest activity over the finite terms, rup is b
// minus the largest, and nlo and nup count the terms that went in. For x0 + x1 = 4 with x0 free
// and x1 in [1, 2], rlo = 3, rup = 2 and both counts are 1.
TEST_F(QcRowAct, ActivityAgainstARecount) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    Rand r(rng, mm);
    qcprs_rowact ra;
    ASSERT_EQ(qcprs_makerowact(&ra, r.m, &r.prob), 1);
    qcprs_rowactivity(&r.prob, r.colcnt.data(), r.rowcnt.data(), &ra);
    std::vector<int> nlo(r.m, 0), nup(r.m, 0);
    std::vector<long double> rlo(r.b.begin(), r.b.end()), rup(r.b.begin(), r.b.end()),
        scale(r.m, 0.0L);
    std::vector<double> amax(r.m, 0.0);
    for (int j = 0; j < r.n; ++j) {
      if (r.colcnt[j] < 0) continue;
      for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k) {
        const int i = r.asub[k];
        const long double a = r.aval[k];
        if (i < 0 || a == 0) continue; /* no terms */
        // Removed rows still collect counts and sums in this recount, but their amax stays 0.
        if (r.rowcnt[i] >= 0) amax[i] = std::max(amax[i], (double)std::fabs(a));
        if (r.flo(j)) {
          (a > 0 ? nlo : nup)[i]++;
          (a > 0 ? rlo : rup)[i] -= a * r.bl[j];
          scale[i] += std::fabs(a * r.bl[j]);
        }
        if (r.fup(j)) {
          (a > 0 ? nup : nlo)[i]++;
          (a > 0 ? rup : rlo)[i] -= a * r.bu[j];
          scale[i] += std::fabs(a * r.bu[j]);
        }
      }
    }
    for (int i = 0; i < r.m; ++i) {
      EXPECT_EQ(ra.nlo[i], nlo[i]) << trial << " row " << i;
      EXPECT_EQ(ra.nup[i], nup[i]) << trial << " row " << i;
      // The tolerance grows with the sum of the terms' magnitudes, not with the result, because
      // large terms may cancel and leave their rounding error behind.
      const double tol = 1e-13 * (double)(scale[i] + std::fabs(r.b[i]) + 1);
      EXPECT_NEAR(ra.rlo[i], (double)rlo[i], tol) << trial << " row " << i;
      EXPECT_NEAR(ra.rup[i], (double)rup[i], tol) << trial << " row " << i;
      EXPECT_EQ(ra.amax[i], amax[i]) << trial << " row " << i;
    }
    qcprs_freerowact(&ra);
    EXPECT_EQ(ra.ibuf, nullptr);
  }
}

/* Implied bounds against a brute force over each row's other columns. */
TEST_F(QcRowAct, ImpliedBoundsAgainstBruteForce) {
  std::mt19937 rng(12);
  int found = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Rand r(rng, mm);
    qcprs_rowact ra;
    ASSERT_EQ(qcprs_makerowact(&ra, r.m, &r.prob), 1);
    qcprs_rowactivity(&r.prob, r.colcnt.data(), r.rowcnt.data(), &ra);
    // The same activities serve both passes; with skipq set, columns with a nonzero role must be
    // refused.
    for (int skipq = 0; skipq < 2; ++skipq) {
      for (int j = 0; j < r.n; ++j) {
        double U = 0, L = 0;
        // Start values the routine should not leave behind: -5 is not a valid answer for a row, so
        // an output that was never written shows up.
        int uf = -1, lf = -1, minlen = -1, rowL = -5, rowU = -5;
        const int res =
            qcprs_impliedbounds(j, r.qcrole.data(), r.rowcnt.data(), r.colcnt.data(), &r.prob, &U,
                                &L, &uf, &lf, &minlen, &ra, skipq, &rowL, &rowU);
        const std::string at = "trial " + std::to_string(trial) + " column " + std::to_string(j);
        if (r.colcnt[j] < 0 || (skipq && r.qcrole[j])) {
          EXPECT_EQ(res, 0) << at;
          EXPECT_EQ(rowL, -1);
          EXPECT_EQ(rowU, -1);
          continue;
        }
        /* candidates, row by row, from the other columns' terms */
        struct Cand {
          int row;
          long double v, tol;
        };
        std::vector<Cand> ucand, lcand;
        // A column without live entries keeps m as its shortest row length.
        int mlen = r.m;
        for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k) {
          const int i = r.asub[k];
          const long double a = r.aval[k];
          if (i < 0 || a == 0 || r.rowcnt[i] <= 0) continue;
          mlen = std::min(mlen, r.rowcnt[i]);
          // Smallest and largest activity of the other columns. One open side among them makes
          // that end infinite and useless as a bound.
          long double mn = 0, mx = 0, sc = std::fabs((long double)r.b[i]);
          bool mnfin = true, mxfin = true;
          for (int o = 0; o < r.n; ++o) {
            if (o == j || r.colcnt[o] < 0) continue;
            for (int t = r.aptr[o]; t < r.aptr[o + 1]; ++t) {
              if (r.asub[t] != i || r.aval[t] == 0.0) continue;
              const long double ao = r.aval[t];
              const bool lofin = r.flo(o), upfin = r.fup(o);
              if (ao > 0 ? lofin : upfin)
                mn += ao * (ao > 0 ? r.bl[o] : r.bu[o]);
              else
                mnfin = false;
              if (ao > 0 ? upfin : lofin)
                mx += ao * (ao > 0 ? r.bu[o] : r.bl[o]);
              else
                mxfin = false;
              // Multiplying by the flags drops the infinite sides; this is harmless since the
              // stored bounds are ordinary numbers up to about 1e30, so no infinity times zero
              // arises.
              sc += std::fabs(ao * r.bl[o]) * lofin + std::fabs(ao * r.bu[o]) * upfin;
            }
          }
          // Column j is not in mn and mx, but the row sums in ra contain its terms, so their
          // rounding belongs in the tolerance.
          if (r.flo(j)) sc += std::fabs(a * r.bl[j]);
          if (r.fup(j)) sc += std::fabs(a * r.bu[j]);
          const long double tol = 1e-12L * (sc + 1) / std::fabs(a);
          // From a * xj = b - others, a * xj lies in [rmax, rmin], and a negative a swaps the
          // ends. With a = -2, b = 4 and others in [0, 6], rmin = 4 and rmax = -2, which gives xj
          // in [-2, 1].
          const long double rmin = r.b[i] - mn, rmax = r.b[i] - mx;
          const bool umin = a > 0 ? mnfin : mxfin, lmin = a > 0 ? mxfin : mnfin;
          if (umin) ucand.push_back({i, (a > 0 ? rmin : rmax) / a, tol});
          if (lmin) lcand.push_back({i, (a > 0 ? rmax : rmin) / a, tol});
        }
        EXPECT_EQ(minlen, mlen) << at;
        long double wu = r.fup(j) ? (long double)r.bu[j] : LINF;
        long double wl = r.flo(j) ? (long double)r.bl[j] : -LINF;
        long double utol = 0, ltol = 0;
        bool wuf = false, wlf = false;
        for (auto &cnd : ucand) {
          // A side counts as found when a row at least matches the best bound so far within
          // tolerance, or when the column has no finite bound there. Matching without tightening
          // is enough.
          if (cnd.v <= wu + cnd.tol || !r.fup(j)) wuf = true;
          if (cnd.v < wu) wu = cnd.v, utol = cnd.tol;
        }
        for (auto &cnd : lcand) {
          if (cnd.v >= wl - cnd.tol || !r.flo(j)) wlf = true;
          if (cnd.v > wl) wl = cnd.v, ltol = cnd.tol;
        }
        EXPECT_EQ(uf, wuf ? 1 : 0) << at;
        EXPECT_EQ(lf, wlf ? 1 : 0) << at;
        EXPECT_EQ(res, (wuf || wlf) ? 1 : 0) << at;
        if (wuf) {
          // Equality is tried first because dividing by an entry near 1e-300 can overflow a
          // double: two equal infinities agree here, but their difference is not a number and
          // would fail the check below.
          if (U != (double)wu) {
            EXPECT_NEAR(U, (double)wu, (double)utol * 4) << at;
          }
        } else {
          // Without a find the stored bound comes back unchanged, even one such as 1e30 that
          // counts as infinite.
          EXPECT_EQ(U, r.bu[j]) << at;
        }
        if (wlf) {
          if (L != (double)wl) {
            EXPECT_NEAR(L, (double)wl, (double)ltol * 4) << at;
          }
        } else {
          EXPECT_EQ(L, r.bl[j]) << at;
        }
        found += wuf + wlf;
        /* a row is named when it gives the bound, unless the column has
         * that side and the bound is not strictly tighter */
        auto check = [&](int row, const std::vector<Cand> &cands, double v, bool fnd, bool hasside,
                         bool tighter, const char *which) {
          // Whether the column has the side is decided by its key here, not by the size of the
          // bound as in flo and fup.
          EXPECT_EQ(row == -1, !fnd || (hasside && !tighter)) << at << which;
          if (row < 0) return;
          bool gives = false;
          // Several rows can give the same bound within rounding, so whichever row is named only
          // has to be one of them.
          for (auto &cnd : cands)
            if (cnd.row == row &&
                ((double)cnd.v == v || std::fabs((double)cnd.v - v) <= 4 * (double)cnd.tol))
              gives = true;
          EXPECT_TRUE(gives) << at << which << row;
        };
        check(rowU, ucand, U, uf, qcprs_keyup(r.bk[j]), U < r.bu[j], " rowU ");
        check(rowL, lcand, L, lf, qcprs_keylo(r.bk[j]), L > r.bl[j], " rowL ");
      }
    }
    qcprs_freerowact(&ra);
  }
  // Guards against a generator that hardly ever produces an implied bound, which would let the
  // comparisons pass without testing much.
  EXPECT_GT(found, 300);
}

/* Hand-made cases of the implied bounds. */
TEST_F(QcRowAct, ImpliedBoundCases) {
  /* rows: x0 + x1 = 4 (x1 in [1, 2]);  x0 - x2 = 0 (x2 free);  2 x0 + x3 = 10
   * (x3 in [0, 2]) */
  std::vector<int32_t> aptr = {0, 3, 4, 5, 6}, asub = {0, 1, 2, 0, 1, 2, -1, -1};
  std::vector<double> aval = {1, 1, 2, 1, -1, 1, 0, 0};
  // Key 3 is a free column and key 4 one with both bounds.
  std::vector<int32_t> bk = {3, 4, 3, 4}, rowcnt = {2, 2, 2}, colcnt = {3, 1, 1, 1},
                       qcrole = {0, 0, 0, 0};
  std::vector<double> bl = {-1e30, 1, -1e30, 0}, bu = {1e30, 2, 1e30, 2}, b = {4, 0, 10};
  qcprs_prob p{};
  p.n = 4;
  p.m = 3;
  p.aptr = aptr.data();
  p.asub = asub.data();
  p.aval = aval.data();
  p.bk = bk.data();
  p.bl = bl.data();
  p.bu = bu.data();
  p.b = b.data();
  p.memman = mm;
  qcprs_rowact ra;
  ASSERT_EQ(qcprs_makerowact(&ra, 3, &p), 1);
  qcprs_rowactivity(&p, colcnt.data(), rowcnt.data(), &ra);
  double U, L;
  int uf, lf, ml, rl, ru;
  /* free x0: row 0 gives [2, 3] first; row 2 gives [4, 5] and tightens L */
  ASSERT_EQ(qcprs_impliedbounds(0, qcrole.data(), rowcnt.data(), colcnt.data(), &p, &U, &L, &uf,
                                &lf, &ml, &ra, 0, &rl, &ru),
            1);
  // Row 0 gives 4 - 1 = 3 and row 2 gives (10 - 0) / 2 = 5; the smaller wins. Row 1 gives nothing
  // because x2 is free.
  EXPECT_EQ(U, 3.0);
  // Row 0 gives 4 - 2 = 2, row 2 gives (10 - 2) / 2 = 4. The result lies above U = 3: crossing
  // bounds are reported as they are, with return value 1.
  EXPECT_EQ(L, 5.0 - 1.0) << "the first row sets it, a later one tightens it";
  EXPECT_EQ(ru, 0);
  EXPECT_EQ(rl, 2);
  EXPECT_EQ(ml, 2);
  /* x1's own bound [1, 2] against row 0 with x0 free: no usable side */
  ASSERT_EQ(qcprs_impliedbounds(1, qcrole.data(), rowcnt.data(), colcnt.data(), &p, &U, &L, &uf,
                                &lf, &ml, &ra, 0, &rl, &ru),
            0);
  EXPECT_EQ(U, 2.0);
  EXPECT_EQ(L, 1.0);
  /* x3 in [0, 2] with x0 given bounds [4, 4.5]: 2 x0 + x3 = 10 gives
   * x3 in [1, 2]: the upper equals its own bound: found, no row */
  bk[0] = 4;
  bl[0] = 4;
  bu[0] = 4.5;
  // The sums still hold x0 as free, so they must be rebuilt before the new bounds have an effect.
  qcprs_rowactivity(&p, colcnt.data(), rowcnt.data(), &ra);
  ASSERT_EQ(qcprs_impliedbounds(3, qcrole.data(), rowcnt.data(), colcnt.data(), &p, &U, &L, &uf,
                                &lf, &ml, &ra, 0, &rl, &ru),
            1);
  EXPECT_EQ(uf, 1);
  EXPECT_EQ(U, 2.0);
  EXPECT_EQ(ru, -1);
  EXPECT_EQ(L, 1.0);
  EXPECT_EQ(rl, 2);
  /* skipped through its role, and removed */
  qcrole[3] = 1;
  EXPECT_EQ(qcprs_impliedbounds(3, qcrole.data(), rowcnt.data(), colcnt.data(), &p, &U, &L, &uf,
                                &lf, &ml, &ra, 1, &rl, &ru),
            0);
  colcnt[3] = -1;
  EXPECT_EQ(qcprs_impliedbounds(3, qcrole.data(), rowcnt.data(), colcnt.data(), &p, &U, &L, &uf,
                                &lf, &ml, &ra, 0, &rl, &ru),
            0);
  qcprs_freerowact(&ra);
}

/* ---- compaction ---- */

using Entries = std::map<int, std::vector<std::pair<int, double>>>;

// Compares in order, so each column must come out sorted by row, although Rand stores the rows
// shuffled. It also requires columns packed from 0, the free space to match, and the row-wise copy
// to hold the same entries with ascending columns.
void expectcompacted(const Rand &r, const Entries &want, const std::string &at) {
  int total = 0;
  for (int j = 0; j < r.n; ++j) {
    std::vector<std::pair<int, double>> got;
    for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k) got.push_back({r.asub[k], r.aval[k]});
    auto it = want.find(j);
    const std::vector<std::pair<int, double>> none;
    EXPECT_EQ(got, it == want.end() ? none : it->second) << at << " column " << j;
    total += (int)got.size();
  }
  EXPECT_EQ(r.aptr[0], 0);
  EXPECT_EQ(r.aptr[r.n], total);
  EXPECT_EQ(r.prob.nzfree, r.nzmax - total) << at;
  std::set<std::tuple<int, int, double>> byrow, bycol;
  for (int i = 0; i < r.m; ++i)
    for (int k = r.atptr[i]; k < r.atptr[i + 1]; ++k) {
      if (k > r.atptr[i]) {
        EXPECT_LT(r.atsub[k - 1], r.atsub[k]) << at;
      }
      byrow.insert({i, r.atsub[k], r.atval[k]});
    }
  for (int j = 0; j < r.n; ++j)
    for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k) bycol.insert({r.asub[k], j, r.aval[k]});
  EXPECT_EQ(byrow, bycol) << at;
}

TEST_F(QcRowAct, CompressWithoutAndWithFill) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(0, 1), val(-4, 4);
  int withdense = 0, tiny = 0;
  for (int trial = 0; trial < 200; ++trial) {
    for (int fill = 0; fill < 2; ++fill) {
      Rand r(rng, mm);
      // Collected before the call, which overwrites the arrays these entries are read from.
      Entries want;
      for (int j = 0; j < r.n; ++j)
        for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k)
          if (r.live(j, k)) {
            want[j].push_back({r.asub[k], r.aval[k]});
            tiny += std::fabs(r.aval[k]) < 1e-200;
          }
      qcprs_fillin f{};
      // Fill is kept as one linked list per column: head[j] is the latest entry, next leads to the
      // one before, and -1 ends the list.
      std::vector<int32_t> head(r.n, -1), next, fsub;
      std::vector<double> fval, dense(r.m, 0.0);
      std::vector<int32_t> colcnt = r.colcnt;
      if (fill) {
        // The column whose entries are replaced as a whole by the dense array, or -1 for none; a
        // removed column is not eligible.
        f.subcol = u(rng) < 0.5 ? (int)(u(rng) * r.n) : -1;
        if (f.subcol >= 0 && r.colcnt[f.subcol] < 0) f.subcol = -1;
        for (int j = 0; j < r.n; ++j) {
          std::set<int> has;
          for (auto &e : want[j]) has.insert(e.first);
          // Rows already stored get no fill, which would put a row into the column twice. A dead
          // entry is stored negative, so its row stays open to fill.
          for (int k = r.aptr[j]; k < r.aptr[j + 1]; ++k) has.insert(r.asub[k]);
          for (int i = 0; i < r.m; ++i) {
            if (has.count(i) || u(rng) > 0.3) continue;
            const double x = u(rng);
            // Some fill is dead or exactly zero, and compaction has to drop it like such stored
            // entries.
            fsub.push_back(x < 0.1 ? -1 - i : i);
            fval.push_back(x > 0.9 ? 0.0 : val(rng));
            next.push_back(head[j]);
            head[j] = (int)fsub.size() - 1;
            if (r.colcnt[j] >= 0 && j != f.subcol && fsub.back() >= 0 && r.rowcnt[i] >= 0 &&
                fval.back() != 0.0)
              want[j].push_back({i, fval.back()});
          }
        }
        if (f.subcol >= 0) {
          ++withdense;
          // Both the stored entries and the fill of this column give way to the nonzero dense
          // values in rows still present.
          want.erase(f.subcol);
          for (int i = 0; i < r.m; ++i) {
            dense[i] = u(rng) < 0.3 ? 0.0 : val(rng);
            if (r.rowcnt[i] >= 0 && dense[i] != 0.0) want[f.subcol].push_back({i, dense[i]});
          }
        }
        for (auto &w : want) std::sort(w.second.begin(), w.second.end());
        // The counts passed in must already include the fill. Removed columns keep their -1.
        for (int j = 0; j < r.n; ++j)
          if (colcnt[j] >= 0) colcnt[j] = (int)want[j].size();
        f.head = head.data();
        f.next = next.data();
        f.fsub = fsub.data();
        f.fval = fval.data();
        f.dense = dense.data();
      } else {
        for (auto &w : want) std::sort(w.second.begin(), w.second.end());
      }
      qcprs_compress(&r.prob, fill ? &f : nullptr, r.rowcnt.data(), colcnt.data());
      expectcompacted(r, want, "trial " + std::to_string(trial) + (fill ? " fill" : ""));
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(withdense, 50);
  EXPECT_GT(tiny, 50) << "tiny values are kept";
}

// Overfilling the arrays must end the process with exit code 1; EXPECT_EXIT runs the call in a
// child process, so the test itself goes on.
TEST_F(QcRowAct, FillPastTheCapacityIsFatal) {
  std::mt19937 rng(14);
  std::unique_ptr<Rand> rp(new Rand(rng, mm));
  while (rp->n < 3 || rp->m < 3) rp.reset(new Rand(rng, mm));
  Rand &r = *rp;
  std::vector<int32_t> head(r.n, -1), next, fsub;
  std::vector<double> fval;
  const int j = 0;
  // Makes column 0 live even if Rand had removed it, as the row count set below does for row 0;
  // otherwise the fill would be dropped and nothing would overflow.
  r.colcnt[j] = 0;
  for (int t = 0; t < r.nzmax + 1; ++t) { /* more live fill than there is room */
    fsub.push_back(0);
    fval.push_back(1.0);
    next.push_back(head[j]);
    head[j] = t;
  }
  r.rowcnt[0] = 1;
  qcprs_fillin f{head.data(), next.data(), fsub.data(), fval.data(), -1, nullptr};
  EXPECT_EXIT(qcprs_compress(&r.prob, &f, r.rowcnt.data(), r.colcnt.data()),
              ::testing::ExitedWithCode(1), "");
}

// Fails the first and then the second allocation. In the second round the first block has already
// been obtained, so the live count returns to base only if the routine gives it back.
TEST_F(QcRowAct, MakeFailsCleanly) {
  std::mt19937 rng(15);
  Rand r(rng, mm);
  const long base = testalloc::live();
  for (long k = 1; k <= 2; ++k) {
    // The setting is an absolute call number, hence the count so far plus k.
    testalloc::fail_at() = testalloc::calls() + k;
    qcprs_rowact ra;
    EXPECT_EQ(qcprs_makerowact(&ra, 10, &r.prob), 0);
    EXPECT_EQ(ra.ibuf, nullptr);
    EXPECT_EQ(testalloc::live(), base);
  }
  testalloc::fail_at() = 0;
}

}  // namespace
