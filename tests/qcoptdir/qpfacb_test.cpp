/*
 * Checks the factorization set-up of the QC solver against small, slow reference computations.
 * densepattern derives the nonzero pattern of A·H·A' from the column groups and symbolicL adds the
 * fill; expectpattern and expectfactor compare these with what the library stored. Tasks come
 * either from presolved, which stops after the reductions, or from qctask_setup, which goes on to
 * the factor and renumbers the rows. Later tests cover the KKT path by a dense solve, the
 * dense-column decisions, the work memory sizes, stop answers, and allocations refused one at a
 * time through testalloc.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "kfac/kktfac.h"
#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "qc_steps_support.h"
#include "qcoptdir/qpfacb.h"
#include "support/memman_fixture.h"

namespace {

/* y = M⁻¹y by Gaussian elimination with partial pivoting (M m×m, row
 * major, overwritten); false for a singular M. */
bool densesolve(int m, std::vector<double> &M, std::vector<double> &y) {
  for (int k = 0; k < m; ++k) {
    int p = k;
    for (int i = k + 1; i < m; ++i)
      if (std::fabs(M[(size_t)i * m + k]) > std::fabs(M[(size_t)p * m + k])) p = i;
    // Only an exact zero pivot counts as singular; a tiny one passes, and the caller's comparison
    // then has to show the loss of accuracy.
    if (M[(size_t)p * m + k] == 0.0) return false;
    for (int j = 0; j < m; ++j) std::swap(M[(size_t)k * m + j], M[(size_t)p * m + j]);
    std::swap(y[k], y[p]);
    for (int i = k + 1; i < m; ++i) {
      const double f = M[(size_t)i * m + k] / M[(size_t)k * m + k];
      for (int j = k; j < m; ++j) M[(size_t)i * m + j] -= f * M[(size_t)k * m + j];
      y[i] -= f * y[k];
    }
  }
  // Back substitution runs from the last row up, since y[k] needs every y[j] with j > k already
  // solved. The solution replaces the right-hand side in y.
  for (int k = m - 1; k >= 0; --k) {
    for (int j = k + 1; j < m; ++j) y[k] -= M[(size_t)k * m + j] * y[j];
    y[k] /= M[(size_t)k * m + k];
  }
  return true;
}

using qct::INF;
using qct::Model;
/* The factorization sees the problem as the set-up and the simple steps
 * leave it: the reduction passes would take these small models apart. */
struct PrsRun : qct::PrsRun {
  PrsRun() { passmask = 0; }
};
using qct::qcqp;

class QcFactor : public testalloc::MemmanFixture {};

/* The pattern of A·H·A' by the unit rules, without the columns flagged 1. */
std::vector<std::set<int>> densepattern(const qctask *t, const std::vector<int32_t> &f) {
  const spmat *a = t->a;
  const int m = t->nrow;
  std::vector<std::set<int>> low(m);
  // A flagged column yields no rows, so every join it takes part in adds nothing.
  auto rows = [&](int j) {
    std::vector<int> r;
    if (f[j] != 1)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) r.push_back(a->sub[k]);
    return r;
  };
  // Each pair is stored once, under its smaller row: rows 4 and 2 give low[2] the entry 4. The
  // diagonal is left out, so callers must account for it themselves.
  auto join = [&](const std::vector<int> &r1, const std::vector<int> &r2) {
    for (int x : r1)
      for (int y : r2)
        if (x != y) low[std::min(x, y)].insert(std::max(x, y));
  };
  std::vector<bool> ingroup(t->ncol, false);
  for (int g = 0; g < t->nqc; ++g) {
    const int f0 = t->qcblkfirst[g], sz = t->qcblksize[g], tc = f0 + sz - 1;
    const int kind = t->qpqc->kind[t->qcblkqb[g]];
    // The head is the last column of its group; tin tells whether it has any entry in A.
    const bool tin = a->ptre[tc] > a->ptrb[tc];
    // Leaving before ingroup is set matters: the members of this group are then treated as single
    // columns by the last loop, each joining only its own rows.
    if (kind == 1 && !tin) continue;
    for (int j = f0; j < f0 + sz; ++j) ingroup[j] = true;
    // In a kind-1 group the members are coupled only through the head, so two members' rows do not
    // meet unless they share a column. Other kinds couple all members, which makes one full block
    // over the union of their rows.
    if (kind == 1) {
      for (int j = f0; j < f0 + sz; ++j) {
        join(rows(j), rows(j));
        join(rows(j), rows(tc));
      }
    } else {
      std::vector<int> all;
      for (int j = f0; j < f0 + sz; ++j)
        for (int r : rows(j)) all.push_back(r);
      join(all, all);
    }
  }
  for (int j = 0; j < t->ncol; ++j)
    if (!ingroup[j]) join(rows(j), rows(j));
  return low;
}

/* L's pattern of a symmetric pattern eliminated in the natural order. */
std::vector<std::set<int>> symbolicL(std::vector<std::set<int>> low) {
  const int m = (int)low.size();
  // Eliminating k connects all rows below it pairwise: low[0] = {1, 2} puts 2 into low[1]. Going
  // upward in k means low[k] already holds the fill of all earlier steps, and inserts go only to
  // sets i > k, so the set being walked is not changed.
  for (int k = 0; k < m; ++k)
    for (int i : low[k])
      for (int j : low[k])
        if (j > i) low[i].insert(j);
  return low;
}

/* Presolve, then rows sorted within the columns: the task as the symbolic
 * step receives it. */
void presolved(PrsRun &r, const Model &md, memman *mm) {
  ASSERT_TRUE(r.make(md, mm, false));
  ASSERT_EQ(qcprs_presolve(r.t, r.q, &r.v.p), 0);
  // Two transposes sort the subscripts, because each one scans its input in index order. The
  // second writes back into the task's own matrix.
  spmat *tmp = nullptr;
  ASSERT_TRUE(spmat_transpose(r.t->a, nullptr, 0, 0, &tmp));
  spmat_transpose(tmp, nullptr, 0, 1, &r.t->a);
  spmat_free(&tmp);
}

/* The stored pattern of a presolved task against the unit rules, with
 * every third single column flagged when flag is set. */
void expectpattern(qctask *t, memman *mm, bool flag) {
  // The symbolic object must exist before qpfacb_pattern runs, as the pattern is read back from
  // t->symf below.
  t->symf = symface_make(1e-12, 1e-10, 1.0, 2, 32, 256, 0, 0, 0, t->nrow, nullptr, mm, nullptr);
  ASSERT_NE(t->symf, nullptr);
  std::vector<int32_t> f(t->ncol, 0);
  // Flags start at nblkcol, so no column of a group is flagged: with nblkcol = 7 they fall on 7,
  // 10, 13 and so on.
  for (int j = t->nblkcol; j < t->ncol; j += 3) f[j] = flag ? 1 : 0;
  ASSERT_EQ(qpfacb_pattern(t, t->a, f.data()), 1);
  const auto want = densepattern(t, f);
  std::vector<int> out(t->nrow + 1);
  for (int j = 0; j < t->nrow; ++j) {
    int cnt = 0;
    symface_getpatcol(t->symf, j, &cnt, out.data());
    // The count includes the diagonal, which comes first; an empty row of the pattern therefore
    // still reports 1.
    ASSERT_GE(cnt, 1);
    EXPECT_EQ(out[0], j);
    const std::set<int> got(out.begin() + 1, out.begin() + cnt);
    // A set swallows repeats, so its size is compared with the raw count before the contents are.
    EXPECT_EQ((int)got.size(), cnt - 1) << "no repeated subscript";
    ASSERT_EQ(got, want[j]) << "column " << j;
  }
}

/* After the set-up on the direct path: the factor's structure holds L of
 * the natural elimination (the rows are in factor order) of the pattern
 * without the columns its dense-column handling took; with exact, nothing
 * else (no amalgamated zeros). */
void expectfactor(qctask *t, bool exact) {
  ASSERT_EQ(t->kkt, nullptr) << "cones take the direct path";
  ASSERT_NE(t->symf, nullptr);
  EXPECT_EQ(symface_ispermuted(t->symf), 1);
  std::vector<int32_t> f(t->ncol, 0);
  // colmark 1 means the same as flag 1 in densepattern. Without a Schur object f stays zero and
  // every column counts towards L.
  if (const symschur *sc = t->symf->schur)
    for (int j = 0; j < t->ncol; ++j) f[j] = sc->colmark[j] == 1;
  const auto L = symbolicL(densepattern(t, f));
  std::vector<int> rows(t->nrow + 1);
  int64_t nzl = 0;
  for (int j = 0; j < t->nrow; ++j) {
    int cnt = 0;
    symface_getcol(t->symf, j, nullptr, &cnt, rows.data(), nullptr);
    // The diagonal is dropped here because the reference sets lack it; the + 1 in nzl puts it back
    // for the total.
    std::set<int> got;
    for (int k = 0; k < cnt; ++k)
      if (rows[k] != j) got.insert(rows[k]);
    if (exact) {
      ASSERT_EQ(got, L[j]) << "column " << j;
    } else {
      // Only containment can be asked for here: merged columns may store rows that are zero in L,
      // but a row missing from the structure would lose fill.
      for (int i : L[j]) ASSERT_TRUE(got.count(i)) << "entry (" << i << ", " << j << ")";
    }
    nzl += (int64_t)L[j].size() + 1;
  }
  if (exact) {
    EXPECT_EQ(symface_getnzl(t->symf), nzl);
  }
}

TEST_F(QcFactor, PatternFollowsTheUnitRules) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    PrsRun r;
    presolved(r, qcqp(rng), mm);
    qctask *t = r.t;
    // These two guards keep the test from passing on a model that has no interesting groups.
    ASSERT_GT(t->nqc, 3);
    ASSERT_GT(t->ngrp1, 1);
    SCOPED_TRACE(seed);
    // Odd seeds run with flagged columns, even seeds with none.
    expectpattern(t, mm, seed % 2);
  }
}

TEST_F(QcFactor, DirectPathHoldsTheSymbolicFactor) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    PrsRun r;
    ASSERT_TRUE(r.make(qcqp(rng), mm, false));
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    SCOPED_TRACE(seed);
    expectfactor(r.t, true);
  }
}

/* Diagonal Maros-Meszaros problems with a row sum_{j mod 3 = 0} x_j² <=
 * 10·|S| + (the fixed members' part): the objective's block and a kind-0
 * or kind-1 group over rows of A. */
class QcFactorMaros : public ::testing::TestWithParam<std::string> {};

TEST_P(QcFactorMaros, DirectPath) {
  const std::string file = qct::shared("maros/" + GetParam() + ".QPS.gz");
  if (!qct::exists(file)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
  ASSERT_EQ(KRV_readdata(env, task, file.c_str()), 0);
  int m = 0, n = 0;
  KRV_getnumcon(env, task, &m);
  KRV_getnumvar(env, task, &n);
  std::vector<int> S;
  std::vector<double> two;
  double fixedpart = 0.0;
  {
    spmat av{};
    optprob p0{};
    KRV_getoptprob(task, &av, &p0);
    for (int j = 0; j < n; j += 3) {
      S.push_back(j);
      two.push_back(2.0);
      // A fixed member adds a constant to the row's sum, so the limit is raised by the same
      // amount. With three members, one of them fixed at 4, the limit is 30 + 16 = 46.
      if (p0.bkx[j] == OPT_BK_FX) fixedpart += p0.blx[j] * p0.blx[j];
    }
  }
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(KRV_putbound(env, task, 1, m, KRV_BK_UP, -1e30, 10.0 * S.size() + fixedpart), 0);
  // The quadratic part carries a factor ½, so a diagonal entry of 2 stands for x_j².
  ASSERT_EQ(KRV_putqconk(env, task, m, (int)S.size(), S.data(), S.data(), two.data()), 0);
  // Fetched again, since p0 was filled before the new row and its quadratic part existed.
  spmat aview{};
  optprob p{};
  KRV_getoptprob(task, &aview, &p);
  memman *mm = p.memman;
  // The first pass stops after presolve and checks the pattern, the second runs the whole set-up
  // and checks the factor. Each builds its own q and t, so neither sees what the other changed.
  for (int pass = 0; pass < 2; ++pass) {
    qpqc *q = qpqc_make(mm, nullptr);
    ASSERT_EQ(slqc_sepqby(&p, q, qct::denseldl), 0);
    qctask *t = qctask_make(mm, nullptr);
    optpar par{};
    opt_putdefparam(&par);
    qctask_putparam(t, &par, nullptr, nullptr, nullptr);
    if (pass == 0) {
      ASSERT_EQ(qcprs_presolve(t, q, &p), 0);
      spmat *tmp = nullptr;
      ASSERT_TRUE(spmat_transpose(t->a, nullptr, 0, 0, &tmp));
      spmat_transpose(tmp, nullptr, 0, 1, &t->a);
      spmat_free(&tmp);
      ASSERT_GT(t->nqc, 0);
      expectpattern(t, mm, true);
    } else {
      ASSERT_EQ(qctask_setup(t, q, &p), 0);
      expectfactor(t, false);
    }
    // Both objects were made with the memory manager taken from the task, so they are freed before
    // the task is deleted.
    qctask_free(&t);
    qpqc_free(&q);
  }
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

INSTANTIATE_TEST_SUITE_P(Small, QcFactorMaros,
                         ::testing::Values("LOTSCHD", "HS118", "QPCBLEND", "QPCBOEI2"));

/* The KKT path: the object's factor of A·D⁻¹·A' with the renumbered A
 * solves like a dense solve. */
TEST_F(QcFactor, KktPathSolvesNormalEquations) {
  for (int variant = 0; variant < 2; ++variant) {
    std::mt19937 rng(40 + variant);
    PrsRun r;
    ASSERT_TRUE(r.make(qcqp(rng, variant == 0, variant == 1), mm, false));
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    qctask *t = r.t;
    // The second variant must have exactly one group, of kind 1, so that the KKT path is also
    // tried on a problem with a cone.
    if (variant == 1) {
      ASSERT_EQ(t->nqc, 1);
      ASSERT_EQ(t->ngrp1, 1);
    }
    ASSERT_NE(t->kkt, nullptr);
    EXPECT_EQ(t->symf, t->kkt->sf);
    const int m = t->nrow, n = t->ncol;
    std::uniform_real_distribution<double> u(0.1, 10.0);
    std::vector<double> D(n), b(m), x(m);
    // D is divided by below and must stay positive; the range 0.1 to 10 ensures that and keeps the
    // scaling mild.
    for (auto &d : D) d = u(rng);
    for (auto &v : b) v = u(rng) - 5.0;
    ASSERT_EQ(kktfac_numfac(t->kkt, nullptr, D.data(), nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, t->a,
                            t->at, t->niwork, t->iwork, t->nrwork, t->rwork),
              0);
    ASSERT_EQ(kktfac_adasolve(t->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                              nullptr, t->nrwork, t->rwork),
              0);
    // y is a copy because densesolve overwrites its right-hand side. M is built from the
    // renumbered t->a, so its rows are in the same order as b and x and no permutation is needed.
    std::vector<double> M((size_t)m * m, 0.0), y = b;
    const spmat *a = t->a;
    for (int j = 0; j < n; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
        for (int l = a->ptrb[j]; l < a->ptre[j]; ++l)
          M[(size_t)a->sub[l] * m + a->sub[k]] += a->val[k] * a->val[l] / D[j];
    ASSERT_TRUE(densesolve(m, M, y));
    double ymax = 0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    // The tolerance scales with the largest solution component, so small components are not held
    // to their own size.
    for (int i = 0; i < m; ++i) EXPECT_NEAR(x[i], y[i], 1e-10 * ymax) << i;
  }
}

TEST(QcFactorRules, DenseColumnDecision) {
  EXPECT_TRUE(qpfacb_tryschur(3, 50, 1000));
  EXPECT_FALSE(qpfacb_tryschur(0, 50, 1000));
  // 49900 is exactly 100·499: it is refused while 50000 is accepted, so equality is not enough.
  // With 500 as second argument even 1000000 is refused.
  EXPECT_TRUE(qpfacb_tryschur(2, 499, 50000));
  EXPECT_FALSE(qpfacb_tryschur(2, 499, 49900));
  EXPECT_FALSE(qpfacb_tryschur(2, 500, 1000000));
  /* 25000 <= 20000 + 10000 + 4: dropped */
  EXPECT_FALSE(qpfacb_densesplit(3, 1000, 20000, 25000, 1e6, 1e7));
  // 30005 is one above 20000 + 10000 + 4, so the last two arguments decide: a ratio of 1.6 is
  // accepted and 1.4 refused. At 46011 a ratio of 1.1 is enough.
  EXPECT_TRUE(qpfacb_densesplit(3, 1000, 20000, 30005, 1e6, 1.6e6));
  EXPECT_FALSE(qpfacb_densesplit(3, 1000, 20000, 30005, 1e6, 1.4e6));
  EXPECT_TRUE(qpfacb_densesplit(3, 1000, 20000, 46011, 1e6, 1.1e6));
  /* 64 bits: nd² and nd·nrow pass an int */
  EXPECT_FALSE(qpfacb_densesplit(70000, 100000, 1000, 2000000000LL, 1.0, 2.0));
  EXPECT_EQ(qpfacb_densethr(0), 0);
  EXPECT_EQ(qpfacb_densethr(25), 25);
  // Values up to 25 come back unchanged here, while 40 and 400 both give 30.
  EXPECT_EQ(qpfacb_densethr(40), 30);
  EXPECT_EQ(qpfacb_densethr(400), 30);
}

TEST_F(QcFactor, DenseOptionsAndEmptyRows) {
  {
    std::mt19937 rng(3);
    PrsRun r;
    ASSERT_TRUE(r.make(qcqp(rng), mm, false));
    // Has to be set between make and qctask_setup, as the set-up acts on it.
    r.t->offcol = 0;
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    ASSERT_EQ(r.t->kkt, nullptr);
    EXPECT_EQ(r.t->symf->denseflag, 0);
    EXPECT_EQ(symface_getndense(r.t->symf), 0);
  }
  {
    /* long columns go to the dense-column handling and stay out of L */
    std::mt19937 rng(6);
    const Model md = qcqp(rng);
    const int extra = 190;
    Model big(md.m + extra, md.n + 3);
    // The base model keeps its row and column numbers, so its quadratic terms can be copied as
    // they are; new rows and columns go behind it.
    for (int i = 0; i < md.m; ++i) {
      big.row(i, md.bkc[i], md.blc[i], md.buc[i]);
      big.qcon[i] = md.qcon[i];
    }
    for (int j = 0; j < md.n; ++j) {
      big.var(j, md.bkx[j], md.blx[j], md.bux[j]);
      big.c[j] = md.c[j];
      big.cols[j] = md.cols[j];
    }
    big.qobj = md.qobj;
    std::uniform_real_distribution<double> u(0.5, 1.5);
    for (int i = md.m; i < md.m + extra; ++i) {
      big.row(i, OPT_BK_FX, 1.0, 1.0);
      // Each extra row meets one old column and one of three new ones. The 190 rows spread over
      // the new columns as 64, 63 and 63 entries, which makes those columns long.
      const int j1 = (int)(rng() % md.n), j2 = md.n + (i % 3);
      big.cols[j1].push_back({i, u(rng)});
      big.cols[j2].push_back({i, u(rng)});
    }
    for (int j = md.n; j < md.n + 3; ++j) big.var(j, OPT_BK_LO, 0.0, INF);
    PrsRun r;
    ASSERT_TRUE(r.make(big, mm, false));
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    // Without this guard expectfactor could pass with no column set aside at all.
    EXPECT_GT(symface_getndense(r.t->symf), 0);
    expectfactor(r.t, false);
  }
  {
    /* a cone over no row: nothing to factor */
    Model md(1, 3);
    md.row(0, OPT_BK_UP, -INF, 0.0);
    md.var(2, OPT_BK_LO, 0.0, INF);
    // With the factor ½ this reads x_0² + x_1² - x_2² <= 0, a cone with head x_2 >= 0. No linear
    // row remains, hence nrow = 0 below.
    md.qcon[0] = {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, -2.0}};
    md.c = {1.0, 1.0, 1.0};
    PrsRun r;
    ASSERT_TRUE(r.make(md, mm, false));
    // Cleared first so that the later check shows the set-up left it alone.
    r.t->tsymfac = 0;
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    EXPECT_EQ(r.t->nrow, 0);
    EXPECT_GT(r.t->ncol, 0);
    EXPECT_EQ(r.t->symf, nullptr);
    EXPECT_EQ(r.t->kkt, nullptr);
    EXPECT_EQ(r.t->tsymfac, 0);
    EXPECT_EQ(qpfacb_symbolic(r.t, 0, 0), 0);
  }
}

/* ---- the set-up ---- */

TEST_F(QcFactor, SetupRenumbersByTheFactor) {
  for (int lp = 0; lp < 2; ++lp) {
    std::mt19937 rng(11 + lp);
    const Model md = qcqp(rng, lp == 1);
    PrsRun r0, r1;
    presolved(r0, md, mm);
    ASSERT_TRUE(r1.make(md, mm, false));
    std::vector<int> ev;
    ASSERT_EQ(qctask_setup(r1.t, r1.q, &r1.v.p), 0);
    const qctask *t0 = r0.t, *t = r1.t;
    ASSERT_EQ(t->nrow, t0->nrow);
    ASSERT_EQ(t->ncol, t0->ncol);
    // p takes a row number after presolve to its place in the factor order; r0, which was only
    // presolved, supplies the numbers before.
    const int32_t *p = symface_getiperm(t->symf);
    for (int i = 0; i < t->nrow; ++i) EXPECT_EQ(t->b[p[i]], t0->b[i]);
    // Maps keyed by (row, column) compare the matrices whatever their storage order. The rows of
    // A0 go through p, while those of A1 are already renumbered.
    std::map<std::pair<int, int>, double> A0, A1;
    for (int j = 0; j < t->ncol; ++j) {
      for (int k = t0->a->ptrb[j]; k < t0->a->ptre[j]; ++k)
        A0[{p[t0->a->sub[k]], j}] = t0->a->val[k];
      for (int k = t->a->ptrb[j]; k < t->a->ptre[j]; ++k) {
        A1[{t->a->sub[k], j}] = t->a->val[k];
        // Strictly ascending subscripts also rule out duplicates, which the map would hide by
        // overwriting.
        if (k > t->a->ptrb[j]) {
          EXPECT_LT(t->a->sub[k - 1], t->a->sub[k]);
        }
      }
    }
    EXPECT_EQ(A0, A1);
    std::map<std::pair<int, int>, double> AT;
    for (int i = 0; i < t->nrow; ++i)
      for (int k = t->at->ptrb[i]; k < t->at->ptre[i]; ++k) {
        AT[{i, t->at->sub[k]}] = t->at->val[k];
        if (k > t->at->ptrb[i]) {
          EXPECT_LT(t->at->sub[k - 1], t->at->sub[k]);
        }
      }
    EXPECT_EQ(AT, A1);
    const qcprs_state &s0 = t0->prs, &s1 = t->prs;
    // Negative entries name no row, so they must keep their value and not be used as an index into
    // p.
    for (int e = 0; e < s0.ncon + s0.nqlin + s0.nqcrow; ++e)
      EXPECT_EQ(s1.rowmap[e], s0.rowmap[e] >= 0 ? p[s0.rowmap[e]] : s0.rowmap[e]);
    EXPECT_EQ(t->cfix0, t->cfix);
    EXPECT_EQ(r1.events.back(), 28);
  }
}

TEST_F(QcFactor, WorkMemorySizes) {
  qctask *t = qctask_make(mm, nullptr);
  t->ncol = 3;
  t->nrow = 2;
  t->nthreads = 1;
  t->corrmode = 2;
  ASSERT_EQ(qctask_allocwork(t), 0);
  // 2·3 + 2·2, that is 2n + 2m for n = 3 and m = 2.
  EXPECT_EQ(t->nrwork, 10);
  EXPECT_EQ(t->lrtail, 0);
  EXPECT_EQ(t->rd, nullptr);
  EXPECT_EQ(t->niwork, 8);
  EXPECT_EQ(t->lwblk1, 3 * 2 + 4 * 3 + (2 + 6));
  EXPECT_EQ(t->lwblk2, 6);
  EXPECT_EQ(t->lwblk3, 2 + 6);
  EXPECT_NE(t->wblk3, nullptr);
  /* one bounded column: the tail rd */
  t->nbound = 1;
  ASSERT_EQ(qctask_allocwork(t), 0);
  EXPECT_EQ(t->lrtail, 3);
  // rd is no block of its own: it points just behind the 10 regular entries of rwork, so its life
  // ends with that block.
  EXPECT_EQ(t->rd, t->rwork + 10);
  /* every group of kind 0 and no bounded column: no tail */
  t->nbound = 0;
  t->nqc = t->ngrp0 = 2;
  t->nthreads = 4;
  ASSERT_EQ(qctask_allocwork(t), 0);
  EXPECT_EQ(t->lrtail, 0);
  EXPECT_EQ(t->rd, nullptr);
  EXPECT_EQ(t->nrwork, 2 * 3 + 4 * 2);
  EXPECT_EQ(t->niwork, 2 * 3 * 4);
  /* groups of kind 2: m + 2n in place of 2n + 2m, and the tail */
  t->ngrp0 = 0;
  t->ngrp2 = 2;
  t->nthreads = 1;
  ASSERT_EQ(qctask_allocwork(t), 0);
  EXPECT_EQ(t->nrwork, 8);
  EXPECT_EQ(t->lrtail, 3);
  /* the best-point store refused: still 0, without it */
  testalloc::fail_at() = testalloc::calls() + 5;
  // The fifth allocation is the optional one. The loop further down refuses the first to the
  // fourth, which are required.
  ASSERT_EQ(qctask_allocwork(t), 0);
  testalloc::fail_at() = 0;
  EXPECT_EQ(t->wblk3, nullptr);
  EXPECT_NE(t->rwork, nullptr);
  /* any other block refused: 1, rd absent */
  for (int k = 1; k <= 4; ++k) {
    // fail_at holds an absolute call number, so it is set relative to the calls made so far; 0
    // switches the refusal off.
    testalloc::fail_at() = testalloc::calls() + k;
    EXPECT_EQ(qctask_allocwork(t), 1) << k;
    testalloc::fail_at() = 0;
    EXPECT_EQ(t->rd, nullptr);
  }
  qctask_free(&t);
}

TEST_F(QcFactor, SetupReportsAndStops) {
  Model md(1, 2);
  // The row is free and both costs are positive, so each column can settle at its lower bound, x =
  // (2, 1). No column is left, and the set-up ends without a factor or work memory but still
  // reports 28.
  md.row(0, OPT_BK_FR, -INF, INF);
  md.var(0, OPT_BK_LO, 2.0, INF);
  md.var(1, OPT_BK_LO, 1.0, INF);
  md.c = {1.0, 1.0};
  {
    PrsRun r;
    ASSERT_TRUE(r.make(md, mm, false));
    ASSERT_EQ(qctask_setup(r.t, r.q, &r.v.p), 0);
    EXPECT_EQ(r.t->ncol, 0);
    EXPECT_EQ(r.events.back(), 28);
    EXPECT_EQ(r.t->symf, nullptr);
    EXPECT_EQ(r.t->wblk1, nullptr);
  }
  std::mt19937 rng(2);
  const Model q = qcqp(rng);
  // 5, 6 and 7 come back as given, while another nonzero answer such as 1 becomes 6. The task
  // status is 5 in all four cases.
  for (int ans : {5, 6, 7, 1}) {
    PrsRun r;
    r.answer = [&](int code, int) { return code == 28 ? ans : 0; };
    ASSERT_TRUE(r.make(q, mm, false));
    EXPECT_EQ(qctask_setup(r.t, r.q, &r.v.p), ans == 1 ? 6 : ans);
    EXPECT_EQ(r.t->status, 5);
  }
}

TEST(QcSetupAlloc, EveryFailureGivesOneWithoutLeak) {
  std::mt19937 rng(8);
  const Model md = qcqp(rng);
  int failures = 0;
  for (long k = 1;; ++k) {
    testalloc::reset();
    // Each round has its own manager, deleted before the live count is read, so a block lost in
    // round k is charged to that k.
    memman *mm = memman_make(testalloc::alloc, testalloc::release);
    int rc;
    {
      PrsRun r;
      ASSERT_TRUE(r.make(md, mm, false));
      // Counting begins after make, so only allocations of the set-up are refused.
      testalloc::fail_at() = testalloc::calls() + k;
      rc = qctask_setup(r.t, r.q, &r.v.p);
      testalloc::fail_at() = 0;
      r.release();
    }
    memman_delete(&mm);
    EXPECT_EQ(testalloc::live(), 0) << k;
    // Any result other than 1 ends the search and must be 0: either k lies past the last
    // allocation, or the refused block was one the set-up can do without.
    if (rc != 1) {
      EXPECT_EQ(rc, 0) << k;
      break;
    }
    ++failures;
  }
  // Guards against a loop that ends after a few rounds and so proves little.
  EXPECT_GE(failures, 20);
}

}  // namespace

namespace {

TEST_F(QcFactor, BreakHookKeepsItsAnswer) {
  qctask *t = qctask_make(mm, nullptr);
  EXPECT_EQ(qpqc_breakcb(t), 0) << "no callback";
  // Static, so that the lambda can use them without a capture.
  static int answer = 0;
  static int lastcode = 0;
  t->cbfn = [](void *, int32_t code, void *) -> int32_t {
    lastcode = code;
    return answer;
  };
  // The order matters, as breakcode carries over from case to case: 5, 7 and 6 are stored, then 3
  // and 0 are returned to the caller but leave the stored 6 in place.
  struct {
    int answer, kept;
  } cases[] = {{0, 0}, {5, 5}, {7, 7}, {6, 6}, {3, 6}, {0, 6}};
  for (auto &cs : cases) {
    answer = cs.answer;
    EXPECT_EQ(qpqc_breakcb(t), cs.answer);
    EXPECT_EQ(lastcode, -1);
    EXPECT_EQ(t->breakcode, cs.kept) << "the last stop answer stays";
  }
  qctask_free(&t);
}

}  // namespace
