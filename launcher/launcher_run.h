// The one call through which the game program runs the launcher before
// play, and its two companions.
#pragma once
#include <cstddef>

#include "launcher/launcher_relaunch.h"
#include "psx_menu_provider.h"

// LauncherRunResult.
enum { kLauncherPlay = 0, kLauncherClosed = 1, kLauncherNoWindow = 2, kLauncherRelaunch = 3, kLauncherHandoff = 4 };

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCGameInfo* game_info, const char* ignored, const char* start_media,
                               char* out_media, size_t out_size);
// Writes "<record>.status" for whoever started a netplay launch.
void handoff_status(const char* record_path, int ok, const char* reason);
// launcher-window.ini: the remembered size (0 where a dimension is unset).
// False when what stands at path could not be read (a folder, a FIFO, no
// permission): the size at close is then not written over it.
bool launcher_window_ini_read(const char* path, int* width, int* height);
