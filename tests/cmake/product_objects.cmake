# Included by the checks read from the product's objects (file_doors_check,
# upward_walks_check): every object and library of the product, in `files`
# (the tree's own, BUILD_DIR), the programs' names in `program_names` and the
# LEFT_OUT entries met in `left_out_found`. Needs SOURCE_DIR, BUILD_DIR and
# GENERATOR.
#
# The product is what a player runs: every program the `psx_programs`
# target (the programs and what they ship with, which tools/setup.sh builds)
# reaches through its dependencies, with all it links. The objects are found
# from the build system itself: CMake's file API (its codemodel) names each
# program's own sources and objects and every static library on its link
# line, and every member of those libraries is read, linked into the
# program or not. CMake writes the codemodel only for a query that was there
# before it configured, so the source is configured once more for the
# product alone, into a scratch folder; its layout of objects is the tree's,
# whose objects are then read. A program that joins psx_programs is checked
# with no change here.
#
# Programs that psx_programs reaches only to build what ships: "<target>|<reason>".
set(LEFT_OUT
  "flag_sheet|runs at build time: draws assets/img/flags.png from the flag table, never shipped"
  "launcher_art|runs at build time: draws the launcher's pictures (assets/img/*.tga), never shipped"
  "sjis_font|runs at build time: draws the built-in BIOS's Shift-JIS font from unifont, never shipped")

# The product's codemodel, from a configure of the product alone.
set(scratch_base "$ENV{TMPDIR}")
if(NOT IS_DIRECTORY "${scratch_base}")
  set(scratch_base /tmp)
endif()
string(RANDOM LENGTH 12 token)
set(scratch "${scratch_base}/product_objects-${token}")
file(MAKE_DIRECTORY ${scratch}/.cmake/api/v1/query/client-psx)
file(TOUCH ${scratch}/.cmake/api/v1/query/client-psx/codemodel-v2)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${scratch} -G ${GENERATOR} -DPSX_BUILD_TESTS=OFF
                        -DPSX_BUILD_BENCH=OFF
                RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(NOT configured EQUAL 0)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "product_objects: the product alone does not configure:\n${configure_output}")
endif()
set(reply ${scratch}/.cmake/api/v1/reply)
file(GLOB indexes ${reply}/index-*.json)
if(NOT indexes)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "product_objects: CMake wrote no codemodel into ${reply}")
endif()
list(SORT indexes)
list(GET indexes -1 index)
file(READ ${index} text)
string(JSON codemodel_file GET "${text}" reply client-psx codemodel-v2 jsonFile)
file(READ ${reply}/${codemodel_file} codemodel)
string(JSON source_dir GET "${codemodel}" paths source)
# The objects are the tree's own.
set(build_dir ${BUILD_DIR})
string(JSON targets GET "${codemodel}" configurations 0 targets)
string(JSON count LENGTH "${targets}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON id GET "${targets}" ${i} id)
  string(JSON name GET "${targets}" ${i} name)
  string(JSON file GET "${targets}" ${i} jsonFile)
  set(file_of_${id} ${file})
  set(name_of_${id} ${name})
  if(name STREQUAL "psx_programs")
    set(root ${id})
  endif()
endforeach()
if(NOT root)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "product_objects: the tree has no psx_programs target")
endif()

# Every target psx_programs reaches, and the programs among them.
set(queue ${root})
set(seen)
set(programs)
set(left_out_found)
while(queue)
  list(POP_FRONT queue id)
  if(id IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${id})
  file(READ ${reply}/${file_of_${id}} target)
  set(json_${id} "${target}")
  string(JSON type GET "${target}" type)
  if(type STREQUAL "EXECUTABLE")
    set(skip OFF)
    foreach(entry ${LEFT_OUT})
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 left)
      if(left STREQUAL name_of_${id})
        set(skip ON)
        list(APPEND left_out_found "${entry}")
      endif()
    endforeach()
    if(skip)
      continue()  # nor what only it reaches
    endif()
    list(APPEND programs ${id})
  endif()
  string(JSON deps ERROR_VARIABLE none GET "${target}" dependencies)
  if(NOT none)
    string(JSON n LENGTH "${deps}")
    if(n GREATER 0)
      math(EXPR n "${n} - 1")
      foreach(k RANGE ${n})
        string(JSON dep GET "${deps}" ${k} id)
        list(APPEND queue ${dep})
      endforeach()
    endif()
  endif()
endwhile()

file(REMOVE_RECURSE ${scratch})

function(absolute out path base)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${base}/${path}" PARENT_SCOPE)
  endif()
endfunction()

# Each program's own objects and the archives on its link line.
set(files)
set(program_names)
foreach(id ${programs})
  set(target "${json_${id}}")
  list(APPEND program_names ${name_of_${id}})
  string(JSON target_build GET "${target}" paths build)
  string(JSON target_source GET "${target}" paths source)
  string(JSON sources GET "${target}" sources)
  string(JSON n LENGTH "${sources}")
  math(EXPR n "${n} - 1")
  foreach(k RANGE ${n})
    string(JSON path GET "${sources}" ${k} path)
    string(JSON group ERROR_VARIABLE not_compiled GET "${sources}" ${k} compileGroupIndex)
    if(NOT not_compiled)
      # CMake's own layout of a target's objects: the source's path below
      # the target's folder, ".." as "__".
      absolute(src "${path}" "${source_dir}")
      file(RELATIVE_PATH rel "${source_dir}/${target_source}" "${src}")
      string(REPLACE "../" "__/" rel "${rel}")
      list(APPEND files "${build_dir}/${target_build}/CMakeFiles/${name_of_${id}}.dir/${rel}.o")
    elseif(path MATCHES "\\.o$")
      # Another target's objects (an object library's), in the scratch
      # folder: the tree's own.
      absolute(obj "${path}" "${source_dir}")
      string(REPLACE "${scratch}/" "${build_dir}/" obj "${obj}")
      list(APPEND files "${obj}")
    endif()
  endforeach()
  string(JSON fragments ERROR_VARIABLE no_link GET "${target}" link commandFragments)
  if(NOT no_link)
    string(JSON n LENGTH "${fragments}")
    math(EXPR n "${n} - 1")
    foreach(k RANGE ${n})
      string(JSON role GET "${fragments}" ${k} role)
      string(JSON fragment GET "${fragments}" ${k} fragment)
      if(role STREQUAL "libraries" AND fragment MATCHES "\\.a$")
        absolute(archive "${fragment}" "${build_dir}")
        string(FIND "${archive}" "${build_dir}/" inside)
        if(inside EQUAL 0)
          list(APPEND files "${archive}")
        endif()
      endif()
    endforeach()
  endif()
endforeach()
