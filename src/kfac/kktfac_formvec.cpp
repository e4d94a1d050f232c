/* Extra-vector terms of the normal equations by row lists (the technique
 * and its list kinds are described with kktfac_vecrows).  The set-up's
 * pattern holds every entry written here, since each vector entered it as
 * one merged column. */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/kktfac_vecrows.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/pkktfac.h"

namespace {

/* successor of vector k in its chain, or -1 (a head holds -(first member
 * + 1), a lone vector -(k + 1), a member its successor + 1 or 0) */
inline int chainnext(const int *chain, int k) {
  // Unlike a plain column chain, a lone vector ends the walk here, so a loop can start from it
  // without first testing for a chain.
  if (!chain) return -1;
  const int c = chain[k];
  return c < 0 ? (c == -(k + 1) ? -1 : -(c + 1)) : c - 1;
}

/* the longest chain a node carries accumulators for (the set-up cuts
 * chains there) */
constexpr int kMaxChain = 10;

}  // namespace

// Fills everything except the work arrays, which are left null. The order of use is setup,
// own_arrays, one of the build methods, then chunk over rising ranges.
void kktfac_vecrows::setup(kktfac *kk, const double *dd, const spmat *acol, int kind_,
                           const spmat *hmat, const double *hwgt, const int *ownterm,
                           const spmat *xmat, const spmat *ymat, const double *xwgt) {
  sf = kk->sf;
  A = acol;
  d = dd;
  iperm = symface_getiperm(sf);
  permuted = symface_ispermuted(sf) != 0;
  m = kk->m;
  n = kk->n;
  diag = (double *)symface_getdiag(sf);
  kind = kind_;
  H = hmat;
  hw = hwgt;
  own = ownterm;
  const int *chain = (const int *)symface_getaux(sf);
  // The chain entries of the vectors follow those of the n columns in the same auxiliary array.
  vchain = chain ? chain + n : nullptr;
  vschur = sf->schur ? sf->schur->colmark : nullptr;
  X = xmat;
  Y = ymat;
  xw = xwgt;
  nv = kind == PAIRS ? std::abs(kk->nxvec) : std::abs(kk->nhvec);
  b = nb = 0;
  // The same end marker as in the preparation, so the lists it left can be walked unchanged.
  end = kktfac_listend(kk, hmat);
  cur = lnk = head = map = nullptr;
  at = 0;
}

// Empty vectors have no rows, chain members are handled through their head, and vectors flagged
// for the Schur part are left out.
bool kktfac_vecrows::usable(int k) const {
  return H->ptre[k] > H->ptrb[k] && !(vchain && vchain[k] >= 0) &&
         !(vschur && vschur[n + k] != 0);
}

int &kktfac_vecrows::link(int node) {
  // lnk has no room for nodes n + k, so a group borrows the slot of its first column. That slot is
  // free because a group's columns do not wait in lists on their own, and unique because groups
  // are disjoint. With n = 10, node 12 is vector 2; if its first column is 4, its link is lnk[4].
  if (kind == DISJOINT && node >= n) return lnk[H->sub[H->ptrb[node - n]]];
  return lnk[node];
}

// Rows ascend by factor position within a column, so comparing the entries at the cursors is
// enough. A result of m means that nothing is left.
int kktfac_vecrows::firstrow(int node) const {
  int r = m;
  auto first = [&](const spmat *V, int k) {
    for (int32_t p = V->ptrb[k]; p < V->ptre[k]; ++p) {
      const int j = V->sub[p];
      const int32_t q = A->ptrb[j] + cur[j];
      if (q < A->ptre[j]) r = std::min(r, pos(q));
    }
  };
  if (kind == PAIRS) {
    first(X, b + node);
    first(Y, b + node);
  } else {
    first(H, kind == DISJOINT ? node - n : b + node);
  }
  return r;
}

void kktfac_vecrows::build_disjoint(bool plain) {
  if (plain) {
    std::fill(head, head + m, end);
    for (int j = 0; j < n; ++j) {
      const int32_t q = A->ptrb[j];
      // A nonzero link marks a column that belongs to a group or is otherwise not free; its cursor
      // goes to the end so that it adds nothing alone.
      if (lnk[j] == 0 && A->ptre[j] > q) {
        cur[j] = 0;
        push(j, pos(q));
      } else {
        cur[j] = A->ptre[j] - q;
      }
    }
  }
  for (int k = 0; k < nv; ++k) {
    if (!usable(k)) continue;
    // The preparation parked these columns at their full length; a usable group needs them from
    // the top again.
    for (int32_t p = H->ptrb[k]; p < H->ptre[k]; ++p) cur[H->sub[p]] = 0;
    const int r = firstrow(n + k);
    if (r < m)
      push(n + k, r);
    else
      link(n + k) = end;
  }
  at = 0;
}

void kktfac_vecrows::build_batch(int b0, int cnt) {
  // Nodes are numbered within the batch, so node i stands for vector b0 + i, and a batch may hold
  // at most n of them to fit lnk.
  b = b0;
  nb = cnt;
  std::fill(cur, cur + n, 0);
  std::fill(head, head + m, end);
  for (int i = 0; i < nb; ++i) {
    int r = m;
    if (kind == PAIRS || usable(b + i)) r = firstrow(i);
    if (r < m)
      push(i, r);
    else
      lnk[i] = end;
  }
  at = 0;
}

// Finds the first entry of column j at position r or below. Overlapping vectors share the cursor,
// so it moves only to the start k0 of the piece: another vector may still need rows between k0 and
// r. With k0 = 8 and r = 10, an entry at 9 is passed over in q but stays ahead of the cursor.
int32_t kktfac_vecrows::seek(int j, int r, int k0) {
  const int32_t b0 = A->ptrb[j], e = A->ptre[j];
  int32_t q = b0 + cur[j];
  if (kind != DISJOINT) {
    while (q < e && pos(q) < k0) ++q;
    cur[j] = q - b0;
  }
  while (q < e && pos(q) < r) ++q;
  return q;
}

// Moves the cursors of the node's columns to their first entry at s or later and returns the
// nearest such position, without adding values.
int kktfac_vecrows::passnode(int node, int s) {
  int r = m;
  auto pass = [&](int j) {
    const int32_t b0 = A->ptrb[j], e = A->ptre[j];
    int32_t q = b0 + cur[j];
    while (q < e && pos(q) < s) ++q;
    cur[j] = q - b0;
    if (q < e) r = std::min(r, pos(q));
  };
  auto passvec = [&](const spmat *V, int k) {
    for (int32_t p = V->ptrb[k]; p < V->ptre[k]; ++p) pass(V->sub[p]);
  };
  if (kind == DISJOINT && node < n)
    pass(node);
  else if (kind == PAIRS)
    passvec(X, b + node), passvec(Y, b + node);
  else
    passvec(H, kind == DISJOINT ? node - n : b + node);
  return r;
}

// A chunk may start beyond the rows already handled; nodes still waiting in the skipped rows are
// moved on to s or later, otherwise chunk would not meet them.
void kktfac_vecrows::catchup(int s) {
  for (int r = at; r < s; ++r) {
    int node = head[r];
    head[r] = end;
    while (node != end) {
      // push rewrites the link, so the successor has to be taken beforehand.
      const int nxt = link(node);
      const int r2 = passnode(node, s);
      if (r2 < m) push(node, r2);
      node = nxt;
    }
  }
  at = std::max(at, s);
}

int kktfac_vecrows::plainpiece(int j, int k0, int kend) {
  const int32_t e = A->ptre[j];
  int32_t q = A->ptrb[j] + cur[j];
  // All pivots of the column within the piece are handled in one visit. The last entry counts too,
  // because here the diagonal is added along with the rest.
  for (; q < e && pos(q) < kend; ++q) {
    if (d[j] == 0.0) continue;
    const int r = pos(q);
    double *col = nullptr;
    symface_colptr(sf, r, &col);
    // The map gives offsets from the top of the piece at k0, while column r starts r - k0 rows
    // lower.
    double *slot = col - (r - k0);
    const double w = A->val[q] / d[j];
    diag[r] += A->val[q] * w;
    kktfac_checkrows(sf, k0, r, map, A->sub, q + 1, e);
    kktfac_scatter(slot, map, A->sub, A->val, q + 1, e, w);
  }
  cur[j] = q - A->ptrb[j];
  return q < e ? pos(q) : m;
}

// Adds t times column j to column r of the factor, with the entry in row r going to diag and the
// rest below it. next is lowered even when t is zero, so a row whose sums vanish does not end the
// vector early.
void kktfac_vecrows::colterm(int j, int32_t q, int r, int k0, double t, double *slot, int *next) {
  const int32_t e = A->ptre[j];
  if (q < e && pos(q) == r) {
    diag[r] += A->val[q] * t;
    ++q;
  }
  if (t != 0.0) {
    kktfac_checkrows(sf, k0, r, map, A->sub, q, e);
    kktfac_scatter(slot, map, A->sub, A->val, q, e, t);
  }
  if (q < e) *next = std::min(*next, pos(q));
}

// Column r of Σ w_i·(A·h_i)(A·h_i)ᵀ is a combination of the columns of A. The first pass finds u_i
// in row r, and the second gives each column j the factor t = Σ u_i·w_i·h_ij.
int kktfac_vecrows::hvecrow(int k, int r, int k0, double *slot) {
  int mem[kMaxChain];
  int nm = 0;
  for (int i = k; i >= 0 && nm < kMaxChain; i = chainnext(vchain, i)) mem[nm++] = i;
  assert(nm < kMaxChain || chainnext(vchain, mem[nm - 1]) < 0);
  const int32_t hb = H->ptrb[k], len = H->ptre[k] - hb;
  // Weights that nearly cancel would subtract two large products. Working with sum and difference
  // gives the same value without that loss: for h0 = 3, h1 = 1, an entry of 1 and weight 1, u is 2
  // and 1, and t = 2·2 + 4·1 = 8 = 9 - 1.
  const bool cancel = nm == 2 && std::fabs(hw[mem[0]] + hw[mem[1]]) < 1e-13;
  // Members of a chain must list the same columns in the same order as the head, since entry p is
  // paired across them and only the head's indices are read.
  auto hval = [&](int i, int32_t p) { return H->val[H->ptrb[mem[i]] + p]; };
  /* u_i = (A·h_i)_r (cancelling pair: halves of A·(h₀ ± h₁)) */
  double u[kMaxChain] = {0.0};
  for (int32_t p = 0; p < len; ++p) {
    const int j = H->sub[hb + p];
    const int32_t q = seek(j, r, k0);
    if (q >= A->ptre[j] || pos(q) != r) continue;
    const double v = A->val[q];
    if (nm == 1) {
      u[0] += H->val[hb + p] * v;
    } else if (cancel) {
      const double h0 = H->val[hb + p], h1 = hval(1, p);
      u[0] += (h0 + h1) * v / 2.0;
      u[1] += (h0 - h1) * v / 2.0;
    } else {
      for (int i = 0; i < nm; ++i) u[i] += hval(i, p) * v;
    }
  }
  if (nm == 1) u[0] *= hw[k];
  int next = m;
  // Every column of the vector is visited, including those without an entry in row r, because they
  // can still have entries further down.
  for (int32_t p = 0; p < len; ++p) {
    const int j = H->sub[hb + p];
    const int32_t e = A->ptre[j], q = seek(j, r, k0);
    const double h = H->val[hb + p];
    double t;
    if (nm == 1) {
      t = u[0] * h;
    } else if (cancel) {
      const double h1 = hval(1, p);
      t = ((h - h1) * u[0] + (h + h1) * u[1]) * hw[k];
    } else {
      t = 0.0;
      for (int i = 0; i < nm; ++i) t += u[i] * hw[mem[i]] * hval(i, p);
    }
    // The column's own term a_j·a_jᵀ/d_j shares the scatter, but only where row r is one of its
    // pivots.
    if (kind == DISJOINT && q < e && pos(q) == r && (!own || own[j] != 0) && d[j] != 0.0)
      t += A->val[q] / d[j];
    colterm(j, q, r, k0, t, slot, &next);
  }
  if (kind == DISJOINT)
    /* the group's columns are its own: their cursors move past row r */
    for (int32_t p = 0; p < len; ++p) {
      const int j = H->sub[hb + p];
      int32_t q = seek(j, r, k0);
      if (q < A->ptre[j] && pos(q) == r) ++q;
      cur[j] = q - A->ptrb[j];
    }
  return next;
}

// The pair adds xw·(A·x)(A·y)ᵀ and its transpose, so x's columns are scaled by v and y's by u.
// With u = 2, v = 3 and xw = 0.5, the diagonal gains 3 from each, 6 in all.
int kktfac_vecrows::pairrow(int k, int r, int k0, double *slot) {
  /* (A·x_k)_r and (A·y_k)_r */
  auto sum = [&](const spmat *V) {
    double s = 0.0;
    for (int32_t p = V->ptrb[k]; p < V->ptre[k]; ++p) {
      const int j = V->sub[p];
      const int32_t q = seek(j, r, k0);
      if (q < A->ptre[j] && pos(q) == r) s += V->val[p] * A->val[q];
    }
    return s;
  };
  const double u = sum(X), v = sum(Y);
  int next = m;
  auto add = [&](const spmat *V, double other) {
    for (int32_t p = V->ptrb[k]; p < V->ptre[k]; ++p) {
      const int j = V->sub[p];
      colterm(j, seek(j, r, k0), r, k0, V->val[p] * other * xw[k], slot, &next);
    }
  };
  add(X, v);
  add(Y, u);
  return next;
}

// Follows one vector through its rows in the piece. The loop ends because each call returns a
// position after r, or m.
int kktfac_vecrows::nodepiece(int node, int r, int k0, int kend) {
  for (;;) {
    double *col = nullptr;
    symface_colptr(sf, r, &col);
    double *slot = col - (r - k0);
    const int nxt = kind == PAIRS ? pairrow(b + node, r, k0, slot)
                                  : hvecrow(kind == DISJOINT ? node - n : b + node, r, k0, slot);
    if (nxt >= kend) return nxt;
    r = nxt;
  }
}

void kktfac_vecrows::chunk(int s, int e) {
  catchup(s);
  for (int k = s; k < e;) {
    int total = 0, ncols = 0;
    const int32_t *sub = nullptr;
    symface_colshape(sf, k, &total, &ncols, &sub);
    // A piece is cut at the end of the chunk, so columns belonging to the next range are not
    // written.
    const int kend = k + std::max(1, std::min(ncols, e - k));
    // No plain fill has run for disjoint groups, so the storage is cleared here, even for pieces
    // where nothing waits. In the other kinds the columns already hold earlier terms and must keep
    // them.
    if (kind == DISJOINT)
      for (int c = 0; c < kend - k; ++c) {
        double *col = nullptr;
        symface_colptr(sf, k + c, &col);
        std::fill(col, col + (total - c), 0.0);
      }
    /* the column map only for a piece that some node waits in: a batch of
     * few vectors meets few pieces */
    bool waiting = false;
    for (int r = k; r < kend && !waiting; ++r) waiting = head[r] != end;
    if (!waiting) {
      k = kend;
      continue;
    }
    double *start = nullptr;
    symface_colmap(sf, k, map, &start, &total, &ncols, !permuted);
    for (int r = k; r < kend; ++r) {
      int node = head[r];
      // Nodes come back at kend or later, so the lists of the current piece do not grow while they
      // are emptied.
      head[r] = end;
      while (node != end) {
        const int nxt = link(node);
        const int r2 = kind == DISJOINT && node < n ? plainpiece(node, k, kend)
                                                     : nodepiece(node, r, k, kend);
        if (r2 < m) push(node, r2);
        node = nxt;
      }
    }
    k = kend;
  }
  at = std::max(at, e);
}

void kktfac_hvecserial(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                       const double *hwgt, int *rowhead, int *collink, int *colpos,
                       const int *ownterm) {
  const int m = kk->m, n = kk->n;
  kktfac_vecrows v;
  v.setup(kk, d, A, kk->nhvec < 0 ? kktfac_vecrows::DISJOINT : kktfac_vecrows::OVERLAP, hmat,
          hwgt, ownterm, nullptr, nullptr, nullptr);
  // The map uses the factor's integer work from offset m on.
  v.own_arrays(colpos, collink, rowhead, symface_getiwork(kk->sf) + m);
  if (kk->nhvec < 0) {
    /* the preparation's lists of the plain columns stay */
    v.build_disjoint(false);
    v.chunk(0, m);
    return;
  }
  // Each batch starts again at row 0 with fresh cursors and adds to what the earlier ones left.
  for (int b0 = 0; b0 < v.nv; b0 += n) {
    v.build_batch(b0, std::min(n, v.nv - b0));
    v.chunk(0, m);
  }
}

void kktfac_xvecserial(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                       const double *xwgt, int *rowhead, int *collink, int *colpos) {
  const int m = kk->m, n = kk->n;
  kktfac_vecrows v;
  // No divisors are passed: the plain columns and the own terms that read d occur only with
  // disjoint groups.
  v.setup(kk, nullptr, A, kktfac_vecrows::PAIRS, nullptr, nullptr, nullptr, xmat, ymat, xwgt);
  v.own_arrays(colpos, collink, rowhead, symface_getiwork(kk->sf) + m);
  for (int b0 = 0; b0 < v.nv; b0 += n) {
    v.build_batch(b0, std::min(n, v.nv - b0));
    v.chunk(0, m);
  }
}

void kktfac_formhvec(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                     const double *hwgt, int *rowhead, int *collink, int *colpos,
                     const int *ownterm, double *work) {
  const int m = kk->m, n = kk->n;
  if (m == 0 || !hmat) return;
  // Threads are used only when there are at least two and both the size statistic and the number
  // of nodes are large enough; otherwise the serial path works on the prepared lists.
  if (kopenmp_numthreads() >= 2 && kk->stat.amaxsze > 1000 && n + std::abs(kk->nhvec) > 100)
    /* the integer work starts at colpos */
    pkktfac_formhvec(kk, d, A, hmat, hwgt, colpos, ownterm, work);
  else
    kktfac_hvecserial(kk, d, A, hmat, hwgt, rowhead, collink, colpos, ownterm);
}

void kktfac_formxvec(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                     const double *xwgt, int *rowhead, int *collink, int *colpos, double *work) {
  const int m = kk->m, n = kk->n;
  // These terms are added to existing values, so they must come after the fill and, for disjoint
  // groups, after kktfac_formhvec, whose chunks clear the storage.
  if (m == 0 || !xmat || !ymat) return;
  if (kopenmp_numthreads() >= 2 && kk->stat.amaxsze > 1000 && n + std::abs(kk->nxvec) > 50)
    pkktfac_formxvec(kk, A, xmat, ymat, xwgt, colpos, work);
  else
    kktfac_xvecserial(kk, A, xmat, ymat, xwgt, rowhead, collink, colpos);
}
