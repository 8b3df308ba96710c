// The host setters for mods whose owners (draw distance, mod immediates)
// the game programs do not carry yet. Weak, so each owner's own definition
// replaces them when it lands.
#include "host/gl_peer.h"
#include "host/live_video.h"
#include "host/video_setters.h"
#include "gpu/gpu_ws.h"

extern "C" {
__attribute__((weak)) void psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count) {}
__attribute__((weak)) void psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count) {}
}
