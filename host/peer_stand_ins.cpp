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

// The title plugin's requests: none.
__attribute__((weak)) int g_mod_texfilter = -1;
extern "C" {
__attribute__((weak)) void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = PsxHostEnhRequests{};
}
__attribute__((weak)) void psx_host_enh_set_live_applier(void (*)()) {}
__attribute__((weak)) void psx_host_enh_set_resolution_applier(void (*)()) {}
__attribute__((weak)) int psx_mod_internal_resolution_request(void) { return 0; }
}

