# cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<tree> -DGENERATOR=<generator> -DNM=<nm> -DOBJDUMP=<objdump>
#       -DAWK=<awk> [-DEXTRA_OBJECTS=<o;...>] -P upward_walks_check.cmake
#
# One function looks for a file in the folders above a program's own
# (runtime/platform/found_above: psx::look_above and what it builds), and
# only what passes its rule (the file and its folders down to the program's
# belong to the player or root, and no one else may write them) is used.
# This reads the compiled objects of the product (tests/cmake/
# product_objects.cmake) and fails naming each object and function that
# walks up folders itself: a loop that takes a path's parent (parent_path,
# remove_filename, dirname) and compares a path with another or with its
# root, the test that ends a walk at the top (dirname, a step that has no
# other use, is its own test) (upward_walks.awk, from the
# disassembly). EXTRA_OBJECTS adds objects to read (the check's own test).

# A step up, and the test a walk up ends with.
set(STEPS "^(std::filesystem::(__cxx11::)?path::(parent_path|remove_filename)\\(\\).*|dirname)$")
set(TESTS "^(std::filesystem::(__cxx11::)?path::(compare\\(std::filesystem.*|root_path\\(\\).*|has_parent_path\\(\\).*|has_relative_path\\(\\).*)|std::filesystem::equivalent.*|dirname)$")

# The one function's home.
set(HOME_OBJECT "runtime/platform/libpsx_platform.a(found_above.cpp.o)")

# Loops that take a parent and compare paths but walk nowhere:
# "<object>|<function, up to its arguments>|<reason>". One line each.
set(ALLOWED
  "runtime/platform/libpsx_platform.a(start_file.cpp.o)|psx::is_shipped_place|takes the folder of each of two given paths once, and compares them"
  "host/libpsx_host.a(host_main.cpp.o)|host_main|takes the folder of the program, of the state folder's report and of a missing file, once each"
  "host/libpsx_host.a(player_notices.cpp.o)|notice_unsaved_memory_cards|takes the folder of each of the two memory cards, to name it in the notice"
  "runtime/overlay/libpsx_overlay_host.a(overlay_startup.cpp.o)|overlay_startup_run|takes the folder of the program and of the capture store, once each"
  "runtime/mods/libpsx_mod_runtime.a(resident_pack.cpp.o)|KestruneV4::resident::prune|lists the folder of the current pack once, and compares its entries with it"
  "runtime/hd_textures/libpsx_hd_textures.a(hd_session.cpp.o)|gpu_hd_textures_configure|takes the folder of the pack the player named, one step, never a search"
  "launcher/launcher_imgui/libpsx_launcher_frontend.a(pickers.cpp.o)|draw_builtin_browser|the player's own file browser: \"../\" takes one folder up a click, never a search"
  "runtime/mods/libpsx_mods.a(zip_install.cpp.o)|KestruneV4::ModPackageManager::install_archive|makes the folder of each file it takes out of a package"
  "runtime/mods/libpsx_mods.a(remove_version.cpp.o)|KestruneV4::ModPackageManager::remove_version|takes the folder of the version it removes, once"
  "runtime/platform/libpsx_platform.a(move_aside.cpp.o)|psx::move_aside_numbered|opens the folder of the name a file is moved to, once a try"
  )

cmake_minimum_required(VERSION 3.25)

foreach(v SOURCE_DIR BUILD_DIR GENERATOR NM OBJDUMP AWK)
  if(NOT ${v})
    message(FATAL_ERROR "upward_walks_check: ${v} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/product_objects.cmake)
list(APPEND files ${EXTRA_OBJECTS})
list(REMOVE_DUPLICATES files)
foreach(f ${files})
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "upward_walks_check: an object of the product is not built (build the tree first): ${f}")
  endif()
endforeach()

# Only the objects and archives that take a parent at all are read whole.
execute_process(COMMAND ${NM} -A -u -C ${files} OUTPUT_VARIABLE undefined ERROR_QUIET)
string(REPLACE "\n" ";" lines "${undefined}")
set(stepping)
foreach(line ${lines})
  if(line MATCHES "^([^:]+)(:[^:]+)?: +U (.*)$")
    set(where "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_3 MATCHES "${STEPS}")
      list(APPEND stepping "${where}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES stepping)
list(LENGTH stepping stepping_count)

set(found)
if(stepping)
  execute_process(COMMAND ${OBJDUMP} -d -r -C -w --no-show-raw-insn ${stepping}
                  COMMAND ${AWK} -v "STEPS=${STEPS}" -v "TESTS=${TESTS}" -f ${CMAKE_CURRENT_LIST_DIR}/hex.awk -f ${CMAKE_CURRENT_LIST_DIR}/upward_walks.awk
                  OUTPUT_VARIABLE found RESULT_VARIABLE read_result ERROR_VARIABLE read_errors)
  if(NOT read_result EQUAL 0)
    message(FATAL_ERROR "upward_walks_check: the objects could not be read:\n${read_errors}")
  endif()
endif()

string(REPLACE "\n" ";" lines "${found}")
set(faults)
set(allowed_used)
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" parts "${line}")
  list(GET parts 0 where)
  list(GET parts 1 function)
  list(GET parts 2 step)
  string(REPLACE "${build_dir}/" "" where "${where}")
  if(where STREQUAL HOME_OBJECT)
    continue()
  endif()
  set(ok OFF)
  foreach(entry ${ALLOWED})
    string(REPLACE "|" ";" allowed "${entry}")
    list(GET allowed 0 allowed_where)
    list(GET allowed 1 allowed_function)
    # The function as named, with its arguments or a clone's mark, or a C one alone.
    string(FIND "${function}(" "${allowed_function}(" at)
    string(FIND "${function}" "${allowed_function} " clone_at)
    if(where STREQUAL allowed_where AND (at EQUAL 0 OR clone_at EQUAL 0))
      set(ok ON)
      list(APPEND allowed_used "${allowed_where} ${allowed_function}")
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND faults "${where}: ${function} walks up with ${step}")
  endif()
endforeach()

list(JOIN program_names ", " program_text)
message("The product: ${program_text} (${stepping_count} of its objects and libraries take a path's parent)")
foreach(entry ${ALLOWED})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 where)
  list(GET parts 1 function)
  list(GET parts 2 reason)
  message("Allowed: ${where} ${function}: ${reason}")
  if(NOT "${where} ${function}" IN_LIST allowed_used)
    list(APPEND faults "${where}: ${function} is allowed here, but no longer found: take it off ALLOWED")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR
    "These objects of the product walk up folders themselves, past the one look above the program's folder "
    "(runtime/platform/found_above: psx::look_above, psx::each_above, find_upward), which leaves aside what "
    "another user owns or may write:\n  ${text}")
endif()
message("No object of the product but ${HOME_OBJECT} walks up folders.")
