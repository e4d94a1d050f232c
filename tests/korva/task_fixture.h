/* An environment with one task whose message, error and warning streams
 * are recorded. */
#ifndef KORVA_TESTS_KORVA_TASK_FIXTURE_H
#define KORVA_TESTS_KORVA_TASK_FIXTURE_H

#include <gtest/gtest.h>

#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    /* counted blocks: tests can check that a failing call leaves none */
    testalloc::reset();
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                          testalloc::release),
              0);
    KRV_linkfunctostream(env, KRV_STREAM_MSG, &msg, LineSink::func);
    KRV_linkfunctostream(env, KRV_STREAM_ERR, &err, LineSink::func);
    KRV_linkfunctostream(env, KRV_STREAM_WRN, &wrn, LineSink::func);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  }
  void TearDown() override {
    if (task) {
      EXPECT_EQ(KRV_deletetask(env, &task), 0);
    }
    for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, nullptr, nullptr);
    KRV_deleteenv(&env);
    EXPECT_EQ(testalloc::live(), 0);
  }
  /* The last line of the error stream, or "". */
  std::string lasterr() const { return err.lines.empty() ? "" : err.lines.back(); }

  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  LineSink msg, err, wrn;
};

#endif
