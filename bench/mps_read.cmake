# The benchmark reads the Netlib files of the shared data folder.
set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS
             KORVA_SHARED_DATA="${CMAKE_SOURCE_DIR}/../shared/data")
