/* Response-code texts and the mapping of optimizer termination codes. */
#include <cstring>

#include "korva/korva_int.h"

namespace {

// One response code with its symbolic name, its message and its longer description; rescode_find
// hands out pointers to these rows.
struct rescode_row {
  int code;
  const char *name;
  const char *msg;
  const char *desc;
};

// The macro makes the code and its name text from the same token, so the two cannot drift apart.
constexpr rescode_row rescode_tab[] = {
#define KRV_RESCODE(name, msg, desc) {name, #name, msg, desc},
#include "korva/korvadef_restab.inc"
};
constexpr int rescode_num = sizeof rescode_tab / sizeof rescode_tab[0];

// Strict increase also rules out duplicate codes. The binary search in rescode_find depends on
// this order.
constexpr bool rescode_sorted() {
  for (int i = 1; i < rescode_num; ++i)
    if (rescode_tab[i - 1].code >= rescode_tab[i].code) return false;
  return true;
}
static_assert(rescode_sorted(), "response codes must be listed in increasing order");

// Halves the range [lo, hi] until the code is met; a code that is not listed empties the range and
// gives null.
const rescode_row *rescode_find(int code) {
  int lo = 0, hi = rescode_num - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (rescode_tab[mid].code == code) return &rescode_tab[mid];
    if (rescode_tab[mid].code < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

/* Copies text bounded by the interface buffer length, zero-filling the rest. */
void copy_bounded(char *dst, const char *text) {
  // strncpy writes the full KRV_MAX_STR_LEN bytes even for a short text, so the caller's buffer
  // must be that long. A longer text is cut by the terminator below.
  strncpy(dst, text, KRV_MAX_STR_LEN);
  dst[KRV_MAX_STR_LEN - 1] = '\0';
}

}  // namespace

// An unlisted code still returns KRV_RES_OK, with a fallback text in buf.
int KRV_codemsg(int code, char *buf) {
  if (!buf) return KRV_RES_OK;
  const rescode_row *r = rescode_find(code);
  copy_bounded(buf, r ? r->msg : "No message for this code.");
  return KRV_RES_OK;
}

int KRV_getcodedisc(int code, char *symname, char *description) {
  const rescode_row *r = rescode_find(code);
  if (symname) copy_bounded(symname, r ? r->name : "");
  if (description) copy_bounded(description, r ? r->desc : "No description for this code.");
  return KRV_RES_OK;
}

// Only code 6 looks at the task, where a response code already stored takes precedence over the
// plain user break.
int KRV_optrestocode(krvtask *task, int trmcode) {
  switch (trmcode) {
    case 0: return KRV_RES_OK;
    case 1: return KRV_RES_ERR_SPACE;
    case 4: return KRV_RES_TRM_MAX_ITERATIONS;
    case 5: return KRV_RES_TRM_MAX_TIME;
    /* a stop without a break test (the slot still clear) is a break all the same */
    case 6: return !task ? KRV_RES_ERR_UNKNOWN
                   : task->rescode ? task->rescode : KRV_RES_TRM_USER_BREAK;
    case 7: return KRV_RES_TRM_USER_CALLBACK;
    case 8: return KRV_RES_TRM_STALL;
    case 11: return KRV_RES_ERR_USER_NLO_FUNC;
    case 17: return KRV_RES_TRM_OBJECTIVE_RANGE;
    case 18: return KRV_RES_ERR_INV_PROBLEM;
    case 20:
    case 21: return KRV_RES_ERR_BASIS;
    case 23: return KRV_RES_ERR_INTERNAL;
    default: return KRV_RES_ERR_UNKNOWN;
  }
}
