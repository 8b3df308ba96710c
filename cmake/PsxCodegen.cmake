# Optimisation of the translated guest units. Release builds want -O3; a
# developer who rebuilds the BIOS often can set -O1 (the big BIOS unit takes
# minutes at -O3).
set(PSX_GENERATED_OPT "-O3" CACHE STRING "Optimisation flag for translated guest code")
# The translated BIOS is several megabytes of code: at -O3 with debug
# information it alone took over twenty minutes to compile. Games spend
# little time in it, so it is built at -O1 unless a build asks for more.
set(PSX_GENERATED_BIOS_OPT "-O1" CACHE STRING "Optimisation flag for the translated BIOS")
# The BIOS tests' guest programs only call the BIOS (the shipped library,
# at its own level), whose answers are what those tests check: their
# translations are test code and compile without optimisation.
set(PSX_GENERATED_BIOS_TEST_OPT "-O0")
# The code generator's tests compile each guest's functions and its tail
# (and every kind of code: units, cut tails, alias bodies, loop copies,
# widescreen sites, every instruction) at the game's level at least once.
# The further translations of a guest whose code that already covers only
# place it otherwise (units, files, a tail cut into pieces), which their
# tests check by running it: those compile without optimisation.
set(PSX_GENERATED_PLACEMENT_TEST_OPT "-O0")
# A translated file must compile without a single warning under either
# compiler: gcc leaves a C++ file's unused constants unreported unless asked
# (clang reports them under -Wall and knows no level), so gcc is asked here,
# for the file's own definitions (=1), as clang reports them.
set(PSX_GENERATED_WARNINGS -Werror "$<$<CXX_COMPILER_ID:GNU>:-Wunused-const-variable=1>")
# Translated game units carry no debug information; -g gives per-line costs
# of the generated code in a profile (cg_annotate on the generated file).
set(PSX_GENERATED_DEBUG "-g0" CACHE STRING "Debug information flag for translated game code")

# Translated units reference the runtime's globals and functions. Were those
# references hidden, the program's copies of the symbols would be hidden as
# well, and a game module built on the player's machine (which links against
# the program) could not find them. Position-dependent executable code
# (-fPIE) still reaches them directly, without the global offset table.
function(psx_generated_visibility name)
  target_compile_definitions(${name} PRIVATE PSX_CODEGEN_DEFAULT_VISIBILITY)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
endfunction()

# psx_generated_game(<name> GUEST <guest_program> | EXE <file> [NAMESPACE <ns>]
#                    [TABLES_NAME <fn>] [UNITS <n> [TAIL_UNITS <m>]]
#                    [REFERENCE <tables files...>] [OPT <flag>] [GAME_TOML <file>]
#                    [OPTIONS <generator options...>])
# Runs psx_codegen over a guest program built by psx_guest_program (in the
# same folder) and compiles the generated functions and game tables into the
# static library <name>. UNITS spreads the functions over n units and the
# tail into one more; TAIL_UNITS cuts the tail into m functions, each a unit
# of its own; UNIT_FILES writes each of the n units as that many files. REFERENCE takes the units, tail and text from the
# first reference tables file that describes the executable instead (UNITS
# must name its unit count) and fails the build when the translated tables
# differ from it. EXE names an executable built elsewhere (no ELF beside
# it). OPT replaces PSX_GENERATED_OPT for these units. GAME_TOML names the
# game configuration whose widescreen sites the code calls the runtime at.
# The generated sources are build outputs.
function(psx_generated_game name)
  cmake_parse_arguments(A "" "GUEST;EXE;NAMESPACE;TABLES_NAME;UNITS;TAIL_UNITS;UNIT_FILES;OPT;GAME_TOML" "OPTIONS;REFERENCE"
                        ${ARGN})
  if(NOT A_OPT)
    set(A_OPT ${PSX_GENERATED_OPT})
  endif()
  if(A_EXE)
    set(exe ${A_EXE})
  else()
    set(exe ${PSX_GUEST_${A_GUEST}_EXE})
    if(NOT exe)
      message(FATAL_ERROR "psx_generated_game(${name}): no guest program ${A_GUEST} in this folder")
    endif()
    string(REGEX REPLACE "\\.exe$" ".elf" elf ${exe})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.gen)
  set(outs ${dir}/${name}_functions.cpp ${dir}/${name}_dispatch.cpp)
  set(args --exe ${exe} --out-dir ${dir} --stem ${name})
  if(NOT A_EXE)
    list(APPEND args --elf ${elf})
  endif()
  if(A_UNITS)
    set(outs ${dir}/${name}_tail.cpp ${dir}/${name}_dispatch.cpp)
    foreach(k RANGE 1 ${A_UNITS})
      list(APPEND outs ${dir}/${name}_unit${k}.cpp)
    endforeach()
    if(A_UNIT_FILES)
      foreach(k RANGE 1 ${A_UNITS})
        foreach(f RANGE 2 ${A_UNIT_FILES})
          list(APPEND outs ${dir}/${name}_unit${k}_${f}.cpp)
        endforeach()
      endforeach()
      list(APPEND args --unit-files ${A_UNIT_FILES})
    endif()
    if(A_TAIL_UNITS)
      foreach(k RANGE 2 ${A_TAIL_UNITS})
        list(APPEND outs ${dir}/${name}_tail${k}.cpp)
      endforeach()
      list(APPEND args --tail-units ${A_TAIL_UNITS})
    endif()
    if(A_REFERENCE)
      foreach(r ${A_REFERENCE})
        list(APPEND args --check-tables ${r})
      endforeach()
    else()
      list(APPEND args --units ${A_UNITS})
    endif()
  endif()
  if(A_NAMESPACE)
    list(APPEND args --namespace ${A_NAMESPACE})
  endif()
  if(A_TABLES_NAME)
    list(APPEND args --tables-name ${A_TABLES_NAME})
  endif()
  if(A_GAME_TOML)
    list(APPEND args --game-toml ${A_GAME_TOML})
  endif()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND psx_codegen ${args} ${A_OPTIONS}
    DEPENDS ${exe} ${A_GUEST} psx_codegen ${A_REFERENCE} ${A_GAME_TOML}
    COMMENT "Generating host code for ${A_GUEST}${A_EXE}"
    VERBATIM)
  psx_library(${name} SOURCES ${outs} DEPS psx_exec)
  # The program it translates, for other folders that run it through this
  # library.
  set_target_properties(${name} PROPERTIES PSX_GUEST_EXE ${exe})
  # A generated unit must compile without a single warning.
  # -ftracer copies a block where ways meet into the hot way that reaches
  # it, so that what is known on that way (the load-delay state, the cycle
  # charge of a multiply's stall) folds there: the translated loops run
  # fewer instructions, and the units take no longer to compile.
  target_compile_options(${name} PRIVATE ${PSX_GENERATED_WARNINGS} ${A_OPT} -ftracer ${PSX_GENERATED_DEBUG})
  psx_generated_visibility(${name})
  # Translated guest code reads no outside input, and instrumenting its huge
  # units costs many minutes per sanitizer or fuzzing build: the runtime
  # around it stays instrumented.
  if(PSX_SANITIZE OR PSX_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# psx_generated_bios(<name> ROM <image> ENTRIES <list> [PREFIX <prefix>]
#                    [FILES <n>] [DEPENDS <targets...>] [OPTIONS <generator options...>])
# Translates the listed entries of a BIOS ROM image (run at 0xBFC00000) into
# the static library <name>: functions, resume stubs, the dispatch table and
# the backend descriptor <prefix>_psx_bios_backend. FILES writes the
# functions as that many files of about equal size, compiled side by side.
function(psx_generated_bios name)
  cmake_parse_arguments(A "" "ROM;ENTRIES;PREFIX;FILES" "DEPENDS;OPTIONS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.gen)
  set(outs ${dir}/${name}_functions.cpp ${dir}/${name}_dispatch.cpp)
  set(args --rom ${A_ROM} --entries ${A_ENTRIES} --out-dir ${dir} --stem ${name})
  if(A_FILES)
    foreach(k RANGE 2 ${A_FILES})
      list(APPEND outs ${dir}/${name}_functions_${k}.cpp)
    endforeach()
    list(APPEND args --function-files ${A_FILES})
  endif()
  if(A_PREFIX)
    list(APPEND args --bios-prefix ${A_PREFIX})
  endif()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND psx_codegen ${args} ${A_OPTIONS}
    DEPENDS ${A_ROM} ${A_ENTRIES} ${A_DEPENDS} psx_codegen
    COMMENT "Generating host code for the ROM ${A_ROM}"
    VERBATIM)
  psx_library(${name} SOURCES ${outs} DEPS psx_exec)
  target_compile_options(${name} PRIVATE ${PSX_GENERATED_WARNINGS} ${PSX_GENERATED_BIOS_OPT} -g0)
  psx_generated_visibility(${name})
  # Translated guest code reads no outside input, and instrumenting its huge
  # units costs many minutes per sanitizer or fuzzing build: the runtime
  # around it stays instrumented.
  if(PSX_SANITIZE OR PSX_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
