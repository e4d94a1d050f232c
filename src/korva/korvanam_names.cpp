/* Names of variables, constraints, cones, the objective and the task, and
 * the name maps that find items by name. */
#include <cstring>

#include "korva/korva_int.h"
#include "misc/hashtabl.h"

namespace {

// Indexed by the kind, so the texts must stand in the order of the KRV_PI_ constants. They serve
// only the duplicate-name messages.
const char *const kind_text[KRV_PI_MAX] = {"KRV_PI_VAR", "KRV_PI_CON", "KRV_PI_CONE"};

/* Count and capacity of a kind; false for an unknown kind. */
bool kind_sizes(const krvtask *task, int kind, int32_t *count, int32_t *cap) {
  switch (kind) {
    case KRV_PI_VAR: *count = task->numvar; *cap = task->maxnumvar; return true;
    case KRV_PI_CON: *count = task->numcon; *cap = task->maxnumcon; return true;
    case KRV_PI_CONE: *count = task->numcone; *cap = task->maxnumcone; return true;
    default: return false;
  }
}

/* Copies name to a host buffer of maxlen characters (see KRV_getname). */
int copy_out(krvtask *task, const char *name, int maxlen, int *len, char *buf) {
  const int n = (int)strlen(name);
  // The full length is reported even when the copy is cut or no buffer is given. A host can thus
  // ask with a null buffer first and then provide len + 1 characters.
  if (len) *len = n;
  if (!buf) return KRV_RES_OK;
  // maxlen counts the closing zero: "abcd" with maxlen 4 is stored as "abc" with a warning, and
  // needs maxlen 5 to fit. With maxlen 0 or less the buffer is not touched.
  if (n >= maxlen) {
    if (maxlen > 0) {
      memcpy(buf, name, (size_t)maxlen - 1);
      buf[maxlen - 1] = '\0';
    }
    KRV_echocodetask(task, KRV_RES_WRN_NAME_MAX_LEN, n, maxlen);
    return KRV_RES_WRN_NAME_MAX_LEN;
  }
  memcpy(buf, name, (size_t)n + 1);
  return KRV_RES_OK;
}

}  // namespace

const char *KRV_nameof(const krvtask *task, int whichitem, int i) {
  // Without a buffer or an offset array every item counts as unnamed, so callers get an empty
  // string and never a null pointer.
  if (!task->namebuf || !task->nameidx[whichitem]) return "";
  // The result points into the shared name buffer, where KRV_putname may overwrite it, so it must
  // not be kept across a change of names.
  return task->namebuf + task->nameidx[whichitem][i];
}

int KRV_dropnamemap(krvtask *task, int whichitem) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (whichitem < 0 || whichitem >= KRV_PI_MAX) {
    KRV_echocodetask(task, KRV_RES_ERR_INV_NAME_ITEM, whichitem);
    return KRV_RES_ERR_INV_NAME_ITEM;
  }
  // Only the map goes; the names stay in the buffer. The next KRV_putname or KRV_getnameindex
  // builds the map again from them.
  hashtabl_free(&task->namemaps[whichitem]);
  return KRV_RES_OK;
}

int KRV_makenamemap(krvtask *task, int whichitem) {
  int r = KRV_checktask(task);
  if (r) return r;
  int32_t count, cap;
  if (!kind_sizes(task, whichitem, &count, &cap)) {
    KRV_echocodetask(task, KRV_RES_ERR_INV_NAME_ITEM, whichitem);
    return KRV_RES_ERR_INV_NAME_ITEM;
  }
  hashtabl_free(&task->namemaps[whichitem]);
  // The table is sized by the capacity of the kind, not by its present count, so items added later
  // within that capacity find room. It holds item numbers and reads the texts through the offsets
  // and the buffer passed to each call.
  hashtabl *map = hashtabl_make(task->env->mm, task->errhdl, hashtabl_size(cap), cap);
  if (!map) return KRV_RES_ERR_SPACE;
  const int32_t *offsets = task->nameidx[whichitem];
  for (int32_t i = 0; i < count; ++i) {
    // Unnamed items stay out of the map; otherwise the second one would be refused as a duplicate.
    if (!task->namebuf[offsets[i]]) continue;
    if (!hashtabl_insert(map, offsets, task->namebuf, i)) {
      /* names stored without the map's check may repeat */
      KRV_echocodetask(task, KRV_RES_ERR_DUP_NAME, task->namebuf + offsets[i],
                       kind_text[whichitem]);
      // The map is attached to the task only when complete, so a failure leaves the kind without a
      // map, not with a partial one.
      hashtabl_free(&map);
      return KRV_RES_ERR_DUP_NAME;
    }
  }
  task->namemaps[whichitem] = map;
  return KRV_RES_OK;
}

int KRV_namespcneed(krvtask *task, int *bytes) {
  int r = KRV_checktask(task);
  if (r) return r;
  int64_t sum = 0, empty = 0, items = 0, spare = 0;
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) {
    int32_t count, cap;
    kind_sizes(task, kind, &count, &cap);
    spare += cap - count;
    items += count;
    for (int32_t i = 0; i < count; ++i) {
      size_t len = strlen(KRV_nameof(task, kind, i));
      sum += (int64_t)len;
      empty += len == 0;
    }
  }
  // Every item that may still need a name counts: the free slots up to the capacity and the
  // present items whose name is empty.
  const int64_t unnamed = spare + empty;
  // Rounds up and cannot divide by zero. Three items with 21 characters in all give (21 + 3) / 4 =
  // 6; without items the result is 0.
  const int64_t avg = (sum + items) / (items + 1); /* ceil(sum / (items + 1)) */
  // At least 17 bytes are planned per unnamed item, more if the present names are longer on
  // average: 10 unnamed items need 170 bytes at an average of 6, and 200 at an average of 20.
  int64_t need = 17 * unnamed;
  if (avg * unnamed > need) need = avg * unnamed;
  *bytes = need > INT32_MAX ? INT32_MAX : (int)need;
  return KRV_RES_OK;
}

int KRV_putname(KRVenv_t env, KRVtask_t task, int whichitem, int i, const char *name) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = KRV_chkindex(task, "i", whichitem, i);
  if (r) return r;
  if (!name) name = "";
  // The map is needed for the duplicate test below, so a kind whose map cannot be built does not
  // accept a new name.
  if (!task->namemaps[whichitem]) {
    r = KRV_makenamemap(task, whichitem);
    if (r) return r;
  }
  hashtabl *map = task->namemaps[whichitem];
  int32_t *offsets = task->nameidx[whichitem];
  const int32_t L = (int32_t)strlen(name);
  /* a refused name leaves the item's old name in place */
  int32_t other;
  // The search runs before anything is changed. An empty name is not looked up, since any number
  // of items may be unnamed.
  if (L > 0 && hashtabl_find(map, offsets, task->namebuf, name, &other)) {
    if (other == i) return KRV_RES_OK;
    KRV_echocodetask(task, KRV_RES_ERR_DUP_NAME, name, kind_text[whichitem]);
    return KRV_RES_ERR_DUP_NAME;
  }
  const char *old = task->namebuf + offsets[i];
  const int32_t oldlen = (int32_t)strlen(old);
  // Only a name longer than the old one needs fresh space, its length plus the closing zero. Going
  // from 3 to 5 characters takes 6 bytes of the surplus.
  if (L > oldlen && L + 1 > task->namesurp) {
    int need;
    KRV_namespcneed(task, &need);
    // Asks for the estimated need of all unnamed items on top of this name, so that a series of
    // new names does not grow the buffer each time.
    const int64_t grow = (int64_t)need + L + 1;
    r = KRV_chgnamespc(task, 1, grow > INT32_MAX ? INT32_MAX : (int32_t)grow);
    if (r) return r;
    // Stops here if the growth did not give enough room; otherwise the call below would repeat
    // without end.
    if (task->namesurp < L + 1)
      SYS_FATAL(task->errhdl, "lname: %d namesurp: %d\n", (int)L, (int)task->namesurp);
    // Starts over because the growth may have moved the buffer, which would leave old and offsets
    // pointing to the former place. The surplus now suffices, so the second pass does not come
    // back here.
    return KRV_putname(env, task, whichitem, i, name);
  }
  // The entry must be removed while the old text is still in the buffer, because the map finds the
  // item by that text.
  if (oldlen > 0 && !hashtabl_remove(map, offsets, task->namebuf, i))
    SYS_FATAL(task->errhdl, "Name did not exists");
  if (L == 0) {
    // Offset 0 stands for the empty name, so the start of the buffer has to hold a zero byte. The
    // bytes of the old name are not returned to the surplus.
    offsets[i] = 0;
    return KRV_RES_OK;
  }
  if (L <= oldlen) {
    // The room of a name is known only from its text. After "flow12" is replaced by "flow", the
    // place counts as 4 characters, and a later name of 5 goes to the end of the buffer.
    memcpy(task->namebuf + offsets[i], name, (size_t)L + 1);
  } else {
    // The free part lies at the end of the buffer. With a size of 100 and a surplus of 30, a name
    // of 5 characters goes to offset 70 and leaves a surplus of 24.
    const int32_t pos = task->namebufsize - task->namesurp;
    memcpy(task->namebuf + pos, name, (size_t)L + 1);
    offsets[i] = pos;
    task->namesurp -= L + 1;
  }
  // Text and offset must both be in place before this call, since the map reads the name through
  // them. If the insertion fails the item ends up unnamed.
  if (!hashtabl_insert(map, offsets, task->namebuf, i)) {
    KRV_echocodetask(task, KRV_RES_ERR_DUP_NAME, name, kind_text[whichitem]);
    offsets[i] = 0;
    return KRV_RES_ERR_DUP_NAME;
  }
  if (task->namesurp < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_INTERNAL, "KRV_putname: namesurp");
    return KRV_RES_ERR_INTERNAL;
  }
  return KRV_RES_OK;
}

int KRV_putobjname(KRVenv_t env, KRVtask_t task, const char *objname) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (!objname) objname = "";
  const int32_t L = (int32_t)strlen(objname);
  // Every call appends a new copy, even for a shorter or empty name, so it always uses L + 1 bytes
  // of the surplus.
  if (task->namesurp < L + 1) {
    r = KRV_chgnamespc(task, 1, L + 1);
    if (r) return r;
  }
  const int32_t pos = task->namebufsize - task->namesurp;
  memcpy(task->namebuf + pos, objname, (size_t)L + 1);
  // An offset stays valid when the buffer is moved, where a pointer would not.
  task->objname = pos;
  task->namesurp -= L + 1;
  return KRV_RES_OK;
}

int KRV_puttaskname(KRVenv_t env, KRVtask_t task, const char *taskname) {
  int r = KRV_checktask(task);
  if (r) return r;
  char *copy = nullptr;
  if (taskname && taskname[0]) {
    // The task name has its own allocation outside the name buffer. The copy is made before the
    // old one is freed, so running out of memory keeps the old name, and the task's own name may
    // be passed in.
    copy = KRV_strdup(task->env, taskname);
    if (!copy) return KRV_RES_ERR_SPACE;
  }
  memman_freep(task->env->mm, &task->taskname);
  task->taskname = copy;
  return KRV_RES_OK;
}

int KRV_getnameindex(KRVenv_t env, KRVtask_t task, int whichitem, const char *name, int *asgn,
                     int *index) {
  int r = KRV_checktask(task);
  if (r) return r;
  int32_t count, cap;
  if (!kind_sizes(task, whichitem, &count, &cap)) {
    KRV_echocodetask(task, KRV_RES_ERR_INV_NAME_ITEM, whichitem);
    if (asgn) *asgn = 0;
    return KRV_RES_ERR_INV_NAME_ITEM;
  }
  if (asgn) *asgn = 0;
  // The preset answer for a name that is not found: the capacity, which no item can have as its
  // index. Not finding a name is no error, so the host has to look at asgn.
  if (index) *index = cap;
  if (!name || !name[0]) {
    KRV_echocodetask(task, KRV_RES_ERR_NULL_NAME);
    return KRV_RES_ERR_NULL_NAME;
  }
  // The return code is dropped on purpose of the fallback: if the map cannot be built, for example
  // because names repeat, the scan below still answers.
  if (!task->namemaps[whichitem]) KRV_makenamemap(task, whichitem);
  int32_t found = -1;
  if (task->namemaps[whichitem]) {
    hashtabl_find(task->namemaps[whichitem], task->nameidx[whichitem], task->namebuf, name,
                  &found);
  } else {
    // Compares the texts one by one and stops at the first match, so among repeated names the
    // lowest index wins.
    for (int32_t i = 0; i < cap && found < 0; ++i)
      if (strcmp(KRV_nameof(task, whichitem, i), name) == 0) found = i;
  }
  if (found >= 0) {
    if (asgn) *asgn = 1;
    if (index) *index = found;
  }
  return KRV_RES_OK;
}

int KRV_getname(KRVenv_t env, KRVtask_t task, int whichitem, int i, int maxlen, int *len,
                char *name) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = KRV_chkindex(task, "i", whichitem, i);
  if (r) return r;
  return copy_out(task, KRV_nameof(task, whichitem, i), maxlen, len, name);
}

int KRV_getobjname(KRVenv_t env, KRVtask_t task, int maxlen, int *len, char *objname) {
  int r = KRV_checktask(task);
  if (r) return r;
  return copy_out(task, task->namebuf ? task->namebuf + task->objname : "", maxlen, len,
                  objname);
}

int KRV_gettaskname(KRVenv_t env, KRVtask_t task, int maxlen, int *len, char *taskname) {
  int r = KRV_checktask(task);
  if (r) return r;
  return copy_out(task, task->taskname ? task->taskname : "", maxlen, len, taskname);
}

int KRV_getmaxnamelen(KRVenv_t env, KRVtask_t task, int *maxlen) {
  int r = KRV_checktask(task);
  if (r) return r;
  // The objective's name counts along with those of the items, but the task name does not. The
  // result leaves out the closing zero, so a buffer for KRV_getname needs one character more.
  size_t longest = task->namebuf ? strlen(task->namebuf + task->objname) : 0;
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) {
    int32_t count, cap;
    kind_sizes(task, kind, &count, &cap);
    for (int32_t i = 0; i < count; ++i) {
      size_t len = strlen(KRV_nameof(task, kind, i));
      if (len > longest) longest = len;
    }
  }
  if (maxlen) *maxlen = (int)longest;
  return KRV_RES_OK;
}
