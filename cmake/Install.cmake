# Install helpers: files configured when they are installed, so the folders they name
# follow the prefix given to `cmake --install --prefix` (and CPack's /usr).

set(TT_CONFIGURE_INSTALLED ${CMAKE_CURRENT_LIST_DIR}/ConfigureInstalled.cmake)

# tt_install_configured(SOURCE DESTINATION [GZIP]): installs SOURCE into DESTINATION with
# @PROJECT_VERSION@, @TT_FULL_BINDIR@ and @TT_FULL_DATADIR@ filled in for the prefix it
# is installed under, without a trailing ".in"; GZIP compresses it (man pages).
function(tt_install_configured source destination)
  cmake_parse_arguments(arg "GZIP" "" "" ${ARGN})
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/installed/${name})
  install(CODE "
    set(TT_SOURCE [[${source}]])
    set(TT_OUT [[${out}]])
    set(TT_GZIP ${arg_GZIP})
    set(TT_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(TT_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    include([[${TT_CONFIGURE_INSTALLED}]])")
  if(arg_GZIP)
    string(APPEND out .gz)
  endif()
  install(FILES ${out} DESTINATION ${destination})
endfunction()
