/* Permutation helpers: one-place rotations of an int segment, and bucket
 * sorts of symmetric patterns under a symmetric permutation p (p[v] is the
 * new number of vertex v, a permutation of 0 .. n-1). */
#ifndef KORVA_ORDER_PERM_H
#define KORVA_ORDER_PERM_H

#include <cstdint>

/* x[first..last] rotated left by one: x[last] receives the old x[first]. */
void perm_rotleft(int first, int last, int32_t *x);
/* x[first..last] rotated right by one: x[first] receives the old x[last]. */
void perm_rotright(int first, int last, int32_t *x);

/* Reorders the nz triples (row[nz], col[nz], val[nz] or NULL) in place into
 * buckets by min(p[row], p[col]), ascending; the triples keep their own
 * indices.  On return start[n] and end[n] both hold each bucket's end
 * position (bucket v begins at the end of v - 1, or 0). */
void perm_sym(int n, int nz, double *val, int32_t *row, int32_t *col, const int32_t *p,
              int32_t *start, int32_t *end);

/* One triangle of the symmetrically permuted pattern of an adjacency
 * structure (vertex i has the neighbours adj[start[i] .. start[i]+len[i]))
 * as n vectors: every entry (i, j) gives index min(q(i), q(j)) in vector
 * max(...) when upper is nonzero, else index max(...) in vector min(...),
 * with q = p or the identity.  vbeg[n]: first position of each vector in
 * sub, cnt[n]: its length; sub holds one slot per adjacency entry. */
void perm_symadj(int n, const int32_t *start, const int32_t *len, const int32_t *adj,
                 const int32_t *p, int upper, int32_t *vbeg, int32_t *cnt, int32_t *sub);

#endif
