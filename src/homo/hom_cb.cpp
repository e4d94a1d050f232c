#include "homo/homo.h"

int hs_kktbreak(void *handle) {
  homcb *cb = static_cast<homcb *>(handle);
  const int r = cb->cbfunc ? cb->cbfunc(cb->cbhandle, nullptr) : 0;
  /* the factor may poll again before it returns; a later 0 must not hide
   * the answer that stopped it */
  if (r != 0 && cb->lastbreak == 0) cb->lastbreak = r;
  return r;
}
