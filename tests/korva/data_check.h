/* Storage invariants of a task's problem data (support/task_storage.h),
 * and the loop that fails each allocation of a call in turn. */
#ifndef KORVA_TESTS_KORVA_DATA_CHECK_H
#define KORVA_TESTS_KORVA_DATA_CHECK_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "support/task_storage.h"

/* Calls fn with the k-th allocation failing, k = 1, 2, ... until no
 * allocation fails any more.  A failure that the call cannot work around
 * must answer 1051; every failure must leave the storage valid and (after
 * the task's deletion) no block behind.  setup builds the task afresh each
 * time, check looks at the task after a failed call. */
inline void allocfail_loop(const std::function<void(KRVenv_t, KRVtask_t)> &setup,
                           const std::function<int(KRVenv_t, KRVtask_t)> &fn,
                           const std::function<void(KRVenv_t, KRVtask_t)> &check, int minfailures) {
  KRVenv_t env = nullptr;
  testalloc::reset();
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  const long base = testalloc::live();
  int failures = 0;
  for (int k = 1;; ++k) {
    KRVtask_t task = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    setup(env, task);
    const long failat = testalloc::calls() + k;
    testalloc::fail_at() = failat;
    int r = fn(env, task);
    testalloc::fail_at() = 0;
    const bool reached = testalloc::calls() >= failat;
    EXPECT_EQ(storage_fault(task), "") << "failing allocation " << k;
    if (!reached) {
      EXPECT_EQ(r, 0);
      KRV_deletetask(env, &task);
      break;
    }
    if (r != 0) {
      ++failures;
      EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "failing allocation " << k;
      check(env, task);
    }
    KRV_deletetask(env, &task);
    ASSERT_EQ(testalloc::live(), base) << "blocks left after failing allocation " << k;
  }
  EXPECT_GE(failures, minfailures);
  KRV_deleteenv(&env);
}

#endif
