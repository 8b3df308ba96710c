# Helpers shared by every folder of the project.

set(PSX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Adds <root> itself when it has a CMakeLists.txt, else every direct
# subfolder of <root> that has one (alphabetical, one level deep).
function(psx_add_all_subdirectories root)
  set(base ${CMAKE_SOURCE_DIR}/${root})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  if(EXISTS ${base}/CMakeLists.txt)
    add_subdirectory(${base} ${CMAKE_BINARY_DIR}/${root})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${base}/${child} AND EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${base}/${child} ${CMAKE_BINARY_DIR}/${root}/${child})
    endif()
  endforeach()
endfunction()

# The libraries that read outside input (disc images, CHDs, cue sheets, TOML,
# PS-X EXEs, memory cards, savestates, packages, texture packs, debug
# requests, guest code, the X server's connection): instrumented in a
# PSX_SANITIZE_INPUTS tree.
set(PSX_OUTSIDE_INPUT_LIBRARIES psx_disc psx_chd psx_config psx_sio psx_savestate psx_hd_image psx_hd_textures
    psx_mods psx_mod_runtime psx_debug_request psx_debug_server psx_launcher psx_host_image psx_codegen_host
    psx_core psx_irq psx_platform)

# The instrumented libraries of a PSX_SANITIZE_INPUTS tree (which ships
# nothing) compile at -O1, the sanitizers' own advice (their checks are
# inserted before optimisation, so -O1 catches what -O2 does), with line
# tables for the reports' backtraces: about half the compile time of -O2
# with full debug information under both sanitizers.
set(PSX_SANITIZE_CODE_OPTIONS -O1 -g1)
# They compile four sources to a unit (psx_unity), in that tree alone: an
# instrumented library's objects are linked by test programs only.
set(PSX_SANITIZE_UNITY_BATCH 4 CACHE STRING "Sources of an instrumented library compiled as one unit (1: none)")

# psx_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per subsystem. runtime/include and runtime/ are on the
# include path of every target so that headers are named by folder.
function(psx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PSX_WARNINGS})
  if(PSX_SANITIZE_INPUTS AND name IN_LIST PSX_OUTSIDE_INPUT_LIBRARIES)
    target_compile_options(${name} PRIVATE ${PSX_SANITIZE_FLAGS} ${PSX_SANITIZE_CODE_OPTIONS})
    psx_unity(${name} ${PSX_SANITIZE_UNITY_BATCH} ${A_SOURCES})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# Test programs and the programs tests start are compiled without
# optimisation: their own code checks, it is not what is timed or shipped
# (the libraries they link keep the build's level), and it compiles in about
# half the time. They all define SDL's _REENTRANT (glibc treats it as a
# POSIX level below the one g++ selects: no effect), so that the programs
# that link SDL can use the tests' precompiled header too. Their debug
# information is line tables alone (PSX_TEST_DEBUG): backtraces, sanitizer
# reports and debuggers still name each function, file and line, and the
# objects are half the size and compile and link faster without the
# descriptions of every local variable (-DPSX_TEST_DEBUG=-g brings them
# back for a debugging session).
set(PSX_TEST_DEBUG "-g1" CACHE STRING "Debug information flag for the test programs' own code")
set(PSX_TEST_CODE_OPTIONS -O0 ${PSX_TEST_DEBUG} -D_REENTRANT)

# Test programs, and every program of a sanitizer tree (which ships
# nothing), link with gold: it takes about 40 % less time than ld.bfd and
# takes members from archives in the same order, so a test program gets
# the same fakes (lld takes an earlier archive's real member where bfd
# takes the fake after it). The shipped programs keep the default linker.
set(PSX_TEST_LINK_OPTIONS -fuse-ld=gold)

# psx_unity(<target> <batch> <sources>...): the sources compile <batch> to a
# unit (CMake's unity build; 0: all in one, 1: each alone). A unit pays the
# headers its sources share (and a test's precompiled header) once instead
# of per source. A source that defines a macro of its own (an stb
# implementation, a helper macro), or includes a header that does, compiles
# alone, so that nothing it defines reaches the next source.
function(psx_unity name batch)
  list(LENGTH ARGN count)
  if(batch EQUAL 1 OR count LESS 2)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(EXISTS ${path})
      # Xlib's internal header defines min and max as macros.
      file(STRINGS ${path} defines REGEX "^[ \t]*#[ \t]*(define[ \t]|include[ \t]*<X11/Xlibint\\.h>)")
      if(defines)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# A test program's sources compile four to a unit: most of a test source's
# compile is the precompiled header's load and the project headers that the
# sources of one program share.
set(PSX_TEST_UNITY_BATCH 4 CACHE STRING "Sources of a test program compiled as one unit (0: one unit a program, 1: none)")

# psx_executable(<name> SOURCES ... [DEPS ...])
# A program that links GoogleTest also takes the tests' shared precompiled
# header (psx_test_pch).
function(psx_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PSX_WARNINGS})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
  if(in_tests EQUAL 0 OR "GTest::gtest" IN_LIST A_DEPS)
    target_compile_options(${name} PRIVATE ${PSX_TEST_CODE_OPTIONS})
    target_link_options(${name} PRIVATE ${PSX_TEST_LINK_OPTIONS})
    # The one way a test waits (tests/support/patience.h).
    target_link_libraries(${name} PRIVATE psx_test_patience)
  elseif(PSX_SANITIZE OR PSX_SANITIZE_INPUTS)
    target_link_options(${name} PRIVATE ${PSX_TEST_LINK_OPTIONS})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
  endif()
  if("GTest::gtest" IN_LIST A_DEPS)
    psx_test_pch(${name})
    psx_unity(${name} ${PSX_TEST_UNITY_BATCH} ${A_SOURCES})
    # Each case runs in a folder of its process's own (tests/support/process_folder.h).
    target_link_libraries(${name} PRIVATE psx_test_process_folder)
  endif()
endfunction()

# psx_test_objects(<name> SOURCES ... [DEPS ...])
# Sources that several test programs share (the game programs' entry, a
# frame hook), compiled once as those programs' own code is, into an object
# library that they link (with DEPS) in place of compiling the sources each.
function(psx_test_objects name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PSX_WARNINGS} ${PSX_TEST_CODE_OPTIONS})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# ccache caches compiles that use a precompiled header only when it may
# ignore the header's #defines and time macros, and takes the header made a
# moment earlier (see "PRECOMPILED HEADERS" in ccache(1)); the tests' sources
# use neither __DATE__ nor __TIME__.
set(PSX_PCH_LAUNCHER)
if(CCACHE_PROGRAM)
  set(PSX_PCH_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
endif()

# psx_test_pch(<target> [OPTIONS <compile options>...])
# GoogleTest, GoogleMock and the standard headers most tests include, parsed
# once (tests/support/test_pch.h) instead of in each of the several hundred
# test sources (about 2.5 s each). A precompiled header serves only
# compiles with its own code-generation flags, so there is one per set of
# OPTIONS the test programs add (the sanitizers); called again, the target
# moves to the header of its new OPTIONS.
function(psx_test_pch name)
  cmake_parse_arguments(A "" "" "OPTIONS" ${ARGN})
  string(MD5 key "${A_OPTIONS}")
  string(SUBSTRING ${key} 0 8 key)
  set(origin psx_test_pch_${key})
  if(NOT TARGET ${origin})
    # Compiled like a test program (-fPIE, not a library's -fPIC), never linked.
    add_library(${origin} OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_pch.cpp)
    set_target_properties(${origin} PROPERTIES POSITION_INDEPENDENT_CODE OFF EXCLUDE_FROM_ALL ON)
    target_compile_options(${origin} PRIVATE ${PSX_WARNINGS} -fPIE ${PSX_TEST_CODE_OPTIONS} ${A_OPTIONS})
    target_link_libraries(${origin} PRIVATE GTest::gtest GTest::gmock)
    # Named through the include path, so that the generated header that
    # includes it reads the same in every checkout (the compiler cache
    # hashes it).
    target_include_directories(${origin} PRIVATE ${CMAKE_SOURCE_DIR})
    target_precompile_headers(${origin} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<tests/support/test_pch.h$<ANGLE-R>>")
    if(PSX_PCH_LAUNCHER)
      set_target_properties(${origin} PROPERTIES CXX_COMPILER_LAUNCHER "${PSX_PCH_LAUNCHER}")
    endif()
  endif()
  set_target_properties(${name} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${origin})
  if(PSX_PCH_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${PSX_PCH_LAUNCHER}")
  endif()
endfunction()

# psx_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [ASAN] [TIMEOUT <seconds>]
#          [FILTER <gtest filter>])
# A GoogleTest program registered with CTest test by test, each case with a
# time-out (default 300 s, several times the slowest case on two busy cores).
# ASAN builds the test program (not the libraries it links) with
# AddressSanitizer. FILTER leaves out the cases another case runs itself
# (in a child process of its own).
function(psx_test name)
  cmake_parse_arguments(A "ASAN" "TIMEOUT;FILTER" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  psx_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(sanitize)
  if(A_ASAN)
    list(APPEND sanitize -fsanitize=address -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=address)
  endif()
  # Programs that read files from outside (disc images, CHDs, cue sheets,
  # TOML, PS-X EXEs, memory cards) are also built and run by
  # tools/sanitize_tests.sh; building this target builds just them.
  if("outside_input" IN_LIST A_LABELS)
    if(NOT TARGET psx_outside_input_tests)
      add_custom_target(psx_outside_input_tests)
    endif()
    add_dependencies(psx_outside_input_tests ${name})
    if(PSX_SANITIZE_INPUTS)
      list(APPEND sanitize ${PSX_SANITIZE_FLAGS})
    endif()
  endif()
  if(sanitize)
    target_compile_options(${name} PRIVATE ${sanitize})
    psx_test_pch(${name} OPTIONS ${sanitize})
  endif()
  if("outside_input" IN_LIST A_LABELS AND NOT PSX_OUTSIDE_INPUT_TESTS)
    # Left to the instrumented tree: defined (the folder's settings for it
    # still apply) but neither built nor registered here.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(filter)
  if(A_FILTER)
    set(filter TEST_FILTER ${A_FILTER})
  endif()
  # PSX_TEST_TIMEOUT: the waits of the tests' helpers give their verdict
  # before the time-out ends the entry (tests/support/patience.h).
  # (LABELS last: an empty list of them would take the next name.)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES TIMEOUT ${A_TIMEOUT}
                       ENVIRONMENT PSX_TEST_TIMEOUT=${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# psx_window_tests(<target> TIMEOUT <seconds> [SUFFIX <s>] [FILTER <gtest filter>] [COST <n>] [ENV NAME=value...]
#                  [LABELS <label>...])
# Registers each case of a GoogleTest program that opens windows or starts
# programs with a display as a CTest entry of its own, run under an X server
# of its own (PSX_XVFB) with its own time-out, so that one stuck case fails
# alone. Called again with another SUFFIX, the cases run once more in
# another environment. COST: CTest starts entries of a higher cost first
# while it has no times of its own yet (a fresh tree), so a long case runs
# beside the others instead of alone at the end.
function(psx_window_tests target)
  cmake_parse_arguments(A "" "TIMEOUT;SUFFIX;FILTER;COST;DISCOVERY_MODE" "ENV;LABELS" ${ARGN})
  include(GoogleTest)
  set(run ${PSX_XVFB})
  if(A_ENV)
    list(APPEND run env ${A_ENV})
  endif()
  # The discovery reads the runner from here when it is called.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${run})
  set(more)
  if(A_SUFFIX)
    list(APPEND more TEST_SUFFIX ${A_SUFFIX})
  endif()
  if(A_FILTER)
    list(APPEND more TEST_FILTER ${A_FILTER})
  endif()
  # PRE_TEST: the cases are listed when CTest runs (a program the test asks
  # for its cases may have changed since the test was linked).
  if(A_DISCOVERY_MODE)
    list(APPEND more DISCOVERY_MODE ${A_DISCOVERY_MODE})
  endif()
  set(cost)
  if(A_COST)
    set(cost COST ${A_COST})
  endif()
  set(list ${target}${A_SUFFIX}_TESTS)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${more} TEST_LIST ${list} PROPERTIES TIMEOUT ${A_TIMEOUT}
                       LABELS window ${cost} ENVIRONMENT PSX_TEST_TIMEOUT=${A_TIMEOUT})
  if(A_LABELS)
    # The discovery writes a property's list out without its separators:
    # more labels are set by a file CTest reads after the discovered cases.
    set(labels window ${A_LABELS})
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_labels.cmake)
    file(WRITE ${file} "if(DEFINED ${list})\n  set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# psx_tests_take(<target> <case regex> [PROCESSORS <n>] [RESOURCE_LOCK <name>...] [TIMEOUT <s>] [COST <n>] [SUFFIX <s>])
# The discovered cases of a test program (psx_test, psx_window_tests with
# SUFFIX) whose names match the regex start several programs at once:
# they declare what they take, so that CTest never runs more of them beside
# each other than the cores were meant to carry (PROCESSORS: the programs
# and loops they keep busy at once). The discovery names the cases when
# CTest runs: a file CTest reads after them sets the properties. TIMEOUT:
# the last guard of a case that runs the program many times over, far
# above what it takes on two loaded cores. COST: a long case that CTest
# starts first in a tree without times of its own (a fresh clone).
function(psx_tests_take target regex)
  cmake_parse_arguments(A "" "PROCESSORS;SUFFIX;TIMEOUT;COST" "RESOURCE_LOCK" ${ARGN})
  set(props)
  if(A_COST)
    list(APPEND props COST ${A_COST})
  endif()
  if(A_PROCESSORS)
    list(APPEND props PROCESSORS ${A_PROCESSORS})
  endif()
  if(A_TIMEOUT)
    list(APPEND props TIMEOUT ${A_TIMEOUT} ENVIRONMENT PSX_TEST_TIMEOUT=${A_TIMEOUT})
  endif()
  if(A_RESOURCE_LOCK)
    list(JOIN A_RESOURCE_LOCK ";" locks)
    list(APPEND props RESOURCE_LOCK "\"${locks}\"")
  endif()
  list(JOIN props " " props)
  set(list ${target}${A_SUFFIX}_TESTS)
  string(MD5 key "${list} ${regex}")
  string(SUBSTRING ${key} 0 8 key)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_takes_${key}.cmake)
  file(WRITE ${file} "if(DEFINED ${list})\n  foreach(t IN LISTS ${list})\n    if(t MATCHES \"${regex}\")\n"
                     "      set_tests_properties(\"\${t}\" PROPERTIES ${props})\n    endif()\n  endforeach()\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# psx_keep_drivers_loaded(<target>...): in sanitizer builds, a program that
# opens windows or OpenGL contexts keeps its drivers loaded until exit, so
# leak reports name them and the known driver leaks are suppressed.
function(psx_keep_drivers_loaded)
  if(PSX_SANITIZE OR PSX_SANITIZE_INPUTS)
    foreach(t ${ARGN})
      target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/keep_drivers_loaded.cpp)
      target_link_options(${t} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    endforeach()
  endif()
endfunction()

# psx_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark program in bench/.
function(psx_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  psx_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# psx_fuzzer(<name> SOURCES ... [DEPS ...]): a libFuzzer target, built only
# in a clang tree configured with -DPSX_FUZZ=ON (see tools/fuzz.sh). Its
# kept seeds are the files of corpus/ beside its CMakeLists.txt; the tree's
# fuzzers.txt lists every target with its program and that folder
# (fuzz/CMakeLists.txt), so tools/fuzz.sh runs what the build defines.
function(psx_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT PSX_FUZZ)
    return()
  endif()
  psx_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY PSX_FUZZERS ${name})
  set_property(GLOBAL APPEND PROPERTY PSX_FUZZER_LINES
               "${name}\t$<TARGET_FILE:${name}>\t${CMAKE_CURRENT_SOURCE_DIR}/corpus")
endfunction()

# The CPU workload of the benchmarks and the code generator's tests.
set(PSX_CPULOOP_SRC "${CMAKE_SOURCE_DIR}/bench/workload/cpuloop.c")
# Start-up for guest programs that export run(n).
set(PSX_GUEST_START_RUN "${CMAKE_SOURCE_DIR}/tests/tools/guest/start_run.S")

include(PsxGuest)
include(PsxCodegen)

# psx_options_last(<dir> <options>): options that come last in the compiles
# of every target below dir, after the target's own (a library's -O2 or
# -O3). They are given to each target alone, never to a folder as well:
# CMake drops the later copy of an option that a target's list holds.
function(psx_options_last dir options)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    psx_options_last(${sub} "${options}")
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(kind ${t} TYPE)
    if(kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${t} PRIVATE ${options})
    endif()
  endforeach()
endfunction()

# psx_programs_need_fakes(<folder>...): every program under the folders is
# built after the test fakes it links last.
function(psx_programs_need_fakes)
  set(roots "")
  foreach(root ${ARGN})
    list(APPEND roots ${CMAKE_SOURCE_DIR}/${root}/)
  endforeach()
  psx_fakes_walk(${CMAKE_SOURCE_DIR} "${roots}")
endfunction()
function(psx_fakes_walk dir roots)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    psx_fakes_walk(${sub} "${roots}")
  endforeach()
  foreach(root ${roots})
    string(FIND "${dir}/" "${root}" at)
    if(at EQUAL 0)
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t ${targets})
        get_target_property(kind ${t} TYPE)
        if(kind STREQUAL "EXECUTABLE")
          add_dependencies(${t} psx_test_fakes)
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
