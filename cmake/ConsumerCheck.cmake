# Shared by the install and package checks: builds tests/install against the ObjImporter package under a prefix
# and runs it on a model. Expects PROJECT_DIR, MODEL, GENERATOR, CXX_COMPILER, and optionally TOOLCHAIN,
# EMULATOR (a ;-list), LINK_FLAGS and VERSION (the version that the package's version file must report).

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})")
  endif()
endfunction()

# check_consumer(PREFIX BUILD_DIR)
function(check_consumer prefix work_dir)
  set(configure_args -S ${PROJECT_DIR} -B ${work_dir} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  if(TOOLCHAIN)
    list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  if(LINK_FLAGS)
    list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  endif()
  if(VERSION)
    list(APPEND configure_args -DEXPECTED_VERSION=${VERSION})
  endif()
  run("configuring the outside project" ${CMAKE_COMMAND} ${configure_args})
  run("building the outside project" ${CMAKE_COMMAND} --build ${work_dir})

  # A Windows program finds the DLLs through wine's search path, as a host would through PATH.
  set(ENV{WINEPATH} ${prefix}/bin)
  find_program(check install_check PATHS ${work_dir} NO_DEFAULT_PATH)
  if(NOT check)
    set(check ${work_dir}/install_check.exe)
  endif()
  run("the packaged importer" ${EMULATOR} ${check} ${MODEL})
endfunction()
