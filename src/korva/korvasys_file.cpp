/* File handles over plain or gzip streams: lines, blocks and
 * length-prefixed strings. */
#include <climits>
#include <cstring>

#include "korva/korvasys.h"

/* zlib moves at most an int's worth per call; larger blocks go in pieces. */
static constexpr size_t FILE_PIECE = size_t(1) << 30;

int KRV_fopen(krvtask *task, const char *path, int text, int read, int level, sysfile **file) {
  *file = nullptr;
  if (!task) return KRV_RES_ERR_NULL_TASK;
  sysfile *f = memman_callocn<sysfile>(task->env->mm, 1);
  if (!f) return KRV_RES_ERR_SPACE;
  f->task = task;
  f->writing = read ? 0 : 1;
  *file = f;
  if (!path) return KRV_RES_ERR_FILE_OPEN;
  char mode[4] = {read ? 'r' : 'w', text ? 't' : 'b', '\0', '\0'};
  if (level < 0) {
    /* text and binary are the same on this platform; "b" keeps the stream
     * byte-exact wherever they are not */
    const char plain[3] = {mode[0], 'b', '\0'};
    f->fp = fopen(path, plain);
    if (!f->fp) return KRV_RES_ERR_FILE_OPEN;
  } else {
    mode[2] = (char)('0' + (level > 9 ? 9 : level));
    f->gz = gzopen(path, mode);
    if (!f->gz) return KRV_RES_ERR_FILE_OPEN;
  }
  return KRV_RES_OK;
}

int KRV_fgets(sysfile *file, int maxlen, char *buf) {
  if (maxlen < 1) return KRV_RES_ERR_FILE_READ;
  if (file->fp) return fgets(buf, maxlen, file->fp) ? KRV_RES_OK : KRV_RES_ERR_FILE_READ;
  buf[0] = '\0';
  if (file->gz) return gzgets(file->gz, buf, maxlen) ? KRV_RES_OK : KRV_RES_ERR_FILE_READ;
  return KRV_RES_ERR_FILE_READ;
}

int KRV_freaderror(sysfile *file) {
  if (file->fp) return ferror(file->fp) != 0;
  if (!file->gz) return 1;
  int zerr = Z_OK;
  gzerror(file->gz, &zerr);
  return zerr != Z_OK;
}

int KRV_fputs(sysfile *file, const char *text) {
  if (!text) return KRV_RES_OK;
  if (file->fp) return fputs(text, file->fp) == EOF ? KRV_RES_ERR_FILE_WRITE : KRV_RES_OK;
  if (file->gz) return gzputs(file->gz, text) < 0 ? KRV_RES_ERR_FILE_WRITE : KRV_RES_OK;
  return KRV_RES_ERR_FILE_WRITE;
}

/* Bytes of count items of size, or false when the product overflows. */
static bool file_bytes(size_t size, size_t count, size_t *bytes) {
  if (size != 0 && count > SIZE_MAX / size) return false;
  *bytes = size * count;
  return true;
}

void KRV_fwrite(sysfile *file, const void *data, size_t size, size_t count, int *err) {
  if (*err) return;
  size_t bytes;
  if (!file->gz || !file_bytes(size, count, &bytes)) {
    *err = KRV_RES_ERR_FILE_WRITE;
    return;
  }
  const char *p = static_cast<const char *>(data);
  while (bytes > 0) {
    unsigned piece = (unsigned)(bytes < FILE_PIECE ? bytes : FILE_PIECE);
    if (gzwrite(file->gz, p, piece) != (int)piece) {
      *err = KRV_RES_ERR_FILE_WRITE;
      return;
    }
    p += piece;
    bytes -= piece;
  }
}

void KRV_fread(sysfile *file, void *data, size_t size, size_t count, int *err) {
  if (*err) return;
  size_t bytes;
  if (!file->gz || !file_bytes(size, count, &bytes)) {
    *err = KRV_RES_ERR_FILE_READ;
    return;
  }
  char *p = static_cast<char *>(data);
  while (bytes > 0) {
    unsigned piece = (unsigned)(bytes < FILE_PIECE ? bytes : FILE_PIECE);
    if (gzread(file->gz, p, piece) != (int)piece) {
      *err = KRV_RES_ERR_FILE_READ;
      return;
    }
    p += piece;
    bytes -= piece;
  }
}

/* The 32-bit length of a string, little-endian whatever the processor. */
static void file_putlen(int32_t n, unsigned char out[4]) {
  uint32_t u = (uint32_t)n;
  for (int i = 0; i < 4; ++i) out[i] = (unsigned char)(u >> (8 * i));
}

static int32_t file_getlen(const unsigned char in[4]) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= (uint32_t)in[i] << (8 * i);
  return (int32_t)u;
}

void KRV_fwritestr(sysfile *file, const char *str, int *err) {
  if (*err) return;
  if (!str) str = "";
  size_t len = strlen(str);
  /* a longer string could not be read back */
  if (len > (size_t)KRV_MAXFILESTR) {
    *err = KRV_RES_ERR_FILE_WRITE;
    return;
  }
  unsigned char head[4];
  file_putlen((int32_t)len, head);
  KRV_fwrite(file, head, 1, 4, err);
  KRV_fwrite(file, str, 1, len, err);
}

void KRV_freadstr(sysfile *file, int *capacity, char **buf, int *err) {
  if (*err) return;
  unsigned char head[4];
  KRV_fread(file, head, 1, 4, err);
  if (*err) return;
  int32_t n = file_getlen(head);
  /* checked before the length decides an allocation or a read */
  if (n < 0 || n > KRV_MAXFILESTR) {
    *err = KRV_RES_ERR_FILE_READ;
    return;
  }
  if (*capacity < n + 1) {
    memman *mm = file->task->env->mm;
    if (*buf) memman_free(mm, *buf);
    *buf = static_cast<char *>(memman_malloc(mm, (size_t)n + 1));
    if (!*buf) {
      *capacity = 0;
      *err = KRV_RES_ERR_SPACE;
      return;
    }
    *capacity = n + 1;
  }
  char *s = *buf;
  s[0] = '\0';
  if (n == 0) return;
  int got = gzread(file->gz, s, (unsigned)n);
  s[got > 0 ? got : 0] = '\0';
  if (got != n) *err = KRV_RES_ERR_FILE_READ;
}

int KRV_fclose(sysfile **file) {
  if (!file || !*file) return KRV_RES_OK;
  sysfile *f = *file;
  bool failed = false, writing = f->writing != 0;
  if (f->fp) {
    /* a write that failed earlier may have left nothing for the close to
     * fail on */
    failed = ferror(f->fp) != 0;
    failed = fclose(f->fp) != 0 || failed;
  } else if (f->gz) {
    int zerr = Z_OK;
    gzerror(f->gz, &zerr);
    failed = gzclose(f->gz) != Z_OK || zerr != Z_OK;
  }
  memman_free(f->task->env->mm, f);
  *file = nullptr;
  /* only a write stream can lose data when it closes */
  return failed && writing ? KRV_RES_ERR_FILE_WRITE : KRV_RES_OK;
}
