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

