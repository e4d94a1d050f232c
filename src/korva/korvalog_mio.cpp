/* Log and stop tests of mixed-integer runs. */
#include <cmath>

#include "cpub/maxmin.h"
#include "korva/korvalog.h"
#include "korva/korvasys.h"

/* One progress line: branches, relaxations, best integer and relaxation
 * objectives ("NONE" before the first), the gap in percent when both
 * exist, and the request's processor time. */
static void mioline(krvtask *task) {
  const int32_t *ii = task->iinf;
  const double *di = task->dinf;
  char intobj[32], relobj[32];
  // The two counts tell whether the objective fields hold a real value yet; without them a number
  // from before the first solution would be printed.
  const int nint = ii[KRV_IINF_MIO_NUM_INT_SOLUTIONS], nrelax = ii[KRV_IINF_MIO_NUM_RELAX];
  const double objint = di[KRV_DINF_MIO_OBJ_INT], objbound = di[KRV_DINF_MIO_OBJ_BOUND];
  if (nint)
    snprintf(intobj, sizeof intobj, "%-20.10e", objint);
  else
    snprintf(intobj, sizeof intobj, "%-20s", "NONE");
  if (nrelax)
    snprintf(relobj, sizeof relobj, "%-20.10e", objbound);
  else
    snprintf(relobj, sizeof relobj, "%-20s", "NONE");
  // Both objectives arrive as text already padded to 20 characters, so a number and "NONE" keep
  // the columns aligned.
  KRV_echotask(task, KRV_STREAM_MSG, "%-8d %-8d %-20s %-20s", ii[KRV_IINF_MIO_NUM_BRANCH], nrelax,
               intobj, relobj);
  // The gap is relative to the integer objective, but the divisor is at least 1, which avoids a
  // division by zero. Objectives 50 and 48 give 100 * 2 / 50 = 4.00; 0.5 and 0.4 give 100 * 0.1 /
  // 1 = 10.00.
  if (nint && nrelax)
    KRV_echotask(task, KRV_STREAM_MSG, " %-11.2f",
                 100.0 * std::fabs(objint - objbound) / maxmin_rmax(1.0, std::fabs(objint)));
  KRV_echotask(task, KRV_STREAM_MSG, " %-6.1f\n", di[KRV_DINF_OPTIMIZER_CPUTIME]);
}

int KRV_miolog(krvtask *task, const cputimer *cputime, const walltimer *walltime, int event,
               int32_t *lastrelax) {
  double *di = task->dinf;
  const int32_t *ii = task->iinf;
  const double cpu = KRV_cpusince(cputime);
  // The times are stored before anything is printed, because mioline and the closing line read
  // them from dinf. They are updated at print level 0 too.
  di[KRV_DINF_OPTIMIZER_CPUTIME] = di[KRV_DINF_MIO_CPUTIME] = cpu;
  KRV_putreqtimes(task, nullptr, walltime);
  if (task->iparval[KRV_IPAR_MIO_PRINT_LEVEL]) {
    switch (event) {
      case KRV_CALLBACK_BEGIN_MIO:
        KRV_echotask(task, KRV_STREAM_MSG, "Mixed integer optimizer started.\n");
        KRV_printoptheader(task);
        KRV_echotask(task, KRV_STREAM_MSG, "%-8s %-8s %-20s %-20s %-11s %-6s\n", "BRANCHES",
                     "RELAXS", "BEST INT. OBJ.", "BEST RELAX. OBJ.", "REL. GAP(%)", "TIME");
        break;
      case KRV_CALLBACK_IM_MIO:
        // A line is due once the set number of relaxations has passed since the last one: with a
        // frequency of 100 and a last line at 250, the next comes at 350 or later. The sum is
        // formed in 64 bits so that a huge frequency cannot overflow.
        if ((int64_t)task->iparval[KRV_IPAR_MIO_PRINT_FREQ] + *lastrelax <=
            ii[KRV_IINF_MIO_NUM_RELAX]) {
          mioline(task);
          *lastrelax = ii[KRV_IINF_MIO_NUM_RELAX];
        }
        break;
      case KRV_CALLBACK_NEW_INT_MIO:
        // A new integer solution is logged at once and leaves *lastrelax alone, so the regular
        // lines keep their spacing.
        mioline(task);
        break;
      case KRV_CALLBACK_END_MIO:
        KRV_echotask(task, KRV_STREAM_MSG, "Number of branches           : %d\n",
                     ii[KRV_IINF_MIO_NUM_BRANCH]);
        KRV_echotask(task, KRV_STREAM_MSG, "Number of relaxations solved : %d\n",
                     ii[KRV_IINF_MIO_NUM_RELAX]);
        KRV_echotask(task, KRV_STREAM_MSG, "Mixed integer optimizer terminated. Time: %-.2f\n\n",
                     di[KRV_DINF_MIO_CPUTIME]);
        break;
      default:
        break;
    }
  }
  // The event is already a callback code here and goes to the host without KRV_callbackcode. The
  // stop tests run at any print level and answer with KRV_RES_ codes, not with the numbers of the
  // progress hook.
  if (task->callbackfunc && task->callbackfunc(task->env, task, task->callbackhandle, event) != 0)
    return KRV_RES_TRM_USER_CALLBACK;
  if (KRV_checkctrlc(task) == 6) return KRV_RES_TRM_USER_BREAK;
  const double limit = task->dparval[KRV_DPAR_OPTIMIZER_MAX_TIME];
  if (limit > 0.0 && KRV_reqwalltime(task) > limit) return KRV_RES_TRM_MAX_TIME;
  return KRV_RES_OK;
}
