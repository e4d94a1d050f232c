/* Time of building A by appending variables one at a time, each with a
 * column of 10 elements (100,000 variables make 1,000,000 elements), with
 * the default allocation increment of A and with a large one.  The element
 * store grows only when its free end is too small, by the increment plus
 * one slot per constraint, so with the default increment the store is
 * reallocated every few hundred columns.  Beside it, the same columns
 * pushed onto std::vector arrays (amortized doubling) as the reference.
 *   bench_data_append [maxvars]                                          */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "korva.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int NUMCON = 1000, COLLEN = 10;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct Result {
  double seconds;
  int growths, maxnumanz;
};

/* Appends numvar variables with their columns; growths counts the changes
 * of the element capacity. */
bool build(KRVenv_t env, int numvar, int addanz, Result *res) {
  KRVtask_t task = nullptr;
  if (KRV_maketask(env, nullptr, 0, 0, &task) != 0) return false;
  if (addanz >= 0 && KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_ANZ, addanz) != 0) return false;
  if (KRV_append(env, task, 1, NUMCON) != 0) return false;
  int rows[COLLEN];
  double vals[COLLEN];
  int cap = 0, growths = 0;
  KRV_getmaxnumanz(env, task, &cap);
  const auto t0 = clock_type::now();
  for (int j = 0; j < numvar; ++j) {
    for (int t = 0; t < COLLEN; ++t) {
      rows[t] = (j * 7 + t * 97) % NUMCON;
      vals[t] = 1.0 + t;
    }
    if (KRV_append(env, task, 0, 1) != 0 || KRV_putaj(task, 0, j, COLLEN, rows, vals) != 0)
      return false;
    int now = 0;
    KRV_getmaxnumanz(env, task, &now);
    growths += now != cap;
    cap = now;
  }
  res->seconds = seconds_since(t0);
  int nz = 0;
  KRV_getnumanz(env, task, &nz);
  res->growths = growths;
  res->maxnumanz = cap;
  KRV_deletetask(env, &task);
  return nz == numvar * COLLEN;
}

double reference(int numvar) {
  const auto t0 = clock_type::now();
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val;
  for (int j = 0; j < numvar; ++j) {
    ptrb.push_back((int)sub.size());
    for (int t = 0; t < COLLEN; ++t) {
      sub.push_back((j * 7 + t * 97) % NUMCON);
      val.push_back(1.0 + t);
    }
    ptre.push_back((int)sub.size());
  }
  const double s = seconds_since(t0);
  return sub.size() == (size_t)numvar * COLLEN ? s : -1.0;
}

}  // namespace

int main(int argc, char **argv) {
  const int maxvars = argc > 1 ? atoi(argv[1]) : 100000;
  KRVenv_t env = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return 1;
  const int large = 2 * maxvars * COLLEN;
  printf("%d constraints, columns of %d elements; KRV_IPAR_ALLOC_ADD_ANZ at its default and at "
         "%d (large); grows: reallocations of the element store\n\n",
         NUMCON, COLLEN, large);
  printf("%9s %10s | %10s %9s %7s | %10s %9s %7s | %10s %9s\n", "variables", "elements",
         "default s", "ns/elem", "grows", "large s", "ns/elem", "grows", "reference", "ns/elem");
  for (int n = 1000; n <= maxvars; n *= 10) {
    Result def, big;
    if (!build(env, n, -1, &def) || !build(env, n, large, &big)) {
      fprintf(stderr, "building the task failed\n");
      return 1;
    }
    const double ref = reference(n);
    const double per = 1.0e9 / ((double)n * COLLEN);
    printf("%9d %10d | %10.4f %9.1f %7d | %10.4f %9.1f %7d | %10.4f %9.1f\n", n, n * COLLEN,
           def.seconds, def.seconds * per, def.growths, big.seconds, big.seconds * per,
           big.growths, ref, ref * per);
  }
  KRV_deleteenv(&env);
  return 0;
}
