/* MPS line reader: whole lines from the source, comment lines skipped,
 * header keywords, and the split of data lines into fields in the fixed
 * and free layouts. */
#include <climits>
#include <cmath>
#include <cstring>

#include "cpub/strext.h"
#include "korva/readmps.h"

namespace {

const char *const keywords[RM_NUMSECTIONS] = {"NAME",   "ROWS",     "COLUMNS",  "RHS",
                                              "RANGES", "BOUNDS",   "SETS",     "QUADOBJ",
                                              "QSECTION", "CSECTION", "ENDATA"};

/* Fixed layouts, 0-based columns: field k covers [fbeg[k], fend[k]); fbeg[6]
 * is the first ignored column, so that column 62 is the gap closing field
 * 6. */
constexpr int fbeg[7] = {1, 4, 14, 24, 39, 49, 62};
constexpr int fend[6] = {3, 12, 22, 36, 47, 61};

constexpr bool isnumfield(int k) { return k == 3 || k == 5; }

/* Slot of text field k (0-based field) in rm->text: fields 1, 2, 3, 5. */
constexpr int textslot(int k) { return k < 3 ? k : 3; }

bool allocbuffers(memman *mm, int32_t size, char **line, char **work, char **numtext,
                  char *text[4]) {
  *line = memman_callocn<char>(mm, (size_t)size);
  *work = memman_callocn<char>(mm, (size_t)size);
  *numtext = memman_callocn<char>(mm, (size_t)size + 2);
  bool ok = *line && *work && *numtext;
  for (int t = 0; t < 4; ++t) {
    text[t] = memman_callocn<char>(mm, (size_t)size);
    ok = ok && text[t];
  }
  return ok;
}

void freebuffers(memman *mm, char **line, char **work, char **numtext, char *text[4]) {
  memman_freep(mm, line);
  memman_freep(mm, work);
  memman_freep(mm, numtext);
  for (int t = 0; t < 4; ++t) memman_freep(mm, &text[t]);
}

/* Doubles the buffers, keeping the first keep characters of the line. */
bool grow(rm_state *rm, int32_t keep) {
  if (rm->bufsize > INT_MAX / 2 - 2) return false;
  const int32_t size = 2 * rm->bufsize;
  char *line, *work, *numtext, *text[4];
  if (!allocbuffers(rm->mm, size, &line, &work, &numtext, text)) {
    freebuffers(rm->mm, &line, &work, &numtext, text);
    return false;
  }
  memcpy(line, rm->line, (size_t)keep);
  freebuffers(rm->mm, &rm->line, &rm->work, &rm->numtext, rm->text);
  rm->line = line;
  rm->work = work;
  rm->numtext = numtext;
  for (int t = 0; t < 4; ++t) rm->text[t] = text[t];
  rm->bufsize = size;
  return true;
}

/* One physical line, however long, into rm->line: RM_OK, RM_EOF or
 * RM_NOMEM. */
int fetch(rm_state *rm) {
  int32_t len = 0;
  for (;;) {
    rm->line[len] = '\0';
    if (!rm->source(rm->srchandle, rm->bufsize - len, rm->line + len)) {
      if (len == 0) return RM_EOF;
      break; /* the last line has no line end */
    }
    len += (int32_t)strlen(rm->line + len);
    if (len > 0 && rm->line[len - 1] == '\n') break;
    if (len < rm->bufsize - 1) break;
    if (!grow(rm, len)) return RM_NOMEM;
  }
  rm->line[len] = '\0';
  rm->linelen = len;
  return RM_OK;
}

/* Takes the next line that is no comment: RM_OK, RM_EMPTY, RM_EOF or
 * RM_NOMEM. */
int take(rm_state *rm) {
  if (rm->pushback) {
    rm->pushback = 0;
    return rm->linelen ? RM_OK : RM_EMPTY;
  }
  if (rm->eof) return RM_EOF;
  for (;;) {
    ++rm->linenum;
    const int st = fetch(rm);
    if (st == RM_EOF) {
      rm->eof = 1;
      rm->linelen = 0;
      rm->line[0] = '\0';
    }
    if (st) return st;
    if (rm->line[0] != '*') break;
  }
  /* a carriage return ends the line wherever it stands: a name must not
   * hold one, since a written line ending in it would lose it */
  int32_t n = (int32_t)strcspn(rm->line, "\r\n");
  while (n > 0 && rm->line[n - 1] == ' ') --n;
  rm->line[n] = '\0';
  rm->linelen = n;
  return n ? RM_OK : RM_EMPTY;
}

/* The field outputs of one split: text pointers (NULL: not taken) and
 * number pointers. */
struct fields {
  const char **text[6];
  double *num[6];
};

/* Points every taken text output at its buffer, emptied, and zeroes the
 * numbers. */
void clearfields(rm_state *rm, const fields &f) {
  for (int k = 0; k < 6; ++k) {
    if (isnumfield(k)) {
      if (f.num[k]) *f.num[k] = 0.0;
    } else if (f.text[k]) {
      char *buf = rm->text[textslot(k)];
      buf[0] = '\0';
      *f.text[k] = buf;
    }
  }
}

void copytext(rm_state *rm, int k, const char *s, int n, bool rtrim) {
  char *buf = rm->text[textslot(k)];
  memcpy(buf, s, (size_t)n);
  if (rtrim)
    while (n > 0 && buf[n - 1] == ' ') --n;
  buf[n] = '\0';
}

int splitfixed(rm_state *rm, const char *src, int32_t len, const fields &f) {
  const bool relaxed = rm->mode == RM_RELAXED;
  int32_t p = fbeg[0];
  int k = 0;
  while (k < 6 && p < len) {
    if (p >= fend[k]) {
      /* the gap after field k must be blank */
      while (p < fbeg[k + 1] && p < len) {
        if (src[p] != ' ') return RM_FIELDERR + k + 1;
        ++p;
      }
      if (p >= fbeg[k + 1]) ++k;
      continue;
    }
    int32_t q = len < fend[k] ? len : fend[k];
    if (isnumfield(k)) {
      if (relaxed && q < len && src[q] != ' ')
        while (q < len && src[q] != ' ') ++q;
      if (q >= fbeg[k + 1]) {
        /* a number that ran into the next field must end the line */
        for (int32_t t = q; t < len; ++t)
          if (src[t] != ' ') return RM_FIELDERR + k + 1;
        q = len;
      }
      if (f.num[k] && !rm_tonumber(rm, src + p, q - p, f.num[k])) return RM_FIELDERR + k + 1;
    } else if (f.text[k]) {
      copytext(rm, k, src + p, q - p, true);
    }
    p = q;
  }
  return RM_OK;
}

int splitfree(rm_state *rm, int section, const char *src, int32_t len, const fields &f) {
  int k = (section == RM_SEC_ROWS || section == RM_SEC_BOUNDS) ? 0 : 1;
  int32_t p = 0;
  for (; k < 6; ++k) {
    while (p < len && src[p] == ' ') ++p;
    if (p >= len) break;
    int32_t q = p;
    while (q < len && src[q] != ' ') ++q;
    if (isnumfield(k)) {
      if (f.num[k] && !rm_tonumber(rm, src + p, q - p, f.num[k])) return RM_FIELDERR + k + 1;
    } else if (f.text[k]) {
      copytext(rm, k, src + p, q - p, false);
      /* a marker line has no value between 'MARKER' and its keyword */
      if (section == RM_SEC_COLUMNS && k == 2 && q - p == 8 && memcmp(src + p, "'MARKER'", 8) == 0)
        ++k;
    } else {
      continue; /* the token goes to the next field */
    }
    p = q;
  }
  return RM_OK;
}

/* Splits src (len characters) for section into the outputs. */
int split(rm_state *rm, int section, const char *src, int32_t len, const fields &f) {
  clearfields(rm, f);
  if (len == 0) return RM_EMPTY;
  if (src[0] != ' ') return RM_HEADER;
  return rm->mode == RM_FREE ? splitfree(rm, section, src, len, f)
                             : splitfixed(rm, src, len, f);
}

}  // namespace

rm_state *rm_make(memman *mm, errhdl *eh, int mode, int width, void *srchandle,
                  rm_linesource source) {
  rm_state *rm = memman_callocn<rm_state>(mm, 1);
  if (!rm) return nullptr;
  rm->mm = mm;
  rm->eh = eh;
  /* room for at least one character, so that a line can always grow */
  rm->bufsize = width < 1 ? 2 : width >= INT_MAX / 4 ? INT_MAX / 4 : width + 1;
  if (!allocbuffers(mm, rm->bufsize, &rm->line, &rm->work, &rm->numtext, rm->text)) {
    freebuffers(mm, &rm->line, &rm->work, &rm->numtext, rm->text);
    memman_free(mm, rm);
    return nullptr;
  }
  rm->mode = mode < 1 ? RM_STRICT : mode > 1 ? RM_FREE : RM_RELAXED;
  rm->srchandle = srchandle;
  rm->source = source;
  return rm;
}

void rm_free(rm_state **rm) {
  if (!rm) return;
  if (*rm) {
    memman *mm = (*rm)->mm;
    freebuffers(mm, &(*rm)->line, &(*rm)->work, &(*rm)->numtext, (*rm)->text);
    memman_free(mm, *rm);
  }
  *rm = nullptr;
}

int rm_linenum(const rm_state *rm) { return rm->linenum; }

const char *rm_line(const rm_state *rm) { return rm->line; }

const char *rm_keyword(int s) { return s >= 0 && s < RM_NUMSECTIONS ? keywords[s] : ""; }

int rm_tonumber(rm_state *rm, const char *s, int n, double *value) {
  char *t = rm->numtext + 1; /* room to put a 0 in front */
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == ' ') continue;
    t[m++] = c == 'D' ? 'E' : c;
  }
  t[m] = '\0';
  if ((t[0] == '-' || t[0] == '+') && t[1] == '.') {
    /* sign, 0, then the rest */
    memmove(t + 2, t + 1, (size_t)m);
    t[1] = '0';
  } else if (t[0] == '.') {
    --t;
    t[0] = '0';
  }
  /* decimal numbers only, and only those a double holds: no "nan", "inf"
   * or hexadecimal text, nothing that overflows */
  if (strspn(t, "0123456789+-.Ee") != strlen(t)) return 0;
  return strext_todouble(t, value) && std::isfinite(*value);
}

int rm_readsection(rm_state *rm, int *section, const char **text3, double *number4,
                   const char **text5, double *number6) {
  fields f = {{nullptr, nullptr, text3, nullptr, text5, nullptr},
              {nullptr, nullptr, nullptr, number4, nullptr, number6}};
  /* a longer line moves the buffers, so the outputs are set after the take */
  int st = take(rm);
  clearfields(rm, f);
  if (st) return st;
  int s = 0;
  while (s < RM_NUMSECTIONS && strncmp(rm->line, keywords[s], strlen(keywords[s])) != 0) ++s;
  if (s == RM_NUMSECTIONS) {
    rm->pushback = 1;
    return RM_NOSECTION;
  }
  *section = s;
  if (s != RM_SEC_QSECTION && s != RM_SEC_CSECTION) return RM_OK;
  /* the arguments follow the keyword on the same line */
  memcpy(rm->work, rm->line, (size_t)rm->linelen + 1);
  memset(rm->work, ' ', strlen(keywords[s]));
  return split(rm, s, rm->work, rm->linelen, f);
}

int rm_readname(rm_state *rm, const char **name) {
  *name = "";
  if (strncmp(rm->line, "NAME", 4) != 0) return RM_NONAME;
  const char *p = strchr(rm->line, ' ');
  if (!p) return RM_OK;
  while (*p == ' ') ++p;
  *name = p;
  return RM_OK;
}

int rm_read(rm_state *rm, int section, const char **text1, const char **text2,
            const char **text3, double *number4, const char **text5, double *number6) {
  if (section < 0 || section > RM_SEC_CSECTION)
    sys_fatal(rm->eh, "readmps", "rm_read", __LINE__, "%s", "");
  if (section == RM_SEC_NAME) return RM_OK;
  fields f = {{text1, text2, text3, nullptr, text5, nullptr},
              {nullptr, nullptr, nullptr, number4, nullptr, number6}};
  if (section == RM_SEC_ROWS) f = {{text1, text2, nullptr, nullptr, nullptr, nullptr}, {}};
  int st = take(rm);
  clearfields(rm, f);
  if (st) return st;
  st = split(rm, section, rm->line, rm->linelen, f);
  if (st) {
    rm->pushback = 1;
    return st;
  }
  if (text1) strext_delchar(rm->text[0], ' ');
  return RM_OK;
}

int rm_readrow(rm_state *rm, const char **type, const char **name) {
  return rm_read(rm, RM_SEC_ROWS, type, name, nullptr, nullptr, nullptr, nullptr);
}
