/*
 * Checks the basis routines on a 5 x 6 matrix and on a 40 x 40 bidiagonal one, small enough to
 * trace by hand. A test loads a matrix, writes a basis list, factors it and compares the solves
 * with a basis matrix built independently from the same list. Repairs of singular bases are also
 * judged by their side effects on the list, the status keys and the values. The matrix, factor and
 * workspaces are shared through the fixture, whose allocations go through counting hooks, so a
 * leak or a forced allocation failure shows up in the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "pivot_helpers.h"
#include "support/alloc_hooks.h"

using namespace lutest;
using namespace pivtest;

namespace {

// Holds one matrix, its factor and the workspaces of a test. The matrix and the factor must be
// freed before the memman that supplied their memory; after that the hooks must count no live
// block.
class Pivlp : public ::testing::Test {
 protected:
  void SetUp() override {
    testalloc::reset();
    mm = memman_make(testalloc::alloc, testalloc::release);
  }
  void TearDown() override {
    spmat_free(&a);
    lu_free(&lf);
    memman_delete(&mm);
    EXPECT_EQ(testalloc::live(), 0);
  }
  // May be called again within a test: the old matrix and factor are freed first. The new factor
  // is not yet computed, so factor1 or factor2 must run before a solve.
  void use(const mpstest::ColMat &m) {
    A = m;
    spmat_free(&a);
    a = make_spmat(mm, A);
    lu_free(&lf);
    lu_make(mm, nullptr, A.m, A.m, &lf);
    // For m = 5 this gives 57 integers and 10 doubles, for m = 40 it gives 442 and 80.
    iw.assign(11 * A.m + 2, 0);
    rw.assign(2 * A.m, 0.0);
  }
  int factor1(const basis *bas, int art = 1) {
    return pivlp_factor1(nullptr, A.m, A.m, nullptr, nullptr, a, art, bas, lf, (int)iw.size(),
                         iw.data(), (int)rw.size(), rw.data());
  }
  /* Dense solves of lf against the basis matrix of bas. */
  void expect_solves(const basis *bas) {
    // B is built from the list and not from lf, so a factor of the wrong columns fails here even
    // if it is consistent in itself.
    Mat B = basis_matrix(A, bas, A.m);
    std::vector<double> b(A.m), x(A.m), y(A.m);
    for (int i = 0; i < A.m; ++i) b[i] = 1.0 + 0.25 * i;
    std::vector<double> bb = b;
    ASSERT_EQ(lu_ftran(lf, bb.data(), x.data()), 0);
    EXPECT_LE(relres(B, x, b, false), 1e-13);
    bb = b;
    ASSERT_EQ(lu_btran(lf, bb.data(), y.data()), 0);
    EXPECT_LE(relres(B, y, b, true), 1e-13);
  }
  /* Lower bidiagonal 40 x 40 without row 5 and column 5: a triangular
   * factor (no L) that fills a store of exactly nnz slots.  Returns the
   * structural basis of the 40 columns. */
  std::vector<basis> use_short_store() {
    std::vector<std::vector<std::pair<int, double>>> cols(40);
    // Skipping column 5 leaves 39 diagonal entries. Columns 0 to 38 would add 39 subdiagonal ones,
    // less those of columns 4 (it would fall in row 5) and 5, so nnz is 39 + 37 = 76 and the rank
    // is 39.
    for (int j = 0; j < 40; ++j) {
      if (j == 5) continue;
      cols[j].push_back({j, 2.0 + j % 3});
      if (j + 1 < 40 && j + 1 != 5) cols[j].push_back({j + 1, 1.0});
    }
    use(from_columns(40, cols));
    std::vector<basis> bas(40);
    for (int k = 0; k < 40; ++k) bas[k] = basis{PIV_STR, k};
    // Extra room would hide the shortage the callers want, so uslack is cleared and the store is
    // set to nnz slots, with nothing left for the unit column of a repair.
    lf->uslack = 0;
    EXPECT_EQ(lu_putwsze(lf, (int)A.nnz()), 0);
    return bas;
  }
  // Leaves out the optional value arrays and the print flag; of the solution records, just the
  // list and skx are followed.
  int factor2(basis *bas, int *skx, int *nart) {
    return pivlp_factor2(nullptr, 0, A.m, A.m, nullptr, nullptr, a, bas, nullptr, skx, nullptr,
                         nullptr, nullptr, nullptr, 0, lf, nart, (int)iw.size(), iw.data(),
                         (int)rw.size(), rw.data());
  }
  memman *mm = nullptr;
  mpstest::ColMat A;
  spmat *a = nullptr;
  lufactor *lf = nullptr;
  std::vector<int> iw;
  std::vector<double> rw;
};

/* 5 x 6: columns 1 and 4 are equal. */
mpstest::ColMat small_a() {
  return from_columns(5, {{{0, 2.0}, {2, 1.0}},
                          {{1, 1.0}, {3, -1.0}},
                          {{0, 1.0}, {1, 1.0}, {4, 3.0}},
                          {{2, 4.0}, {4, 1.0}},
                          {{1, 1.0}, {3, -1.0}},
                          {{3, 2.0}, {4, -1.0}}});
}

}  // namespace

TEST_F(Pivlp, SlackBasisIsMinusIdentity) {
  use(small_a());
  std::vector<basis> bas(5);
  // Position i holds the slack of row 4 - i, so B has its -1 entries on the antidiagonal. Reversal
  // is its own inverse, so the pivot check below reads the same by row and by position.
  for (int i = 0; i < 5; ++i) bas[i] = basis{PIV_SLK, 4 - i};
  ASSERT_EQ(factor1(bas.data()), 0);
  EXPECT_EQ(lf->rank, 5);
  EXPECT_EQ(lf->lupds, 0);
  // Unit columns need no elimination, hence no floating-point work.
  EXPECT_EQ(lf->stat.flops, 0.0);
  for (int i = 0; i < 5; ++i) {
    int j;
    double v;
    lu_getpivrow(lf, i, &j, &v);
    EXPECT_EQ(j, 4 - i);
    EXPECT_EQ(v, -1.0);
  }
  expect_solves(bas.data());
  EXPECT_GT(lu_getwsze(lf), 0); /* the store was made on the way */
}

TEST_F(Pivlp, EqualColumnsGetOneArtificial) {
  use(small_a());
  // Columns 1 and 4 stand at positions 1 and 2, so the basis has rank 4 and one of the two must
  // give way to an artificial.
  std::vector<basis> bas = {{PIV_STR, 0}, {PIV_STR, 1}, {PIV_STR, 4}, {PIV_STR, 3}, {PIV_SLK, 4}};
  std::vector<int> skc(5, 1), skx(6, 1);
  // Distinct values in xb show from which position the removed variable took its value.
  std::vector<double> xc(5, 0.0), xx(6, 0.0), xb = {1.0, 2.0, 3.0, 4.0, 5.0};
  int nart = -1;
  testing::internal::CaptureStdout();
  int r = pivlp_factor2(nullptr, 1, 5, 5, nullptr, nullptr, a, bas.data(), skc.data(), skx.data(),
                        xc.data(), xx.data(), xb.data(), nullptr, 0, lf, &nart, (int)iw.size(),
                        iw.data(), (int)rw.size(), rw.data());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0);
  EXPECT_EQ(nart, 1);
  EXPECT_NE(out.find("Inserted 1 artificials into the basis.\n"), std::string::npos) << out;
  // Either of the equal columns may be the one replaced, so the test finds out which and derives
  // the rest. If position 1 was replaced, variable 1 left and must carry 2.0; otherwise variable 4
  // left and must carry 3.0.
  int pos = bas[1].vt == PIV_ART ? 1 : 2, var = pos == 1 ? 1 : 4;
  ASSERT_EQ(bas[pos].vt, PIV_ART);
  // Positions 1 and 2 add up to 3, so 3 - pos is the twin that has to stay structural.
  EXPECT_EQ(bas[3 - pos].vt, PIV_STR);
  EXPECT_EQ(skx[var], 2);
  EXPECT_EQ(skx[var == 1 ? 4 : 1], 1);
  EXPECT_EQ(xx[var], pos == 1 ? 2.0 : 3.0);
  // The removed value has moved to xx, and the artificial that took the position starts at zero.
  EXPECT_EQ(xb[pos], 0.0);
  EXPECT_NE(out.find("Removing xx[" + std::to_string(var) + "] from the basis"), std::string::npos);
  EXPECT_EQ(lf->stpf, 5);
  expect_solves(bas.data());
  /* Quiet without the print flag, and nothing to insert the second time. */
  testing::internal::CaptureStdout();
  // The list already contains the artificial from the first call, so the basis is regular now and
  // nart must drop from 1 to 0.
  r = pivlp_factor2(nullptr, 0, 5, 5, nullptr, nullptr, a, bas.data(), skc.data(), skx.data(),
                    xc.data(), xx.data(), xb.data(), nullptr, 0, lf, &nart, (int)iw.size(),
                    iw.data(), (int)rw.size(), rw.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(nart, 0);
}

TEST_F(Pivlp, RefactorOnUpdateAnswers) {
  use(small_a());
  // Column 4 is left out because it equals column 1; the remaining five are independent, so no
  // artificial is needed.
  std::vector<basis> bas = {{PIV_STR, 0}, {PIV_STR, 1}, {PIV_STR, 2}, {PIV_STR, 3}, {PIV_STR, 5}};
  std::vector<int> skc(5, 1), skx(6, 1);
  std::vector<double> xc(5), xx(6), xb(5);
  int refac = -1, nart = -1;
  // All calls share the same list and factor and differ in the update answer alone: 0 leaves the
  // factor as it is, 13 and 14 lead to a new factorization, and 12 ends the process.
  auto call = [&](int code) {
    return pivlp_prolresp(nullptr, 0, 5, 5, nullptr, nullptr, a, bas.data(), skc.data(),
                          skx.data(), xc.data(), xx.data(), xb.data(), nullptr, 0, lf, &nart,
                          (int)iw.size(), iw.data(), (int)rw.size(), rw.data(), code, &refac);
  };
  EXPECT_EQ(call(0), 0);
  EXPECT_EQ(refac, 0);
  EXPECT_EQ(nart, 0);
  EXPECT_EQ(lu_getisfac(lf), 0);
  EXPECT_EQ(call(14), 0);
  EXPECT_EQ(refac, 1);
  EXPECT_EQ(lu_getisfac(lf), 1);
  EXPECT_EQ(lf->rank, 5);
  expect_solves(bas.data());
  // Cleared so that the call with 13 starts from the same flag value as the call with 14.
  lu_clrisfac(lf);
  EXPECT_EQ(call(13), 0);
  EXPECT_EQ(refac, 1);
  expect_solves(bas.data());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        call(12);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Pivlp, ExtendBasis) {
  use(small_a());
  // The filler 9 is no kind used here, so an entry the call failed to write is noticed.
  std::vector<basis> bas(5, basis{9, 9});
  // With no columns given, the result is the identity: the artificial of row k at position k. No
  // factor or workspace is passed in, which the call must accept.
  ASSERT_EQ(lu_extendbasis(mm, nullptr, 5, a, 0, bas.data(), nullptr, 0, nullptr, 0, nullptr), 0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(bas[k].vt, PIV_ART);
    EXPECT_EQ(bas[k].j, k);
  }
  /* two structurals and a slack completed by two artificials */
  bas.assign(5, basis{9, 9});
  bas[0] = {PIV_STR, 2};
  bas[1] = {PIV_SLK, 3};
  bas[2] = {PIV_STR, 5};
  ASSERT_EQ(lu_extendbasis(mm, nullptr, 5, a, 3, bas.data(), lf, (int)iw.size(), iw.data(),
                           (int)rw.size(), rw.data()),
            0);
  EXPECT_EQ(bas[3].vt, PIV_ART);
  EXPECT_EQ(bas[4].vt, PIV_ART);
  ASSERT_EQ(factor1(bas.data()), 0);
  EXPECT_EQ(lf->rank, 5);
  /* dependent columns: 12 and the list as it was */
  std::vector<basis> dep = {{PIV_STR, 1}, {PIV_STR, 0}, {PIV_STR, 4}, {9, 9}, {9, 9}};
  std::vector<basis> copy = dep;
  // Columns 1 and 4 are equal, so the three given entries have rank 2 and cannot be completed by
  // additions alone.
  EXPECT_EQ(lu_extendbasis(mm, nullptr, 5, a, 3, dep.data(), nullptr, 0, nullptr, 0, nullptr), 12);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(dep[k].vt, copy[k].vt);
    EXPECT_EQ(dep[k].j, copy[k].j);
  }
  /* every allocation failure answers 1 and leaves nothing behind */
  const long base = testalloc::live();
  int last = -1;
  // Round k lets the k-th allocation fail, since the counter restarts at zero each time. The loop
  // ends with the first k beyond the number of allocations the call makes, when it succeeds; the
  // limit of 100 stops a call that never does.
  for (long k = 1; last != 0; ++k) {
    testalloc::calls() = 0;
    testalloc::fail_at() = k;
    std::vector<basis> b2 = {{PIV_STR, 0}, {9, 9}, {9, 9}, {9, 9}, {9, 9}};
    last = lu_extendbasis(mm, nullptr, 5, a, 1, b2.data(), nullptr, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(last == 0 || last == 1) << k;
    EXPECT_EQ(testalloc::live(), base) << k;
    if (last == 1) {
      // The filler must still be there: a failed call may not leave a half-completed list.
      EXPECT_EQ(b2[1].vt, 9);
    }
    ASSERT_LT(k, 100);
  }
  testalloc::fail_at() = 0;
}

TEST_F(Pivlp, MoveUnitColumnsToTheirRows) {
  std::vector<basis> bas = {{PIV_SLK, 3}, {PIV_STR, 7}, {PIV_ART, 0}, {PIV_STR, 2}, {PIV_STR, 5}};
  std::vector<int> list = {0};
  // Position 0 holds the slack of row 3, so it changes places with position 3 and the structural 2
  // comes to position 0.
  pivlp_mvartrow(nullptr, 1, list.data(), bas.data());
  EXPECT_EQ(bas[3].vt, PIV_SLK);
  EXPECT_EQ(bas[3].j, 3);
  /* the structural from position 3 went to 0; the artificial of row 0 then
   * moves on from 0 when position 0 is listed again */
  EXPECT_EQ(bas[0].vt, PIV_STR);
  list = {2};
  // Position 2 holds the artificial of row 0. It changes places with position 0, which sends the
  // structural 2 on to position 2.
  pivlp_mvartrow(nullptr, 1, list.data(), bas.data());
  EXPECT_EQ(bas[0].vt, PIV_ART);
  EXPECT_EQ(bas[0].j, 0);
  EXPECT_EQ(bas[2].vt, PIV_STR);
  std::vector<basis> sing = {{PIV_SLK, 3}, {PIV_STR, 1}, {PIV_STR, 2}, {PIV_ART, 3}};
  list = {0};
  // Slack and artificial of row 3 both claim position 3, so no exchange can place them. The death
  // test matches the child's stderr, and dup2 sends its stdout there so that the message is found.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pivlp_mvartrow(nullptr, 1, list.data(), sing.data());
      },
      ::testing::ExitedWithCode(1), "Singular basis");
  // The exit happened in a child process, so the list here is still as it was built.
  pivlp_swapbasis(1, 2, sing.data());
  EXPECT_EQ(sing[1].j, 2);
  EXPECT_EQ(sing[2].j, 1);
}

TEST_F(Pivlp, RefineBasicAndDualValues) {
  use(small_a());
  std::vector<basis> bas = {{PIV_STR, 0}, {PIV_SLK, 1}, {PIV_STR, 2}, {PIV_ART, 3}, {PIV_STR, 5}};
  ASSERT_EQ(factor1(bas.data()), 0);
  ASSERT_EQ(lf->rank, 5);
  /* nonbasic values, and basic values that are off */
  std::vector<double> xx = {0, 0.5, 0, -1.5, 2.0, 0}, xc(5, 0.0);
  // All of xc is set, but the entry of row 1 belongs to the basic slack and must be overwritten;
  // the others are nonbasic and enter the equations as they stand.
  for (int i = 0; i < 5; ++i) xc[i] = 0.1 * i;
  std::vector<double> xb = {1, 1, 1, 1, 1};
  pivlp_formxb(nullptr, 5, a, nullptr, nullptr, bas.data(), xc.data(), xx.data(), xb.data(), lf,
               (int)rw.size(), rw.data());
  // The real workspace has to come back zeroed.
  for (double v : rw) EXPECT_EQ(v, 0.0);
  /* A xx - xc + art = 0 */
  std::vector<double> r(5, 0.0);
  // The residual runs over all six columns, so an error in a basic value or a changed nonbasic one
  // both show.
  for (int j = 0; j < 6; ++j)
    for (int q = A.ptr[j]; q < A.ptr[j + 1]; ++q) r[A.sub[q]] += A.val[q] * xx[j];
  for (int i = 0; i < 5; ++i) r[i] -= xc[i];
  // The artificial of row 3 has no entry in xx or xc; its value exists in xb alone.
  r[3] += xb[3];
  EXPECT_LE(maxabs(r), 1e-14);
  // Basic values must also reach the arrays of their variables: position 0 is column 0, position 1
  // the slack of row 1, position 4 column 5.
  EXPECT_EQ(xx[0], xb[0]);
  EXPECT_EQ(xc[1], xb[1]);
  EXPECT_EQ(xx[5], xb[4]);
  EXPECT_EQ(xx[1], 0.5); /* nonbasic values stay */

  /* Without slacks and xc: A xx + art = rhs, here with A by rows too. */
  std::vector<basis> b2 = {{PIV_STR, 0}, {PIV_STR, 1}, {PIV_STR, 2}, {PIV_ART, 3}, {PIV_STR, 5}};
  ASSERT_EQ(factor1(b2.data()), 0);
  spmat *at = nullptr;
  // Success is 1 here, unlike the factor routines, which answer 0.
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  std::vector<double> rhs = {1, -2, 3, 0.5, 4}, xb2(5, 0.0);
  // The list has no slack, so xc may be null. The nonbasic values in xx are those of columns 3 and
  // 4.
  pivlp_formxb(nullptr, 5, a, at, rhs.data(), b2.data(), nullptr, xx.data(), xb2.data(), lf,
               (int)rw.size(), rw.data());
  r.assign(5, 0.0);
  for (int j = 0; j < 6; ++j)
    for (int q = A.ptr[j]; q < A.ptr[j + 1]; ++q) r[A.sub[q]] += A.val[q] * xx[j];
  r[3] += xb2[3];
  for (int i = 0; i < 5; ++i) r[i] -= rhs[i];
  EXPECT_LE(maxabs(r), 1e-14);
  spmat_free(&at);

  /* Duals: B'y = c_B after one step from zero. */
  ASSERT_EQ(factor1(bas.data()), 0);
  std::vector<double> cx = {1, 2, -1, 0.5, 3, 4}, cc = {0, 0.7, 0, 0, 0}, y(5, 0.0);
  pivlp_formyb(nullptr, 5, a, cc.data(), cx.data(), bas.data(), y.data(), lf, (int)rw.size(),
               rw.data());
  Mat B = basis_matrix(A, bas.data(), 5);
  // Costs follow the list by position and the artificial costs nothing. The slack column is -1 in
  // row 1, so its equation reads -y[1] = 0.7.
  std::vector<double> cb = {cx[0], cc[1], cx[2], 0.0, cx[5]};
  EXPECT_LE(relres(B, y, cb, true), 1e-14);
  /* The iterated form with zero slack costs reports its residual. */
  std::vector<double> y2(5, 0.0);
  double res = -1;
  pivlp_formiteyb(nullptr, 5, a, cx.data(), bas.data(), y2.data(), lf, 1e-12, 3, &res,
                  (int)rw.size(), rw.data());
  EXPECT_LE(res, 1e-12 * 4.0);
  // The iterated form takes no slack costs, so the entry 0.7 becomes zero.
  std::vector<double> cb0 = {cx[0], 0.0, cx[2], 0.0, cx[5]};
  EXPECT_LE(relres(B, y2, cb0, true), 1e-14);
  for (double v : rw) EXPECT_EQ(v, 0.0);
  std::vector<double> xbb = {9, 9, 9, 9, 9}, xc2(5, -1.0), xx2(6, -1.0);
  // Just basic entries may be written; the -1 filler must survive elsewhere.
  pivlp_putxb(5, bas.data(), xc2.data(), xx2.data(), xbb.data());
  EXPECT_EQ(xx2[0], 9.0);
  EXPECT_EQ(xc2[1], 9.0);
  EXPECT_EQ(xc2[3], -1.0); /* artificials have no array */
  EXPECT_EQ(xx2[1], -1.0);
}

/* A position list picks the entry of each LU column and a row map
 * renumbers the rows; rows mapped beyond m are left out. */
TEST_F(Pivlp, PositionListAndRowMap) {
  use(small_a());
  /* LU of order 3 on rows 4, 0, 2 of A (rows 1 and 3 mapped away). */
  std::vector<int> rowmap = {1, 7, 2, 9, 0};
  std::vector<basis> bas = {{PIV_STR, 3}, {PIV_SLK, 1}, {PIV_STR, 0}, {PIV_SLK, 0}, {PIV_ART, 2}};
  // LU columns 0, 1 and 2 come from list entries 0, 2 and 3; the slack of row 1 and the artificial
  // are not used.
  std::vector<int> poslist = {0, 2, 3};
  lufactor *l3 = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, 5, 5, &l3), 0);
  ASSERT_EQ(pivlp_factor1(nullptr, 5, 3, poslist.data(), rowmap.data(), a, 1, bas.data(), l3,
                          (int)iw.size(), iw.data(), (int)rw.size(), rw.data()),
            0);
  EXPECT_EQ(l3->rank, 3);
  /* column 0: A col 3 = (row2 4, row4 1) -> (2: 4, 0: 1); column 1: A col 0 =
   * (row0 2, row2 1) -> (1: 2, 2: 1); column 2: slack of row 0 -> (1: -1) */
  Mat B(3);
  B.set(2, 0, 4.0);
  B.set(0, 0, 1.0);
  B.set(1, 1, 2.0);
  B.set(2, 1, 1.0);
  B.set(1, 2, -1.0);
  std::vector<double> b = {1, 2, 3}, bb = b, x(3);
  ASSERT_EQ(lu_ftran(l3, bb.data(), x.data()), 0);
  EXPECT_LE(relres(B, x, b, false), 1e-15);
  lu_free(&l3);
  // Order 6 is larger than the 5 rows and is answered with 2. The position list has three entries,
  // so it must not be read first.
  EXPECT_EQ(pivlp_factor1(nullptr, 5, 6, poslist.data(), rowmap.data(), a, 1, bas.data(), lf,
                          (int)iw.size(), iw.data(), (int)rw.size(), rw.data()),
            2);
  // The length passed is 10, against the 57 that use() provides. Too little workspace ends the
  // process and returns no code.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pivlp_factor1(nullptr, 5, 5, nullptr, nullptr, a, 1, bas.data(), lf, 10, iw.data(),
                      (int)rw.size(), rw.data());
      },
      ::testing::ExitedWithCode(1), "Out of internal workspace");
}

/* When the store cannot take the unit columns, pivlp_insart reports it and
 * replaces nothing; pivlp_factor2 then grows the store and goes on. */
TEST_F(Pivlp, InsartOutOfStore) {
  std::vector<basis> bas = use_short_store();
  ASSERT_EQ(factor1(bas.data()), 0);
  ASSERT_EQ(lu_getwsze(lf), (int)A.nnz());
  ASSERT_EQ(lf->rank, 39);
  std::vector<basis> copy = bas;
  int rc = -1;
  std::vector<int> skx(40, 1);
  int n = pivlp_insart(nullptr, 0, lf, 40, 40, nullptr, 0, bas.data(), nullptr, skx.data(),
                       nullptr, nullptr, nullptr, nullptr, (int)iw.size(), iw.data(), &rc);
  EXPECT_EQ(rc, 12);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(lu_getisfac(lf), 0);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(bas[k].vt, copy[k].vt);
  for (int v : skx) EXPECT_EQ(v, 1);
  int nart = -1;
  // Sets the store to 76 slots again so that factor2 meets the same shortage.
  ASSERT_EQ(lu_putwsze(lf, (int)A.nnz()), 0);
  ASSERT_EQ(factor2(bas.data(), skx.data(), &nart),
            0);
  EXPECT_EQ(nart, 1);
  EXPECT_GT(lu_getwsze(lf), (int)A.nnz());
  // Row 5 and column 5 are both empty, so the one possible repair is the artificial of row 5 at
  // position 5.
  EXPECT_EQ(bas[5].vt, PIV_ART);
  EXPECT_EQ(bas[5].j, 5);
  EXPECT_EQ(skx[5], 2);
  expect_solves(bas.data());
}

/* The same shortage when the store cannot be enlarged: the factorization
 * reports failure instead of going on with a short store. */
TEST_F(Pivlp, InsartOutOfStoreAndNoMemoryToEnlargeIt) {
  std::vector<basis> bas = use_short_store();
  std::vector<int> skx(40, 1);
  int nart = -1;
  testalloc::fail_at() = testalloc::calls() + 1; /* the enlargement is the next allocation */
  EXPECT_EQ(factor2(bas.data(), skx.data(), &nart),
            1);
  testalloc::fail_at() = 0;
  // The count must read 0 and not the initial -1: it is set on failure too, and matches the
  // unchanged list.
  EXPECT_EQ(nart, 0);
  EXPECT_EQ(lu_getisfac(lf), 0);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(bas[k].vt, PIV_STR);
  /* the object stays usable: with memory again the same call completes */
  ASSERT_EQ(lu_putwsze(lf, (int)A.nnz()), 0);
  ASSERT_EQ(factor2(bas.data(), skx.data(), &nart),
            0);
  EXPECT_EQ(nart, 1);
  expect_solves(bas.data());
}

TEST_F(Pivlp, DumpBasis) {
  use(small_a());
  std::vector<basis> bas = {{PIV_STR, 3}, {PIV_SLK, 1}, {PIV_ART, 0}};
  char name[] = "/tmp/korva_dumpXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The file is wanted for its unique name; the dump opens it again by that name.
  close(fd);
  pivlp_dumpbasis(name, 3, 5, nullptr, nullptr, a, bas.data());
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  // The header is the order 5 and the entry count 4: two from column 3 and one for each unit
  // column. Lines give row, column and value, counted from 0.
  EXPECT_EQ(ss.str(), "5\n4\n2 0         4.0000000000e+00\n4 0         1.0000000000e+00\n1 1 -1.0\n0 2 1.0\n");
  std::vector<int> rowmap = {0, 9, 1, 9, 2}, poslist = {0, 1, 2};
  // Rows 0, 2 and 4 become 0, 1 and 2. The slack of row 1 maps to 9 and is dropped, so the count
  // falls to 3 while the artificial keeps column 2. The new text replaces the old.
  pivlp_dumpbasis(name, 3, 3, poslist.data(), rowmap.data(), a, bas.data());
  std::ifstream g(name);
  std::stringstream s2;
  s2 << g.rdbuf();
  EXPECT_EQ(s2.str(),
            "3\n3\n1     0             4.0000000000e+00\n2     0             1.0000000000e+00\n0     2     1.0\n");
  unlink(name);
}
