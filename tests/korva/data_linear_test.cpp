/* Linear problem data: A, c, cfix and bounds, loaded whole or in pieces. */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "data_check.h"
#include "korva/korva_int.h"
#include "korva/korvabuf.h"
#include "task_fixture.h"

namespace {

using ::testing::HasSubstr;

// Stored open sides are compared with this by exact equality, so it has to be the very double the
// bound calls write, not merely something very large.
const double INF = 1.0e30;

/*        x0  x1  x2  x3
 *  c0  [  1   .   2   . ]   xc0 <= 10
 *  c1  [  .   3   .   4 ]   xc1  = 1
 *  c2  [  5   6   .   7 ]   -2 <= xc2 <= 8
 * x0 >= 0, x1 >= 1, x2 free, -1 <= x3 <= 1; columns are given in a row
 * order of their own. */
struct SmallLp {
  // These are static because load uses m and n as default arguments, which cannot refer to
  // non-static members.
  static constexpr int m = 3, n = 4, nz = 7;
  // This is the readable form of the column arrays below, with 0 for an element that is not
  // stored. A change to either has to be made in both, since the tests compare elements read from
  // the task with this table.
  const double dense[3][4] = {{1, 0, 2, 0}, {0, 3, 0, 4}, {5, 6, 0, 7}};
  // Column j occupies the half-open slots aptrb[j] to aptre[j]. Column 2 is [4, 5), so its only
  // element is slot 4: row 0, value 2.
  int aptrb[4] = {0, 2, 4, 5}, aptre[4] = {2, 4, 5, 7};
  // Columns 0 and 3 list row 2 before the smaller row on purpose. A loader that sorted its columns
  // would fail the storage order checks.
  int asub[7] = {2, 0, 1, 2, 0, 2, 1};
  // Runs parallel to asub: slot 6 belongs to column 3, has row 1 and value 4, which is
  // dense[1][3].
  double aval[7] = {5, 1, 3, 6, 2, 7, 4};
  double c[4] = {1, 2, 3, 4};
  double cfix = 0.5;
  int bkc[3] = {KRV_BK_UP, KRV_BK_FX, KRV_BK_RA};
  // The -3 under the upper key and the 5 under the fixed key are decoys. The first must be stored
  // as -INF, and the second must be replaced by the lower side, 1.
  double blc[3] = {-3, 1, -2}, buc[3] = {10, 5, 8};
  int bkx[4] = {KRV_BK_LO, KRV_BK_LO, KRV_BK_FR, KRV_BK_RA};
  // The 9s under the lower keys and both 7s of the free variable must likewise not survive the
  // load.
  double blx[4] = {0, 1, 7, -1}, bux[4] = {9, 9, 7, 1};
  /* stored bounds: the sides a key leaves open are infinite */
  const double wblc[3] = {-INF, 1, -2}, wbuc[3] = {10, 1, 8};
  // Variable 2 is given as 7 and 7 but is free, so both sides are expected to be infinite.
  const double wblx[4] = {0, 1, -INF, -1}, wbux[4] = {INF, INF, INF, 1};

  // Passes the arrays as they stand at the time of the call, so a test edits the members first and
  // loads afterwards. maxm and maxn are the requested capacities and may differ from the counts m
  // and n.
  int load(KRVenv_t env, KRVtask_t task, int maxm = m, int maxn = n) {
    return KRV_inputdata(env, task, maxm, maxn, m, n, c, cfix, aptrb, aptre, asub, aval, bkc, blc,
                         buc, bkx, blx, bux);
  }
};

/* The problem data of a task as raw arrays, for "nothing changed" checks. */
struct Snapshot {
  // Integers and doubles are kept apart, each appended in a fixed order. Because the counts come
  // first in ints, tasks of different shape already differ there.
  std::vector<int> ints;
  std::vector<double> dbls;
  explicit Snapshot(const krvtask *t) {
    // Capacities and the free slot count are included, so a call that merely resized or compacted
    // the store counts as a change. Names and solution status are not included, and tests that
    // care about those check them separately.
    ints = {t->numcon, t->numvar, t->maxnumcon, t->maxnumvar, t->maxnumanz, t->asurpnz,
            t->numcone, t->maxnumqnz, t->surpqnz, t->qobeg, t->qoend, t->numintvar};
    dbls = {t->cfix};
    // The slot positions are recorded along with the contents. A column that moved to other slots
    // therefore makes the snapshots differ even if it still holds the same elements.
    for (int j = 0; j < t->numvar; ++j) {
      ints.insert(ints.end(), {t->aptrb[j], t->aptre[j], t->bkx[j]});
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) {
        ints.push_back(t->asub[k]);
        dbls.push_back(t->aval[k]);
      }
      dbls.insert(dbls.end(), {t->c[j], t->blx[j], t->bux[j]});
    }
    for (int i = 0; i < t->numcon; ++i) {
      ints.push_back(t->bkc[i]);
      dbls.insert(dbls.end(), {t->blc[i], t->buc[i], t->cc[i]});
    }
  }
  // The doubles are compared exactly, with no tolerance. A NaN in the data would make a snapshot
  // differ even from one of the same task.
  bool operator==(const Snapshot &o) const { return ints == o.ints && dbls == o.dbls; }
};

// GoogleTest builds a new fixture object for each test, so edits to lp stay within one test.
// Nothing is loaded in advance, because many tests spoil lp first or need an empty task.
class DataTest : public TaskTest {
 protected:
  /* An optimal interior solution, to watch the status downgrades. */
  void optimal() {
    // The status is written straight into the task and no optimizer runs. Call this after loading
    // and right before the change under test, or an earlier change may already have altered the
    // status.
    task->soldef[KRV_SOL_ITR] = 1;
    task->solsta[KRV_SOL_ITR] = KRV_SOL_STA_OPTIMAL;
    task->prosta[KRV_SOL_ITR] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
  }
  /* Column j as (row, value) pairs in storage order. */
  std::vector<std::pair<int, double>> column(int j) {
    // The result depends on the order of the elements but not on where the column lies. A test
    // that cares about the position looks at aptrb as well.
    std::vector<std::pair<int, double>> v;
    for (int k = task->aptrb[j]; k < task->aptre[j]; ++k) v.push_back({task->asub[k], task->aval[k]});
    return v;
  }
  SmallLp lp;
};

using Col = std::vector<std::pair<int, double>>;

// Loads the problem once and reads it back through each kind of getter, so an element has to agree
// in several independent views: single elements, column and row slices, and triplets in both
// directions.
TEST_F(DataTest, InputdataReadsBackThroughEverySlice) {
  ASSERT_EQ(lp.load(env, task), 0);
  EXPECT_EQ(storage_fault(task), "");
  // Starts at a value that is no valid count, so a getter that returns 0 without writing its
  // output is caught.
  int v = -1;
  EXPECT_EQ(KRV_getnumcon(env, task, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(KRV_getnumvar(env, task, &v), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(KRV_getmaxnumcon(env, task, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(KRV_getmaxnumvar(env, task, &v), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(KRV_getnumanz(env, task, &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(KRV_getmaxnumanz(env, task, &v), 0);
  EXPECT_EQ(v, 7 + 3) << "the given elements and one slot per constraint";

  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      // No element of the matrix is -1, so an output that was not written cannot pass for a stored
      // value or for the 0 of an absent element.
      double a = -1;
      ASSERT_EQ(KRV_getaij(env, task, i, j, &a), 0);
      EXPECT_EQ(a, lp.dense[i][j]) << i << "," << j;
    }

  /* columns: storage order is the given order */
  {
    // surp goes in as the free room in sub and val and comes back reduced by the elements written:
    // 7 - 7 = 0 here.
    int surp = 7, pb[4], pe[4], sub[7];
    double val[7];
    ASSERT_EQ(KRV_getaslice(env, task, 0, 0, 4, 7, &surp, pb, pe, sub, val), 0);
    EXPECT_EQ(surp, 0);
    EXPECT_EQ(std::vector<int>(pb, pb + 4), std::vector<int>(lp.aptrb, lp.aptrb + 4));
    EXPECT_EQ(std::vector<int>(pe, pe + 4), std::vector<int>(lp.aptre, lp.aptre + 4));
    EXPECT_EQ(std::vector<int>(sub, sub + 7), std::vector<int>(lp.asub, lp.asub + 7));
    EXPECT_EQ(std::vector<double>(val, val + 7), std::vector<double>(lp.aval, lp.aval + 7));
    /* two calls fill one array from the front */
    surp = 7;
    // Columns 0 and 1 hold 2 + 2 elements, which leaves 7 - 4 = 3. The value is deliberately not
    // reset before the next call.
    ASSERT_EQ(KRV_getaslice(env, task, 0, 0, 2, 7, &surp, pb, pe, sub, val), 0);
    EXPECT_EQ(surp, 3);
    // Writing starts at room minus surplus, 7 - 3 = 4, so columns 2 and 3 land behind the first
    // two and their pointers are 4 and 5. Resetting surp to 7 here would overwrite the front of
    // the arrays.
    ASSERT_EQ(KRV_getaslice(env, task, 0, 2, 4, 7, &surp, pb + 2, pe + 2, sub, val), 0);
    EXPECT_EQ(surp, 0);
    EXPECT_EQ(std::vector<int>(pb, pb + 4), std::vector<int>(lp.aptrb, lp.aptrb + 4));
    EXPECT_EQ(std::vector<int>(sub, sub + 7), std::vector<int>(lp.asub, lp.asub + 7));
  }
  /* rows: each lists its columns in ascending order */
  {
    // The room is 8 but the surplus is 7, so filling starts at slot 8 - 7 = 1. Slot 0 is never
    // written, which is why the comparisons below begin at sub + 1 and val + 1.
    int surp = 7, pb[3], pe[3], sub[8];
    double val[8];
    ASSERT_EQ(KRV_getaslice(env, task, 1, 0, 3, 8, &surp, pb, pe, sub, val), 0);
    EXPECT_EQ(surp, 0);
    // The rows have 2, 2 and 3 elements, so starting from slot 1 they begin at 1, 3 and 5 and the
    // last one ends at 8.
    EXPECT_EQ(std::vector<int>(pb, pb + 3), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(std::vector<int>(pe, pe + 3), (std::vector<int>{3, 5, 8}));
    EXPECT_EQ(std::vector<int>(sub + 1, sub + 8), (std::vector<int>{0, 2, 1, 3, 0, 1, 3}));
    EXPECT_EQ(std::vector<double>(val + 1, val + 8), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    // Rows 1 and 2 hold 2 + 3 elements, an exact fit. A surplus of 0 afterwards is success, not an
    // error.
    surp = 5;
    ASSERT_EQ(KRV_getaslice(env, task, 1, 1, 3, 5, &surp, pb, pe, sub, val), 0);
    EXPECT_EQ(surp, 0);
    EXPECT_EQ(std::vector<int>(sub, sub + 5), (std::vector<int>{1, 3, 0, 1, 3}));
  }
  /* triplets: columns in storage order; rows scanned column by column */
  {
    int surp = 7, si[7], sj[7];
    double val[7];
    ASSERT_EQ(KRV_getaslicetrip(env, task, 0, 1, 3, 7, &surp, si, sj, val), 0);
    EXPECT_EQ(surp, 4);
    EXPECT_EQ(std::vector<int>(si, si + 3), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(std::vector<int>(sj, sj + 3), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(std::vector<double>(val, val + 3), (std::vector<double>{3, 6, 2}));
    surp = 7;
    // Rows 1 and 2 have five elements, so 7 - 5 = 2 remain.
    ASSERT_EQ(KRV_getaslicetrip(env, task, 1, 1, 3, 7, &surp, si, sj, val), 0);
    EXPECT_EQ(surp, 2);
    // The triplets are not grouped by row. The scan goes through column 0, then 1, then 3, and
    // within a column follows storage order, so column 3 yields row 2 before row 1.
    EXPECT_EQ(std::vector<int>(si, si + 5), (std::vector<int>{2, 1, 2, 2, 1}));
    EXPECT_EQ(std::vector<int>(sj, sj + 5), (std::vector<int>{0, 1, 1, 3, 3}));
    EXPECT_EQ(std::vector<double>(val, val + 5), (std::vector<double>{5, 3, 6, 7, 4}));
  }
  /* objective and bounds */
  double c[4], cfix = 0;
  ASSERT_EQ(KRV_getc(env, task, c), 0);
  EXPECT_EQ(std::vector<double>(c, c + 4), std::vector<double>(lp.c, lp.c + 4));
  // A slice is written from the front of the output: variable 1 goes to c[0] and variable 2 to
  // c[1].
  ASSERT_EQ(KRV_getcslice(env, task, 1, 3, c), 0);
  EXPECT_EQ(c[0], 2.0);
  EXPECT_EQ(c[1], 3.0);
  ASSERT_EQ(KRV_getcfix(env, task, &cfix), 0);
  EXPECT_EQ(cfix, 0.5);
  int bk[4];
  double bl[4], bu[4];
  // For the bound calls 1 selects the constraints and 0 the variables, the same meaning the first
  // selector has in the slices of A, where 1 means rows.
  ASSERT_EQ(KRV_getboundslice(env, task, 1, 0, 3, bk, bl, bu), 0);
  EXPECT_EQ(std::vector<int>(bk, bk + 3), std::vector<int>(lp.bkc, lp.bkc + 3));
  EXPECT_EQ(std::vector<double>(bl, bl + 3), std::vector<double>(lp.wblc, lp.wblc + 3));
  EXPECT_EQ(std::vector<double>(bu, bu + 3), std::vector<double>(lp.wbuc, lp.wbuc + 3));
  ASSERT_EQ(KRV_getboundslice(env, task, 0, 0, 4, bk, bl, bu), 0);
  EXPECT_EQ(std::vector<int>(bk, bk + 4), std::vector<int>(lp.bkx, lp.bkx + 4));
  EXPECT_EQ(std::vector<double>(bl, bl + 4), std::vector<double>(lp.wblx, lp.wblx + 4));
  EXPECT_EQ(std::vector<double>(bu, bu + 4), std::vector<double>(lp.wbux, lp.wbux + 4));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(task->cc[i], 0.0);
  EXPECT_TRUE(err.lines.empty());
  EXPECT_TRUE(wrn.lines.empty());
}

// All column errors have to be found before the task is touched. Each case spoils one entry of an
// otherwise good problem and expects its own code and message.
TEST_F(DataTest, InputdataRefusesBadColumnsAndKeepsTheTask) {
  struct Case {
    const char *what;
    // Works on a fresh copy of the good problem in each round, so the cases do not add up.
    std::function<void(SmallLp &)> spoil;
    int code;
    const char *msg;
  } cases[] = {
      {"repeated row", [](SmallLp &p) { p.asub[0] = 1, p.asub[1] = 1; }, 1254,
       "KORVA Error 1254   -  Multiple elements in row 1 of A at column 0. \n"},
      {"end before begin", [](SmallLp &p) { p.aptre[1] = 1; }, 1253,
       " aptre is strictly smaller than aptrb at position 1. "},
      {"negative row", [](SmallLp &p) { p.asub[4] = -1; }, 1203,
       " The index value -1 occurring in argument 'sub' is too small. "},
      {"row beyond numcon", [](SmallLp &p) { p.asub[6] = 3; }, 1204,
       " The index value 3 occurring in argument 'sub' is too large. "},
  };
  for (auto &cs : cases) {
    SmallLp good;
    // Asks for capacities 5 and 6, while the bad load below asks for 3 and 4. A refused call that
    // had already resized the task would then show up in the snapshot.
    ASSERT_EQ(good.load(env, task, 5, 6), 0);
    // The snapshot does not cover names, so this one is set to prove separately that the refused
    // load did not clear them.
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "x1"), 0);
    const Snapshot before(task);
    SmallLp bad;
    // A valid but different coefficient. If the objective were stored before the columns are
    // checked, c[0] would change from 1 to 99 and the snapshot would tell.
    bad.c[0] = 99;
    cs.spoil(bad);
    EXPECT_EQ(bad.load(env, task), cs.code) << cs.what;
    EXPECT_THAT(lasterr(), HasSubstr(cs.msg)) << cs.what;
    EXPECT_TRUE(Snapshot(task) == before) << cs.what << ": the task must stay as it was";
    char name[8];
    EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 1, 8, nullptr, name), 0);
    EXPECT_STREQ(name, "x1") << cs.what;
  }
}

// Pins the side on which the limit falls: a magnitude of exactly 1.0e-12 is dropped, a slightly
// larger one stays. The sign does not matter, since the element that is kept is negative.
TEST_F(DataTest, InputdataDropsElementsAtTheTolerance) {
  lp.aval[1] = 1.0e-12;     /* row 0 of column 0: dropped */
  lp.aval[4] = -1.0001e-12; /* row 0 of column 2: kept */
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0], "KORVA Warning 55     -  1 zero element(s) in A are specified. \n");
  EXPECT_EQ(column(0), (Col{{2, 5.0}}));
  EXPECT_EQ(column(2), (Col{{0, -1.0001e-12}}));
  int nz = 0;
  EXPECT_EQ(KRV_getnumanz(env, task, &nz), 0);
  EXPECT_EQ(nz, 6);
  // The dropped element leaves no hole: only six slots are taken, and the seventh is counted as
  // free again.
  EXPECT_EQ(task->asurpnz, task->maxnumanz - 6);
  EXPECT_EQ(storage_fault(task), "");
}

// With no rows there can be no elements, so the arrays of A and of the constraint bounds may be
// null.
TEST_F(DataTest, InputdataWithoutConstraintsLeavesEveryColumnEmpty) {
  // Each range is empty but does not start at 0. Copying these pointers as given would leave
  // columns pointing at slots 3 and 7 of a store that has no such elements, so 0 is expected
  // instead.
  const int pb[2] = {3, 7}, pe[2] = {3, 7};
  const double c[2] = {1, 2};
  const int bkx[2] = {KRV_BK_LO, KRV_BK_UP};
  const double blx[2] = {0, 0}, bux[2] = {1, 1};
  ASSERT_EQ(KRV_inputdata(env, task, 0, 2, 0, 2, c, 0.0, pb, pe, nullptr, nullptr, nullptr,
                          nullptr, nullptr, bkx, blx, bux),
            0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(task->aptrb[j], 0);
    EXPECT_EQ(task->aptre[j], 0);
  }
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, InputdataRaisesCapacitiesToTheCounts) {
  // The requested capacities 1 and 0 are below the counts 3 and 4. They are raised rather than
  // refused.
  ASSERT_EQ(lp.load(env, task, 1, 0), 0);
  EXPECT_EQ(task->maxnumcon, 3);
  EXPECT_EQ(task->maxnumvar, 4);
  EXPECT_EQ(task->numvar, 4);
  EXPECT_EQ(column(3), (Col{{2, 7.0}, {1, 4.0}}));
  EXPECT_EQ(storage_fault(task), "");
  // The negative count has to be refused before anything is read or stored. The task still holds
  // the problem loaded above, so its numcon of 3 shows that.
  EXPECT_EQ(KRV_inputdata(env, task, 0, 0, -1, 0, nullptr, 0.0, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_IN_ARGUMENT);
  EXPECT_THAT(lasterr(), HasSubstr("The argument 'numcon' is invalid."));
  EXPECT_EQ(task->numcon, 3) << "refused before anything changed";
}

// Unlike bad columns, a bad bound key is found while storing, so the task is left partly filled.
// The order is constraint bounds, then variables with c and their bounds, then A, and the counts
// tell how far the load came.
TEST_F(DataTest, InputdataBadBoundKeyKeepsOnlyTheItemsStored) {
  SmallLp a;
  a.bkc[1] = 7;
  EXPECT_EQ(a.load(env, task), KRV_RES_ERR_INV_BKC);
  EXPECT_THAT(lasterr(), HasSubstr(" An invalid bound key for a constraint value of 7 in argument "
                                   "'bkc' has been specified. "));
  EXPECT_EQ(task->maxnumcon, 3) << "the task was resized";
  // Only constraint 0 precedes the bad key at index 1, so the count stops at 1 and the variables
  // are not reached.
  EXPECT_EQ(task->numcon, 1);
  EXPECT_EQ(task->numvar, 0);
  EXPECT_EQ(task->bkc[0], KRV_BK_UP);
  EXPECT_EQ(storage_fault(task), "");

  SmallLp b;
  b.bkx[2] = 9;
  // Loads over the partly filled task from the first half, so this also shows that such a task
  // accepts another load.
  EXPECT_EQ(b.load(env, task), KRV_RES_ERR_INV_BKX);
  EXPECT_THAT(lasterr(), HasSubstr("value of 9 in argument 'bkx'"));
  EXPECT_EQ(task->numcon, 3);
  // All three constraints are in, and variables 0 and 1 precede the bad key at index 2.
  EXPECT_EQ(task->numvar, 2);
  EXPECT_EQ(task->c[1], 2.0);
  EXPECT_EQ(task->bkx[1], KRV_BK_LO);
  int nz = -1;
  EXPECT_EQ(KRV_getnumanz(env, task, &nz), 0);
  EXPECT_EQ(nz, 0) << "A comes after the bounds";
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, LargeBoundWarnings) {
  lp.bkc[2] = KRV_BK_LO;
  // Large enough for a warning yet still finite. The key is changed to a lower bound so that the
  // old upper side of 8 plays no part.
  lp.blc[2] = 2.0e6;
  lp.bkx[1] = KRV_BK_UP;
  lp.bux[1] = 1.0e20; /* beyond the infinity threshold: no warning from the loader */
  ASSERT_EQ(lp.load(env, task), 0);
  // Exactly one warning is expected, from the constraint. The 1.0e20 on variable 1 has to stay
  // silent here.
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0],
            "KORVA Warning 52     -  A large lower bound of value  2.0e+06 has been specified for "
            "constraint '' (2). \n");
  // An upper bound beyond the infinity threshold bounds nothing, so the key turns from upper to
  // free.
  EXPECT_EQ(task->bkx[1], KRV_BK_FR);
  /* KRV_putbound warns about any large finite side, infinite ones included */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "x1"), 0);
  EXPECT_EQ(KRV_putbound(env, task, 0, 1, KRV_BK_UP, 0.0, 1.0e20), 0);
  ASSERT_EQ(wrn.lines.size(), 2u);
  EXPECT_EQ(wrn.lines[1],
            "KORVA Warning 53     -  A large upper bound of value  1.0e+20 has been specified for "
            "variable 'x1' (1). \n");
  EXPECT_EQ(task->bkx[1], KRV_BK_FR);
  EXPECT_EQ(task->bux[1], 1.0e20) << "normalization changes the key, not the value";
}

TEST_F(DataTest, PutaijRemovesByMovingTheLastElementIn) {
  ASSERT_EQ(lp.load(env, task), 0);
  /* column 1 holds rows 1, 2 in slots 2, 3 */
  const int maxnumanz = task->maxnumanz, surp = task->asurpnz;
  // The value is below the tolerance, which for an existing element means removal. The element of
  // row 2 moves from slot 3 into slot 2 and the column end drops from 4 to 3.
  ASSERT_EQ(KRV_putaij(env, task, 1, 1, 1.0e-13), 0);
  EXPECT_EQ(task->aptrb[1], 2);
  EXPECT_EQ(task->aptre[1], 3);
  EXPECT_EQ(task->asub[2], 2);
  EXPECT_EQ(task->aval[2], 6.0);
  /* absent and tiny: nothing, and no growth */
  ASSERT_EQ(KRV_putaij(env, task, 1, 1, 0.0), 0);
  // A magnitude of exactly 1.0e-12 counts as zero here too, as it does in the loader.
  ASSERT_EQ(KRV_putaij(env, task, 0, 3, -1.0e-12), 0);
  EXPECT_EQ(task->maxnumanz, maxnumanz);
  // The count was taken before the removal and still matches. The slot given up by column 1 lies
  // in the middle of the store, so it becomes a hole and not free room at the end.
  EXPECT_EQ(task->asurpnz, surp);
  EXPECT_EQ(column(1), (Col{{2, 6.0}}));
  EXPECT_EQ(column(3), (Col{{2, 7.0}, {1, 4.0}}));
  /* existing and large enough: overwritten in its slot */
  ASSERT_EQ(KRV_putaij(env, task, 1, 3, -2.5), 0);
  EXPECT_EQ(column(3), (Col{{2, 7.0}, {1, -2.5}}));
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutaijAppendsInPlaceOnlyAtTheFreeEnd) {
  // Here 1 appends rows and 0 in the next call columns, so the task has six empty rows and two
  // empty columns with no store for elements yet.
  ASSERT_EQ(KRV_append(env, task, 1, 6), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 2), 0);
  ASSERT_EQ(task->maxnumanz, 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 0, 1.0), 0);
  const int cap = task->maxnumanz;
  EXPECT_EQ(cap, 1 + task->maxnumcon) << "room for the element and one per constraint";
  ASSERT_EQ(KRV_putaij(env, task, 1, 0, 2.0), 0);
  ASSERT_EQ(KRV_putaij(env, task, 2, 0, 3.0), 0);
  EXPECT_EQ(task->aptrb[0], 0) << "a column at the free end grows in place";
  EXPECT_EQ(task->aptre[0], 3);
  EXPECT_EQ(task->maxnumanz, cap);
  EXPECT_EQ(task->asurpnz, cap - 3);
  /* another column: its first element moves it to the free end */
  ASSERT_EQ(KRV_putaij(env, task, 4, 1, 5.0), 0);
  // Column 0 fills slots 0 to 2, so the first free slot is 3. From now on column 1, not column 0,
  // borders on the free end.
  EXPECT_EQ(task->aptrb[1], 3);
  ASSERT_EQ(KRV_putaij(env, task, 3, 0, 4.0), 0);
  EXPECT_EQ(task->aptrb[0], 4) << "column 0 no longer ends at the free end and moves";
  // The three old elements and the new one take slots 4 to 7. They fit only if cap is at least 8,
  // so the check relies on maxnumcon being larger than the six rows appended.
  EXPECT_EQ(task->aptre[0], 8);
  // The abandoned slots 0 to 2 still count as used: 3 for the hole, 1 for column 1 and 4 for the
  // moved column.
  EXPECT_EQ(task->asurpnz, cap - 8);
  EXPECT_EQ(column(0), (Col{{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}}));
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutaijCompactsWhenTheFreeEndIsTooSmall) {
  ASSERT_EQ(lp.load(env, task), 0);
  // Fixes the growth increment so that the new capacity can be computed exactly below.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_ANZ, 20), 0);
  /* fill the free end: column 3 ends there */
  ASSERT_EQ(KRV_putaij(env, task, 0, 3, 8.0), 0);
  ASSERT_EQ(KRV_putaij(env, task, 1, 0, 9.0), 0); /* needs 3 slots, 2 free */
  // Gives 31. The eight elements in use include the two of column 0 that are about to move.
  EXPECT_EQ(task->maxnumanz, 20 + 8 + 3) << "increment + elements in use + maxnumcon";
  EXPECT_EQ(task->aptrb[1], 2) << "compacted in column order before the move";
  // After compaction the eight elements fill slots 0 to 7, so the enlarged column 0 starts at 8
  // and takes three slots.
  EXPECT_EQ(task->aptrb[0], 8);
  EXPECT_EQ(column(0), (Col{{2, 5.0}, {0, 1.0}, {1, 9.0}}));
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutaijMessages) {
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, "x2"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "c1"), 0);
  // A large value only causes a warning. The element is new and must still be stored, which the
  // read below confirms.
  EXPECT_EQ(KRV_putaij(env, task, 1, 2, -2.0e10), 0);
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0],
            "KORVA Warning 54     -  A large value of -2.0e+10 has been specified for variable "
            "'x2' (2) in constraint 'c1' (1). \n");
  double a = 0;
  EXPECT_EQ(KRV_getaij(env, task, 1, 2, &a), 0);
  EXPECT_EQ(a, -2.0e10);
  struct {
    int i, j, code;
    const char *msg;
  } cases[] = {
      {-1, 0, 1203, " The index value -1 occurring in argument 'i' is too small. "},
      {3, 0, 1204, " The index value 3 occurring in argument 'i' is too large. "},
      {0, -2, 1203, " The index value -2 occurring in argument 'j' is too small. "},
      {0, 4, 1204, " The index value 4 occurring in argument 'j' is too large. "},
  };
  for (auto &cs : cases) {
    // Taken anew in each round. The refused call must leave the task as it is, and the getter must
    // answer the same code for the same indices.
    const Snapshot before(task);
    EXPECT_EQ(KRV_putaij(env, task, cs.i, cs.j, 1.0), cs.code);
    EXPECT_THAT(lasterr(), HasSubstr(cs.msg));
    EXPECT_TRUE(Snapshot(task) == before);
    EXPECT_EQ(KRV_getaij(env, task, cs.i, cs.j, &a), cs.code);
  }
}

TEST_F(DataTest, ChangesDowngradeTheSolutions) {
  // A callback that does nothing. The lambda captures nothing and so converts to the plain
  // function pointer that KRV_putnlfunc takes.
  auto none = [](void *, int *, int *, int, int *, int *, int *, int, int, const int *, int, int *,
                 int *, int *) { return 0; };
  // Named variables rather than literals, because the list calls take pointers to their indices
  // and values.
  const int one = 1, zero = 0, bad = 9;
  const double val = 2.0;
  const int rows[1] = {0}, pb[1] = {0}, pe[1] = {1}, mem[1] = {0};
  struct Case {
    const char *what;
    std::function<int()> call;
    // Two independent outcomes. A call may lower the status and keep the solution defined, or
    // clear soldef and leave the status field as it was. Changing c leaves the point primal
    // feasible, and changing the constant alone costs nothing.
    int solsta, soldef;
  } cases[] = {
      {"putaij", [&] { return KRV_putaij(env, task, 0, 1, 1.0); }, KRV_SOL_STA_UNKNOWN, 1},
      {"putaijlist", [&] { return KRV_putaijlist(env, task, 1, &zero, &one, &val); },
       KRV_SOL_STA_UNKNOWN, 1},
      {"putajlist", [&] { return KRV_putajlist(env, task, 0, 1, rows, pb, pe, rows, &val); },
       KRV_SOL_STA_UNKNOWN, 1},
      {"putbound", [&] { return KRV_putbound(env, task, 0, 0, KRV_BK_FR, 0, 0); },
       KRV_SOL_STA_UNKNOWN, 1},
      {"putbound accmode 2", [&] { return KRV_putbound(env, task, 2, 0, KRV_BK_FR, 0, 0); },
       KRV_SOL_STA_UNKNOWN, 1},
      {"chgbound", [&] { return KRV_chgbound(env, task, 1, 0, 1, 1, 0.0); }, KRV_SOL_STA_UNKNOWN,
       1},
      {"putclist", [&] { return KRV_putclist(env, task, 1, &zero, &val); }, KRV_SOL_STA_PRIM_FEAS,
       1},
      {"putclist, bad index", [&] { return KRV_putclist(env, task, 1, &bad, &val); },
       KRV_SOL_STA_PRIM_FEAS, 1},
      {"putcfix", [&] { return KRV_putcfix(env, task, 3.0); }, KRV_SOL_STA_OPTIMAL, 1},
      {"putqobjij", [&] { return KRV_putqobjij(env, task, 0, 0, 1.0); }, KRV_SOL_STA_UNKNOWN, 1},
      {"putqobj", [&] { return KRV_putqobj(env, task, 1, &zero, &zero, &val); },
       KRV_SOL_STA_OPTIMAL, 0},
      {"putqconk", [&] { return KRV_putqconk(env, task, 0, 1, &zero, &zero, &val); },
       KRV_SOL_STA_OPTIMAL, 0},
      {"putqcon", [&] { return KRV_putqcon(env, task, 1, &zero, &zero, &zero, &val); },
       KRV_SOL_STA_OPTIMAL, 0},
      {"appendcone", [&] { return KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, mem); },
       KRV_SOL_STA_UNKNOWN, 1},
      {"putnlfunc", [&] { return KRV_putnlfunc(env, task, nullptr, none, nullptr); },
       KRV_SOL_STA_UNKNOWN, 1},
  };
  for (auto &cs : cases) {
    // Loading and marking again in each round keeps a downgrade by one case from being taken for
    // the effect of the next.
    ASSERT_EQ(lp.load(env, task), 0);
    optimal();
    int r = cs.call();
    // The label is part of the logic: a case may fail only if its text contains "bad". Such a
    // failed call must still have downgraded the status.
    EXPECT_TRUE(r == 0 || std::string(cs.what).find("bad") != std::string::npos) << cs.what;
    EXPECT_EQ(task->solsta[KRV_SOL_ITR], cs.solsta) << cs.what;
    EXPECT_EQ(task->soldef[KRV_SOL_ITR], cs.soldef) << cs.what;
  }
  /* putcone on an existing cone */
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, mem), 0);
  // Has to follow KRV_appendcone, which lowers the status itself and would hide whether
  // KRV_putcone does.
  optimal();
  ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_QUAD, 0.0, 1, &one), 0);
  EXPECT_EQ(task->solsta[KRV_SOL_ITR], KRV_SOL_STA_UNKNOWN);
}

TEST_F(DataTest, PutaijlistTakesTheLastElementFirst) {
  ASSERT_EQ(lp.load(env, task), 0);
  /* two entries for (0, 1): the earlier one is applied last and stays */
  const int si[3] = {0, 0, 2}, sj[3] = {1, 1, 2};
  const double v[3] = {1.5, 2.5, 3.5};
  // The list is worked from the back: 3.5 goes to (2, 2), then 2.5 to (0, 1), then 1.5 overwrites
  // that. Repeated positions are replaced, not summed, unlike in KRV_putajlist.
  ASSERT_EQ(KRV_putaijlist(env, task, 3, si, sj, v), 0);
  double a = 0;
  KRV_getaij(env, task, 0, 1, &a);
  EXPECT_EQ(a, 1.5);
  KRV_getaij(env, task, 2, 2, &a);
  EXPECT_EQ(a, 3.5);
  /* stops at the first bad element, keeping the ones behind it in the list */
  const int bi[3] = {1, 7, 2}, bj[3] = {0, 0, 0};
  const double bv[3] = {-1.0, -2.0, -3.0};
  // Row 2 is applied first, row 7 is refused, and row 1 at the front is never reached. Element (1,
  // 0) is absent from the problem, so it still reads 0.
  EXPECT_EQ(KRV_putaijlist(env, task, 3, bi, bj, bv), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  KRV_getaij(env, task, 2, 0, &a);
  EXPECT_EQ(a, -3.0);
  KRV_getaij(env, task, 1, 0, &a);
  EXPECT_EQ(a, 0.0);
  // With a count of 0 the arrays are not needed and may be null.
  EXPECT_EQ(KRV_putaijlist(env, task, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutajlistColumnsSumRepeatedRows) {
  ASSERT_EQ(lp.load(env, task), 0);
  /* column 2: row 1 twice (summed), row 0 cancelling to within the
   * tolerance; column 0: row 0 again, stored there */
  const int sub[2] = {2, 0}, pb[2] = {0, 4}, pe[2] = {4, 6};
  const int rows[6] = {1, 0, 1, 0, 0, 2};
  const double vals[6] = {1.25, 2.0, 0.5, -2.0 + 1.0e-13, 4.0, -1.0};
  // Row 1 of column 2 sums to 1.25 + 0.5 = 1.75. Row 0 sums to about 1.0e-13, within the
  // tolerance, and is not stored.
  ASSERT_EQ(KRV_putajlist(env, task, 0, 2, sub, pb, pe, rows, vals), 0);
  EXPECT_EQ(column(2), (Col{{1, 1.75}}));
  // Row 0 must read exactly 4.0. A remainder left in the scratch sum from column 2, processed just
  // before, would shift it by 1.0e-13 and fail this comparison.
  EXPECT_EQ(column(0), (Col{{0, 4.0}, {2, -1.0}}));
  EXPECT_EQ(column(1), (Col{{1, 3.0}, {2, 6.0}}));
  EXPECT_EQ(task->aptrb[0], 0) << "a column that does not grow is rewritten in place";
  EXPECT_EQ(storage_fault(task), "");
  /* the scratch buffers went back clean */
  int r = 0;
  // One integer flag and one double per row. Whoever takes these buffers next expects zeros, so a
  // call that uses them has to clear the entries it touched before returning them.
  int32_t *seen = nullptr;
  double *acc = nullptr;
  KRV_getbuf(task, task->maxnumcon, 4, 1, (void **)&seen, &r);
  KRV_getbuf(task, task->maxnumcon, 8, 1, (void **)&acc, &r);
  ASSERT_EQ(r, 0);
  for (int i = 0; i < task->maxnumcon; ++i) {
    EXPECT_EQ(seen[i], 0);
    EXPECT_EQ(acc[i], 0.0);
  }
  // Each buffer goes back with the same element size and flag it was taken with, 4 for the flags
  // and 8 for the sums.
  KRV_putbuf(task, 4, 1, (void **)&seen);
  KRV_putbuf(task, 8, 1, (void **)&acc);
}

TEST_F(DataTest, PutajlistColumnsGrowByTheIncrement) {
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_ANZ, 50), 0);
  /* columns 0 and 2 grow to three rows each: need 6 > 3 free slots */
  const int sub[2] = {0, 2}, pb[2] = {0, 3}, pe[2] = {3, 6};
  const int rows[6] = {0, 1, 2, 2, 1, 0};
  const double vals[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(KRV_putajlist(env, task, 0, 2, sub, pb, pe, rows, vals), 0);
  // Comes to 66. The seven in use are counted before the call and include the old elements of both
  // columns being replaced.
  EXPECT_EQ(task->maxnumanz, (6 + 50) + 7 + 3) << "need + increment + in use + maxnumcon";
  EXPECT_EQ(column(0), (Col{{0, 1.0}, {1, 2.0}, {2, 3.0}}));
  EXPECT_EQ(column(2), (Col{{2, 4.0}, {1, 5.0}, {0, 6.0}}));
  EXPECT_EQ(storage_fault(task), "");
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutajlistColumnNamedTwiceGetsRoomTwice) {
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 3, 8.0), 0);
  // The elements are the seven loaded and the one just added. With no free slot left, any growth
  // has to be noticed and provided for.
  ASSERT_EQ(KRV_putmaxnumanz(env, task, 5), 0); /* 5 + numcon = the 8 in use */
  ASSERT_EQ(task->asurpnz, 0);
  /* column 1 (two rows) first shrinks to one row, then gets two again:
   * only the second vector needs room at the free end */
  const int sub[2] = {1, 1}, pb[2] = {0, 1}, pe[2] = {1, 3};
  const int rows[3] = {0, 0, 1};
  const double vals[3] = {9, 8, 7};
  // Comparing only with the original length of two would find no growth in either vector. By the
  // time the second is stored the column has shrunk to one slot, so the room must be worked out
  // from the length left by the first.
  ASSERT_EQ(KRV_putajlist(env, task, 0, 2, sub, pb, pe, rows, vals), 0);
  // The second vector replaces the first altogether: row 0 is 8, not 9 + 8.
  EXPECT_EQ(column(1), (Col{{0, 8.0}, {1, 7.0}}));
  // Column 3 lies at the end of the used slots, so it would be the one damaged if column 1 were
  // written without room.
  EXPECT_EQ(column(3), (Col{{2, 7.0}, {1, 4.0}, {0, 8.0}}));
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, PutajlistBadIndexChangesNothing) {
  ASSERT_EQ(lp.load(env, task), 0);
  // One snapshot serves all four refused calls below, so none of them may change anything.
  const Snapshot before(task);
  const int sub[2] = {0, 1}, pb[2] = {0, 2}, pe[2] = {2, 4};
  // The bad row 3 is the very last index and belongs to the second column. The first column is
  // valid, yet it must not be stored either.
  const int rows[4] = {0, 1, 2, 3};
  const double vals[4] = {1, 2, 3, 4};
  EXPECT_EQ(KRV_putajlist(env, task, 0, 2, sub, pb, pe, rows, vals),
            KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("The index value 3 occurring in argument 'asub' is too large."));
  const int badsub[1] = {-1};
  EXPECT_EQ(KRV_putajlist(env, task, 0, 1, badsub, pb, pe, rows, vals),
            KRV_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'sub' is too small"));
  /* rows: every index is checked before anything changes */
  const int rsub[2] = {0, 1}, rpb[2] = {0, 1}, rpe[2] = {1, 2};
  // Column 4 is one past the last and appears only in the second row, so checking row by row while
  // storing would already have replaced row 0.
  const int cols[2] = {1, 4};
  EXPECT_EQ(KRV_putajlist(env, task, 1, 2, rsub, rpb, rpe, cols, vals),
            KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  const int rsubbad[1] = {3};
  EXPECT_EQ(KRV_putajlist(env, task, 1, 1, rsubbad, rpb, rpe, cols, vals),
            KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_TRUE(Snapshot(task) == before);
}

TEST_F(DataTest, PutajlistRowsReplaceExactlyTheGivenRows) {
  ASSERT_EQ(lp.load(env, task), 0);
  /* row 2 (5 6 . 7) becomes (. . 9 .) with an entry in column 0 given
   * twice: (2.5 + 0.5) . 9 . */
  const int sub[1] = {2}, pb[1] = {0}, pe[1] = {3};
  const int cols[3] = {0, 2, 0};
  const double vals[3] = {2.5, 9.0, 0.5};
  // Afterwards row 2 loses its elements in columns 1 and 3, gains one in column 2, and has 2.5 +
  // 0.5 = 3 in column 0. Rows 0 and 1 are compared too, since each column involved has to be
  // rewritten around them.
  ASSERT_EQ(KRV_putajlist(env, task, 1, 1, sub, pb, pe, cols, vals), 0);
  const double want[3][4] = {{1, 0, 2, 0}, {0, 3, 0, 4}, {3, 0, 9, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      double a = -1;
      KRV_getaij(env, task, i, j, &a);
      EXPECT_EQ(a, want[i][j]) << i << "," << j;
    }
  EXPECT_EQ(storage_fault(task), "");
  /* column 0 holds rows 0 and 2; replacing row 2 by a row with an entry in
   * column 0 keeps row 0's element */
  const int one[1] = {0};
  const double v[1] = {-4.0};
  // Replaces one vector and takes the task without an environment. The arguments after the task
  // are the selector, the row, the number of entries, and the columns and values.
  ASSERT_EQ(KRV_putaj(task, 1, 2, 1, one, v), 0);
  EXPECT_EQ(column(0), (Col{{0, 1.0}, {2, -4.0}}));
  EXPECT_EQ(column(2), (Col{{0, 2.0}})) << "row 2's old entry in a column not named is gone";
  /* an empty row clears it */
  ASSERT_EQ(KRV_putaj(task, 1, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(column(0), (Col{{2, -4.0}}));
  EXPECT_EQ(column(2), Col{});
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(DataTest, SliceRangeErrors) {
  ASSERT_EQ(lp.load(env, task), 0);
  int surp = 20, pb[8], pe[8], sub[20];
  double val[20];
  struct {
    int accmode, first, last, code;
  } cases[] = {
      {0, -1, 2, 1261}, {0, 0, 5, 1262}, {0, 0, -1, 1262}, {1, -1, 2, 1261},
      {1, 0, 4, 1262},  {1, 0, -1, 1262}, {0, 3, 1, 0},    {1, 2, 0, 0},
  };
  for (auto &cs : cases) {
    // Reset each round, because the checks below require that neither an error nor an empty range
    // changes it.
    surp = 20;
    // A first beyond last is an empty slice and succeeds, as with 3 and 1. A negative last is an
    // error even though it also makes the range empty, so the range check comes before the empty
    // case.
    EXPECT_EQ(KRV_getaslice(env, task, cs.accmode, cs.first, cs.last, 20, &surp, pb, pe, sub, val),
              cs.code)
        << cs.accmode << " " << cs.first << " " << cs.last;
    EXPECT_EQ(surp, 20);
    if (cs.last >= 0) {
      // pb and pe stand in for the index arrays and hold only 8 entries, fewer than the room of 20
      // passed. That works because no case here writes an element, so a case that does needs
      // larger arrays.
      EXPECT_EQ(KRV_getaslicetrip(env, task, cs.accmode, cs.first, cs.last, 20, &surp, pb, pe,
                                  val),
                cs.code);
      EXPECT_EQ(surp, 20);
    }
  }
  int bk[4];
  double bl[4], bu[4], c[4];
  EXPECT_EQ(KRV_getboundslice(env, task, 1, -1, 1, bk, bl, bu), KRV_RES_ERR_FIRST);
  EXPECT_EQ(KRV_getboundslice(env, task, 1, 0, 4, bk, bl, bu), KRV_RES_ERR_LAST);
  EXPECT_EQ(KRV_getboundslice(env, task, 0, 0, 5, bk, bl, bu), KRV_RES_ERR_LAST);
  EXPECT_EQ(KRV_getboundslice(env, task, 0, 0, -1, bk, bl, bu), KRV_RES_ERR_LAST);
  EXPECT_EQ(KRV_getcslice(env, task, -1, 2, c), KRV_RES_ERR_FIRST);
  EXPECT_EQ(KRV_getcslice(env, task, 0, 5, c), KRV_RES_ERR_LAST);
  EXPECT_TRUE(err.lines.empty()) << "slice errors are not echoed";
}

TEST_F(DataTest, SliceThatDoesNotFitStopsAfterTheVectorsBeforeIt) {
  ASSERT_EQ(lp.load(env, task), 0);
  // Filled with -1 so that entries the call did not reach can be told from written ones.
  int pb[4] = {-1, -1, -1, -1}, pe[4] = {-1, -1, -1, -1}, sub[3];
  double val[3];
  /* columns 0 (2 elements) and 1 (2 elements) with room for 3 */
  int surp = 3;
  // Column 0 fits and takes two of the three slots. Column 1 needs two but only one is left, so
  // nothing of it is written, not even its pointers.
  EXPECT_EQ(KRV_getaslice(env, task, 0, 0, 2, 3, &surp, pb, pe, sub, val),
            KRV_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surp, 1);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(pe[0], 2);
  EXPECT_EQ(pb[1], -1);
  EXPECT_EQ(sub[0], 2);
  EXPECT_EQ(sub[1], 0);
  /* rows 1 (2 elements) and 2 (3 elements) with room for 4 */
  surp = 4;
  int rsub[4];
  double rval[4];
  // Rows follow the same rule: row 1 uses two of the four slots, and row 2 with three elements
  // does not fit into the remaining two.
  EXPECT_EQ(KRV_getaslice(env, task, 1, 1, 3, 4, &surp, pb, pe, rsub, rval),
            KRV_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surp, 2);
  EXPECT_EQ(rsub[0], 1);
  EXPECT_EQ(rsub[1], 3);
  /* triplets of rows: written until the room is used up */
  int si[2] = {-1, -1}, sj[2];
  double tv[2];
  surp = 2;
  // Triplets have no pointers to keep whole, so a vector may be cut. Row 2 has three elements;
  // those of columns 0 and 1 are written before the room runs out.
  EXPECT_EQ(KRV_getaslicetrip(env, task, 1, 2, 3, 2, &surp, si, sj, tv),
            KRV_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surp, 0);
  EXPECT_EQ(si[0], 2);
  EXPECT_EQ(sj[1], 1);
  EXPECT_EQ(tv[1], 6.0);
}

TEST_F(DataTest, OptimizerViewOfA) {
  ASSERT_EQ(lp.load(env, task), 0);
  ASSERT_EQ(KRV_putaij(env, task, 1, 0, 3.5), 0); /* column 0 moves: a hole */
  spmat view = {};
  ASSERT_EQ(KRV_getaview(env, task, &view), 0);
  EXPECT_EQ(view.memman, env->mm);
  EXPECT_EQ(view.errhdl, task->errhdl);
  EXPECT_EQ(view.maxnvec, 7);
  EXPECT_EQ(view.nvec, 4);
  EXPECT_EQ(view.vlen, 3);
  EXPECT_EQ(view.maxvlen, 3);
  EXPECT_EQ(view.fpos, 0);
  EXPECT_EQ(view.asze, task->maxnumanz);
  EXPECT_EQ(view.maxsze, task->maxnumanz);
  // The position of the first free slot. Holes lie below it, so it can exceed the number of
  // elements.
  EXPECT_EQ(view.ffree, task->maxnumanz - task->asurpnz);
  // The view points into the task's own arrays, and ownelm is 0 because it does not own them. It
  // is valid only until the next change that reallocates the store.
  EXPECT_EQ(view.ptrb, task->aptrb);
  EXPECT_EQ(view.sub, task->asub);
  EXPECT_EQ(view.ownelm, 0);
  EXPECT_EQ(spmat_check(&view), 1);
  spmat *at = nullptr;
  // The transpose has storage of its own, unlike the view, and the caller has to release it with
  // spmat_free.
  ASSERT_EQ(KRV_transposea(&view, &at), 0);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->nvec, 3);
  /* row 1 of the changed matrix: (3.5 3 . 4) */
  std::vector<std::pair<int, double>> row1;
  // In the transpose the vectors are rows and sub holds column indices. The 3.5 comes from the
  // moved column 0, which shows that the hole was skipped.
  for (int k = at->ptrb[1]; k < at->ptre[1]; ++k) row1.push_back({at->sub[k], at->val[k]});
  EXPECT_EQ(row1, (Col{{0, 3.5}, {1, 3.0}, {3, 4.0}}));
  spmat_free(&at);
}

TEST_F(DataTest, PutboundlistErrorRules) {
  ASSERT_EQ(lp.load(env, task), 0);
  /* variables: a bad index is reported and skipped */
  {
    const int sub[2] = {-1, 0}, bk[2] = {KRV_BK_FX, KRV_BK_FX};
    const double bl[2] = {3, 4}, bu[2] = {3, 4};
    // The call reports the error but still stores the bound that follows the bad index.
    EXPECT_EQ(KRV_putboundlist(env, task, 0, 2, sub, bk, bl, bu), KRV_RES_ERR_INDEX_IS_TOO_SMALL);
    EXPECT_EQ(task->bkx[0], KRV_BK_FX);
    EXPECT_EQ(task->blx[0], 4.0);
    EXPECT_THAT(lasterr(), HasSubstr("The index value -1 occurring in argument 'sub' is too small."));
  }
  {
    const int sub[3] = {9, 1, 8}, bk[3] = {KRV_BK_UP, KRV_BK_UP, KRV_BK_UP};
    const double bl[3] = {0, 0, 0}, bu[3] = {5, 6, 7};
    // The good entry stands between two bad ones, so skipping must work both before and after it.
    EXPECT_EQ(KRV_putboundlist(env, task, 0, 3, sub, bk, bl, bu), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
    EXPECT_EQ(task->bux[1], 6.0);
  }
  /* constraints: stops at the first bad index */
  {
    const int sub[3] = {0, 5, 1}, bk[3] = {KRV_BK_LO, KRV_BK_LO, KRV_BK_LO};
    const double bl[3] = {-1, -2, -3}, bu[3] = {0, 0, 0};
    EXPECT_EQ(KRV_putboundlist(env, task, 1, 3, sub, bk, bl, bu), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
    EXPECT_EQ(task->bkc[0], KRV_BK_LO);
    EXPECT_EQ(task->blc[0], -1.0);
    EXPECT_EQ(task->bkc[1], KRV_BK_FX) << "after the bad index nothing is stored";
  }
  /* keys are checked first: nothing is stored */
  {
    const Snapshot before(task);
    // The first key is valid and the second is not. Variable 0 must stay unchanged as well, so the
    // keys are checked in a pass before anything is stored.
    const int sub[2] = {0, 1}, bk[2] = {KRV_BK_LO, 5};
    const double bl[2] = {7, 7}, bu[2] = {8, 8};
    EXPECT_EQ(KRV_putboundlist(env, task, 0, 2, sub, bk, bl, bu), KRV_RES_ERR_INV_BKX);
    EXPECT_THAT(lasterr(), HasSubstr("An invalid bound key for variable of value of 5 in "
                                     "argument 'bk' has been specified."));
    // A selector of 3 answers with the code for constraint keys, so here it is not treated as
    // meaning variables.
    EXPECT_EQ(KRV_putboundlist(env, task, 3, 2, sub, bk, bl, bu), KRV_RES_ERR_INV_BKC);
    EXPECT_EQ(KRV_putbound(env, task, 1, 0, -1, 0, 0), KRV_RES_ERR_INV_BKC);
    EXPECT_TRUE(Snapshot(task) == before);
  }
  /* accmode 2 in KRV_putbound: nothing stored */
  {
    const Snapshot before(task);
    // Returns 0 although nothing is stored. The snapshot leaves out the solution status, which
    // this same call does lower, as the downgrade test shows.
    EXPECT_EQ(KRV_putbound(env, task, 2, 0, KRV_BK_FR, 0, 0), 0);
    EXPECT_TRUE(Snapshot(task) == before);
  }
}

// Storing takes two steps. First the key decides which sides are used: open sides become infinite
// and a fixed key copies the lower side to the upper. Then the key alone is adjusted to the
// values.
TEST_F(DataTest, PutboundStoresByKeyAndNormalizes) {
  ASSERT_EQ(KRV_append(env, task, 0, 1), 0);
  struct {
    int bk;
    double bl, bu;
    int wantbk;
    // The values can disagree with the key. A range from -2.0e16 to 5 becomes an upper bound that
    // keeps -2.0e16 as its lower side, so code reading stored bounds has to go by the key.
    double wantbl, wantbu;
  } cases[] = {
      {KRV_BK_LO, 2, 9, KRV_BK_LO, 2, INF},
      {KRV_BK_UP, 2, 9, KRV_BK_UP, -INF, 9},
      {KRV_BK_FX, 2, 9, KRV_BK_FX, 2, 2},
      {KRV_BK_FR, 2, 9, KRV_BK_FR, -INF, INF},
      {KRV_BK_RA, 2, 9, KRV_BK_RA, 2, 9},
      {KRV_BK_RA, -2.0e16, 5, KRV_BK_UP, -2.0e16, 5},
      {KRV_BK_RA, 1, 1 + 1.0e-9, KRV_BK_FX, 1, 1 + 1.0e-9},
      {KRV_BK_FX, 1.0e16, 0, KRV_BK_LO, 1.0e16, 1.0e16},
      {KRV_BK_LO, -1.0e16, 0, KRV_BK_FR, -1.0e16, INF},
  };
  for (auto &cs : cases) {
    ASSERT_EQ(KRV_putbound(env, task, 0, 0, cs.bk, cs.bl, cs.bu), 0);
    EXPECT_EQ(task->bkx[0], cs.wantbk) << cs.bk << " " << cs.bl << " " << cs.bu;
    EXPECT_EQ(task->blx[0], cs.wantbl) << cs.bk << " " << cs.bl << " " << cs.bu;
    EXPECT_EQ(task->bux[0], cs.wantbu) << cs.bk << " " << cs.bl << " " << cs.bu;
  }
}

TEST_F(DataTest, ChgboundKeyTransitions) {
  ASSERT_EQ(KRV_append(env, task, 0, 1), 0);
  struct {
    int bk;
    double bl, bu;
    // lower picks the side, 1 for lower and 0 for upper. With finite 0 the side is removed and
    // value is ignored, as in the case that turns a lower bound into a free variable despite a
    // value of 3.
    int lower, finite;
    double value;
    int wantbk;
    double wantbl, wantbu;
  } cases[] = {
      /* lower side changes */
      {KRV_BK_UP, -INF, 5, 1, 1, 1, KRV_BK_RA, 1, 5},
      {KRV_BK_FX, 2, 2, 1, 0, 0, KRV_BK_UP, -INF, 2},
      {KRV_BK_RA, 1, 5, 1, 1, -1.0e17, KRV_BK_UP, -INF, 5},
      {KRV_BK_LO, 1, INF, 1, 1, 3, KRV_BK_LO, 3, INF},
      {KRV_BK_FR, -INF, INF, 1, 1, 3, KRV_BK_LO, 3, INF},
      {KRV_BK_LO, 1, INF, 1, 0, 3, KRV_BK_FR, -INF, INF},
      /* upper side changes */
      {KRV_BK_FX, 2, 2, 0, 1, 4, KRV_BK_RA, 2, 4},
      {KRV_BK_FX, 2, 2, 0, 1, 1.0e30, KRV_BK_LO, 2, INF},
      {KRV_BK_LO, 2, INF, 0, 1, 2 + 1.0e-9, KRV_BK_FX, 2, 2 + 1.0e-9},
      {KRV_BK_UP, -INF, 3, 0, 1, 4, KRV_BK_UP, -INF, 4},
      {KRV_BK_FR, -INF, INF, 0, 1, 4, KRV_BK_UP, -INF, 4},
      {KRV_BK_UP, -INF, 3, 0, 0, 4, KRV_BK_FR, -INF, INF},
  };
  for (auto &cs : cases) {
    // Written directly instead of through KRV_putbound, so each case starts from exactly the
    // listed state without adjustment or warnings.
    task->bkx[0] = cs.bk, task->blx[0] = cs.bl, task->bux[0] = cs.bu;
    ASSERT_EQ(KRV_chgbound(env, task, 0, 0, cs.lower, cs.finite, cs.value), 0);
    EXPECT_EQ(task->bkx[0], cs.wantbk) << cs.bk << " " << cs.lower << cs.finite << " " << cs.value;
    EXPECT_EQ(task->blx[0], cs.wantbl) << cs.bk << " " << cs.lower << cs.finite << " " << cs.value;
    EXPECT_EQ(task->bux[0], cs.wantbu) << cs.bk << " " << cs.lower << cs.finite << " " << cs.value;
  }
  // The task has one variable and no constraints, so even index 0 is out of range for constraints.
  EXPECT_EQ(KRV_chgbound(env, task, 1, 0, 1, 1, 0.0), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("The index value 0 occurring in argument 'i' is too large."));
  EXPECT_EQ(KRV_chgbound(env, task, 0, -1, 1, 1, 0.0), KRV_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_THAT(lasterr(), HasSubstr("The index value -1 occurring in argument 'i' is too small."));
  EXPECT_EQ(KRV_chgbound(env, task, 0, 1, 1, 1, 0.0), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("The index value 1 occurring in argument '' is too large."));
}

TEST_F(DataTest, PutclistKeepsWhatItSetBeforeABadIndex) {
  ASSERT_EQ(lp.load(env, task), 0);
  const int subj[3] = {3, 4, 0};
  const double cj[3] = {-1, -2, -3};
  // Unlike KRV_putaijlist this list runs from the front: c[3] is set, index 4 stops the call, and
  // c[0] keeps its 1.
  EXPECT_EQ(KRV_putclist(env, task, 3, subj, cj), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'subj' is too large"));
  double c[4];
  ASSERT_EQ(KRV_getc(env, task, c), 0);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{1, 2, 3, -1}));
}

// Needs no fixture, because allocfail_loop makes its own environment with the failing allocator.
// The last argument of each loop is the least number of failures that must surface as errors, so a
// call that stopped allocating would not pass unnoticed.
TEST(DataAlloc, OutOfMemoryInTheLinearPart) {
  SmallLp lp;
  auto load = [&](KRVenv_t env, KRVtask_t task) { ASSERT_EQ(lp.load(env, task), 0); };
  auto nothing = [](KRVenv_t, KRVtask_t) {};
  // Demands more than valid storage: a failed call must leave the matrix as loaded. This suits
  // only calls that obtain all their memory before they change the first element.
  auto same = [&](KRVenv_t, KRVtask_t task) {
    /* the loaded problem is intact */
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) {
        double a = -1;
        ASSERT_EQ(KRV_getaij(nullptr, task, i, j, &a), 0);
        EXPECT_EQ(a, lp.dense[i][j]);
      }
  };
  /* the whole load: seen flags, then every array of the sizing */
  allocfail_loop(nothing, [&](KRVenv_t env, KRVtask_t task) { return lp.load(env, task); },
                 nothing, 10);
  /* an element that makes the store grow */
  allocfail_loop(
      load,
      [](KRVenv_t env, KRVtask_t task) {
        // Runs inside the tested call, so its allocations are among those made to fail. Its result
        // is not looked at; it only uses up a slot so that the next element no longer fits.
        KRV_putaij(env, task, 0, 3, 1.0); /* fills the free end */
        return KRV_putaij(env, task, 1, 0, 2.0);
      },
      [&](KRVenv_t, KRVtask_t task) {
        // Checks just the element whose insertion failed. The full comparison cannot be used here,
        // because the first insertion has already changed element (0, 3).
        double a = -1;
        KRV_getaij(nullptr, task, 1, 0, &a);
        EXPECT_EQ(a, 0.0);
      },
      2);
  /* columns: buffers and growth */
  const int sub[2] = {0, 2}, pb[2] = {0, 3}, pe[2] = {3, 6}, rows[6] = {0, 1, 2, 2, 1, 0};
  const double vals[6] = {1, 2, 3, 4, 5, 6};
  allocfail_loop(
      load,
      [&](KRVenv_t env, KRVtask_t task) {
        return KRV_putajlist(env, task, 0, 2, sub, pb, pe, rows, vals);
      },
      same, 3);
  /* rows: scratch arrays, then the column path */
  const int rsub[1] = {2}, rpb[1] = {0}, rpe[1] = {4}, cols[4] = {0, 1, 2, 3};
  allocfail_loop(
      load,
      [&](KRVenv_t env, KRVtask_t task) {
        // Filling row 2 completely adds an element to column 2, so the call has to make room as
        // well as regroup the row by columns.
        return KRV_putajlist(env, task, 1, 1, rsub, rpb, rpe, cols, vals);
      },
      same, 3);
  /* a row slice needs a row-wise copy */
  allocfail_loop(
      load,
      [&](KRVenv_t env, KRVtask_t task) {
        int surp = 7, p[3], q[3], s[7];
        double v[7];
        return KRV_getaslice(env, task, 1, 0, 3, 7, &surp, p, q, s, v);
      },
      same, 2);
}

}  // namespace

namespace {

/* Every problem-data call answers 1061 for a missing task, and the cone
 * calls 1060 for a missing environment, before reading anything else. */
TEST(DataHandles, MissingTaskOrEnvironment) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  KRVtask_t t = nullptr;
  // These two stand in for all index, count and value arguments. That is enough only because the
  // calls are expected to return before using them.
  int i = 0;
  double d = 0;
  // The lambdas capture env and t by reference and read them when called. The loop therefore has
  // to run while t is still null, before the task is made below.
  const std::function<int()> calls[] = {
      [&] { return KRV_inputdata(env, t, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
      [&] { return KRV_getnumcon(env, t, &i); },
      [&] { return KRV_getnumvar(env, t, &i); },
      [&] { return KRV_getmaxnumcon(env, t, &i); },
      [&] { return KRV_getmaxnumvar(env, t, &i); },
      [&] { return KRV_getmaxnumanz(env, t, &i); },
      [&] { return KRV_getnumanz(env, t, &i); },
      [&] { return KRV_putcfix(env, t, 1.0); },
      [&] { return KRV_getcfix(env, t, &d); },
      [&] { return KRV_putclist(env, t, 1, &i, &d); },
      [&] { return KRV_getcslice(env, t, 0, 1, &d); },
      [&] { return KRV_getc(env, t, &d); },
      [&] { return KRV_putaij(env, t, 0, 0, 1.0); },
      [&] { return KRV_putaijlist(env, t, 1, &i, &i, &d); },
      [&] { return KRV_putajlist(env, t, 0, 1, &i, &i, &i, &i, &d); },
      [&] { return KRV_putaj(t, 0, 0, 0, nullptr, nullptr); },
      [&] { return KRV_getaij(env, t, 0, 0, &d); },
      [&] { return KRV_getaslice(env, t, 0, 0, 1, 0, &i, &i, &i, &i, &d); },
      [&] { return KRV_getaslicetrip(env, t, 0, 0, 1, 0, &i, &i, &i, &d); },
      [&] { return KRV_putbound(env, t, 0, 0, 0, 0.0, 0.0); },
      [&] { return KRV_putboundlist(env, t, 0, 1, &i, &i, &d, &d); },
      [&] { return KRV_chgbound(env, t, 0, 0, 1, 1, 0.0); },
      [&] { return KRV_getboundslice(env, t, 0, 0, 1, &i, &d, &d); },
      [&] { return KRV_getprobtype(env, t, &i); },
      [&] { return KRV_getnumqobjnz(env, t, &i); },
      [&] { return KRV_getnumqconnz(env, t, 0, &i); },
      [&] { return KRV_getqobjij(env, t, 0, 0, &d); },
      [&] { return KRV_getqobj(env, t, 0, &i, &i, &i, &i, &d); },
      [&] { return KRV_getqconk(env, t, 0, 0, &i, &i, &i, &i, &d); },
      [&] { return KRV_putqobj(env, t, 0, &i, &i, &d); },
      [&] { return KRV_putqobjij(env, t, 0, 0, 1.0); },
      [&] { return KRV_putqcon(env, t, 0, &i, &i, &i, &d); },
      [&] { return KRV_putqconk(env, t, 0, 0, &i, &i, &d); },
      [&] { return KRV_putvartypelist(env, t, 1, &i, &i); },
      [&] { return KRV_getvartype(env, t, 0, &i); },
      [&] { return KRV_getvartypelist(env, t, 1, &i, &i); },
      [&] { return KRV_getnumintvar(env, t, &i); },
      [&] { return KRV_getnumcone(env, t, &i); },
      [&] { return KRV_appendcone(env, t, 0, 0.0, 1, &i); },
      [&] { return KRV_putcone(env, t, 0, 0, 0.0, 1, &i); },
      [&] { return KRV_getnumconemem(env, t, 0, &i); },
      [&] { return KRV_getcone(env, t, 0, &i, &d, &i, &i); },
      [&] { return KRV_getconeinfo(env, t, 0, &i, &d, &i); },
      [&] { return KRV_putnlfunc(env, t, nullptr, nullptr, nullptr); },
  };
  int k = 0;
  for (auto &call : calls) EXPECT_EQ(call(), KRV_RES_ERR_NULL_TASK) << "call " << k++;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &t), 0);
  // The handle is set aside so that env can be null for the cone calls while the environment
  // itself still exists.
  KRVenv_t keep = env;
  env = nullptr;
  EXPECT_EQ(KRV_getnumcone(env, t, &i), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_appendcone(env, t, 0, 0.0, 1, &i), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_putcone(env, t, 0, 0, 0.0, 1, &i), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_getnumconemem(env, t, 0, &i), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_getcone(env, t, 0, &i, &d, &i, &i), KRV_RES_ERR_NULL_ENV);
  // Has to be restored before the cleanup, since deleting both the task and the environment needs
  // the real handle.
  env = keep;
  KRV_deletetask(env, &t);
  KRV_deleteenv(&env);
}

}  // namespace
