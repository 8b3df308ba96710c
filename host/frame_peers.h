// What the frame body calls of input, hotkeys, the pause stack and the
// in-game menus. Input and hotkeys are the input code's (host/input), the
// pause stack, the menus, the savestate menu and the rewind browser
// host/menu's.
#pragma once
#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/input_peers.h"
#include "host/input/pad_ext.h"

// Pause stack and blocking loops.
int psx_host_pause_depth();
void host_pause_service();
void host_pause_loop();
int psx_runtime_menu_is_open();
void runtime_menu_host_loop();
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();
