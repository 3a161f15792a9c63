# objimport with - for standard input and output: a redirected file and a pipe for OBJ text and for a binary
# model, pack and render through them; on Linux also a FIFO, and a binary output refused on a terminal.
#   cmake -DTOOL=... [-DEMULATOR=...] -DSAMPLE=.../sample.obj -DWORK_DIR=... -P ToolStreamCheck.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# run_tool([INPUT_FILE F | PIPE F] [OUTPUT_FILE F] args...): from the work directory; PIPE F sends F through a pipe
function(run_tool)
  cmake_parse_arguments(RUN "" "INPUT_FILE;PIPE;OUTPUT_FILE" "" ${ARGN})
  set(redirect)
  if(RUN_INPUT_FILE)
    list(APPEND redirect INPUT_FILE ${RUN_INPUT_FILE})
  endif()
  if(RUN_OUTPUT_FILE)
    list(APPEND redirect OUTPUT_FILE ${RUN_OUTPUT_FILE})
  else()
    list(APPEND redirect OUTPUT_VARIABLE out)
  endif()
  set(feed)
  if(RUN_PIPE)
    set(feed COMMAND ${CMAKE_COMMAND} -E cat ${RUN_PIPE})
  endif()
  execute_process(${feed} COMMAND ${EMULATOR} ${TOOL} ${RUN_UNPARSED_ARGUMENTS} --no-progress
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err ${redirect})
  # Windows ends text lines with CR LF
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${what}\nexit: ${rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

# the triangles of info --json on what the arguments name
function(triangles_of result)
  run_tool(${ARGN} --json)
  expect("info ${ARGN} failed" rc EQUAL 0)
  string(JSON n GET "${out}" totals triangles)
  set(${result} ${n} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

set(model ${WORK_DIR}/model.obj)
configure_file(${SAMPLE} ${model} COPYONLY)
# its library beside it: a model from standard input finds it in the current directory
get_filename_component(sample_dir ${SAMPLE} DIRECTORY)
configure_file(${sample_dir}/sample.mtl ${WORK_DIR}/sample.mtl COPYONLY)
triangles_of(expected info ${model})
run_tool(pack ${model} ${WORK_DIR}/model.bin)
expect("pack of the model failed" rc EQUAL 0)

foreach(input model.obj model.bin)
  triangles_of(n INPUT_FILE ${WORK_DIR}/${input} info -)
  expect("info - from a redirected ${input}: other triangles" n EQUAL expected)
  triangles_of(n PIPE ${WORK_DIR}/${input} info -)
  expect("info - through a pipe from ${input}: other triangles" n EQUAL expected)
  expect("info - through a pipe from ${input} did not find the library in the current directory"
    NOT err MATCHES "mtllib")
endforeach()

# pack - OUT and pack IN -: what a named input and output give
run_tool(PIPE ${model} pack - piped.bin)
expect("pack - OUT failed" rc EQUAL 0)
triangles_of(n info ${WORK_DIR}/piped.bin)
expect("pack - OUT: other triangles" n EQUAL expected)
run_tool(OUTPUT_FILE ${WORK_DIR}/stdout.bin pack ${model} -)
expect("pack IN - failed" rc EQUAL 0)
file(SHA256 ${WORK_DIR}/stdout.bin stdout_digest)
file(SHA256 ${WORK_DIR}/model.bin file_digest)
expect("pack IN - wrote other bytes than pack IN OUT" stdout_digest STREQUAL file_digest)

# render through a pipe, and to standard output as PNG whatever the name
run_tool(PIPE ${model} render - -o piped.png --size 24)
expect("render - failed" rc EQUAL 0)
file(READ ${WORK_DIR}/piped.png magic LIMIT 8 HEX)
expect("render - wrote no PNG" magic STREQUAL "89504e470d0a1a0a")
run_tool(OUTPUT_FILE ${WORK_DIR}/stdout.png render ${model} -o - --size 24)
expect("render -o - failed" rc EQUAL 0)
file(READ ${WORK_DIR}/stdout.png magic LIMIT 8 HEX)
expect("render -o - wrote no PNG" magic STREQUAL "89504e470d0a1a0a")

# nothing of a pipe is left behind
file(GLOB left_over ${WORK_DIR}/.objimport* ${WORK_DIR}/*.tmp*)
expect("reading standard input left files behind: ${left_over}" NOT left_over)

if(NOT EMULATOR)
  # a FIFO named as the model, its writer waiting for a reader before the tool starts (one that never came
  # would be left blocked: it is ended)
  find_program(MKFIFO mkfifo REQUIRED)
  set(script "cat \"$1\" > \"$2\" & sleep 0.5; \"$3\" info \"$2\" --json --no-progress; rc=$?; kill $! 2>/dev/null; exit $rc")
  foreach(input model.obj model.bin)
    execute_process(COMMAND ${MKFIFO} ${WORK_DIR}/fifo)
    execute_process(COMMAND sh -c "${script}"
      sh ${WORK_DIR}/${input} ${WORK_DIR}/fifo ${TOOL} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(REMOVE ${WORK_DIR}/fifo)
    expect("info on a FIFO of ${input} failed" rc EQUAL 0)
    string(JSON n GET "${out}" totals triangles)
    expect("info on a FIFO of ${input}: other triangles" n EQUAL expected)
  endforeach()

  # a load from a pipe ended by a signal removes the link to standard input, and the tool still dies of it; the
  # pipe's writer holds it open, sending nothing, until the script opens the FIFO the writer waits on (the
  # shell waits for the whole pipeline, the writer too)
  set(script [=[
mkfifo hold
cat hold | "$1" info - --no-progress & pid=$!
linked() { ls -A | grep -q '^\.objimport-stdin-'; }
i=0; while ! linked && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
linked || { : > hold; rm -f hold; echo "no link made"; exit 1; }
kill -"$2" $pid; : > hold; wait $pid; rc=$?
rm -f hold
linked && { echo "link left behind"; exit 1; }
echo $rc]=])
  foreach(signal TERM:143 HUP:129)
    string(REPLACE ":" ";" signal "${signal}")
    list(GET signal 0 name)
    list(GET signal 1 status)
    execute_process(COMMAND sh -c "${script}" sh ${TOOL} ${name} WORKING_DIRECTORY ${WORK_DIR}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    expect("SIG${name} during a load from a pipe" rc EQUAL 0 AND out STREQUAL status)
  endforeach()

  # a tool killed by the file size limit while it writes an output leaves no temporary behind
  file(MAKE_DIRECTORY ${WORK_DIR}/limited)
  foreach(command "render ${model} -o out.png --size 256" "pack ${model} out.bin")
    execute_process(COMMAND sh -c "ulimit -f 1; ${TOOL} ${command} --no-progress"
      WORKING_DIRECTORY ${WORK_DIR}/limited RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB left_over ${WORK_DIR}/limited/*)
    expect("${command} under a file size limit must die of SIGXFSZ" rc EQUAL 153)
    expect("${command}, killed while writing, left ${left_over}" NOT left_over)
  endforeach()

  # a full standard output is named as what failed, by every command that prints
  if(EXISTS /dev/full)
    foreach(command "info;${model}" "info;${model};--json" "pack;${model};full.bin" "render;${model};-o;full.png;--size;8"
        "--help" "help;help" "--version")
      execute_process(COMMAND ${TOOL} ${command} WORKING_DIRECTORY ${WORK_DIR} OUTPUT_FILE /dev/full
        RESULT_VARIABLE rc ERROR_VARIABLE err)
      expect("${command} > /dev/full must say that standard output failed"
        rc EQUAL 1 AND err MATCHES "objimport: standard output: write failed: No space left on device\n$")
    endforeach()
  endif()

  # a binary output to a terminal is refused, and nothing is written to it
  find_program(SCRIPT script)
  if(SCRIPT)
    foreach(command "pack ${model} -" "render ${model} -o - --size 8")
      execute_process(COMMAND ${SCRIPT} -qec "${TOOL} ${command} --no-progress" /dev/null
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      expect("${command} on a terminal must fail" rc EQUAL 1)
      expect("${command} on a terminal says why" out MATCHES "standard output: is a terminal")
    endforeach()
  endif()
endif()
