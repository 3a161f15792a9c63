# Runs objimport as a user would: info --json on the sample, render and pack of it, and the errors for a missing
# file, a file that is not a model and an output that cannot be written.
#   cmake -DTOOL=... [-DEMULATOR=...] -DSAMPLE=.../sample.obj -DWORK_DIR=... -P ToolCheck.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_tool)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# expect(MESSAGE CONDITION...): the condition as if() takes it
function(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${what}\nexit: ${rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

# info --json: the fields a script reads, with the sample's known shape
run_tool(info ${SAMPLE} --groups --json --no-progress)
expect("info --json on the sample failed" rc EQUAL 0)
string(JSON n_renderables LENGTH "${out}" renderables)
string(JSON total_renderables GET "${out}" totals renderables)
string(JSON mode GET "${out}" mode)
expect("the sample has five groups" n_renderables EQUAL 5 AND total_renderables EQUAL 5)
expect("--groups gives group mode" mode STREQUAL group)
set(sum_triangles 0)
set(textured 0)
math(EXPR last "${n_renderables} - 1")
foreach(i RANGE ${last})
  foreach(field primitive vertices indices triangles normals texcoords area state)
    string(JSON kind ERROR_VARIABLE missing TYPE "${out}" renderables ${i} ${field})
    expect("renderable ${i} lacks ${field}" NOT missing)
  endforeach()
  string(JSON min_x GET "${out}" renderables ${i} bounds min 0)
  string(JSON max_x GET "${out}" renderables ${i} bounds max 0)
  expect("renderable ${i} bounds are inverted" min_x LESS_EQUAL max_x)
  string(JSON tri GET "${out}" renderables ${i} triangles)
  string(JSON idx GET "${out}" renderables ${i} indices)
  math(EXPR idx3 "${tri} * 3")
  expect("renderable ${i}: indices are not three per triangle" idx EQUAL idx3)
  math(EXPR sum_triangles "${sum_triangles} + ${tri}")
  string(JSON ntex LENGTH "${out}" renderables ${i} state textures)
  if(ntex GREATER 0)
    string(JSON tfile GET "${out}" renderables ${i} state textures 0 file)
    expect("the texture is the crate" tfile MATCHES "crate.png$")
    string(JSON has_uv GET "${out}" renderables ${i} texcoords)
    expect("the textured group carries texture coordinates" has_uv)
    math(EXPR textured "${textured} + 1")
  endif()
endforeach()
string(JSON total_triangles GET "${out}" totals triangles)
expect("totals.triangles is not the sum over the renderables" sum_triangles EQUAL total_triangles)
expect("exactly one group of the sample is textured" textured EQUAL 1)
# floor 6x6 = 36, crate sides 5 + lid 1 = 6 of 1.44, star: whatever it is, the total is more than 36 + 8.64
string(JSON total_area GET "${out}" totals area)
expect("total area is too small" total_area GREATER 44.64)

# render: a PNG appears
run_tool(render ${SAMPLE} -o ${WORK_DIR}/sample.png --size 160x120 --no-progress)
expect("render failed" rc EQUAL 0)
file(READ ${WORK_DIR}/sample.png magic LIMIT 8 HEX)
expect("render did not write a PNG" magic STREQUAL "89504e470d0a1a0a")

# pack, then info on the packed file: the same triangles
run_tool(pack ${SAMPLE} ${WORK_DIR}/sample.bin --no-progress)
expect("pack failed" rc EQUAL 0)
run_tool(info ${WORK_DIR}/sample.bin --groups --json --no-progress)
expect("info on the packed file failed" rc EQUAL 0)
string(JSON packed_triangles GET "${out}" totals triangles)
expect("the packed model has other triangles" packed_triangles EQUAL total_triangles)

# errors: each names the file, gives a reason and exits non-zero
run_tool(info ${WORK_DIR}/missing.obj --no-progress)
expect("a missing file must fail" NOT rc EQUAL 0)
expect("the message names the missing file" err MATCHES "missing.obj: ")

file(WRITE ${WORK_DIR}/notes.txt "just some words\nand no geometry at all\n")
run_tool(info ${WORK_DIR}/notes.txt --no-progress)
expect("a text file without geometry must fail" NOT rc EQUAL 0)
expect("the message says the file is not a model" err MATCHES "notes.txt: not a model")

run_tool(render ${WORK_DIR}/sample.png -o ${WORK_DIR}/again.png --no-progress)
expect("an image given as a model must fail" NOT rc EQUAL 0)
expect("the message says the image is not a model" err MATCHES "sample.png: not a model")

run_tool(render ${SAMPLE} -o ${WORK_DIR}/no/such/dir/out.png --size 32 --no-progress)
expect("an unwritable output must fail" NOT rc EQUAL 0)
expect("the message names the output" err MATCHES "out.png: ")
run_tool(pack ${SAMPLE} ${WORK_DIR}/no/such/dir/out.bin --no-progress)
expect("an unwritable pack output must fail" NOT rc EQUAL 0)

run_tool(info)
expect("a missing argument is a usage error" rc EQUAL 2)
run_tool(frobnicate ${SAMPLE})
expect("an unknown command is a usage error" rc EQUAL 2 AND err MATCHES "unknown command")
