#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qc_planted.h"
#include "support/memman_fixture.h"

namespace {

class QcPlanted : public testalloc::MemmanFixture {};

/* Each pass alone and all together on planted LPs: the postsolved point
 * satisfies the original rows and bounds and reaches glpsol's optimum. */
TEST_F(QcPlanted, EachPassKeepsTheOptimum) {
  if (!glpsol::available()) GTEST_SKIP() << "glpsol is absent";
  const std::pair<const char *, uint32_t> masks[] = {
      {"none", 0u},
      {"pfor", 1u << QCPRS_PASS_PFOR},
      {"elim", 1u << QCPRS_PASS_ELIM},
      {"final", 1u << QCPRS_PASS_FINAL},
      {"all", QCPRS_PASS_ALL},
  };
  int reduced[QCPRS_NPASS] = {};
  for (int rep = 0; rep < 200; ++rep) {
    std::mt19937 rng(1000 + rep);
    const qct::Model md = qct::plantedlp(rng);
    const double ref = qct::glpsolopt(md, std::to_string(rep));
    ASSERT_FALSE(std::isnan(ref)) << rep;
    for (auto &mk : masks) {
      SCOPED_TRACE(std::string(mk.first) + " " + std::to_string(rep));
      const qct::MaskSolve s = qct::solvemask(md, mk.second, mm);
      ASSERT_EQ(s.rc, 0);
      ASSERT_EQ(s.status, 0);
      EXPECT_LE(qct::violation(md, s.x), 1e-7);
      EXPECT_LE(std::fabs(s.obj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.obj << " " << ref;
      EXPECT_LE(std::fabs(s.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.pobj << " " << ref;
      EXPECT_LE(std::fabs(s.dobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.dobj << " " << ref;
      for (int k = 0; k < QCPRS_NPASS; ++k)
        if (mk.second == (1u << k)) reduced[k] += s.passcols[k] + s.passrows[k];
    }
  }
  /* the planted structure is found */
  EXPECT_GT(reduced[QCPRS_PASS_PFOR], 0);
  EXPECT_GT(reduced[QCPRS_PASS_ELIM], 0);
}

}  // namespace
