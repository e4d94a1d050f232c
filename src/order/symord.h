/* Ordering graph and the orderings that eliminate on it.
 *
 * The graph holds the off-diagonal pattern of a symmetric n x n matrix as
 * an undirected graph on nodes 0..n-1, one adjacency list per node, all in
 * one integer store subi[subsze].  Node i owns the slot
 * subi[ifir[i] .. ifir[i]+isze[i]); its list is the first iuse[i] entries,
 * the rest is spare room.  The nodes that own slots form the storage order,
 * a doubly linked list frow -> rnex -> ... -> lrow in increasing ifir;
 * gaps between consecutive slots are garbage that compaction reclaims, and
 * subi[subend .. subsze) is free.
 *
 * An ordering turns the graph into a quotient graph: eliminated nodes
 * become elements (cliques held as the list of their variables) and
 * indistinguishable variables merge into supervariables.  A variable's list
 * is [nnoe elements | variables]; an element's list holds its variables and
 * its nnoe is its weighted size.  The result of an ordering is the order
 * perm (perm[k] = node placed at position k), nzoff = the off-diagonal
 * nonzeros of L for that order and flopcnt = sum over the columns of L of
 * the squared off-diagonal count.
 *
 * The nil value of every node link is n.  Fatal reports use the module
 * name "symord". */
#ifndef KORVA_ORDER_SYMORD_H
#define KORVA_ORDER_SYMORD_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "misc/pqueue.h"

struct symord {
  struct memman *mm;     /* allocated the record and its arrays */
  struct errhdl *errhdl; /* passed to every fatal report */
  int32_t n;             /* number of nodes; nil of node links */
  int32_t subsze;        /* capacity of subi: n + extra */
  int32_t subend;        /* first entry of subi that no slot covers */
  int32_t *subi;         /* subi[subsze]: the adjacency store */
  int32_t *ifir;         /* ifir[n]: first entry of node i's slot (its fill
                            position while edges are read) */
  int32_t *iuse;         /* iuse[n]: entries in use at the start of the slot */
  int32_t *isze;         /* isze[n]: size of the slot */
  int32_t *nnoe;         /* nnoe[n]: variable: element entries at the front
                            of its list; element: its weighted size */
  int32_t frow;          /* first node in storage order, nil when empty */
  int32_t lrow;          /* last node in storage order */
  int32_t *rpre;         /* rpre[n]: previous node in storage order, nil */
  int32_t *rnex;         /* rnex[n]: next node in storage order, nil */
  int32_t log;           /* nonzero: the orderings print statistics */
  int32_t score;         /* score mode 0, 1 or 2 */
  int32_t nzoff;         /* result: off-diagonal nonzeros of L (saturates
                            at 2^31 - 1) */
  double flopcnt;        /* result: sum of squared off-diagonal column counts */
};

/* Node states of an ordering (array state[n]). */
constexpr int SYMORD_GONE = 0;     /* eliminated, absorbed or merged */
constexpr int SYMORD_VAR = 1;      /* variable that may become a pivot */
constexpr int SYMORD_ELEMENT = 2;  /* element: clique of its list */
constexpr int SYMORD_DEFER = 3;    /* variable set aside in this round */

/* Largest score a pivot step or a scoring puts into the queue. */
constexpr int64_t SYMORD_MAXSCORE = 2147483645;

/* ---- the graph ---- */

/* A graph of n nodes whose store has n + extra entries, all arrays zeroed;
 * NULL (nothing left allocated) when an allocation fails or n + extra does
 * not fit an int.  n = 0 gives a record without node arrays. */
symord *symord_make(memman *mm, errhdl *eh, int n, int extra);
/* Releases the arrays and the record; *g becomes NULL. */
void symord_free(symord **g);
/* Lays out the slots for the degrees deg[n] (slot i has deg[i] + 1
 * entries, in node order), links the storage order, clears the results.
 * sum(deg[i] + 1) > subsze is the fatal "Out of internal space.". */
void symord_init(symord *g, const int *deg);
/* Adds the edge {i, j}; i = j is ignored; a node outside [0, n) is fatal.
 * Debug builds assert that neither node gets more edges than its degree. */
void symord_inij(symord *g, int i, int j);
/* Ends the edge input: fill positions return to the slot starts. */
void symord_rewind(symord *g);
void symord_putscore(symord *g, int mode);
int symord_getnnzl(const symord *g);
double symord_getflops(const symord *g);

/* ---- orderings (consume the graph; afterwards only nzoff, flopcnt and log
 * have a meaning) ---- */

/* Approximate minimum local fill.  perm[n] out; work[worksize] ints,
 * worksize >= 17n (else the workspace report). */
void symord_minlocf(symord *g, int *perm, int worksize, int *work);
/* Priority approximate minimum degree: all nodes of class c before any of
 * class c + 1.  pri[n] in [0, n) (else fatal "Priority error"); perm[n]
 * out; work[worksize] ints, worksize >= 21n.  Switches log on. */
void symord_priord(symord *g, const int *pri, int *perm, int worksize, int *work);

/* ---- steps of the local-fill ordering ---- */

/* Statistics, the initial queue (priority = degree in modes 0..2) and the
 * dense nodes (degree above min(n, 5 avg + 5): state 3).  state, isize,
 * snex: n ints, out.  Returns and stores in *threshold the smallest dense
 * degree, n when there is none. */
int symord_setup(symord *g, pqueue *q, int *state, int *isize, int *snex, int *pos,
                 int *ndense, int *threshold);
/* Merges variables with equal closed neighbourhoods and requeues every
 * node with its weighted degree.  temp[tempsize] (>= 3n), tag[tagsize]
 * (>= 2n, zero in and out). */
void symord_prepro(symord *g, pqueue *q, int *state, int *seen, int *isize, int *snex,
                   int tempsize, int *temp, int tagsize, int *tag);
/* Eliminates, at queue level p, the groups of non-adjacent variables of
 * bucket p that have no element and equal neighbourhoods.  temp[tempsize]
 * (>= 6n), tag[tagsize] (>= 2n, zero in and out). */
void symord_multpivot(symord *g, int ndefer, pqueue *q, int *state, int *seen, int *isize,
                      int *snex, int p, int *pos, int *perm, int tempsize, int *temp,
                      int tagsize, int *tag);

/* ---- the pivot step and scores ---- */

/* Eliminates the queued variable x (state 1): orders its supervariable at
 * perm[*pos..], forms its element, mass-eliminates the variables it leaves
 * isolated, absorbs covered elements, merges indistinguishable variables
 * and requeues the others with new scores.  ndefer = number of variables
 * in state 3 (nonzero leaves them untouched).  temp[tempsize] (>= 4n),
 * tag[tagsize] (>= n, zero in and out).  Returns the weighted size of the
 * element after mass elimination (0 when none is left). */
int symord_x1pivot(symord *g, int ndefer, pqueue *q, int *state, int *seen, int *isize,
                   int *snex, int x, int *pos, int *perm, int tempsize, int *temp, int tagsize,
                   int *tag);
/* Score of variable x from scratch; *xdeg = its weighted degree including
 * its own weight.  Compacts x's variable part.  temp: n ints. */
int symord_score(symord *g, int *state, int *seen, int *isize, int x, int *xdeg, int *temp);

/* ---- storage ---- */

/* Gives x's slot at least size entries, moving it to the free end (after
 * a compaction when needed; fatal "Internal space" when that is short). */
void symord_incrowsze(symord *g, const int *state, int x, int size);
/* Compacts the store: gone nodes leave it, lists lose gone entries and
 * spare room (deferred nodes keep their slot size and variable part). */
void symord_garcol(symord *g, const int *state);
/* Repairs the lists after the eliminations perm[first..last) of a round:
 * every live variable of a live element of the round lists it once, at the
 * end of its element part, and lists no element or gone node among its
 * variables.  temp: n ints; tag: n ints, zero in and out.  chknnoe nonzero
 * also reports a list shorter than its element part. */
void symord_repair(symord *g, const int *state, int *temp, int *tag, int first, int last,
                   const int *perm, int chknnoe);
/* Diagnostic print of node v's list on standard output. */
void symord_printx(const symord *g, const int *state, int v);

/* ---- internal helpers shared by the orderings ---- */

/* nzoff += c (saturating) and flopcnt += c^2. */
void symord_addcol(symord *g, int64_t c);
/* Verifies that perm[n] is a permutation (fatal "p" / "p error"); mark: n
 * ints of work. */
void symord_chkperm(const symord *g, const int *perm, int *mark);

#define SYMORD_FATAL(g, ...) sys_fatal((g)->errhdl, "symord", __func__, __LINE__, __VA_ARGS__)

#endif
