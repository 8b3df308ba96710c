// Neighbours of the GTE outside the GPU that do not exist yet: no netplay,
// no overlay shadow diff, no host frame counter.
#include "psx_gte_links.h"

extern "C" {

int psx_netplay_active(void) { return 0; }
int psx_overlay_shadow_diff_active(void) { return 0; }
uint32_t gte_host_frame_count(void) { return 0; }

}  // extern "C"
