# Every guest source (a test's guest program or ROM, the BIOS) is compiled
# with the compiler's own list of the files it included (a depfile), so that
# a changed header rebuilds the guest: Ninja ignores IMPLICIT_DEPENDS, a list
# kept by hand misses the next include, and a guest left stale would test
# yesterday's code. Reads the generated build file. Given: NINJA_FILE (the
# build's build.ninja) and GUEST_CC (the guest compiler's path).
file(READ "${NINJA_FILE}" text)
# One entry per build statement: a statement is the "build" line and its
# indented variables.
string(REPLACE ";" "<semi>" text "${text}")
string(REGEX REPLACE "\nbuild " "\n;build " text "${text}")
set(compiles 0)
set(failures "")
foreach(statement IN LISTS text)
  if(NOT statement MATCHES "^build ([^ :|]+)")
    continue()
  endif()
  set(output "${CMAKE_MATCH_1}")
  string(FIND "${statement}" "${GUEST_CC} " at)
  if(at LESS 0 OR NOT statement MATCHES " -c [^ ]+\\.[cSs] ")
    continue()
  endif()
  math(EXPR compiles "${compiles} + 1")
  if(NOT statement MATCHES "\n  depfile = ")
    string(APPEND failures "  ${output}\n")
  endif()
endforeach()
if(compiles EQUAL 0)
  message(FATAL_ERROR "no guest compile found in ${NINJA_FILE} (compiler ${GUEST_CC})")
endif()
if(failures)
  message(FATAL_ERROR "guest objects compiled without a list of the headers they read "
                      "(a changed header would not rebuild them):\n${failures}")
endif()
message(STATUS "${compiles} guest compiles, each with its depfile")
