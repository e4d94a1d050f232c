/* The entry on the internal problems that the conic set-up makes of the
 * conic test sets: the cone classes, positions and low-rank data follow
 * their definitions, and the normal-equation solver passes its checks on
 * the smaller ones.  The main loop is scripted. */
#include <gtest/gtest.h>

#include <string>

#include "conic/conic_task.h"
#include "intpnt/intpnt_prob.h"
#include "korva/korva_conic.h"
#include "korva/task_fixture.h"
#include "math/symles.h"

namespace {

/* The class of the cone at position p, from its members as they stand:
 * 0..3 Q0..Q3, 4..9 R0..R5; -1 when it breaks a rule of the ordering
 * (a fixed head after a free one, a fixed member after the heads not
 * last). */
int classat(const intpntdat *d, int p) {
  const int fch = d->numvar - d->numbfx, bp = d->conebeg[p], ep = d->coneend[p];
  auto fx = [&](int q) { return d->conesub[q] >= fch; };
  int tail = 0;
  const bool quad = p < d->numqcone;
  for (int q = bp + (quad ? 1 : 2); q < ep; ++q)
    if (fx(q)) {
      if (q != ep - 1) return -1;
      ++tail;
    }
  if (quad) return fx(bp) ? (tail ? 2 : 1) : (tail ? 3 : 0);
  if (fx(bp + 1)) return -1;
  if (!fx(bp)) return tail ? 7 : 4;
  const bool empty = spmat_getveclen(d->a, d->conesub[bp + 1], nullptr) == 0;
  if (empty) return tail ? 9 : 8;
  return tail ? 6 : 5;
}

void checkclasses(const intpntdat *d) {
  const int fch = d->numvar - d->numbfx;
  int cnt[10] = {0};
  int last = -1;
  for (int p = 0; p < d->numcone; ++p) {
    const int c = classat(d, p);
    ASSERT_GE(c, 0) << "position " << p;
    ASSERT_GE(c, last) << "classes out of order at " << p;
    if (c == last && p > 0) {
      ASSERT_GT(d->conebeg[p], d->conebeg[p - 1]);
    }
    last = c;
    ++cnt[c];
  }
  EXPECT_EQ(d->numqplain, cnt[0]);
  EXPECT_EQ(d->numqfxhead, cnt[1] + cnt[2]);
  EXPECT_EQ(d->numqfxtail, cnt[2] + cnt[3]);
  EXPECT_EQ(d->numqcone, cnt[0] + cnt[1] + cnt[2] + cnt[3]);
  EXPECT_EQ(d->numrplain, cnt[4]);
  EXPECT_EQ(d->numrfxhead, cnt[5] + cnt[6]);
  EXPECT_EQ(d->numrfxtail, cnt[6] + cnt[7]);
  EXPECT_EQ(d->numsepcone, cnt[8] + cnt[9]);
  EXPECT_EQ(d->numsepfxtail, cnt[9]);
  EXPECT_EQ(d->numqcone + d->numrcone, d->numcone);
  for (int k = 0; k < d->numcone; ++k) {
    EXPECT_EQ(d->conebeg[d->conepos[k]], d->coneb[k]);
    EXPECT_EQ(d->coneend[d->conepos[k]], d->coneb[k + 1]);
  }
  /* varkind and the ht vectors */
  if (d->numcone == 0) {
    EXPECT_EQ(d->varkind, nullptr);
    return;
  }
  std::vector<int> kind(d->numvar, 2);
  std::vector<std::vector<int>> ht;
  for (int p = 0; p < d->numcone; ++p) {
    const int bp = d->conebeg[p], ep = d->coneend[p];
    const bool quad = p < d->numqcone;
    if (quad) kind[d->conesub[bp]] = 3;
    else kind[d->conesub[bp]] = kind[d->conesub[bp + 1]] = 0;
    const int c = classat(d, p);
    if (c <= 4 || c == 7) {
      std::vector<int> v;
      for (int q = bp; q < ep; ++q)
        if (d->conesub[q] < fch) v.push_back(d->conesub[q]);
      ht.push_back(v);
    }
  }
  if (d->varkind) {
    EXPECT_EQ(std::vector<int>(d->varkind, d->varkind + d->numvar), kind);
  }
  const int nht = d->ht ? d->ht->nvec : 0;
  ASSERT_EQ(nht, (int)ht.size());
  for (int q = 0; q < nht; ++q) {
    std::vector<int> v;
    for (auto [j, x] : vecof(d->ht, q)) v.push_back(j);
    EXPECT_EQ(v, ht[q]) << "ht vector " << q;
  }
}

/* The stand-in for the interior point: the entry with the scripted loop. */
constexpr intpnt_optconefunc optcone = optconewith<scriptedloop, 1>;

/* Optimizes the task with a loop that checks the classes and, on the
 * smaller problems, the solver; the loop runs once. */
void runchecked(KRVenv_t env, KRVtask_t task, unsigned seed) {
  int runs = 0, checked = 0, small = 0;
  loopscript() = [&](intpntpar *, intpntdat *d, intpntinf *inf) {
    ++runs;
    checkclasses(d);
    if (d->numcon <= 200) {
      ++small;
      checksolver(d, seed, &checked);
    }
    d->tau = 1.0;
    inf->code = 0;
  };
  /* without presolve, which may decide a small problem on its own and so
   * never reach the loop */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_OFF), 0);
  KRV_optimize(env, task);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(checked, small);
}

class IntpntData : public TaskTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    env->roads.conic = co_optimize;
    env->roads.optcone = optcone;
  }
  void TearDown() override {
    loopscript() = nullptr;
    TaskTest::TearDown();
  }
};

TEST_P(IntpntData, ClassesAndSolverOnTheSetUp) {
  const std::string path = std::string(KORVA_SHARED_DATA) + "/conic/" + GetParam();
  ASSERT_EQ(KRV_readdata(env, task, path.c_str()), 0) << path;
  runchecked(env, task, 11);
}

/* The random task-form problems of the conic driver's tests, through the
 * set-up. */
TEST_F(IntpntData, ClassesAndSolverOnRandomTasks) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    KRVtask_t t = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &t), 0);
    loadtask(env, t, ::randomprob(seed));
    runchecked(env, t, seed);
    KRV_deletetask(env, &t);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, IntpntData,
    ::testing::Values("tiny/rquad-con-max.mps.gz", "tiny/rquad-var.mps.gz",
                      "tiny/soc-con-dist.mps.gz", "mps/nb.mps.gz", "mps/nb_L1.mps.gz",
                      "mps/nb_L2_bessel.mps.gz", "mps/sambal.mps.gz", "mps/nql30.mps.gz",
                      "mps/qssp30.mps.gz", "mps/sched_50_50_orig.mps.gz",
                      "mps/sched_50_50_scaled.mps.gz", "mps/chainsing-1000-1.mps.gz",
                      "mps/chainsing-1000-2.mps.gz", "mps/chainsing-1000-3.mps.gz"),
    [](const ::testing::TestParamInfo<std::string> &i) {
      std::string s = i.param.substr(i.param.find('/') + 1);
      s = s.substr(0, s.find('.'));
      for (auto &ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return s;
    });

}  // namespace
