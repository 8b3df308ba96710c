/*
 * Keeps two file-level values behind small setters and getters; an empty path stands for nothing
 * recorded, and a path longer than 511 bytes is cut as it is stored.
 */
#include "launcher/launcher_relaunch.h"

#include <cstdio>

namespace {
char g_last_relaunch_exe[512];
int s_quit_sdl = 1;
}  // namespace

int recomp_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
    return 1;
}

void launcher_record_relaunch_exe(const char* path) {
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", path ? path : "");
}

void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit; }
int launcher_platform_quit_sdl() { return s_quit_sdl; }
