// The least behaviour of the savestate menu's and the rewind browser's pause
// loops for the frame body until savestates land (weak, so the owners'
// definitions win).
#include "host/frame_peers.h"

__attribute__((weak)) void savestate_menu_host_pause_loop() {}
__attribute__((weak)) void rewind_host_pause_loop() {}
