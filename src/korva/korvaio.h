/* MPS files: the line source over an open file handle, the two reading
 * passes, the writer, and the entries by file name that the data-file
 * functions call.
 *
 * An MPS file is read twice.  The first pass (KRV_mpssizes) checks the
 * section order and counts rows, columns, cones and entries; the task is
 * then resized to those counts plus the KRV_IPAR_READ_ADD_* reserves, which
 * drops every problem datum it held; the second pass (KRV_readmpsfile) fills
 * it.  Each pass has a line reader of its own (readmps.h). */
#ifndef KORVA_KORVA_KORVAIO_H
#define KORVA_KORVA_KORVAIO_H

#include <cstdint>

#include "korva/korva_int.h"

struct sysfile;
struct rm_state;

/* Handle of KRV_mpsgetline. */
struct krvmpssrc {
  krvenv *env;   /* environment of the task being read */
  sysfile *file; /* open file, plain or gzip */
};

/* Line source of the MPS line reader: reads one line of at most size - 1
 * characters, its line end included, into buf[size] (terminated).  handle:
 * a krvmpssrc.  1 when a line was read, 0 at the end of the file or on a
 * read error. */
int KRV_mpsgetline(void *handle, int size, char *buf);

/* Counts of the first pass. */
struct krvmpssizes {
  int64_t numrows;  /* data lines of ROWS, the objective row included */
  int64_t numcols;  /* columns of COLUMNS */
  int64_t numcones; /* CSECTION sections */
  int64_t numanz;   /* row names of COLUMNS lines: an upper bound of the A entries */
  int64_t numqnz;   /* terms of all QUADOBJ and QSECTION sections */
  int64_t maxqsec;  /* terms of the largest such section */
};

/* First pass over the lines of rm: checks the section order and the syntax
 * of every line and fills *sizes (out).  0, or the first error (echoed with
 * its line). */
int KRV_mpssizes(krvenv *env, krvtask *task, rm_state *rm, krvmpssizes *sizes);
/* Maps a reader status of section (the section index, or -1 at a header)
 * to a response code: 0, 1 and 4 give 0; a bad field 2 to 6 gives 1101
 * with the field's number; a line at header level with no section keyword
 * gives 1109; the end of the input, a bad NAME line and a bad field 1 give
 * 1100; no memory for a longer line gives 1051 (not echoed).  Every other
 * nonzero result is echoed and followed by KRV_mpserrline. */
int KRV_mpscheck(krvenv *env, krvtask *task, rm_state *rm, int section, int status);
/* Prints "The error occured at line(N):" and the current line of rm on the
 * error stream. */
void KRV_mpserrline(krvenv *env, krvtask *task, rm_state *rm);
/* Section order of both passes: *last (in out, -1 at the start) is the last
 * section read other than SETS, QUADOBJ, QSECTION and CSECTION.  0, or 1115
 * (echoed) for section out of order. */
int KRV_mpsorder(krvenv *env, krvtask *task, rm_state *rm, int section, int *last);
/* The next section header of both passes, empty lines passed over: its
 * section (out) and arguments a3 to a6 (out, as rm_readsection gives them),
 * its status checked by KRV_mpscheck and its place by KRV_mpsorder with
 * *last (in out).  0, or their error; a reader status that KRV_mpscheck
 * lets pass still ends the read, with KRV_RES_ERR_MPS_FILE. */
int KRV_mpssection(krvenv *env, krvtask *task, rm_state *rm, int *last, int *section,
                   const char **a3, double *a4, const char **a5, double *a6);
/* Second pass over the lines of rm into a task that KRV_resizetask has just
 * sized from the first pass; maxqsec is the first pass's largest quadratic
 * section.  0, or the first error (echoed).  On an error the task has no
 * constraints and no variables; the caller empties it. */
int KRV_readmpsfile(krvenv *env, krvtask *task, rm_state *rm, int64_t maxqsec);
/* Writes the task's problem in MPS form to the open file.  The quadratic
 * terms written are left normalized in the task (lower triangle, merged).
 * 0, 1051 when the work arrays of the quadratic sections cannot be had (the
 * rest of the file is still written), or 1054 when a write failed. */
int KRV_writempsfile(krvtask *task, krvenv *env, sysfile *file);

/* Reads the MPS file filename into task: a gzip stream when compressed is
 * nonzero, else a plain text stream, read in the two passes above with
 * line readers of KRV_IPAR_READ_MPS_FORMAT and KRV_IPAR_READ_MPS_WIDTH.
 * Prints no progress lines of its own and does not time the read.
 * 0 on success, with the read statistics (KRV_IINF_RD_*) set.  An open
 * failure gives 1052 (echoed with the name) or 1051 (not echoed) and leaves
 * the task untouched; any other failure leaves the task empty: no
 * constraints, variables, names, cones or quadratic terms. */
int KRV_readmpsdata(krvtask *task, const char *filename, int compressed);
/* Writes the task as the MPS file filename (used as given): a gzip stream
 * at level 9 when compressed is nonzero, else a plain text stream.  Prints
 * nothing of its own.  0; 1052 (not echoed) or 1051 when the file cannot be
 * opened; the writer's code; 1054 when closing the file failed. */
int KRV_writempsdata(krvtask *task, const char *filename, int compressed);

#endif
