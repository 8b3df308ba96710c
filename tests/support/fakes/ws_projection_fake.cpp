// The host's widescreen projection (host/ws_projection.cpp): native wide off, aspect refused.
#include "host/ws_projection.h"

extern "C" {
void psx_ws_set_native_wide(int) {}
int psx_ws_get_native_wide(void) { return 0; }
int psx_debug_display_aspect(unsigned, unsigned, int) { return 0; }
}
