/*
 * Wraps dlopen, dlsym and dlclose in a handle that also keeps the text of a failed load.
 */
#include "cpub/dlman.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "cpub/memman.h"

int dlman_open(memman *mm, const char *name, dlman **ph, char **errtext) {
  if (errtext) *errtext = nullptr;
  dlman *h = static_cast<dlman *>(mm->allocf(sizeof(dlman)));
  *ph = h;
  if (!h) return 2;
  h->mm = mm;
  h->errtext = nullptr;
  h->module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h->module && !strchr(name, '/')) {
    /* the loader's search path knows libraries by their file names */
    char file[512];
    snprintf(file, sizeof file, "lib%s.so", name);
    // Drops the first attempt's message, so the text reported below belongs to the second.
    dlerror();
    h->module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  }
  if (h->module) return 0;
  const char *msg = dlerror();
  if (!msg) msg = "";
  size_t len = strlen(msg) + strlen(name) + 11;
  h->errtext = static_cast<char *>(memman_malloc(mm, len));
  if (h->errtext) snprintf(h->errtext, len, "[%s] %s", name, msg);
  if (errtext) *errtext = h->errtext;
  return 1;
}

void *dlman_getproc(dlman *h, const char *name) {
  if (!h || !h->module) return nullptr;
  return dlsym(h->module, name);
}

void dlman_close(dlman **ph) {
  if (!ph || !*ph) return;
  dlman *h = *ph;
  if (h->module) dlclose(h->module);
  // The error text given out by dlman_open dies here with the handle. Each block goes back through
  // the counterpart of the call that allocated it.
  if (h->errtext) memman_free(h->mm, h->errtext);
  h->mm->freef(h);
  *ph = nullptr;
}
