/* Parameter values of a task: set and read by index and by name, parsed
 * from text, reset to the environment's defaults. */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cpub/strext.h"
#include "korva/korva_int.h"

// Both handles are checked, but the defaults come from the environment the task belongs to, not
// from the env argument.
int KRV_setdefaults(KRVenv_t env, KRVtask_t task) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  const krvenv *e = task->env;
  memcpy(task->iparval, e->ipardef, sizeof task->iparval);
  memcpy(task->dparval, e->dpardef, sizeof task->dparval);
  // Strings have no default to copy: each stored one is given back to the memory manager it came
  // from.
  for (int i = 0; i < KRV_SPAR_MAX; ++i) memman_freep(e->mm, &task->sparval[i]);
  return KRV_RES_OK;
}

// Reads without an echo: a bad index only yields the code, unlike in the put functions. With a
// NULL parvalue the call merely checks the task and the index.
int KRV_getintparam(KRVenv_t env, KRVtask_t task, int param, int *parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (param < 0 || param >= KRV_IPAR_MAX) return KRV_RES_ERR_PARAM_INDEX;
  if (parvalue) *parvalue = task->iparval[param];
  return KRV_RES_OK;
}

int KRV_getdouparam(KRVenv_t env, KRVtask_t task, int param, double *parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (param < 0 || param >= KRV_DPAR_MAX) return KRV_RES_ERR_PARAM_INDEX;
  if (parvalue) *parvalue = task->dparval[param];
  return KRV_RES_OK;
}

/* KRV_RES_ERR_PARAM_INDEX, echoed with the type's word, unless
 * 0 <= param < count. */
static int param_index(krvtask *task, int param, int count, const char *type) {
  if (param >= 0 && param < count) return KRV_RES_OK;
  KRV_echocodetask(task, KRV_RES_ERR_PARAM_INDEX, param, type);
  return KRV_RES_ERR_PARAM_INDEX;
}

/* The range code of a value against the bounds its kind has: below tells
 * that it fails the lower bound, above the upper. */
static int param_range(double kind, bool below, bool above) {
  if (kind == KRV_PARKIND_NONE) return KRV_RES_OK;
  // A kind with only an upper bound skips this test, and one with only a lower bound skips the
  // next. For bounds 0 and 10 on a kind with both, -1 is too small and 11 too large; for an upper
  // bound only, -1 passes.
  if (kind != KRV_PARKIND_UPR && below) return KRV_RES_ERR_PARAM_IS_TOO_SMALL;
  if (kind != KRV_PARKIND_LOW && above) return KRV_RES_ERR_PARAM_IS_TOO_LARGE;
  return KRV_RES_OK;
}

// A NULL entry reads as the empty string, so callers can measure and copy the result without a
// test. The pointer belongs to the task and is good only until the parameter is next put or reset.
static const char *spar_value(const krvtask *task, int param) {
  return task->sparval[param] ? task->sparval[param] : "";
}

// maxlen counts the terminator, while *len gets the full length without it, even when the text is
// cut. A host can thus ask for the size first with maxlen 0 and a NULL buffer, and gets the
// warning code along with the length.
int KRV_getstrparam(KRVenv_t env, KRVtask_t task, int param, int maxlen, int *len,
                    char *parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (param < 0 || param >= KRV_SPAR_MAX) return KRV_RES_ERR_PARAM_INDEX;
  const char *v = spar_value(task, param);
  const int n = (int)strlen(v);
  if (len) *len = n;
  // For "abcdef", maxlen 7 copies everything, while maxlen 4 gives "abc" plus the terminator, *len
  // 6 and the warning.
  if (maxlen < n + 1) {
    /* what the host gets is still terminated within maxlen */
    if (parvalue && maxlen > 0) {
      memcpy(parvalue, v, (size_t)maxlen - 1);
      parvalue[maxlen - 1] = '\0';
    }
    return KRV_RES_WRN_SPAR_MAX_LEN;
  }
  if (parvalue) memcpy(parvalue, v, (size_t)n + 1);
  return KRV_RES_OK;
}

// Hands out a fresh copy that the caller owns and must release through the environment's memory
// manager. *value is cleared before any check, so it is NULL after every failure.
int KRV_getstrparamal(KRVenv_t env, KRVtask_t task, int param, int extra, char **value) {
  if (value) *value = nullptr;
  int r = KRV_checktask(task);
  if (r) return r;
  r = param_index(task, param, KRV_SPAR_MAX, "str");
  if (r) return r;
  if (!value) return KRV_RES_OK;
  const char *v = spar_value(task, param);
  const size_t n = strlen(v);
  // Room is the length, the extra characters and a terminator: 6 characters with extra 10 take 17
  // bytes. A negative extra counts as 0, so the copy below always fits.
  char *copy = static_cast<char *>(
      memman_calloc(task->env->mm, n + (size_t)(extra > 0 ? extra : 0) + 1, 1));
  if (!copy) return KRV_RES_ERR_SPACE;
  memcpy(copy, v, n + 1);
  *value = copy;
  return KRV_RES_OK;
}

int KRV_putintparam(KRVenv_t env, KRVtask_t task, int param, int parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = param_index(task, param, KRV_IPAR_MAX, "int");
  if (r) return r;
  // Putting the value already held succeeds at once, before the range test.
  if (parvalue == task->iparval[param]) return KRV_RES_OK;
  const krvenv *e = task->env;
  r = param_range(e->iparkind[param], parvalue < e->iparlow[param],
                  parvalue > e->iparupr[param]);
  // A refused value is echoed as text with the parameter's name, and the task keeps its old value.
  if (r) {
    char text[32];
    snprintf(text, sizeof text, "%d", parvalue);
    KRV_echocodetask(task, r, text, e->iparnam[param]);
    return r;
  }
  task->iparval[param] = parvalue;
  return KRV_RES_OK;
}

int KRV_putdouparam(KRVenv_t env, KRVtask_t task, int param, double parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = param_index(task, param, KRV_DPAR_MAX, "double");
  if (r) return r;
  // A NaN equals nothing, not even a stored NaN, so it cannot slip out here and goes on to the
  // range test.
  if (parvalue == task->dparval[param]) return KRV_RES_OK;
  const krvenv *e = task->env;
  /* "not >= lower" so that a NaN is refused */
  r = param_range(e->dparkind[param], !(parvalue >= e->dparlow[param]),
                  parvalue > e->dparupr[param]);
  if (r) {
    char text[64];
    snprintf(text, sizeof text, "%g", parvalue);
    KRV_echocodetask(task, r, text, e->dparnam[param]);
    return r;
  }
  task->dparval[param] = parvalue;
  return KRV_RES_OK;
}

int KRV_putstrparam(KRVenv_t env, KRVtask_t task, int param, const char *parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = param_index(task, param, KRV_SPAR_MAX, "string");
  if (r) return r;
  // The copy is made before the old string is freed. This keeps the old value when memory runs
  // out, and lets parvalue point at the very string being replaced. NULL is stored as an empty
  // string.
  char *copy = KRV_strdup(task->env, parvalue ? parvalue : "");
  if (!copy) return KRV_RES_ERR_SPACE;
  memman_freep(task->env->mm, &task->sparval[param]);
  task->sparval[param] = copy;
  return KRV_RES_OK;
}

/* First of the count names equal to name, or count; "" matches nothing. */
static int parname_find(const char (*names)[KRV_PARNAME_LEN], int count, const char *name) {
  // Turned away before the search, since a table entry with an empty name would otherwise match.
  if (!name || !name[0]) return count;
  for (int i = 0; i < count; ++i)
    if (strcmp(names[i], name) == 0) return i;
  return count;
}

// An unknown name is not an error here: the code is still KRV_RES_OK and *param becomes
// KRV_IPAR_MAX, so callers must compare the index with the count. The match is exact, case
// included.
int KRV_isintparname(KRVenv_t env, const char *parname, int *param) {
  int r = KRV_checkenv(env);
  if (r) return r;
  *param = parname_find(env->iparnam, KRV_IPAR_MAX, parname);
  return KRV_RES_OK;
}

int KRV_isdouparname(KRVenv_t env, const char *parname, int *param) {
  int r = KRV_checkenv(env);
  if (r) return r;
  *param = parname_find(env->dparnam, KRV_DPAR_MAX, parname);
  return KRV_RES_OK;
}

int KRV_isstrparname(KRVenv_t env, const char *parname, int *param) {
  int r = KRV_checkenv(env);
  if (r) return r;
  *param = parname_find(env->sparnam, KRV_SPAR_MAX, parname);
  return KRV_RES_OK;
}

// Searches doubles, then integers, then strings, so a name found in two tables resolves to the
// earlier kind. An unknown name also returns KRV_RES_OK; the sign of it is the type
// KRV_PAR_INVALID_TYPE, with *param equal to KRV_SPAR_MAX.
int KRV_whichparam(KRVenv_t env, const char *parname, int *partype, int *param) {
  int r = KRV_checkenv(env);
  if (r) return r;
  int i;
  // The code can be ignored: the environment, the one thing this lookup refuses, was checked
  // above.
  KRV_isdouparname(env, parname, &i);
  if (i < KRV_DPAR_MAX) {
    *partype = KRV_PAR_DOU_TYPE;
    *param = i;
    return KRV_RES_OK;
  }
  KRV_isintparname(env, parname, &i);
  if (i < KRV_IPAR_MAX) {
    *partype = KRV_PAR_INT_TYPE;
    *param = i;
    return KRV_RES_OK;
  }
  KRV_isstrparname(env, parname, &i);
  *partype = i < KRV_SPAR_MAX ? KRV_PAR_STR_TYPE : KRV_PAR_INVALID_TYPE;
  *param = i;
  return KRV_RES_OK;
}

/* The index of parname among the parameters that find (KRV_is*parname)
 * looks through, count of them; an unknown name is echoed and returned as
 * code unless code is 0, where the index check reports it. */
static int named_param(KRVenv_t env, KRVtask_t task, const char *parname,
                       int (*find)(KRVenv_t, const char *, int *), int count, int code,
                       int *index) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_checkenv(env);
  if (r) return r;
  // The search uses the task's own environment, the same one whose name and range tables the put
  // functions consult, so the index fits them. env itself is only checked.
  find(task->env, parname, index);
  if (code && *index >= count) {
    KRV_echocodetask(task, code, parname ? parname : "");
    return code;
  }
  return KRV_RES_OK;
}

int KRV_getnaintparam(KRVenv_t env, KRVtask_t task, const char *parname, int *parvalue) {
  int i, r = named_param(env, task, parname, KRV_isintparname, KRV_IPAR_MAX,
                         KRV_RES_ERR_PARAM_NAME_INT, &i);
  // When r is nonzero i may never have been set, so the getter must run only after a clean lookup.
  return r ? r : KRV_getintparam(env, task, i, parvalue);
}

int KRV_putnaintparam(KRVenv_t env, KRVtask_t task, const char *parname, int parvalue) {
  int i, r = named_param(env, task, parname, KRV_isintparname, KRV_IPAR_MAX,
                         KRV_RES_ERR_PARAM_NAME_INT, &i);
  return r ? r : KRV_putintparam(env, task, i, parvalue);
}

int KRV_getnadouparam(KRVenv_t env, KRVtask_t task, const char *parname, double *parvalue) {
  // Code 0 lets an unknown name through as index KRV_DPAR_MAX, which KRV_getdouparam then refuses
  // with KRV_RES_ERR_PARAM_INDEX and no echo. The integer getter instead echoes and returns a code
  // of its own for bad names.
  int i, r = named_param(env, task, parname, KRV_isdouparname, KRV_DPAR_MAX, 0, &i);
  return r ? r : KRV_getdouparam(env, task, i, parvalue);
}

int KRV_putnadouparam(KRVenv_t env, KRVtask_t task, const char *parname, double parvalue) {
  int i, r = named_param(env, task, parname, KRV_isdouparname, KRV_DPAR_MAX,
                         KRV_RES_ERR_PARAM_NAME_DOU, &i);
  return r ? r : KRV_putdouparam(env, task, i, parvalue);
}

int KRV_getnastrparam(KRVenv_t env, KRVtask_t task, const char *parname, int maxlen, int *len,
                      char *parvalue) {
  // As with doubles, an unknown name ends as the index error of KRV_getstrparam, and len and
  // parvalue stay untouched.
  int i, r = named_param(env, task, parname, KRV_isstrparname, KRV_SPAR_MAX, 0, &i);
  return r ? r : KRV_getstrparam(env, task, i, maxlen, len, parvalue);
}

int KRV_putnastrparam(KRVenv_t env, KRVtask_t task, const char *parname, const char *parvalue) {
  int i, r = named_param(env, task, parname, KRV_isstrparname, KRV_SPAR_MAX,
                         KRV_RES_ERR_PARAM_NAME_STR, &i);
  return r ? r : KRV_putstrparam(env, task, i, parvalue);
}

namespace {

/* A parameter value is the whole text: a number and nothing else.  The
 * text is text[0 .. len), followed by a blank or its end. */
bool text_toint(const char *text, size_t len, int *value) {
  // Needed because strtol on an empty text stops where it began, which the end test below would
  // accept as a valid 0.
  if (len == 0) return false;
  char *end;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  long v = strtol(text, &end, 10);
  // The end test refuses "12x" and "12 3", where parsing stops after the 12. The INT_MIN and
  // INT_MAX tests matter where long is wider than int: 3000000000 parses there without ERANGE.
  if (end != text + len || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = (int)v;
  return true;
}

// Checks the form only. Text such as 1e999 comes out as infinity and is left to the range test of
// KRV_putdouparam.
bool text_todouble(const char *text, size_t len, double *value) {
  if (len == 0) return false;
  char *end;
  double v = strtod(text, &end);
  if (end != text + len) return false;
  *value = v;
  return true;
}

}  // namespace

// Turns text into a value of the given kind and stores it through the matching put function, whose
// range code and echo then stand as the result. Only text that is neither a number nor a usable
// symbolic constant is reported here.
int KRV_putparamtext(krvenv *env, krvtask *task, int partype, int index, const char *name,
                     const char *value) {
  if (!value) value = "";
  // Strings leave before the trimming, so their blanks are kept.
  if (partype == KRV_PAR_STR_TYPE) return KRV_putstrparam(env, task, index, value);
  /* the value without its leading and trailing blanks */
  const char *text = value;
  while (*text == ' ') ++text;
  // Trailing blanks are cut by shortening len, not by writing to the caller's text: "  12 " gives
  // text "12 " and len 2. Only the blank character is trimmed, so a trailing tab makes a number
  // fail.
  size_t len = strlen(text);
  while (len > 0 && text[len - 1] == ' ') --len;
  /* a symbolic constant stands for its value text; none is this long */
  char symbol[KRV_MAX_STR_LEN], symvalue[KRV_MAX_STR_LEN];
  bool symbolic = false;
  if (len < sizeof symbol) {
    // The lookup takes a terminated name, but text may still have blanks after len, hence the
    // copy. The size test above leaves a byte for the terminator.
    memcpy(symbol, text, len);
    symbol[len] = '\0';
    symbolic = KRV_symnamtovalue(symbol, symvalue) == 1;
  }
  if (partype == KRV_PAR_DOU_TYPE) {
    double d;
    // The text itself is tried first, and the constant's value only when that fails. The
    // constant's value must be a whole number text as well, or the call falls through to the
    // error.
    if (text_todouble(text, len, &d) ||
        (symbolic && text_todouble(symvalue, strlen(symvalue), &d)))
      return KRV_putdouparam(env, task, index, d);
  } else {
    // Every kind other than string and double lands here, so callers must sort out
    // KRV_PAR_INVALID_TYPE beforehand, as KRV_putparam does.
    int v;
    if (text_toint(text, len, &v) || (symbolic && text_toint(symvalue, strlen(symvalue), &v)))
      return KRV_putintparam(env, task, index, v);
  }
  // The echo shows the value as it was given, blanks included.
  KRV_echocodetask(task, KRV_RES_ERR_PARAM_VALUE_STR, value, name);
  return KRV_RES_ERR_PARAM_VALUE_STR;
}

// Sets a parameter of any kind from two texts: the name, freed of blanks, settles kind and index,
// and KRV_putparamtext converts the value. A NULL name becomes empty and is refused as unknown.
int KRV_putparam(KRVenv_t env, KRVtask_t task, const char *parname, const char *parvalue) {
  int r = KRV_checktask(task);
  if (r) return r;
  char name[KRV_MAX_STR_LEN];
  strncpy(name, parname ? parname : "", KRV_MAX_STR_LEN - 1);
  // strncpy writes no terminator when the name fills the buffer, and the blank removal and lookup
  // need one. A longer name is cut to KRV_MAX_STR_LEN - 1 characters.
  name[KRV_MAX_STR_LEN - 1] = '\0';
  strext_delchar(name, ' ');
  int type, index;
  r = KRV_whichparam(env, name, &type, &index);
  if (r) return r;
  // KRV_whichparam returns KRV_RES_OK for unknown names too, so the type has to be tested
  // separately.
  if (type == KRV_PAR_INVALID_TYPE) {
    KRV_echocodetask(task, KRV_RES_ERR_PARAM_NAME, name);
    return KRV_RES_ERR_PARAM_NAME;
  }
  return KRV_putparamtext(env, task, type, index, name, parvalue);
}

// The reverse of the name lookups. Each case checks the index against its own table before reading
// from it.
int KRV_getparamname(KRVenv_t env, KRVtask_t task, int partype, int param, char *parname) {
  int r = KRV_checktask(task);
  if (r) return r;
  const krvenv *e = task->env;
  const char *name;
  switch (partype) {
    case KRV_PAR_DOU_TYPE:
      r = param_index(task, param, KRV_DPAR_MAX, "double");
      if (r) return r;
      name = e->dparnam[param];
      break;
    case KRV_PAR_INT_TYPE:
      r = param_index(task, param, KRV_IPAR_MAX, "integer");
      if (r) return r;
      name = e->iparnam[param];
      break;
    case KRV_PAR_STR_TYPE:
      r = param_index(task, param, KRV_SPAR_MAX, "string");
      if (r) return r;
      name = e->sparnam[param];
      break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_PARAM_TYPE, partype);
      return KRV_RES_ERR_PARAM_TYPE;
  }
  // No length is passed in, so the caller's buffer must hold the longest name; KRV_PARNAME_LEN
  // characters are enough, the width of a table row. NULL just checks type and index.
  if (parname) strcpy(parname, name);
  return KRV_RES_OK;
}

// The count is one past the last valid index, so a host can loop from 0 to *numparam - 1 and ask
// KRV_getparamname for each name.
int KRV_getnumparam(KRVenv_t env, KRVtask_t task, int partype, int *numparam) {
  int r = KRV_checktask(task);
  if (r) return r;
  int n;
  switch (partype) {
    case KRV_PAR_DOU_TYPE: n = KRV_DPAR_MAX; break;
    case KRV_PAR_INT_TYPE: n = KRV_IPAR_MAX; break;
    case KRV_PAR_STR_TYPE: n = KRV_SPAR_MAX; break;
    default:
      // An unknown kind is echoed and refused before the output is written, so *numparam keeps
      // what it held.
      KRV_echocodetask(task, KRV_RES_ERR_PARAM_TYPE, partype);
      return KRV_RES_ERR_PARAM_TYPE;
  }
  if (numparam) *numparam = n;
  return KRV_RES_OK;
}
