/* System layer of the interface: file handles over plain or gzip streams,
 * the break check, and the thread count around a run.
 *
 * A file handle reads or writes either a standard I/O stream or a gzip
 * stream; block reads and writes (and the strings built on them) work on
 * gzip streams only.  A string in a block stream is a 32-bit signed length,
 * little-endian, followed by that many characters without a terminator.
 *
 * The block operations share an error variable: each one does nothing when
 * *err is already nonzero, so a caller tests a run of writes or reads once,
 * at the end. */
#ifndef KORVA_KORVA_KORVASYS_H
#define KORVA_KORVA_KORVASYS_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "korva/korva_int.h"

/* Longest string length that a block stream may announce (2^30). */
constexpr int32_t KRV_MAXFILESTR = 1 << 30;

/* An open file.  Exactly one stream is set on a handle that opened; a
 * handle whose open failed has neither and still has to be closed. */
struct sysfile {
  krvtask *task; /* task that opened the file; its environment's manager owns the handle */
  FILE *fp;      /* plain stream, or NULL */
  gzFile gz;     /* gzip stream, or NULL */
  int32_t writing; /* 1 when opened for writing: a failed close then lost data */
};

/* Opens path for reading (read nonzero) or writing, as text or binary.
 * level < 0: a plain stream; level >= 0: a gzip stream at compression level
 * min(level, 9).  *file: out, the handle (NULL only when it could not be
 * allocated).  0; 1051 (no handle); 1052 when the stream cannot be opened
 * (not echoed; *file is then a handle without a stream); 1061 for a NULL
 * task. */
int KRV_fopen(krvtask *task, const char *path, int text, int read, int level, sysfile **file);
/* Reads one line of at most maxlen-1 characters with its newline into
 * buf[maxlen], terminated.  0, or 1053 at the end of the file, on a read
 * error, or on a handle without a stream. */
int KRV_fgets(sysfile *file, int maxlen, char *buf);
/* 1 when a read on the handle failed (a damaged or cut gzip stream, an I/O
 * error), 0 when the reads so far went well or only met the end of the
 * file. */
int KRV_freaderror(sysfile *file);
/* Writes text.  0, or 1054 when the stream refuses it. */
int KRV_fputs(sysfile *file, const char *text);
/* Block write and read of size*count bytes of data on a gzip stream; unless
 * *err is set: *err = 0 when exactly that many bytes moved, else 1054
 * (write) or 1053 (read).  A plain handle moves nothing and fails. */
void KRV_fwrite(sysfile *file, const void *data, size_t size, size_t count, int *err);
void KRV_fread(sysfile *file, void *data, size_t size, size_t count, int *err);
/* Unless *err is set: writes the length of str (NULL counts as "") and then
 * its characters; *err as KRV_fwrite. */
void KRV_fwritestr(sysfile *file, const char *str, int *err);
/* Unless *err is set: reads a string into *buf, a buffer of *capacity bytes
 * from the task's environment (NULL with capacity 0 at first).  A length
 * below 0 or above KRV_MAXFILESTR is a read error, found before anything is
 * allocated or read.  When *capacity < n + 1 the buffer is replaced by one of
 * n + 1 bytes; out of memory: *err = 1051, *capacity = 0, *buf = NULL.  The
 * string read is terminated.  *err: 0, 1051 or 1053. */
void KRV_freadstr(sysfile *file, int *capacity, char **buf, int *err);
/* Closes the stream and frees the handle; *file becomes NULL.  A NULL handle
 * is accepted.  0, or 1054 when the stream fails to close (the last buffered
 * writes did not reach the file). */
int KRV_fclose(sysfile **file);

/* Break check of a run: 0, or 6 when the host's break function (when the
 * environment has one) or else the console break flag reports a break; the
 * break is echoed on the message stream, the task's result becomes 4003 and
 * the console break handling is re-armed.  Nothing is asked while the task's
 * KRV_IPAR_CHECK_CTRL_C is 0. */
int KRV_checkctrlc(krvtask *task);
/* Sets the pool to the task's KRV_IPAR_NUM_PROCESSORS threads (at least 1;
 * a pool only for more than one) and stores the number of threads the run
 * will use in KRV_IINF_NUM_PROCESSORS: 1 when the pool is held by another
 * thread. */
void KRV_setthreads(krvtask *task);
/* Stops the caller's pool when it has more than one thread; answers the
 * thread count afterwards. */
int KRV_resetthreads();

#endif
