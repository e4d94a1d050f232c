/*
 * Checks that deleting a task also frees the LU object hung on it, and that the LU printers write
 * their section headings to stdout. The first test counts live memory through its own allocation
 * hooks, while the second uses malloc and free.
 */
#include <gtest/gtest.h>

#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "support/lu_testmat.h"

/* A task releases its LU object, store included, with its data. */
TEST(LuTask, DeletedWithTheTask) {
  testalloc::reset();
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 5, 5, &task), 0);
  long before = testalloc::live();
  ASSERT_EQ(lu_make(env->mm, task->errhdl, 20, 20, &task->lu), 0);
  ASSERT_EQ(lu_putwsze(task->lu, 500), 0);
  lutest::Mat B = lutest::random_sparse(20, 30, 2);
  lu_reset(task->lu);
  // Entries are passed as value, row, column, after lu_reset has prepared the object for a new
  // matrix.
  for (int j = 0; j < 20; ++j)
    for (auto &e : B.col[j]) ASSERT_EQ(lu_inaij(task->lu, e.second, e.first, j), 0);
  std::vector<int> iw(11 * 20 + 2);
  std::vector<double> rw(40);
  ASSERT_EQ(lu_factor(task->lu, (int)iw.size(), iw.data(), (int)rw.size(), rw.data()), 0);
  // Shows that the LU memory is still held here, so the final zero proves that KRV_deletetask
  // released it.
  EXPECT_GT(testalloc::live(), before);
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  KRV_deleteenv(&env);
  EXPECT_EQ(testalloc::live(), 0);
}

TEST(LuTask, Printers) {
  memman *mm = memman_make(malloc, free);
  lutest::Mat B(2);
  B.set(0, 0, 2.0);
  B.set(1, 0, 4.0);
  B.set(0, 1, 1.0);
  B.set(1, 1, 3.0);
  std::string out;
  {
    // The inner scope ends the life of lu before memman_delete takes away its memory manager.
    lutest::Lu lu(mm, 2, 50);
    ASSERT_EQ(lu.factor(B), 0);
    testing::internal::CaptureStdout();
    lu_printl(lu.lf);
    lu_printu(lu.lf, 1);
    lu_printut(lu.lf);
    out = testing::internal::GetCapturedStdout();
  }
  // The matrix is full, so either pivot leaves one entry to eliminate, hence one L eta.
  EXPECT_NE(out.find("\nL: lupds=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n0(0,"), std::string::npos) << out;
  EXPECT_NE(out.find("\nU: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nUt: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nU[.,0]:"), std::string::npos) << out;
  memman_delete(&mm);
}
