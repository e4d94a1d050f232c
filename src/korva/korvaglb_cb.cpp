/* Callbacks of a branch-and-bound run: the library's figures become the
 * task's information items, the progress callback drives the
 * mixed-integer log and the host's progress function, and can stop the
 * search.  A new integer solution counts once, whichever callback sees it
 * first: it counts when none was counted yet or when its objective differs
 * from the one stored (a NaN compares equal here). */
#include "korva/korvaglb.h"
#include "korva/korvalog.h"

namespace {

bool differs(double a, double b) { return a < b || a > b; }

template <typename T> bool readitem(const globalcb *cb, void *model, int item, T *value) {
  auto info = glbproc<decltype(&LSgetMIPCallbackInfo)>(cb->lib, GLOBALLIB_GETMIPCALLBACKINFO);
  return info(model, item, value) == 0;
}

/* Counts an integer solution of objective obj unless it is the stored one;
 * true when counted. */
bool countsolution(krvtask *task, double obj) {
  int32_t &count = task->iinf[KRV_IINF_MIO_NUM_INT_SOLUTIONS];
  double &stored = task->dinf[KRV_DINF_MIO_OBJ_INT];
  if (count > 0 && !differs(obj, stored)) return false;
  ++count;
  stored = obj;
  return true;
}

/* Items 5, 6 and 9; a read that fails leaves its item as it is. */
void readcounters(const globalcb *cb, void *model) {
  krvtask *task = cb->task;
  double bound;
  int branches, relaxs;
  if (readitem(cb, model, GLB_ITEM_OBJBOUND, &bound)) task->dinf[KRV_DINF_MIO_OBJ_BOUND] = bound;
  if (readitem(cb, model, GLB_ITEM_BRANCHES, &branches))
    task->iinf[KRV_IINF_MIO_NUM_BRANCH] = branches;
  if (readitem(cb, model, GLB_ITEM_RELAXS, &relaxs)) task->iinf[KRV_IINF_MIO_NUM_RELAX] = relaxs;
}

}  // namespace

int KRV_globalcallback(void *model, int, void *user) {
  globalcb *cb = static_cast<globalcb *>(user);
  krvtask *task = cb->task;
  bool counted = false;
  int hasint = 0, newint = 0;
  double obj;
  if (readitem(cb, model, GLB_ITEM_HASINT, &hasint) && (hasint == 1 || hasint == 2) &&
      readitem(cb, model, GLB_ITEM_OBJINT, &obj))
    counted = countsolution(task, obj);
  if (!readitem(cb, model, GLB_ITEM_NEWINT, &newint)) newint = 0;
  readcounters(cb, model);
  const int event = counted && newint == 1 ? KRV_CALLBACK_NEW_INT_MIO : KRV_CALLBACK_IM_MIO;
  const int r = KRV_miolog(task, cb->cputime, cb->walltime, event, &cb->lastrelax);
  if (r == 0) return 0;
  cb->stopres = r;
  return -1;
}

int KRV_globalmipcallback(void *model, void *user, double obj, void *) {
  globalcb *cb = static_cast<globalcb *>(user);
  countsolution(cb->task, obj);
  readcounters(cb, model);
  return 0;
}
