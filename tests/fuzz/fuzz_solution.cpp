/* libFuzzer entry of the solution file reader (solution_target.h). */
#include <cstdio>
#include <cstdlib>

#include "solution_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string fault = solfuzz::solution_one_input(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "solution: %s\n", fault.c_str());
    abort();
  }
  return 0;
}
