// The in-game menu host's report (host/menu/menu_host.cpp): untouched.
#include <cstddef>

#include "host/menu/menu_host.h"

int psx_debug_menu_host_json(char*, size_t) { return 0; }
