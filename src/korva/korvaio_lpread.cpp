/* LP reader: one pass over the file.  The objective and the constraints are
 * collected as term lists while variables are created in the order their
 * names first occur; the linear and quadratic data go to the task once the
 * constraint section has ended, the bounds once the file has. */
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korva/korvaio_lp.h"

namespace {

constexpr int32_t LPR_BLOCK = 1024;        /* terms per block of a term list */
constexpr int32_t LPR_LINEAR_GROW = 1000000; /* capacities double up to this, then add it */

/* One term: linear (0, variable, coefficient) or quadratic (first index,
 * second index, coefficient) with the first index not below the second. */
struct lprterm {
  int32_t i, j;
  double v;
};

struct lprblock {
  lprterm t[LPR_BLOCK];
  lprblock *next; /* following block, or NULL */
};

/* Append-only list of terms in chained blocks; term k of the list is entry
 * k mod LPR_BLOCK of block k / LPR_BLOCK. */
struct lprlist {
  lprblock *first, *last; /* NULL while empty */
  int64_t count;          /* terms in the list */
};

/* Walks a list from its start. */
struct lprcursor {
  const lprblock *b;
  int32_t k;
};

/* Objective or constraint: its terms are the linear terms [linmark, linmark
 * + nlin) and the quadratic terms [quadmark, quadmark + nquad) of the lists;
 * a constraint reads  terms (sense) rhs  with sense 0 >=, 1 <=, 2 =. */
struct lprexpr {
  int64_t linmark, quadmark;
  int64_t nlin, nquad;
  int32_t sense;
  double rhs;
};

enum { LPR_SEC_BOUNDS, LPR_SEC_BINARY, LPR_SEC_GENERAL, LPR_SEC_END };

/* Bound kinds of a bound line. */
enum { LPR_FREE, LPR_UPPER, LPR_LOWER, LPR_BOTH, LPR_FIXED };

struct lpreader {
  krvtask *task;
  krvenv *env;
  memman *mm;
  sysfile *file;
  /* line source: buf[bufsize] holds the current line (cut at its first
   * backslash), pos the cursor in it */
  char *buf;
  int32_t bufsize;
  int32_t pos;
  int32_t eof;      /* 1 once the end of the file was met */
  int32_t lineno;   /* lines read so far */
  int err;          /* 1051 once a line could not be held */
  char quote;       /* '"' when quoted names are on, else 0 */
  /* token buffer: name[namecap] holds the last name read */
  char *name;
  size_t namecap;
  lprlist lin, quad;
  lprexpr obj;
  lprexpr *cons;    /* cons[maxcon]: one record per constraint read */
  int32_t maxcon;   /* records allocated; also the task's constraint capacity */
  int32_t maxvar;   /* the task's variable capacity */
  /* bound work arrays, of maxvar entries once the constraints are stored */
  int32_t *bk;      /* key per variable */
  double *bl, *bu;  /* lower and upper value per variable */
  int32_t *given;   /* 1 when a bound line or binary section named the variable */
  /* sums of the current expression's terms per variable: acc[acccap], all
   * 0 between expressions */
  double *acc;
  int32_t acccap;
};

const char *const KW_MAX[] = {"max", "maximize", "maximum", nullptr};
const char *const KW_MIN[] = {"min", "minimize", "minimum", nullptr};
const char *const KW_ST[] = {"subj to", "subject to", "s.t.", "st", nullptr};
const char *const KW_BOUNDS[] = {"bound", "bounds", nullptr};
const char *const KW_GENERAL[] = {"gen", "general", "generals", nullptr};
const char *const KW_BINARY[] = {"bin", "binary", "binaries", nullptr};
const char *const KW_MINF[] = {"-infinity", "-inf", nullptr};
const char *const KW_PINF[] = {"+infinity", "+inf", nullptr};
const char *const KW_FREE[] = {"free", nullptr};
const char *const KW_END[] = {"end", nullptr};

bool is_space(char c) { return isspace((unsigned char)c) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* Letters, digits and the punctuation that unquoted names may hold. */
bool is_namechar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return true;
  return c != '\0' && strchr("!#$%&()/,.;?@_'`{}|~", c) != nullptr;
}

/* ---- term lists ---- */

int list_add(lpreader *rd, lprlist *l, int32_t i, int32_t j, double v) {
  const int32_t k = (int32_t)(l->count % LPR_BLOCK);
  if (k == 0) {
    lprblock *b = memman_allocn<lprblock>(rd->mm, 1);
    if (!b) return KRV_RES_ERR_SPACE;
    b->next = nullptr;
    if (l->last) l->last->next = b;
    else l->first = b;
    l->last = b;
  }
  l->last->t[k] = {i, j, v};
  l->count++;
  return KRV_RES_OK;
}

void list_free(memman *mm, lprlist *l) {
  for (lprblock *b = l->first; b;) {
    lprblock *next = b->next;
    memman_free(mm, b);
    b = next;
  }
  l->first = l->last = nullptr;
  l->count = 0;
}

const lprterm &cursor_next(lprcursor *c) {
  const lprterm &t = c->b->t[c->k];
  if (++c->k == LPR_BLOCK) {
    c->b = c->b->next;
    c->k = 0;
  }
  return t;
}

/* ---- line source ---- */

/* Reads the next whole line into buf, growing it as needed; at the end of
 * the file sets eof and leaves an empty text. */
void next_line(lpreader *rd) {
  rd->pos = 0;
  rd->buf[0] = '\0';
  if (rd->eof || rd->err) return;
  if (KRV_fgets(rd->file, rd->bufsize, rd->buf) != KRV_RES_OK) {
    rd->buf[0] = '\0';
    rd->eof = 1;
    return;
  }
  size_t len = strlen(rd->buf);
  while (len + 1 == (size_t)rd->bufsize && rd->buf[len - 1] != '\n') {
    if (rd->bufsize > INT32_MAX / 2) {
      rd->err = KRV_RES_ERR_SPACE;
      break;
    }
    char *bigger = static_cast<char *>(
        memman_realloc(rd->mm, rd->buf, (size_t)rd->bufsize, (size_t)rd->bufsize * 2));
    if (!bigger) {
      rd->err = KRV_RES_ERR_SPACE;
      break;
    }
    rd->buf = bigger;
    rd->bufsize *= 2;
    if (KRV_fgets(rd->file, rd->bufsize - (int32_t)len, rd->buf + len) != KRV_RES_OK) {
      rd->buf[len] = '\0';
      break; /* a last line without a line end */
    }
    len += strlen(rd->buf + len);
  }
  if (rd->err) {
    rd->buf[0] = '\0';
    rd->eof = 1;
    return;
  }
  rd->lineno++;
  char *comment = strchr(rd->buf, '\\');
  if (comment) *comment = '\0';
}

char cur(const lpreader *rd) { return rd->buf[rd->pos]; }

/* Skips whitespace across line ends; false at the end of the file. */
bool skip_ws(lpreader *rd) {
  for (;;) {
    while (is_space(rd->buf[rd->pos])) rd->pos++;
    if (rd->buf[rd->pos] != '\0') return true;
    if (rd->eof) return false;
    next_line(rd);
  }
}

/* A keyword of the group at the cursor, followed by whitespace: consumed. */
bool keyword(lpreader *rd, const char *const *group) {
  const char *at = rd->buf + rd->pos;
  for (; *group; ++group) {
    const size_t n = strlen(*group);
    if (strncasecmp(at, *group, n) == 0 && is_space(at[n])) {
      rd->pos += (int32_t)n;
      return true;
    }
  }
  return false;
}

int syntax_error(lpreader *rd, const char *detail) {
  KRV_echocode(rd->env, rd->task, KRV_RES_ERR_LP_FORMAT, (int)rd->lineno);
  KRV_echotask(rd->task, KRV_STREAM_ERR, detail, rd->buf);
  return KRV_RES_ERR_LP_FORMAT;
}

/* Copies n characters from src into the token buffer; false when out of
 * memory (rd->err set). */
bool set_name(lpreader *rd, const char *src, size_t n) {
  if (n + 1 > rd->namecap) {
    size_t cap = rd->namecap * 2 > n + 1 ? rd->namecap * 2 : n + 1;
    char *bigger = static_cast<char *>(memman_malloc(rd->mm, cap));
    if (!bigger) {
      rd->err = KRV_RES_ERR_SPACE;
      return false;
    }
    memman_free(rd->mm, rd->name);
    rd->name = bigger;
    rd->namecap = cap;
  }
  memcpy(rd->name, src, n);
  rd->name[n] = '\0';
  return true;
}

/* After whitespace, a quoted or unquoted name into rd->name: true when one
 * was read (the cursor then follows it). */
bool read_name(lpreader *rd) {
  if (!skip_ws(rd)) return false;
  const char *at = rd->buf + rd->pos;
  if (rd->quote && at[0] == rd->quote) {
    size_t n = 0;
    for (const char *p = at + 1; *p != rd->quote; ++p, ++n)
      if ((unsigned char)*p < 0x20 || (unsigned char)*p > 0x7e) return false;
    if (!set_name(rd, at + 1, n)) return false;
    rd->pos += (int32_t)n + 2;
    return true;
  }
  size_t n = 0;
  while (is_namechar(at[n])) ++n;
  if (n == 0 || !set_name(rd, at, n)) return false;
  rd->pos += (int32_t)n;
  return true;
}

/* A decimal number at the cursor (a sign first when sign is set): digits
 * with an optional fraction and an optional exponent, its value within the
 * range of a double.  True with *v and the cursor after the number's text. */
bool read_number(lpreader *rd, bool sign, double *v) {
  char *at = rd->buf + rd->pos;
  size_t n = 0;
  if (sign && (at[0] == '+' || at[0] == '-')) ++n;
  size_t digits = 0;
  while (is_digit(at[n])) ++n, ++digits;
  if (at[n] == '.') {
    ++n;
    while (is_digit(at[n])) ++n, ++digits;
  }
  if (digits == 0) return false;
  if (at[n] == 'e' || at[n] == 'E') {
    size_t e = n + 1;
    if (at[e] == '+' || at[e] == '-') ++e;
    if (is_digit(at[e])) {
      while (is_digit(at[e])) ++e;
      n = e;
    }
  }
  /* strtod would read further than this grammar (hexadecimal, "inf") */
  const char keep = at[n];
  at[n] = '\0';
  *v = strtod(at, nullptr);
  at[n] = keep;
  /* an overflow would store an infinity, which no number text gives back */
  if (!std::isfinite(*v)) return false;
  rd->pos += (int32_t)n;
  return true;
}

/* Capacity after count reached cap; 0 when it cannot grow. */
int32_t grown(int32_t cap) {
  int64_t next = cap <= LPR_LINEAR_GROW ? 2 * (int64_t)cap : (int64_t)cap + LPR_LINEAR_GROW;
  if (next < 1) next = 1;
  if (next > INT32_MAX) next = cap < INT32_MAX ? INT32_MAX : 0;
  return (int32_t)next;
}

/* The variable named rd->name, created when unknown. */
int variable(lpreader *rd, int32_t *index) {
  int found = 0, idx = 0;
  int r = KRV_getnameindex(rd->env, rd->task, KRV_PI_VAR, rd->name, &found, &idx);
  if (r) return r;
  if (found) {
    *index = idx;
    return KRV_RES_OK;
  }
  krvtask *task = rd->task;
  const int32_t j = task->numvar;
  if (j >= rd->maxvar) {
    const int32_t cap = grown(rd->maxvar);
    if (cap <= j) return KRV_RES_ERR_SPACE;
    r = KRV_putmaxnumvar(rd->env, task, cap);
    if (r) return r;
    rd->maxvar = cap;
  }
  r = KRV_append(rd->env, task, 0, 1);
  if (!r) r = KRV_putname(rd->env, task, KRV_PI_VAR, j, rd->name);
  if (r) return r;
  *index = j;
  return KRV_RES_OK;
}

/* After whitespace, an optional label "name:" (nothing consumed without
 * the colon).  *has = 1 with the label in rd->name. */
int label(lpreader *rd, int *has) {
  *has = 0;
  if (!skip_ws(rd)) return rd->err;
  const int32_t at = rd->pos;
  if (read_name(rd) && cur(rd) == ':') {
    rd->pos++;
    *has = 1;
    return KRV_RES_OK;
  }
  rd->pos = at;
  return rd->err;
}

/* A coefficient at the cursor when it begins like a number; *coef is
 * multiplied by it. */
int coefficient(lpreader *rd, double *coef) {
  const char c = cur(rd);
  if (is_digit(c) || c == '.' || c == 'e' || c == 'E') {
    double v;
    if (!read_number(rd, false, &v)) return syntax_error(rd, "Expected a number in line\n%s\n");
    *coef *= v;
  }
  return KRV_RES_OK;
}

/* The terms of a quadratic bracket whose '[' has been consumed; s is the
 * sign in front of the bracket. */
int bracket(lpreader *rd, lprexpr *e, double s) {
  for (;;) {
    skip_ws(rd);
    double t = s;
    const char c = cur(rd);
    if (c == '+') {
      rd->pos++;
    } else if (c == '-') {
      t = -s;
      rd->pos++;
    } else if (c == ']') {
      rd->pos++;
      return KRV_RES_OK;
    }
    skip_ws(rd);
    int r = coefficient(rd, &t);
    if (r) return r;
    if (!read_name(rd))
      return rd->err ? rd->err : syntax_error(rd, "Expected a varaible name in line\n%s\n");
    int32_t a, b;
    r = variable(rd, &a);
    if (r) return r;
    skip_ws(rd);
    if (cur(rd) == '^') {
      rd->pos++;
      skip_ws(rd);
      if (cur(rd) != '2') return syntax_error(rd, "Expected a variable in line\n%s\n");
      rd->pos++;
      b = a;
    } else if (cur(rd) == '*') {
      rd->pos++;
      if (!read_name(rd))
        return rd->err ? rd->err : syntax_error(rd, "Expected a variable in line\n%s\n");
      r = variable(rd, &b);
      if (r) return r;
    } else {
      return syntax_error(rd, "Expected either '*' or '^' in line\n%s\n");
    }
    r = list_add(rd, &rd->quad, a > b ? a : b, a > b ? b : a, t);
    if (r) return r;
    e->nquad++;
  }
}

/* The place of the next term of l, given its last block before the term. */
lprcursor cursor_at(const lprlist *l, const lprblock *last, int64_t count) {
  if (count % LPR_BLOCK != 0) return {last, (int32_t)(count % LPR_BLOCK)};
  return {last ? last->next : l->first, 0};
}

/* The store adds up the terms of one variable, or of one pair, in an
 * expression: those sums must stay within the range of a double, since no
 * number text gives an infinity back. */

/* Adds v to the sum of variable j in the current expression; a syntax
 * error at the term when the sum leaves the range of a double. */
int add_linear(lpreader *rd, int32_t j, double v) {
  if (j >= rd->acccap) {
    const int32_t cap = rd->maxvar > j ? rd->maxvar : j + 1;
    double *bigger = static_cast<double *>(memman_realloc(
        rd->mm, rd->acc, sizeof(double) * (size_t)rd->acccap, sizeof(double) * (size_t)cap));
    if (!bigger) return KRV_RES_ERR_SPACE;
    for (int32_t k = rd->acccap; k < cap; ++k) bigger[k] = 0.0;
    rd->acc = bigger;
    rd->acccap = cap;
  }
  rd->acc[j] += v;
  return std::isfinite(rd->acc[j]) ? KRV_RES_OK
                                   : syntax_error(rd, "Expected a number in line\n%s\n");
}

/* Clears the sums of the nlin linear terms from c on. */
void clear_linear(lpreader *rd, lprcursor c, int64_t nlin) {
  for (int64_t k = 0; k < nlin; ++k) rd->acc[cursor_next(&c).j] = 0.0;
}

bool term_less(const lprterm &a, const lprterm &b) { return a.i != b.i ? a.i < b.i : a.j < b.j; }

/* The sums per pair of the quadratic terms of e, from c on; a syntax error
 * when one leaves the range of a double. */
int check_quad(lpreader *rd, const lprexpr *e, lprcursor c) {
  if (e->nquad == 0) return KRV_RES_OK;
  lprterm *q = memman_allocn<lprterm>(rd->mm, (size_t)e->nquad);
  if (!q) return KRV_RES_ERR_SPACE;
  for (int64_t k = 0; k < e->nquad; ++k) q[k] = cursor_next(&c);
  std::sort(q, q + e->nquad, term_less);
  bool finite = true;
  for (int64_t k = 0; finite && k < e->nquad;) {
    double sum = 0.0;
    int64_t l = k;
    for (; l < e->nquad && q[l].i == q[k].i && q[l].j == q[k].j; ++l) sum += q[l].v;
    finite = std::isfinite(sum);
    k = l;
  }
  memman_free(rd->mm, q);
  return finite ? KRV_RES_OK : syntax_error(rd, "Expected a number in line\n%s\n");
}

/* An expression into e: a first term with an optional sign, then terms
 * that each begin with a sign. */
int expression(lpreader *rd, lprexpr *e) {
  e->linmark = rd->lin.count;
  e->quadmark = rd->quad.count;
  e->nlin = e->nquad = 0;
  /* the blocks that hold the terms before the expression's first ones */
  const lprblock *llast = rd->lin.last, *qlast = rd->quad.last;
  double s = 1.0;
  for (bool first = true;; first = false) {
    skip_ws(rd);
    const char c = cur(rd);
    if (c == '+' || c == '-') {
      s = c == '+' ? 1.0 : -1.0;
      rd->pos++;
    } else if (!first) {
      clear_linear(rd, cursor_at(&rd->lin, llast, e->linmark), e->nlin);
      return rd->err;
    }
    skip_ws(rd);
    int r;
    if (cur(rd) == '[') {
      rd->pos++;
      r = bracket(rd, e, s);
      if (!r) r = check_quad(rd, e, cursor_at(&rd->quad, qlast, e->quadmark));
      if (r) return r;
    } else {
      double coef = s;
      r = coefficient(rd, &coef);
      if (r) return r;
      if (!read_name(rd))
        return rd->err ? rd->err : syntax_error(rd, "Expected a variable name in line\n%s\n");
      int32_t j;
      r = variable(rd, &j);
      if (!r) r = list_add(rd, &rd->lin, 0, j, coef);
      if (!r) e->nlin++;
      if (!r) r = add_linear(rd, j, coef);
      if (r) return r;
    }
    s = 0.0;
  }
}

int objective(lpreader *rd) {
  printf("SECTION objective\n");
  skip_ws(rd);
  int sense;
  if (keyword(rd, KW_MAX)) sense = KRV_OBJECTIVE_SENSE_MAX;
  else if (keyword(rd, KW_MIN)) sense = KRV_OBJECTIVE_SENSE_MIN;
  else return rd->err ? rd->err : syntax_error(rd, "Expected objective sense (min or max) in line\n%s\n");
  int r = KRV_putintparam(rd->env, rd->task, KRV_IPAR_OBJECTIVE_SENSE, sense);
  int has = 0;
  if (!r) r = label(rd, &has);
  if (!r) r = KRV_putobjname(rd->env, rd->task, has ? rd->name : "obj");
  if (!r) r = expression(rd, &rd->obj);
  if (r) return r;
  printf("SECTION subject to\n");
  skip_ws(rd);
  if (!keyword(rd, KW_ST))
    return rd->err ? rd->err : syntax_error(rd, "Expected 'subj to' (or similar) in line\n%s\n");
  return KRV_RES_OK;
}

/* Constraints until a keyword of groups bounds, binary, end or general;
 * *next: the section that keyword opens. */
int constraints(lpreader *rd, int *next) {
  krvtask *task = rd->task;
  for (;;) {
    skip_ws(rd);
    if (rd->err) return rd->err;
    if (keyword(rd, KW_BOUNDS)) *next = LPR_SEC_BOUNDS;
    else if (keyword(rd, KW_BINARY)) *next = LPR_SEC_BINARY;
    else if (keyword(rd, KW_END)) *next = LPR_SEC_END;
    else if (keyword(rd, KW_GENERAL)) *next = LPR_SEC_GENERAL;
    else *next = -1;
    if (*next >= 0) return KRV_RES_OK;

    const int32_t i = task->numcon;
    int r;
    if (i >= rd->maxcon) {
      const int32_t cap = grown(rd->maxcon);
      if (cap <= i) return KRV_RES_ERR_SPACE;
      r = KRV_putmaxnumcon(rd->env, task, cap);
      if (r) return r;
      lprexpr *more = static_cast<lprexpr *>(memman_realloc(
          rd->mm, rd->cons, sizeof(lprexpr) * (size_t)rd->maxcon, sizeof(lprexpr) * (size_t)cap));
      if (!more) return KRV_RES_ERR_SPACE;
      rd->cons = more;
      rd->maxcon = cap;
    }
    r = KRV_append(rd->env, task, 1, 1);
    int has = 0;
    if (!r) r = label(rd, &has);
    if (r) return r;
    if (has) {
      r = KRV_putname(rd->env, task, KRV_PI_CON, i, rd->name);
    } else {
      char gen[32];
      snprintf(gen, sizeof gen, "con%d", (int)i);
      r = KRV_putname(rd->env, task, KRV_PI_CON, i, gen);
    }
    if (r) return r;
    lprexpr *e = &rd->cons[i];
    r = expression(rd, e);
    if (r) return r;
    skip_ws(rd);
    const char c = cur(rd);
    if (c == '<' || c == '>') {
      e->sense = c == '<' ? 1 : 0;
      rd->pos++;
      if (cur(rd) == '=') rd->pos++;
    } else if (c == '=' && rd->buf[rd->pos + 1] != '<' && rd->buf[rd->pos + 1] != '>') {
      e->sense = 2;
      rd->pos++;
    } else {
      return rd->err ? rd->err
                     : syntax_error(rd, "Expected '<', '>', '=' (or similar) in line\n%s\n");
    }
    skip_ws(rd);
    if (!read_number(rd, true, &e->rhs))
      return rd->err ? rd->err : syntax_error(rd, "Expected a number in line\n%s\n");
  }
}

/* Hands the objective, the constraint matrix, the constraint bounds and the
 * quadratic terms to the task. */
int store(lpreader *rd) {
  krvtask *task = rd->task;
  krvenv *env = rd->env;
  memman *mm = rd->mm;
  const int32_t n = task->numvar, m = task->numcon;
  int r = KRV_RES_OK;
  int32_t *sub = nullptr, *ptrb = nullptr, *ptre = nullptr, *qi = nullptr, *qj = nullptr;
  int32_t *asub = nullptr;
  double *cval = nullptr, *aval = nullptr, *qv = nullptr;
  int64_t qcap = 0;
  lprcursor lc = {rd->lin.first, 0}, qc = {rd->quad.first, 0};
  const int64_t nterms = rd->lin.count - rd->obj.nlin;

  /* objective: repeated variables add up */
  int32_t nobj = 0;
  if (!memman_alloc0(mm, &sub, n) || !memman_alloc0(mm, &cval, n) ||
      !memman_alloc0(mm, &ptrb, n + 1) || !memman_alloc0(mm, &ptre, n)) {
    r = KRV_RES_ERR_SPACE;
    goto done;
  }
  for (int64_t k = 0; k < rd->obj.nlin; ++k) {
    const lprterm &t = cursor_next(&lc);
    if (!ptre[t.j]) {
      ptre[t.j] = 1;
      sub[nobj++] = t.j;
    }
    cval[t.j] += t.v;
  }
  {
    double *vals = nullptr;
    if (!memman_alloc0(mm, &vals, nobj)) {
      r = KRV_RES_ERR_SPACE;
      goto done;
    }
    for (int32_t k = 0; k < nobj; ++k) vals[k] = cval[sub[k]];
    r = KRV_putclist(env, task, nobj, sub, vals);
    memman_freep(mm, &vals);
    if (r) goto done;
  }

  /* quadratic work arrays: twice the largest count met */
  {
    int64_t most = rd->obj.nquad;
    for (int32_t i = 0; i < m; ++i)
      if (rd->cons[i].nquad > most) most = rd->cons[i].nquad;
    if (most > INT32_MAX) {
      r = KRV_RES_ERR_SPACE;
      goto done;
    }
    qcap = most > 0 ? (2 * most > INT32_MAX ? most : 2 * most) : 0;
    if (!memman_alloc0(mm, &qi, qcap) || !memman_alloc0(mm, &qj, qcap) ||
        !memman_alloc0(mm, &qv, qcap)) {
      r = KRV_RES_ERR_SPACE;
      goto done;
    }
  }
  if (rd->obj.nquad > 0) {
    for (int64_t k = 0; k < rd->obj.nquad; ++k) {
      const lprterm &t = cursor_next(&qc);
      qi[k] = t.i;
      qj[k] = t.j;
      qv[k] = t.v;
    }
    r = KRV_putqobj(env, task, (int)rd->obj.nquad, qi, qj, qv);
    if (r) goto done;
  }

  /* constraint matrix by columns, rows in constraint order */
  if (nterms > INT32_MAX) {
    r = KRV_RES_ERR_SPACE;
    goto done;
  }
  if (!memman_alloc0(mm, &asub, nterms) || !memman_alloc0(mm, &aval, nterms)) {
    r = KRV_RES_ERR_SPACE;
    goto done;
  }
  memset(ptrb, 0, sizeof(int32_t) * ((size_t)n + 1));
  {
    lprcursor c = lc;
    for (int64_t k = 0; k < nterms; ++k) ptrb[cursor_next(&c).j + 1]++;
  }
  for (int32_t j = 0; j < n; ++j) {
    ptrb[j + 1] += ptrb[j];
    ptre[j] = ptrb[j];
    sub[j] = j;
  }
  for (int32_t i = 0; i < m; ++i) {
    const lprexpr &e = rd->cons[i];
    for (int64_t k = 0; k < e.nlin; ++k) {
      const lprterm &t = cursor_next(&lc);
      asub[ptre[t.j]] = i;
      aval[ptre[t.j]++] = t.v;
    }
    const int bk = e.sense == 0 ? KRV_BK_LO : e.sense == 1 ? KRV_BK_UP : KRV_BK_FX;
    r = KRV_putbound(env, task, 1, i, bk, e.rhs, e.rhs);
    if (r) goto done;
  }
  r = KRV_putajlist(env, task, 0, n, sub, ptrb, ptre, asub, aval);
  if (r) goto done;

  for (int32_t i = 0; i < m; ++i) {
    const lprexpr &e = rd->cons[i];
    if (e.nquad == 0) continue;
    for (int64_t k = 0; k < e.nquad; ++k) {
      const lprterm &t = cursor_next(&qc);
      qi[k] = t.i;
      qj[k] = t.j;
      qv[k] = t.v;
    }
    r = KRV_putqconk(env, task, i, (int)e.nquad, qi, qj, qv);
    if (r) goto done;
  }

done:
  memman_freep(mm, &sub);
  memman_freep(mm, &ptrb);
  memman_freep(mm, &ptre);
  memman_freep(mm, &cval);
  memman_freep(mm, &asub);
  memman_freep(mm, &aval);
  memman_freep(mm, &qi);
  memman_freep(mm, &qj);
  memman_freep(mm, &qv);
  return r;
}

/* Merges a bound line of kind (with its values) into variable j's entry. */
void merge_bound(lpreader *rd, int32_t j, int kind, double l, double u) {
  int32_t &bk = rd->bk[j];
  double &bl = rd->bl[j], &bu = rd->bu[j];
  const bool first = !rd->given[j] || bk == KRV_BK_FR;
  rd->given[j] = 1;
  if (kind == LPR_FIXED) {
    bk = KRV_BK_FX;
    bl = bu = l;
    return;
  }
  if (kind == LPR_FREE) {
    if (first) bk = KRV_BK_FR;
    return;
  }
  if (bk == KRV_BK_FX && !first) return;
  if (first) {
    switch (kind) {
      case LPR_UPPER: bk = KRV_BK_UP, bu = u; break;
      case LPR_LOWER: bk = KRV_BK_LO, bl = l; break;
      default: bk = KRV_BK_RA, bl = l, bu = u; break;
    }
    return;
  }
  /* LO, UP or RA before */
  const bool haslo = bk != KRV_BK_UP, hasup = bk != KRV_BK_LO;
  if (kind == LPR_UPPER || kind == LPR_BOTH) bu = hasup ? fmin(bu, u) : u;
  if (kind == LPR_LOWER || kind == LPR_BOTH) bl = haslo ? fmax(bl, l) : l;
  const bool lo = haslo || kind != LPR_UPPER, up = hasup || kind != LPR_LOWER;
  bk = lo && up ? KRV_BK_RA : lo ? KRV_BK_LO : KRV_BK_UP;
}

/* One bound line. */
int bound_line(lpreader *rd) {
  const char c = cur(rd);
  int kind;
  double l = 0.0, u = 0.0;
  if (is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E') {
    bool haslo = true, hasup = false;
    if (keyword(rd, KW_MINF)) haslo = false;
    else if (!read_number(rd, true, &l)) return syntax_error(rd, "Expected a number in line\n%s\n");
    skip_ws(rd);
    if (cur(rd) != '<')
      return rd->err ? rd->err : syntax_error(rd, "Expected '<' or '<=' in line\n%s\n");
    rd->pos++;
    if (cur(rd) == '=') rd->pos++;
    if (!read_name(rd))
      return rd->err ? rd->err : syntax_error(rd, "Expected a varaible name in line\n%s\n");
    skip_ws(rd);
    if (cur(rd) == '<') {
      rd->pos++;
      if (cur(rd) == '=') rd->pos++;
      skip_ws(rd);
      if (!keyword(rd, KW_PINF)) {
        if (!read_number(rd, true, &u))
          return rd->err ? rd->err : syntax_error(rd, "Expected a number in line\n%s\n");
        hasup = true;
      }
    }
    if (haslo && hasup) kind = l == u ? LPR_FIXED : LPR_BOTH;
    else kind = haslo ? LPR_LOWER : hasup ? LPR_UPPER : LPR_FREE;
  } else {
    if (!read_name(rd))
      return rd->err ? rd->err : syntax_error(rd, "Expected a variable name in line\n%s\n");
    skip_ws(rd);
    if (keyword(rd, KW_FREE)) {
      kind = LPR_FREE;
    } else if (cur(rd) == '=') {
      rd->pos++;
      skip_ws(rd);
      if (keyword(rd, KW_PINF)) skip_ws(rd);
      if (!read_number(rd, true, &l))
        return rd->err ? rd->err : syntax_error(rd, "Expected a number in line\n%s\n");
      kind = LPR_FIXED;
    } else if (cur(rd) == '<') {
      rd->pos++;
      if (cur(rd) == '=') rd->pos++;
      skip_ws(rd);
      if (!read_number(rd, true, &u))
        return rd->err ? rd->err : syntax_error(rd, "Expected a number in line\n%s\n");
      kind = LPR_UPPER;
    } else {
      return rd->err ? rd->err : syntax_error(rd, "Expected keyword 'free' in line\n%s\n");
    }
  }
  int found = 0, j = 0;
  int r = KRV_getnameindex(rd->env, rd->task, KRV_PI_VAR, rd->name, &found, &j);
  if (r) return r;
  if (found) merge_bound(rd, j, kind, l, u);
  return KRV_RES_OK;
}

/* The names of a general or binary section. */
int type_line(lpreader *rd, bool binary) {
  if (!read_name(rd))
    return rd->err ? rd->err : syntax_error(rd, "Expected a variable name in line\n%s\n");
  int found = 0, j = 0;
  int r = KRV_getnameindex(rd->env, rd->task, KRV_PI_VAR, rd->name, &found, &j);
  if (r || !found) return r;
  r = KRV_putvartype(rd->env, rd->task, j, KRV_VAR_TYPE_INT);
  if (r || !binary) return r;
  int32_t &bk = rd->bk[j];
  double &bl = rd->bl[j], &bu = rd->bu[j];
  if (!rd->given[j] || bk == KRV_BK_FR) {
    bk = KRV_BK_RA, bl = 0.0, bu = 1.0;
  } else if (bk != KRV_BK_FX) {
    bl = bk == KRV_BK_UP ? 0.0 : fmax(bl, 0.0);
    bu = bk == KRV_BK_LO ? 1.0 : fmin(bu, 1.0);
    bk = KRV_BK_RA;
  }
  rd->given[j] = 1;
  return KRV_RES_OK;
}

/* Bounds, general and binary sections from section on, up to "end". */
int sections(lpreader *rd, int section) {
  while (section != LPR_SEC_END) {
    skip_ws(rd);
    if (rd->err) return rd->err;
    if (keyword(rd, KW_BINARY)) {
      section = LPR_SEC_BINARY;
      continue;
    }
    if (keyword(rd, KW_GENERAL)) {
      section = LPR_SEC_GENERAL;
      continue;
    }
    if (keyword(rd, KW_END)) break;
    int r = section == LPR_SEC_BOUNDS ? bound_line(rd)
                                      : type_line(rd, section == LPR_SEC_BINARY);
    if (r) return r;
  }
  krvtask *task = rd->task;
  for (int32_t j = 0; j < task->numvar; ++j) {
    int r = rd->given[j] ? KRV_putbound(rd->env, task, 0, j, rd->bk[j], rd->bl[j], rd->bu[j])
                         : KRV_putbound(rd->env, task, 0, j, KRV_BK_LO, 0.0, KRV_INFINITY);
    if (r) return r;
  }
  return KRV_RES_OK;
}

int read_file(lpreader *rd) {
  krvtask *task = rd->task;
  krvenv *env = rd->env;
  int width, quoted, con, var, anz, qnz;
  if (KRV_getintparam(env, task, KRV_IPAR_LP_READ_LINE_WIDTH, &width) ||
      KRV_getintparam(env, task, KRV_IPAR_READ_CON, &con) ||
      KRV_getintparam(env, task, KRV_IPAR_READ_VAR, &var) ||
      KRV_getintparam(env, task, KRV_IPAR_READ_ANZ, &anz) ||
      KRV_getintparam(env, task, KRV_IPAR_READ_QNZ, &qnz) ||
      KRV_getintparam(env, task, KRV_IPAR_LP_READ_QUOTED_NAMES, &quoted))
    return KRV_RES_ERR_SPACE;
  rd->quote = quoted ? '"' : '\0';
  if (con <= 0) con = 1;
  if (var <= 0) var = 1;
  if (anz <= 0) anz = 1;
  if (qnz <= 0) qnz = 1;
  if (KRV_resizetask(env, task, con, var, 0, anz, qnz)) return KRV_RES_ERR_SPACE;
  rd->maxcon = task->maxnumcon;
  rd->maxvar = task->maxnumvar;
  rd->cons = memman_callocn<lprexpr>(rd->mm, (size_t)rd->maxcon);
  rd->bufsize = width > 0 ? width : 255;
  if (rd->bufsize < 2) rd->bufsize = 2;
  rd->buf = memman_callocn<char>(rd->mm, (size_t)rd->bufsize);
  rd->namecap = 256;
  rd->name = memman_callocn<char>(rd->mm, rd->namecap);
  if (!rd->cons || !rd->buf || !rd->name) return KRV_RES_ERR_SPACE;
  next_line(rd);

  int r = objective(rd);
  int next = LPR_SEC_END;
  if (!r) r = constraints(rd, &next);
  if (!r) r = store(rd);
  if (r) return r;
  printf("SECTION bounds\n");
  const int32_t n = task->numvar;
  if (!memman_alloc0(rd->mm, &rd->bk, n) || !memman_alloc0(rd->mm, &rd->bl, n) ||
      !memman_alloc0(rd->mm, &rd->bu, n) || !memman_alloc0(rd->mm, &rd->given, n))
    return KRV_RES_ERR_SPACE;
  printf("SECTION binary/general\n");
  return sections(rd, next);
}

}  // namespace

int KRV_readlpfile(krvtask *task, sysfile *file) {
  int r = KRV_checktask(task);
  if (r) return r;
  lpreader rd = {};
  rd.task = task;
  rd.env = task->env;
  rd.mm = task->env->mm;
  rd.file = file;
  r = read_file(&rd);
  memman *mm = rd.mm;
  list_free(mm, &rd.lin);
  list_free(mm, &rd.quad);
  memman_freep(mm, &rd.cons);
  memman_freep(mm, &rd.buf);
  memman_freep(mm, &rd.name);
  memman_freep(mm, &rd.bk);
  memman_freep(mm, &rd.bl);
  memman_freep(mm, &rd.bu);
  memman_freep(mm, &rd.given);
  memman_freep(mm, &rd.acc);
  return r;
}
