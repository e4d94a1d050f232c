/* Solution files: a text report of one of the task's solutions, written by
 * KRV_writesolution and read back by KRV_readsolution.
 *
 *   header (optional): NAME, PROBLEM STATUS, SOLUTION STATUS, OBJECTIVE
 *     NAME, PRIMAL OBJECTIVE and, but for the integer solution, DUAL
 *     OBJECTIVE, one "key: value" line each;
 *   "CONSTRAINTS", a column header, one row per constraint:
 *     index (from 1), name, status key, activity, lower and upper limit
 *     ("NONE" for an open side), dual lower and dual upper (not in the
 *     integer solution);
 *   "VARIABLES", a column header (empty for the integer solution), one row
 *     per variable as for the constraints, with the dual conic value for the
 *     interior solution of a task with cones.
 *
 * The name column is as wide as the longest name, at least 16.  An item
 * without a name is written under its generic name c<i+1> or x<j+1>.  The
 * reader matches rows by name; y is not written and is read back as
 * dual lower - dual upper. */
#ifndef KORVA_KORVA_KORVAIO_SOL_H
#define KORVA_KORVA_KORVAIO_SOL_H

#include "korva/korva_int.h"

/* Modes of a solution filter. */
enum { KRV_SOLFILTER_OFF = 0, KRV_SOLFILTER_ABS = 1, KRV_SOLFILTER_REL = 2 };

/* Parses the filter text (NULL reads as ""; leading blanks skipped): empty
 * is off; a prefix ("+" for a lower filter, lower = 1; "-" for an upper
 * one, lower = 0) makes it relative to the item's bound with *threshold the
 * number after it; any other text is absolute with *threshold its number.
 * A text that is no number echoes warning 300 with the text, and the mode
 * stays with the value the conversion made of it.  *mode: out, a
 * KRV_SOLFILTER_* value.  0 always. */
int KRV_parsesolfilter(krvenv *env, krvtask *task, int lower, const char *text, int *mode,
                       double *threshold);

/* Splits one row of a table: index (a token, not read), name (the next
 * token, or with KRV_IPAR_SOL_NAME_WIDTH w >= 0 the next w characters after
 * the blanks, trailing blanks dropped), status key, activity, lower and
 * upper limit (not read), dual lower, dual upper, dual conic.  Fields are
 * separated by blanks; a missing one reads as 0.  The name and the key are
 * given as positions [start, end) in line.  *index: out, the index token
 * read as an integer, or 0 when it is none.  0, or 1350 (echoed with the
 * line through the bad field) when a number field is not a number; line is
 * restored before the return. */
int KRV_parsesolline(krvenv *env, krvtask *task, char *line, int *index, int *namebeg,
                     int *nameend, int *keybeg, int *keyend, double *activity, double *duallow,
                     double *dualupr, double *dualcone);

/* The file name of solution whichsol (0..2): filename when it is given and
 * not empty, else the solution's file-name parameter, else "".  Echoes
 * "<verb> solution file - <name>" on the message stream. */
const char *KRV_solfilename(krvtask *task, int whichsol, const char *filename, const char *verb);

/* The generic name of item i of kind whichitem (c<i+1>, x<i+1>) into
 * buf[24]; buf. */
const char *KRV_solgenericname(int whichitem, int i, char *buf);

#endif
