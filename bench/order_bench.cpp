/* Approximate minimum fill ordering beside SuiteSparse AMD: nnz(L) and time
 * per matrix, and their geometric means.
 *   bench_order_bench [repeats]
 * Matrices: 2-D and 3-D grid Laplacians, random symmetric patterns and
 * random A·Aᵀ patterns (ordered with A, so that long columns become clique
 * elements).  nnz(L) includes the diagonal for both. */
#include <amd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/sorder1.h"

namespace {

using clock_type = std::chrono::steady_clock;

/* Symmetric pattern without diagonal: adjacency lists, ascending. */
struct Problem {
  std::string name;
  int n = 0;
  std::vector<std::vector<int>> adj;
  /* columns of A over the nodes, when the pattern is A·Aᵀ */
  std::vector<std::vector<int>> acols;
};

void addedge(std::vector<std::set<int>> &s, int i, int j) {
  if (i == j) return;
  s[i].insert(j);
  s[j].insert(i);
}

Problem fromsets(std::string name, std::vector<std::set<int>> &s) {
  Problem p;
  p.name = std::move(name);
  p.n = (int)s.size();
  p.adj.resize(p.n);
  for (int i = 0; i < p.n; ++i) p.adj[i].assign(s[i].begin(), s[i].end());
  return p;
}

Problem grid2(int a) {
  std::vector<std::set<int>> s(a * a);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < a; ++j) {
      int v = i * a + j;
      if (i + 1 < a) addedge(s, v, v + a);
      if (j + 1 < a) addedge(s, v, v + 1);
    }
  return fromsets("grid2 " + std::to_string(a) + "^2", s);
}

Problem grid3(int a) {
  std::vector<std::set<int>> s(a * a * a);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < a; ++j)
      for (int k = 0; k < a; ++k) {
        int v = (i * a + j) * a + k;
        if (i + 1 < a) addedge(s, v, v + a * a);
        if (j + 1 < a) addedge(s, v, v + a);
        if (k + 1 < a) addedge(s, v, v + 1);
      }
  return fromsets("grid3 " + std::to_string(a) + "^3", s);
}

Problem randomgraph(int n, double deg, unsigned seed) {
  std::vector<std::set<int>> s(n);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> node(0, n - 1);
  for (long k = 0; k < (long)(deg * n / 2); ++k) addedge(s, node(rng), node(rng));
  char name[64];
  snprintf(name, sizeof name, "random %d d%.0f", n, deg);
  return fromsets(name, s);
}

/* Rows 0..m-1; short columns of 2..6 rows with some locality, a few long
 * columns, and a handful of dense rows, as in the normal equations of a
 * linear program. */
Problem randomaat(int m, int ncols, int nlong, int longlen, int denserows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(2, 6), off(-40, 40), row(0, m - 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Problem p;
  for (int j = 0; j < ncols + nlong; ++j) {
    std::set<int> c;
    const int l = j < ncols ? len(rng) : longlen;
    const int centre = row(rng);
    while ((int)c.size() < l) {
      int r = j < ncols ? centre + off(rng) : row(rng);
      if (r >= 0 && r < m) c.insert(r);
    }
    for (int r = 0; r < denserows; ++r)
      if (u(rng) < 0.05) c.insert(r);
    p.acols.emplace_back(c.begin(), c.end());
  }
  std::vector<std::set<int>> s(m);
  for (auto &c : p.acols)
    for (size_t x = 0; x < c.size(); ++x)
      for (size_t y = x + 1; y < c.size(); ++y) addedge(s, c[x], c[y]);
  Problem q = fromsets("AAt " + std::to_string(m) + "x" + std::to_string(ncols + nlong), s);
  q.acols = std::move(p.acols);
  return q;
}

double seconds(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct Run {
  double nnzl = 0.0, time = 1e300;
  bool ok = false;
};

Run run_amf(const Problem &p, memman *mm, int repeats) {
  std::vector<int> counts(p.n), starts(p.n), subs, perm(p.n);
  for (int i = 0; i < p.n; ++i) {
    starts[i] = (int)subs.size();
    for (int j : p.adj[i])
      if (j > i) subs.push_back(j);
    counts[i] = (int)subs.size() - starts[i];
  }
  if (subs.empty()) subs.push_back(0);
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *A = nullptr;
  if (!p.acols.empty()) {
    for (auto &c : p.acols) {
      ptrb.push_back((int32_t)sub.size());
      for (int r : c) sub.push_back(r);
      ptre.push_back((int32_t)sub.size());
    }
    val.assign(sub.size(), 1.0);
    int nvec = (int)p.acols.size();
    A = spmat_makewrap(mm, nullptr, nvec, p.n, nvec, p.n, 0, (int)sub.size(), ptrb.data(),
                       ptre.data(), sub.data(), val.data());
  }
  Run r;
  for (int k = 0; k < repeats; ++k) {
    int nnzl = 0, flag = 0;
    double flops = 0.0;
    auto t0 = clock_type::now();
    int rc = sord_amf(p.n, counts.data(), starts.data(), subs.data(), perm.data(), &nnzl, &flops,
                      A, nullptr, nullptr, &flag, -1.0, nullptr, nullptr, mm, nullptr);
    r.time = std::min(r.time, seconds(t0));
    r.ok = rc == 0;
    r.nnzl = nnzl;
  }
  spmat_free(&A);
  return r;
}

Run run_amd(const Problem &p, int repeats) {
  std::vector<int> Ap(p.n + 1), Ai, P(p.n);
  for (int i = 0; i < p.n; ++i) {
    Ap[i] = (int)Ai.size();
    Ai.insert(Ai.end(), p.adj[i].begin(), p.adj[i].end());
  }
  Ap[p.n] = (int)Ai.size();
  if (Ai.empty()) Ai.push_back(0);
  double control[AMD_CONTROL], info[AMD_INFO];
  amd_defaults(control);
  Run r;
  for (int k = 0; k < repeats; ++k) {
    auto t0 = clock_type::now();
    int rc = amd_order(p.n, Ap.data(), Ai.data(), P.data(), control, info);
    r.time = std::min(r.time, seconds(t0));
    r.ok = rc == AMD_OK;
    r.nnzl = info[AMD_LNZ] + p.n;
  }
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  memman *mm = memman_make(malloc, free);
  if (!mm) return 1;
  std::vector<Problem> problems;
  for (int a : {100, 300, 600}) problems.push_back(grid2(a));
  for (int a : {20, 30, 40}) problems.push_back(grid3(a));
  problems.push_back(randomgraph(20000, 4.0, 1));
  problems.push_back(randomgraph(50000, 3.0, 2));
  problems.push_back(randomaat(20000, 40000, 40, 300, 8, 3));
  problems.push_back(randomaat(60000, 100000, 100, 500, 20, 4));
  problems.push_back(randomaat(30000, 45000, 0, 0, 0, 5));

  printf("The Netlib problems are not ordered: this build has no KRV_readdata.\n");
  printf("%-22s %8s %10s %12s %12s %7s %9s %9s %6s\n", "matrix", "n", "nnz(A)", "nnzL amf",
         "nnzL AMD", "ratio", "t amf", "t AMD", "ratio");
  double lognnz = 0.0, logtime = 0.0;
  int count = 0;
  for (const Problem &p : problems) {
    long nnzA = p.n;
    for (auto &l : p.adj) nnzA += (long)l.size();
    Run a = run_amf(p, mm, repeats);
    Run b = run_amd(p, repeats);
    if (!a.ok || !b.ok) {
      printf("%-22s failed (amf %d, AMD %d)\n", p.name.c_str(), a.ok, b.ok);
      continue;
    }
    const double rn = a.nnzl / b.nnzl, rt = a.time / b.time;
    printf("%-22s %8d %10ld %12.0f %12.0f %7.3f %9.4f %9.4f %6.2f\n", p.name.c_str(), p.n, nnzA,
           a.nnzl, b.nnzl, rn, a.time, b.time, rt);
    lognnz += std::log(rn);
    logtime += std::log(rt);
    ++count;
  }
  if (count > 0)
    printf("geometric mean: nnz(L) ratio %.3f, time ratio %.2f (amf / AMD)\n",
           std::exp(lognnz / count), std::exp(logtime / count));
  memman_delete(&mm);
  return 0;
}
