// The PAL program's code generation host configuration.
#include "codegen_host/codegen_host.h"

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
    "Uses your legal disc with the local generator to translate the game's code, then builds the game module into "
    "build-release/.",
    "Uses your legal disc with the local generator to translate the game's code, then quits and builds the game "
    "module with a helper. Afterward the game relaunches and runs the translated code.",
    "Uses your legal disc with the local generator to translate the game's code. Build the game module into "
    "build-release/, then relaunch.",
}};
