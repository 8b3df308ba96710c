// The PAL program's code generation host configuration.
#include "codegen_host/codegen_host.h"

// Gives the host its project-specific strings as one positional list, so an entry added, dropped
// or moved shifts the meaning of those after it. The dispatch source named here also decides the
// stem of the generated units, the module and the reference tables.
const CodegenHostConfig kCodegenConfig = {{
    "Marrowgate",
    "MARROWGATERECOMP_PROJECT_ROOT",
    "MARROWGATERECOMP_BUILD_DIR",
    "MARROWGATERECOMP_FORCE_SETUP",
    "tools/psx_codegen",
    "game.toml",
    "game.toml",
    "generated/SLES_099.17_dispatch.cpp",
    "build-release",
    "psx-runtime",
    "Marrowgate_Recompiled",
    "Reads the game's code from the disc chosen above, translates it for this computer and builds the game "
    "(several minutes, once).",
    "Reads the game's code from the disc chosen above and translates it for this computer. Then the launcher closes, "
    "builds the game (several minutes, once) and opens again by itself.",
    "Reads the game's code from the disc chosen above and translates it for this computer. Build the game "
    "afterwards, then start it again.",
}};
