# Installation: the shared library with its soname links, the public
# header, the command-line program when it is built, a CMake package
# (korva::korva) and a pkg-config file.  Every installed path is relative
# to the prefix, so an installed tree can be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS korva EXPORT korvaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/korva.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET korva_prog)
  # Finds the library beside it wherever the tree is installed.
  file(RELATIVE_PATH korva_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(korva_prog PROPERTIES INSTALL_RPATH "$ORIGIN/${korva_bin_to_lib}")
  install(TARGETS korva_prog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(korva_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/korva)
install(EXPORT korvaTargets NAMESPACE korva:: DESTINATION ${korva_cmakedir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvaConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/korvaConfig.cmake
                              INSTALL_DESTINATION ${korva_cmakedir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/korvaConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/korvaConfig.cmake ${CMAKE_BINARY_DIR}/korvaConfigVersion.cmake
        DESTINATION ${korva_cmakedir})

# The pkg-config file finds the prefix from its own place, unless the
# directories were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORVA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KORVA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH korva_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" korva_pc_up "${korva_pc_up}")
  set(KORVA_PC_PREFIX "\${pcfiledir}/${korva_pc_up}")
  set(KORVA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORVA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(KORVA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/korva.pc.in ${CMAKE_BINARY_DIR}/korva.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/korva.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
