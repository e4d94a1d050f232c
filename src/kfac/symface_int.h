/* Internal steps of the factor object's pattern, ordering and symbolic
 * phases, shared between its source files and reached by the tests. */
#ifndef KORVA_KFAC_SYMFACE_INT_H
#define KORVA_KFAC_SYMFACE_INT_H

#include <cstdint>

#include "kfac/symface.h"

/* One past the last position column j may fill under the store's layout:
 * the next column's start, or cap - 1 for the last column (never beyond
 * the store). */
int64_t symface_colend(const symface *f, int j);

/* Releases the symbolic arrays (and the numeric storage) of an earlier
 * symbolic factorization. */
void symface_freesym(symface *f);

/* The pattern in the orderings' form: every edge once, under its smaller
 * end, columns ascending and contiguous in column order.  Either the store
 * itself (block NULL) or a copy in block. */
struct symface_edges {
  int32_t *cnt, *start, *sub;
  int64_t nnz;
  int32_t *block;
};
/* 0; 1 out of memory; 2 an inconsistent store. */
int symface_edges_make(const symface *f, symface_edges *e);
void symface_freeedges(memman *mm, symface_edges *e);

/* ---- duplicate columns ---- */

/* Chains of identical lists: map[nmap] is set to -(i+1) everywhere, then
 * every class of two or more of the items (lists[i][0..lens[i]), values
 * their numbers in map) is chained ascending from its smallest item.  The
 * number of classes, or -1 when memory runs out (map untouched). */
int symface_classchains(int nitem, const int *items, const int *const *lists, const int *lens,
                        memman *mm, int *map, int nmap);
/* Pattern classes of the examined columns into map (every other column
 * alone); the number of classes, or -1 out of memory (map all alone). */
int symface_duppattern(const spmat *a, int n, int *map, memman *mm);
/* Value classes inside the pattern classes of map.  work: 3n ints (list,
 * labels, matched prefixes); keys: 16 bytes per column.  Returns n minus
 * the classes counted. */
int symface_dupvalues(const spmat *a, int n, int *map, int *work, double tol, void *keys);

/* ---- symbolic factorization ---- */

/* Elimination tree and column counts of the leading columns 0..lim-1 of
 * the stored pattern (0-based): lim is the first column that its input
 * rows fill, n - 1 when there is none (the pass stops there at the
 * latest).  Only entries below the diagonal and inside 0..n-1 count. */
struct symface_tree {
  int32_t n;
  int32_t lim;
  int32_t *parent; /* parent[lim]: parent in the tree; lim for a root or a parent >= lim */
  int32_t *count;  /* count[lim]: entries of column j of L, diagonal included */
  int32_t *rstart; /* rstart[n+1]: row i's entries in the columns before lim ... */
  int32_t *rsub;   /* ... are those columns, at rsub[rstart[i] .. rstart[i+1]) */
  int32_t *block;  /* parent, count, rstart and work in one block */
};
/* work: 7n+5 ints.  0; 1 out of memory; 2 a column passes the store's
 * end. */
int symface_tree_make(const symface *f, symface_tree *t, int32_t *work);
/* Rebuilds rstart and rsub from the store for the tree's lim.  0, 1, 2. */
int symface_rowform(const symface *f, symface_tree *t);
void symface_tree_free(memman *mm, symface_tree *t);

/* Working state of the column passes (1-based columns). */
struct symface_cpass {
  int32_t n;
  int32_t *link;  /* link[n+1]: supernode a..b: link[a] = b, link[b] = a, inside a */
  int64_t *lpos;  /* lpos[n+1]: position of the list of the supernode ending here, as a
                     list store holding the lists with their first entries lays them
                     out; -1 for none */
  int32_t *count; /* count[n+1]: entries of each column of L as stored, diagonal
                     included */
  int32_t lim;             /* the tree's lim */
  const int32_t *tcount;   /* tcount[lim]: the tree's counts in the pass's numbering */
  const int32_t *tparent;  /* tparent[lim]: the tree's parents in the pass's numbering */
  int32_t *store; /* the subscripts, becoming sub */
  int64_t cap;    /* ints allocated for store */
  int64_t top;    /* end of the last list as laid out */
  int64_t nsub;   /* ints of the lists with their first entries */
  int32_t nsup;   /* supernodes before the dense block */
};

/* One column pass: mode 0 single, 1 first, 2 second.  Modes 0 and 2
 * allocate the store for the lists and its work space.  1, or 0 when
 * memory runs out. */
int symface_colpass(symface *f, symface_cpass *c, int mode);
/* Writes the subscripts of the supernodes of the last pass into the store,
 * without their first entries, one list after the other.  With order, the
 * store and t are in the numbering before the reorder: new position k
 * holds column order[k], inverse its inverse.  1, or 0 out of memory. */
int symface_sublists(symface *f, symface_cpass *c, const symface_tree *t, const int *order,
                     const int *inverse);
/* Heavy-child-last postorder of the supernodes of the first pass into
 * order[n] and inverse[n]; perm and iperm follow it, and so does the
 * pattern unless keeppat is 0 (iwork serves the renumbering).  1, or 0 out
 * of memory or a failed renumbering. */
int symface_reorder(symface *f, symface_cpass *c, int *order, int *inverse, int keeppat);
/* Partition, variant, panels (steps after the column pass).  1 or 0. */
int symface_partition(symface *f, symface_cpass *c);
/* The thread schedule of the supernodal tree for nthreads >= 2 (nothing
 * for one thread: schok 0, no groups); variant 1 without a balanced
 * assignment also sets the small flags of sflag.  Uses the supernode
 * partition only.  1, or 0 out of memory. */
int symface_schedule(symface *f);
/* sdense, the column groups.  1 or 0. */
int symface_groups(symface *f);
/* In-block row order of the dense block and of the wide supernodes.  1 or
 * 0 (out of memory). */
int symface_blockorder(symface *f);
/* Trailing runs into sflag, flop estimates. */
void symface_finish(symface *f);

/* A run of items of equal key in the in-block ordering. */
struct symface_run {
  int32_t b, e; /* items [b, e) still in the run */
  int64_t maxw; /* largest weight */
  int64_t totw; /* total weight */
};
/* In-block ordering of the columns b0..b1 (0-based): mode 0 supernode
 * items, 1 column-group items.  ent[3·nent]: (s, k, d) for every earlier
 * supernode s whose subscripts k .. k+d-1 lie in the block, s decreasing.
 * level, order: b1-b0+1 ints each; key: one int per supernode, zero on
 * entry and on return; items and runs: one per supernode.  Uses iwork2 and
 * subfree.  Changes perm, iperm and the subscripts of those supernodes. */
void symface_orderblock(symface *f, int b0, int b1, int mode, int32_t *level, int32_t *order,
                        const int32_t *ent, int nent, int32_t *key, symface_item *items,
                        symface_run *runs);

/* ---- thread schedule ---- */

/* 1 when G groups of work[G] (ascending) spread over T threads as whole
 * subtrees: G >= T >= 2 and each of the T heaviest at least a quarter of
 * their mean. */
int symface_wholebalanced(const double *work, int G, int T);

#endif
