/* Quotient-graph orderings: approximate minimum fill.
 *
 * The graph G = (V, E) of a symmetric pattern is eliminated node by node.
 * After some eliminations the elimination graph is held as a quotient
 * graph: variables (nodes not yet eliminated) and elements (eliminated
 * nodes, each standing for the clique its elimination created among its
 * neighbours).  Two variables are adjacent in the elimination graph when
 * they are adjacent directly or share an element.  Variables with the same
 * adjacency (indistinguishable nodes) are kept as one supervariable of
 * weight nv+1, led by one node and chained through next[].
 *
 * Eliminating variable e turns it into an element whose member list Le is
 * the union of e's variable neighbours and of the members of the elements
 * adjacent to e; those elements are absorbed.  Column e of the Cholesky
 * factor L then has |Le| + 1 nonzeros.
 *
 * All arrays of a run are carved from one zeroed work block and one
 * adjacency store, both taken from the memory manager by the drivers
 * sord_amf and sord_amfpri; nothing is kept between calls. */
#ifndef KORVA_KFAC_SORDER1_H
#define KORVA_KFAC_SORDER1_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "misc/pqueue.h"

/* Progress function of the orderings: nonzero asks for a stop. */
typedef int (*sord_cbfunc)(void *handle);

/* Priorities are capped here so that a score never overflows an int. */
constexpr int32_t SORD_MAXPRIO = 2147483645;

/* Supervariables with this many nodes or more that are independent twins
 * add no clique term to the scores. */
constexpr int32_t SORD_BIGTWINS = 7;

/* Supervariable detection is skipped for lists of this many words or more. */
constexpr int32_t SORD_SVLIMIT = 10000;

/* The loops of a step wait mostly on the scattered records of the nodes
 * they visit: they ask for them ahead of use. */
inline void sord_prefetch(const void *p) { __builtin_prefetch(p); }

/* First position r in [lo, hi) of the ascending a with a[r] >= v (hi when
 * none), as a binary search finds it.  The entries searched for are mostly
 * among the last few: a short scan from the end finds them, else a binary
 * search over the rest. */
inline int32_t sord_lowerbound_back(const int32_t *a, int32_t lo, int32_t hi, int32_t v) {
  int32_t r = hi;
  for (int i = 0; i < 8 && r > lo && a[r - 1] >= v; ++i) --r;
  if (r > lo && a[r - 1] >= v) {
    /* a[r - 1] >= v: the answer lies in [lo, r - 1] */
    int32_t b = lo, e = r - 1;
    while (b < e) {
      const int32_t m = b + (e - b) / 2;
      if (a[m] < v)
        b = m + 1;
      else
        e = m;
    }
    r = b;
  }
  return r;
}

/* The quotient graph.
 *
 * Node numbers 0..n-1 are the pattern's nodes; n..n+nextra-1 are extra
 * elements made from long columns of A before the elimination starts.
 *
 * The list of node i is adj[start[i] .. start[i]+len[i]); its first word is
 * the header ~i = -i-1, the only kind of negative word in the store.  A
 * variable's list holds its variable neighbours (ascending after set-up)
 * followed by its elen[i] element entries; an element's list holds its
 * member variables.  A dead list has a non-negative header.  Words between
 * and after the lists are dead and are reclaimed by sord_compact.
 *
 * Arrays marked [N] have n + maxextra entries in sord_amf (elements index
 * them) and n in sord_amfpri; arrays marked [n] have n. */
struct sordgraph {
  int32_t *adj;        /* adj[adjcap]: the adjacency store */
  int32_t adjcap;      /* capacity of adj in ints */
  int32_t *len;        /* len[N]: length of i's list with its header; 0 when dead */
  int32_t *start;      /* start[N]: position of i's header in adj */
  int32_t *nv;         /* nv[N]: >= 0 variable of weight nv+1 (a supervariable leader);
                          -1 dead (merged, mass-eliminated or absorbed); -2 element */
  int32_t *size;       /* size[N]: variable: weighted degree, own weight included, as last
                          scored; element: total weight of its members */
  int32_t *next;       /* next[n]: next member of a supervariable's chain, from the leader */
  int32_t *last;       /* last[n]: last[leader] = last member of the chain;
                          last[next[leader]] = -g < 0 flags g independent twins */
  int32_t *tag;        /* tag[N]: scratch marks of a step; zero between steps */
  int32_t *buf;        /* buf[N]: scratch list (Le, touched elements, release lists) */
  int32_t bufcap;      /* ints of buf free for a step's scratch; 0: not known */
  int32_t *stage;      /* stage[N]: stage of a variable; scratch weight for elements */
  int32_t *elen;       /* elen[n]: number of element entries at the end of i's list */
  /* Sums over a variable's variable part from its last cleaning, so that
   * scoring need not read that part again and, with vskip, a list none of
   * whose variable entries changed is not scanned again (plain scores
   * only; NULL: scoring reads the lists). */
  int32_t *vdeg;       /* vdeg[n]: 1 + weight of v's variable part; 0: stale */
  int64_t *vacc;       /* vacc[n]: its pair count, sum of t(t-1) over the non-big-twin entries */
  uint32_t *vsum;      /* vsum[n]: sum of its entries modulo 2^32 */
  int32_t vskip;       /* 1: sums are kept across steps and unchanged lists skipped;
                          0: they last from a list's cleaning to its scoring */
  int32_t *later;      /* later[N] or NULL: element: weight of its live members in later
                          stages (staged scores of sord_amf only) */
  /* Sums over a current variable's variable part from its cleaning in the
   * step under way, read by that step's staged scores (sord_amf only; NULL:
   * scoring reads the lists).  Nothing but the list cleaning of a step
   * writes them, and every variable that step scores was cleaned in it
   * (with sskip: scanned, or its kept sums adjusted). */
  int32_t *sdeg;       /* sdeg[n]: 1 + weight of v's variable part */
  int32_t *sext;       /* sext[n]: weight of its entries in later stages */
  uint64_t *sacc;      /* sacc[n]: pair count t(t-1) over its other, non-big-twin entries,
                          modulo 2^64 (exact in the parts light enough to be used) */
  /* With sskip the staged sums are kept across steps like the plain ones
   * with vskip (sdeg 0: stale), until the first release, and members of the
   * largest absorbed element whose sums are fresh are not scanned. */
  uint32_t *ssum;      /* ssum[n]: sum of v's variable part modulo 2^32 (with sskip) */
  int32_t sskip;       /* 1: staged sums kept and unchanged lists skipped; 0: not */
  int32_t *deadpos;    /* deadpos[n] or NULL (with later): waiting members of the step's Le:
                          position in adj of the last dead entry of the element part, -1
                          none (found as the later weights are summed) */
  uint32_t *svsum;     /* svsum[n] or NULL: scratch list sums of the supervariable
                          detection, which then passes over buckets whose lists all
                          differ in sum; before it, with sskip, the staged cleaning's
                          lists of waiting and deferred members */
  int32_t used;        /* first position after the last list placed in adj */
  int64_t nnzl;        /* nonzeros of L counted so far, diagonal included */
  double flops;        /* sum of squared column counts of L so far */
  int32_t live;        /* total length of the live lists */
  int32_t n;           /* number of nodes */
  int32_t neliminated; /* nodes ordered so far */
  int32_t maxextra;    /* room for extra elements beyond n */
  int32_t nextra;      /* extra elements made */
  int32_t curstage;    /* stage being eliminated: variables with stage <= curstage */
  int32_t topstage;    /* upper end of the last released stage range */
  int32_t laststage;   /* highest stage that will be released */
  int32_t ndense;      /* dense nodes found */
  int32_t staged;      /* 1: staged scores, 0: plain scores */
  double balance;      /* balance threshold of the separator cost (nested dissection) */
  double alpha;        /* imbalance weight of the separator cost (nested dissection) */
  double interval;     /* progress interval in seconds; < 0: no progress calls */
  void *cbhandle;      /* argument of cbfn */
  sord_cbfunc cbfn;    /* progress function; NULL: none */
  double walltime;     /* wall-clock seconds at the last progress call */
  int32_t status;      /* 0, or 5 when cbfn asked for a stop */
};

/* A supervariable of independent twins large enough to add no clique term
 * to its neighbours' scores. */
inline bool sord_bigtwins(const sordgraph *g, int u) {
  return g->nv[u] >= SORD_BIGTWINS - 1 && g->last[g->next[u]] < 0;
}

/* The sums kept across steps (plain or staged), or NULL when none are. */
inline int32_t *sord_keptsums(const sordgraph *g) {
  return g->vskip ? g->vdeg : g->sskip ? g->sdeg : nullptr;
}

/* The variable neighbours of v keep stale sums: v's weight or kind changed.
 * Needs kept sums. */
inline void sord_stalenbrs(int v, sordgraph *g) {
  int32_t *d = sord_keptsums(g);
  const int32_t p0 = g->start[v] + 1, p1 = g->start[v] + g->len[v] - g->elen[v];
  for (int32_t r = p0; r < p1; ++r) d[g->adj[r]] = 0;
}

/* Item of the module's sorts: 8 bytes, compared by key. */
struct sord_pair {
  int32_t item;
  int32_t key;
};

/* One set of sord_idsets: key is scratch, id the 1-based set number, group
 * the class of identical sets. */
struct sord_triple {
  int32_t key;
  int32_t id;
  int32_t group;
};

/* ---- drivers ---- */

/* Orders the pattern by approximate minimum fill.
 * n >= 1 nodes; node i lists counts[i] neighbours at subscripts[starts[i]..],
 * every edge once under its smaller endpoint, no diagonal, no duplicates,
 * lists contiguous in node order.  A (or NULL): columns over the nodes whose
 * long columns become initial elements; a column is used when colflag (or
 * NULL) is 0 there and colsel (or NULL) is negative there.
 * Outputs: perm[n] (position -> node), *nnzl (diagonal included, saturated
 * at 2^31-1), *flops (sum of squared column counts), *flag (1 when the graph
 * without its dense nodes falls into small components).
 * Progress: cbfn(cbhandle) once more than max(1, trunc(interval)) seconds
 * of wall time passed; nonzero stops.  Returns 0, 1 (out of memory) or 5
 * (stopped); perm is complete only with 0. */
int sord_amf(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
             int *nnzl, double *flops, const spmat *A, const int *colflag, const int *colsel,
             int *flag, double interval, void *cbhandle, sord_cbfunc cbfn, memman *mm,
             errhdl *eh);

/* sord_amf constrained by classes[n] (any values): the nodes of the smallest
 * class first, then each further class in ascending order.  *flag = 0. */
int sord_amfpri(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
                int *nnzl, double *flops, const int *classes, int *flag, double interval,
                void *cbhandle, sord_cbfunc cbfn, memman *mm, errhdl *eh);

/* Work block sizes in ints: sord_amf and sord_amfpri. */
int64_t sord_amfworksize(int n);
int64_t sord_amfpriworksize(int n);
/* Store size in ints for nnz stored subscripts: L + L/2 + 1, L = n + 2 nnz. */
int64_t sord_storesize(int n, int64_t nnz);

/* Carves the ten node arrays of g and the queue arrays from work (zeroed),
 * with nel entries for the arrays that elements index.  Returns the first
 * int after the queue arrays.  The queue is initialised with nil n and n
 * buckets. */
int32_t *sord_layout(int n, int nel, int32_t *work, sordgraph *g, pqueue *q, errhdl *eh);

/* Elimination loop: takes the supervariable of smallest priority from q
 * until all n nodes are in perm[n]; releases the next stage when q runs
 * empty, from stagelist[nstagelist] (or by stage numbers when NULL).
 * Returns 1 when all nodes are ordered, 0 when it ended early (g->status 5:
 * stopped, 0: out of memory). */
int sord_elimloop(int n, sordgraph *g, pqueue *q, int *perm, const int *stagelist,
                  int nstagelist, memman *mm);

/* Orders the supervariable e just taken from q at perm[*k..]: eliminates
 * it unless it is the last one, counts its columns of L and makes the
 * progress check.  1, or 0 (out of memory; stopped: status 5). */
int sord_pivot(int n, int e, sordgraph *g, pqueue *q, int *perm, int *k, memman *mm);

/* ---- initial priorities ---- */

/* Plain scores of every live variable (size set, queued when q is given);
 * with dense != 0 and a queue the dense nodes get stage 1 and the scores
 * become staged. */
void sord_initdense(int n, sordgraph *g, pqueue *q, int dense);
/* Plain scores (queued when q is given) and stage = classes[v]; curstage =
 * topstage = smallest class of the live variables. */
void sord_initclasses(int n, sordgraph *g, pqueue *q, const int *classes);
/* Staged scores of the live variables with stage <= curstage, queued. */
void sord_initstaged(int n, sordgraph *g, pqueue *q);
/* Queues every live current variable v < n with priority prio[v]. */
void sord_queueprio(const int *prio, sordgraph *g, pqueue *q);
/* Numbers the components of the graph without its dense nodes (stage 1) in
 * stage[]; 1 when there are at least two and each component and the dense
 * group weigh at most n/32. */
int sord_compcheck(int n, sordgraph *g);

/* ---- set-up ---- */

/* Builds g from a pattern in lower form (every edge under its smaller
 * endpoint).  g's arrays, adj (adjcap >= n + 2 nnz + 1, zeroed) and used =
 * n + 2 nnz are the caller's.  Merges nodes with identical closed and then
 * identical open neighbourhoods (only nodes of equal class when classes[n]
 * is given).  1 built, 0 out of memory. */
int sord_graph(int n, const int *counts, const int *starts, const int *subscripts, sordgraph *g,
               const int *classes, memman *mm);
/* sord_graph for the relabelled graph: record node k is pattern node
 * order[k], iorder[order[k]] = k; each edge once in either endpoint's list;
 * classes (or NULL) is indexed by record node. */
int sord_graphperm(int n, const int *counts, const int *starts, const int *subscripts,
                   const int *order, const int *iorder, sordgraph *g, const int *classes,
                   memman *mm);
/* Merges single-node variables with identical open neighbourhoods.  ptrs[n],
 * lens[n], ids[n]: scratch.  1, or 0 out of memory. */
int sord_twins(int n, sordgraph *g, int32_t **ptrs, const int *classes, int32_t *lens,
               int32_t *ids, memman *mm);
/* Groups m sorted sets sets[k][0..lens[k]) with values in [0, vmax): *out
 * receives m triples (allocated through mm, released by the caller) listing
 * every set once, identical sets next to one another with one group number,
 * ids ascending within a group.  1, or 0 out of memory (*out NULL). */
int sord_idsets(int32_t *const *sets, const int32_t *lens, int m, int vmax, sord_triple **out,
                memman *mm);
/* qsort comparators on sord_pair: key ascending then item ascending; key
 * descending (equal keys compare equal). */
int sord_cmpkeyasc(const void *a, const void *b);
int sord_cmpkeydesc(const void *a, const void *b);

/* ---- clique elements ---- */

/* Turns long columns of A into elements n, n+1, ... (at most maxextra);
 * nextra receives their number.  Needs tag zero on entry and leaves it
 * zero except tag[E] = 1 for each element E. */
void sord_colcliques(int n, sordgraph *g, const spmat *A, const int *colflag, const int *colsel,
                     memman *mm);

/* ---- elimination step ---- */

/* Eliminates the live current variable e.  *d = weight of the new element
 * without e's own nodes; nv[e] = final weight - 1 of e's supervariable
 * (mass elimination may enlarge it).  1 done, 0 the store failed to grow. */
int sord_eliminate(int e, sordgraph *g, pqueue *q, int *d, memman *mm);
/* List cleaning of sord_eliminate: Le = buf[0..count), touched elements are
 * appended after it (*ntouched); *nmass mass-eliminated variables; *nve
 * raised by their weight; *later the weight of Le in later stages. */
void sord_cleanlists(int e, sordgraph *g, pqueue *q, int count, int32_t *le, int *ntouched,
                     int *nmass, int *nve, int *later);
void sord_cleanlists_staged(int e, sordgraph *g, pqueue *q, int count, int32_t *le,
                            int *ntouched, int *nmass, int *nve, int *later);
/* Merges the live current variables of list[count] whose lists are equal
 * word for word; the one met first in its bucket leads.  work: count ints.
 * Returns the number merged. */
int sord_supervars(int count, const int32_t *list, sordgraph *g, int32_t *work, pqueue *q);
/* sord_supervars with size[v] = sord_listsum(v) already set for every live
 * current variable of the list (the list cleaning leaves it there). */
int sord_supervars_summed(int count, const int32_t *list, sordgraph *g, int32_t *work,
                          pqueue *q);
/* Whether the list sums size[v] of the live current variables of
 * list[count] are pairwise different, so that sord_supervars_summed would
 * merge nothing; 0 when not, or when table[cap] cannot hold twice count
 * sums (then it is not known). */
int sord_distinctsums(int count, const int32_t *list, const sordgraph *g, uint32_t *table,
                      int64_t cap);
/* len[v] plus the sum of the entries of v's list, modulo 2^32. */
uint32_t sord_listsum(int v, const sordgraph *g);
/* Scores (staged or plain, weights w over all nodes), sets size and queues
 * every live current variable of list[count]. */
void sord_rescore(int count, const int32_t *list, sordgraph *g, pqueue *q, const int32_t *w);
/* Scores and queues the variables of list[count] (plain scores, each
 * list cleaned in this step so that its cached sums hold). */
void sord_rescore_cached(int count, const int32_t *list, sordgraph *g, pqueue *q,
                         const int32_t *w);
/* The same for staged scores from sdeg, sext and sacc (each current
 * variable of the list cleaned in this step). */
void sord_rescore_stagedcached(int count, const int32_t *list, sordgraph *g, pqueue *q,
                               const int32_t *w);
/* Plain score of variable v; returns its weighted degree. */
int64_t sord_plainscore(int v, const sordgraph *g, int *priority, double *score,
                        const int32_t *w);
/* Staged score of variable v; returns its weighted degree. */
int64_t sord_stagedscore(int v, const sordgraph *g, int *priority, double *score,
                         const int32_t *w);
/* Makes list[count] (variables of a new current stage) current: cleans their
 * lists, absorbs covered elements, finds supervariables and queues the
 * variables.  list: room for count + the elements adjacent to them; work:
 * count + the variables reached through those elements; q empty.
 * 1 done, 0 the store failed to grow. */
int sord_release(sordgraph *g, pqueue *q, int count, int32_t *list, int32_t *work, int flag,
                 memman *mm);
/* Sets later[E] for every element E from its member list. */
void sord_laterweights(sordgraph *g);
/* Packs the live lists to the front of the store, dropping dead entries of
 * the lists that move. */
void sord_compact(sordgraph *g);
/* Grows the store to at least newcap ints (saturated at INT32_MAX); 0 when
 * the memory manager refuses or newcap cannot be held. */
int sord_grow(sordgraph *g, int64_t newcap, memman *mm);

/* ---- nested dissection: separator cost and refinement ---- */

struct sord_local;

/* Room in ints of the work array of sord_sepref for n nodes: five gain-pass
 * lists of n (the flow exchange keeps Z and Y in the first two), the flow
 * values n, and the flow exchange's collected nodes and search queue 2n. */
constexpr int64_t sord_seprefwork(int64_t n) { return 8 * n; }

/* Cost of a split with separator size s and side weights b, w after the
 * offsets s0, b0, w0; a change that empties the separator, or pushes the
 * balance ratio below X while worsening it, costs the unchanged split + 1.
 * alpha: imbalance weight. */
double sord_sepcost(int64_t s, int64_t b, int64_t w, int64_t s0, int64_t b0, int64_t w0,
                    double alpha, double X);
/* Lowers the cost of the split of the group G[k] (separator G[0..*nsep),
 * labelled S; sides S-1 and S-2 in stage[]) by gain passes, component
 * moves and flow exchange.  wt: node weights; tags: per node, positive on
 * the group on exit; work: sord_seprefwork(n) ints; q: empty bucket queue
 * over n buckets, empty again on exit.  flag != 0 first tags the elements
 * around the group.  *cost receives the final cost.  loc (or NULL): room
 * for a copy of the group that the gain passes work on. */
void sord_sepref(sordgraph *g, int n, int S, int *G, int *nsep, int k, int *stage,
                 const int *wt, int *tags, int *work, double *cost, pqueue *q, int flag,
                 sord_local *loc = nullptr);

/* Passes of sord_sepref on a split of the group G[k] (separator G[0..*nsep)
 * labelled S, sides S-1 and S-2).  sigma is the losing side, the other the
 * receiving side; size is the separator's node count, B and W the side
 * weights over wt, cost their sord_sepcost.  A pass that changes the split
 * updates them, the labels and G (separator first); otherwise it leaves
 * everything as it was.  Tags of the group are positive on entry and
 * +stamp (or unchanged) on exit; q is empty on entry and exit. */

/* Gain pass: separator nodes move to the receiving side, pulling their
 * sigma-neighbours into the separator; the best prefix of moves is kept.
 * sord_movesepx also moves sigma-nodes straight across.  maxsz: largest
 * node count in the group; movelimit: moves past the best prefix allowed
 * (< 0: no limit); t: lowest sigma/receiving weight ratio allowed.
 * work: 5n ints.  1 when the split changed, else 0. */
int sord_movesep(int sigma, int S, int k, int *G, int *nsep, int *tags, int64_t *size,
                 int64_t *B, int64_t *W, double *cost, int stamp, sordgraph *g, int *stage,
                 const int *wt, int *work, pqueue *q, int maxsz, int movelimit, double t);
int sord_movesepx(int sigma, int S, int k, int *G, int *nsep, int *tags, int64_t *size,
                  int64_t *B, int64_t *W, double *cost, int stamp, sordgraph *g, int *stage,
                  const int *wt, int *work, pqueue *q, int maxsz, int movelimit, double t);
/* Moves whole connected components of side sigma among the m non-separator
 * nodes L[m] to the other side while that lowers the cost.  work: 5n ints.
 * Nonzero when a component moved. */
int sord_movecomp(sordgraph *g, int m, const int *L, int *stage, const int *wt, int *work,
                  int sigma, int S, int64_t size, int64_t *B, int64_t *W, double *cost,
                  int *tags);
/* Flow exchange: separator nodes Z whose sigma-neighbours Y are all reached
 * by the residual search of a greedy flow go to the receiving side and Y
 * enters the separator, when that lowers the cost.  stamp: above every
 * tag used before.  lists: 3n ints (flow values, collected nodes, search
 * queue); zy: 2n ints (Z, Y).  Lists are as on entry on return.  1 when an
 * exchange was applied. */
int sord_flowpass(sordgraph *g, int *stage, const int *wt, int *G, int *nsep, int64_t *size,
                  int64_t *B, int64_t *W, double *cost, int sigma, int S, int stamp, int k,
                  int *lists, int *zy, int *tags);
/* The exchange of sord_flowpass without applying it: Z[*nz], Y[*ny], the
 * offsets and the cost after them.  lists: 2n ints; flow: n. */
double sord_flowcut(const int *sep, int nsep, int sigma, int S, int stamp, sordgraph *g,
                    const int *stage, const int *wt, int *lists, int *Z, int *nz, int *Y,
                    int *ny, int64_t *dS, int64_t *dB, int64_t *dW, int64_t size, int64_t B,
                    int64_t W, int *tags, int *flow);
/* Pushes separator node s's count into its sigma-neighbours, directly and
 * through elements, marking the flow edges; returns the part left. */
int sord_flowpush(int sigma, int s, int *flow, const int *stage, sordgraph *g);
/* Searches from the unsaturated separator nodes and selects Z and Y. */
void sord_flowselect(int stamp, const int *sep, int nsep, int *queue, const int *flow,
                     const sordgraph *g, int sigma, int S, const int *stage, int *Z, int *nz,
                     int *Y, int *ny, int64_t *dS, int64_t *dB, int64_t *dW, const int *wt,
                     int *tags);
/* Breadth-first search of the residual network from queue[0]. */
void sord_flowsearch(int sigma, int stamp, int *queue, int *tags, const int *flow,
                     const int *stage, const sordgraph *g);

/* ---- nested dissection: seeds, multisector, tries, driver ---- */

/* Carves consecutive arrays from a block of ints (NULL: only counts), each
 * at an even offset so that 64-bit arrays stay aligned. */
struct sord_carver {
  int32_t *base;
  int64_t used = 0;
  int32_t *take(int64_t cnt) {
    int32_t *p = base ? base + used : nullptr;
    used += cnt + (cnt & 1);
    return p;
  }
  int64_t *take64(int64_t cnt) { return reinterpret_cast<int64_t *>(take(2 * cnt)); }
};

/* Separator candidates of the group G[k] (sorted ascending here): labelled
 * label in stage[], the rest 0; *count their number (untouched for k = 0).
 * w: node weights.  work: 7n ints (tree); 3n ints (tail), whose first n
 * are zero on entry and on return. */
void sord_seedtree(int n, int label, sordgraph *g, int *stage, const int *w, int *G, int k,
                   int *count, int *work);
void sord_seedtail(int n, int label, sordgraph *g, int *stage, const int *w, int *G, int k,
                   int *count, int *work);

/* Scratch of the two-sided split, carved from sord_initsplitwork(n) ints.
 * Coarse node c < S is component c, S + j - 1 candidate piece j; coarse
 * arrays hold n/3 + 2 entries (the passes run only while 3m <= n). */
struct sord_splitwork {
  int32_t *mark;  /* mark[n]: element marks; zero on entry and on return */
  int32_t *piece; /* piece[n]: piece number (1-based) of a candidate */
  int32_t *queue; /* queue[n]: search order, list scratch */
  int32_t *elist; /* elist[n]: elements marked, to clear */
  int32_t *sides; /* sides[n+2]: per coarse node 1 side B, 2 side W, 3 separator */
  int32_t *order; /* order[n+2]: components by weight */
  int64_t *ws;    /* ws[m]: pattern nodes of a coarse node */
  int64_t *wb;    /* wb[m]: balance weight of a coarse node */
  int64_t *dS, *dB, *dW; /* [S]: change of separator size and side weights when
                            component x flips */
  int32_t *cand;  /* cand[S]: components not yet moved in a pass */
  int32_t *qflag; /* qflag[S]: queued for new deltas; zero between moves */
  int32_t *qlist; /* qlist[S]: components queued */
  int32_t *stamp; /* stamp[m]: coarse neighbours met while building a list */
};
int64_t sord_initsplitwork(int n);
sord_splitwork sord_splitlayout(int n, int *work);

/* Two-sided split of G[k] from its components (labels 0..S-1, weights
 * cw[S]) and the set-aside candidates (label S, at the tail of G).  work:
 * sord_initsplitwork(n) ints, its first n zero on entry and on return.
 * Returns 1 (coarse passes made), 2 (without them) or 0 (out of memory);
 * G[0..*count) is the separator, the rest labelled S-1 (side B) or S-2
 * (side W); *cost the cost of the split. */
int sord_initsplit(int n, int k, sordgraph *g, int *G, int *stage, const int *w, int S,
                   const int64_t *cw, int *work, double *cost, int *count, memman *mm);
/* Connected pieces of the candidates list[count] (stage S), listed piece by
 * piece; sw->piece numbers them from 1 and sw->sides[S + j - 1] says which
 * sides piece j touches (1 B only, 2 W only, 3 both or none; the sides of
 * the components are sw->sides[0..S)).  Returns the number of pieces. */
int sord_sepcomps(int count, int S, int *list, sordgraph *g, const int *stage,
                  sord_splitwork *sw);
/* Lists of the coarse graph under node numbers n + c, written after used
 * (used unchanged); ws, wb filled.  1, or 0 when the store cannot grow. */
int sord_coarsegraph(int n, int k, sordgraph *g, const int *G, const int *stage, const int *w,
                     int S, int npieces, const int64_t *cw, sord_splitwork *sw, memman *mm);
/* Best-improvement passes flipping components until none moves; updates
 * sw->sides and returns the final cost. */
double sord_coarsegains(int n, int S, int m, sordgraph *g, sord_splitwork *sw);

/* Splits L[0..k) into connected components through variables and elements,
 * each listed in breadth-first order from its first node in list order,
 * stage = component index; nodes of stage *label on entry are set aside at
 * the end with stage *label = max(components, 2); *count their number.
 * cw (or NULL): cw[*label] component weights over wt (both 0 with a single
 * component).  tmp: 2n ints, the first n zero on entry and on return.
 * Elements are node numbers below n. */
void sord_components(int n, sordgraph *g, int *stage, const int *wt, int *label, int *count,
                     int *L, int k, int *tmp, int64_t *cw);
/* Work of sord_bisect in ints. */
int64_t sord_bisectwork(int n);
/* Bisects the group G[k] whose separator candidates carry stage label; the
 * separator ends in G[0..*count) with stage label.  tags: n ints (those of
 * the group and, with mode 1, of the elements around it are zero on
 * return); work: sord_bisectwork(n) ints, the first n zero on entry and on
 * return; loc as in sord_sepref.  1 done, 0 out of memory. */
int sord_bisect(sordgraph *g, int *count, const int *wt, int *G, int *work, pqueue *q,
                int *tags, int n, int k, int label, int mode, double alpha, memman *mm,
                double X, sord_local *loc = nullptr);
/* Work of sord_multisec in ints. */
int64_t sord_msecwork(int n);
/* Multisector of the record's graph into stage[]; L[0..*count) receives it
 * in ascending stage order.  L: m ints.  mode 0: every live variable;
 * mode 1: the *count nodes at the front of L.  q: empty queue of n
 * buckets; work: sord_msecwork(n) ints.  1 done, 0 out of memory. */
int sord_multisec(int n, int m, sordgraph *g, int *L, pqueue *q, int *count, int mode,
                  int allsep1, int *work, memman *mm);
/* One nested-dissection try: O (in: an order, out: an order of its
 * positions), B its inverse (overwritten).  0, 1 out of memory, 5 stopped. */
int sord_msorder(int n, const int *counts, const int *starts, const int *subscripts, int *O,
                 int *B, int *nnzl, double *flops, double alpha, double interval, void *cbhandle,
                 sord_cbfunc cbfn, memman *mm, errhdl *eh, double X);
int sord_msorderpri(int n, const int *counts, const int *starts, const int *subscripts, int *O,
                    int *B, int *nnzl, double *flops, const int *classes, double alpha,
                    double interval, void *cbhandle, sord_cbfunc cbfn, memman *mm, errhdl *eh,
                    double X);
/* Class-staged elimination with multisector steps; 1 done, 0 failed. */
int sord_mselim(int n, sordgraph *g, pqueue *q, int *O, int *list, int count, memman *mm,
                errhdl *eh);
/* Nested-dissection ordering: a minimum-fill estimate, then tries keeping
 * the best order.  0, 1 out of memory, 5 stopped, or the failing
 * ordering's status. */
int sord_nestdis(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
                 int *invperm, int *nnzl, double *flops, const spmat *A, const int *colflag,
                 const int *colsel, const int *classes, int fillfactor, int given, int *ndpasses,
                 cputimer *ndtime, int *mfnnzl, double *mfflops, double interval, void *cbhandle,
                 sord_cbfunc cbfn, memman *mm, errhdl *eh);

/* ---- clock ---- */

typedef double (*sord_clockfunc)(void);
/* Wall clock of the progress checks, in seconds. */
double sord_wallclock(void);
/* Replaces the wall clock (NULL: the system clock again). */
void sord_putwallclock(sord_clockfunc f);

#endif
