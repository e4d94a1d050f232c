/* libFuzzer entry of one file reader, KORVA_FUZZ_TARGET naming its body
 * (fuzz_inputs.h).  A fault the body finds ends the run as a crash, so that
 * libFuzzer keeps the input. */
#include <cstdio>
#include <cstdlib>

#include "korva/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzinput::Target body = fuzzinput::target(KORVA_FUZZ_TARGET);
  const std::string fault = body(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "==korva fuzz %s== %s\n", KORVA_FUZZ_TARGET, fault.c_str());
    std::abort();
  }
  return 0;
}
