/* Data files: KRV_readdata and KRV_writedata choose the file name and the
 * format, open and close the file (plain or gzip) and hand it to the MPS
 * reader or writer, the LP reader or writer, or the binary task file. */
#include <strings.h>

#include <cstring>

#include "cpub/timeext.h"
#include "korva/korva_int.h"
#include "korva/korvaio.h"
#include "korva/korvaio_data.h"
#include "korva/korvaio_lp.h"
#include "korva/korvasys.h"

// Chooses the file name, then the format, then the reader or writer to hand the file to. A test on
// the name ignores directories, so a folder called "a.mps" has no influence. Binary task files
// leave both entry points early, before any message; MPS files are opened by their own reader and
// writer, while LP files are opened and closed here. The environment used is the task's, not the
// first argument.
const char *KRV_datafilepart(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The order settles names with several suffixes: "a.lp.mps.gz" is MPS because .mps is tried first.
// A match need not end the name, which lets a trailing .gz through.
int KRV_dataformat(const char *path) {
  const char *file = KRV_datafilepart(path);
  int found;
  KRV_findnocase(file, ".mps", &found);
  if (found) return KRV_DATA_FORMAT_MPS;
  KRV_findnocase(file, ".kbt", &found);
  if (found) return KRV_DATA_FORMAT_KBT;
  KRV_findnocase(file, ".lp", &found);
  return found ? KRV_DATA_FORMAT_LP : KRV_DATA_FORMAT_EXTENSION;
}

int KRV_datacompressed(const char *path) {
  int found;
  KRV_findnocase(KRV_datafilepart(path), ".gz", &found);
  return found;
}

int KRV_readdata(KRVenv_t, KRVtask_t task, const char *filename) {
  cputimer start;
  timeext_start(&start);
  int r = KRV_checktask(task);
  if (r) return r;
  krvenv *env = task->env;
  r = KRV_checkenv(env);
  if (r) return r;
  char *name = nullptr;
  if (filename && filename[0]) {
    // Both branches yield a string owned by this function; once it is held, each exit has to free
    // it.
    name = KRV_strdup(env, filename);
    if (!name) return KRV_RES_ERR_SPACE;
  } else {
    r = KRV_getstrparamal(env, task, KRV_SPAR_DATA_FILE_NAME, 0, &name);
    if (r) return r;
  }
  if (!name || !name[0]) {
    KRV_echocodetask(task, KRV_RES_ERR_FILE_OPEN, name ? name : "");
    KRV_free(env, name);
    return KRV_RES_ERR_FILE_OPEN;
  }
  int format = task->iparval[KRV_IPAR_READ_DATA_FORMAT];
  if (format == KRV_DATA_FORMAT_EXTENSION) format = KRV_dataformat(name);
  if (format == KRV_DATA_FORMAT_EXTENSION) {
    KRV_echocodetask(task, KRV_RES_ERR_DATA_FILE_EXT, name);
    KRV_free(env, name);
    return KRV_RES_ERR_DATA_FILE_EXT;
  }
  if (format == KRV_DATA_FORMAT_KBT) {
    r = KRV_readtask(task, name);
    KRV_free(env, name);
    return r;
  }
  const int gz = KRV_datacompressed(name);
  KRV_echotask(task, KRV_STREAM_MSG, "Reading %s file - %s\n",
               format == KRV_DATA_FORMAT_MPS ? "mps" : "lp", name);
  sysfile *file = nullptr;
  if (format == KRV_DATA_FORMAT_MPS) {
    /* the MPS reader opens the file for each of its two passes */
    r = KRV_readmpsdata(task, name, gz);
  } else {
    r = KRV_fopen(task, name, !gz, 1, gz ? 9 : -1, &file);
    // Running out of memory keeps its own code and is not echoed; any other open failure becomes
    // one code, echoed with the name.
    if (r && r != KRV_RES_ERR_SPACE) {
      KRV_echocode(env, task, KRV_RES_ERR_FILE_OPEN, name);
      r = KRV_RES_ERR_FILE_OPEN;
    }
    if (!r) r = KRV_readlpfile(task, file);
  }
  KRV_fclose(&file);
  // The time is stored after a failed read too.
  task->dinf[KRV_DINF_RD_CPUTIME] = timeext_secsince(&start);
  KRV_echotask(task, KRV_STREAM_MSG, "done reading. Time: %.2f\n\n",
               task->dinf[KRV_DINF_RD_CPUTIME]);
  KRV_free(env, name);
  return r;
}

int KRV_writedata(KRVenv_t, KRVtask_t task, const char *filename) {
  int r = KRV_checktask(task);
  if (r) return r;
  krvenv *env = task->env;
  // The name is borrowed from the caller or the task, so no exit frees it.
  const char *name = filename && filename[0] ? filename : task->sparval[KRV_SPAR_DATA_FILE_NAME];
  if (!name || !name[0]) {
    KRV_echocodetask(task, KRV_RES_ERR_FILE_OPEN, name ? name : "");
    return KRV_RES_ERR_FILE_OPEN;
  }
  int compressed = task->iparval[KRV_IPAR_WRITE_DATA_COMPRESSED];
  int format = task->iparval[KRV_IPAR_WRITE_DATA_FORMAT];
  if (format == KRV_DATA_FORMAT_EXTENSION) {
    // A .gz in the name can switch compression on but not off, and counts here only when the
    // format comes from the name.
    if (KRV_datacompressed(name)) compressed = 1;
    format = KRV_dataformat(name);
    if (format == KRV_DATA_FORMAT_EXTENSION) {
      KRV_echocodetask(task, KRV_RES_ERR_DATA_FILE_EXT, name);
      return KRV_RES_ERR_DATA_FILE_EXT;
    }
  }
  if (format == KRV_DATA_FORMAT_KBT) return KRV_writetask(task, name);
  cputimer start;
  timeext_start(&start);
  const size_t len = strlen(name);
  // Four extra bytes hold ".gz" and its terminator: "a.mps" takes 5 + 4 = 9. The zeroed block also
  // terminates the name when nothing is appended.
  char *path = static_cast<char *>(KRV_calloc(env, (int)(len + 4), 1));
  if (!path) return KRV_RES_ERR_SPACE;
  memcpy(path, name, len);
  if (compressed && !KRV_datacompressed(path)) memcpy(path + len, ".gz", 4);
  KRV_echotask(task, KRV_STREAM_MSG, "Writing %s file - %s\n",
               format == KRV_DATA_FORMAT_MPS ? "mps" : "lp", path);
  if (format == KRV_DATA_FORMAT_MPS) {
    r = KRV_writempsdata(task, path, compressed);
  } else {
    sysfile *file = nullptr;
    r = KRV_fopen(task, path, !compressed, 0, compressed ? 9 : -1, &file);
    if (!r) r = KRV_writelpfile(task, file);
    /* buffered text reaches the file when it is closed */
    const int rc = KRV_fclose(&file);
    // The first error wins: a failed close counts only when the writing succeeded.
    if (!r) r = rc;
  }
  KRV_free(env, path);
  KRV_echotask(task, KRV_STREAM_MSG, "done writing. Time: %.2f\n\n", timeext_secsince(&start));
  return r;
}
