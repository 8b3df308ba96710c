# cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<tree> -DGENERATOR=<generator> -DNM=<nm> -DGREP=<grep>
#       [-DEXTRA_OBJECTS=<o;...>] [-DDOOR=screen] -P file_doors_check.cmake
#
# The platform layer (runtime/platform) is the only door through which the
# product opens a file, to read it or to write it, and removes or renames
# one: this reads the compiled objects of the product (their undefined
# symbols, as nm lists them) and fails naming each object and function
# outside that layer that opens, removes or renames a file itself.
#
# The product (tests/cmake/product_objects.cmake) is every program the
# `psx_programs` target reaches, with all it links: both game programs (and
# the launcher and code generation host inside them), the region launcher
# and psx_codegen. EXTRA_OBJECTS adds objects to read (the check's own
# test).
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

include(${CMAKE_CURRENT_LIST_DIR}/product_objects.cmake)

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
