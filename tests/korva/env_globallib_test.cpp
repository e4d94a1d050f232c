/* The entry table of the branch-and-bound library as each stand-in
 * variant leaves it (CTest runs this with LD_LIBRARY_PATH naming the
 * variant's directory; without it no library is found).  Nothing here
 * calls into the library. */
#include <gtest/gtest.h>

#include <string>

#include "korva/korva_global.h"
#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "support/lindo_variant.h"

namespace {

TEST(EnvGlobalLib, TableOfTheVariant) {
  const std::string v = lindo_variant();
  testalloc::reset();
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  if (v == "absent" || v == "notalib") {
    EXPECT_EQ(env->globallib, nullptr);
  } else {
    ASSERT_NE(env->globallib, nullptr) << v;
    ASSERT_NE(env->globallib->lib, nullptr);
    for (int k = 0; k < GLOBALLIB_NUMPROCS; ++k) {
      const bool present = v == "full" || (v == "nomipslacks" && k != GLOBALLIB_GETMIPSLACKS);
      EXPECT_EQ(env->globallib->proc[k] != nullptr, present) << globallib_procname[k];
    }
  }
  ASSERT_EQ(KRV_deleteenv(&env), 0);
  EXPECT_EQ(testalloc::live(), 0) << "the table and the handle go with the environment";
}

/* Deleting an environment without a table only clears the pointer. */
TEST(EnvGlobalLib, UnloadWithoutTable) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_unloadglobaloptimizer(env), 0);
  EXPECT_EQ(env->globallib, nullptr);
  EXPECT_EQ(KRV_unloadglobaloptimizer(env), 0);
  EXPECT_EQ(KRV_unloadglobaloptimizer(nullptr), KRV_RES_ERR_NULL_ENV);
  KRV_deleteenv(&env);
}

}  // namespace
