# One place for the warning flags every target of ours links.
add_library(tt_warnings INTERFACE)
target_compile_options(tt_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(TT_WERROR)
  target_compile_options(tt_warnings INTERFACE -Werror)
endif()

# Adds a GoogleTest binary for one library, labelled with the library's name.
function(tt_add_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tt_warnings GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
