/* LP writer: the objective, the constraints (a ranged constraint through a
 * slack variable, the objective constant through a fixed variable), the
 * bounds, the integer variables and on request the parameters as comments.
 * Everything but the parameter block goes through a line writer that wraps
 * long lines.  The text is written so that the LP reader gives back the
 * same problem. */
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korva/korvaio_lp.h"
#include "misc/hashtabl.h"

namespace {

constexpr int LPW_NUMLEN = 160;  /* a formatted number */
constexpr int LPW_MAXPREC = 100; /* digits past the point that a number may get */
constexpr int LPW_STRICTLEN = 16; /* longest name of the strict format */

/* A name as written: the name itself (raw[rawcap]) and its written form
 * (form[formcap], quoted when needed). */
struct lpwname {
  char *raw;
  size_t rawcap;
  char *form;
  size_t formcap;
};

/* A ranged constraint written as  terms - slack = lower  with the slack in
 * [0, up]; the slack's name is genbuf + genoff[name]. */
struct lpwranged {
  int32_t name;
  double up;
};

struct lpwriter {
  krvtask *task;
  krvenv *env;
  memman *mm;
  sysfile *file;
  int werr; /* 1054 once the file refused a write */
  /* line writer: line[linecap], len characters pending */
  char *line;
  size_t len, linecap;
  int32_t width;
  bool content; /* the pending line holds more than blanks */
  /* formatted piece: piece[piececap] */
  char *piece;
  size_t piececap;
  /* parameters */
  int strict, generic, quote, prec, objterms, conterms, sense, writeparam;
  lpwname names[2];
  char *base;        /* base[basecap]: base of a slack's name */
  size_t basecap;
  char num[2][LPW_NUMLEN];
  /* generated variable names (slacks, the objective constant): entry k is
   * genbuf + genoff[k]; the table keeps them unique */
  hashtabl *gen;
  int32_t *genoff;   /* genoff[maxgen] */
  int32_t ngen, maxgen;
  char *genbuf;      /* genbuf[gencap], genused bytes in use */
  size_t genused, gencap;
  int32_t counter;   /* last suffix given to a generated name */
  int32_t cfix;      /* entry of the objective constant's variable, -1 for none */
  lpwranged *ranged; /* ranged[numcon] */
  int32_t nranged;
  /* rows of A: row i is rsub/rval[rptr[i] .. rptr[i+1]), columns ascending */
  int32_t *rptr, *rsub;
  double *rval;
  int32_t *appears;  /* appears[numvar]: 1 when the variable is in a term that is written */
};

/* ---- output ---- */

void out(lpwriter *w, const char *text) {
  if (KRV_fputs(w->file, text) != KRV_RES_OK && !w->werr) w->werr = KRV_RES_ERR_FILE_WRITE;
}

bool line_room(lpwriter *w, size_t need) {
  if (need <= w->linecap) return true;
  size_t cap = w->linecap * 2 > need ? w->linecap * 2 : need;
  char *bigger = static_cast<char *>(memman_realloc(w->mm, w->line, w->linecap, cap));
  if (!bigger) return false;
  w->line = bigger;
  w->linecap = cap;
  return true;
}

void flush(lpwriter *w) {
  w->line[w->len++] = '\n';
  w->line[w->len] = '\0';
  out(w, w->line);
  w->len = 0;
  w->content = false;
}

/* Appends text; a line that would pass the width is flushed first and the
 * next starts with three blanks.  A piece longer than the width stands on
 * a line of its own. */
int append(lpwriter *w, const char *text) {
  const size_t n = strlen(text);
  if (w->content && w->len + n > (size_t)w->width) {
    flush(w);
    memcpy(w->line, "   ", 3);
    w->len = 3;
  }
  if (!line_room(w, w->len + n + 2)) return KRV_RES_ERR_SPACE;
  for (const char *p = text; *p; ++p) {
    if (*p == '\n') {
      flush(w);
    } else {
      w->line[w->len++] = *p;
      if (*p != ' ') w->content = true;
    }
  }
  return KRV_RES_OK;
}

/* The formatted text into the piece buffer. */
__attribute__((format(printf, 2, 3))) int format(lpwriter *w, const char *fmt, ...) {
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(w->piece, w->piececap, fmt, ap);
    va_end(ap);
    if (n < 0) return KRV_RES_ERR_SPACE;
    if ((size_t)n < w->piececap) return KRV_RES_OK;
    char *bigger = static_cast<char *>(memman_malloc(w->mm, (size_t)n + 1));
    if (!bigger) return KRV_RES_ERR_SPACE;
    memman_free(w->mm, w->piece);
    w->piece = bigger;
    w->piececap = (size_t)n + 1;
  }
}

#define LPW_PUT(w, ...)                       \
  do {                                        \
    int rput_ = format((w), __VA_ARGS__);     \
    if (!rput_) rput_ = append((w), (w)->piece); \
    if (rput_) return rput_;                  \
  } while (0)

/* ---- numbers ---- */

/* Removes the zeros that end the digits after the point, then a point left
 * at the end; the characters from end on (an exponent) are kept. */
void strip_zeros(char *s, char *end) {
  char *point = strchr(s, '.');
  if (!point || point > end) return;
  char *p = end;
  while (p > point + 1 && p[-1] == '0') --p;
  if (p == point + 1) --p;
  memmove(p, end, strlen(end) + 1);
}

/* x as written: fixed point with the writer's precision when 1 <= |x| <
 * 1000, else an exponent form with ten digits; trailing zeros removed. */
const char *number(lpwriter *w, double x, int slot) {
  char *s = w->num[slot];
  if (x > -1000.0 && x < 1000.0 && fabs(x) >= 1.0) {
    snprintf(s, LPW_NUMLEN, "%.*f", w->prec, x);
    strip_zeros(s, s + strlen(s));
  } else {
    snprintf(s, LPW_NUMLEN, "%.10e", x);
    char *e = strchr(s, 'e');
    strip_zeros(s, e ? e : s + strlen(s));
  }
  return s;
}

/* ---- names ---- */

bool is_namechar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("!#$%&()/,.;?@_'`{}|~", c) != nullptr;
}

/* Words that the reader takes for keywords where a name may stand. */
const char *const KEYWORDS[] = {"max",  "maximize", "maximum", "min",      "minimize",
                                "minimum", "st",    "s.t.",    "bound",    "bounds",
                                "gen",  "general",  "generals", "bin",     "binary",
                                "binaries", "free", "end",     nullptr};

bool plain_ok(const lpwriter *w, const char *s, size_t n) {
  if (n == 0 || (s[0] >= '0' && s[0] <= '9') || s[0] == '.' || s[0] == 'e' || s[0] == 'E')
    return false;
  if (w->strict && n > (size_t)LPW_STRICTLEN) return false;
  for (size_t k = 0; k < n; ++k)
    if (!is_namechar(s[k])) return false;
  if (n <= 8) /* the longest keyword */
    for (const char *const *kw = KEYWORDS; *kw; ++kw)
      if (strcasecmp(s, *kw) == 0) return false;
  return true;
}

/* A name the reader takes back between quotes: printable, no quote, and no
 * backslash, which would start a comment. */
bool quotable(const char *s) {
  for (; *s; ++s)
    if ((unsigned char)*s < 0x20 || (unsigned char)*s > 0x7e || *s == '"' || *s == '\\')
      return false;
  return true;
}

bool room(memman *mm, char **buf, size_t *cap, size_t need) {
  if (need <= *cap) return true;
  size_t n = *cap * 2 > need ? *cap * 2 : need;
  char *bigger = static_cast<char *>(memman_malloc(mm, n));
  if (!bigger) return false;
  memman_free(mm, *buf);
  *buf = bigger;
  *cap = n;
  return true;
}

/* The written form of raw into *form: raw itself, or raw between quotes;
 * 1151 (echoed) when it can be neither. */
int written(lpwriter *w, const char *raw, int slot, const char **form) {
  const size_t n = strlen(raw);
  if (plain_ok(w, raw, n)) {
    *form = raw;
    return KRV_RES_OK;
  }
  if (n > 0 && w->quote && quotable(raw) && (!w->strict || n + 2 <= (size_t)LPW_STRICTLEN)) {
    lpwname &nm = w->names[slot];
    if (!room(w->mm, &nm.form, &nm.formcap, n + 3)) return KRV_RES_ERR_SPACE;
    nm.form[0] = '"';
    memcpy(nm.form + 1, raw, n);
    nm.form[n + 1] = '"';
    nm.form[n + 2] = '\0';
    *form = nm.form;
    return KRV_RES_OK;
  }
  KRV_echocode(w->env, w->task, KRV_RES_ERR_LP_INVALID_VAR_NAME, raw);
  return KRV_RES_ERR_LP_INVALID_VAR_NAME;
}

/* Raw text into the raw buffer of slot. */
__attribute__((format(printf, 3, 4))) int set_raw(lpwriter *w, int slot, const char *fmt, ...) {
  lpwname &nm = w->names[slot];
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(nm.raw, nm.rawcap, fmt, ap);
    va_end(ap);
    if (n < 0) return KRV_RES_ERR_SPACE;
    if ((size_t)n < nm.rawcap) return KRV_RES_OK;
    if (!room(w->mm, &nm.raw, &nm.rawcap, (size_t)n + 1)) return KRV_RES_ERR_SPACE;
  }
}

/* 1 when a variable (kind 0) or constraint (kind 1) is written under name. */
int in_use(lpwriter *w, int kind, const char *name, int *used) {
  *used = 0;
  if (w->generic) {
    const int32_t count = kind == KRV_PI_VAR ? w->task->numvar : w->task->numcon;
    if (name[0] != (kind == KRV_PI_VAR ? 'x' : 'c') || name[1] < '0' || name[1] > '9' ||
        (name[1] == '0' && name[2] != '\0'))
      return KRV_RES_OK;
    char *end;
    const long k = strtol(name + 1, &end, 10);
    *used = *end == '\0' && k < count;
    return KRV_RES_OK;
  }
  return KRV_getnameindex(w->env, w->task, kind, name, used, nullptr);
}

/* The raw name of item i of kind (variables 0, constraints 1) into slot:
 * the generic name, the task's name, or for an unnamed item a generic name
 * that no other item of its kind carries. */
int raw_name(lpwriter *w, int kind, int32_t i, int slot, const char **raw) {
  const char letter = kind == KRV_PI_VAR ? 'x' : 'c';
  int r;
  if (w->generic) {
    r = set_raw(w, slot, "%c%d", letter, (int)i);
    *raw = w->names[slot].raw;
    return r;
  }
  if (w->strict) {
    char cut[LPW_STRICTLEN + 1];
    r = KRV_getname(w->env, w->task, kind, i, LPW_STRICTLEN + 1, nullptr, cut);
    if (r) return r;
  }
  const char *name = KRV_nameof(w->task, kind, i);
  if (name[0]) {
    *raw = name;
    return KRV_RES_OK;
  }
  r = set_raw(w, slot, "%c%d", letter, (int)i);
  for (int k = 1; !r; ++k) {
    int used;
    r = KRV_getnameindex(w->env, w->task, kind, w->names[slot].raw, &used, nullptr);
    if (r || !used) break;
    r = set_raw(w, slot, "%c%d_%d", letter, (int)i, k);
  }
  *raw = w->names[slot].raw;
  return r;
}

int name_of(lpwriter *w, int kind, int32_t i, int slot, const char **form) {
  const char *raw;
  int r = raw_name(w, kind, i, slot, &raw);
  return r ? r : written(w, raw, slot, form);
}

const char *gen_name(const lpwriter *w, int32_t k) { return w->genbuf + w->genoff[k]; }

/* A new variable name: base, or base followed by a counter when base is
 * taken by a variable, a constraint or another generated name (base must
 * not be a name slot's buffer); *entry: its entry among the generated
 * names. */
int generate(lpwriter *w, const char *base, int32_t *entry) {
  int r = set_raw(w, 0, "%s", base);
  for (;;) {
    if (r) return r;
    const char *cand = w->names[0].raw;
    int used = hashtabl_has(w->gen, w->genoff, w->genbuf, cand);
    if (!used) r = in_use(w, KRV_PI_VAR, cand, &used);
    if (!r && !used) r = in_use(w, KRV_PI_CON, cand, &used);
    if (r) return r;
    if (!used) break;
    r = set_raw(w, 0, "%s%d", base, (int)++w->counter);
  }
  const size_t n = strlen(w->names[0].raw) + 1;
  if (w->ngen >= w->maxgen) return KRV_RES_ERR_SPACE;
  if (w->genused + n > w->gencap) {
    const size_t cap = 2 * w->gencap > w->genused + n ? 2 * w->gencap : w->genused + n;
    char *bigger = static_cast<char *>(memman_realloc(w->mm, w->genbuf, w->gencap, cap));
    if (!bigger) return KRV_RES_ERR_SPACE;
    w->genbuf = bigger;
    w->gencap = cap;
  }
  memcpy(w->genbuf + w->genused, w->names[0].raw, n);
  w->genoff[w->ngen] = (int32_t)w->genused;
  w->genused += n;
  hashtabl_insert(w->gen, w->genoff, w->genbuf, w->ngen);
  *entry = w->ngen++;
  return KRV_RES_OK;
}

/* ---- terms ---- */

/* Starts a new line before a term when the expression's line holds limit
 * terms already. */
int next_term(lpwriter *w, int limit, int *count) {
  if (limit > 0 && ++*count > limit) {
    *count = 1;
    return append(w, "\n   ");
  }
  return KRV_RES_OK;
}

int linear_term(lpwriter *w, double v, const char *name, int limit, int *count) {
  int r = next_term(w, limit, count);
  if (r) return r;
  const char sign = v < 0 ? '-' : '+';
  const double mag = fabs(v);
  if (mag == 1.0) LPW_PUT(w, "%c %s ", sign, name);
  else LPW_PUT(w, "%c %s %s ", sign, number(w, mag, 0), name);
  return KRV_RES_OK;
}

int var_term(lpwriter *w, double v, int32_t j, int limit, int *count) {
  const char *name;
  int r = name_of(w, KRV_PI_VAR, j, 0, &name);
  return r ? r : linear_term(w, v, name, limit, count);
}

/* Quadratic terms of the triplets (qi, qj, qv)[nz], zeros left out. */
int quad_terms(lpwriter *w, int nz, const int *qi, const int *qj, const double *qv, int limit) {
  int count = 0;
  for (int k = 0; k < nz; ++k) {
    if (qv[k] == 0.0) continue;
    const char *a, *b;
    int r = next_term(w, limit, &count);
    if (!r) r = name_of(w, KRV_PI_VAR, qi[k], 0, &a);
    if (!r) r = name_of(w, KRV_PI_VAR, qj[k], 1, &b);
    if (r) return r;
    const char sign = qv[k] < 0 ? '-' : '+';
    const double mag = fabs(qv[k]);
    if (qi[k] == qj[k]) {
      if (mag == 1.0) LPW_PUT(w, "%c %s ^ 2 ", sign, a);
      else LPW_PUT(w, "%c %s %s ^ 2 ", sign, number(w, mag, 0), a);
    } else {
      if (mag == 1.0) LPW_PUT(w, "%c %s * %s ", sign, a, b);
      else LPW_PUT(w, "%c %s %s * %s ", sign, number(w, mag, 0), a, b);
    }
  }
  return KRV_RES_OK;
}

/* Quadratic triplets of the objective (k < 0) or of constraint k into
 * arrays of the writer's memory; *nz their number. */
int get_quad(lpwriter *w, int k, int *nz, int **qi, int **qj, double **qv) {
  *nz = 0;
  *qi = *qj = nullptr;
  *qv = nullptr;
  int n;
  int r = k < 0 ? KRV_getnumqobjnz(w->env, w->task, &n)
                : KRV_getnumqconnz(w->env, w->task, k, &n);
  if (r || n == 0) return r;
  if (!memman_alloc0(w->mm, qi, n) || !memman_alloc0(w->mm, qj, n) || !memman_alloc0(w->mm, qv, n))
    return KRV_RES_ERR_SPACE;
  int surp = n;
  r = k < 0 ? KRV_getqobj(w->env, w->task, n, &surp, nz, *qi, *qj, *qv)
            : KRV_getqconk(w->env, w->task, k, n, &surp, nz, *qi, *qj, *qv);
  return r;
}

void free_quad(lpwriter *w, int **qi, int **qj, double **qv) {
  memman_freep(w->mm, qi);
  memman_freep(w->mm, qj);
  memman_freep(w->mm, qv);
}

/* ---- sections ---- */

/* Rows of A and the variables that some written term holds. */
int prepare(lpwriter *w) {
  krvtask *task = w->task;
  const int32_t m = task->numcon, n = task->numvar;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) nz += task->aptre[j] - task->aptrb[j];
  if (!memman_alloc0(w->mm, &w->rptr, (int64_t)m + 1) || !memman_alloc0(w->mm, &w->rsub, nz) ||
      !memman_alloc0(w->mm, &w->rval, nz) || !memman_alloc0(w->mm, &w->appears, n))
    return KRV_RES_ERR_SPACE;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = task->aptrb[j]; p < task->aptre[j]; ++p) w->rptr[task->asub[p] + 1]++;
  for (int32_t i = 0; i < m; ++i) w->rptr[i + 1] += w->rptr[i];
  for (int32_t j = 0; j < n; ++j) {
    if (task->c[j] != 0.0) w->appears[j] = 1;
    for (int32_t p = task->aptrb[j]; p < task->aptre[j]; ++p) {
      const int32_t q = w->rptr[task->asub[p]]++;
      w->rsub[q] = j;
      w->rval[q] = task->aval[p];
      if (task->aval[p] != 0.0) w->appears[j] = 1;
    }
  }
  for (int32_t i = m; i > 0; --i) w->rptr[i] = w->rptr[i - 1];
  w->rptr[0] = 0;
  const int32_t last = task->qcbeg ? m : 0; /* constraints with quadratic terms: all or none */
  for (int32_t k = -1; k < last; ++k) {
    int qn, *qi, *qj;
    double *qv;
    int r = get_quad(w, k, &qn, &qi, &qj, &qv);
    for (int t = 0; !r && t < qn; ++t)
      if (qv[t] != 0.0) w->appears[qi[t]] = w->appears[qj[t]] = 1;
    free_quad(w, &qi, &qj, &qv);
    if (r) return r;
  }
  return KRV_RES_OK;
}

int write_objective(lpwriter *w) {
  krvtask *task = w->task;
  double cfix = 0.0;
  int r = KRV_getcfix(w->env, task, &cfix);
  if (r) return r;
  if (cfix != 0.0) {
    r = generate(w, "CFIXVAR", &w->cfix);
    if (r) return r;
  }
  LPW_PUT(w, "%s", "\\ Created by KORVA\n");
  LPW_PUT(w, "%s", w->sense ? "maximize\n" : "minimize\n");
  KRV_echo(w->env, KRV_STREAM_LOG, "SECTION objective\n");
  if (w->generic) {
    r = set_raw(w, 0, "obj");
  } else {
    if (w->strict) {
      char cut[LPW_STRICTLEN + 1];
      r = KRV_getobjname(w->env, task, LPW_STRICTLEN + 1, nullptr, cut);
    }
    if (!r) r = set_raw(w, 0, "%s", task->namebuf ? task->namebuf + task->objname : "");
  }
  if (r) return r;
  if (w->names[0].raw[0]) {
    const char *label;
    r = written(w, w->names[0].raw, 0, &label);
    if (r) return r;
    if (w->objterms > 0) LPW_PUT(w, " %s:\n   ", label);
    else LPW_PUT(w, " %s: ", label);
  }
  /* a variable that no written term holds gets a zero coefficient here, so
   * that reading the file creates it */
  int count = 0, terms = 0;
  for (int32_t j = 0; j < task->numvar; ++j) {
    if (task->c[j] == 0.0 && w->appears[j]) continue;
    r = var_term(w, task->c[j], j, w->objterms, &count);
    if (r) return r;
    ++terms;
  }
  int qn, *qi, *qj;
  double *qv;
  r = get_quad(w, -1, &qn, &qi, &qj, &qv);
  int nonzero = 0;
  for (int t = 0; t < qn; ++t) nonzero += qv[t] != 0.0;
  if (!r && nonzero > 0) {
    r = append(w, "\n   + [ ");
    if (!r) r = quad_terms(w, qn, qi, qj, qv, w->objterms);
    if (!r) r = append(w, "] ");
    ++terms;
  }
  free_quad(w, &qi, &qj, &qv);
  if (r) return r;
  if (w->cfix >= 0) {
    const char *name;
    r = written(w, gen_name(w, w->cfix), 0, &name);
    if (!r) r = linear_term(w, 1.0, name, w->objterms, &count);
    if (r) return r;
    ++terms;
  }
  /* the reader needs one term at least */
  if (terms == 0) {
    r = var_term(w, 0.0, 0, w->objterms, &count);
    if (r) return r;
  }
  flush(w);
  return KRV_RES_OK;
}

int write_row(lpwriter *w, int32_t i) {
  krvtask *task = w->task;
  const char *cname, *craw;
  int r = raw_name(w, KRV_PI_CON, i, 1, &craw);
  if (!r) r = written(w, craw, 1, &cname);
  int qcount = 0;
  if (!r) r = KRV_getnumqconnz(w->env, task, i, &qcount);
  if (r) return r;
  if (task->bkc[i] == KRV_BK_RA) {
    /* the slack's name, before the terms reuse the name slots */
    const size_t n = strlen(craw);
    if (!room(w->mm, &w->base, &w->basecap, n + 3)) return KRV_RES_ERR_SPACE;
    memcpy(w->base, "RA", 2);
    memcpy(w->base + 2, craw, n + 1);
  }
  if (w->conterms > 0) LPW_PUT(w, " %s:\n   ", cname);
  else LPW_PUT(w, " %s: ", cname);
  int count = 0, terms = 0;
  for (int32_t p = w->rptr[i]; p < w->rptr[i + 1]; ++p) {
    if (w->rval[p] == 0.0) continue;
    r = var_term(w, w->rval[p], w->rsub[p], w->conterms, &count);
    if (r) return r;
    ++terms;
  }
  if (qcount > 0) {
    if (w->strict) return KRV_RES_ERR_LP_FORMAT;
    int qn, *qi, *qj;
    double *qv;
    r = get_quad(w, i, &qn, &qi, &qj, &qv);
    int nonzero = 0;
    for (int t = 0; t < qn; ++t) nonzero += qv[t] != 0.0;
    if (!r && nonzero > 0) {
      r = append(w, "\n   + [ \n   ");
      if (!r) r = quad_terms(w, qn, qi, qj, qv, w->conterms);
      if (!r) r = append(w, "\n   ] ");
      ++terms;
    }
    free_quad(w, &qi, &qj, &qv);
    if (r) return r;
  }
  /* an empty row keeps its place through a zero coefficient */
  if (terms == 0) {
    r = var_term(w, 0.0, 0, w->conterms, &count);
    if (r) return r;
  }
  const double bl = task->blc[i], bu = task->buc[i];
  switch (task->bkc[i]) {
    case KRV_BK_FX: LPW_PUT(w, "= %s\n", number(w, bl, 0)); break;
    /* a free row reads back free through its infinite lower side */
    case KRV_BK_FR:
    case KRV_BK_LO: LPW_PUT(w, ">= %s\n", number(w, bl, 0)); break;
    case KRV_BK_UP: LPW_PUT(w, "<= %s\n", number(w, bu, 0)); break;
    case KRV_BK_RA: {
      int32_t k;
      r = generate(w, w->base, &k);
      if (r) return r;
      const char *slack;
      r = written(w, gen_name(w, k), 0, &slack);
      if (r) return r;
      w->ranged[w->nranged++] = {k, bu - bl};
      LPW_PUT(w, " - %s = %s\n", slack, number(w, bl, 0));
      break;
    }
    default:
      KRV_echocode(w->env, task, KRV_RES_ERR_INV_BK, (int)task->bkc[i]);
      return KRV_RES_ERR_INV_BK;
  }
  return KRV_RES_OK;
}

int write_bounds(lpwriter *w) {
  krvtask *task = w->task;
  KRV_echo(w->env, KRV_STREAM_LOG, "SECTION bounds\n");
  LPW_PUT(w, "%s", "bounds\n");
  for (int32_t j = 0; j < task->numvar; ++j) {
    const int bk = task->bkx[j];
    const double bl = task->blx[j], bu = task->bux[j];
    if (bk == KRV_BK_LO && bl == 0.0) continue;
    const char *name;
    int r = name_of(w, KRV_PI_VAR, j, 0, &name);
    if (r) return r;
    switch (bk) {
      case KRV_BK_LO: LPW_PUT(w, " %s <= %s\n", number(w, bl, 0), name); break;
      case KRV_BK_UP: LPW_PUT(w, " %s <= %s\n", name, number(w, bu, 0)); break;
      case KRV_BK_FX: LPW_PUT(w, " %s = %s\n", name, number(w, bl, 0)); break;
      case KRV_BK_FR: LPW_PUT(w, " %s free\n", name); break;
      case KRV_BK_RA:
        LPW_PUT(w, " %s <= %s <= %s\n", number(w, bl, 0), name, number(w, bu, 1));
        break;
      default:
        KRV_echocode(w->env, task, KRV_RES_ERR_INV_BK, bk);
        return KRV_RES_ERR_INV_BK;
    }
  }
  if (w->nranged > 0) KRV_echo(w->env, KRV_STREAM_LOG, "        bounds for slack variables\n");
  for (int32_t k = 0; k < w->nranged; ++k) {
    const char *name;
    int r = written(w, gen_name(w, w->ranged[k].name), 0, &name);
    if (r) return r;
    LPW_PUT(w, " %s <= %s <= %s\n", number(w, 0.0, 0), name, number(w, w->ranged[k].up, 1));
  }
  if (w->cfix >= 0) {
    double cfix;
    const char *name;
    int r = KRV_getcfix(w->env, task, &cfix);
    if (!r) r = written(w, gen_name(w, w->cfix), 0, &name);
    if (r) return r;
    LPW_PUT(w, " %s = %s\n", name, number(w, cfix, 0));
  }
  return KRV_RES_OK;
}

int write_general(lpwriter *w) {
  krvtask *task = w->task;
  if (task->numintvar <= 0 || !task->vartype) return KRV_RES_OK;
  KRV_echo(w->env, KRV_STREAM_LOG, "SECTION general\n");
  LPW_PUT(w, "%s", "general");
  for (int32_t j = 0; j < task->numvar; ++j) {
    if (task->vartype[j] != KRV_VAR_TYPE_INT) continue;
    const char *name;
    int r = name_of(w, KRV_PI_VAR, j, 0, &name);
    if (r) return r;
    LPW_PUT(w, "\n %s", name);
  }
  flush(w);
  return KRV_RES_OK;
}

int write_params(lpwriter *w) {
  krvtask *task = w->task;
  const krvenv *e = task->env;
  KRV_echo(w->env, KRV_STREAM_LOG, "Writing KORVA parameter values\n");
  int r;
#define LPW_OUT(...)                 \
  do {                               \
    r = format(w, __VA_ARGS__);      \
    if (r) return r;                 \
    out(w, w->piece);                \
  } while (0)
  LPW_OUT("%s", "\\\n\\BEGIN KORVA\n\\\n");
  for (int i = 0; i < KRV_IPAR_MAX; ++i)
    if (e->iparnam[i][0]) LPW_OUT("\\%-33s %-18d\n", e->iparnam[i], (int)task->iparval[i]);
  LPW_OUT("%s", "\\\n");
  for (int i = 0; i < KRV_DPAR_MAX; ++i)
    if (e->dparnam[i][0]) LPW_OUT("\\%-33s %-18.8e\n", e->dparnam[i], task->dparval[i]);
  LPW_OUT("%s", "\\\n");
  for (int i = 0; i < KRV_SPAR_MAX; ++i)
    if (e->sparnam[i][0])
      LPW_OUT("\\%-33s %s\n", e->sparnam[i], task->sparval[i] ? task->sparval[i] : "");
  LPW_OUT("%s", "\\END KORVA\n\\\n");
#undef LPW_OUT
  return KRV_RES_OK;
}

int write_file(lpwriter *w) {
  krvtask *task = w->task;
  krvenv *env = w->env;
  int probtype;
  int r = KRV_getprobtype(env, task, &probtype);
  if (r) return r;
  if (probtype != KRV_PROBTYPE_LO && probtype != KRV_PROBTYPE_QO &&
      probtype != KRV_PROBTYPE_QCQO) {
    char text[KRV_MAX_STR_LEN];
    KRV_probtypetostr(env, probtype, text);
    KRV_echocode(env, task, KRV_RES_ERR_LP_INCOMPATIBLE, text);
    return KRV_RES_ERR_LP_INCOMPATIBLE;
  }
  int width = 0, quoted = 0;
  if ((r = KRV_getintparam(env, task, KRV_IPAR_LP_WRITE_STRICT_FORMAT, &w->strict)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_WRITE_GENERIC_NAMES, &w->generic)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_LP_WRITE_QUOTED_NAMES, &quoted)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_LP_WRITE_LINE_WIDTH, &width)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_WRITE_PRECISION, &w->prec)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_LP_TERMS_PER_OBJ_LINE, &w->objterms)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_LP_TERMS_PER_CON_LINE, &w->conterms)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, &w->sense)) ||
      (r = KRV_getintparam(env, task, KRV_IPAR_WRITE_DATA_PARAM, &w->writeparam)))
    return r;
  w->quote = quoted != 0;
  w->width = width > 0 ? width : 80;
  if (w->prec < 0) w->prec = 0;
  if (w->prec > LPW_MAXPREC) w->prec = LPW_MAXPREC;
  w->linecap = (size_t)w->width + 2;
  w->piececap = 1024;
  w->line = memman_callocn<char>(w->mm, w->linecap);
  w->piece = memman_callocn<char>(w->mm, w->piececap);
  for (lpwname &nm : w->names) {
    nm.rawcap = nm.formcap = 256;
    nm.raw = memman_callocn<char>(w->mm, nm.rawcap);
    nm.form = memman_callocn<char>(w->mm, nm.formcap);
    if (!nm.raw || !nm.form) return KRV_RES_ERR_SPACE;
  }
  if (!w->line || !w->piece) return KRV_RES_ERR_SPACE;
  const int32_t m = task->numcon, n = task->numvar;
  if (m == 0 || n == 0) {
    KRV_echocode(env, task, KRV_RES_ERR_INV_PROBLEM);
    return KRV_RES_ERR_INV_PROBLEM;
  }
  /* generated names: a slack per constraint and the objective constant */
  w->maxgen = m + 1;
  w->gencap = 64 * (size_t)w->maxgen;
  w->gen = hashtabl_make(w->mm, task->errhdl, hashtabl_size(w->maxgen), w->maxgen);
  if (!memman_alloc0(w->mm, &w->genoff, w->maxgen) || !memman_alloc0(w->mm, &w->genbuf, (int64_t)w->gencap) ||
      !memman_alloc0(w->mm, &w->ranged, m) || !w->gen)
    return KRV_RES_ERR_SPACE;
  r = prepare(w);
  if (!r) r = write_objective(w);
  if (r) return r;
  KRV_echo(env, KRV_STREAM_LOG, "SECTION subject to\n");
  LPW_PUT(w, "%s", "st\n");
  for (int32_t i = 0; i < m; ++i) {
    r = write_row(w, i);
    if (r) return r;
  }
  r = write_bounds(w);
  if (!r) r = write_general(w);
  if (r) return r;
  KRV_echo(env, KRV_STREAM_LOG, "SECTION end\n");
  LPW_PUT(w, "%s", "end\n");
  if (w->writeparam) {
    r = write_params(w);
    if (r) return r;
  }
  flush(w);
  return w->werr;
}

}  // namespace

int KRV_writelpfile(krvtask *task, sysfile *file) {
  int r = KRV_checktask(task);
  if (r) return r;
  lpwriter w = {};
  w.task = task;
  w.env = task->env;
  w.mm = task->env->mm;
  w.file = file;
  w.cfix = -1;
  r = write_file(&w);
  memman *mm = w.mm;
  memman_freep(mm, &w.line);
  memman_freep(mm, &w.base);
  memman_freep(mm, &w.piece);
  for (lpwname &nm : w.names) {
    memman_freep(mm, &nm.raw);
    memman_freep(mm, &nm.form);
  }
  hashtabl_free(&w.gen);
  memman_freep(mm, &w.genoff);
  memman_freep(mm, &w.genbuf);
  memman_freep(mm, &w.ranged);
  memman_freep(mm, &w.rptr);
  memman_freep(mm, &w.rsub);
  memman_freep(mm, &w.rval);
  memman_freep(mm, &w.appears);
  return r;
}
