/*
 * Hashes, parses, cuts, edits and matches zero-terminated strings. The functions share no state
 * and write straight into the caller's buffers. The caller must provide the room, terminator
 * included, since only strext_copyuntil is told the size of its target.
 */
#include "cpub/strext.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

unsigned strext_hash(const char *text, unsigned size) {
  uint32_t h = 0;
  for (const signed char *p = reinterpret_cast<const signed char *>(text); *p; ++p) {
    // The sign is extended first, so byte 0xE9 adds -23 modulo 2^32, not 233; unsigned arithmetic
    // lets the sum wrap.
    h += (uint32_t)(int32_t)*p;
    h *= 17u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  return size ? h % size : h;
}

static int number_end_ok(const char *end) { return *end == '\0' || *end == ' ' || *end == '0'; }

int strext_toint(const char *text, int *value) {
  char *end;
  long v = strtol(text, &end, 10);
  *value = (int)v;
  // Only one character after the number is looked at: "12 abc" is accepted as 12, "12abc" is
  // refused though the value is already stored.
  return number_end_ok(end);
}

int strext_todouble(const char *text, double *value) {
  char *end;
  double v = strtod(text, &end);
  *value = v;
  if (number_end_ok(end)) return 1;
  // strtod converts nothing from a lone point; it is let through as 0.
  if (end == text && strcmp(end, ".") == 0) {
    *value = 0.0;
    return 1;
  }
  return 0;
}

int strext_toonoff(const char *text, int *value) {
  size_t n = strlen(text);
  // Longer text would overrun up, which holds three characters and the terminator.
  if (n > 3) return 0;
  char up[4];
  for (size_t i = 0; i <= n; ++i) up[i] = (char)toupper((unsigned char)text[i]);
  if (strcmp(up, "ON") == 0) {
    *value = 1;
    return 1;
  }
  if (strcmp(up, "OFF") == 0) {
    *value = 0;
    return 1;
  }
  return 0;
}

// With skipset " " and stopset ",", "  ab,c" from 0 gives start 2, end 4 and dst "ab". The end
// stays on the stop character, so a caller must step past it to reach the next token.
void strext_token(const char *text, const char *skipset, const char *stopset, char *dst,
                  int *start, int *end) {
  int s = *start;
  while (text[s] && strchr(skipset, text[s])) ++s;
  int e = s;
  while (text[e] && !strchr(stopset, text[e])) ++e;
  *start = s;
  *end = e;
  if (dst) {
    memcpy(dst, text + s, (size_t)(e - s));
    dst[e - s] = '\0';
  }
}

char *strext_findany(char *text, const char *set) {
  char *p = strpbrk(text, set);
  return p;
}

int strext_delchar(char *s, char c) {
  int k = 0;
  for (int i = 0; s[i]; ++i)
    if (s[i] != c) s[k++] = s[i];
  s[k] = '\0';
  return k;
}

int strext_skiplead(char *s, char c) {
  size_t i = 0;
  while (s[i] && s[i] == c) ++i;
  size_t n = strlen(s + i);
  memmove(s, s + i, n + 1);
  return (int)n;
}

int strext_striptrail(char *s, char c) {
  size_t n = strlen(s);
  while (n > 0 && s[n - 1] == c) --n;
  s[n] = '\0';
  return (int)n;
}

void strext_insert(char *s, const char *ins, unsigned pos) {
  size_t n = strlen(s), m = strlen(ins);
  if (pos >= n) {
    memcpy(s + n, ins, m + 1);
    return;
  }
  // The tail moves first, terminator included, or ins would overwrite it: "XY" put into "abcd" at
  // 1 shifts 4 bytes and gives "aXYbcd".
  memmove(s + pos + m, s + pos, n - pos + 1);
  memcpy(s + pos, ins, m);
}

void strext_join(char *dst, const char *a, const char *b) {
  size_t na = strlen(a), nb = strlen(b);
  // Both lengths are taken beforehand, so dst may be a itself; b must not lie in the part
  // overwritten here.
  memmove(dst, a, na);
  memmove(dst + na, b, nb);
  dst[na + nb] = '\0';
}

const char *strext_copyuntil(const char *stopset, int size, char *dst, const char *src) {
  if (!src) {
    if (size > 0) dst[0] = '\0';
    return nullptr;
  }
  int k = 0;
  while (k < size - 1 && src[k] && !strchr(stopset, src[k])) {
    dst[k] = src[k];
    ++k;
  }
  if (size > 0) dst[k] = '\0';
  return src + k;
}

void strext_substr(const char *src, int first, int last, char *dst) {
  if (first >= last) {
    dst[0] = '\0';
    return;
  }
  memmove(dst, src + first, (size_t)(last - first));
  dst[last - first] = '\0';
}

char *strext_ncopy(char *dst, const char *src, int n) {
  if (n < 0) n = 0;
  // strncpy fills short text up with zeros, so dst needs n + 1 bytes whatever the length of src.
  strncpy(dst, src, (size_t)n);
  dst[n] = '\0';
  return dst;
}

const char *strext_nthchr(const char *s, unsigned count, char c) {
  const char *p = s;
  for (unsigned k = 0; k < count; ++k) {
    // At the terminator p + 1 would lie outside the string.
    if (!*p) return nullptr;
    p = strchr(p + 1, c);
    if (!p) return nullptr;
  }
  return p;
}

void strext_delete(char *s, unsigned pos, unsigned count) {
  size_t n = strlen(s);
  if (pos >= n || count == 0) return;
  // Where size_t is wider than unsigned, the cast keeps a huge count from wrapping; it then just
  // cuts the tail.
  if ((size_t)pos + count >= n) {
    s[pos] = '\0';
    return;
  }
  memmove(s + pos, s + pos + count, n - pos - count + 1);
}

// On entry *pos is where the search starts, on success where the match begins; a failed search
// leaves it alone.
int strext_find(const char *needle, const char *haystack, int *pos) {
  if (!haystack) return 0;
  if (!needle) return 1;
  int from = pos ? *pos : 0;
  if (from < 0 || (size_t)from > strlen(haystack)) return 0;
  const char *p = strstr(haystack + from, needle);
  if (!p) return 0;
  if (pos) *pos = (int)(p - haystack);
  return 1;
}

int strext_wildmatch(const char *text, const char *pattern) {
  /* Greedy match with backtracking to the last star. */
  const char *star = nullptr, *resume = nullptr;
  while (*text) {
    // The star is tested first, so a '*' in the text cannot use it up as a plain character.
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern && (*pattern == '?' || *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (star) {
      // The last star takes one more character and the rest is tried again. For "abcbd" against
      // "a*bd", the try at the first b fails on c, the star grows to "bc", and "bd" then matches.
      pattern = star + 1;
      text = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void strext_replacechar(char *s, char from, char to) {
  for (; *s; ++s)
    if (*s == from) *s = to;
}
