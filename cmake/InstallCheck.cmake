# Installs the build into a scratch prefix, builds tests/install against the installed package (with find_package,
# and the host example with pkg-config) and runs them.
# Run with cmake -P; every variable below is passed with -D by the test that calls it.
#   BUILD_DIR, PREFIX, WORK_DIR, PROJECT_DIR, MODEL, GENERATOR, CXX_COMPILER
#   TOOLCHAIN (optional), EMULATOR (optional, a ;-list), LINK_FLAGS (optional)
foreach(var BUILD_DIR PREFIX WORK_DIR PROJECT_DIR MODEL GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "InstallCheck: ${var} not given")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerCheck.cmake)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
check_consumer(${PREFIX} ${WORK_DIR})
