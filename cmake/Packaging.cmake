# Release packages from the install rules, made by cpack in the build tree (scripts/package.sh runs it):
# on Linux two .deb files, objimporter (the two shared libraries, the headers, the CMake package, objimporter.pc)
# and objimport (the tool and its man page); on Windows one zip of everything with the README and the licence at
# its top. scripts/package.sh configures the Linux tree for /usr and the multiarch library directory.
if(TARGET objimport)
  install(TARGETS objimport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(UNIX AND NOT APPLE)
    # the tool runs from any prefix it is unpacked to; in the loader's own directories (the .deb) it needs no
    # search path
    if(NOT OBJIMPORTER_LIBDIR_IS_SYSTEM)
      set_target_properties(objimport PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    # the man page carries the version; gzipped as Debian ships man pages (-n: the same bytes every build)
    configure_file(man/objimport.1 ${PROJECT_BINARY_DIR}/man/objimport.1 @ONLY)
    find_program(OBJIMPORTER_GZIP gzip)
    set(man_page ${PROJECT_BINARY_DIR}/man/objimport.1)
    if(OBJIMPORTER_GZIP)
      add_custom_command(OUTPUT ${man_page}.gz
        COMMAND ${OBJIMPORTER_GZIP} -9 -n -c ${man_page} > ${man_page}.gz
        DEPENDS ${man_page} VERBATIM)
      add_custom_target(objimport_man ALL DEPENDS ${man_page}.gz)
      set(man_page ${man_page}.gz)
    endif()
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()
endif()

if(WIN32)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
else()
  # where Debian looks for a package's documents and its licence
  install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/objimporter)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/objimporter RENAME copyright)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/objimport RENAME copyright COMPONENT tool)
endif()

set(CPACK_PACKAGE_NAME objimporter)
set(CPACK_PACKAGE_VENDOR "The ObjImporter authors")
set(CPACK_PACKAGE_CONTACT "The ObjImporter authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Imports Wavefront OBJ models and their MTL materials into a scene graph")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# symbol tables stay in the build tree; the exported symbols are in the dynamic table, which strip keeps
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL library)
if(TARGET objimport)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ObjImporter-${PROJECT_VERSION}-win64)
  # one zip: the tool needs the DLLs beside it
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME objimporter)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
    "The shared library and its host library, the headers, and the CMake package for find_package(ObjImporter).")
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME objimport)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
  # the tool links the host library of the same build, which dpkg-shlibdeps finds only in the build tree
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "objimporter (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set(CPACK_COMPONENT_TOOL_DESCRIPTION "objimport info, pack and render: describes, packs and draws OBJ models.")
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebLdconfigTrigger.cmake)
endif()
include(CPack)
