# Gives a Windows DLL a VERSIONINFO resource carrying the project's version.
#   objimporter_version_resource(TARGET "description")
set(OBJIMPORTER_COMPANY "The ObjImporter authors")

function(objimporter_version_resource target description)
  set(RC_NAME ${target})
  set(RC_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(RC_DESCRIPTION "${description}")
  set(RC_COMPANY "${OBJIMPORTER_COMPANY}")
  set(RC_COPYRIGHT "2026 ${OBJIMPORTER_COMPANY}")
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
