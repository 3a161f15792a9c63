# Run at install time (install(SCRIPT)), after the install(CODE) that sets OBJIMPORTER_PC_*: writes objimporter.pc
# for the prefix being installed to, which is only known now (cmake --install --prefix, cpack's /usr).
if(NOT OBJIMPORTER_PC_PREFIX)
  set(OBJIMPORTER_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
set(pc_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${OBJIMPORTER_PC_LIBDIR}/pkgconfig/objimporter.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${OBJIMPORTER_PC_TEMPLATE}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
