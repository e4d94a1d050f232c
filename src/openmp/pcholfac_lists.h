/* Threaded forward solves of the Schur column lists (kfac/symschur.h):
 * each list's values become L⁻¹ applied to it, as the serial
 * chfac_fwdlists leaves them up to the order of the additions.  Per-thread
 * scratch comes from chfac_scratchof; the record's team (its buffers) must
 * be in place. */
#ifndef KORVA_OPENMP_PCHOLFAC_LISTS_H
#define KORVA_OPENMP_PCHOLFAC_LISTS_H

#include "kfac/chfactor.h"
#include "kfac/symschur.h"

/* The m lists, whole lists per thread: under lock 36 a thread takes the
 * next min(16, remaining/(4·T) + 1) lists, solves their supernodal parts
 * (chfac_fwdlist) and then their dense-block parts together
 * (chfac_fwdlistdense_w).  w is not used. */
void pcholfac_fwdsp(symface *f, schurcol *lists, double *w, int m);
/* Lists lo..hi (inclusive) by the solve schedule's task groups (a balanced
 * one: the groups hold every node, the dense block included): each thread
 * its groups, then leftovers in chunks of remaining/(10·T) + 1 under lock
 * 34, every group's nodes for every list through chfac_fwdlists_w; maps:
 * the lists' full position maps, n ints each.  w is not used. */
void pcholfac_fwdsptree(symface *f, schurcol *lists, int lo, int hi, const int32_t *maps,
                        double *w);

#endif
