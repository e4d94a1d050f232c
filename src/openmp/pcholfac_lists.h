/* Threaded forward solve of the Schur column lists (kfac/symschur.h): each
 * list's values become L⁻¹ applied to it, with the result of the serial
 * chfac_fwdlists up to the order of the additions. */
#ifndef KORVA_OPENMP_PCHOLFAC_LISTS_H
#define KORVA_OPENMP_PCHOLFAC_LISTS_H

#include "kfac/symface.h"
#include "kfac/symschur.h"

/* The m lists, whole lists per thread: under lock 36 a thread takes the
 * next min(16, remaining/(4·T) + 1) lists, solves their supernodal parts
 * (chfac_fwdlist) and then their dense-block parts together
 * (chfac_fwdlistdense_w).  Thread t's scratch: buf2 + 2t·n and + (2t+1)·n
 * (n ints each), buf1 + t·n (n doubles) and the t-th slice of max(64,
 * maxwidth) pointers of colptrbuf behind its first n.  The record's team
 * (buf1, buf2 of T·n doubles and 2·T·n ints) must be in place.  w is not
 * used. */
void pcholfac_fwdsp(symface *f, schurcol *lists, double *w, int m);

#endif
