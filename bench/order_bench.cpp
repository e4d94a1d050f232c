/* Approximate minimum fill ordering beside SuiteSparse AMD: nnz(L) and time
 * per matrix, and their geometric means; the orderings of the ordering
 * graph (minimum local fill, priority minimum degree with one class and
 * with two) beside AMD's nnz(L); then the nested-dissection ordering beside
 * METIS_NodeND, with the flops (sum of squared column counts) of every order
 * recounted by one symbolic count.
 *   bench_order_bench [repeats [filter [tables]]]
 * filter: only the matrices whose name contains it ("" all); tables: the
 * letters of the tables to run, a (minimum fill), s (ordering graph), n
 * (nested dissection); all three by default.  Each order's checksum
 * (FNV-1a over the permutation) is printed beside the one recorded in
 * bench/order_checksums.tsv from an earlier build ("=" same, "DIFF" not,
 * "-" none recorded); KORVA_ORDER_RECORD=file writes this run's instead.
 * Peak memory is the largest total of the ordering's blocks live at once.
 * Matrices: 2-D and 3-D grid Laplacians, random symmetric patterns, random
 * A·Aᵀ patterns and the A·Aᵀ patterns of the largest Netlib LPs, read with
 * KRV_readdata (both ordered with A, so that long columns become clique
 * elements); for nested dissection grids and the Netlib patterns.  nnz(L)
 * includes the diagonal for all. */
#include <amd.h>
#include <fcntl.h>
#include <unistd.h>
#ifdef KORVA_HAVE_METIS
#include <metis.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/sorder1.h"
#include "kfac/sorder1_support.h"
#include "support/largest_files.h"
#include "support/mps_columns.h"
#include "order/symord.h"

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

/* Host allocator that counts the bytes live and their peak. */
size_t live_bytes = 0, peak_bytes = 0;

void *track_alloc(size_t bytes) {
  auto *p = static_cast<size_t *>(malloc(bytes + 16));
  if (!p) return nullptr;
  *p = bytes;
  live_bytes += bytes;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return p + 2;
}

void track_free(void *block) {
  if (!block) return;
  size_t *p = static_cast<size_t *>(block) - 2;
  live_bytes -= *p;
  free(p);
}

/* Restarts the peak count; returns the bytes live now. */
size_t peak_reset() {
  peak_bytes = live_bytes;
  return live_bytes;
}

double peak_mib(size_t base) { return (double)(peak_bytes - base) / (1024.0 * 1024.0); }


/* Recorded checksums by "table/matrix", and this run's. */
std::map<std::string, uint64_t> recorded, current;

void load_checksums() {
  std::ifstream f(std::string(KORVA_BENCH_DIR) + "/order_checksums.tsv");
  std::string line;
  while (std::getline(f, line)) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    recorded[line.substr(0, tab)] = std::stoull(line.substr(tab + 1), nullptr, 16);
  }
}

/* "=" when the checksum of key equals the recorded one. */
const char *compare_checksum(const std::string &key, uint64_t sum) {
  current[key] = sum;
  auto it = recorded.find(key);
  if (it == recorded.end()) return "-";
  return it->second == sum ? "=" : "DIFF";
}

int mismatches() {
  int bad = 0;
  for (auto &c : current) {
    auto it = recorded.find(c.first);
    if (it != recorded.end() && it->second != c.second) ++bad;
  }
  return bad;
}

void save_checksums(const char *file) {
  std::ofstream f(file);
  f << "# order\tFNV-1a of the permutation\n";
  for (auto &c : current) {
    char hex[32];
    snprintf(hex, sizeof hex, "%016llx", (unsigned long long)c.second);
    f << c.first << '\t' << hex << '\n';
  }
}

struct Run {
  double nnzl = 0.0, time = 1e300, mib = 0.0;
  bool ok = false;
  uint64_t sum = 0;
};

/* The ordering input of a problem: the lower pattern and, for A·Aᵀ, A. */
struct Input {
  std::vector<int> counts, starts, subs;
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *A = nullptr;
  Input(const Problem &p, memman *mm) : counts(p.n), starts(p.n) {
    for (int i = 0; i < p.n; ++i) {
      starts[i] = (int)subs.size();
      for (int j : p.adj[i])
        if (j > i) subs.push_back(j);
      counts[i] = (int)subs.size() - starts[i];
    }
    if (subs.empty()) subs.push_back(0);
    if (p.acols.empty()) return;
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
  ~Input() { spmat_free(&A); }
};

Run run_amf(const Problem &p, memman *mm, int repeats) {
  Input in(p, mm);
  std::vector<int> perm(p.n);
  Run r;
  for (int k = 0; k < repeats; ++k) {
    int nnzl = 0, flag = 0;
    double flops = 0.0;
    const size_t base = peak_reset();
    auto t0 = clock_type::now();
    int rc = sord_amf(p.n, in.counts.data(), in.starts.data(), in.subs.data(), perm.data(),
                      &nnzl, &flops, in.A, nullptr, nullptr, &flag, -1.0, nullptr, nullptr, mm,
                      nullptr);
    r.time = std::min(r.time, seconds(t0));
    r.mib = peak_mib(base);
    r.ok = rc == 0;
    r.nnzl = nnzl;
  }
  r.sum = sordtest::checksum(perm);
  return r;
}

/* AMD's order of p into *perm when perm is given. */
Run run_amd(const Problem &p, int repeats, std::vector<int> *perm = nullptr) {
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
  if (perm) *perm = P;
  return r;
}

/* ---- orderings of the ordering graph ---- */

/* nnz(L) with the diagonal and the time of symord_minlocf (classes empty)
 * or symord_priord (classes given). */
Run run_symord(const Problem &p, memman *mm, const std::vector<int> &classes, int repeats) {
  const bool pri = !classes.empty();
  long edges = 0;
  std::vector<int> deg(p.n);
  for (int i = 0; i < p.n; ++i) {
    deg[i] = (int)p.adj[i].size();
    edges += deg[i];
  }
  edges /= 2;
  std::vector<int> perm(p.n), work((size_t)(pri ? 21 : 22) * p.n);
  Run r;
  for (int k = 0; k < repeats; ++k) {
    const long extra = (pri ? 2 : 4) * edges;
    symord *g = extra < INT32_MAX ? symord_make(mm, nullptr, p.n, (int)extra) : nullptr;
    if (!g) return r;
    symord_init(g, deg.data());
    for (int i = 0; i < p.n; ++i)
      for (int j : p.adj[i])
        if (j > i) symord_inij(g, i, j);
    symord_rewind(g);
    g->log = 0;
    symord_putscore(g, 1);
    auto t0 = clock_type::now();
    if (pri) {
      /* the priority order always logs; keep its lines out of the table */
      fflush(stdout);
      const int keep = dup(1), devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      symord_priord(g, classes.data(), perm.data(), (int)work.size(), work.data());
      fflush(stdout);
      dup2(keep, 1);
      close(devnull);
      close(keep);
    } else {
      symord_minlocf(g, perm.data(), (int)work.size(), work.data());
    }
    r.time = std::min(r.time, seconds(t0));
    r.nnzl = (double)symord_getnnzl(g) + p.n;
    r.ok = true;
    symord_free(&g);
  }
  return r;
}

void symord_table(const std::vector<Problem> &problems, memman *mm, int repeats) {
  printf("\n%-22s %8s %12s %12s %9s %12s %9s %12s %9s\n", "matrix", "n", "nnzL AMD",
         "nnzL minlocf", "t", "nnzL pri 1", "t", "nnzL pri 2", "t");
  for (const Problem &p : problems) {
    std::vector<int> one(p.n, 0), two(p.n, 0);
    for (int i = p.n / 2; i < p.n; ++i) two[i] = 1;
    Run amd = run_amd(p, 1), a = run_symord(p, mm, {}, repeats),
        b = run_symord(p, mm, one, repeats), c = run_symord(p, mm, two, repeats);
    if (!a.ok || !b.ok || !c.ok) {
      printf("%-22s failed\n", p.name.c_str());
      continue;
    }
    printf("%-22s %8d %12.0f %12.0f %9.4f %12.0f %9.4f %12.0f %9.4f\n", p.name.c_str(), p.n,
           amd.nnzl, a.nnzl, a.time, b.nnzl, b.time, c.nnzl, c.time);
  }
  printf("priority order with 2 classes: the second half of the nodes comes last\n");
}

/* ---- nested dissection ---- */

/* nnz(L) and flops of an order, by the elimination-tree count. */
sordtest::Counts recount(const Problem &p, const std::vector<int> &perm) {
  sordtest::Graph g(p.n);
  for (int i = 0; i < p.n; ++i) g.adj[i].insert(p.adj[i].begin(), p.adj[i].end());
  return sordtest::symbolic(g, perm);
}

struct NdRun {
  bool ok = false;
  double nnzl = 0, flops = 0, time = 1e300, mfnnzl = 0, mfflops = 0, mib = 0;
  int passes = 0;
  uint64_t sum = 0;
};

NdRun run_nd(const Problem &p, memman *mm, int repeats) {
  Input in(p, mm);
  std::vector<int> perm(p.n), inv(p.n);
  NdRun r;
  for (int k = 0; k < repeats; ++k) {
    int nnzl = 0, passes = 0, mfnnzl = 0;
    double flops = 0.0, mfflops = 0.0;
    cputimer t;
    const size_t base = peak_reset();
    auto t0 = clock_type::now();
    int rc = sord_nestdis(p.n, in.counts.data(), in.starts.data(), in.subs.data(), perm.data(),
                          inv.data(), &nnzl, &flops, in.A, nullptr, nullptr, nullptr, 3, 0,
                          &passes, &t, &mfnnzl, &mfflops, -1.0, nullptr, nullptr, mm, nullptr);
    r.time = std::min(r.time, seconds(t0));
    r.mib = peak_mib(base);
    r.ok = rc == 0;
    r.nnzl = nnzl;
    r.flops = flops;
    r.passes = passes;
    r.mfnnzl = mfnnzl;
    r.mfflops = mfflops;
  }
  r.sum = sordtest::checksum(perm);
  sordtest::Counts c = recount(p, perm);
  if ((double)c.nnzl != r.nnzl) {
    printf("%s: nnz(L) %.0f reported, %lld recounted\n", p.name.c_str(), r.nnzl,
           (long long)c.nnzl);
    r.ok = false;
  }
  return r;
}

/* Counts of METIS_NodeND's order; ok false when METIS is absent. */
NdRun run_metis(const Problem &p, int repeats) {
  NdRun r;
#ifdef KORVA_HAVE_METIS
  std::vector<idx_t> xadj(p.n + 1), adjncy, perm(p.n), iperm(p.n);
  for (int i = 0; i < p.n; ++i) {
    xadj[i] = (idx_t)adjncy.size();
    adjncy.insert(adjncy.end(), p.adj[i].begin(), p.adj[i].end());
  }
  xadj[p.n] = (idx_t)adjncy.size();
  if (adjncy.empty()) adjncy.push_back(0);
  idx_t nv = p.n;
  for (int k = 0; k < repeats; ++k) {
    auto t0 = clock_type::now();
    int rc = METIS_NodeND(&nv, xadj.data(), adjncy.data(), nullptr, nullptr, perm.data(),
                          iperm.data());
    r.time = std::min(r.time, seconds(t0));
    r.ok = rc == METIS_OK;
  }
  sordtest::Counts c = recount(p, std::vector<int>(perm.begin(), perm.end()));
  r.nnzl = (double)c.nnzl;
  r.flops = c.flops;
#else
  (void)p;
  (void)repeats;
#endif
  return r;
}

/* AMD's order recounted. */
sordtest::Counts amd_counts(const Problem &p) {
  std::vector<int> P;
  run_amd(p, 1, &P);
  return recount(p, P);
}

/* The n largest Netlib files, largest first. */
std::vector<std::string> netlib(size_t n) {
  return largest_mps(std::string(KORVA_SHARED_DATA) + "/netlib", n);
}

bool selected(const std::string &name, const char *filter) {
  return !filter || name.find(filter) != std::string::npos;
}

/* The A·Aᵀ pattern of an LP's constraint matrix, free rows included; n = 0
 * when unreadable or not selected by filter. */
Problem lp_aat(const std::string &file, const char *filter = nullptr) {
  Problem q;
  std::string name = file.substr(file.rfind('/') + 1);
  name = "AAt " + name.substr(0, name.size() - 7);
  if (!selected(name, filter)) return q;
  mpstest::ColMat A;
  if (!mpstest::read_columns(file, &A, true)) return q;
  std::vector<std::set<int>> s(A.m);
  for (int j = 0; j < A.n; ++j) {
    std::vector<int> c(A.sub.begin() + A.ptr[j], A.sub.begin() + A.ptr[j + 1]);
    std::sort(c.begin(), c.end());
    for (size_t x = 0; x < c.size(); ++x)
      for (size_t y = x + 1; y < c.size(); ++y) addedge(s, c[x], c[y]);
    if (!c.empty()) q.acols.push_back(c);
  }
  auto cols = std::move(q.acols);
  q = fromsets(name, s);
  q.acols = std::move(cols);
  return q;
}

void nd_table(memman *mm, int repeats, const char *filter) {
  std::vector<Problem> problems;
  for (int a : {200, 300})
    if (selected(grid2(a).name, filter)) problems.push_back(grid2(a));
  if (selected("grid3 30^3", filter)) problems.push_back(grid3(30));
  for (const std::string &f : netlib(14)) {
    Problem q = lp_aat(f, filter);
    if (q.n > 0) problems.push_back(std::move(q));
  }
#ifndef KORVA_HAVE_METIS
  printf("\nMETIS is absent: its columns stay empty.\n");
#endif
  printf("\n%-18s %7s %11s %11s %6s %10s %10s %10s %10s %6s %8s %8s %7s %7s %16s %4s\n",
         "matrix", "n", "nnzL nd", "nnzL METIS", "ratio", "flops nd", "flops MET", "flops amf",
         "flops AMD", "passes", "t nd", "t METIS", "ratio", "MiB nd", "checksum nd", "");
  double logtime = 0.0;
  int count = 0;
  for (const Problem &p : problems) {
    NdRun a = run_nd(p, mm, repeats);
    NdRun b = run_metis(p, repeats);
    sordtest::Counts c = amd_counts(p);
    if (!a.ok) {
      printf("%-18s failed\n", p.name.c_str());
      continue;
    }
    const double mf = a.mfnnzl > 0 ? a.mfflops : a.flops;
    const char *same = compare_checksum("nd/" + p.name, a.sum);
    printf("%-18s %7d %11.0f %11.0f %6.3f %10.3e %10.3e %10.3e %10.3e %6d %8.3f %8.3f %7.2f "
           "%7.1f %016llx %4s\n",
           p.name.c_str(), p.n, a.nnzl, b.nnzl, b.ok ? a.nnzl / b.nnzl : 0.0, a.flops, b.flops,
           mf, c.flops, a.passes, a.time, b.ok ? b.time : 0.0, b.ok ? a.time / b.time : 0.0,
           a.mib, (unsigned long long)a.sum, same);
    if (b.ok && b.time > 0.0 && a.time > 0.0) {
      logtime += std::log(a.time / b.time);
      ++count;
    }
  }
  if (count > 0) printf("geometric mean: time ratio %.2f (nd / METIS)\n", std::exp(logtime / count));
  printf("targets: nnz(L) within 10%% of METIS on the grids; flops never above amf's\n");
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const char *filter = argc > 2 && argv[2][0] ? argv[2] : nullptr;
  const std::string tables = argc > 3 ? argv[3] : "asn";
  memman *mm = memman_make(track_alloc, track_free);
  if (!mm) return 1;
  load_checksums();
  std::vector<Problem> problems;
  /* only the tables a and s order these; builders run for selected names */
  if (tables.find_first_of("as") != std::string::npos) {
    auto add = [&](const std::string &name, auto build) {
      if (!selected(name, filter)) return;
      problems.push_back(build());
      if (problems.back().name != name) {
        fprintf(stderr, "bench names disagree: %s, %s\n", name.c_str(),
                problems.back().name.c_str());
        exit(1);
      }
    };
    for (int a : {100, 300, 600})
      add("grid2 " + std::to_string(a) + "^2", [&] { return grid2(a); });
    for (int a : {20, 30, 40})
      add("grid3 " + std::to_string(a) + "^3", [&] { return grid3(a); });
    add("random 20000 d4", [] { return randomgraph(20000, 4.0, 1); });
    add("random 50000 d3", [] { return randomgraph(50000, 3.0, 2); });
    add("AAt 20000x40040", [] { return randomaat(20000, 40000, 40, 300, 8, 3); });
    add("AAt 60000x100100", [] { return randomaat(60000, 100000, 100, 500, 20, 4); });
    add("AAt 30000x45000", [] { return randomaat(30000, 45000, 0, 0, 0, 5); });
    for (const std::string &f : netlib(14)) {
      Problem q = lp_aat(f, filter);
      if (q.n > 0) problems.push_back(std::move(q));
    }
  }

  const bool amf = tables.find('a') != std::string::npos;
  if (amf) printf("%-22s %8s %10s %12s %12s %7s %9s %9s %6s %7s %16s %4s\n", "matrix", "n", "nnz(A)",
         "nnzL amf", "nnzL AMD", "ratio", "t amf", "t AMD", "ratio", "MiB amf", "checksum amf",
         "");
  double lognnz = 0.0, logtime = 0.0;
  int count = 0;
  for (const Problem &p : problems) {
    if (!amf) break;
    long nnzA = p.n;
    for (auto &l : p.adj) nnzA += (long)l.size();
    Run a = run_amf(p, mm, repeats);
    Run b = run_amd(p, repeats);
    if (!a.ok || !b.ok) {
      printf("%-22s failed (amf %d, AMD %d)\n", p.name.c_str(), a.ok, b.ok);
      continue;
    }
    const double rn = a.nnzl / b.nnzl, rt = a.time / b.time;
    const char *same = compare_checksum("amf/" + p.name, a.sum);
    printf("%-22s %8d %10ld %12.0f %12.0f %7.3f %9.4f %9.4f %6.2f %7.1f %016llx %4s\n",
           p.name.c_str(), p.n, nnzA, a.nnzl, b.nnzl, rn, a.time, b.time, rt, a.mib,
           (unsigned long long)a.sum, same);
    lognnz += std::log(rn);
    logtime += std::log(rt);
    ++count;
  }
  if (count > 0)
    printf("geometric mean: nnz(L) ratio %.3f, time ratio %.2f (amf / AMD)\n",
           std::exp(lognnz / count), std::exp(logtime / count));
  if (tables.find('s') != std::string::npos) symord_table(problems, mm, repeats);
  if (tables.find('n') != std::string::npos) nd_table(mm, repeats, filter);
  const int bad = mismatches();
  printf("checksums: %zu orders, %zu recorded, %d differ\n", current.size(), recorded.size(), bad);
  if (const char *rec = getenv("KORVA_ORDER_RECORD")) save_checksums(rec);
  memman_delete(&mm);
  return bad ? 2 : 0;
}
