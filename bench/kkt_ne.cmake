# The normal equations run side by side with SuiteSparse CHOLMOD, found as
# for the symbolic benchmark; OpenBLAS is linked to name its core.
include(${CMAKE_CURRENT_LIST_DIR}/chol_bench.cmake)
find_library(KORVA_KKT_OPENBLAS_LIB NAMES openblas
             PATH_SUFFIXES openblas-pthread openblas-openmp openblas-serial)
if(KORVA_KKT_OPENBLAS_LIB)
  list(APPEND bench_libs ${KORVA_KKT_OPENBLAS_LIB})
else()
  message(STATUS "OpenBLAS not found: ${bench_target} is not built")
  set(bench_build OFF)
endif()
