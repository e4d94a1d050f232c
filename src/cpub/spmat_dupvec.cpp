#include <cmath>
#include <cstring>

#include "cpub/spmat_int.h"
#include "cpub/spmatext.h"

namespace {

/* The walk over the vectors of one call: positions and scaled values per
 * vector, the mask, and the chains. */
struct dupwalk {
  const spmat *a;
  const int32_t *mask;
  int32_t *cur;    /* cur[nvec]: slot of the vector's current active entry */
  int32_t *next;   /* chains, nil = nvec */
  double *scale;   /* scale[nvec]: 1 / first active value */
  double *curval;  /* curval[nvec]: current active value times scale */
  int nil;

  bool active(int k) const { return !mask || mask[a->sub[k]] != 0; }
  /* First active slot of vector v at or after slot k; ptre[v] when none. */
  int seek(int v, int k) const {
    while (k < a->ptre[v] && !active(k)) ++k;
    return k;
  }
  bool left(int v) const { return cur[v] < a->ptre[v]; }
  void push(int v, int &head) {
    next[v] = head;
    head = v;
  }
  /* Moves v to its next active entry and scales its value. */
  void advance(int v) {
    cur[v] = seek(v, cur[v] + 1);
    if (left(v)) curval[v] = a->val[cur[v]] * scale[v];
  }
};

/* Key of one member: a hash of its normalized active values after the
 * first, each as a single-precision number fed in byte by byte. */
uint32_t member_key(const dupwalk &w, int v) {
  uint32_t h = 0;
  for (int k = w.seek(v, w.cur[v] + 1); k < w.a->ptre[v]; k = w.seek(v, k + 1)) {
    float f = (float)(w.a->val[k] * w.scale[v]);
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    for (int t = 0; t < 4; ++t) {
      h = (h + ((bits >> (8 * t)) & 0xffu)) * 17u;
      h ^= h >> 6;
    }
  }
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  return h;
}

}  // namespace

/* Three passes: split by the sequence of active indices (refining chains
 * index by index through tag, a head per index), split by a hash of the
 * normalized values, then confirm each remaining group value by value
 * against its head. */
void spmat_dupvec(double tol, const spmat *a, const int32_t *mask, int *pnum, int32_t *list,
                  int32_t *next, int niw, int32_t *iw, int ntag, int32_t *tag, int nrw,
                  double *rw) {
  const int n = a->nvec, nil = n;
  if ((int64_t)niw < 3 * (int64_t)n)
    syserr_workspace(a->errhdl, "spmat", "spmat_dupvec", 1, 0, 3 * (int64_t)n, niw);
  if (ntag < a->vlen) syserr_workspace(a->errhdl, "spmat", "spmat_dupvec", 1, 1, a->vlen, ntag);
  if ((int64_t)nrw < 2 * (int64_t)n)
    syserr_workspace(a->errhdl, "spmat", "spmat_dupvec", 0, 0, 2 * (int64_t)n, nrw);
  const int tabsize = niw - 2 * n;
  if (tabsize < 1) SPMAT_FATAL(a->errhdl, "tabsize: %d", tabsize);
  dupwalk w{a, mask, iw, next, rw, rw + n, nil};
  int32_t *keylist = iw + n, *table = iw + 2 * n;

  const int num0 = *pnum;
  for (int p = 0; p < num0; ++p) next[list[p]] = nil;

  /* 1. chains by first active index; the front of list notes the indices */
  int nfront = 0, nback = 0, empty = nil;
  auto complete = [&](int head) { list[n - 1 - nback++] = head; };
  auto heads_of_noted = [&](int from) {
    for (int t = from; t < nfront; ++t) {
      int idx = list[t];
      list[t] = tag[idx] - 1;
      tag[idx] = 0;
    }
  };
  for (int p = 0; p < num0; ++p) {
    int v = list[p];
    int k = w.seek(v, a->ptrb[v]);
    w.cur[v] = k;
    if (k < a->ptre[v]) {
      int idx = a->sub[k];
      int head = tag[idx] ? tag[idx] - 1 : nil;
      if (!tag[idx]) list[nfront++] = idx;
      w.push(v, head);
      tag[idx] = head + 1;
    } else {
      w.push(v, empty);
    }
  }
  heads_of_noted(0);
  if (empty != nil) complete(empty);

  /* 2. refine: members of a chain share their indices so far */
  while (nfront > 0) {
    int head = list[--nfront];
    if (next[head] == nil) {
      complete(head);
      continue;
    }
    const int from = nfront;
    int finished = nil;
    for (int v = head; v != nil;) {
      int nv = next[v];
      int k = w.seek(v, w.cur[v] + 1);
      w.cur[v] = k;
      if (k < a->ptre[v]) {
        int idx = a->sub[k];
        int h = tag[idx] ? tag[idx] - 1 : nil;
        if (!tag[idx]) list[nfront++] = idx;
        w.push(v, h);
        tag[idx] = h + 1;
      } else {
        w.push(v, finished);
      }
      v = nv;
    }
    heads_of_noted(from);
    if (finished != nil) complete(finished);
  }
  int num = nback;
  for (int t = 0; t < num; ++t) list[t] = list[n - num + t];

  /* 3. hash split; single vectors collect in list[0..f) */
  int f = 0;
  for (int g = 0; g < num; ++g) {
    int head = list[g];
    if (next[head] == nil) {
      int t = list[f];
      list[f] = list[g];
      list[g] = t;
      ++f;
      continue;
    }
    for (int v = head; v != nil; v = next[v]) {
      w.cur[v] = w.seek(v, a->ptrb[v]);
      if (w.left(v)) w.scale[v] = 1.0 / a->val[w.cur[v]];
      w.curval[v] = 1.0;
    }
  }
  for (int s = 0; s < tabsize; ++s) table[s] = nil;
  const int numhash = num;
  for (int g = f; g < numhash; ++g) {
    int head = list[g];
    if (!w.left(head)) continue;
    int nkeys = 0;
    for (int v = head; v != nil;) {
      int nv = next[v];
      uint32_t key = member_key(w, v) % (uint32_t)n;
      if (key >= (uint32_t)tabsize) SPMAT_FATAL(a->errhdl, "key: %d\n", (int)key);
      if (!w.left(v)) SPMAT_FATAL(a->errhdl, "cur[i]>=nxi");
      if (table[key] == nil) keylist[nkeys++] = (int)key;
      int h = table[key];
      w.push(v, h);
      table[key] = h;
      v = nv;
    }
    list[g] = table[keylist[0]];
    for (int t = 1; t < nkeys; ++t) list[num++] = table[keylist[t]];
    for (int t = 0; t < nkeys; ++t) table[keylist[t]] = nil;
  }

  /* 4. confirm value by value against the head */
  while (f < num) {
    int head = list[num - 1];
    if (next[head] == nil || !w.left(head)) {
      list[num - 1] = list[f];
      list[f] = head;
      ++f;
      continue;
    }
    int stay = nil, leave = nil;
    for (int m = next[head]; m != nil;) {
      int nm = next[m];
      if (!w.left(m)) SPMAT_FATAL(a->errhdl, "cur[%d]==nnzi j: %d", m, head);
      if (std::fabs(w.curval[m] - w.curval[head]) >= tol) {
        w.push(m, leave);
      } else {
        w.advance(m);
        w.push(m, stay);
      }
      m = nm;
    }
    next[head] = stay;
    w.advance(head);
    if (leave != nil) list[num++] = leave;
  }
  *pnum = num;
}
