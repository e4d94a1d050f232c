/*
 * Builds an elimination order class by class: the class of a lower pri value is finished before
 * the next one opens, and within a class a priority queue hands out the node of minimum score.
 * Nodes of later classes stay SYMORD_DEFER until then. symord_x1pivot advances pos, and
 * symord_repair brings the row lists up to date after each round of pivots. The scratch arrays are
 * slices of the caller's work.
 */
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "cpub/timeext.h"
#include "order/symord.h"

static const char *const PRIORD_TITLE = "Priority approximate min. degree";

/* Every node starts deferred; the class lists chain the nodes of each
 * class, in decreasing node order.  head, link, state: n ints, out. */
static void symord_prisetup(symord *g, const int *pri, int *head, int *link, int *isize,
                            int *snex, int *state) {
  const int n = g->n;
  ivec_zero(n, isize);
  ivec_fill(n, n, snex);
  ivec_fill(n, n, head);
  for (int i = 0; i < n; ++i) {
    state[i] = SYMORD_DEFER;
    if (pri[i] < 0 || pri[i] >= n) {
      printf("\ni=%d pri[i]=%d", i, pri[i]);
      SYMORD_FATAL(g, "Priority error");
    }
    // The value n ends each chain. With n = 3 and pri = {1, 0, 1}, head[1] ends as 2, link[2] = 0
    // and link[0] = 3.
    link[i] = head[pri[i]];
    head[pri[i]] = i;
  }
}

void symord_priord(symord *g, const int *pri, int *perm, int worksize, int *work) {
  cputimer t0;
  timeext_start(&t0);
  g->log = 1;
  syspri_begin(nullptr, PRIORD_TITLE);
  const int n = g->n;
  if (n > 0) {
    // Formed in 64 bits because 21 * n can exceed int. The slices below take 13n ints, which
    // leaves at least 8n for temp.
    if ((int64_t)worksize < 21 * (int64_t)n)
      syserr_workspace(g->errhdl, "symord", "symord_priord", 1, 0, 21 * (int64_t)n, worksize);
    int *chead = work, *clink = work + n, *isize = work + 2 * n, *snex = work + 3 * n;
    int *state = work + 4 * n, *seen = work + 5 * n;
    int *heads = work + 6 * n, *inq = work + 7 * n, *pr = work + 8 * n, *prev = work + 9 * n,
        *next = work + 10 * n;
    int *tag = work + 11 * n, *temp = work + 13 * n;
    const int tagsize = 2 * n;
    const int tempsize = worksize - 13 * n;
    pqueue q;
    // One call clears inq, pr, prev and next, which lie side by side in work.
    ivec_zero(4 * n, inq);
    pqueue_init(g->errhdl, n, n, heads, inq, pr, prev, next, &q);
    ivec_zero(n, seen);
    ivec_zero(tagsize, tag);
    symord_prisetup(g, pri, chead, clink, isize, snex, state);

    int pos = 0, waiting = n, ndense = 0;
    int64_t sumdeg = 0;
    for (int c = 0; c < n && pos < n; ++c) {
      if (chead[c] == n) continue;
      for (int x = chead[c]; x != n; x = clink[x]) {
        state[x] = SYMORD_VAR;
        waiting -= 1;
        int xdeg;
        const int s = symord_score(g, state, seen, isize, x, &xdeg, temp);
        if (s < 0) {
          printf("\nx=%d  xdeg=%d  scr=%d  isize=%d", x, xdeg, s, isize[x]);
          SYMORD_FATAL(g, "Score");
        }
        sumdeg += xdeg;
        pqueue_ins(&q, x, s);
      }
      /* Nodes of large degree wait until the rest of the class is done. */
      const int64_t m = n - pos;
      // sumdeg runs on across classes. With n = 100, pos = 0 and sumdeg = 400, cut is (2000 + 500)
      // / 100 = 25, and m / 10 = 10 does not raise it.
      int64_t cut = (5 * sumdeg + 5 * (int64_t)n) / n;
      if (m / 10 > cut) cut = m / 10;
      if (m < cut) cut = m;
      for (int x = chead[c]; x != n; x = clink[x]) {
        int xdeg;
        // Scored again because the first pass ran while later nodes of the class were still
        // deferred.
        symord_score(g, state, seen, isize, x, &xdeg, temp);
        if (xdeg >= cut) {
          state[x] = SYMORD_DEFER;
          ndense += 1;
        }
      }
      // The class is complete when pos reaches the number of nodes in opened classes. The first
      // round leaves out the ndense nodes, the next one takes them.
      while (pos < n - waiting) {
        const int start = pos;
        while (pos < n - ndense - waiting) {
          int x, p;
          if (!pqueue_tomin(&q, &x, &p)) SYMORD_FATAL(g, "No new element");
          // Nodes that lost SYMORD_VAR after being queued, such as the deferred ones, are dropped
          // here instead of pivoted.
          if (state[x] == SYMORD_VAR)
            symord_x1pivot(g, ndense + waiting, &q, state, seen, isize, snex, x, &pos, perm,
                           tempsize, temp, tagsize, tag);
          else
            pqueue_remove(&q, x);
        }
        symord_repair(g, state, temp, tag, start, pos, perm, 1);
        for (int x = chead[c]; x != n; x = clink[x]) {
          if (state[x] != SYMORD_DEFER) continue;
          state[x] = SYMORD_VAR;
          int xdeg;
          const int s = symord_score(g, state, seen, isize, x, &xdeg, temp);
          pqueue_ins(&q, x, s);
        }
        ndense = 0;
      }
    }
    symord_chkperm(g, perm, isize);
  }
  printf("%-10s: %-8lld  %-10s:  %-10.2e\n", "nnz(L)", (long long)g->nzoff + n, "flops",
         g->flopcnt);
  cputimer el;
  timeext_elapsed(&el, nullptr, &t0);
  syspri_end(nullptr, PRIORD_TITLE, &el);
}
