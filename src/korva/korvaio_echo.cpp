/* Output streams: line buffering, linked files and host functions, echo of
 * response codes. */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "korva/korva_int.h"

/* Sends out the pending line of stream s when it is complete: full, or
 * ending in a newline. */
static void stream_flushline(krvenv *env, int s) {
  int32_t n = env->linelen[s];
  // An unfinished line waits until later text completes it; a line of KRV_LINEBUF_LEN characters
  // goes out without a newline.
  if (n == 0 || (n < KRV_LINEBUF_LEN && env->linebuf[s][n - 1] != '\n')) return;
  // n can equal KRV_LINEBUF_LEN here, so each buffer needs one character beyond that length.
  env->linebuf[s][n] = '\0';
  if (env->stream[s].file) fputs(env->linebuf[s], env->stream[s].file);
  if (env->stream[s].func) env->stream[s].func(env->stream[s].handle, env->linebuf[s]);
  env->linelen[s] = 0;
}

int KRV_vecho(krvenv *env, int whichstream, const char *format, va_list ap) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (whichstream < 0 || whichstream >= KRV_STREAM_MAX) return KRV_RES_ERR_INVALID_STREAM;
  char local[KRV_MAX_STR_LEN], *text = local;
  va_list again;
  // The first vsnprintf uses up ap, so a second formatting needs its own copy.
  va_copy(again, ap);
  const int need = vsnprintf(local, sizeof local, format, ap);
  /* A longer text is formatted whole into a block of its own, so that the
   * line buffer splits it into full lines; without memory it stays cut. */
  if (need >= (int)sizeof local) {
    char *big = static_cast<char *>(memman_alloc(env->mm, (size_t)need + 1, 0));
    if (big) {
      vsnprintf(big, (size_t)need + 1, format, again);
      text = big;
    }
  }
  va_end(again);
  const int s = whichstream, log = KRV_STREAM_LOG;
  // Flushing comes before the end test, so that a newline in last place still sends its line, and
  // before the append, so that a full buffer has room again. For "ab\ncd", the first line goes out
  // when p reaches 'c' and "cd" stays pending. Text for any other stream is also copied to the log
  // stream, which keeps its own line length.
  for (const char *p = text;; ++p) {
    stream_flushline(env, s);
    if (s != log) stream_flushline(env, log);
    if (*p == '\0') break;
    env->linebuf[s][env->linelen[s]++] = *p;
    if (s != log) env->linebuf[log][env->linelen[log]++] = *p;
  }
  if (text != local) memman_free(env->mm, text);
  return KRV_RES_OK;
}

int KRV_echo(KRVenv_t env, int whichstream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = KRV_vecho(env, whichstream, format, ap);
  va_end(ap);
  return r;
}

// Codes above 1000 are errors, the rest warnings: 56 is a warning, padded with four blanks to six
// places.
void KRV_formatcode(char *out, size_t outlen, int code, const char *msg) {
  const char *kind = code > 1000 ? "Error" : "Warning";
  if (msg && msg[0])
    snprintf(out, outlen, "KORVA %s %-6d - %s\n", kind, code, msg);
  else
    snprintf(out, outlen, "KORVA %s %-6d\n", kind, code);
}

int KRV_vechocode(krvenv *env, krvtask *task, int code, va_list ap) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (code == 0) return KRV_RES_OK;
  char fmt[KRV_MAX_STR_LEN], msg[KRV_MAX_STR_LEN], line[2 * KRV_MAX_STR_LEN];
  KRV_codemsg(code, fmt);
  // The message is itself the format for ap, so a caller's extra arguments must match what
  // KRV_codemsg gives for the code.
  vsnprintf(msg, sizeof msg, fmt, ap);
  KRV_formatcode(line, sizeof line, code, msg);
  if (code > 1000) {
    KRV_echo(env, KRV_STREAM_ERR, "%s", line);
    // The result does not carry the error on; callers return the code themselves.
    return KRV_RES_OK;
  }
  int32_t limit = task ? task->iparval[KRV_IPAR_MAX_NUM_WARNINGS] : 0;
  // With a limit of 2, the first two warnings find counts 0 and 1 and are printed; the count then
  // reaches 2, the notice follows, and later warnings are only counted. A limit of 0 prints
  // neither warnings nor notice. Without a task, each warning is printed.
  if (!task || task->warncount < limit) KRV_echo(env, KRV_STREAM_WRN, "%s", line);
  if (task) {
    task->warncount++;
    if (task->warncount == limit)
      KRV_echo(env, KRV_STREAM_MSG, "Maximum number of %d warnings reached\n", (int)limit);
  }
  return KRV_RES_OK;
}

int KRV_echocode(krvenv *env, krvtask *task, int code, ...) {
  va_list ap;
  va_start(ap, code);
  int r = KRV_vechocode(env, task, code, ap);
  va_end(ap);
  return r;
}

int KRV_echointro(KRVenv_t env, int) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  int major, minor, revision, build;
  KRV_getversion(env, &major, &minor, &revision, &build);
  KRV_echo(env, KRV_STREAM_MSG, "\n%s Version %d.%d%s (Revision: %d Build: %d)\n", "KORVA", major,
           minor, "", revision, build);
  KRV_echo(env, KRV_STREAM_MSG, "\n");
  return KRV_RES_OK;
}

// asctime returns shared static storage, its text ending in a newline, so the result must be used
// before the next call.
static const char *timetext() {
  time_t t = time(nullptr);
  return asctime(localtime(&t));
}

/* Closes the file of stream s; "File closed" is written unless append. */
static void stream_closefile(krvenv *env, int s, int append) {
  FILE *f = env->stream[s].file;
  if (!f) return;
  if (!append) fprintf(f, "\nFile closed: %s\n", timetext());
  fclose(f);
  env->stream[s].file = nullptr;
}

void KRV_unlinkfile(krvenv *env, int s) { stream_closefile(env, s, 0); }

int KRV_linkfiletostream(KRVenv_t env, int whichstream, const char *filename, int append) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (whichstream < 0 || whichstream >= KRV_STREAM_MAX) {
    KRV_echocode(env, nullptr, KRV_RES_ERR_INVALID_STREAM, whichstream);
    return KRV_RES_ERR_INVALID_STREAM;
  }
  // The old file goes first, so an empty name just unlinks the stream and a failed open leaves it
  // without a file.
  stream_closefile(env, whichstream, append);
  if (!filename || !filename[0]) return KRV_RES_OK;
  FILE *f = fopen(filename, append ? "at" : "wt");
  if (!f) {
    KRV_echocode(env, nullptr, KRV_RES_ERR_FILE_OPEN, filename);
    return KRV_RES_ERR_FILE_OPEN;
  }
  env->stream[whichstream].file = f;
  fprintf(f, append ? "\nFile reopened: %s\n" : "\nFile opened: %s\n", timetext());
  return KRV_RES_OK;
}

int KRV_linkfunctostream(KRVenv_t env, int whichstream, void *handle, KRVstreamfunc func) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (whichstream < 0 || whichstream >= KRV_STREAM_MAX) return KRV_RES_ERR_INVALID_STREAM;
  env->stream[whichstream].handle = handle;
  env->stream[whichstream].func = func;
  return KRV_RES_OK;
}

void KRV_findnocase(const char *text, const char *pattern, int *found) {
  *found = 0;
  if (!text || !text[0] || !pattern) return;
  size_t plen = strlen(pattern);
  // strncasecmp stops at the end of the text, so a pattern longer than what is left does not
  // match.
  for (const char *t = text; *t; ++t)
    if (strncasecmp(t, pattern, plen) == 0) {
      *found = 1;
      return;
    }
}

int KRV_echotask(KRVtask_t task, int whichstream, const char *format, ...) {
  if (!task) return KRV_RES_ERR_NULL_TASK;
  char text[KRV_MAX_STR_LEN];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text may hold percent signs, so it is passed as data, not as a format. Unlike in
  // KRV_vecho, it is cut at KRV_MAX_STR_LEN - 1 characters.
  KRV_echo(task->env, whichstream, "%s", text);
  return KRV_RES_OK;
}

int KRV_echocodetask(krvtask *task, int code, ...) {
  if (!task) return KRV_RES_ERR_NULL_TASK;
  va_list ap;
  va_start(ap, code);
  KRV_vechocode(task->env, task, code, ap);
  va_end(ap);
  return KRV_RES_OK;
}

int KRV_flushstream(KRVtask_t task, int whichstream) {
  if (!task) return KRV_RES_ERR_NULL_TASK;
  if (whichstream < 0 || whichstream >= KRV_STREAM_MAX || !task->env) return KRV_RES_OK;
  // This pushes out what the C library holds; an unfinished line in linebuf stays there.
  if (task->env->stream[whichstream].file) fflush(task->env->stream[whichstream].file);
  return KRV_RES_OK;
}
