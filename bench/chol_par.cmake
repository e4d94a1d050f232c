# The threaded factorization runs beside SuiteSparse CHOLMOD's supernodal
# factorization on OpenBLAS's threads: CHOLMOD as for the symbolic
# benchmark, OpenBLAS linked to set its thread count.
include(${CMAKE_CURRENT_LIST_DIR}/chol_bench.cmake)
find_library(KORVA_OPENBLAS_LIB NAMES openblas
             PATH_SUFFIXES openblas-pthread openblas-openmp openblas-serial)
if(KORVA_OPENBLAS_LIB)
  list(APPEND bench_libs ${KORVA_OPENBLAS_LIB})
else()
  message(STATUS "OpenBLAS not found: ${bench_target} is not built")
  set(bench_build OFF)
endif()
