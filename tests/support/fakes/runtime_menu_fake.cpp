// The fallback menu's picture (host/menu/runtime_menu.cpp): none.
#include "host/menu/disc_tray.h"

int psx_host_menu_overlay_image(const uint32_t**, int*, int*) { return 0; }
