/* Nonlinear rows with a diagonal Hessian: A + J as one matrix for the
 * normal equations, its values refreshed after the Jacobian changed. */
#include <gtest/gtest.h>

#include <map>

#include "hom_fixture.h"
#include "hom_prep.h"
#include "support/memman_fixture.h"

namespace {

// Runs a random problem with a Jacobian by rows and a three-entry diagonal Hessian through
// hs_setup, then compares hl.hmat with maps built entry by entry from the same triples. The first
// comparison covers the pattern alone; the Jacobian is then changed in place and hom_symnumadd
// must bring the values up to date. The fixture owns the problem and jrow and frees both before
// the base teardown, while hs_unsetup has to return whatever the set-up allocated.
class HomSym : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    spmat_free(&jrow);
    p.release();
    testalloc::MemmanFixture::TearDown();
  }
  homfix::Problem p;
  spmat *jrow = nullptr;
};

TEST_F(HomSym, Kind3DiagonalHessianTakesAPlusJacobian) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  homfix::randomProblem(&p, 6, 14, 2, 0, 41);
  p.build(mm);
  /* a Jacobian by rows: some entries on A's pattern, some off it */
  std::vector<std::tuple<int, int, double>> jt;
  // Row i gets columns (3i+1) mod 14 and (5i+2) mod 14, so row 3 gets 10 and 3. The two differ by
  // 2i+1, which is odd, so they never coincide within a row.
  for (int i = 0; i < p.m; ++i) {
    jt.emplace_back(i, (3 * i + 1) % p.n, 0.5 + i);
    jt.emplace_back(i, (5 * i + 2) % p.n, -1.0 - i);
  }
  for (auto &e : p.trip)
    if (std::get<0>(e) == 2) jt.emplace_back(2, std::get<1>(e), 10.0);
  // Sorting includes the value, so where a position occurs twice in row 2, unique keeps the
  // smaller one: 2.5 or -3 rather than 10.
  std::sort(jt.begin(), jt.end());
  jt.erase(std::unique(jt.begin(), jt.end(),
                       [](auto &a, auto &b) {
                         return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b);
                       }),
           jt.end());
  std::vector<std::tuple<int, int, double>> jtr;
  for (auto &e : jt) jtr.emplace_back(std::get<1>(e), std::get<0>(e), std::get<2>(e));
  jrow = homfix::columns(mm, p.n, p.m, jtr); /* m vectors over n */
  // The same array serves as row and column subscripts, which puts all three entries on the
  // diagonal.
  std::vector<int32_t> hs = {0, 3, 7};
  std::vector<double> hv = {1.0, 2.0, 3.0};
  std::vector<int32_t> slack(p.m, p.n);
  hompar hp;
  hs_setdefaults(&hp);
  homres res{};
  homlp hl{};
  homcb cb{};
  double os = 0, *rs = nullptr, *cs = nullptr;
  // Counted after the problem and jrow exist, so the last check concerns only what happens between
  // set-up and unsetup.
  const long live0 = testalloc::live();
  hs_setup(mm, nullptr, &hp, p.m, p.n, p.nlow, p.nupp, p.nfree, p.varlist.data(), slack.data(), 3,
           nullptr, 3, hs.data(), hs.data(), hv.data(), jrow, p.c.data(), 0.0, p.arow, p.acol,
           p.b.data(), p.u.data(), p.xkey.data(), p.ukey.data(), p.x.data(), p.y.data(),
           p.yu.data(), p.s.data(), p.su.data(), &res, &hl, &os, &rs, &cs, &cb);
  ASSERT_EQ(res.trmcode, 0);
  EXPECT_EQ(hl.hdiag, 1);
  ASSERT_NE(hl.hmat, nullptr);
  EXPECT_EQ(hl.kkt->ktpe, 1);
  EXPECT_EQ(rs, nullptr); /* only kind 1 is scaled */
  EXPECT_EQ(hl.jrow, jrow);
  /* pattern: the union of A and J by columns */
  std::map<std::pair<int, int>, double> want;
  for (auto &e : p.trip) want[{std::get<1>(e), std::get<0>(e)}] += std::get<2>(e);
  for (auto &e : jt) want[{std::get<1>(e), std::get<0>(e)}] += std::get<2>(e);
  std::map<std::pair<int, int>, double> got = homprep::entries(hl.hmat);
  ASSERT_EQ(got.size(), want.size());
  for (auto &w : want) EXPECT_EQ(got.count(w.first), 1u);
  /* values after the Jacobian changed */
  for (int k = 0; k < jrow->ffree; ++k) jrow->val[k] *= -2.0;
  // Only J's share is scaled: a position with 1.5 from A and 0.5 from J goes from 2.0 to 0.5.
  // Adding onto the old sums, or scaling the sums, would miss this.
  want.clear();
  for (auto &e : p.trip) want[{std::get<1>(e), std::get<0>(e)}] += std::get<2>(e);
  for (auto &e : jt) want[{std::get<1>(e), std::get<0>(e)}] += -2.0 * std::get<2>(e);
  std::vector<int32_t> iw(p.n + 2 * p.m);
  std::vector<double> rw(p.m);
  hom_symnumadd(&hl, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  got = homprep::entries(hl.hmat);
  for (auto &w : want) EXPECT_NEAR(got[w.first], w.second, 1e-14) << w.first.first;
  hs_unsetup(&hl, os, &rs, &cs, p.arow);
  EXPECT_EQ(hl.hmat, nullptr);
  EXPECT_EQ(testalloc::live(), live0);
}

}  // namespace
