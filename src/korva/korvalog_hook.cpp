/* The progress hook: log lines, host callback, time limit and break test
 * of every optimizer event of a continuous run. */
#include "korva/korvalog.h"
#include "korva/korvasys.h"

namespace {

/* Internal answers of the hook, used by the optimizers as termination codes. */
constexpr int HOOK_TIME = 5;
// Any nonzero value from the host callback becomes this answer. It must stay apart from HOOK_TIME
// and from the 6 that KRV_miolog looks for in the result of KRV_checkctrlc, because the optimizers
// see only one number.
constexpr int HOOK_HOST = 7;

/* Column header and one row of a simplex log. */
void simheader(krvtask *task, const char *lead) {
  // The column widths are those of simrow, so a change in one format needs the same change in the
  // other. The lead text goes in front of the first title: "\n" for the main simplex log, nothing
  // for a reoptimization.
  KRV_echotask(task, KRV_STREAM_MSG, "%s%-8s  %-8s  %-12s  %-20s\n", lead, "ITER", "DEGITER",
               "FEAS", "POBJ");
}
void simrow(krvtask *task) {
  KRV_echotask(task, KRV_STREAM_MSG, "%-8d  %-8d  %-12.3e  %-20.10e\n",
               task->iinf[KRV_IINF_SIM_ITER], task->iinf[KRV_IINF_SIM_DEG_ITER],
               task->dinf[KRV_DINF_SIM_FEAS], task->dinf[KRV_DINF_SIM_OBJ]);
}

/* The interior-point iteration table: its header once per run (the
 * log-header flag), then the row of the iterate. */
void itertable(krvtask *task) {
  const int32_t *ii = task->iinf, *is = task->istat;
  const double *di = task->dinf, *ds = task->dstat;
  // The primal simplex branch of logline tests and sets the same flag, so the table that comes
  // first takes it. This code only ever sets the flag; it must be 0 again before another run can
  // show a header.
  if (!task->logheader) {
    task->logheader = 1;
    KRV_printsolvedform(task, ii[KRV_IINF_INTPNT_SOLVE_DUAL]);
    // A negative width passed for * means left alignment in its absolute value, as in printf: -10
    // pads "Optimizer", 9 characters, with one blank.
    KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %*d  %*s : %*d\n", -10, "Optimizer", -22,
                 "constraints", -12, is[KRV_ISTAT_INTPNT_NUMCON], -22, "variables", -12,
                 is[KRV_ISTAT_INTPNT_NUMVAR]);
    KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*.2f\n", -10, "Factor", -22, "order time",
                 -12, di[KRV_DINF_INTPNT_ORDTIME]);
    KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*s  %*s : %-*.2f\n", -10, "Factor", -22,
                 "GP order used", -12, is[KRV_ISTAT_GPORDERUSED] ? "yes" : "no", -22,
                 "GP order time", -12, ds[KRV_DSTAT_GPORDERTIME]);
    KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d  %*s : %*d\n", -10, "Factor", -22,
                 "nonzeros before factor", -12, is[KRV_ISTAT_INTPNT_NUMNZAAT], -22,
                 "after factor", -12, ii[KRV_IINF_INTPNT_NUMFACNZ]);
    KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d  %*s : %*.2e\n", -10, "Factor", -22,
                 "offending columns", -12, ii[KRV_IINF_INTPNT_NUMOFFCOL], -22, "flops", -12,
                 ds[KRV_DSTAT_INTPNT_NUMFACFLOPS]);
    KRV_echotask(task, KRV_STREAM_MSG, "%-3s %-8s %-8s %-8s %-17s %-17s %-8s %-6s\n", "ITE",
                 "PFEAS", "DFEAS", "KAP/TAU", "POBJ", "DOBJ", "MU", "TIME");
  }
  // The widths repeat those of the header above. A value such as -1.234567890e+00 takes 16
  // characters and so still fits its column of 17.
  KRV_echotask(task, KRV_STREAM_MSG,
               "%-3d %-8.1e %-8.1e %-8.1e %-17.9e %-17.9e %-8.1e %-6.2f\n",
               ii[KRV_IINF_INTPNT_ITER], di[KRV_DINF_INTPNT_PRIMAL_FEAS],
               di[KRV_DINF_INTPNT_DUAL_FEAS], di[KRV_DINF_INTPNT_KAP_DIV_TAU],
               di[KRV_DINF_INTPNT_PRIMAL_OBJ], di[KRV_DINF_INTPNT_DUAL_OBJ], ds[KRV_DSTAT_MU],
               di[KRV_DINF_OPTIMIZER_CPUTIME]);
}

// The event numbers are the same ones that index the table in KRV_callbackcode, so both must
// change together. Events without a case, such as 2, 6, 9, 11 and 16, print nothing but still
// reach the host callback through KRV_progresshook.
void logline(krvtask *task, int event) {
  const int32_t *ip = task->iparval;
  const bool ipm = ip[KRV_IPAR_INTPNT_PRINT_LEVEL] != 0;
  const bool bi = ip[KRV_IPAR_BI_PRINT_LEVEL] != 0;
  switch (event) {
    case 0:
      // The print level governs only the start line; the header block is sent at any level. Events
      // 4 and 20 do the same.
      if (ipm) KRV_echotask(task, KRV_STREAM_MSG, "Interior-point optimizer started.\n");
      KRV_printoptheader(task);
      break;
    case 1:
    case 5:
      if (ipm) itertable(task);
      break;
    case 3:
    case 7:
      if (ipm)
        KRV_echotask(task, KRV_STREAM_MSG, "%s optimizer terminated. Time: %-.2f\n\n",
                     event == 3 ? "Interior-point" : "Conic interior-point",
                     task->dinf[KRV_DINF_INTPNT_CPUTIME]);
      break;
    case 4:
      if (ipm) KRV_echotask(task, KRV_STREAM_MSG, "Conic interior-point optimizer started.\n");
      KRV_printoptheader(task);
      break;
    case 8:
      if (bi) KRV_echotask(task, KRV_STREAM_MSG, "Basis identification started.\n");
      break;
    case 10:
      if (bi) {
        KRV_echotask(task, KRV_STREAM_MSG, "Simplex reoptimization started.\n");
        // This header does not use the logheader flag, so each reoptimization gets its own column
        // titles above the rows of event 12.
        simheader(task, "");
      }
      break;
    case 12:
      if (bi) simrow(task);
      break;
    case 13:
      if (bi) KRV_echotask(task, KRV_STREAM_MSG, "Simplex reoptimization finished.\n");
      break;
    case 14:
      if (bi)
        KRV_echotask(task, KRV_STREAM_MSG, "Basis identification finished. Time: %-.2f\n",
                     task->dinf[KRV_DINF_BI_CPUTIME]);
      break;
    case 15:
      if (ip[KRV_IPAR_PRESOLVE_PRINT_LEVEL])
        KRV_echotask(task, KRV_STREAM_MSG, "Presolve started.\n");
      break;
    case 17:
      /* the summary follows the basis-identification level */
      if (bi) {
        KRV_printprsinf(task);
        KRV_echotask(task, KRV_STREAM_MSG, "Presolve finished.\n");
      }
      break;
    case 20:
      if (ip[KRV_IPAR_SIM_PRINT_LEVEL])
        KRV_echotask(task, KRV_STREAM_MSG, "Primal simplex optimizer started.\n");
      KRV_printoptheader(task);
      break;
    case 21:
      /* the simplex raises it only when it wants a line */
      if (!task->logheader) {
        // The leading line break sets the table off from the header block that event 20 has
        // printed.
        simheader(task, "\n");
        task->logheader = 1;
      }
      simrow(task);
      break;
    default:
      break;
  }
}

}  // namespace

int KRV_callbackcode(int event) {
  // The position in the table is the event number, so the order of the entries matters: event 3
  // gives KRV_CALLBACK_END_INTPNT. Neighbouring events may share a code, as 1 and 2 or 9 and 10
  // do.
  static const int code[18] = {
      KRV_CALLBACK_BEGIN_INTPNT,      KRV_CALLBACK_INTPNT,          KRV_CALLBACK_INTPNT,
      KRV_CALLBACK_END_INTPNT,        KRV_CALLBACK_BEGIN_CONIC,     KRV_CALLBACK_CONIC,
      KRV_CALLBACK_CONIC,             KRV_CALLBACK_END_CONIC,       KRV_CALLBACK_BEGIN_BI,
      KRV_CALLBACK_BEGIN_SIMPLEX_BI,  KRV_CALLBACK_BEGIN_SIMPLEX_BI, KRV_CALLBACK_IM_SIMPLEX_BI,
      KRV_CALLBACK_UPDATE_SIMPLEX_BI, KRV_CALLBACK_END_SIMPLEX_BI,  KRV_CALLBACK_END_BI,
      KRV_CALLBACK_BEGIN_PRESOLVE,    KRV_CALLBACK_IM_PRESOLVE,     KRV_CALLBACK_END_PRESOLVE};
  // The range test keeps other events, such as 20 and 21, from reading past the 18 entries; they
  // all get the one code named here.
  return event >= 0 && event < 18 ? code[event] : KRV_CALLBACK_END_SIMPLEX;
}

// Logging comes first, so the line of an event is out before the host is called. Then the host,
// the time limit and the break test are asked in this order, and the first one that wants to stop
// decides the answer.
int KRV_progresshook(krvtask *task, int event) {
  logline(task, event);
  if (event == 1 || event == 5) {
    const int it = task->iinf[KRV_IINF_INTPNT_ITER];
    // Flushing at iterations 0, 3, 6 and so on limits its cost; the rows of iterations 4 and 5 may
    // wait in the buffer until iteration 6.
    if (it % 3 == 0) {
      KRV_flushstream(task, KRV_STREAM_MSG);
      KRV_flushstream(task, KRV_STREAM_LOG);
    }
  }
  if (task->callbackfunc &&
      task->callbackfunc(task->env, task, task->callbackhandle, KRV_callbackcode(event)) != 0)
    return HOOK_HOST;
  // A limit of zero or below means no limit. The test is strict and uses wall time: with a limit
  // of 10, a request at 10.0 seconds goes on and one at 10.5 stops. The TIME column of the log
  // shows processor time, so the two can differ.
  const double limit = task->dparval[KRV_DPAR_OPTIMIZER_MAX_TIME];
  if (limit > 0.0 && KRV_reqwalltime(task) > limit) return HOOK_TIME;
  return KRV_checkctrlc(task);
}
