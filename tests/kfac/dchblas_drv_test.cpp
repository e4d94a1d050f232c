/* The serial-or-threaded drivers without a thread pool: each is its serial
 * kernel, bit for bit, over the whole case table. */
#include <gtest/gtest.h>

#include "kfac/dchblas_drvcases.h"
#include "openmp/kopenmp.h"

using namespace drvtest;

namespace {

TEST(DchblasDrv, WithoutPoolEveryDriverIsItsSerialKernel) {
  ASSERT_EQ(kopenmp_numthreads(), 1);
  std::vector<DCase> tb = table();
#if defined(__SANITIZE_ADDRESS__)
  const size_t stride = 5;
#else
  const size_t stride = 1;
#endif
  uint64_t seed = 7;
  for (size_t i = 0; i < tb.size(); i += stride)
    for (int dk = 0; dk < 2; ++dk) {
      Data data = dk ? Data::Random : Data::Integer;
      Guard guard = dk ? Guard::Finite : Guard::NaN;
      std::string err = agree(tb[i], seed++, data, guard, exact_at_one_thread(tb[i]));
      ASSERT_TRUE(err.empty()) << describe(tb[i]) << " data=" << dk << ": " << err;
    }
}

}  // namespace
