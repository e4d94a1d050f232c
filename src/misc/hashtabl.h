/* Chained hash table over names kept by its user.
 *
 * The table stores entry numbers 0 .. capacity-1 only; the name of entry i
 * is the zero-terminated string buffer + offsets[i], where offsets and
 * buffer belong to the user and are passed to every operation.  Entry i
 * sits in chain strext_hash(name) mod nbuckets; within the table no two
 * chained entries have equal names (byte comparison).  The table allocates
 * nothing per entry: chains are linked through next[]. */
#ifndef KORVA_MISC_HASHTABL_H
#define KORVA_MISC_HASHTABL_H

#include <cstdint>

struct memman;
struct errhdl;

struct hashtabl {
  memman *mm;        /* owns the record and both arrays */
  struct errhdl *errhdl; /* stored, not used by the operations */
  int32_t nbuckets;  /* number of chains */
  int32_t capacity;  /* entry numbers 0 .. capacity-1; also the end-of-chain value */
  int32_t *heads;    /* heads[nbuckets]: first entry of each chain, capacity when empty */
  int32_t *next;     /* next[capacity]: following entry in the same chain, capacity at the end */
  int32_t reserved;  /* 0 */
};

/* Bucket count for about n names: the first of a fixed list of primes that
 * exceeds 3*n, or the largest of them. */
int32_t hashtabl_size(int32_t n);
/* New table with all chains empty; NULL when memory runs out (nothing left). */
hashtabl *hashtabl_make(memman *mm, errhdl *h, int32_t nbuckets, int32_t capacity);
/* Frees the table (NULL allowed); *t becomes NULL. */
void hashtabl_free(hashtabl **t);
/* Links entry i (its name is buffer + offsets[i]) at the head of its chain:
 * 1, or 0 when i is outside [0, capacity) or an equal name is in the table. */
int hashtabl_insert(hashtabl *t, const int32_t *offsets, const char *buffer, int32_t i);
/* Unlinks the first entry of i's chain whose name equals the current name of
 * entry i: 1, or 0 when i is out of range or no such entry exists. */
int hashtabl_remove(hashtabl *t, const int32_t *offsets, const char *buffer, int32_t i);
/* 1 when an entry named name is in the table. */
int hashtabl_has(const hashtabl *t, const int32_t *offsets, const char *buffer, const char *name);
/* 1 and *i = the entry named name; 0 and *i untouched when there is none. */
int hashtabl_find(const hashtabl *t, const int32_t *offsets, const char *buffer,
                  const char *name, int32_t *i);
/* Chain statistics: bucket count, entries, longest chain and mean length of
 * the non-empty chains (1 when fewer than two are non-empty); all 0 for a
 * NULL table.  offsets and buffer are not consulted. */
void hashtabl_stat(const hashtabl *t, const int32_t *offsets, const char *buffer, int *buckets,
                   int *entries, int *maxchain, double *meanchain);

#endif
