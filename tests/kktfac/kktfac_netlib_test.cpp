/* Normal equations of the Netlib LPs (prepared primal form): set-up with
 * dense columns, factorization and solve of b = M·x₀, checked with M
 * applied matrix-free.  The default suite takes the LPs with at most 10,000
 * nonzeros at one and four threads; the full set runs under the lpfull
 * label. */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_normal_support.h"

namespace {

using namespace kkttest;
using symtest::CountingMM;

/* Names of OPTIMA.tsv (netlib, then kennington) with at most maxnz
 * nonzeros (column 5).  The qap LPs are in: their dependent rows meet
 * dense columns, so the sparse part is singular in more directions than
 * the deferred set first has room for. */
std::vector<std::string> lpnames(long maxnz) {
  std::vector<std::string> out;
  for (const char *sub : {"", "kennington/"}) {
    std::ifstream in(std::string(KORVA_SHARED_DATA) + "/netlib/" + sub + "OPTIMA.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string c;
      while (std::getline(ss, c, '\t')) f.push_back(c);
      if (f.size() < 5 || std::stol(f[4]) > maxnz) continue;
      std::ifstream probe(std::string(KORVA_SHARED_DATA) + "/netlib/" + sub + f[0] + ".mps.gz");
      if (probe) out.push_back(f[0]);
    }
  }
  return out;
}

struct Product {
  const Amat &A;
  std::vector<int> empty;
  explicit Product(const Amat &a) : A(a), empty(a.m, 1) {
    for (auto &c : A.cols)
      for (auto &e : c) empty[e.first] = 0;
  }
  /* y = M·x (|A| and |x| with absolute) */
  std::vector<double> apply(const std::vector<double> &D, const std::vector<double> &x,
                            bool absolute) const {
    std::vector<double> y(A.m, 0.0);
    for (int j = 0; j < A.n; ++j) {
      double s = 0.0;
      for (auto &e : A.cols[j]) s += (absolute ? std::fabs(e.second) : e.second) * x[e.first];
      s /= D[j];
      for (auto &e : A.cols[j]) y[e.first] += (absolute ? std::fabs(e.second) : e.second) * s;
    }
    for (int i = 0; i < A.m; ++i)
      if (empty[i]) y[i] += x[i];
    return y;
  }
};

double infnorm(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

/* One LP at threads t and both D: ρ ≤ 1e-10; with runs > 1 each team
 * factors again and must give the first run's factor bit for bit. */
void solveLP(const std::string &name, const std::vector<int> &teams, int runs = 1) {
  PoolGuard guard;
  Amat A;
  if (!netlibA(name, &A)) GTEST_SKIP() << "no data for " << name;
  const Product P(A);
  std::mt19937 g(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x0(A.m);
  for (double &v : x0) v = u(g);
  for (int t : teams) {
    use_threads(t);
    Fingerprint first[2];
    for (int dk = 0; dk < 2 * runs; ++dk) {
      SCOPED_TRACE(name + " t=" + std::to_string(t) + (dk % 2 ? " D random" : " D = 1") +
                   " run " + std::to_string(dk / 2));
      const std::vector<double> D = dk % 2 ? randomD(A.n, 4.0, 13) : std::vector<double>(A.n, 1.0);
      CountingMM cm;
      {
        /* repeated runs order by minimum fill: the nested dissection's
         * tries depend on measured time, and another order is another
         * factor */
        Normal ne(A, cm.mm, 40, 0, nullptr, 0, nullptr, runs > 1 ? 2 : -1);
        ASSERT_EQ(ne.rc, 0);
        ASSERT_EQ(ne.factor(D), 0);
        if (dk < 2)
          first[dk] = fingerprint(ne.kk->sf);
        else
          EXPECT_TRUE(fingerprint(ne.kk->sf) == first[dk % 2]);
        const std::vector<double> b = P.apply(D, x0, false);
        std::vector<double> x(A.m);
        int il = 0, rl = 0;
        kktfac_getwszet(ne.kk, &il, &rl);
        std::vector<double> w(rl + 1);
        ASSERT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                                  nullptr, rl, w.data()),
                  0);
        std::vector<double> r = P.apply(D, x, false);
        for (int i = 0; i < A.m; ++i) r[i] -= b[i];
        const double mnorm = infnorm(P.apply(D, std::vector<double>(A.m, 1.0), true));
        const double rho = infnorm(r) / (mnorm * infnorm(x) + infnorm(b));
        EXPECT_LE(rho, 1e-10) << "dense columns " << kktfac_getstat(ne.kk)->ndense;
      }
      EXPECT_EQ(cm.outstanding(), 0);
    }
  }
  use_threads(1);
}

class KktfacNormalNetlib : public ::testing::TestWithParam<std::string> {};
TEST_P(KktfacNormalNetlib, SolvesTheNormalEquations) { solveLP(GetParam(), {1, 4}); }

std::string paramname(const ::testing::TestParamInfo<std::string> &i) {
  std::string s = i.param;
  for (char &c : s)
    if (!isalnum((unsigned char)c)) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Netlib, KktfacNormalNetlib, ::testing::ValuesIn(lpnames(10000)),
                         paramname);

class KktfacNormalLpFull : public ::testing::TestWithParam<std::string> {};
TEST_P(KktfacNormalLpFull, SolvesTheNormalEquations) { solveLP(GetParam(), {4}); }

INSTANTIATE_TEST_SUITE_P(Netlib, KktfacNormalLpFull, ::testing::ValuesIn(lpnames(1L << 40)),
                         paramname);

/* qap15's dependent rows leave pivots that cancel to roundoff, kept or
 * deferred by their sign: its answer at four threads holds only when
 * neither the factor nor the solve follows the order in which the workers
 * finish: with the order of the solve's sums alone ρ ranges over
 * 1e-16 … 1e-9. */
TEST(KktfacRepeatLpFull, Qap15SameFactorAtFourThreads) { solveLP("qap15", {4}, 3); }

}  // namespace
