# Writes the header that names the commit a build was made from:
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> [-DCOMMIT=<text>] -P BuildCommit.cmake
# COMMIT (the PSX_BUILD_COMMIT cache value) wins; otherwise `git describe`
# of the checkout, marked "-dirty" when files differ from it; "unknown" when
# there is no git or no repository (a source archive). The header is only
# rewritten when the text changes, so an unchanged commit rebuilds nothing.
set(commit "${COMMIT}")
if(commit STREQUAL "")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    # Only the checkout's own repository counts: a source archive unpacked
    # inside some other repository is not that repository's commit.
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" here)
    endif()
    if(NOT failed AND top STREQUAL here)
      execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} describe --always --dirty --abbrev=10
                      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(commit "")
      endif()
    endif()
  endif()
endif()
if(commit STREQUAL "")
  set(commit "unknown")
endif()
string(REPLACE "\\" "\\\\" commit "${commit}")
string(REPLACE "\"" "\\\"" commit "${commit}")
set(text "// Written by cmake/BuildCommit.cmake at build time.\n#pragma once\n#define PSX_BUILD_COMMIT \"${commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
