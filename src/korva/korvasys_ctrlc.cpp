/* The break check that the optimizers poll during a run. */
#include "cpub/genutils.h"
#include "korva/korvasys.h"

/* Internal answer of a break, passed on to the optimizers. */
static constexpr int CTRLC_BREAK = 6;

int KRV_checkctrlc(krvtask *task) {
  if (task->iparval[KRV_IPAR_CHECK_CTRL_C] == 0) return 0;
  krvenv *env = task->env;
  /* a host break function replaces the console flag altogether */
  int brk = env->ctrlcfunc ? env->ctrlcfunc(env->ctrlchandle) != 0 : genutils_getbreak();
  if (!brk) return 0;
  KRV_echo(env, KRV_STREAM_MSG, "<crtl>+<c> has been pressed\n");
  task->rescode = KRV_RES_TRM_USER_BREAK;
  genutils_catchbreak();
  return CTRLC_BREAK;
}
