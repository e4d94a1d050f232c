/* The LP loop's change to the whole normal matrix: with many free columns
 * the dense columns' Schur complement defers hundreds of pivots near the
 * end and its solves miss their equations, so the loop sets the KKT
 * object up again without dense columns.  The switch keeps A (values by
 * position, and the originals the scaling restores) and, when it fails,
 * the old object and A's slot order. */
#include <gtest/gtest.h>

#include <vector>

#include "hom_lp.h"
#include "kfac/kktfac.h"

namespace {

class HomDenseFree : public homlp_t::LpRun {
 protected:
  /* A's slots as they stand: the rows and values in order. */
  static std::vector<std::pair<int, double>> slots(const spmat *a) {
    std::vector<std::pair<int, double>> v;
    for (int j = 0; j < a->nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) v.push_back({a->sub[k], a->val[k]});
    return v;
  }
};

/* sierra in dual form: 156 dense columns and 230 free ones.  Its run
 * drops the dense columns (the statistics come from the whole-matrix
 * object) and meets the reference; A comes back entry for entry. */
TEST_F(HomDenseFree, SierraDualDropsTheDenseColumnsAndSolves) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  load("netlib/sierra", KRV_SOLVE_DUAL, homprep::testThreads());
  ASSERT_GT(q->nbfr, 100);
  const auto a0 = homprep::entries(q->a), at0 = homprep::entries(q->at);
  KRV_setthreads(task);
  res = homres{};
  hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
           q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
           q->ix, q->iy, q->iyu, q->is, q->isu, &res, nullptr, nullptr);
  EXPECT_EQ(res.kkt.ndense, 0);
  EXPECT_TRUE(homprep::entries(q->a) == a0);
  EXPECT_TRUE(homprep::entries(q->at) == at0);
  itr.prosta = res.prosta;
  itr.solsta = res.solsta;
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  opt_freeprep(&q);
  KRV_resetthreads();
  expectSolved("netlib/sierra", "sierra dual");
}

/* On a set-up with dense columns: memory running out at an allocation of
 * the switch (a sample of them) keeps the old object and A slot for slot; a switch that
 * succeeds leaves no dense column, A by entries, and after the undo the
 * scaled values come back bit for bit; a second call does nothing. */
TEST_F(HomDenseFree, FailureKeepsTheOldObjectSuccessKeepsTheData) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  load("netlib/sierra", KRV_SOLVE_DUAL, 1);
  const auto a0 = homprep::entries(q->a);
  /* the first allocations one by one, then every seventh (each round is
   * a whole set-up) */
  for (int k = 1;; k += k < 4 ? 1 : 7) {
    SCOPED_TRACE(k);
    const long live0 = testalloc::live();
    setup();
    ASSERT_EQ(res.trmcode, 0);
    ASSERT_GT(kktfac_getstat(hl.kkt)->ndense, 0);
    ASSERT_NE(hl.save, nullptr); /* scaled: the originals are kept */
    const kktfac *before = hl.kkt;
    const auto s0 = slots(hl.acol);
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = hom_densefree(&hl);
    const bool failed = testalloc::calls() >= testalloc::fail_at();
    testalloc::fail_at() = 0;
    if (r == 0) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(hl.kkt, before);
      EXPECT_TRUE(slots(hl.acol) == s0);
    } else {
      /* an allocation the ordering does without */
      EXPECT_EQ(r, 1);
      EXPECT_EQ(kktfac_getstat(hl.kkt)->ndense, 0);
      EXPECT_EQ(cb.kkt, hl.kkt);
      EXPECT_EQ(hom_densefree(&hl), 0);
    }
    unsetup();
    EXPECT_TRUE(homprep::entries(q->a) == a0);
    EXPECT_EQ(testalloc::live(), live0);
    if (!failed) break;
    ASSERT_LT(k, 200);
  }
  /* the dual form's reverse asks for a solution */
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  opt_freeprep(&q);
}

}  // namespace
