# The dense rank comes from LAPACK's singular value decomposition.
find_library(KORVA_LINDEP_LAPACK_LIB NAMES lapack)
if(KORVA_LINDEP_LAPACK_LIB)
  list(APPEND bench_libs ${KORVA_LINDEP_LAPACK_LIB})
else()
  message(STATUS "LAPACK not found: ${bench_target} is not built")
  set(bench_build OFF)
endif()
