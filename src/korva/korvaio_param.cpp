/* Parameter files: one parameter per line, "name value", between a line
 * "BEGIN KORVA" and a line "END KORVA".  The writer puts down every named
 * parameter of a task with its value; the reader sets each parameter that
 * a line names, a "%" starting a comment. */
#include <cstdio>
#include <cstring>

#include "cpub/timeext.h"
#include "korva/korva_int.h"
#include "korva/korvasys.h"

namespace {

/* One whole line of f into *buf (of *cap bytes, grown through mm), cut at
 * its first carriage return or line feed.  false at the end of the file or
 * when the line cannot be held (*err = 1051). */
bool param_getline(memman *mm, FILE *f, char **buf, size_t *cap, int *err) {
  size_t len = 0;
  for (;;) {
    if (*cap - len < 2) {
      const size_t bigger = *cap * 2;
      char *more = static_cast<char *>(memman_realloc(mm, *buf, *cap, bigger));
      if (!more) {
        *err = KRV_RES_ERR_SPACE;
        return false;
      }
      *buf = more;
      *cap = bigger;
    }
    if (!fgets(*buf + len, (int)(*cap - len > 1u << 30 ? 1u << 30 : *cap - len), f)) {
      if (len == 0) return false;
      break;
    }
    len += strlen(*buf + len);
    if (len > 0 && (*buf)[len - 1] == '\n') break;
  }
  (*buf)[strcspn(*buf, "\r\n")] = '\0';
  return true;
}

/* The lines after the begin line up to the end line; the first nonzero
 * response ends the reading. */
int param_lines(krvenv *env, krvtask *task, FILE *f) {
  memman *mm = task->env->mm;
  size_t cap = 1024;
  char *line = memman_allocn<char>(mm, cap);
  if (!line) return KRV_RES_ERR_SPACE;
  int r = KRV_RES_OK;
  bool inside = false;
  while (!r && param_getline(mm, f, &line, &cap, &r)) {
    if (!inside) {
      inside = strncmp(line, "BEGIN KORVA", 11) == 0;
      continue;
    }
    if (strncmp(line, "END KORVA", 9) == 0) break;
    char *name = line + strspn(line, " ");
    const size_t n = strcspn(name, " %");
    if (n == 0) continue; /* a comment or an empty line */
    char *value = name + n + strspn(name + n, " ");
    if (name[n] != '\0') name[n] = '\0';
    else value = name + n;
    char *stop = strchr(value, '%');
    if (stop) *stop = '\0';
    size_t vlen = strlen(value);
    while (vlen > 0 && value[vlen - 1] == ' ') value[--vlen] = '\0';
    int type = KRV_PAR_INVALID_TYPE, index = 0;
    r = KRV_whichparam(env, name, &type, &index);
    if (r) break;
    if (type == KRV_PAR_INVALID_TYPE) {
      KRV_echocode(env, task, KRV_RES_ERR_PARAM_NAME, name);
      r = KRV_RES_ERR_PARAM_NAME;
      break;
    }
    r = KRV_putparamtext(env, task, type, index, name, value);
  }
  memman_free(mm, line);
  return r;
}

}  // namespace

int KRV_writeparamfile(KRVenv_t env, KRVtask_t task, const char *filename) {
  cputimer start;
  timeext_start(&start);
  int r = KRV_checktask(task);
  if (r) return r;
  const char *chosen = filename && filename[0] ? filename
                       : task->sparval[KRV_SPAR_PARAM_WRITE_FILE_NAME]
                           ? task->sparval[KRV_SPAR_PARAM_WRITE_FILE_NAME]
                           : "";
  char *name = KRV_strdup(task->env, chosen);
  if (!name) return KRV_RES_ERR_SPACE;
  KRV_echotask(task, KRV_STREAM_MSG, "Writing %s file - %s\n", "par", name);
  sysfile *f = nullptr;
  r = KRV_fopen(task, name, 1, 0, -1, &f);
  if (r == KRV_RES_ERR_FILE_OPEN) {
    KRV_echocodetask(task, KRV_RES_ERR_FILE_OPEN, name);
  } else if (!r) {
    const krvenv *e = task->env;
    char text[2 * KRV_PARNAME_LEN + 64];
    auto put = [&](const char *s) {
      if (!r) r = KRV_fputs(f, s);
    };
    put("BEGIN KORVA\n\n");
    for (int i = 0; i < KRV_IPAR_MAX; ++i) {
      if (!e->iparnam[i][0]) continue;
      snprintf(text, sizeof text, "%-33s %-18d\n", e->iparnam[i], (int)task->iparval[i]);
      put(text);
    }
    put("\n");
    for (int i = 0; i < KRV_DPAR_MAX; ++i) {
      if (!e->dparnam[i][0]) continue;
      snprintf(text, sizeof text, "%-33s %-18.8e\n", e->dparnam[i], task->dparval[i]);
      put(text);
    }
    put("\n");
    for (int i = 0; i < KRV_SPAR_MAX; ++i) {
      if (!e->sparnam[i][0]) continue;
      snprintf(text, sizeof text, "%-33s ", e->sparnam[i]);
      put(text);
      put(task->sparval[i] ? task->sparval[i] : "");
      put("\n");
    }
    put("\nEND KORVA\n");
  }
  /* the last writes show only when the file is closed */
  const int rc = KRV_fclose(&f);
  if (!r) r = rc;
  KRV_echotask(task, KRV_STREAM_MSG, "done writing. Time: %.2f\n\n", timeext_secsince(&start));
  KRV_free(task->env, name);
  return r;
}

int KRV_readparamfile(KRVenv_t env, KRVtask_t task) {
  int r = KRV_checktask(task);
  if (r) return r;
  cputimer start;
  timeext_start(&start);
  const char *name = task->sparval[KRV_SPAR_PARAM_READ_FILE_NAME];
  if (name && name[0]) {
    KRV_echotask(task, KRV_STREAM_MSG, "Reading %s file - %s\n", "par", name);
    FILE *f = fopen(name, "r");
    if (!f) {
      KRV_echocode(env, task, KRV_RES_WRN_OPEN_PARAM_FILE, name);
      r = KRV_RES_WRN_OPEN_PARAM_FILE;
    } else {
      r = param_lines(env, task, f);
      fclose(f);
    }
  }
  KRV_echotask(task, KRV_STREAM_MSG, "done reading. Time: %.2f\n\n", timeext_secsince(&start));
  return r;
}
