// The host's overlay draw hooks (host/menu/overlay_hooks.cpp): nothing drawn.
#include "host/menu/overlay_hooks.h"

void psx_host_overlay_draw(int, int) {}
void psx_host_hud_draw(int, int) {}
