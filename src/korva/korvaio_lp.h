/* The LP text format: reader and writer over an open file handle.
 *
 * A file holds an objective sense, the objective, the constraints (each an
 * expression compared with a number), optionally bounds, then general and
 * binary sections and the keyword "end".  The data-file dispatch opens and
 * closes the file; these functions only read or write its text. */
#ifndef KORVA_KORVA_KORVAIO_LP_H
#define KORVA_KORVA_KORVAIO_LP_H

#include "korva/korvasys.h"

/* Reads an LP file from file (open for reading) into task, replacing the
 * task's problem: variables are created in the order their names first
 * occur.  0, or 1051 (no memory), 1153 (syntax error, echoed with the line
 * number and a detail line on the error stream), or the code of a task call
 * that failed (for example 1071 for a constraint name used twice). */
int KRV_readlpfile(krvtask *task, sysfile *file);

/* Writes the linear, quadratic or quadratically constrained problem of task
 * to file (open for writing) in the LP format, so that KRV_readlpfile reads
 * it back as the same problem: ranged constraints through slack variables,
 * the objective constant through a fixed variable.  0, or 1150 (a problem
 * type that LP cannot hold), 1151 (a name that cannot be written), 1500 (no
 * variables or no constraints), 56 (strict format, a name longer than 16
 * characters), 1153 (strict format and a quadratic constraint), 1051, 1054
 * (the file refused a write). */
int KRV_writelpfile(krvtask *task, sysfile *file);

#endif
