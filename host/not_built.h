// Entry points of subsystems these programs do not carry yet (the launcher
// window).
// Each answers as "not built" so that start-up runs its real order and the
// wiring is finished when the subsystem lands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_bios_module.h"
#include "psx_dispatch.h"
#include "psx_menu_provider.h"


// Launcher window: 2 means it could not be opened, 3 that it ended with
// play-and-relaunch. It reads the game-information record below, which
// start-up fills (and the code generation host completes) before it opens.
int recomp_launcher_run_window(const char* title);
extern RecompLauncherCGameInfo g_launcher_game_info;

