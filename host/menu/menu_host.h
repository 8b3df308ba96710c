// The in-game menu host: attaches a menu provider (a mod's, else the
// built-in one), hands it the host table, and keeps the post box of the
// requests it records until the pause service applies them.
#pragma once
#include <cstddef>

#include "psx_menu_provider.h"

// Attaches the provider once the window, renderer and input exist.
void recomp_overlay_setup(const char* argv0);
// Detaches it (a game that returns to the lobby).
void recomp_overlay_teardown();
void mh_refresh_snapshot();
int psx_debug_menu_host_json(char* buf, size_t size);
int mh_request_exit(int how);
// The attached provider is the built-in one drawn without OpenGL (its menu
// then comes with the host menu image).
bool menu_host_software_overlay();
// The program's own arguments, for a relaunch.
void psx_menu_set_main_args(int argc, char** argv);
