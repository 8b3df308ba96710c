// The least behaviour of the pause stack and the in-game menus for the frame
// body until their owners land (weak, so the owners' definitions win).
#include "host/frame_peers.h"

__attribute__((weak)) int psx_host_pause_depth() { return 0; }
__attribute__((weak)) void host_pause_service() {}
__attribute__((weak)) void host_pause_loop() {}
__attribute__((weak)) int psx_runtime_menu_is_open() { return 0; }
__attribute__((weak)) void runtime_menu_host_loop() {}
__attribute__((weak)) void savestate_menu_host_pause_loop() {}
__attribute__((weak)) void rewind_host_pause_loop() {}
