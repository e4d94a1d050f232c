/* First pass over an MPS file: section order, syntax of every line and the
 * counts the task is sized by; the error reports shared with the second
 * pass. */
#include <cstring>

#include "korva/korvaio.h"
#include "korva/readmps.h"

void KRV_mpserrline(krvenv *env, krvtask *task, rm_state *rm) {
  KRV_echo(env, KRV_STREAM_ERR, "The error occured at line(%d):\n", rm_linenum(rm));
  /* the stream takes a bounded text per call, so a long line goes in pieces */
  const char *line = rm_line(rm);
  size_t n = strlen(line);
  char piece[513];
  for (size_t at = 0; at < n; at += 512) {
    size_t len = n - at < 512 ? n - at : 512;
    memcpy(piece, line + at, len);
    piece[len] = '\0';
    KRV_echo(env, KRV_STREAM_ERR, "%s", piece);
  }
  KRV_echo(env, KRV_STREAM_ERR, "\n");
}

int KRV_mpscheck(krvenv *env, krvtask *task, rm_state *rm, int section, int status) {
  int r;
  switch (status) {
    case RM_OK:
    case RM_HEADER:
    case RM_EMPTY: return KRV_RES_OK;
    case RM_NOMEM: return KRV_RES_ERR_SPACE;
    case RM_NOSECTION:
      r = KRV_RES_ERR_MPS_INV_SEC_NAME;
      KRV_echocode(env, task, r);
      break;
    case RM_FIELDERR + 1:
    case RM_EOF:
    case RM_NONAME:
      r = KRV_RES_ERR_MPS_FILE;
      KRV_echocode(env, task, r);
      break;
    default:
      r = KRV_RES_ERR_MPS_INV_FIELD;
      KRV_echocode(env, task, r, status - RM_FIELDERR);
      break;
  }
  KRV_mpserrline(env, task, rm);
  return r;
}

int KRV_mpsorder(krvenv *env, krvtask *task, rm_state *rm, int section, int *last) {
  if (section == RM_SEC_SETS) return KRV_RES_OK;
  const bool quad = section == RM_SEC_QUADOBJ || section == RM_SEC_QSECTION ||
                    section == RM_SEC_CSECTION;
  if (quad ? *last >= RM_SEC_COLUMNS : (*last < 0 || section > *last)) {
    if (!quad) *last = section;
    return KRV_RES_OK;
  }
  KRV_echocode(env, task, KRV_RES_ERR_MPS_INV_SEC_ORDER, rm_keyword(section));
  /* a quadratic or cone section before the columns has no line of fault */
  if (!quad) KRV_mpserrline(env, task, rm);
  return KRV_RES_ERR_MPS_INV_SEC_ORDER;
}

int KRV_mpssection(krvenv *env, krvtask *task, rm_state *rm, int *last, int *section,
                   const char **a3, double *a4, const char **a5, double *a6) {
  int st;
  do {
    *section = -1;
    st = rm_readsection(rm, section, a3, a4, a5, a6);
  } while (st == RM_EMPTY);
  if (st) {
    const int r = KRV_mpscheck(env, task, rm, -1, st);
    return r ? r : KRV_RES_ERR_MPS_FILE;
  }
  return KRV_mpsorder(env, task, rm, *section, last);
}

namespace {

/* Copies src into *buf of *cap bytes, growing it; false when out of memory. */
bool keepname(memman *mm, char **buf, size_t *cap, const char *src) {
  const size_t n = strlen(src) + 1;
  if (*cap < n) {
    memman_freep(mm, buf);
    *buf = memman_allocn<char>(mm, n);
    *cap = *buf ? n : 0;
    if (!*buf) return false;
  }
  memcpy(*buf, src, n);
  return true;
}

}  // namespace

int KRV_mpssizes(krvenv *env, krvtask *task, rm_state *rm, krvmpssizes *sizes) {
  *sizes = krvmpssizes{};
  memman *mm = env->mm;
  char *prevcol = nullptr; /* field 2 of the last column line */
  size_t prevcap = 0;
  int last = -1, r = KRV_RES_OK;
  while (r == 0) {
    int section;
    const char *a3, *a5;
    double a4, a6;
    /* the header's arguments are taken as the second pass takes them */
    r = KRV_mpssection(env, task, rm, &last, &section, &a3, &a4, &a5, &a6);
    if (r) break;
    if (section == RM_SEC_ENDATA) break;
    if (section == RM_SEC_NAME) {
      const char *name;
      r = KRV_mpscheck(env, task, rm, section, rm_readname(rm, &name));
      continue;
    }
    if (section == RM_SEC_CSECTION) ++sizes->numcones;
    int64_t qcount = 0;
    for (;;) {
      const char *t1, *t2, *t3, *t5;
      double n4, n6;
      const int st = section == RM_SEC_ROWS
                         ? rm_readrow(rm, &t1, &t2)
                         : rm_read(rm, section, &t1, &t2, &t3, &n4, &t5, &n6);
      if (st == RM_EMPTY) continue;
      if (st == RM_HEADER) break;
      if (st) {
        r = KRV_mpscheck(env, task, rm, section, st);
        break;
      }
      switch (section) {
        case RM_SEC_ROWS: ++sizes->numrows; break;
        case RM_SEC_COLUMNS:
          if (strcmp(t3, "'MARKER'") != 0) {
            if (!prevcol || strcmp(prevcol, t2) != 0) {
              ++sizes->numcols;
              if (!keepname(mm, &prevcol, &prevcap, t2)) {
                r = KRV_RES_ERR_SPACE;
                break;
              }
            }
          }
          sizes->numanz += (t3[0] != '\0') + (t5[0] != '\0');
          break;
        case RM_SEC_QUADOBJ:
        case RM_SEC_QSECTION: qcount += (t3[0] != '\0') + (t5[0] != '\0'); break;
        default: break;
      }
      if (r) break;
    }
    if (section == RM_SEC_QUADOBJ || section == RM_SEC_QSECTION) {
      sizes->numqnz += qcount;
      if (qcount > sizes->maxqsec) sizes->maxqsec = qcount;
    }
  }
  memman_freep(mm, &prevcol);
  return r;
}
