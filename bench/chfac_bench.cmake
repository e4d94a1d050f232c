# The numeric factorization runs side by side with SuiteSparse CHOLMOD's
# supernodal factorization, found as for the symbolic benchmark.
include(${CMAKE_CURRENT_LIST_DIR}/chol_bench.cmake)
