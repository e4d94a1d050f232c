# The dense kernels are compared with OpenBLAS on one thread.
find_library(KORVA_OPENBLAS_LIB NAMES openblas
             PATH_SUFFIXES openblas-pthread openblas-openmp openblas-serial)
if(KORVA_OPENBLAS_LIB)
  set(bench_libs ${KORVA_OPENBLAS_LIB})
else()
  message(STATUS "OpenBLAS not found: ${bench_target} is not built")
  set(bench_build OFF)
endif()
