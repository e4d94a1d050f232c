/* The break check: host break function, console interrupt flag, and the
 * parameter that switches both off. */
#include <csignal>

#include "cpub/genutils.h"
#include "korva/korvasys.h"
#include "task_fixture.h"

namespace {

struct HostBreak {
  int answer = 0;
  int calls = 0;
  static int func(void *h) {
    HostBreak *b = static_cast<HostBreak *>(h);
    ++b->calls;
    return b->answer;
  }
};

class CtrlcTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    genutils_catchbreak(); /* as a run with break checks does */
  }
  void TearDown() override {
    genutils_catchbreak();
    signal(SIGINT, SIG_DFL);
    TaskTest::TearDown();
  }
  void hostbreak(HostBreak *b) {
    env->ctrlcfunc = b ? HostBreak::func : nullptr;
    env->ctrlchandle = b;
  }
  int breaklines() const {
    int n = 0;
    for (const std::string &l : msg.lines) n += l == "<crtl>+<c> has been pressed\n";
    return n;
  }
};

TEST_F(CtrlcTest, ConsoleInterruptIsABreak) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, KRV_ON), 0);
  EXPECT_EQ(KRV_checkctrlc(task), 0);
  EXPECT_EQ(breaklines(), 0);
  raise(SIGINT);
  EXPECT_EQ(KRV_checkctrlc(task), 6);
  EXPECT_EQ(breaklines(), 1);
  EXPECT_EQ(KRV_optrestocode(task, 6), KRV_RES_TRM_USER_BREAK);
  /* re-armed: the flag is clear and the handler catches the next one */
  EXPECT_EQ(genutils_getbreak(), 0);
  EXPECT_EQ(KRV_checkctrlc(task), 0);
  struct sigaction cur;
  ASSERT_EQ(sigaction(SIGINT, nullptr, &cur), 0);
  EXPECT_EQ(cur.sa_handler, &genutils_onbreak);
  raise(SIGINT);
  EXPECT_EQ(KRV_checkctrlc(task), 6);
  EXPECT_EQ(breaklines(), 2);
  EXPECT_TRUE(err.lines.empty());
}

TEST_F(CtrlcTest, SwitchedOffAsksNothing) {
  HostBreak b;
  b.answer = 1;
  hostbreak(&b);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, KRV_OFF), 0);
  raise(SIGINT);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KRV_checkctrlc(task), 0);
  EXPECT_EQ(b.calls, 0);
  hostbreak(nullptr);
  EXPECT_EQ(KRV_checkctrlc(task), 0);
  EXPECT_EQ(genutils_getbreak(), 1); /* still pending, untouched */
  EXPECT_EQ(breaklines(), 0);
  EXPECT_EQ(task->rescode, 0);
}

TEST_F(CtrlcTest, HostFunctionReplacesTheConsoleFlag) {
  HostBreak b;
  hostbreak(&b);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, KRV_ON), 0);
  raise(SIGINT);
  /* answering 0: asked on every call, and the raised flag never counts */
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(KRV_checkctrlc(task), 0);
    EXPECT_EQ(b.calls, i);
  }
  EXPECT_EQ(genutils_getbreak(), 1);
  EXPECT_EQ(breaklines(), 0);
  /* a nonzero answer is a break */
  b.answer = 7;
  EXPECT_EQ(KRV_checkctrlc(task), 6);
  EXPECT_EQ(b.calls, 5);
  EXPECT_EQ(breaklines(), 1);
  EXPECT_EQ(KRV_optrestocode(task, 6), KRV_RES_TRM_USER_BREAK);
  EXPECT_EQ(genutils_getbreak(), 0); /* the console handling is re-armed too */
}

}  // namespace
