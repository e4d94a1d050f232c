/* Quadratic terms, cones, variable types, nonlinear functions, the problem
 * type and the objective and feasibility measures of a quadratic solution. */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "data_check.h"
#include "korva/korva_int.h"
#include "task_fixture.h"

namespace {

using ::testing::HasSubstr;
using Trip = std::tuple<int, int, double>;
using Trips = std::vector<Trip>;

// Fixture that reads the stored quadratic terms and cones back as vectors, so that a test can
// compare whole contents, order included, in one expectation. The helpers read through the public
// calls, except varcone, which looks straight into the task.
class QTest : public TaskTest {
 protected:
  /* m free constraints and n variables fixed at 0 */
  void size(int m, int n) {
    // The second argument of KRV_append picks the side: 1 appends constraints, 0 appends
    // variables. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(KRV_append(env, task, 1, m), 0);
    ASSERT_EQ(KRV_append(env, task, 0, n), 0);
  }
  // Returns the objective triplets in stored order and with their stored orientation. The count is
  // read first and then used as both capacity and surplus, so a full read has to bring the surplus
  // down to exactly 0.
  Trips qobj() {
    int n = -1;
    EXPECT_EQ(KRV_getnumqobjnz(env, task, &n), 0);
    // The extra element keeps data() pointing at real storage when there are no terms. It also
    // turns a count left at -1 by a failed call into size 0 instead of a huge one.
    std::vector<int> si(n + 1), sj(n + 1);
    std::vector<double> v(n + 1);
    int surp = n, num = -1;
    EXPECT_EQ(KRV_getqobj(env, task, n, &surp, &num, si.data(), sj.data(), v.data()), 0);
    EXPECT_EQ(num, n);
    EXPECT_EQ(surp, 0);
    Trips t;
    for (int k = 0; k < n; ++k) t.push_back({si[k], sj[k], v[k]});
    return t;
  }
  // Same two-step read as qobj, for the terms of constraint k. The triplets come back in stored
  // order, which the tests rely on when they compare lists.
  Trips qcon(int k) {
    int n = -1;
    EXPECT_EQ(KRV_getnumqconnz(env, task, k, &n), 0);
    std::vector<int> si(n + 1), sj(n + 1);
    std::vector<double> v(n + 1);
    int surp = n, num = -1;
    EXPECT_EQ(KRV_getqconk(env, task, k, n, &surp, &num, si.data(), sj.data(), v.data()), 0);
    EXPECT_EQ(num, n);
    Trips t;
    for (int q = 0; q < n; ++q) t.push_back({si[q], sj[q], v[q]});
    return t;
  }
  // Returns the members of cone k in stored order. KRV_getcone gets null for the member count
  // because KRV_getnumconemem has already supplied it to size the vector.
  std::vector<int> members(int k) {
    int n = -1, type = -1;
    double par = 0;
    EXPECT_EQ(KRV_getnumconemem(env, task, k, &n), 0);
    std::vector<int> m(n);
    EXPECT_EQ(KRV_getcone(env, task, k, &type, &par, nullptr, m.data()), 0);
    return m;
  }
  // Copies the per-variable cone flags. A flag is 0 for a variable outside every cone and k + 1
  // for a member of cone k, so {0, 0, 0, 1, 1} means that variables 3 and 4 belong to cone 0.
  std::vector<int> varcone() {
    return std::vector<int>(task->varcone, task->varcone + task->numvar);
  }
};

// Follows mirrored triplets through storing, reading and replacing. The list keeps (0, 1) and (1,
// 0) apart, while the element calls treat them as one symmetric element and add them: 2.0 + 3.0 =
// 5.0.
TEST_F(QTest, ObjectiveTermsKeepTheirOrientation) {
  size(1, 4);
  const int si[4] = {0, 1, 2, 1}, sj[4] = {1, 0, 2, 1};
  const double v[4] = {2.0, 3.0, 1.0e-16, 4.0};
  ASSERT_EQ(KRV_putqobj(env, task, 4, si, sj, v), 0);
  EXPECT_EQ(qobj(), (Trips{{0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 4.0}})) << "1e-16 is not stored";
  double q = 0;
  ASSERT_EQ(KRV_getqobjij(env, task, 0, 1, &q), 0);
  EXPECT_EQ(q, 5.0) << "(0, 1) and (1, 0) are one element";
  ASSERT_EQ(KRV_getqobjij(env, task, 1, 0, &q), 0);
  EXPECT_EQ(q, 5.0);
  ASSERT_EQ(KRV_getqobjij(env, task, 2, 2, &q), 0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(KRV_getqobjij(env, task, 0, 4, &q), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'j' is too large"));

  /* one element set replaces every triplet of its pair */
  ASSERT_EQ(KRV_putqobjij(env, task, 1, 0, -7.0), 0);
  // The two triplets (0, 1, 2.0) and (1, 0, 3.0) are gone. The new one stands at the end of the
  // list in the orientation of the call, behind the untouched (1, 1, 4.0).
  EXPECT_EQ(qobj(), (Trips{{1, 1, 4.0}, {1, 0, -7.0}}));
  ASSERT_EQ(KRV_getqobjij(env, task, 0, 1, &q), 0);
  EXPECT_EQ(q, -7.0);
  ASSERT_EQ(KRV_putqobjij(env, task, 3, 2, 1.5), 0);
  // Setting an element to zero removes its triplet instead of storing a zero, so (1, 1) is missing
  // from the list below.
  ASSERT_EQ(KRV_putqobjij(env, task, 1, 1, 0.0), 0);
  EXPECT_EQ(qobj(), (Trips{{1, 0, -7.0}, {3, 2, 1.5}}));
  EXPECT_EQ(storage_fault(task), "");

  /* output that does not fit: nothing written, no echo */
  int surp = 1, num = -1, oi[2] = {-1, -1}, oj[2];
  double ov[2];
  // The arrays have room for two triplets, but a surplus of 1 says that only one place is free.
  // Two terms are stored, so the call has to refuse, and surp and oi must come back unchanged.
  EXPECT_EQ(KRV_getqobj(env, task, 2, &surp, &num, oi, oj, ov), KRV_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surp, 1);
  EXPECT_EQ(oi[1], -1);
  // The reader for constraint terms does report 1263 for the same condition, as
  // OneConstraintInPlaceOrAtTheFreeEnd checks. The two readers differ here on purpose of the test,
  // so one expectation cannot be copied to the other.
  EXPECT_TRUE(std::none_of(err.lines.begin(), err.lines.end(),
                           [](const std::string &l) { return l.find("1263") != l.npos; }));
}

// Puts one bad index in the middle of three triplets. The good one before it shows how far the
// call got, and the good one after it shows that the call stopped there.
TEST_F(QTest, ObjectiveIndexErrorsKeepTheTripletsBefore) {
  size(0, 4);
  struct {
    int si, sj, code;
    const char *msg;
  } cases[] = {
      {-1, 0, 1221, " The index value -1 occurring in argument 'qosubi[1]' is too small(>=0). "},
      {4, 0, 1222, " The index value 4 occurring in argument 'qosubi[1]' is too large(<4). "},
      {0, -3, 1221, " The index value -3 occurring in argument 'qosubj[1]' is too small(>=0). "},
      {0, 5, 1222, " The index value 5 occurring in argument 'qosubj[1]' is too large(<4). "},
  };
  // Each call replaces the list left by the previous case, so the expected content is the same
  // single triplet each time: (2, 2, 1.0) at position 0 is kept, and (1, 1, 3.0) behind the error
  // is not reached.
  for (auto &cs : cases) {
    const int si[3] = {2, cs.si, 1}, sj[3] = {2, cs.sj, 1};
    const double v[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(KRV_putqobj(env, task, 3, si, sj, v), cs.code);
    EXPECT_THAT(lasterr(), HasSubstr(cs.msg));
    EXPECT_EQ(qobj(), (Trips{{2, 2, 1.0}}));
    EXPECT_EQ(storage_fault(task), "");
  }
}

// Sets the capacity to exactly three triplets, so that the effect of each write on the start, the
// surplus and the capacity of the store can be seen.
TEST_F(QTest, ShorterObjectiveIsWrittenInPlace) {
  size(0, 3);
  ASSERT_EQ(KRV_putmaxnumqnz(env, task, 3), 0);
  const int si[3] = {0, 1, 2}, sj[3] = {0, 1, 2};
  const double v[3] = {1, 2, 3}, w[2] = {4, 5};
  ASSERT_EQ(KRV_putqobj(env, task, 3, si, sj, v), 0);
  ASSERT_EQ(task->surpqnz, 0);
  // Two terms are fewer than the three stored, so they overwrite the start of the old run. The
  // third place becomes a hole and is not given back to the surplus, which is why surpqnz stays 0.
  ASSERT_EQ(KRV_putqobj(env, task, 2, si, sj, w), 0);
  EXPECT_EQ(task->surpqnz, 0);
  EXPECT_EQ(task->qobeg, 0);
  EXPECT_EQ(task->maxnumqnz, 3);
  EXPECT_EQ(qobj(), (Trips{{0, 0, 4.0}, {1, 1, 5.0}}));
  /* an equal or longer list moves to the free end, growing the store */
  ASSERT_EQ(KRV_putqobj(env, task, 3, si, sj, v), 0);
  EXPECT_EQ(task->maxnumqnz, 3) << "the old run is not copied along";
  EXPECT_EQ(task->qobeg, 0);
  EXPECT_EQ(qobj(), (Trips{{0, 0, 1.0}, {1, 1, 2.0}, {2, 2, 3.0}}));
  // A capacity of 2 cannot hold the three stored terms, so the request is rejected instead of
  // cutting the list.
  EXPECT_EQ(KRV_putmaxnumqnz(env, task, 2), KRV_RES_ERR_MAXNUMQNZ);
  EXPECT_EQ(storage_fault(task), "");
}

// Starts from a store that the two objective terms fill completely, so adding constraint terms has
// to make room without disturbing the objective.
TEST_F(QTest, ConstraintTermsGoBehindTheObjective) {
  size(3, 3);
  ASSERT_EQ(KRV_putmaxnumqnz(env, task, 2), 0);
  const int oi[2] = {0, 1}, oj[2] = {0, 0};
  const double ov[2] = {1, 2};
  ASSERT_EQ(KRV_putqobj(env, task, 2, oi, oj, ov), 0);
  ASSERT_EQ(task->surpqnz, 0);
  // The constraint indices are mixed on purpose: positions 0 and 2 belong to constraint 1 and must
  // end up next to each other in the order given. The last triplet has value 0.0 and is dropped,
  // which leaves constraint 2 empty.
  const int sk[4] = {1, 0, 1, 2}, si[4] = {2, 1, 0, 1}, sj[4] = {2, 1, 2, 1};
  const double v[4] = {3, 4, 5, 0.0};
  ASSERT_EQ(KRV_putqcon(env, task, 4, sk, si, sj, v), 0);
  EXPECT_EQ(qobj(), (Trips{{0, 0, 1.0}, {1, 0, 2.0}}));
  EXPECT_EQ(qcon(0), (Trips{{1, 1, 4.0}}));
  EXPECT_EQ(qcon(1), (Trips{{2, 2, 3.0}, {0, 2, 5.0}}));
  EXPECT_EQ(qcon(2), Trips{});
  // The objective run comes first in the store, so no constraint may start before qoend. This
  // holds for constraint 2 as well, although it has no terms.
  for (int i = 0; i < 3; ++i) EXPECT_GE(task->qcbeg[i], task->qoend) << i;
  EXPECT_EQ(storage_fault(task), "");
  /* a second call replaces every constraint's terms */
  const int sk2[1] = {2}, si2[1] = {0}, sj2[1] = {0};
  const double v2[1] = {6};
  // Only constraint 2 is named in the list, yet constraints 0 and 1 lose their terms too, because
  // the call sets the terms of the whole task.
  ASSERT_EQ(KRV_putqcon(env, task, 1, sk2, si2, sj2, v2), 0);
  EXPECT_EQ(qcon(0), Trips{});
  EXPECT_EQ(qcon(1), Trips{});
  EXPECT_EQ(qcon(2), (Trips{{0, 0, 6.0}}));
  EXPECT_EQ(storage_fault(task), "");
}

// Contrasts the two ways of setting constraint terms. A bad triplet makes KRV_putqcon change
// nothing, whereas KRV_putqconk keeps what it stored before the error.
TEST_F(QTest, ConstraintTermErrors) {
  size(2, 3);
  struct {
    int k, i, j, code;
    const char *msg;
  } cases[] = {
      {2, 0, 0, 1404, " Invalid value 2 at qcsubk[1]. "},
      {-1, 0, 0, 1404, " Invalid value -1 at qcsubk[1]. "},
      {0, 3, 0, 1405, " Invalid value 3 at qcsubi[1]. "},
      {0, 0, -1, 1406, " Invalid value -1 at qcsubj[1]. "},
  };
  const int goodk[1] = {1}, goodi[1] = {1};
  const double goodv[1] = {8};
  ASSERT_EQ(KRV_putqcon(env, task, 1, goodk, goodi, goodi, goodv), 0);
  for (auto &cs : cases) {
    // The first triplet is valid and belongs to constraint 0. If the call stored terms before
    // checking the whole list, that triplet would show up in qcon(0).
    const int sk[2] = {0, cs.k}, si[2] = {0, cs.i}, sj[2] = {0, cs.j};
    const double v[2] = {1, 2};
    EXPECT_EQ(KRV_putqcon(env, task, 2, sk, si, sj, v), cs.code);
    EXPECT_THAT(lasterr(), HasSubstr(cs.msg));
    EXPECT_EQ(qcon(0), Trips{}) << "nothing changes";
    EXPECT_EQ(qcon(1), (Trips{{1, 1, 8.0}}));
  }
  /* one constraint */
  const int si[3] = {0, 1, 0}, sj[3] = {0, 1, 4};
  const double v[3] = {1, 2, 3};
  // The first two triplets are good and the third has column 4 with only three variables. The call
  // fails at position 2, after (0, 0) and (1, 1) have been stored.
  EXPECT_EQ(KRV_putqconk(env, task, 0, 3, si, sj, v), KRV_RES_ERR_INDEX_ARR_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(),
              HasSubstr(" The index value 4 occurring in argument 'qcsubj[2]' is too large(<3). "));
  EXPECT_EQ(qcon(0), (Trips{{0, 0, 1.0}, {1, 1, 2.0}})) << "the triplets before the error stay";
  EXPECT_EQ(KRV_putqconk(env, task, 2, 1, si, sj, v), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'k' is too large"));
  int n = 0;
  EXPECT_EQ(KRV_getnumqconnz(env, task, -1, &n), KRV_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(storage_fault(task), "");
}

// Follows one constraint's run through a shorter and an equally long replacement, and checks
// reading when there are no terms or too little room.
TEST_F(QTest, OneConstraintInPlaceOrAtTheFreeEnd) {
  size(2, 3);
  int n = -1, surp = 0, num = -1;
  /* no constraint terms at all */
  EXPECT_EQ(KRV_getqconk(env, task, 1, 0, &surp, &num, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(KRV_getnumqconnz(env, task, 1, &n), 0);
  EXPECT_EQ(n, 0);
  const int si[3] = {0, 1, 2}, sj[3] = {0, 1, 2};
  const double v[3] = {1, 2, 3};
  ASSERT_EQ(KRV_putqconk(env, task, 1, 3, si, sj, v), 0);
  const int b = task->qcbeg[1];
  // Two terms replace three, so the run keeps its start. Passing sj and si in swapped order makes
  // no difference, since the pairs lie on the diagonal.
  ASSERT_EQ(KRV_putqconk(env, task, 1, 2, sj, si, v), 0);
  EXPECT_EQ(task->qcbeg[1], b) << "shorter: in place";
  EXPECT_EQ(qcon(1), (Trips{{0, 0, 1.0}, {1, 1, 2.0}}));
  ASSERT_EQ(KRV_putqconk(env, task, 0, 1, si, sj, v), 0);
  // In-place writing needs strictly fewer terms than before. Two terms replacing two are therefore
  // written as a new run at the free end, and the start changes.
  ASSERT_EQ(KRV_putqconk(env, task, 1, 2, si, sj, v), 0);
  EXPECT_NE(task->qcbeg[1], b) << "equal: moved to the free end";
  EXPECT_EQ(qcon(0), (Trips{{0, 0, 1.0}}));
  EXPECT_EQ(storage_fault(task), "");
  /* output that does not fit: echoed, count 0 */
  int oi[1], oj[1];
  double ov[1];
  surp = 1;
  num = -1;
  // One place is offered for two stored terms. The count is reset from -1 to 0 while the surplus
  // stays at 1.
  EXPECT_EQ(KRV_getqconk(env, task, 1, 1, &surp, &num, oi, oj, ov), KRV_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(surp, 1);
  EXPECT_THAT(lasterr(), HasSubstr("1263"));
}

// Checks single and list access to variable types, the integer count kept beside them, and how
// much of a list is handled before an error.
TEST_F(QTest, VariableTypes) {
  size(0, 3);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "x1"), 0);
  int t = -1, nint = -1;
  ASSERT_EQ(KRV_getvartype(env, task, 2, &t), 0);
  EXPECT_EQ(t, KRV_VAR_TYPE_CONT);
  // The type array does not exist until a variable is made integer, and reading a type has to work
  // without it by answering continuous.
  EXPECT_EQ(task->vartype, nullptr);
  ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
  EXPECT_EQ(KRV_putvartype(env, task, 1, 2), KRV_RES_ERR_INV_VAR_TYPE);
  EXPECT_THAT(lasterr(), HasSubstr(" An invalid type 2 is specified for variable 'x1' (1) in "
                                   "argument 'vartype'. "));
  ASSERT_EQ(KRV_getnumintvar(env, task, &nint), 0);
  EXPECT_EQ(nint, 1) << "the integer variable keeps its type";
  /* a list stops at its first error */
  const int subj[3] = {0, 5, 2}, types[3] = {1, 1, 1};
  // Entry 0 makes variable 0 integer, entry 1 names variable 5 of three and fails, and variable 2
  // is not reached. With variable 1 from before, the count is 2 and not 3.
  EXPECT_EQ(KRV_putvartypelist(env, task, 3, subj, types), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  ASSERT_EQ(KRV_getnumintvar(env, task, &nint), 0);
  EXPECT_EQ(nint, 2);
  /* reading a list goes from its end and stops at its first error too */
  int out[3] = {-1, -1, -1};
  EXPECT_EQ(KRV_getvartypelist(env, task, 3, subj, out), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'subj' is too large"));
  // Entry 2 is read first and gives variable 2's type, 0. Entry 1 then fails, so entry 0 still
  // holds its initial -1.
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[0], -1);
  const int all[3] = {2, 1, 0};
  ASSERT_EQ(KRV_getvartypelist(env, task, 3, all, out), 0);
  // The results follow the order of the index list, not of the variables: variable 2 is
  // continuous, variables 1 and 0 are integer.
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_CONT), 0);
  ASSERT_EQ(KRV_getnumintvar(env, task, &nint), 0);
  EXPECT_EQ(nint, 1);
  EXPECT_EQ(KRV_getvartype(env, task, 3, &t), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(storage_fault(task), "");
}

// Runs one table of bad cones through both appending and replacing. The checks mark variables as
// they go, so each case also verifies that the marks are taken back on failure.
TEST_F(QTest, ConeCheckErrors) {
  size(0, 5);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "x0"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, "x2"), 0);
  const int first[2] = {0, 1};
  // Cone 0 holds variables 0 and 1, so the flags start as {1, 1, 0, 0, 0}. An appended cone would
  // get index 1 and has no name yet, hence the cone '' (1) in the messages.
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_RQUAD, 0.5, 2, first), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, 0, "k0"), 0);
  const std::vector<int> flags = {1, 1, 0, 0, 0};
  // One rejected cone: its type, member count, member list, expected code and a part of the
  // message. In the lists with a bad member, valid members come first, so that the error is met
  // after some of them were accepted.
  struct Case {
    int type, num;
    std::vector<int> mem;
    int code;
    const char *msg;
  } cases[] = {
      {KRV_CT_RQUAD, 1, {3}, 1301,
       " A cone with too few member are specified. At least 2 members are required for cones of "
       "type KRV_CT_RQUAD. "},
      {KRV_CT_QUAD, 0, {}, 1301, "At least 1 members are required for cones of type KRV_CT_QUAD."},
      {2, 1, {3}, 1305, " 2 is an invalid cone type specified. "},
      {KRV_CT_QUAD, 3, {3, 2, 2}, 1303,
       " Variable 'x2' (2) are included multiple times in cone '' (1). "},
      {KRV_CT_QUAD, 3, {3, 2, 0}, 1302,
       " Variable 'x0' (0) is a member of cone '' (1) and cone 'k0' (0). "},
      {KRV_CT_QUAD, 2, {4, 5}, 1204, " The index value 5 occurring in argument 'submem' is too large. "},
      {KRV_CT_QUAD, 2, {4, -1}, 1203, "argument 'submem' is too small"},
  };
  for (auto &cs : cases) {
    EXPECT_EQ(KRV_appendcone(env, task, cs.type, 0.0, cs.num, cs.mem.data()), cs.code) << cs.msg;
    EXPECT_THAT(lasterr(), HasSubstr(cs.msg));
    EXPECT_EQ(varcone(), flags) << "no flag is left behind: " << cs.msg;
    int n = -1;
    EXPECT_EQ(KRV_getnumcone(env, task, &n), 0);
    EXPECT_EQ(n, 1);
  }
  /* the same checks for a cone that is replaced; a failed replacement
   * keeps the cone's members and flags */
  for (auto &cs : cases) {
    // Variable 0 overlaps only when a second cone is appended. When cone 0 itself is replaced, its
    // old members do not count against it, so this one case is expected to succeed.
    const bool own = cs.code == KRV_RES_ERR_CONE_OVERLAP;
    EXPECT_EQ(KRV_putcone(env, task, 0, cs.type, 0.0, cs.num, cs.mem.data()), own ? 0 : cs.code)
        << cs.msg;
    if (own) {
      /* variable 0 is cone 0's own member: no overlap when replacing it */
      EXPECT_EQ(members(0), (std::vector<int>{3, 2, 0}));
      // Variable 1 left the cone and lost its flag, while 2 and 3 joined it.
      EXPECT_EQ(varcone(), (std::vector<int>{1, 0, 1, 1, 0}));
      // Puts the original cone back, so that the checks below and the remaining cases start from
      // the same state as after a failed replacement.
      ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_RQUAD, 0.5, 2, first), 0);
    }
    EXPECT_EQ(varcone(), flags) << cs.msg;
    EXPECT_EQ(members(0), (std::vector<int>{0, 1})) << cs.msg;
  }
  // Only cone 0 exists. The calls disagree on the code for a bad cone index: KRV_putcone and
  // KRV_getnumconemem return KRV_RES_ERR_CONE_INDEX, while KRV_getcone further down returns the
  // general index code.
  EXPECT_EQ(KRV_putcone(env, task, 1, KRV_CT_QUAD, 0.0, 1, first), KRV_RES_ERR_CONE_INDEX);
  EXPECT_THAT(lasterr(), HasSubstr(" No cone has index '1'. "));
  int n = 0;
  EXPECT_EQ(KRV_getnumconemem(env, task, -1, &n), KRV_RES_ERR_CONE_INDEX);
  EXPECT_THAT(lasterr(), HasSubstr(" No cone has index '-1'. "));
  EXPECT_EQ(KRV_getcone(env, task, 1, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_THAT(lasterr(), HasSubstr("argument 'k' is too large"));
  EXPECT_EQ(KRV_getnumcone(nullptr, task, &n), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_appendcone(env, nullptr, 0, 0.0, 1, first), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(storage_fault(task), "");
}

// Follows the member store through its three cases: rewriting in place, moving to the free end,
// and compacting when the free end is too short. Flags and members must stay in step throughout.
TEST_F(QTest, ConeMembersInPlaceMovedAndCompacted) {
  size(0, 5);
  const int m123[3] = {1, 2, 3}, m34[2] = {3, 4};
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 1.5, 3, m123), 0);
  const int b = task->conebeg[0];
  // Two members replace three, so the run stays where it is. Variables 1 and 2 leave the cone and
  // 4 joins it, and the type and parameter change in the same call.
  ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_RQUAD, 2.5, 2, m34), 0);
  EXPECT_EQ(task->conebeg[0], b) << "fewer members: rewritten in place";
  EXPECT_EQ(varcone(), (std::vector<int>{0, 0, 0, 1, 1})) << "variables 1 and 2 are free again";
  int type = -1, num = -1;
  double par = 0;
  ASSERT_EQ(KRV_getconeinfo(env, task, 0, &type, &par, &num), 0);
  EXPECT_EQ(type, KRV_CT_RQUAD);
  EXPECT_EQ(par, 2.5);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(storage_fault(task), "");

  /* a cone that grows moves to the free end; when the free end is short
   * the store is compacted without the cone's old members */
  ASSERT_EQ(KRV_resizetask(env, task, 0, 4, 0, 0, 0), 0);
  // With four variables the member store has four places. A cone of two members therefore leaves a
  // surplus of 2, which is the starting point for the steps below.
  size(0, 4);
  const int m01[2] = {0, 1}, m012[3] = {0, 1, 2}, m0[1] = {0}, m3[1] = {3};
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, m01), 0);
  ASSERT_EQ(task->conesurp, 2);
  // Three members need three free places and only two are left. Dropping the cone's own two old
  // members while compacting frees all four places; three are used again and one remains.
  ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_QUAD, 0.0, 3, m012), 0);
  EXPECT_EQ(members(0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(task->conesurp, 1);
  EXPECT_EQ(storage_fault(task), "");
  /* a hole in front, then an appended cone needs the store compacted */
  ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_QUAD, 0.0, 1, m0), 0);
  // Takes the last free place. The store now holds {0}, a hole of two places left by the shrunken
  // cone, and {3}.
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, m3), 0);
  const int m12[2] = {1, 2};
  ASSERT_EQ(task->conesurp, 0);
  // The surplus is 0, but closing the hole frees exactly the two places needed. The cones behind
  // the hole move forward, so their starts have to be updated with them.
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, m12), 0);
  EXPECT_EQ(members(0), (std::vector<int>{0}));
  EXPECT_EQ(members(1), (std::vector<int>{3}));
  EXPECT_EQ(members(2), (std::vector<int>{1, 2}));
  // Variable 0 is in cone 0, variables 1 and 2 in cone 2 and variable 3 in cone 1, each flag being
  // the cone index plus one.
  EXPECT_EQ(varcone(), (std::vector<int>{1, 3, 3, 2}));
  EXPECT_EQ(task->conesurp, 0);
  EXPECT_EQ(storage_fault(task), "");
  /* every variable is in a cone: the table cannot take another one */
  const int m2[1] = {2};
  EXPECT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, m2), KRV_RES_ERR_CONE_OVERLAP);
  EXPECT_EQ(storage_fault(task), "");
}

// Appends more cones than the first allocation holds and checks both the new capacity and that the
// earlier cones survive the growth.
TEST_F(QTest, ConeCapacityGrowsByTheIncrement) {
  size(0, 3000);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_CONE, 10), 0);
  // Cone j gets j both as its parameter and as its only member, so a cone that was lost or mixed
  // up while growing would be noticed below.
  for (int j = 0; j < 12; ++j) ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, j, 1, &j), 0);
  // The capacity is 11 until the twelfth cone needs one more place; growing then adds that place
  // and the increment of 10, which gives 22.
  EXPECT_EQ(task->maxnumcone, 11 + 10 + 1);
  EXPECT_EQ(task->numcone, 12);
  for (int k = 0; k < 12; ++k) {
    double par = -1;
    ASSERT_EQ(KRV_getcone(env, task, k, nullptr, &par, nullptr, nullptr), 0);
    EXPECT_EQ(par, k);
    EXPECT_EQ(members(k), std::vector<int>{k});
  }
  EXPECT_EQ(storage_fault(task), "");
}

// Has the signature that KRV_putnlfunc expects for a structure function, but writes none of its
// outputs. The tests here need only its address, to register it.
int nlstruct(void *, int *, int *, int, int *, int *, int *, int, int, const int *, int, int *,
             int *, int *) {
  return 0;
}
// Counterpart of nlstruct for the value function; it reports success and leaves every output
// untouched.
int nlvalue(void *, const double *, double, const double *, double *, int *, int *, double *, int,
            const int *, double *, const int *, const int *, int *, double *, double *, int, int *,
            int *, int *, double *) {
  return 0;
}

// Checks how the content of a task decides its problem type. Cones combined with quadratic terms
// or a structure function give MIXED, a structure function without cones gives GECO, and
// constraint terms outrank objective terms.
TEST_F(QTest, ProblemTypes) {
  size(2, 3);
  const int zero = 0, one = 1;
  const double v = 1.0;
  const int mem[2] = {1, 2};
  // A label for failure messages, a step that fills an otherwise linear task, and the expected
  // type. The steps return void, which the ASSERT macros inside them require.
  struct Case {
    const char *what;
    std::function<void()> make;
    int type;
  } cases[] = {
      {"linear", [] {}, KRV_PROBTYPE_LO},
      {"linear with integers",
       [&] { ASSERT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_INT), 0); }, KRV_PROBTYPE_LO},
      {"objective terms", [&] { ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, v), 0); },
       KRV_PROBTYPE_QO},
      {"constraint terms", [&] { ASSERT_EQ(KRV_putqconk(env, task, 1, 1, &one, &zero, &v), 0); },
       KRV_PROBTYPE_QCQO},
      {"both",
       [&] {
         ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, v), 0);
         ASSERT_EQ(KRV_putqconk(env, task, 0, 1, &one, &one, &v), 0);
       },
       KRV_PROBTYPE_QCQO},
      {"nonlinear with quadratic terms",
       [&] {
         ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, v), 0);
         ASSERT_EQ(KRV_putnlfunc(env, task, task, nlstruct, nlvalue), 0);
       },
       KRV_PROBTYPE_GECO},
      {"cones only", [&] { ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0, 2, mem), 0); },
       KRV_PROBTYPE_CONIC},
      {"cones and objective terms",
       [&] {
         ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0, 2, mem), 0);
         ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, v), 0);
       },
       KRV_PROBTYPE_MIXED},
      {"cones and constraint terms",
       [&] {
         ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0, 2, mem), 0);
         ASSERT_EQ(KRV_putqconk(env, task, 0, 1, &one, &one, &v), 0);
       },
       KRV_PROBTYPE_MIXED},
      {"cones and nonlinear functions",
       [&] {
         ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0, 2, mem), 0);
         // The structure function alone marks the task as nonlinear, even with a null handle and
         // no value function. The last row shows the reverse: a value function alone leaves the
         // task linear.
         ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nlstruct, nullptr), 0);
       },
       KRV_PROBTYPE_MIXED},
      {"emptied terms",
       [&] {
         // Creates a term and removes it again, then sets an empty list for constraint 1. The type
         // has to follow the number of terms left, not the fact that terms were once stored.
         ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, v), 0);
         ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 0.0), 0);
         ASSERT_EQ(KRV_putqconk(env, task, 1, 0, nullptr, nullptr, nullptr), 0);
       },
       KRV_PROBTYPE_LO},
      {"value function alone", [&] { ASSERT_EQ(KRV_putnlfunc(env, task, task, nullptr, nlvalue), 0); },
       KRV_PROBTYPE_LO},
  };
  for (auto &cs : cases) {
    // Empties the task, including cones, terms and registered functions, so that no case inherits
    // anything from the one before. The two constraints and three variables are then appended
    // again.
    ASSERT_EQ(KRV_resizetask(env, task, 2, 3, 0, 0, 0), 0);
    size(2, 3);
    cs.make();
    int type = -1;
    ASSERT_EQ(KRV_getprobtype(env, task, &type), 0);
    EXPECT_EQ(type, cs.type) << cs.what;
  }
  int handle = 0;
  ASSERT_EQ(KRV_putnlfunc(env, task, &handle, nlstruct, nlvalue), 0);
  EXPECT_EQ(task->nlhandle, &handle);
  // The task keeps both functions under one general pointer type, so the comparison needs the same
  // cast.
  EXPECT_EQ(task->nlstructfunc, reinterpret_cast<krvhostfunc>(nlstruct));
  EXPECT_EQ(task->nlvaluefunc, reinterpret_cast<krvhostfunc>(nlvalue));
  // Null pointers unregister both functions again.
  ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(task->nlstructfunc, nullptr);
  EXPECT_EQ(task->nlvaluefunc, nullptr);
}

/* minimize 1/2 x'Q0 x + c'x + cc'xc + cfix over
 *   xc0 = 2 x0 - x2 + 1/2 x'Q1 x (Q1 given as upper triplets),
 *   xc1 = x1 + 3 x2,
 * checked against a dense evaluation written here. */
TEST_F(QTest, QuadraticSolutionMeasures) {
  // The expected values are computed from the same arrays that fill the task, but with plain dense
  // loops, so they do not depend on how the task stores its terms.
  size(2, 3);
  const double A[2][3] = {{2, 0, -1}, {0, 1, 3}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) ASSERT_EQ(KRV_putaij(env, task, i, j, A[i][j]), 0);
  const int oi[3] = {0, 2, 1}, oj[3] = {0, 0, 1};
  const double ov[3] = {4, 1, 2};
  ASSERT_EQ(KRV_putqobj(env, task, 3, oi, oj, ov), 0);
  const int ci[2] = {0, 1}, cj[2] = {1, 1};
  const double cv[2] = {-1, 3};
  ASSERT_EQ(KRV_putqconk(env, task, 0, 2, ci, cj, cv), 0);
  const int subj[3] = {0, 1, 2};
  const double c[3] = {1, -2, 0.5};
  ASSERT_EQ(KRV_putclist(env, task, 3, subj, c), 0);
  ASSERT_EQ(KRV_putcfix(env, task, 10.0), 0);
  // The coefficients of xc in the objective are written straight into the task. They contribute
  // 0.25 * 3 - 1 * (-4) = 4.75 at the point below.
  task->cc[0] = 0.25;
  task->cc[1] = -1.0;
  // The side that a bound key does not use must be ignored. Constraint 1 is UP with a stored lower
  // value of 0, and its activity of -4 must not count as a violation.
  const int sub2[2] = {0, 1}, bkc[2] = {KRV_BK_RA, KRV_BK_UP};
  const double blc[2] = {-1, 0}, buc[2] = {1, 2};
  ASSERT_EQ(KRV_putboundlist(env, task, 1, 2, sub2, bkc, blc, buc), 0);
  // Likewise variable 0 is LO with a stored upper value of 0, which its value 0.75 exceeds without
  // harm, and the zeros of the free variable 2 mean nothing.
  const int bkx[3] = {KRV_BK_LO, KRV_BK_FX, KRV_BK_FR};
  const double blx[3] = {1, 0.5, 0}, bux[3] = {0, 0.5, 0};
  ASSERT_EQ(KRV_putboundlist(env, task, 0, 3, subj, bkx, blx, bux), 0);

  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  double *xc = nullptr, *xx = nullptr;
  // Asks only for the constraint activities and the variable values; the null arguments skip the
  // other arrays. The pointers lead into the solution itself, so writing through them sets the
  // point to be measured.
  ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr, &xc,
                           &xx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // The activities y are chosen not to match the constraints at x, since a consistent point would
  // give residuals of 0 and prove little.
  const double x[3] = {0.75, 1.0, -2.0}, y[2] = {3.0, -4.0};
  for (int j = 0; j < 3; ++j) xx[j] = x[j];
  for (int i = 0; i < 2; ++i) xc[i] = y[i];

  /* dense reference: symmetric Q0 and Q1 */
  double Q0[3][3] = {}, Q1[3][3] = {};
  for (int k = 0; k < 3; ++k) {
    // A triplet stands for an element of a symmetric matrix, so one off the diagonal is added on
    // both sides. In Q0, (2, 0, 1) also fills (0, 2), and each diagonal triplet is added once.
    Q0[oi[k]][oj[k]] += ov[k];
    if (oi[k] != oj[k]) Q0[oj[k]][oi[k]] += ov[k];
  }
  for (int k = 0; k < 2; ++k) {
    Q1[ci[k]][cj[k]] += cv[k];
    if (ci[k] != cj[k]) Q1[cj[k]][ci[k]] += cv[k];
  }
  // Half the quadratic form at x. Q0 gives 0.5 * (2.25 - 3 + 2) = 0.625 and Q1 gives 0.5 * (-1.5 +
  // 3) = 0.75.
  auto quad = [&](double Q[3][3]) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s += x[i] * Q[i][j] * x[j];
    return 0.5 * s;
  };
  // Residuals of the constraints, activity subtracted. Row 0 is -3 + 1.5 + 2 + 0.75 = 1.25 with
  // its quadratic part, and row 1 is 4 + 1 - 6 = -1, so the largest size is 1.25.
  double r[2];
  for (int i = 0; i < 2; ++i) {
    r[i] = -y[i];
    for (int j = 0; j < 3; ++j) r[i] += A[i][j] * x[j];
  }
  r[0] += quad(Q1);
  // The parts are 4.75 from the activities, 0.625 from the quadratic terms, the constant 10 and
  // -2.25 from the linear terms, together 13.125.
  const double objref = 0.25 * y[0] - 1.0 * y[1] + quad(Q0) + 10.0 + (1 * x[0] - 2 * x[1] + 0.5 * x[2]);
  /* bounds: xc0 = 3 above 1 by 2, xc1 = -4 below no side (UP 2: fine),
   * x0 = 0.75 below 1 by 0.25, x1 = 1 above the fixed 0.5 by 0.5 */
  const double bndref = 2.0;

  double obj = 0, bnd = -1, con = -1;
  ASSERT_EQ(KRV_chkqosol(task, KRV_SOL_ITR, &obj, &bnd, &con), 0);
  EXPECT_NEAR(obj, objref, 1e-12);
  EXPECT_NEAR(con, std::max(std::fabs(r[0]), std::fabs(r[1])), 1e-12);
  // The measure is the largest single violation, not a sum: 2 from constraint 0 outweighs 0.25 and
  // 0.5 from the variables.
  EXPECT_NEAR(bnd, bndref, 1e-12);

  /* a dual infeasibility certificate drops cfix and the bound values */
  task->solsta[KRV_SOL_ITR] = KRV_SOL_STA_DUAL_INFEAS_CER;
  // The constraint measure is not wanted here and its pointer may be null. With every finite bound
  // taken as 0, activity 3 of the ranged constraint 0 is the largest violation.
  ASSERT_EQ(KRV_chkqosol(task, KRV_SOL_ITR, &obj, &bnd, nullptr), 0);
  EXPECT_NEAR(obj, objref - 10.0, 1e-12);
  /* xc0 = 3 > 0, xc1 = -4 < 0 (UP side 0), x0 = 0.75 >= 0, x1 = 1 > 0 */
  EXPECT_NEAR(bnd, 3.0, 1e-12);

  // Two different failures: 3 does not name a solution, while the basic solution is a valid choice
  // whose arrays were not created.
  EXPECT_EQ(KRV_chkqosol(task, 3, &obj, nullptr, nullptr), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_chkqosol(task, KRV_SOL_BAS, &obj, nullptr, nullptr), KRV_RES_ERR_UNDEF_SOLUTION)
      << "a solution without arrays";
}

// Each block hands allocfail_loop a function that prepares a task, one that makes the call under
// test and returns its code, and one that checks the task after a failure.
TEST(DataAlloc, OutOfMemoryInTheNonlinearPart) {
  const int si[3] = {0, 1, 2}, sj[3] = {0, 0, 2}, sk[3] = {1, 0, 1};
  const double v[3] = {1, 2, 3};
  // Prepares one objective term, one term in constraint 1 and one cone, so that kept has something
  // to look for in each part.
  auto setup = [&](KRVenv_t env, KRVtask_t task) {
    ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
    ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
    ASSERT_EQ(KRV_putqobjij(env, task, 1, 1, 5.0), 0);
    ASSERT_EQ(KRV_putqconk(env, task, 1, 1, si, si, v), 0);
    const int mem[1] = {2};
    ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, mem), 0);
  };
  /* what was there before the failed call stays */
  auto kept = [&](KRVenv_t env, KRVtask_t task) {
    double q = 0;
    ASSERT_EQ(KRV_getqobjij(env, task, 1, 1, &q), 0);
    EXPECT_EQ(q, 5.0);
    int n = -1;
    ASSERT_EQ(KRV_getnumqconnz(env, task, 1, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(KRV_getnumcone(env, task, &n), 0);
    EXPECT_EQ(n, 1);
  };
  // Two places are exactly what the objective term and the constraint term occupy. With no room
  // left over, the calls that follow have to enlarge the store.
  auto grow = [](KRVenv_t env, KRVtask_t task) { ASSERT_EQ(KRV_putmaxnumqnz(env, task, 2), 0); };
  auto both = [&](KRVenv_t env, KRVtask_t task) {
    setup(env, task);
    grow(env, task);
  };
  allocfail_loop(
      both, [&](KRVenv_t env, KRVtask_t task) { return KRV_putqobj(env, task, 3, si, sj, v); },
      kept, 3);
  allocfail_loop(both,
                 [&](KRVenv_t env, KRVtask_t task) {
                   return KRV_putqconk(env, task, 0, 3, si, sj, v);
                 },
                 kept, 3);
  allocfail_loop(both,
                 [&](KRVenv_t env, KRVtask_t task) {
                   return KRV_putqcon(env, task, 3, sk, si, sj, v);
                 },
                 [&](KRVenv_t env, KRVtask_t task) {
                   int n = -1;
                   ASSERT_EQ(KRV_getnumqconnz(env, task, 1, &n), 0);
                   // The new list holds two triplets for constraint 1, at positions 0 and 2, so a
                   // count of 1 can only be the old term.
                   EXPECT_EQ(n, 1) << "the old terms come back when the store cannot grow";
                 },
                 3);
  // Element (0, 1) has no triplet yet, so even this single value needs a place that the full store
  // does not have.
  allocfail_loop(both,
                 [&](KRVenv_t env, KRVtask_t task) { return KRV_putqobjij(env, task, 0, 1, 1.0); },
                 kept, 3);
  /* cone 1 = {0, 1} sits at the end of a full member store; growing it
   * compacts the store */
  allocfail_loop(
      [](KRVenv_t env, KRVtask_t task) {
        ASSERT_EQ(KRV_append(env, task, 0, 4), 0);
        // Fixes the variable capacity at four, and with it the number of places in the member
        // store. Without this the surplus checked below would depend on the default growth.
        ASSERT_EQ(KRV_putmaxnumvar(env, task, 4), 0);
        const int c0[1] = {3}, c1[1] = {0}, c1b[2] = {0, 1};
        ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, c0), 0);
        ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, c1), 0);
        // Cone 1 grows from one member to two and takes the last two free places. Its old place
        // stays behind as a hole, so the store is full although only three members are in use.
        ASSERT_EQ(KRV_putcone(env, task, 1, KRV_CT_QUAD, 0.0, 2, c1b), 0);
        ASSERT_EQ(task->conesurp, 0);
      },
      [](KRVenv_t env, KRVtask_t task) {
        const int mem[3] = {0, 1, 2};
        // Three members fit only after compacting without the old members of cone 1: cone 0 keeps
        // one place and the other three become free.
        return KRV_putcone(env, task, 1, KRV_CT_RQUAD, 0.0, 3, mem);
      },
      [](KRVenv_t env, KRVtask_t task) {
        EXPECT_EQ(std::vector<int>(task->varcone, task->varcone + 4),
                  (std::vector<int>{2, 2, 0, 1}))
            << "the cone keeps its members";
        EXPECT_EQ(task->conetype[1], KRV_CT_QUAD);
      },
      1);
  // Starts without cones, so the first appended cone has to create the cone storage. A failure on
  // the way must not leave the new cone counted.
  allocfail_loop([](KRVenv_t env, KRVtask_t task) { ASSERT_EQ(KRV_append(env, task, 0, 3), 0); },
                 [&](KRVenv_t env, KRVtask_t task) {
                   const int mem[2] = {0, 1};
                   return KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem);
                 },
                 [](KRVenv_t env, KRVtask_t task) { EXPECT_EQ(task->numcone, 0); }, 5);
  /* an appended cone that needs the member store compacted first */
  allocfail_loop(
      [](KRVenv_t env, KRVtask_t task) {
        ASSERT_EQ(KRV_append(env, task, 0, 4), 0);
        ASSERT_EQ(KRV_putmaxnumvar(env, task, 4), 0);
        const int c0[1] = {0}, c0b[2] = {0, 1};
        ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 1, c0), 0);
        // Growing cone 0 moves it behind its old place. The hole of one and the two members leave
        // one free place, too few for the cone of two appended next.
        ASSERT_EQ(KRV_putcone(env, task, 0, KRV_CT_QUAD, 0.0, 2, c0b), 0);
        ASSERT_EQ(task->conesurp, 1);
      },
      [](KRVenv_t env, KRVtask_t task) {
        const int mem[2] = {2, 3};
        return KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem);
      },
      [](KRVenv_t env, KRVtask_t task) {
        EXPECT_EQ(task->numcone, 1);
        // Variables 2 and 3 belong to the cone that could not be added, so their flags must be
        // back at 0 while those of cone 0 stay.
        EXPECT_EQ(std::vector<int>(task->varcone, task->varcone + 4),
                  (std::vector<int>{1, 1, 0, 0}))
            << "no flag of the check is left";
      },
      1);
  // The first integer variable makes the type array necessary. If that fails, the integer count
  // must still be 0.
  allocfail_loop([](KRVenv_t env, KRVtask_t task) { ASSERT_EQ(KRV_append(env, task, 0, 3), 0); },
                 [](KRVenv_t env, KRVtask_t task) { return KRV_putvartype(env, task, 1, 1); },
                 [](KRVenv_t env, KRVtask_t task) { EXPECT_EQ(task->numintvar, 0); }, 1);
  allocfail_loop(
      [](KRVenv_t env, KRVtask_t task) {
        ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
        ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
        ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
      },
      [](KRVenv_t env, KRVtask_t task) {
        // The result goes into a local that nobody reads; what matters here is the returned code,
        // and the state check is left empty.
        double obj;
        return KRV_chkqosol(task, KRV_SOL_ITR, &obj, nullptr, nullptr);
      },
      [](KRVenv_t, KRVtask_t) {}, 1);
}

}  // namespace
