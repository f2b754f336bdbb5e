# Run by `cmake --install` (see tt_install_configured): configures one file for the
# install prefix in use, and gzips it when asked.
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${TT_${dir}}")
    set(TT_FULL_${dir} "${TT_${dir}}")
  else()
    set(TT_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${TT_${dir}}")
  endif()
endforeach()
configure_file("${TT_SOURCE}" "${TT_OUT}" @ONLY)
if(TT_GZIP)
  # -n: no name or time stamp, so the same page gives the same bytes.
  execute_process(COMMAND gzip -9 -n -f -k "${TT_OUT}" COMMAND_ERROR_IS_FATAL ANY)
endif()
