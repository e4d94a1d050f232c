/* Orderings of the ordering graph on grid Laplacians and random patterns:
 * nnz(L) (diagonal included), flops (sum of squared off-diagonal column
 * counts) and ordering time per matrix, for the minimum local fill order
 * and the priority minimum degree order (one class, and two classes as in
 * an augmented system whose second half comes last).
 *
 *   bench_symord_bench [scale]      scale 1 (default) or 2 for larger cases */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpub/memman.h"
#include "order/symord.h"

namespace {

struct Pattern {
  std::string name;
  int n = 0;
  std::vector<std::pair<int, int>> edges; /* each edge once */
};

Pattern grid2(int a) {
  Pattern p{"grid2d " + std::to_string(a) + "x" + std::to_string(a), a * a, {}};
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < a; ++j) {
      int v = i * a + j;
      if (j + 1 < a) p.edges.push_back({v, v + 1});
      if (i + 1 < a) p.edges.push_back({v, v + a});
    }
  return p;
}

Pattern grid3(int a) {
  Pattern p{"grid3d " + std::to_string(a) + "^3", a * a * a, {}};
  auto id = [a](int i, int j, int k) { return (i * a + j) * a + k; };
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < a; ++j)
      for (int k = 0; k < a; ++k) {
        if (i + 1 < a) p.edges.push_back({id(i, j, k), id(i + 1, j, k)});
        if (j + 1 < a) p.edges.push_back({id(i, j, k), id(i, j + 1, k)});
        if (k + 1 < a) p.edges.push_back({id(i, j, k), id(i, j, k + 1)});
      }
  return p;
}

Pattern randompattern(int n, double avgdeg, unsigned seed) {
  Pattern p{"random n=" + std::to_string(n) + " deg=" + std::to_string((int)avgdeg), n, {}};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::set<std::pair<int, int>> es;
  const long target = (long)(n * avgdeg / 2);
  while ((long)es.size() < target) {
    int i = pick(rng), j = pick(rng);
    if (i != j) es.insert({std::min(i, j), std::max(i, j)});
  }
  p.edges.assign(es.begin(), es.end());
  return p;
}

struct Row {
  long long nnzl;
  double flops, seconds;
};

symord *build(memman *mm, const Pattern &p, int extramul) {
  std::vector<int> deg(p.n, 0);
  for (auto e : p.edges) {
    deg[e.first]++;
    deg[e.second]++;
  }
  symord *g = symord_make(mm, nullptr, p.n, extramul * (int)p.edges.size());
  if (!g) {
    fprintf(stderr, "out of memory\n");
    exit(1);
  }
  symord_init(g, deg.data());
  for (auto e : p.edges) symord_inij(g, e.first, e.second);
  symord_rewind(g);
  g->log = 0;
  symord_putscore(g, 1);
  return g;
}

/* classes: empty for the local-fill order, else the node classes. */
Row run(memman *mm, const Pattern &p, const std::vector<int> &classes) {
  const bool pri = !classes.empty();
  symord *g = build(mm, p, pri ? 2 : 4);
  std::vector<int> perm(p.n), work((size_t)(pri ? 21 : 22) * p.n);
  auto t0 = std::chrono::steady_clock::now();
  if (pri) {
    /* The priority order always logs; keep its lines out of the table. */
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
  auto t1 = std::chrono::steady_clock::now();
  Row r{(long long)symord_getnnzl(g) + p.n, symord_getflops(g),
        std::chrono::duration<double>(t1 - t0).count()};
  symord_free(&g);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  const int scale = argc > 1 ? atoi(argv[1]) : 1;
  memman *mm = memman_make(malloc, free);
  std::vector<Pattern> cases = {grid2(100 * scale), grid2(300 * scale), grid3(20 * scale),
                                grid3(32 * scale), randompattern(20000 * scale, 4.0, 1),
                                randompattern(20000 * scale, 10.0, 2),
                                randompattern(50000 * scale, 3.0, 3)};
  printf("%-24s %9s %10s | %-40s | %-40s | %-40s\n", "matrix", "n", "nnz(A)",
         "symord_minlocf: nnz(L)  flops  time[s]", "symord_priord 1 class: nnz(L) flops t",
         "symord_priord 2 classes: nnz(L) flops t");
  for (const Pattern &p : cases) {
    std::vector<int> one(p.n, 0), two(p.n, 0);
    for (int i = p.n / 2; i < p.n; ++i) two[i] = 1;
    Row a = run(mm, p, {}), b = run(mm, p, one), c = run(mm, p, two);
    printf("%-24s %9d %10lld | %12lld %10.3e %8.3f       | %12lld %10.3e %8.3f       | %12lld %10.3e "
           "%8.3f\n",
           p.name.c_str(), p.n, (long long)p.n + 2LL * (long long)p.edges.size(), a.nnzl, a.flops,
           a.seconds, b.nnzl, b.flops, b.seconds, c.nnzl, c.flops, c.seconds);
    fflush(stdout);
  }
  memman_delete(&mm);
  return 0;
}
