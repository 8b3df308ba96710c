// Entry points of subsystems these programs do not carry yet (the watchdog).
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


// The launcher's game-information record, which start-up fills (and the
// code generation host completes) before the launcher window opens.
extern RecompLauncherCGameInfo g_launcher_game_info;

// Freeze watchdog.
void freeze_heartbeat_start(const char* name);
