/*
 * Wraps a host allocation and release function in a manager record through which blocks are
 * obtained and returned. memman_make builds the record and its debug part, and memman_delete takes
 * both down. The typed and counted entries end in memman_alloc, which holds the zero-size and
 * NULL-manager rules. Logging goes through the file held in the debug part.
 */
#include "cpub/memman.h"

#include <cstdlib>
#include <cstring>

memman *memman_make(memman_allocfunc allocf, memman_freefunc freef) {
  memman *mm = static_cast<memman *>(allocf(sizeof(memman)));
  if (!mm) return nullptr;
  memset(mm, 0, sizeof(*mm));
  // The debug part is a second host block; if it fails, the first must be returned here because no
  // manager exists yet to own it.
  mm->debug = static_cast<memman_debug *>(allocf(sizeof(memman_debug)));
  if (!mm->debug) {
    freef(mm);
    return nullptr;
  }
  memset(mm->debug, 0, sizeof(*mm->debug));
  mm->debug->w2 = -1;
  strcpy(mm->beginguard, "begin");
  strcpy(mm->endguard, "end");
  mm->allocf = allocf;
  mm->freef = freef;
  return mm;
}

void memman_chkguard(memman *mm) {
  /* A corrupt manager cannot be reported through itself: end quietly. */
  if (!mm) exit(1);
  if (strcmp(mm->beginguard, "begin") != 0) exit(1);
}

void memman_delete(memman **pmm) {
  if (!pmm || !*pmm) return;
  memman *mm = *pmm;
  memman_chkguard(mm);
  // The order matters: the log file is reached through debug, and debug through mm, so each goes
  // before its holder.
  memman_closelog(mm);
  memman_freefunc freef = mm->freef;
  freef(mm->debug);
  freef(mm);
  *pmm = nullptr;
}

void *memman_alloc(memman *mm, size_t bytes, int clear) {
  if (!mm) {
    printf("memman_alloc: mman==NULL\n");
    fflush(stdout);
    exit(-1);
  }
  // NULL therefore means either a zero size or a failed allocation; callers who must tell them
  // apart check the size.
  if (bytes == 0) return nullptr;
  void *p = mm->allocf(bytes);
  if (p && clear) memset(p, 0, bytes);
  return p;
}

void *memman_malloc(memman *mm, size_t bytes) { return memman_alloc(mm, bytes, 0); }

void *memman_calloc(memman *mm, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    // The zero size is harmless, since memman_alloc tests the manager first and ends the process
    // there.
    if (!mm) return memman_alloc(mm, 0, 1); /* same NULL-manager report */
    return nullptr;
  }
  return memman_alloc(mm, bytes, 1);
}

void *memman_realloc(memman *mm, void *old, size_t oldbytes, size_t newbytes) {
  void *p = memman_alloc(mm, newbytes, 0);
  if (p && old) {
    // Copies the smaller size, so oldbytes must not exceed the real size of old. Growing from 8 to
    // 32 bytes copies 8 and leaves 24 uninitialised.
    memcpy(p, old, oldbytes < newbytes ? oldbytes : newbytes);
    memman_free(mm, old);
  }
  return p;
}

void memman_free(memman *mm, void *block) {
  if (!mm) {
    printf("mmean==free");
    fflush(stdout);
    return; /* nothing to release through; the block is lost */
  }
  mm->freef(block);
}

void memman_chkblock(memman *, void *) {}
void memman_debuginit(memman *, int) {}

void memman_putcallback(memman *mm, memman_msgfunc func, void *handle) {
  if (!mm) return;
  mm->msgfunc = func;
  mm->msghandle = handle;
}

void memman_putauxcallback(memman *mm, memman_auxfunc func, void *handle) {
  if (!mm) return;
  mm->auxfunc = func;
  mm->auxhandle = handle;
}

void memman_openlog(memman *mm, const char *filename) {
  memman_closelog(mm);
  // If fopen fails, logfile is NULL and memman_log drops its text silently.
  mm->debug->logfile = fopen(filename, "wt");
}

void memman_closelog(memman *mm) {
  if (mm->debug && mm->debug->logfile) {
    fclose(mm->debug->logfile);
    mm->debug->logfile = nullptr;
  }
}

void memman_log(memman *mm, const char *text) {
  if (mm && mm->debug && mm->debug->logfile) fputs(text, mm->debug->logfile);
}
