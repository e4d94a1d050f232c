/* Identical index-set detection.
 *
 * Items 0..n-1 each have a key list keys[ifir[x] .. ifir[x] + cnt[x]) of
 * keys in [0, m), read in order; with a filter, a key k with filter[k] = 0
 * is skipped as if absent.  The routines split the items into groups whose
 * filtered key lists are the same sequence (same keys, same order, same
 * length), by refining blocks of items one key position at a time with one
 * bucket per key: time linear in the total length of the lists.
 *
 * Output: a group count, the group heads and link[] chaining each group
 * from its head (nil = n after the last member).  The first group listed
 * is the one finished last; the group of items whose filtered lists are
 * empty, when there is one, is listed last.  Fatal reports use the module
 * name "dubsup". */
#ifndef KORVA_MISC_DUPSUB_H
#define KORVA_MISC_DUPSUB_H

#include "cpub/sysexit.h"

/* Groups the distinct items list[0..*count); list has room for n entries
 * (its tail holds the finished groups).  pos[worksize] (>= n) is per-item
 * work; head[worksize2] (>= m) is per-key work, all zero on entry and on
 * return.  On return *count is the number of groups and list[0..*count)
 * their heads; only the link entries of the listed items are written.
 * Short work arrays give the workspace report. */
void dubsup_partition(errhdl *eh, int n, int m, const int *ifir, const int *cnt, const int *keys,
                      const int *filter, int *count, int *list, int *link, int worksize, int *pos,
                      int worksize2, int *head);

/* The same over all items 0..n-1, initialising its own arrays: pos[n],
 * head[m], link[n], list[n] (out: list[0..*count) heads). */
void dupsub_iden(errhdl *eh, int n, int m, const int *ifir, const int *cnt, const int *keys,
                 const int *filter, int *count, int *list, int *link, int *pos, int *head);

/* The same over positions 0..n-1 of items[n]: the keys of item
 * it = items[p] are lists[it][0 .. cnt[it]).  pos[n] is per-position work,
 * head[m] per-key work (zero on entry and on return), blocks[n] the stack
 * of pending blocks; link[n] chains positions; groups[0..*count) receives
 * the head position of each group in the order the groups are finished. */
void dup_suubiden(errhdl *eh, int n, int m, const int *items, int *pos, const int *cnt,
                  const int *filter, const int *const *lists, int *head, int *link, int *blocks,
                  int *count, int *groups);

#endif
