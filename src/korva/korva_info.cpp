/* Information items of a task, by index and by name. */
#include <cstring>

#include "korva/korva_int.h"

namespace {

/* Item names by index, each table ended by NULL. */
const char *const dinf_names[] = {
#define KRV_DINFDEF(name) #name,
#include "korva/korvadef_partab.inc"
    nullptr};
// The position of a KRV_IINFDEF row in the table is the item's index, so the rows must stand in
// the order of the KRV_IINF_ constants.
const char *const iinf_names[] = {
#define KRV_IINFDEF(name) #name,
#include "korva/korvadef_partab.inc"
    nullptr};
// The extra 1 is the closing null. A row added without raising the maximum stops the build, but
// two rows in the wrong order would pass.
static_assert(sizeof dinf_names / sizeof dinf_names[0] == KRV_DINF_MAX + 1, "18 double items");
static_assert(sizeof iinf_names / sizeof iinf_names[0] == KRV_IINF_MAX + 1, "21 integer items");

/* Index of name in a table, or -1. */
int inf_find(const char *const *names, const char *name) {
  if (!name) return -1;
  // The match is exact, including case, and the scan relies on the closing null to stop.
  for (int i = 0; names[i]; ++i)
    if (strcmp(names[i], name) == 0) return i;
  return -1;
}

}  // namespace

int KRV_getdouinf(KRVenv_t env, KRVtask_t task, int whichdinf, double *dvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (whichdinf < 0 || whichdinf >= KRV_DINF_MAX) {
    KRV_echocodetask(task, KRV_RES_ERR_INF_DOU_INDEX, whichdinf);
    return KRV_RES_ERR_INF_DOU_INDEX;
  }
  // A null dvalue is allowed and leaves just the check of the index.
  if (dvalue) *dvalue = task->dinf[whichdinf];
  return KRV_RES_OK;
}

int KRV_getintinf(KRVenv_t env, KRVtask_t task, int whichiinf, int *ivalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (whichiinf < 0 || whichiinf >= KRV_IINF_MAX) {
    KRV_echocodetask(task, KRV_RES_ERR_INF_INT_INDEX, whichiinf);
    return KRV_RES_ERR_INF_INT_INDEX;
  }
  if (ivalue) *ivalue = task->iinf[whichiinf];
  return KRV_RES_OK;
}

int KRV_getnadouinf(KRVenv_t env, KRVtask_t task, const char *infitemname, double *dvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  // The name is turned into an index here, and KRV_getdouinf then reads the value, so both ways of
  // asking share one source.
  int i = inf_find(dinf_names, infitemname);
  if (i < 0) {
    // The message gets an empty string in place of a null name, which inf_find reports as not
    // found.
    KRV_echocodetask(task, KRV_RES_ERR_INF_DOU_NAME, infitemname ? infitemname : "");
    return KRV_RES_ERR_INF_DOU_NAME;
  }
  return KRV_getdouinf(env, task, i, dvalue);
}

int KRV_getnaintinf(KRVenv_t env, KRVtask_t task, const char *infitemname, int *ivalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  int i = inf_find(iinf_names, infitemname);
  if (i < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_INF_INT_NAME, infitemname ? infitemname : "");
    return KRV_RES_ERR_INF_INT_NAME;
  }
  return KRV_getintinf(env, task, i, ivalue);
}

// An unknown name returns its code without a message, unlike in KRV_getnadouinf and
// KRV_getnaintinf; only an unknown inftype is echoed. On any error *infindex stays as it was.
int KRV_getinfindex(KRVenv_t env, KRVtask_t task, int inftype, const char *infname,
                    int *infindex) {
  int r = KRV_checktask(task);
  if (r) return r;
  int i;
  switch (inftype) {
    case KRV_INF_DOU_TYPE:
      i = inf_find(dinf_names, infname);
      if (i < 0) return KRV_RES_ERR_INF_DOU_NAME;
      break;
    case KRV_INF_INT_TYPE:
      i = inf_find(iinf_names, infname);
      if (i < 0) return KRV_RES_ERR_INF_INT_NAME;
      break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_INF_TYPE, inftype);
      return KRV_RES_ERR_INF_TYPE;
  }
  if (infindex) *infindex = i;
  return KRV_RES_OK;
}

int KRV_getinfname(KRVenv_t env, KRVtask_t task, int inftype, int whichinf, char *infname) {
  int r = KRV_checktask(task);
  if (r) return r;
  const char *name;
  switch (inftype) {
    case KRV_INF_DOU_TYPE:
      // The range depends on the type: with 18 double and 21 integer items, index 19 is refused
      // here but names an integer item. The check must come before the table is read, since index
      // 18 would fetch the closing null.
      if (whichinf < 0 || whichinf >= KRV_DINF_MAX) {
        KRV_echocodetask(task, KRV_RES_ERR_INF_DOU_INDEX, whichinf);
        return KRV_RES_ERR_INF_DOU_INDEX;
      }
      name = dinf_names[whichinf];
      break;
    case KRV_INF_INT_TYPE:
      if (whichinf < 0 || whichinf >= KRV_IINF_MAX) {
        KRV_echocodetask(task, KRV_RES_ERR_INF_INT_INDEX, whichinf);
        return KRV_RES_ERR_INF_INT_INDEX;
      }
      name = iinf_names[whichinf];
      break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_INF_TYPE, inftype);
      return KRV_RES_ERR_INF_TYPE;
  }
  if (infname) {
    // The buffer must hold KRV_MAX_STR_LEN bytes even for a short name, because strncpy pads the
    // rest with zeros.
    strncpy(infname, name, KRV_MAX_STR_LEN - 1);
    infname[KRV_MAX_STR_LEN - 1] = '\0';
  }
  return KRV_RES_OK;
}

// The counts are constants of the build; the task serves for the check and the message.
int KRV_getnuminf(KRVenv_t env, KRVtask_t task, int inftype, int *numinf) {
  int r = KRV_checktask(task);
  if (r) return r;
  int n;
  switch (inftype) {
    case KRV_INF_DOU_TYPE: n = KRV_DINF_MAX; break;
    case KRV_INF_INT_TYPE: n = KRV_IINF_MAX; break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_INF_TYPE, inftype);
      return KRV_RES_ERR_INF_TYPE;
  }
  if (numinf) *numinf = n;
  return KRV_RES_OK;
}
