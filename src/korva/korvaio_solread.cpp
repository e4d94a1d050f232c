/* The solution file reader.  Rows are matched to items by name and read
 * into scratch arrays that start from values derived from the bounds; the
 * solution takes them only when the whole file was read without error, so
 * that a failed read leaves it as it was. */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/strext.h"
#include "korva/korvaio_sol.h"
#include "korva/korvasys.h"

namespace {

/* The next token from *pos: blanks skipped, then up to a blank or the end. */
void nexttoken(const char *line, int *pos, int *beg, int *end) {
  int p = *pos;
  while (line[p] == ' ') ++p;
  *beg = p;
  while (line[p] && line[p] != ' ' && line[p] != '\n') ++p;
  *end = p;
  *pos = p;
}

/* The number in line[beg, end); false when it is none. */
bool tokennumber(char *line, int beg, int end, double *value) {
  const char keep = line[end];
  line[end] = '\0';
  const bool ok = strext_todouble(line + beg, value) != 0;
  line[end] = keep;
  return ok;
}

/* One whole line of f into *buf (of *cap bytes, grown through mm), its line
 * end ("\n" or "\r\n") cut.  0; 1 at the end of the file; 1053 when the read
 * failed; 1051 when the line cannot be held. */
int wholeline(sysfile *f, memman *mm, char **buf, size_t *cap) {
  size_t len = 0;
  for (;;) {
    if (*cap - len < 2) {
      if (*cap > SIZE_MAX / 2) return KRV_RES_ERR_SPACE;
      char *more = static_cast<char *>(memman_realloc(mm, *buf, *cap, *cap * 2));
      if (!more) return KRV_RES_ERR_SPACE;
      *buf = more;
      *cap *= 2;
    }
    const size_t room = *cap - len;
    if (KRV_fgets(f, room > INT_MAX ? INT_MAX : (int)room, *buf + len)) {
      (*buf)[len] = '\0';
      if (KRV_freaderror(f)) return KRV_RES_ERR_FILE_READ;
      if (len == 0) return 1;
      break;
    }
    len += strlen(*buf + len);
    if (len > 0 && (*buf)[len - 1] == '\n') break;
  }
  if (len > 0 && (*buf)[len - 1] == '\n') (*buf)[--len] = '\0';
  if (len > 0 && (*buf)[len - 1] == '\r') (*buf)[--len] = '\0';
  return KRV_RES_OK;
}

bool startswith(const char *line, const char *word) {
  return strncmp(line, word, strlen(word)) == 0;
}

/* Empty, blank or a comment ("*" first after the blanks). */
bool skipped(const char *line) {
  const char *p = line + strspn(line, " ");
  return *p == '\0' || *p == '*';
}

/* The solution being read, in scratch: keys of m constraints then n
 * variables; values xc[m], xx[n], and with duals y, slc, suc [m], slx,
 * sux [n], and with cones' duals snx [n]. */
struct solread {
  krvtask *task;
  int whichsol;
  int m, n;
  int32_t *sk;
  double *val;
  int *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx; /* into val; NULL when absent */
};

int makescratch(solread *s) {
  memman *mm = s->task->env->mm;
  const int64_t m = s->m, n = s->n;
  const bool duals = s->whichsol != KRV_SOL_INT, cone = s->whichsol == KRV_SOL_ITR;
  const int64_t nval = m + n + (duals ? 3 * m + 2 * n : 0) + (cone ? n : 0);
  bool ok = memman_alloc0(s->task->env->mm, &s->sk, m + n);
  ok = memman_alloc0(mm, &s->val, nval) && ok;
  if (!ok) {
    memman_freep(mm, &s->sk);
    memman_freep(mm, &s->val);
    return KRV_RES_ERR_SPACE;
  }
  s->skc = s->sk;
  s->skx = s->sk ? s->sk + m : nullptr;
  double *p = s->val;
  auto take = [&](double **sec, int64_t len) {
    *sec = p;
    if (p) p += len;
  };
  take(&s->xc, m);
  take(&s->xx, n);
  if (duals) {
    take(&s->y, m);
    take(&s->slc, m);
    take(&s->suc, m);
    take(&s->slx, n);
    take(&s->sux, n);
  }
  if (cone) take(&s->snx, n);
  return KRV_RES_OK;
}

/* Starting values of the items that the file does not list: the key
 * (EQ for a fixed item and SB else in the interior solution, BS in the
 * others) and the value (lower bound, the upper one for UP, 0 for FR);
 * the duals are 0 already. */
void startvalues(solread *s) {
  const krvtask *t = s->task;
  auto start = [&](int count, const int32_t *bk, const double *bl, const double *bu, int *sk,
                   double *x) {
    for (int i = 0; i < count; ++i) {
      if (s->whichsol == KRV_SOL_ITR)
        sk[i] = bk[i] == KRV_BK_FX ? KRV_SK_FIX : KRV_SK_SUPBAS;
      else
        sk[i] = KRV_SK_BAS;
      const int b = bk[i];
      x[i] = b == KRV_BK_LO || b == KRV_BK_FX || b == KRV_BK_RA ? bl[i]
             : b == KRV_BK_UP                                  ? bu[i]
                                                               : 0.0;
    }
  };
  start(s->m, t->bkc, t->blc, t->buc, s->skc, s->xc);
  start(s->n, t->bkx, t->blx, t->bux, s->skx, s->xx);
}

/* The item a row names: *found = 1 and *i when it is one of kind.  An
 * unnamed item is found under its generic name at its own index. */
int finditem(solread *s, int kind, int index, const char *name, int *found, int *i) {
  krvtask *t = s->task;
  const int count = kind == KRV_PI_CON ? s->m : s->n;
  char gen[24];
  if (index >= 1 && index <= count && !KRV_nameof(t, kind, index - 1)[0] &&
      strcmp(name, KRV_solgenericname(kind, index - 1, gen)) == 0) {
    *found = 1;
    *i = index - 1;
    return KRV_RES_OK;
  }
  return KRV_getnameindex(t->env, t, kind, name, found, i);
}

/* One row of the constraint (kind KRV_PI_CON) or variable table. */
int readrow(solread *s, int kind, char *line) {
  krvtask *t = s->task;
  krvenv *env = t->env;
  int index, nb, ne, kb, ke;
  double act, dl, du, dc;
  int r = KRV_parsesolline(env, t, line, &index, &nb, &ne, &kb, &ke, &act, &dl, &du, &dc);
  if (r) return r;
  const char keepname = line[ne];
  line[ne] = '\0';
  const char *name = line + nb;
  const char *objname = t->namebuf ? t->namebuf + t->objname : "";
  int found = 0, i = 0;
  if (kind == KRV_PI_CON && objname[0] && strcmp(name, objname) == 0) {
    line[ne] = keepname; /* the objective's row */
    return KRV_RES_OK;
  }
  r = finditem(s, kind, index, name, &found, &i);
  if (r == 0 && !found)
    KRV_echocode(env, t, KRV_RES_WRN_UNDEF_SOL_FILE_NAME, name,
                 kind == KRV_PI_CON ? "constraint" : "variable");
  line[ne] = keepname;
  if (r || !found) return r;
  const char keepkey = line[ke];
  line[ke] = '\0';
  const char *keytext = line + kb;
  int key = KRV_SK_UNK;
  const bool bad = strcmp(keytext, "UN") == 0 || strcmp(keytext, "**") == 0 ||
                   KRV_strtosk(env, keytext, &key) != 0;
  if (bad) KRV_echocode(env, t, KRV_RES_ERR_INV_SK_STR, keytext);
  line[ke] = keepkey;
  if (bad) return KRV_RES_ERR_INV_SK_STR;
  if (kind == KRV_PI_CON) {
    s->skc[i] = key;
    s->xc[i] = act;
    if (s->y) {
      s->slc[i] = dl;
      s->suc[i] = du;
      s->y[i] = dl - du;
    }
  } else {
    s->skx[i] = key;
    s->xx[i] = act;
    if (s->slx) {
      s->slx[i] = dl;
      s->sux[i] = du;
    }
    if (s->snx) s->snx[i] = dc;
  }
  return KRV_RES_OK;
}

/* The lines of the file: the constraint rows after the line that begins
 * with "CONSTRAINTS" and its column header, the variable rows after the
 * line that begins with "VARIABLES" and its header.  0 or the first error. */
int readlines(solread *s, sysfile *f) {
  memman *mm = s->task->env->mm;
  const int width = s->task->iparval[KRV_IPAR_READ_SOL_WIDTH];
  size_t cap = width > 2 ? (size_t)width : 2;
  char *line = memman_allocn<char>(mm, cap);
  if (!line) return KRV_RES_ERR_SPACE;
  enum { SEEK, CONHEAD, CONROWS, VARHEAD, VARROWS } at = SEEK;
  int r;
  while ((r = wholeline(f, mm, &line, &cap)) == 0) {
    switch (at) {
      case SEEK:
        if (startswith(line, "CONSTRAINTS")) at = CONHEAD;
        else if (startswith(line, "VARIABLES")) at = VARHEAD;
        break;
      case CONHEAD: at = CONROWS; break;
      case VARHEAD: at = VARROWS; break;
      case CONROWS:
        if (startswith(line, "VARIABLES")) at = VARHEAD;
        else if (!skipped(line)) r = readrow(s, KRV_PI_CON, line);
        break;
      case VARROWS:
        if (!skipped(line)) r = readrow(s, KRV_PI_VAR, line);
        break;
    }
    if (r) break;
  }
  memman_free(mm, line);
  return r == 1 ? KRV_RES_OK : r;
}

/* The scratch arrays into the solution, which becomes defined. */
int store(solread *s) {
  krvtask *t = s->task;
  int r = KRV_makesolution(t, s->whichsol);
  if (r) return r;
  int *skc = nullptr, *skx = nullptr;
  double *sec[8] = {};
  r = KRV_getsolptrs(t, s->whichsol, nullptr, nullptr, &skc, &skx, nullptr, &sec[0], &sec[1],
                     &sec[2], &sec[3], &sec[4], &sec[5], &sec[6], &sec[7]);
  if (r) return r;
  const int m = s->m, n = s->n;
  const double *from[8] = {s->xc, s->xx, s->y, s->slc, s->suc, s->slx, s->sux, s->snx};
  const int len[8] = {m, n, m, m, m, n, n, n};
  if (m > 0) ivec_copy(m, s->skc, skc);
  if (n > 0) ivec_copy(n, s->skx, skx);
  for (int k = 0; k < 8; ++k)
    if (sec[k] && from[k] && len[k] > 0) rvec_copy(len[k], from[k], sec[k]);
  t->soldef[s->whichsol] = 1;
  /* a factorization of the old basis does not fit the keys read */
  if (s->whichsol == KRV_SOL_BAS) KRV_undefsolutions(t, 0, 0, 1);
  return KRV_RES_OK;
}

}  // namespace

int KRV_parsesolline(krvenv *env, krvtask *task, char *line, int *index, int *namebeg,
                     int *nameend, int *keybeg, int *keyend, double *activity, double *duallow,
                     double *dualupr, double *dualcone) {
  int pos = 0, b, e;
  nexttoken(line, &pos, &b, &e);
  *index = 0;
  if (e > b && e - b < 12) {
    char num[12];
    memcpy(num, line + b, (size_t)(e - b));
    num[e - b] = '\0';
    char *stop;
    const long v = strtol(num, &stop, 10);
    if (*stop == '\0' && v > 0 && v <= INT_MAX) *index = (int)v;
  }
  const int width = task->iparval[KRV_IPAR_SOL_NAME_WIDTH];
  if (width < 0) {
    nexttoken(line, &pos, namebeg, nameend);
  } else {
    while (line[pos] == ' ') ++pos;
    const int rest = (int)strlen(line + pos);
    *namebeg = pos;
    pos += width < rest ? width : rest;
    e = pos;
    while (e > *namebeg && line[e - 1] == ' ') --e;
    *nameend = e;
  }
  nexttoken(line, &pos, keybeg, keyend);
  /* activity, two limits that are not read, dual lower, upper and conic */
  double *out[6] = {activity, nullptr, nullptr, duallow, dualupr, dualcone};
  for (double *v : out) {
    nexttoken(line, &pos, &b, &e);
    double value = 0.0;
    if (v && !tokennumber(line, b, e, &value)) {
      const char keep = line[e];
      line[e] = '\0';
      KRV_echocode(env, task, KRV_RES_ERR_SOL_FILE_NUMBER, line);
      line[e] = keep;
      return KRV_RES_ERR_SOL_FILE_NUMBER;
    }
    if (v) *v = value;
  }
  return KRV_RES_OK;
}

int KRV_readsolution(KRVenv_t env, KRVtask_t task, int whichsol, const char *filename) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (whichsol < KRV_SOL_ITR || whichsol > KRV_SOL_INT) {
    KRV_echocodetask(task, KRV_RES_ERR_WHICHSOL, whichsol);
    return KRV_RES_ERR_WHICHSOL;
  }
  const char *name = KRV_solfilename(task, whichsol, filename, "Reading");
  sysfile *f = nullptr;
  r = KRV_fopen(task, name, 1, 1, 0, &f);
  if (r == KRV_RES_ERR_FILE_OPEN) KRV_echocodetask(task, r, name);
  solread s{};
  s.task = task;
  s.whichsol = whichsol;
  s.m = task->numcon;
  s.n = task->numvar;
  if (!r) r = makescratch(&s);
  if (!r) {
    startvalues(&s);
    r = readlines(&s, f);
    if (r == KRV_RES_ERR_FILE_READ) KRV_echocodetask(task, r, name);
  }
  if (!r) r = store(&s);
  memman_freep(task->env->mm, &s.sk);
  memman_freep(task->env->mm, &s.val);
  KRV_fclose(&f);
  return r;
}
