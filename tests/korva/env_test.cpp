/*
 * Creates and deletes environments and checks what lies between: parameter defaults and bounds,
 * stream functions, linked files and the use of host allocation functions. The later tests let the
 * allocator fail at one chosen call after another and check the response and that no block stays
 * live. testalloc keeps its counts outside the environment, so each of these tests resets them
 * before KRV_makeenv and reads them after KRV_deleteenv.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "cpub/mcache.h"
#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"

namespace {

TEST(Env, DefaultsOfTheParameterDefinitions) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->globallib, nullptr); /* the outside library is not installed here */
  EXPECT_EQ(env->ipardef[KRV_IPAR_MAX_NUM_WARNINGS], 100);
  EXPECT_EQ(env->dpardef[KRV_DPAR_DATA_TOL_BOUND_INF], 1.0e16);
  EXPECT_EQ(env->ipardef[KRV_IPAR_MIO_PRESOLVE_LEVEL], -1);
  EXPECT_EQ(env->ipardef[KRV_IPAR_INTPNT_MAX_ITERATIONS], 400);
  EXPECT_EQ(env->ipardef[KRV_IPAR_WRITE_TASK_INC_SOL], 1);
  /* the detected cache sizes, 32 and 256 kB where nothing reports one */
  int32_t l1, l2;
  // The expected values depend on the machine, so the same detection is asked here. A size of 48
  // is expected unchanged, while 0 or less means 32 for L1 and 256 for L2.
  mcache_getsizes(&l1, &l2);
  EXPECT_EQ(env->ipardef[KRV_IPAR_CACHE_SIZE_L1], l1 > 0 ? l1 : 32);
  EXPECT_EQ(env->ipardef[KRV_IPAR_CACHE_SIZE_L2], l2 > 0 ? l2 : 256);
  EXPECT_EQ(env->dpardef[KRV_DPAR_DATA_TOL_AIJ], 1.0e-12);
  EXPECT_EQ(env->dpardef[KRV_DPAR_LOWER_OBJ_CUT], -1.0e30);
  EXPECT_EQ(env->dpardef[KRV_DPAR_CALLBACK_FREQ], -1.0);
  /* bound kinds and bounds of a few rows: x..y, >= x, none */
  EXPECT_EQ(env->iparkind[KRV_IPAR_OPTIMIZER], 4);
  EXPECT_EQ(env->iparupr[KRV_IPAR_OPTIMIZER], 4);
  // Kind 4 has both bounds, kind 0 only the lower one and kind 3 none, so just the bounds that
  // count for a kind are compared.
  EXPECT_EQ(env->iparkind[KRV_IPAR_LP_READ_LINE_WIDTH], 0);
  EXPECT_EQ(env->iparlow[KRV_IPAR_LP_READ_LINE_WIDTH], 1024);
  EXPECT_EQ(env->iparkind[KRV_IPAR_SOL_NAME_WIDTH], 3);
  EXPECT_EQ(env->dparkind[KRV_DPAR_INTPNT_TOL_REL_STEP], 4.0);
  EXPECT_EQ(env->dparlow[KRV_DPAR_INTPNT_TOL_REL_STEP], 1.0e-4);
  EXPECT_EQ(env->dparupr[KRV_DPAR_INTPNT_TOL_REL_STEP], 0.999999);
  EXPECT_STREQ(env->iparnam[KRV_IPAR_NUM_PROCESSORS], "KRV_IPAR_NUM_PROCESSORS");
  EXPECT_STREQ(env->dparnam[KRV_DPAR_CALLBACK_FREQ], "KRV_DPAR_CALLBACK_FREQ");
  EXPECT_STREQ(env->sparnam[KRV_SPAR_SOL_FILTER_XX_UPR], "KRV_SPAR_SOL_FILTER_XX_UPR");
  // These slots carry no parameter name but still hold an empty string and not a null pointer, so
  // a loop over the names can compare each one.
  for (int i = 97; i <= 99; ++i) {
    EXPECT_STREQ(env->iparnam[i], "");
    EXPECT_EQ(env->iparkind[i], 3);
  }
  for (int i = 0; i < KRV_SPAR_MAX; ++i) {
    ASSERT_NE(env->spardef[i], nullptr);
    EXPECT_STREQ(env->spardef[i], "");
  }
  for (int s = 0; s < KRV_STREAM_MAX; ++s) {
    EXPECT_EQ(env->stream[s].func, nullptr);
    EXPECT_EQ(env->stream[s].file, nullptr);
  }
  // Deletion clears the caller's handle, and a second call on the null handle succeeds as well.
  EXPECT_EQ(KRV_deleteenv(&env), 0);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(KRV_deleteenv(&env), 0);
}

TEST(Env, HostFunctionsAndFinalLines) {
  LineSink log, err;
  KRVenv_t env = nullptr;
  // Only the allocation function is missing. Keeping the given release function would hand it
  // blocks that it did not allocate, so the pair is replaced as a whole.
  ASSERT_EQ(KRV_makeenv(&env, nullptr, &log, LineSink::func, &err, LineSink::func, nullptr,
                        testalloc::release),
            0);
  /* one NULL allocation function: both become the standard ones */
  EXPECT_EQ(env->mm->allocf, KRV_stdmalloc);
  EXPECT_EQ(env->mm->freef, KRV_stdfree);
  EXPECT_EQ(env->stream[KRV_STREAM_LOG].func, LineSink::func);
  EXPECT_EQ(env->stream[KRV_STREAM_ERR].handle, &err);
  EXPECT_EQ(env->stream[KRV_STREAM_MSG].func, nullptr);
  KRV_deleteenv(&env);
  // The log sink below gets four lines, one for each stream, although only the log and error
  // streams have a function here.
  ASSERT_EQ(err.lines.size(), 1u);
  EXPECT_EQ(err.lines[0], "\n");
  /* the log mirrors every stream's final line */
  EXPECT_EQ(log.lines, std::vector<std::string>(4, "\n"));
}

TEST(Env, LinkedFileGetsTheClosingLine) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  std::string path = ::testing::TempDir() + "korva_env_log.txt";
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_MSG, path.c_str(), 0), 0);
  // The text has no newline, so the stream is left in the middle of a line when the environment is
  // deleted.
  KRV_echo(env, KRV_STREAM_MSG, "pending");
  KRV_deleteenv(&env);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.rfind("\nFile opened: ", 0), 0u) << text;
  /* the pending text is completed by the final newline, then the file is closed */
  size_t pos = text.find("pending\n\nFile closed: ");
  // The first newline ends the pending text and the second begins the closing line.
  ASSERT_NE(pos, std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  remove(path.c_str());
}

TEST(Env, GetenvOfATask) {
  KRVenv_t env = nullptr;
  EXPECT_EQ(KRV_getenv(nullptr, &env), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(env, nullptr);
}

TEST(Env, CountingAllocatorSeesEveryBlockReleased) {
  testalloc::reset();
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  // Shows that the host functions are in use; without this the final count of 0 would prove
  // nothing.
  EXPECT_GT(testalloc::live(), 0);
  /* failing calls allocate nothing that stays */
  EXPECT_EQ(KRV_linkfiletostream(env, 9, "x", 0), KRV_RES_ERR_INVALID_STREAM);
  EXPECT_EQ(KRV_linkfiletostream(env, 0, "/nonexistent-dir/x/y", 0), KRV_RES_ERR_FILE_OPEN);
  void *p = KRV_calloc(env, 10, 10);
  char *s = KRV_strdup(env, "abc");
  EXPECT_STREQ(s, "abc");
  KRV_free(env, p);
  KRV_free(env, s);
  KRV_deleteenv(&env);
  EXPECT_EQ(testalloc::live(), 0);
}

TEST(Env, AllocationFailureAtEveryCall) {
  bool succeeded = false;
  // Pass k makes allocation k fail. The loop ends with the first pass that makes fewer than k
  // calls: if a creation took 17 calls, k = 18 would be the last pass and nothing would fail in
  // it.
  for (long k = 1;; ++k) {
    testalloc::reset(k);
    // A handle that is not null at the start shows that a failing KRV_makeenv clears it.
    KRVenv_t env = reinterpret_cast<KRVenv_t>(1);
    int r = KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release);
    bool failed_call_reached = testalloc::calls() >= k;
    if (r == KRV_RES_ERR_SPACE) {
      // Once a pass has succeeded, a later k must not fail: the calls that creation cannot do
      // without all come first.
      EXPECT_FALSE(succeeded) << "k=" << k;
      EXPECT_EQ(env, nullptr) << "k=" << k;
      EXPECT_EQ(testalloc::live(), 0) << "k=" << k;
    } else {
      ASSERT_EQ(r, 0) << "k=" << k;
      succeeded = true;
      EXPECT_EQ(env->globallib, nullptr) << "k=" << k;
      KRV_deleteenv(&env);
      EXPECT_EQ(testalloc::live(), 0) << "k=" << k;
    }
    if (!failed_call_reached) break;
    // A guard against a loop without end.
    ASSERT_LT(k, 1000);
  }
  EXPECT_TRUE(succeeded);
}

TEST(Env, EntryTableFailureStillMakesTheEnvironment) {
  /* count the calls of a clean creation, up to the entry table */
  testalloc::reset();
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  long total = testalloc::calls();
  KRV_deleteenv(&env);
  /* 4 records, 12 string defaults, then the entry table */
  const long table = 4 + KRV_SPAR_MAX + 1;
  // With 12 string defaults table is 4 + 12 + 1 = 17: a failure at calls 1 to 16 gives
  // KRV_RES_ERR_SPACE, and from call 17 on creation succeeds without the entry table.
  ASSERT_GE(total, table);
  for (long k = 1; k <= total; ++k) {
    testalloc::reset(k);
    int r = KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release);
    EXPECT_EQ(r, k < table ? KRV_RES_ERR_SPACE : 0) << "k=" << k;
    // env is null here after a failed pass, which KRV_deleteenv accepts.
    KRV_deleteenv(&env);
    EXPECT_EQ(testalloc::live(), 0);
  }
}

}  // namespace
