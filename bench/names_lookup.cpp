/* Time per name of finding variables by name through the task's name map,
 * beside a std::unordered_map holding the same names as the reference.
 *   bench_names_lookup [rounds]                                          */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "korva/korva_int.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Mean nanoseconds per operation over a loop of count operations; one lookup is too short to time
// alone.
double ns_since(clock_type::time_point t0, long count) {
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / count;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  KRVenv_t env = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return 1;
  printf("%10s %16s %16s %16s\n", "names", "put ns/name", "lookup ns/name", "reference ns/name");
  for (int n : {1000, 10000, 100000}) {
    KRVtask_t task = nullptr;
    // The n variables have to exist before they can be named, hence the append; no constraints are
    // needed.
    if (KRV_maketask(env, nullptr, 0, n, &task) != 0 || KRV_append(env, task, 0, n) != 0) return 1;
    // The suffix j makes every name unique, while the scrambled number in front varies the leading
    // characters: for n = 1000, j = 1 gives "x919_1" and j = 2 gives "x838_2".
    std::vector<std::string> names(n);
    for (int j = 0; j < n; ++j)
      names[j] = "x" + std::to_string((long)j * 7919 % n) + "_" + std::to_string(j);
    auto t0 = clock_type::now();
    for (int j = 0; j < n; ++j)
      if (KRV_putname(env, task, KRV_PI_VAR, j, names[j].c_str()) != 0) return 1;
    const double put = ns_since(t0, n);

    long found = 0;
    t0 = clock_type::now();
    // Names are looked up from last to first, the reverse of their insertion. The reference loop
    // uses the same order, so both maps see the same sequence.
    for (int r = 0; r < rounds; ++r)
      for (int j = n - 1; j >= 0; --j) {
        int asgn = 0, index = -1;
        KRV_getnameindex(env, task, KRV_PI_VAR, names[j].c_str(), &asgn, &index);
        // Counts a hit only when the name is assigned and maps back to its own index.
        found += asgn && index == j;
      }
    const double lookup = ns_since(t0, (long)rounds * n);

    // Filling the reference map is not timed; only its lookups are compared.
    std::unordered_map<std::string, int> ref;
    for (int j = 0; j < n; ++j) ref.emplace(names[j], j);
    long reffound = 0;
    t0 = clock_type::now();
    for (int r = 0; r < rounds; ++r)
      for (int j = n - 1; j >= 0; --j) {
        auto it = ref.find(names[j]);
        reffound += it != ref.end() && it->second == j;
      }
    const double reference = ns_since(t0, (long)rounds * n);
    // Both counts must reach rounds * n, for example 5000 with 5 rounds of 1000 names, before any
    // times are printed.
    if (found != (long)rounds * n || reffound != found) {
      fprintf(stderr, "lookup failed for %d names\n", n);
      return 1;
    }
    printf("%10d %16.1f %16.1f %16.1f\n", n, put, lookup, reference);
    KRV_deletetask(env, &task);
  }
  KRV_deleteenv(&env);
  return 0;
}
