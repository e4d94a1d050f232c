/*
 * Maps names to entry numbers through chains of integer links, while the strings stay in the
 * user's buffer. Insert, remove, find and stat walk a chain from heads[b] along next[] until they
 * meet capacity, the end marker, which hashtabl_make puts in each head. A linked entry's name must
 * stay unchanged, since its chain is found again by hashing the name as it reads at the time of
 * the call.
 */
#include "misc/hashtabl.h"

#include <cstring>

#include "cpub/memman.h"
#include "cpub/strext.h"

int32_t hashtabl_size(int32_t n) {
  static const uint32_t primes[] = {5101,    10007,   25013,   49999,   99991,   250007,
                                    500009,  750019,  1000003, 1500007, 2000003, 2999999,
                                    4000037, 5000081, 6000089, 7000139, 8000009};
  uint32_t want = 3u * (uint32_t)n;
  for (uint32_t p : primes)
    if (p > want) return (int32_t)p;
  return 8000009;
}

hashtabl *hashtabl_make(memman *mm, errhdl *h, int32_t nbuckets, int32_t capacity) {
  if (nbuckets < 1 || capacity < 0) return nullptr;
  hashtabl *t = memman_callocn<hashtabl>(mm, 1);
  if (!t) return nullptr;
  t->mm = mm;
  t->errhdl = h;
  t->nbuckets = nbuckets;
  t->capacity = capacity;
  t->heads = memman_allocn<int32_t>(mm, (size_t)nbuckets);
  /* next[] is written when an entry is linked */
  t->next = capacity > 0 ? memman_allocn<int32_t>(mm, (size_t)capacity) : nullptr;
  // A null next is a failure only when capacity is above 0. Both pointers are assigned by now, so
  // hashtabl_free can release whichever one was obtained.
  if (!t->heads || (capacity > 0 && !t->next)) {
    hashtabl_free(&t);
    return nullptr;
  }
  // Entry 0 is a valid number, so zeroed heads would not read as empty; capacity is the first
  // number no entry can have.
  for (int32_t b = 0; b < nbuckets; ++b) t->heads[b] = capacity;
  return t;
}

void hashtabl_free(hashtabl **t) {
  if (!t || !*t) return;
  memman *mm = (*t)->mm;
  memman_freep(mm, &(*t)->heads);
  memman_freep(mm, &(*t)->next);
  memman_free(mm, *t);
  *t = nullptr;
}

static int32_t bucket_of(const hashtabl *t, const char *name) {
  return (int32_t)strext_hash(name, (unsigned)t->nbuckets);
}

int hashtabl_insert(hashtabl *t, const int32_t *offsets, const char *buffer, int32_t i) {
  if (i < 0 || i >= t->capacity) return 0;
  const char *name = buffer + offsets[i];
  int32_t b = bucket_of(t, name);
  // The whole chain is searched before linking, so a second insert of the same entry is refused
  // too and cannot close a loop in next[].
  for (int32_t e = t->heads[b]; e != t->capacity; e = t->next[e])
    if (strcmp(buffer + offsets[e], name) == 0) return 0;
  t->next[i] = t->heads[b];
  t->heads[b] = i;
  return 1;
}

int hashtabl_remove(hashtabl *t, const int32_t *offsets, const char *buffer, int32_t i) {
  if (i < 0 || i >= t->capacity) return 0;
  const char *name = buffer + offsets[i];
  int32_t b = bucket_of(t, name);
  int32_t prev = t->capacity;
  for (int32_t e = t->heads[b]; e != t->capacity; prev = e, e = t->next[e]) {
    // The match goes by name, so the entry unlinked can have another number than i.
    if (strcmp(buffer + offsets[e], name) != 0) continue;
    if (prev == t->capacity)
      t->heads[b] = t->next[e];
    else
      t->next[prev] = t->next[e];
    return 1;
  }
  return 0;
}

int hashtabl_find(const hashtabl *t, const int32_t *offsets, const char *buffer,
                  const char *name, int32_t *i) {
  int32_t b = bucket_of(t, name);
  for (int32_t e = t->heads[b]; e != t->capacity; e = t->next[e])
    if (strcmp(buffer + offsets[e], name) == 0) {
      *i = e;
      return 1;
    }
  return 0;
}

int hashtabl_has(const hashtabl *t, const int32_t *offsets, const char *buffer,
                 const char *name) {
  int32_t i;
  return hashtabl_find(t, offsets, buffer, name, &i);
}

void hashtabl_stat(const hashtabl *t, const int32_t *, const char *, int *buckets, int *entries,
                   int *maxchain, double *meanchain) {
  *buckets = *entries = *maxchain = 0;
  *meanchain = 0.0;
  if (!t) return;
  int nonempty = 0, total = 0, longest = 0;
  for (int32_t b = 0; b < t->nbuckets; ++b) {
    int len = 0;
    for (int32_t e = t->heads[b]; e != t->capacity; e = t->next[e]) ++len;
    if (len > 0) ++nonempty;
    total += len;
    if (len > longest) longest = len;
  }
  *buckets = t->nbuckets;
  *entries = total;
  *maxchain = longest;
  *meanchain = nonempty < 2 ? 1.0 : (double)total / nonempty;
}
