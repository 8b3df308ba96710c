// What outlives a launcher run: the program a finished rebuild wants
// started, and whether closing the launcher window also shuts SDL down.
#pragma once
#include <cstddef>

// Copies the recorded relaunch program; 0 when none was recorded.
int recomp_launcher_relaunch_exe(char* buffer, size_t size);
// Null or empty forgets it.
void launcher_record_relaunch_exe(const char* path);
// With a non-zero argument, closing the launcher leaves SDL running.
void recomp_launcher_set_preserve_sdl(int preserve);
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_quit_sdl();
