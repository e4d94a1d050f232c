/* MPS line reader: turns the lines of an MPS file into section keywords and
 * data fields.
 *
 * A reader pulls whole lines from a line source given at creation and knows
 * nothing of files or tasks.  A data line has six fields: 1, 2, 3 and 5 are
 * text, 4 and 6 are numbers.  In the fixed layouts (strict and relaxed) the
 * fields sit in the columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61 and
 * names may hold blanks; a relaxed number may run past its columns into
 * blank room.  In the free layout the fields are blank-separated tokens.
 *
 * A line ends at its first carriage return or line feed; trailing blanks
 * are cut.  The texts handed out point into buffers of the reader, which
 * grow with the longest line met: they stay valid until the next read. */
#ifndef KORVA_KORVA_READMPS_H
#define KORVA_KORVA_READMPS_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

/* Stores the next line of input, its line end included and at most size - 1
 * characters, terminated, into buf[size]; nonzero when a line was stored, 0
 * at the end of the input.  A longer line comes in pieces over several
 * calls. */
typedef int (*rm_linesource)(void *handle, int size, char *buf);

/* Section indices, in the order of their keywords. */
enum {
  RM_SEC_NAME = 0,
  RM_SEC_ROWS = 1,
  RM_SEC_COLUMNS = 2,
  RM_SEC_RHS = 3,
  RM_SEC_RANGES = 4,
  RM_SEC_BOUNDS = 5,
  RM_SEC_SETS = 6,
  RM_SEC_QUADOBJ = 7,
  RM_SEC_QSECTION = 8,
  RM_SEC_CSECTION = 9,
  RM_SEC_ENDATA = 10,
  RM_NUMSECTIONS = 11
};

/* Reader statuses. */
enum {
  RM_OK = 0,        /* a line was read (and split) */
  RM_HEADER = 1,    /* the line does not begin with a blank; it is read again next time */
  RM_EOF = 2,       /* end of input; every later read gives it again */
  RM_NONAME = 3,    /* rm_readname: the line does not begin with "NAME" */
  RM_EMPTY = 4,     /* the line is empty or blank */
  RM_FIELDERR = 4,  /* RM_FIELDERR + k (5 to 10): field k is invalid */
  RM_NOSECTION = 11,/* rm_readsection: no section keyword; the line is read again */
  RM_NOMEM = 12     /* no memory for a longer line */
};

/* Format modes. */
enum { RM_STRICT = 0, RM_RELAXED = 1, RM_FREE = 2 };

struct rm_state {
  memman *mm;             /* allocates the record and its buffers */
  errhdl *eh;             /* for the fatal-error reporter */
  int32_t bufsize;        /* bytes of each buffer: the longest line so far + 1 */
  char *line;             /* line[bufsize]: the current line, trailing blanks and line end cut */
  char *work;             /* work[bufsize]: the current line with a header keyword blanked */
  char *numtext;          /* numtext[bufsize + 2]: the number text being converted */
  char *text[4];          /* text[t][bufsize]: fields 1, 2, 3 and 5 of the last split */
  int32_t linelen;        /* characters of line */
  int32_t linenum;        /* lines taken from the source, comment lines included */
  int32_t pushback;       /* 1: the current line is returned again by the next read */
  int32_t eof;            /* 1 once the source reported the end of input */
  int32_t mode;           /* RM_STRICT, RM_RELAXED or RM_FREE */
  void *srchandle;        /* first argument of source */
  rm_linesource source;
};

/* A reader in format mode (below 1 strict, 1 relaxed, above 1 free) whose
 * buffers start at width + 1 bytes, pulling lines from source(srchandle,
 * ...).  NULL when out of memory (nothing is left allocated). */
rm_state *rm_make(memman *mm, errhdl *eh, int mode, int width, void *srchandle,
                  rm_linesource source);
/* Releases the reader; *rm becomes NULL.  NULL is accepted. */
void rm_free(rm_state **rm);
/* Lines taken so far, and the current line (for error reports). */
int rm_linenum(const rm_state *rm);
const char *rm_line(const rm_state *rm);
/* The keyword of section s ("NAME" ... "ENDATA"). */
const char *rm_keyword(int s);

/* Reads the next header line: RM_OK with *section set, or RM_EOF, RM_EMPTY,
 * RM_NOSECTION, RM_NOMEM, or for QSECTION and CSECTION the status of
 * splitting the header's arguments into fields 3 to 6.  The outputs (each
 * may be NULL) receive those arguments; texts are "" and numbers 0.0 when
 * absent. */
int rm_readsection(rm_state *rm, int *section, const char **text3, double *number4,
                   const char **text5, double *number6);
/* The problem name of the current line, a NAME header just read: the text
 * after the line's first blank, leading blanks removed ("" without a
 * blank).  RM_OK, or RM_NONAME when the line does not begin with "NAME". */
int rm_readname(rm_state *rm, const char **name);
/* Reads one data line of section (1 to 9) and splits it into the six
 * fields; a NULL output is a field the caller does not take (in the free
 * layout such a text field takes no token).  RM_OK; RM_HEADER at the next
 * header; RM_EOF, RM_EMPTY, RM_NOMEM; RM_FIELDERR + k for a bad field k.
 * Section 0 gives RM_OK at once without reading. */
int rm_read(rm_state *rm, int section, const char **text1, const char **text2,
            const char **text3, double *number4, const char **text5, double *number6);
/* rm_read of a ROWS line: field 1 the type, field 2 the name. */
int rm_readrow(rm_state *rm, const char **type, const char **name);

/* Converts the number text s[0 .. n) as the reader does: blanks removed, D
 * exponents taken as E, a 0 put before a leading "." (after a sign).  1 with
 * *value set, or 0 when the text is no decimal number or its value lies
 * beyond the range of a double. */
int rm_tonumber(rm_state *rm, const char *s, int n, double *value);

#endif
