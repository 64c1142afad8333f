# What `cmake --install` puts where (GNUInstallDirs):
#   LIBDIR      libKxSnapPureStor.so (the name the host loads, unversioned),
#               libkxplatform.so.1, libkxplatform_http.so.1 (versioned SONAMEs)
#   BINDIR      kxsnap, arraysim
#   MANDIR/man1 kxsnap.1.gz, arraysim.1.gz
#   DOCDIR      README.md, kxsnap/README.md, arraysim/README.md,
#               examples/scenario.json, examples/job.json
# RPATHs are relative to the installed file ($ORIGIN), so an installed tree
# works wherever its prefix is; nothing installed names the build tree.

set_target_properties(kxplatform kxplatform_http PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The plug-in and the HTTP client find the platform library beside them.
set_target_properties(KxSnapPureStor kxplatform_http PROPERTIES INSTALL_RPATH "$ORIGIN")

# No headers are installed, so the development links would serve nobody.
install(TARGETS kxplatform kxplatform_http KxSnapPureStor
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/scenario.json examples/job.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(TARGET kxsnap AND TARGET arraysim)
  set_target_properties(kxsnap PROPERTIES INSTALL_RPATH "$ORIGIN/${KX_LIB_FROM_BIN}")
  install(TARGETS kxsnap arraysim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES tools/kxsnap/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/kxsnap)
  install(FILES tools/arraysim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/arraysim)

  # Manual pages, compressed as Debian keeps them.
  set(kx_man_pages)
  foreach(page tools/kxsnap/kxsnap.1 tools/arraysim/arraysim.1)
    get_filename_component(name ${page} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${out}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page}
      VERBATIM)
    list(APPEND kx_man_pages ${out})
  endforeach()
  add_custom_target(kx_man_pages ALL DEPENDS ${kx_man_pages})
  install(FILES ${kx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
