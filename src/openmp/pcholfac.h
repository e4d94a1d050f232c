/* Threaded twins of the supernodal factorization and of the solves
 * (kfac/chfactor.h) on the T = kopenmp_numthreads() threads of the pool,
 * the caller as thread 0.  Each twin leaves L, D or the vectors as the
 * serial steps it stands for would, apart from the order of the additions.
 *
 * The tree schedule of the record (symface.h: task groups schnode/schgrp,
 * their assignment schthr/schthrptr, the levels schlist/schlevcnt/schlevsel
 * and the moved roots schcol) is built for the record's thread count; the
 * callers run these twins only with exactly that team (chfac_teamok).
 *
 * Update state shared by the threads during a factorization: head = iwork
 * (update lists: head[s] = 1 + the first supernode whose update to s is
 * pending, then its link; 0 ends a list) and rowpos = subfree[0..nsuper)
 * (the rows of each factored supernode, counted from its first column,
 * whose updates are applied).  Per-thread scratch comes from the record's
 * buffers by thread number (chfac_scratchof); no region allocates.
 *
 * Locks (slots of the pool): 0 the Schur set, 1 changes of head that
 * another thread may meet, 14/15 the chunks of pcholfac_groupfac, 16/18 the
 * leftover groups of the subtree phase; further slots as each twin says.
 * No lock is held around more than one counter or list change. */
#ifndef KORVA_OPENMP_PCHOLFAC_H
#define KORVA_OPENMP_PCHOLFAC_H

#include <cstdint>

#include "kfac/chfactor.h"
#include "openmp/kopenmp.h"

struct symschur;

/* ---- subtree phase and shared update lists ---- */

/* Every thread factors its task groups, its extra groups and then
 * leftovers drawn in chunks of (remaining)/(10·T) + 1 (lock 18;
 * pcholfac_subtreefacll: lock 16), through chfac_task1 (chfac_task0).
 * whole: the groups cover the whole tree, the dense block included.
 * Nothing without groups. */
void pcholfac_subtreefac(symface *f, int whole);
void pcholfac_subtreefacll(symface *f, int whole);
/* Factors the count independent supernodes items[count] (first column +
 * 1), one or a chunk per grab: gather, factor (index < count2, else the
 * small ones only) and link, every link under lock 1. */
void pcholfac_groupfac(symface *f, int nsparse, int count, int count2, const int32_t *items, int grp);
/* Worker steps on one supernode s (pcholfac_gathersup: of w columns):
 * applies every pending update with the plain kernels.  mode 1: then
 * factors and links s; 0: factors a single column, or a small supernode
 * (w < 16, w + snsub < 100), links nothing; -1: only updates.  A link goes
 * without a lock when lockflag is 0 and its target starts at or before
 * column endcol, else under lock 1.  map (zero on entry and return), idx:
 * n ints; cp, x, dense: the thread's scratch. */
void pcholfac_gathercol(symface *f, int s, int32_t *head, int32_t *rowpos, int32_t *idx, int32_t *map,
                        double **cp, double *x, int nsparse, int mode, int lockflag, int endcol,
                        double *dense);
void pcholfac_gathersup(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *idx,
                        int32_t *map, double **cp, double *x, int nsparse, int mode, int lockflag,
                        int endcol, double *dense);
/* Right-looking steps inside a subtree after an update-only gather: s is
 * factored (pcholfac_subpushsup: panel by panel) and pushed into every
 * target up to column endcol (all with whole); at the first target beyond
 * it s is linked under lock 1 with its row position there. */
void pcholfac_subpushcol(symface *f, int s, int endcol, double **cp, int32_t *rowpos, int32_t *head,
                         int32_t *map, int32_t *idx, int whole);
void pcholfac_subpushsup(symface *f, int s, int endcol, double **cp, double *x, int32_t *rowpos,
                         int32_t *head, int32_t *map, int32_t *idx, int whole, double *dense);
/* Adds x to factor position j of the Schur set under lock 0: 1 when j is
 * (now) in the set, 0 when the set takes no new column (full, or its add
 * counter negative).  The factor is not read. */
int pcholfac_schuradd(symface *f, symschur *s, int j, double x);

/* ---- updates of one top supernode (caller's thread, regions inside) ---- */

/* Right-looking push of the factored (or, with rowpos 0, first factored)
 * supernode s into every later target and the dense block.  segs and
 * flags: n ints each (buf2 slices 2T-2 and 2T-1; flags zero on entry and
 * return).  Small pushes stay serial. */
/* 1 when a push opens a region: R = rows of s (subscripts + 1) counted
 * from subscript index start, at least 31 of them; or nseg >= 11
 * segments; or (several) a trailing run of at least 21 rows. */
int pcholfac_pushopens(int R, int start, int nseg, int several, int tail);
/* Whether nregion regions over work multiply-adds in all repay their cost
 * on a team of T: each member must get at least 4·kopenmp_minwork of them
 * per region (these regions also wait inside for published panels).  A
 * region waits for its slowest member, and on a loaded machine for the last
 * one to be scheduled, so small steps run faster on the caller. */
inline bool pcholfac_worthit(int64_t work, int64_t nregion, int T) {
  return T >= 2 && work >= nregion * T * 4 * kopenmp_minwork();
}
void pcholfac_pushcol(symface *f, int s, int32_t *segs, int32_t *flags);
void pcholfac_pushsup(symface *f, int s, int32_t *segs, int32_t *flags);
/* Applies every pending update to top supernode s of width w; with factor
 * then factors s here and links it.  map: n ints (iwork3), ibuf: buf2. */
void pcholfac_gathertop(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *map,
                        int32_t *ibuf, int nsparse, int factor);
/* The by-source form of pcholfac_gathertop (narrow targets), called by it
 * with s's update list already sorted by source. */
void pcholfac_gathersrc(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *map,
                        int32_t *ibuf, int nsparse, int factor);
/* The same for k <= T independent targets list[k] (±(first column + 1)). */
void pcholfac_gatherrun(symface *f, int k, const int32_t *list, int32_t *head, int32_t *rowpos,
                        int32_t *map, int32_t *ibuf, int nsparse, int factor);

/* ---- dense trailing block ---- */

/* Update of the dense trailing block by every column group, by column
 * stripes (lock 19).  ibuf: 2·ngrp ints per thread. */
void pcholfac_denseupd(symface *f, int32_t *ibuf);
/* LDLᵀ of a block of k columns of m rows (pointers cp at the diagonals,
 * first column 1-based), the same pivots as chfac_blockfac; copy: cp is
 * copied into colptrbuf first and left as it was. */
void pcholfac_densefac(symface *f, double **cp, int k, int m, int first, int copy);

/* ---- solves ----
 *
 * w: (T - 1)·n doubles of the caller; thread t >= 1 owns w + (t-1)·n. */

/* The whole forward substitution by the task groups (balanced schedule),
 * the dense block inside group 0, for nvec vectors. */
void pcholfac_fwdtree(symface *f, double **V, int nvec, double *w);
/* The task groups for x: thread 0 updates x, thread t collects the updates
 * of rows outside its groups in its slice of w (zeroed by the caller),
 * merged into x afterwards. */
void pcholfac_fwdsub(symface *f, double *x, double *w);
/* Forward steps of cnt independent nodes (±(first column + 1)), one node
 * per grab (lead) or all threads on each node (run). */
void pcholfac_fwdlead(symface *f, int cnt, const int32_t *list, double *x, double *w);
void pcholfac_fwdrun(symface *f, int cnt, const int32_t *list, double *x, double *w);
/* The same for the pair V2[0], V2[1]: threads 0 .. T/2-1 serve the first
 * vector, the others the second; the caller zeroes (T-2)·n of w. */
void pcholfac_fwdsubm(symface *f, double **V2, double *w);
void pcholfac_fwdleadm(symface *f, int cnt, const int32_t *list, double **V2, double *w);
void pcholfac_fwdrunm(symface *f, int cnt, const int32_t *list, double **V2, double *w);
/* Backward steps of cnt independent nodes for nvec vectors: one node per
 * grab (lead), or the rectangles by columns split over all threads and
 * then the triangles (run). */
void pcholfac_bwdlead(symface *f, int cnt, const int32_t *list, double **V, int nvec, double *w);
void pcholfac_bwdrun(symface *f, int cnt, const int32_t *list, double **V, int nvec, double *w);
/* The backward steps of the task groups, whole groups per thread. */
void pcholfac_bwdsub(symface *f, double **V, int nvec, double *w);
/* Forward solve with the unit lower k-column block c[k] of m rows for
 * nvec <= 10 vectors (V[v] at the block's first row); P: scratch pointers
 * (unused); buf: 2048 doubles per thread or NULL. */
void pcholfac_densefwd(double *const *c, double **V, double **P, int nvec, int k, int m, double *buf);
/* Backward solve with its transpose (order k). */
void pcholfac_densebwd(double *const *c, double **V, int nvec, int k);
/* V[v][i] /= diag[i], i < n, v < nvec, rows split statically. */
void pcholfac_diagsolve(symface *f, double **V, int nvec);

#endif
