/* Fixed blocks of the optimizer log. */
#include "korva/korvalog.h"

namespace {

// Ends the header and presolve blocks, so that their text does not wait in a buffer while the
// optimizer works.
void flushboth(krvtask *task) {
  KRV_flushstream(task, KRV_STREAM_MSG);
  KRV_flushstream(task, KRV_STREAM_LOG);
}

// The width of 12 only pads: a longer value, such as a long problem name, is printed in full and
// makes the line longer.
void textline(krvtask *task, const char *group, const char *label, const char *value) {
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %*s\n", -10, group, -22, label, -12, value);
}

}  // namespace

void KRV_printoptheader(krvtask *task) {
  krvenv *env = task->env;
  // The return codes of the getters below are not looked at, so these zeros are what gets printed
  // if one of them fails without storing a value.
  int l1 = 0, l2 = 0, probtype = 0;
  KRV_getintparam(env, task, KRV_IPAR_CACHE_SIZE_L1, &l1);
  KRV_getintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, &l2);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %*d  %*s : %*d\n", -10, "Computer", -22,
               "L1 cache size (kb)", -12, l1, -22, "L2 cache size (kb)", -12, l2);
  // KRV_puttaskname stores a null pointer for an empty name, and a null pointer must not reach a
  // %s.
  textline(task, "KORVA", "problem name", task->taskname ? task->taskname : "");
  textline(task, "KORVA", "objective sense", KRV_objsign(task) < 0.0 ? "max" : "min");
  // KRV_probtypetostr is given no length, so the buffer needs the full KRV_MAX_STR_LEN characters.
  char type[KRV_MAX_STR_LEN];
  KRV_getprobtype(env, task, &probtype);
  KRV_probtypetostr(env, probtype, type);
  textline(task, "KORVA", "problem type", type);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d  %*s : %*d\n", -10, "KORVA", -22,
               "constraints", -12, task->numcon, -22, "variables", -12, task->numvar);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d\n", -10, "KORVA", -22, "num int. var.",
               -12, task->numintvar);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d\n", -10, "KORVA", -22, "processors", -12,
               task->iinf[KRV_IINF_NUM_PROCESSORS]);
  flushboth(task);
}

// Three calls build one line, and only the last ends it; nothing else may be sent to the message
// stream in between. itertable calls this right after it sets the header flag, hence once per
// table.
void KRV_printsolvedform(krvtask *task, int dual) {
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : ", -10, "Optimizer", -22, "solved problem");
  KRV_echotask(task, KRV_STREAM_MSG, "%*s", -12, dual ? "the dual" : "the primal");
  KRV_echotask(task, KRV_STREAM_MSG, "\n");
}

// Reads only what presolve has left in istat and dstat, so it belongs after the end of presolve,
// where event 17 calls it.
void KRV_printprsinf(krvtask *task) {
  const int32_t *is = task->istat;
  const double *ds = task->dstat;
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*.2f\n", -10, "Presolve", -22, "time", -12,
               ds[KRV_DSTAT_PRSLV_CPUTIME]);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d  %*s : %-*.2f\n", -10, "Eliminator",
               -22, "tries", -12, is[KRV_ISTAT_PRSLV_ELINUMTRIES], -22, "time", -12,
               ds[KRV_DSTAT_PRSLV_ELICPUTIME]);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d\n", -10, "Eliminator", -22, "elim's",
               -12, is[KRV_ISTAT_PRSLV_ELINUM]);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d  %*s : %-*.2f\n", -10, "Lin. dep.", -22,
               "tries", -12, is[KRV_ISTAT_PRSLV_LDPNUMTRIES], -22, "time", -12,
               ds[KRV_DSTAT_PRSLV_LDPCPUTIME]);
  KRV_echotask(task, KRV_STREAM_MSG, "%*s - %*s : %-*d\n", -10, "Lin. dep.", -22, "number", -12,
               is[KRV_ISTAT_PRSLV_LDPNUM]);
  // The caller's "Presolve finished." line comes after this flush and is not covered by it.
  flushboth(task);
}
