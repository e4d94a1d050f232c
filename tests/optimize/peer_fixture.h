/* Peer solvers (glpsol, clp) run as separate programs on a prepared
 * problem written as a free MPS file, and the solution they report. */
#ifndef KORVA_TESTS_OPTIMIZE_PEER_FIXTURE_H
#define KORVA_TESTS_OPTIMIZE_PEER_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lp_fixture.h"
#include "support/on_path.h"
#include "support/peer_files.h"

namespace peerfix {

inline bool havePeer(const std::string &name) { return on_path(name); }

inline bool solveWithPeer(const std::string &peer, const std::string &dir, const optprep *q, PeerSol *s,
                   std::string *why) {
  /* one set of files per peer and process: tests run side by side */
  const std::string base = dir + "korva_prep_" + peer + "_" + std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol", log = base + ".log";
  writeMps(mps, q);
  std::remove(sol.c_str());
  std::string cmd = peer == "glpsol"
                        ? "glpsol --freemps " + mps + " -w " + sol + " >" + log + " 2>&1"
                        : "clp " + mps + " -primalsimplex -printingOptions all -solution " + sol +
                              " >" + log + " 2>&1";
  int rc = std::system(cmd.c_str());
  bool ok = rc == 0 && (peer == "glpsol" ? readGlpsol(sol, q->rnumcon, q->rnumvar, s)
                                         : readClp(sol, q->rnumcon, q->rnumvar, s));
  if (!ok) *why = cmd + "\n--- log\n" + slurp(log) + "--- solution\n" + slurp(sol);
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

/* Solves G z = r for a small symmetric positive definite G (n x n, row
 * major) by Gaussian elimination with partial pivoting; false when singular. */
inline bool denseSolve(int n, std::vector<double> G, std::vector<double> &r) {
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(G[i * n + k]) > std::fabs(G[piv * n + k])) piv = i;
    if (std::fabs(G[piv * n + k]) < 1e-12) return false;
    for (int j = 0; j < n; ++j) std::swap(G[k * n + j], G[piv * n + j]);
    std::swap(r[k], r[piv]);
    for (int i = k + 1; i < n; ++i) {
      double f = G[i * n + k] / G[k * n + k];
      for (int j = k; j < n; ++j) G[i * n + j] -= f * G[k * n + j];
      r[i] -= f * r[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    for (int j = k + 1; j < n; ++j) r[k] -= G[k * n + j] * r[j];
    r[k] /= G[k * n + k];
  }
  return true;
}

/* clp prints eight digits.  Its point is polished to full precision for
 * its own active set: the columns at a bound are put exactly there, a set B
 * of independent other columns solves A_B x_B = b - A_N x_N, and y moves
 * least from clp's y to satisfy A_B' y = c_B.  Both use the Gram matrix
 * A_B'A_B.  Columns dependent on B (an empty free column, say) keep clp's
 * value. */
inline bool polish(const optprep *q, PeerSol *s) {
  const int nr = q->rnumcon, nv = q->rnumvar, one = q->nbnd - q->nbup;
  std::vector<std::vector<double>> A(nr, std::vector<double>(nv, 0.0));
  for (int j = 0; j < nv; ++j)
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) A[q->a->sub[k]][j] += q->a->val[k];
  std::vector<int> B;
  std::vector<std::vector<double>> basisq; /* orthonormal basis of span A_B */
  for (int p = 0; p < nv; ++p) {
    const int v = q->bndsub[p];
    if (p < q->nbnd && std::fabs(s->x[v]) <= 1e-6) {
      s->x[v] = 0.0;
      continue;
    }
    if (p >= one && p < q->nbnd && std::fabs(s->x[v] - q->bu[p - one]) <= 1e-6) {
      s->x[v] = q->bu[p - one];
      continue;
    }
    std::vector<double> w(nr);
    double norm0 = 0.0, norm = 0.0;
    for (int r = 0; r < nr; ++r) norm0 += (w[r] = A[r][v]) * A[r][v];
    for (auto &e : basisq) {
      double d = 0.0;
      for (int r = 0; r < nr; ++r) d += e[r] * w[r];
      for (int r = 0; r < nr; ++r) w[r] -= d * e[r];
    }
    for (int r = 0; r < nr; ++r) norm += w[r] * w[r];
    if (norm <= 1e-20 * std::max(1.0, norm0)) continue;
    for (double &x : w) x /= std::sqrt(norm);
    basisq.push_back(w);
    B.push_back(v);
  }
  const int nb = (int)B.size();
  std::vector<double> rhs(q->b, q->b + nr);
  for (int j = 0; j < nv; ++j)
    if (std::find(B.begin(), B.end(), j) == B.end())
      for (int r = 0; r < nr; ++r) rhs[r] -= A[r][j] * s->x[j];
  std::vector<double> G(nb * nb, 0.0), gx(nb, 0.0), gy(nb, 0.0);
  for (int a = 0; a < nb; ++a) {
    for (int b = 0; b < nb; ++b)
      for (int r = 0; r < nr; ++r) G[a * nb + b] += A[r][B[a]] * A[r][B[b]];
    gy[a] = q->c[B[a]];
    for (int r = 0; r < nr; ++r) {
      gx[a] += A[r][B[a]] * rhs[r];
      gy[a] -= A[r][B[a]] * s->y[r];
    }
  }
  if (!denseSolve(nb, G, gx) || !denseSolve(nb, G, gy)) return false;
  for (int a = 0; a < nb; ++a) s->x[B[a]] = gx[a];
  for (int r = 0; r < nr; ++r)
    for (int a = 0; a < nb; ++a) s->y[r] += A[r][B[a]] * gy[a];
  return true;
}


/* The peer's solution as the optimizer's results of the prepared problem:
 * the interior arrays of q from the point (keys 3 at a bound, 2 away from
 * it; dual slacks from the reduced costs r' = c' - A'y', split over the
 * two parts of two-sided columns) and, for a basic solution, the basic
 * arrays from the peer's statuses, kept in the storage below until the
 * record is released.  A fixed column ('s') gets the basic key sfixed. */
struct PrepBasic {
  std::vector<optbasrec> bb;
  std::vector<int32_t> bsk;
  std::vector<double> bxb, bx, by;
};

inline void handBackInterior(optprep *q, const PeerSol &ps) {
  const int nv = q->rnumvar, nr = q->rnumcon, one = q->nbnd - q->nbup;
  std::vector<double> red(nv);
  for (int j = 0; j < nv; ++j) {
    double aty = 0.0;
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) aty += q->a->val[k] * ps.y[q->a->sub[k]];
    red[j] = q->c[j] - aty;
  }
  for (int r = 0; r < nr; ++r) q->iy[r] = ps.y[r];
  for (int p = 0; p < nv; ++p) {
    const int v = q->bndsub[p];
    q->ix[v] = ps.x[v];
    q->isk[v] = p < q->nbnd && std::fabs(ps.x[v]) <= 1e-9 ? OPT_SK_LOW : OPT_SK_SUPBAS;
    if (p >= one && p < q->nbnd) {
      const int k = p - one;
      q->iskup[k] = std::fabs(ps.x[v] - q->bu[k]) <= 1e-9 ? OPT_SK_LOW : OPT_SK_SUPBAS;
      q->is[v] = std::max(red[v], 0.0);
      q->iyu[k] = std::min(red[v], 0.0);
      q->isu[k] = -q->iyu[k];
    } else {
      q->is[v] = red[v];
    }
  }
}

/* False when the peer's basis does not have rnumcon members. */
inline bool handBackBasic(optprep *q, const PeerSol &ps, int sfixed, PrepBasic *b) {
  const int nv = q->rnumvar, nr = q->rnumcon;
  b->bb.assign(nr, optbasrec{-1, -1});
  b->bsk.assign(nv, 0);
  b->bxb.assign(nr, 0.0);
  b->bx = ps.x;
  b->by = ps.y;
  int t = 0;
  for (int j = 0; j < nv; ++j) {
    const char st = ps.cst[j];
    b->bsk[j] = st == 'b' ? OPT_SK_BAS : st == 'l' ? OPT_SK_LOW : st == 'u' ? OPT_SK_UPR
                : st == 's' ? sfixed : st == 'f' ? OPT_SK_FREEZERO : OPT_SK_SUPBAS;
    if (st == 'b' && t < nr) {
      b->bb[t] = {OPT_BAS_VAR, j};
      b->bxb[t++] = ps.x[j];
    }
  }
  for (int r = 0; r < nr; ++r)
    if (ps.rst[r] == 'b' && t < nr) {
      b->bb[t] = {OPT_BAS_ART, r};
      b->bxb[t++] = 0.0;
    }
  q->bbasis = b->bb.data();
  q->bsk = b->bsk.data();
  q->bxb = b->bxb.data();
  q->bx = b->bx.data();
  q->by = b->by.data();
  return t == nr;
}

/* Takes the test's basic arrays out of q before it is released. */
inline void dropBasic(optprep *q) {
  q->bbasis = nullptr;
  q->bsk = nullptr;
  q->bxb = q->bx = q->by = nullptr;
}

}  // namespace peerfix

#endif
