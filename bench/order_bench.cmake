# The minimum-fill ordering is compared with SuiteSparse AMD and the
# nested-dissection ordering with METIS, which only this benchmark links.
# Without METIS the nested-dissection table has no peer column.
find_library(KORVA_AMD_LIB amd)
find_library(KORVA_SSCONFIG_LIB suitesparseconfig)
find_path(KORVA_AMD_INCLUDE amd.h PATH_SUFFIXES suitesparse)
if(KORVA_AMD_LIB AND KORVA_AMD_INCLUDE)
  set(bench_libs ${KORVA_AMD_LIB})
  if(KORVA_SSCONFIG_LIB)
    list(APPEND bench_libs ${KORVA_SSCONFIG_LIB})
  endif()
  include_directories(${KORVA_AMD_INCLUDE})
else()
  message(STATUS "SuiteSparse AMD not found: ${bench_target} is not built")
  set(bench_build OFF)
endif()
find_library(KORVA_METIS_LIB metis)
find_path(KORVA_METIS_INCLUDE metis.h)
if(bench_build AND KORVA_METIS_LIB AND KORVA_METIS_INCLUDE)
  list(APPEND bench_libs ${KORVA_METIS_LIB})
  list(APPEND bench_includes ${KORVA_METIS_INCLUDE})
  set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS KORVA_HAVE_METIS)
elseif(bench_build)
  message(STATUS "METIS not found: ${bench_target} orders without it")
endif()
# the checksums of the orders recorded beside the benchmark
set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS
  KORVA_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
