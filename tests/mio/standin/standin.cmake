# The stand-in of the outside branch-and-bound library, for the tests: one
# liblindo.so per variant, each in a directory of its own (never beside
# libkorva nor on a default path, so that a test run without
# LD_LIBRARY_PATH finds none):
#   full         all twenty entry points;
#   nomipslacks  all but LSgetMIPSlacks;
#   none         a library with none of them;
#   notalib      a file of that name that is no library.
set(KORVA_LINDO_DIR ${CMAKE_BINARY_DIR}/tests/lindo)
set(KORVA_LINDO_VARIANTS full nomipslacks none notalib)

function(korva_standin variant)
  add_library(standin_${variant} SHARED ${ARGN})
  target_link_libraries(standin_${variant} PRIVATE korva)
  target_include_directories(standin_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(standin_${variant} PROPERTIES OUTPUT_NAME lindo
                        LIBRARY_OUTPUT_DIRECTORY ${KORVA_LINDO_DIR}/${variant})
endfunction()

korva_standin(full ${CMAKE_CURRENT_LIST_DIR}/lindo.cpp)
korva_standin(nomipslacks ${CMAKE_CURRENT_LIST_DIR}/lindo.cpp)
target_compile_definitions(standin_nomipslacks PRIVATE STANDIN_NO_MIPSLACKS)
korva_standin(none ${CMAKE_CURRENT_LIST_DIR}/none.cpp)
file(WRITE ${KORVA_LINDO_DIR}/notalib/liblindo.so "this is no shared library\n")
add_custom_target(standins DEPENDS standin_full standin_nomipslacks standin_none)

# Registers the tests of program target matching filter once per variant,
# LD_LIBRARY_PATH naming its directory ("absent": no library at all); the
# test names carry the variant as a prefix.
function(korva_discover_variants target filter)
  add_dependencies(${target} standins)
  foreach(v ${ARGN})
    if(v STREQUAL "absent")
      set(env "")
    else()
      set(env ENVIRONMENT "LD_LIBRARY_PATH=${KORVA_LINDO_DIR}/${v}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${v}/"
      TEST_FILTER "${filter}" PROPERTIES TIMEOUT 300 ${env})
  endforeach()
endfunction()
