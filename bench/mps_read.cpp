/* Read time of the largest Netlib LPs through the two-pass MPS reader,
 * beside glpsol --check, run as a separate program on the same files (the
 * peer's time includes its process start).  Best of several rounds, wall
 * clock.
 *   bench_mps_read [rounds] [files]                                      */

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "korva/korvaio.h"
#include "support/largest_files.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Elapsed wall time in milliseconds, used for both readers; the glpsol process runs outside this
// one, so a count of our own processor time would miss its work.
double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 3;
  const size_t count = argc > 2 ? (size_t)atoi(argv[2]) : 8;
  const std::string folder = std::string(KORVA_SHARED_DATA) + "/netlib";
  const std::vector<std::string> files = largest_mps(folder, count);
  if (files.empty()) {
    printf("no Netlib files in %s\n", folder.c_str());
    return 1;
  }
  // The shell answers 0 only when it finds glpsol on the path. Without it the benchmark still runs
  // and prints "absent" in the peer's column.
  const bool peer = std::system("command -v glpsol >/dev/null 2>&1") == 0;
  KRVenv_t env = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return 1;
  printf("%-12s %8s %8s %8s %12s %12s %8s\n", "file", "rows", "columns", "entries", "korva ms",
         "glpsol ms", "ratio");
  double sum = 0, peersum = 0;
  for (const std::string &file : files) {
    // Larger than any real time, so the first round sets both minima.
    double best = 1e30, peerbest = 1e30;
    int m = 0, n = 0, nz = 0;
    for (int r = 0; r < rounds; ++r) {
      KRVtask_t task = nullptr;
      // Every round reads into a new task, so no round finds data left by an earlier one. Creating
      // and deleting the task stay outside the timed part.
      if (KRV_maketask(env, nullptr, 0, 0, &task) != 0) return 1;
      const auto t0 = clock_type::now();
      const int rc = KRV_readmpsdata(task, file.c_str(), 1);
      best = std::min(best, ms_since(t0));
      if (rc != 0) {
        printf("%s: read failed with %d\n", file.c_str(), rc);
        return 1;
      }
      // The sizes must be fetched before the task is deleted; the values of the last round are the
      // ones printed.
      KRV_getnumcon(env, task, &m);
      KRV_getnumvar(env, task, &n);
      KRV_getnumanz(env, task, &nz);
      KRV_deletetask(env, &task);
      if (peer) {
        // The quotes keep a path with spaces as one argument, and the output is discarded so that
        // it does not mix with the table.
        const std::string cmd = "glpsol --mps --check '" + file + "' >/dev/null 2>&1";
        const auto p0 = clock_type::now();
        if (std::system(cmd.c_str()) != 0) printf("%s: glpsol failed\n", file.c_str());
        peerbest = std::min(peerbest, ms_since(p0));
      }
    }
    std::string name = file.substr(file.rfind('/') + 1);
    // Drops the seven characters of ".mps.gz": "afiro.mps.gz" becomes "afiro".
    name = name.substr(0, name.size() - 7);
    // The totals add the best round of each file, so the final ratio is dominated by the files
    // that take longest.
    sum += best;
    if (peer) {
      peersum += peerbest;
      printf("%-12s %8d %8d %8d %12.1f %12.1f %8.2f\n", name.c_str(), m, n, nz, best, peerbest,
             best / peerbest);
    } else {
      printf("%-12s %8d %8d %8d %12.1f %12s %8s\n", name.c_str(), m, n, nz, best, "absent", "");
    }
  }
  if (peer)
    printf("%-12s %8s %8s %8s %12.1f %12.1f %8.2f\n", "total", "", "", "", sum, peersum,
           sum / peersum);
  // The target is only printed; a ratio above 1 does not change the exit code.
  printf("target: a ratio not above 1 (not slower than glpsol)\n");
  KRV_deleteenv(&env);
  return 0;
}
