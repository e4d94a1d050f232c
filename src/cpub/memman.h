/* Memory manager: the one allocator of the library.
 *
 * Every block of an environment, its tasks and its optimizer runs is taken
 * from and given back to the environment's manager, which forwards to the
 * host's allocation and release functions.  The manager keeps no list of
 * its blocks; blocks belong to whoever allocated them. */
#ifndef KORVA_CPUB_MEMMAN_H
#define KORVA_CPUB_MEMMAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef void *(*memman_allocfunc)(size_t bytes);
typedef void (*memman_freefunc)(void *block);
/* Message callback pair installed by the owner; no manager operation calls it. */
typedef int (*memman_msgfunc)(void *handle, const char *where, int32_t line,
                              const char *msg, int32_t code);
typedef void (*memman_auxfunc)(void *handle);

struct memman_debug {
  int32_t w0;       /* 0 */
  FILE *logfile;    /* log file opened by memman_openlog, or NULL */
  int32_t w2;       /* -1 */
  int32_t w3;       /* 0 */
  void *blocklist;  /* NULL */
  int32_t w5;       /* 0 */
};

struct memman {
  char beginguard[12];       /* "begin" */
  memman_allocfunc allocf;   /* host allocation */
  memman_freefunc freef;     /* host release */
  void *msghandle;
  memman_msgfunc msgfunc;
  void *auxhandle;
  memman_auxfunc auxfunc;
  memman_debug *debug;       /* owned */
  char endguard[12];         /* "end" */
};

/* Returns NULL when either allocation fails. */
memman *memman_make(memman_allocfunc allocf, memman_freefunc freef);
/* Checks the guard, closes the log, releases the manager; *mm becomes NULL. */
void memman_delete(memman **mm);

/* Allocation entries.  Sizes are computed in 64 bits: a zero size and an
 * overflowing count*size both give NULL without calling the host. */
void *memman_alloc(memman *mm, size_t bytes, int clear);
void *memman_malloc(memman *mm, size_t bytes);
void *memman_calloc(memman *mm, size_t count, size_t size);
/* New block of newbytes (not cleared); copies min(old,new) bytes and frees
 * the old block on success.  NULL (old block untouched) on failure or 0. */
void *memman_realloc(memman *mm, void *old, size_t oldbytes, size_t newbytes);
void memman_free(memman *mm, void *block);

/* Typed helpers: count elements of T. */
template <typename T> inline T *memman_allocn(memman *mm, size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T *>(memman_malloc(mm, count * sizeof(T)));
}
template <typename T> inline T *memman_callocn(memman *mm, size_t count) {
  return static_cast<T *>(memman_calloc(mm, count, sizeof(T)));
}
/* n zeroed elements of T in *p (NULL for n <= 0); false when n > 0 and the
 * allocation failed. */
template <typename T> inline bool memman_alloc0(memman *mm, T **p, int64_t n) {
  *p = n > 0 ? memman_callocn<T>(mm, (size_t)n) : nullptr;
  return n <= 0 || *p != nullptr;
}
/* Frees *p through mm and sets it to NULL. */
template <typename T> inline void memman_freep(memman *mm, T **p) {
  if (*p) memman_free(mm, static_cast<void *>(*p));
  *p = nullptr;
}

void memman_chkguard(memman *mm);
void memman_chkblock(memman *mm, void *block);
void memman_debuginit(memman *mm, int flag);
void memman_putcallback(memman *mm, memman_msgfunc func, void *handle);
void memman_putauxcallback(memman *mm, memman_auxfunc func, void *handle);
void memman_openlog(memman *mm, const char *filename);
void memman_closelog(memman *mm);
void memman_log(memman *mm, const char *text);

#endif
