/* String utilities on zero-terminated byte strings.  Everything works in
 * place on the caller's buffers and allocates nothing. */
#ifndef KORVA_CPUB_STREXT_H
#define KORVA_CPUB_STREXT_H

/* Hash of text modulo size (bytes taken as signed characters). */
unsigned strext_hash(const char *text, unsigned size);
/* Number parsers: 1 when the text is a number whose first unconverted
 * character is the end, a blank or the digit 0; *value gets the parsed number
 * in any case.  The empty text is 0 and accepted. */
int strext_toint(const char *text, int *value);
int strext_todouble(const char *text, double *value);
/* "ON" -> 1, "OFF" -> 0 (case-insensitive, at most three characters). */
int strext_toonoff(const char *text, int *value);
/* From *start skip skipset characters, then set *end at the first stopset
 * character or the end; dst (may be NULL) receives text[*start..*end). */
void strext_token(const char *text, const char *skipset, const char *stopset, char *dst,
                  int *start, int *end);
char *strext_findany(char *text, const char *set);
int strext_delchar(char *s, char c);
int strext_skiplead(char *s, char c);
int strext_striptrail(char *s, char c);
void strext_insert(char *s, const char *ins, unsigned pos);
void strext_join(char *dst, const char *a, const char *b);
/* Copies until a stopset character, the end or size-1 characters; returns the
 * first character of src not copied (NULL for a NULL src). */
const char *strext_copyuntil(const char *stopset, int size, char *dst, const char *src);
void strext_substr(const char *src, int first, int last, char *dst);
/* At most n characters and a terminator at dst[n]. */
char *strext_ncopy(char *dst, const char *src, int n);
const char *strext_nthchr(const char *s, unsigned count, char c);
void strext_delete(char *s, unsigned pos, unsigned count);
int strext_find(const char *needle, const char *haystack, int *pos);
/* '*' matches any run (also the empty one), '?' any one character. */
int strext_wildmatch(const char *text, const char *pattern);
void strext_replacechar(char *s, char from, char to);

#endif
