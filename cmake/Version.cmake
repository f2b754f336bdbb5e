# The project version as a header: link tt_version and include "turntable_version.h"
# for TURNTABLE_VERSION ("x.y.z", from project(turntable VERSION ...)).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/turntable_version.h @ONLY)
add_library(tt_version INTERFACE)
target_include_directories(tt_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
