#include "homo/homo.h"

int hs_kktbreak(void *handle) {
  homcb *cb = static_cast<homcb *>(handle);
  const int r = cb->cbfunc ? cb->cbfunc(cb->cbhandle, nullptr) : 0;
  cb->lastbreak = r;
  return r;
}
