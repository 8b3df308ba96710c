# cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<tree> -DGENERATOR=<generator> -DNM=<nm> -DGREP=<grep>
#       [-DEXTRA_OBJECTS=<o;...>] [-DDOOR=screen] -P file_doors_check.cmake
#
# The platform layer (runtime/platform) is the only door through which the
# product opens a file, to read it or to write it, and removes or renames
# one: this reads the compiled objects of the product (their undefined
# symbols, as nm lists them) and fails naming each object and function
# outside that layer that opens, removes or renames a file itself.
#
# The product is what a player runs: every program the `psx_programs`
# target (the programs and what they ship with, which tools/setup.sh builds)
# reaches through its dependencies, with all it links. That is both game
# programs (and the launcher and code generation host inside them), the
# region launcher and psx_codegen (laid out beside the programs as
# tools/psx_codegen and overlay_toolchain/psx_codegen, which they run). The
# objects are found from the build system itself: CMake's file API (its
# codemodel) names each program's own sources and objects and every static
# library on its link line, and every member of those libraries is read,
# linked into the program or not. CMake writes the codemodel only for a
# query that was there before it configured, so the source is configured
# once more for the product alone, into a scratch folder; its layout of
# objects is the tree's, whose objects are then read. A program that joins
# psx_programs is checked with no change here.
#
# Programs that only run while the tree is built and never ship are left
# out, each named with its reason (LEFT_OUT), as is every library only they
# link. EXTRA_OBJECTS adds objects to read (the check's own test).
#
# DOOR=screen reads the same objects for the game window's words instead:
# they reach the screen only through the OSD's typed doors (host_osd_show,
# host_osd_notice: a psx::Notice's words, as notice_text makes them), so no
# object but the OSD's own (host/menu/osd.cpp, which defines it) calls its
# untyped host_osd_push.

# What opens a file by its name: the C library's and the kernel's calls, the
# C++ library's file streams and copies, the loader, and the open-by-path
# calls of the libraries the programs link (pictures, fonts, SDL, Dear
# ImGui, zlib, FLAC); and the platform's own unbounded whole-file read, which
# only the tests may use (a reader of the programs names its bound).
set(OPENERS
  "fopen" "fopen64" "freopen" "freopen64"
  "open" "open64" "openat" "openat64" "__open_2" "__open64_2" "__openat_2" "__openat64_2" "creat" "creat64"
  "open_by_handle_at" "mkstemp" "mkstemp64" "mkostemp" "mkostemp64" "mkstemps" "mkostemps" "tmpfile" "tmpfile64"
  "posix_spawn_file_actions_addopen" "dlopen" "dlmopen" "SDL_LoadObject"
  "stbi_load" "stbi_load_16" "stbi_loadf" "stbi_info" "stbi_is_hdr" "stbi_is_16_bit"
  "stbi_write_png" "stbi_write_bmp" "stbi_write_tga" "stbi_write_jpg" "stbi_write_hdr"
  "FT_New_Face" "FT_Attach_File" "SDL_RWFromFile" "SDL_LoadFile" "gzopen" "gzopen64"
  "FLAC__stream_decoder_init_file" "FLAC__stream_decoder_init_ogg_file" "FLAC__stream_encoder_init_file"
  "FLAC__stream_encoder_init_ogg_file"
  "ImGui::LogToFile\\(.*" "ImGui::LoadIniSettingsFromDisk\\(.*" "ImGui::SaveIniSettingsToDisk\\(.*"
  "ImFileOpen\\(.*" "ImFileLoadToMemory\\(.*" "ImFontAtlas::AddFontFromFileTTF\\(.*"
  "std::basic_filebuf<.*>::open\\(.*" "std::__basic_file<.*>::open\\(.*"
  "std::basic_(i|o|)fstream<.*>::open\\(.*"
  "std::basic_(i|o|)fstream<.*>::basic_(i|o|)fstream\\((char const\\*|std::__cxx11::basic_string|std::basic_string|std::filesystem).*"
  "std::filesystem::(__cxx11::)?copy\\(.*" "std::filesystem::(__cxx11::)?copy_file\\(.*"
  "psx::read_file\\(.*")

# What removes, renames over or cuts a file by its name, or a folder tree: a
# state file the player made read-only is kept by the platform's own removal
# and renaming (remove_file, rename_file: the rule that keeps it is there),
# and a tree goes only through remove_tree, which removes what the program
# made there and nothing else; so no other object may do any of it itself
# (a tree walked with nftw or ftw, folders removed with rmdir).
set(REMOVERS
  "unlink" "unlinkat" "remove" "rename" "renameat" "renameat2" "truncate" "truncate64" "rmdir"
  "nftw" "nftw64" "ftw" "ftw64"
  "std::filesystem::(__cxx11::)?(remove|remove_all|rename|resize_file)\\(.*")

# The exceptions: "<object>|<function>|<reason>", the object as the check
# names it. One line each.
set(ALLOWED
  "codegen_host/libpsx_codegen_host.a(module_file.cpp.o)|dlopen|loads /proc/self/fd/N: a game module the door opened (no link, a private regular file of this user), read and checked against its digest through that descriptor"
  "runtime/overlay/libpsx_overlay.a(overlay_cache.cpp.o)|dlopen|loads a link, used once, to /proc/self/fd/N: an overlay shard the door opened (no link, in the private cache) and checked against its manifest's digest through that descriptor")

# Programs that psx_programs reaches only to build what ships: "<target>|<reason>".
set(LEFT_OUT
  "flag_sheet|runs at build time: draws assets/img/flags.png from the flag table, never shipped"
  "launcher_art|runs at build time: draws the launcher's pictures (assets/img/*.tga), never shipped"
  "sjis_font|runs at build time: draws the built-in BIOS's Shift-JIS font from unifont, never shipped")

if(DOOR STREQUAL "screen")
  set(OPENERS "host_osd_push\\(char const\\*, int\\)")
  set(REMOVERS)
  set(ALLOWED)
endif()

cmake_minimum_required(VERSION 3.25)

foreach(v SOURCE_DIR BUILD_DIR GENERATOR NM GREP)
  if(NOT ${v})
    message(FATAL_ERROR "file_doors_check: ${v} is not set")
  endif()
endforeach()

# The product's codemodel, from a configure of the product alone.
set(scratch_base "$ENV{TMPDIR}")
if(NOT IS_DIRECTORY "${scratch_base}")
  set(scratch_base /tmp)
endif()
string(RANDOM LENGTH 12 token)
set(scratch "${scratch_base}/file_doors_check-${token}")
file(MAKE_DIRECTORY ${scratch}/.cmake/api/v1/query/client-psx)
file(TOUCH ${scratch}/.cmake/api/v1/query/client-psx/codemodel-v2)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${scratch} -G ${GENERATOR} -DPSX_BUILD_TESTS=OFF
                        -DPSX_BUILD_BENCH=OFF
                RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(NOT configured EQUAL 0)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "file_doors_check: the product alone does not configure:\n${configure_output}")
endif()
set(reply ${scratch}/.cmake/api/v1/reply)
file(GLOB indexes ${reply}/index-*.json)
if(NOT indexes)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "file_doors_check: CMake wrote no codemodel into ${reply}")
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
  message(FATAL_ERROR "file_doors_check: the tree has no psx_programs target")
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
list(APPEND files ${EXTRA_OBJECTS})
list(REMOVE_DUPLICATES files)
# The platform layer itself is the door (of files: the screen's is in host/menu).
if(NOT DOOR STREQUAL "screen")
  list(FILTER files EXCLUDE REGEX "^${build_dir}/runtime/platform/")
endif()
set(missing)
foreach(f ${files})
  if(NOT EXISTS "${f}")
    list(APPEND missing "${f}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "file_doors_check: objects of the product are not built (build the tree first):\n  ${text}")
endif()
list(LENGTH files file_count)

# nm names each object ("<archive>:<member>:" or "<object>:") before its
# undefined symbols, demangled; grep keeps the openers.
list(JOIN OPENERS "|" opener_alternatives)
list(JOIN REMOVERS "|" remover_alternatives)
set(alternatives "${opener_alternatives}")
if(REMOVERS)
  string(APPEND alternatives "|${remover_alternatives}")
endif()
execute_process(COMMAND ${NM} -A -u -C ${files}
                COMMAND ${GREP} -E " U (${alternatives})$"
                OUTPUT_VARIABLE found RESULT_VARIABLE grep_result ERROR_VARIABLE nm_errors)
# An object without symbols is said so ("no symbols"), and is no fault.
string(REGEX REPLACE "[^\n]*: no symbols\n?" "" nm_errors "${nm_errors}")
if(nm_errors)
  message(FATAL_ERROR "file_doors_check: nm could not read the objects:\n${nm_errors}")
endif()
string(REPLACE "\n" ";" lines "${found}")
set(faults)
set(allowed_used)
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^(.*): +U (.*)$")
    continue()
  endif()
  set(where "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  # "<archive>:<member>" as "<archive>(<member>)", below the tree.
  if(where MATCHES "^(.*\\.a):(.*)$")
    set(where "${CMAKE_MATCH_1}(${CMAKE_MATCH_2})")
  endif()
  string(REPLACE "${build_dir}/" "" where "${where}")
  set(ok OFF)
  foreach(entry ${ALLOWED})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 allowed_where)
    list(GET parts 1 allowed_symbol)
    if(where STREQUAL allowed_where AND symbol STREQUAL allowed_symbol)
      set(ok ON)
      list(APPEND allowed_used "${where} ${symbol}")
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND faults "${where}: ${symbol}")
  endif()
endforeach()

list(JOIN program_names ", " program_text)
message("The product: ${program_text} (${file_count} objects and libraries outside runtime/platform)")
foreach(entry ${left_out_found})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 reason)
  message("Left out: ${name}: ${reason}")
endforeach()
# Each exception is said; one no object needs any more is taken off the list.
foreach(entry ${ALLOWED})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 where)
  list(GET parts 1 symbol)
  list(GET parts 2 reason)
  message("Allowed: ${where} calls ${symbol}: ${reason}")
  if(NOT "${where} ${symbol}" IN_LIST allowed_used)
    list(APPEND faults "${where}: ${symbol} is allowed here, but no longer called: take it off ALLOWED")
  endif()
endforeach()
if(DOOR STREQUAL "screen")
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR
      "These objects of the product put words on screen past the OSD's typed doors (host_osd_show, "
      "host_osd_notice, which take a psx::NoticeText): they call the untyped host_osd_push:\n  ${text}")
  endif()
  message("No object of the product but the OSD's own calls the untyped host_osd_push.")
  return()
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR
    "These objects of the product open, remove or rename a file themselves, past the platform layer's door "
    "(runtime/platform: open_file, read_regular_file, read_start_file, open_for_writing, atomic_write_file, "
    "remove_file, rename_file, remove_tree, ...):\n  ${text}")
endif()
message("No object of the product outside runtime/platform opens, removes or renames a file itself.")
