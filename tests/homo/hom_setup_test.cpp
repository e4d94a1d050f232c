/* The solver set-up on prepared problems: keys, sizes, the KKT object by
 * kind, the scaling and its undo on the Netlib LPs, and the failure
 * roads. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "hom_prep.h"
#include "kfac/sorder1.h"
#include "math/symmat.h"
#include "support/capture.h"

namespace {

using homprep::entries;

// gtest accepts only letters, digits and underscores in a parameter name, so "netlib/afiro"
// becomes "netlib_afiro".
std::string testname(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &c : s)
    if (!isalnum((unsigned char)c)) c = '_';
  return s;
}

class HomSetupNetlib : public homprep::Prepared, public ::testing::WithParamInterface<std::string> {
 protected:
  /* The residuals of the homogeneous model at the record's iterate. */
  struct Resid {
    std::vector<double> rp, rd, ru;
    double rg = 0.0;
  };
  // Works on whatever data the record holds now, so it serves both the scaled and the restored
  // problem. It forms rp = Ax - b tau, rd = A'y + s + yu - c tau, ru = x + xu - u tau and rg = b'y
  // - c'x + u'yu - kappa. The slack xu comes from the fixture's copy, not from hl.
  Resid resid() const {
    Resid r;
    // The columns with an upper bound are the last nupp of the first nlow entries of varlist. With
    // nlow = 10 and nupp = 3 they start at uf = 7.
    const int m = hl.m, n = hl.n, nu = hl.nupp, uf = hl.nlow - nu;
    r.rp.assign(m, 0.0);
    r.rd.assign(n, 0.0);
    r.ru.assign(nu, 0.0);
    const spmat *a = hl.acol;
    for (int j = 0; j < n; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
        r.rp[a->sub[k]] += a->val[k] * hl.x[j];
        r.rd[j] += a->val[k] * hl.y[a->sub[k]];
      }
    for (int i = 0; i < m; ++i) r.rp[i] -= hl.b[i] * hl.tau;
    for (int j = 0; j < n; ++j) r.rd[j] += hl.s[j] - hl.c[j] * hl.tau;
    r.rg = -hl.kappa;
    for (int i = 0; i < m; ++i) r.rg += hl.b[i] * hl.y[i];
    for (int j = 0; j < n; ++j) r.rg -= hl.c[j] * hl.x[j];
    for (int k = 0; k < nu; ++k) {
      const int j = hl.varlist[uf + k];
      r.rd[j] += hl.yu[k];
      r.ru[k] = hl.x[j] + xu[k] - hl.u[k] * hl.tau;
      r.rg += hl.u[k] * hl.yu[k];
    }
    return r;
  }
  void run(int kkttype) {
    const std::string name = GetParam();
    if (name.empty()) GTEST_SKIP() << "no data";
    if (kkttype != 2) HOM_NEEDS_NORMAL_EQUATIONS();
    read(name + ".mps.gz");
    // Scaling changes these arrays in place, so copies are taken first for the comparison after
    // unsetup.
    const auto a0 = entries(q->a), at0 = entries(q->at);
    const std::vector<double> b0(q->b, q->b + q->rnumcon), c0(q->c, q->c + q->rnumvar),
        u0(q->bu, q->bu + q->nbup);
    const double cfix0 = q->cfix;
    // Counted after read, so the problem's own blocks are in the baseline and only what the set-up
    // leaves behind would show.
    const long live0 = testalloc::live();
    hp.kkttype = kkttype;
    setup();
    ASSERT_EQ(res.trmcode, 0);
    ASSERT_NE(hl.kkt, nullptr);
    EXPECT_EQ(cb.kkt, hl.kkt);
    // A requested kind of 0 must come out as 1 on these LPs, while another request is kept as
    // given.
    EXPECT_EQ(hl.kkt->ktpe, kkttype == 0 ? 1 : kkttype);
    EXPECT_EQ(res.m, q->rnumcon);
    EXPECT_EQ(res.n, q->rnumvar);
    EXPECT_EQ(res.nlow, q->nbnd);
    EXPECT_EQ(res.nupp, q->nbup);
    EXPECT_EQ(res.nfree, q->nbfr);
    // The position p in bndsub, not the column j, decides the expected status: the first nbnd
    // entries get 3 and the rest 7.
    for (int p = 0; p < q->rnumvar; ++p) {
      const int j = q->bndsub[p];
      EXPECT_EQ(q->isk[j], p < q->nbnd ? 3 : 7);
      EXPECT_EQ(q->ix[j], 0.0);
      EXPECT_EQ(q->is[j], 0.0);
    }
    for (int k = 0; k < q->nbup; ++k) {
      EXPECT_EQ(q->iskup[k], 3);
      EXPECT_EQ(q->isu[k], 0.0);
    }
    EXPECT_EQ(hl.ncomp, q->nbnd + q->nbup + 1.0);
    EXPECT_EQ(hl.stepred, 0.95);
    EXPECT_EQ(hl.maxtrial, 20);
    ASSERT_EQ(rs != nullptr, cs != nullptr);

    /* a synthetic iterate in the scaled problem */
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> pos(0.1, 2.0), val(-1.0, 1.0);
    for (int j = 0; j < hl.n; ++j) {
      hl.x[j] = pos(rng);
      hl.s[j] = pos(rng);
    }
    for (int i = 0; i < hl.m; ++i) hl.y[i] = val(rng);
    xu.resize(hl.nupp);
    for (int k = 0; k < hl.nupp; ++k) {
      hl.xu[k] = xu[k] = pos(rng);
      hl.yu[k] = val(rng);
      hl.su[k] = pos(rng);
    }
    hl.tau = 0.6;
    hl.kappa = 0.2;
    const Resid sc = resid();
    // unsetup clears rs and cs, so the factors needed for the comparison are copied first. A null
    // pointer gives an empty vector.
    const std::vector<double> r(rs ? rs : nullptr, rs ? rs + hl.m : nullptr),
        qv(cs ? cs : nullptr, cs ? cs + hl.n : nullptr);
    const double osc = os;
    unsetup();
    EXPECT_EQ(rs, nullptr);
    EXPECT_EQ(cs, nullptr);
    EXPECT_EQ(hl.kkt, nullptr);
    EXPECT_EQ(testalloc::live(), live0);
    /* the data come back bit for bit */
    EXPECT_TRUE(entries(q->a) == a0);
    EXPECT_TRUE(entries(q->at) == at0);
    // memcmp is stricter than ==, as it also tells -0.0 from 0.0. The empty case returns early
    // because data() may then be null.
    const auto same = [](const double *a, const std::vector<double> &b) {
      return b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(double)) == 0;
    };
    EXPECT_TRUE(same(q->b, b0));
    EXPECT_TRUE(same(q->c, c0));
    EXPECT_TRUE(same(q->bu, u0));
    EXPECT_EQ(std::memcmp(&hl.cfix, &cfix0, sizeof cfix0), 0);
    if (r.empty() && qv.empty()) return; /* not scaled */
    /* the solver's own xu, unscaled by hand */
    for (int k = 0; k < hl.nupp; ++k) xu[k] /= qv[hl.varlist[hl.nlow - hl.nupp + k]];
    const Resid org = resid();
    // The scale argument is a floor that keeps residuals near zero from being judged against
    // themselves. With scale = 100 a difference of 1e-10 still passes.
    const auto close = [](double a, double b, double scale) {
      return std::fabs(a - b) <= 1e-12 * std::max({std::fabs(a), std::fabs(b), scale});
    };
    double sp = 1.0, sd = 1.0;
    for (double v : org.rp) sp = std::max(sp, std::fabs(v));
    for (double v : org.rd) sd = std::max(sd, std::fabs(v));
    // A primal residual grows back by its row factor: with r[i] = 2, a scaled 0.25 becomes 0.5.
    // Dual residuals take os times the column factor, bound residuals are divided by the column
    // factor, and the gap takes os alone.
    for (int i = 0; i < hl.m; ++i) ASSERT_TRUE(close(org.rp[i], r[i] * sc.rp[i], sp)) << i;
    for (int j = 0; j < hl.n; ++j) ASSERT_TRUE(close(org.rd[j], osc * qv[j] * sc.rd[j], sd)) << j;
    for (int k = 0; k < hl.nupp; ++k)
      ASSERT_TRUE(close(org.ru[k], sc.ru[k] / qv[hl.varlist[hl.nlow - hl.nupp + k]], sp)) << k;
    EXPECT_TRUE(close(org.rg, osc * sc.rg, std::fabs(org.rg) + 1.0));
  }
  std::vector<double> xu;
};

TEST_P(HomSetupNetlib, NormalEquationsAndScalingRoundTrip) { run(0); }
INSTANTIATE_TEST_SUITE_P(Netlib, HomSetupNetlib,
                         ::testing::ValuesIn([] {
                           auto v = homprep::problems("netlib/", true);
                           auto k = homprep::problems("netlib/kennington/", true);
                           v.insert(v.end(), k.begin(), k.end());
                           if (v.empty()) v.push_back("");
                           return v;
                         }()),
                         testname);

// A class of its own gives this second list its own suite name, so a test filter can choose or
// drop it independently.
class HomSetupNetlibLpFull : public HomSetupNetlib {};
TEST_P(HomSetupNetlibLpFull, NormalEquationsAndScalingRoundTrip) { run(0); }
INSTANTIATE_TEST_SUITE_P(Netlib, HomSetupNetlibLpFull,
                         ::testing::ValuesIn([] {
                           auto v = homprep::problems("netlib/", false);
                           auto k = homprep::problems("netlib/kennington/", false);
                           v.insert(v.end(), k.begin(), k.end());
                           if (v.empty()) v.push_back("");
                           return v;
                         }()),
                         testname);

/* The augmented system on a few: the scaling's round trip whatever the
 * KKT object does to the slot order of A. */
class HomSetupAugmented : public HomSetupNetlib {};
TEST_P(HomSetupAugmented, ScalingRoundTrip) { run(2); }
INSTANTIATE_TEST_SUITE_P(Netlib, HomSetupAugmented,
                         ::testing::Values("netlib/afiro", "netlib/sc50a", "netlib/adlittle",
                                           "netlib/share1b", "netlib/boeing1"),
                         testname);

class HomSetup : public homprep::Prepared {};

TEST_F(HomSetup, NoScaleLeavesBothVectorsNull) {
  read("netlib/share1b.mps.gz");
  hp.noscale = 1;
  hp.kkttype = 2;
  const std::vector<double> c0(q->c, q->c + q->rnumvar);
  setup();
  ASSERT_EQ(res.trmcode, 0);
  EXPECT_EQ(rs, nullptr);
  EXPECT_EQ(cs, nullptr);
  EXPECT_EQ(os, 1.0);
  EXPECT_EQ(hl.save, nullptr);
  // Compared while the problem is still set up, so it shows that c was left alone rather than put
  // back.
  EXPECT_EQ(std::vector<double>(q->c, q->c + q->rnumvar), c0);
  unsetup();
}

TEST_F(HomSetup, QuadraticKindsChooseTheFactor) {
  read("maros/HS35.QPS.gz");
  ASSERT_EQ(q->probtype, OPT_PT_QP);
  setup();
  ASSERT_EQ(res.trmcode, 0);
  // The Hessian is not diagonal here, and the test requests no kind itself, so the set-up has to
  // arrive at kind 2.
  EXPECT_EQ(hl.hdiag, 0);
  EXPECT_EQ(hl.kkt->ktpe, 2);
  EXPECT_EQ(rs, nullptr); /* kinds above 1 are not scaled */
  EXPECT_EQ(hl.jrow, nullptr);
  unsetup();
}

TEST_F(HomSetup, DiagonalQuadraticTakesTheNormalEquations) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  read("maros/HS21.QPS.gz");
  ASSERT_EQ(q->probtype, OPT_PT_QP);
  // A diagonal Hessian only adds to the diagonal scaling of the columns, so the normal equations
  // stay usable. The test rests on this property of the prepared data.
  ASSERT_TRUE(symmat_isdiag(q->qbeg, q->qend, prob.qsubi, prob.qsubj));
  setup();
  ASSERT_EQ(res.trmcode, 0);
  EXPECT_EQ(hl.hdiag, 1);
  EXPECT_EQ(hl.kkt->ktpe, 1);
  unsetup();
}

// A first run counts the allocations of a full set-up, then each of them is made to fail in turn.
// The outcome must be either code 1 or a complete set-up, and in both cases unsetup has to return
// all memory and leave A as it was.
TEST_F(HomSetup, EveryAllocationFailureGivesTrmcodeOne) {
  for (const char *file : {"maros/HS35.QPS.gz", "netlib/afiro.mps.gz"}) {
    SCOPED_TRACE(file);
    if (file[0] == 'n' && !homprep::normalEquations()) continue;
    // On a later pass q still holds the previous file's problem, which is reversed before it is
    // freed because opt_reverse works from it.
    if (q) {
      opt_reverse(&prob, q, nullptr, nullptr);
      opt_freeprep(&q);
    }
    read(file);
    const auto a0 = entries(q->a);
    const long calls0 = testalloc::calls();
    setup();
    const long total = testalloc::calls() - calls0;
    ASSERT_EQ(res.trmcode, 0);
    unsetup();
    int failures = 0;
    for (long k = 1; k <= total; ++k) {
      const long live0 = testalloc::live();
      // The failing call is an absolute number: with 500 calls so far and k = 3, call 503 fails.
      // Going back to 0 before unsetup keeps the injection out of the clean-up.
      testalloc::fail_at() = testalloc::calls() + k;
      setup();
      testalloc::fail_at() = 0;
      if (res.trmcode != 0) {
        EXPECT_EQ(res.trmcode, 1) << k;
        ++failures;
      } else {
        /* a block someone can do without (the scale vectors, optional
         * work of the KKT object): the set-up is complete */
        EXPECT_NE(hl.kkt, nullptr) << k;
      }
      unsetup();
      EXPECT_EQ(testalloc::live(), live0) << k;
      EXPECT_TRUE(entries(q->a) == a0);
    }
    // Guards against a sweep that passes because the injected failures had no effect.
    EXPECT_GT(failures, 3);
  }
}

TEST_F(HomSetup, TripleOutOfRangeGivesTen) {
  read("maros/HS35.QPS.gz");
  const int n = q->rnumvar;
  // The last quadratic triple gets a row index beyond the valid 0 to n-1, for example 7 when n =
  // 4. It is put back right after each capture, so unsetup sees valid data.
  const int k = q->qend - 1;
  const int32_t saved = prob.qsubi[k];
  prob.qsubi[k] = n + 3;
  std::string out = captured([&] { setup(); });
  prob.qsubi[k] = saved;
  EXPECT_EQ(res.trmcode, 10);
  char line[64];
  std::snprintf(line, sizeof line, "i=%d j=%d  ncol=%d\n", n + 3, prob.qsubj[k], n);
  EXPECT_EQ(out, line);
  unsetup();
  /* with diagnostics the data are printed */
  hp.prtlev = 1;
  prob.qsubi[k] = n + 3;
  out = captured([&] { setup(); });
  prob.qsubi[k] = saved;
  EXPECT_EQ(res.trmcode, 10);
  EXPECT_NE(out.find("resp(3)"), std::string::npos);
  EXPECT_NE(out.find("Symmetric matrix: q"), std::string::npos);
  EXPECT_NE(out.find("SPMAT - acol"), std::string::npos);
  unsetup();
}

double fakenow = 0.0;
// Each reading moves the clock on by 2.0, so elapsed time does not depend on the speed of the
// machine.
double fakeclock() { return fakenow += 2.0; }

TEST_F(HomSetup, BreakHookStopsTheOrdering) {
  read("netlib/25fv47.mps.gz");
  sord_putwallclock(fakeclock);
  struct Driver {
    int calls = 0;
    int answer = 5;
  } drv;
  for (int code : {0, 2}) {
    SCOPED_TRACE(code);
    hp.kkttype = 2;
    hp.ordmethod = code;
    drv.calls = 0;
    const long live0 = testalloc::live();
    hl = homlp{};
    res = homres{};
    cb = homcb{};
    cb.cbhandle = &drv;
    cb.cbfunc = [](void *h, homres *r) {
      Driver *d = static_cast<Driver *>(h);
      EXPECT_EQ(r, nullptr);
      ++d->calls;
      return d->answer;
    };
    hs_setup(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
             q->bndsub, q->slackof, q->probtype, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
             q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu,
             q->is, q->isu, &res, &hl, &os, &rs, &cs, &cb);
    EXPECT_EQ(res.trmcode, 5);
    EXPECT_GT(drv.calls, 0);
    EXPECT_EQ(cb.lastbreak, 5);
    unsetup();
    EXPECT_EQ(testalloc::live(), live0);
  }
  // The clock is set for the whole process, so the fake one is taken out before other tests run.
  sord_putwallclock(nullptr);
}

TEST(HomSetupHook, KktbreakAsksTheDriver) {
  homcb cb{};
  EXPECT_EQ(hs_kktbreak(&cb), 0);
  // Rises only when the hook is called with a null result, so a final value of 1 proves exactly
  // one such call.
  int seen = 0;
  cb.cbhandle = &seen;
  cb.cbfunc = [](void *h, homres *r) {
    *static_cast<int *>(h) += r == nullptr;
    return 7;
  };
  EXPECT_EQ(hs_kktbreak(&cb), 7);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(cb.lastbreak, 7);
}

}  // namespace
