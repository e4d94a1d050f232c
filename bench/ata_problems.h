/* The constraint matrices A of the benchmarks of the sparse Cholesky
 * factorization: Netlib and Kennington problems by name, and the node-edge
 * incidence matrices of grids ("grid2 200": the 200x200 grid, "grid3 30":
 * the 30x30x30 one), whose A·Aᵀ is the grid's Laplacian. */
#ifndef KORVA_BENCH_ATA_PROBLEMS_H
#define KORVA_BENCH_ATA_PROBLEMS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/mps_columns.h"

namespace atabench {

/* Processor time of the running thread, milliseconds. */
inline double thread_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

/* Every Netlib and Kennington LP of the data (OPTIMA.tsv order) that has
 * a file. */
inline std::vector<std::string> netlib_names() {
  std::vector<std::string> out;
  for (const char *sub : {"", "kennington/"}) {
    std::ifstream in(std::string(KORVA_SHARED_DATA) + "/netlib/" + sub + "OPTIMA.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::stringstream ss(line);
      std::string name;
      std::getline(ss, name, '\t');
      std::ifstream probe(std::string(KORVA_SHARED_DATA) + "/netlib/" + sub + name + ".mps.gz");
      if (probe) out.push_back(name);
    }
  }
  return out;
}

/* The problems of the benchmarks when none are named. */
inline std::vector<std::string> defaults() {
  return {"dfl001", "pilot87", "fit2p",     "greenbea",  "ken-11",  "pds-06",
          "osa-14", "cre-c",   "grid2 200", "grid2 300", "grid3 30"};
}

/* The command line [reps] [problem ...]: returns reps (at least 1, 3 by
 * default) and the problems (the defaults when none are named).  Warns
 * when the peer's BLAS may run threads of its own. */
inline int arguments(int argc, char **argv, const char *script, std::vector<std::string> *names) {
  if (!getenv("OPENBLAS_NUM_THREADS"))
    fprintf(stderr,
            "OPENBLAS_NUM_THREADS is not set: the peer's BLAS threads may share the "
            "processors (%s sets it to 1)\n",
            script);
  int reps = argc > 1 ? atoi(argv[1]) : 3;
  if (reps < 1) reps = 1;
  names->clear();
  for (int k = 2; k < argc; ++k) names->push_back(argv[k]);
  if (names->empty()) *names = defaults();
  return reps;
}

/* A by columns, rows ascending in each column, with values. */
struct Cols {
  int m = 0, n = 0;
  std::vector<int> ptr, sub;
  std::vector<double> val;
};

inline bool readA(const std::string &name, Cols *a) {
  const std::string base = std::string(KORVA_SHARED_DATA) + "/netlib/";
  mpstest::ColMat c;
  if (!mpstest::read_columns(base + name + ".mps.gz", &c) &&
      !mpstest::read_columns(base + "kennington/" + name + ".mps.gz", &c))
    return false;
  a->m = c.m;
  a->n = c.n;
  a->ptr = c.ptr;
  a->sub.clear();
  a->val.clear();
  std::vector<std::pair<int, double>> e;
  for (int j = 0; j < c.n; ++j) {
    e.clear();
    for (int q = c.ptr[j]; q < c.ptr[j + 1]; ++q) e.push_back({c.sub[q], c.val[q]});
    std::sort(e.begin(), e.end());
    for (auto &x : e) {
      a->sub.push_back(x.first);
      a->val.push_back(x.second);
    }
  }
  return true;
}

/* Node-edge incidence matrix of a d-dimensional grid of side s: +1 on the
 * smaller node of an edge, -1 on the larger. */
inline Cols incidence(int d, int s) {
  Cols a;
  a.m = d == 2 ? s * s : s * s * s;
  a.ptr.push_back(0);
  auto edge = [&](int u, int v) {
    a.sub.push_back(u);
    a.val.push_back(1.0);
    a.sub.push_back(v);
    a.val.push_back(-1.0);
    a.ptr.push_back((int)a.sub.size());
  };
  for (int v = 0; v < a.m; ++v) {
    const int x = v % s, y = (v / s) % s;
    if (x + 1 < s) edge(v, v + 1);
    if (y + 1 < s) edge(v, v + s);
    if (d == 3 && v / (s * s) + 1 < s) edge(v, v + s * s);
  }
  a.n = (int)a.ptr.size() - 1;
  return a;
}

/* A of the named problem; false when it cannot be read. */
inline bool problem(const std::string &name, Cols *a) {
  if (name.rfind("grid", 0) == 0) {
    *a = incidence(name[4] == '3' ? 3 : 2, atoi(name.c_str() + 6));
    return true;
  }
  return readA(name, a);
}

}  // namespace atabench

#endif
