/* File names and text lines.
 *
 * A path splits after its last '/' or '\\', or, when it has neither, after
 * its last ':' (a drive): the directory part ends with that separator, the
 * file part is the rest.  Every function that writes a name takes the size
 * of the buffer it writes (terminator included) and never writes past it. */
#ifndef KORVA_CPUB_FILEEXT_H
#define KORVA_CPUB_FILEEXT_H

#include <cstdio>

/* dir[dirsize] (may be NULL) receives the directory part, file[filesize]
 * (may be NULL) the file part.  1 when both fit; 0 when a part was cut to
 * its buffer (still terminated when the size is at least 1). */
int fileext_split(const char *path, char *dir, int dirsize, char *file, int filesize);
/* In the file part of path[size], replaces what follows the last '.' by
 * ext, or appends '.' and ext when there is none.  1 on success; 0 when
 * the result would not fit, and path is left as it was. */
int fileext_changeext(char *path, int size, const char *ext);
/* name[size] becomes dir, '/', name; the '/' is left out when dir is empty,
 * ends with a separator, or name begins with one.  1 on success; 0 when the
 * result would not fit, and name is left as it was. */
int fileext_prependdir(const char *dir, char *name, int size);
/* Removes every blank from name in place, then 1 when that file opens for
 * reading, else 0. */
int fileext_exists(char *name);
/* Reads one line of at most size-1 characters into buf[size], cut at its
 * first '\r' or '\n'; returns its length (0 and an empty buf at the end of
 * the file). */
int fileext_getline(char *buf, int size, FILE *f);

#endif
