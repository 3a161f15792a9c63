# Installs the build into a scratch prefix, builds tests/install against the installed package, and runs it.
# Run with cmake -P; every variable below is passed with -D by the test that calls it.
#   BUILD_DIR, PREFIX, WORK_DIR, PROJECT_DIR, MODEL, GENERATOR, CXX_COMPILER
#   TOOLCHAIN (optional), EMULATOR (optional, a ;-list), LINK_FLAGS (optional)
foreach(var BUILD_DIR PREFIX WORK_DIR PROJECT_DIR MODEL GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "InstallCheck: ${var} not given")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "InstallCheck: ${what} failed (${rc})")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

set(configure_args -S ${PROJECT_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(LINK_FLAGS)
  list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
endif()
run("configure" ${CMAKE_COMMAND} ${configure_args})
run("build" ${CMAKE_COMMAND} --build ${WORK_DIR})

# A Windows program finds the installed DLLs through wine's search path, as a host would through PATH.
set(ENV{WINEPATH} ${PREFIX}/bin)
find_program(check install_check PATHS ${WORK_DIR} NO_DEFAULT_PATH)
if(NOT check)
  set(check ${WORK_DIR}/install_check.exe)
endif()
run("the installed importer" ${EMULATOR} ${check} ${MODEL})
