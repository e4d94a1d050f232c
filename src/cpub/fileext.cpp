/*
 * Splits and edits file names in the caller's buffers, tests whether a file opens, and reads text
 * lines. The name editors compute the full result length before they write, so a failure leaves
 * the name intact.
 */
#include "cpub/fileext.h"

#include <cstring>

#include "cpub/strext.h"

namespace {

inline bool is_dirsep(char c) { return c == '/' || c == '\\'; }

/* Length of the directory part of path. */
size_t dir_length(const char *path) {
  const char *sep = nullptr;
  for (const char *p = path; *p; ++p)
    if (is_dirsep(*p)) sep = p;
  if (!sep) sep = strrchr(path, ':');
  return sep ? (size_t)(sep - path) + 1 : 0;
}

/* dst[size] = the n characters at src, cut to fit; 1 when nothing was cut. */
int copy_part(char *dst, int size, const char *src, size_t n) {
  // An unwanted part counts as fitting.
  if (!dst) return 1;
  if (size < 1) return 0;
  size_t room = (size_t)size - 1;
  size_t m = n < room ? n : room;
  memcpy(dst, src, m);
  dst[m] = '\0';
  return m == n;
}

}  // namespace

int fileext_split(const char *path, char *dir, int dirsize, char *file, int filesize) {
  size_t d = dir_length(path);
  int ok = copy_part(dir, dirsize, path, d);
  ok &= copy_part(file, filesize, path + d, strlen(path + d));
  return ok;
}

int fileext_changeext(char *path, int size, const char *ext) {
  size_t len = strlen(path);
  // Searching from the file part keeps a dot in a directory name from being taken for the
  // extension.
  char *fname = path + dir_length(path);
  char *dot = strrchr(fname, '.');
  size_t keep = dot ? (size_t)(dot - path) + 1 : len + 1; /* through the dot */
  size_t extlen = strlen(ext);
  // For "a/b.mps" and "sol", keep is 4 and extlen 3, so size must be at least 8.
  if (size < 1 || keep + extlen + 1 > (size_t)size) return 0;
  if (!dot) path[len] = '.';
  memmove(path + keep, ext, extlen);
  path[keep + extlen] = '\0';
  return 1;
}

int fileext_prependdir(const char *dir, char *name, int size) {
  size_t dl = strlen(dir), nl = strlen(name);
  int sep = dl > 0 && !is_dirsep(dir[dl - 1]) && !is_dirsep(name[0]);
  size_t total = dl + (size_t)sep + nl;
  if (size < 1 || total + 1 > (size_t)size) return 0;
  // The name moves first, over its own overlapping range, to make room for dir.
  memmove(name + dl + sep, name, nl + 1);
  memcpy(name, dir, dl);
  if (sep) name[dl] = '/';
  return 1;
}

int fileext_exists(char *name) {
  strext_delchar(name, ' ');
  FILE *f = fopen(name, "r");
  if (!f) return 0;
  fclose(f);
  return 1;
}

int fileext_getline(char *buf, int size, FILE *f) {
  if (size < 1) return 0;
  buf[0] = '\0';
  if (!fgets(buf, size, f)) {
    buf[0] = '\0';
    return 0;
  }
  buf[strcspn(buf, "\r\n")] = '\0';
  // A blank line also gives 0, and an overlong line continues in the next call.
  return (int)strlen(buf);
}
