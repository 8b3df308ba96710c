// The mod-facing OpenXR entry points: gating (nothing that would change
// headset content while a render pass runs) and the desktop-mirror setting
// (the native-surface setting is in openxr_native.cpp). They forward to the
// OpenXR layer, which in these programs answers as without a runtime.
#include <cstdlib>
#include <cstring>

#include "psx_cycles.h"
#include "psx_openxr.h"
#include "psx_render_pass.h"

namespace {

// Last stereo pair seen when the frame began, or 0 if there was none. The end call compares
// against it.
uint64_t s_begin_pair = 0;
// -2 means the environment has not been read yet; xr_mirror_parse returns only 0 to 3, so the
// values cannot clash.
int s_mirror = -2;

bool pass_open() { return g_psx_render_pass_active != 0; }

OpenXrStatus status() {
    OpenXrStatus st;
    psx_openxr_stats(&st);
    return st;
}

}  // namespace

extern "C" int psx_mod_openxr_enable(int on) {
    if (pass_open() || status().frame_open) return 0;
    return psx_openxr_enable(on);
}

extern "C" uint64_t psx_mod_openxr_recenter(void) { return psx_openxr_recenter(); }

extern "C" int psx_mod_openxr_quad(double distance, double width, double height) {
    return pass_open() ? 0 : psx_openxr_quad(distance, width, height);
}

extern "C" int psx_mod_openxr_surface(const OpenXrSurface* s) { return pass_open() ? 0 : psx_openxr_surface(s); }

// Refused while the native surface is enabled, and unless the render backend has an unavailable
// callback that returns zero.
extern "C" int psx_mod_openxr_begin(unsigned w, unsigned h, double units) {
    if (psx_mod_openxr_native_state().enabled || pass_open()) return 0;
    if (w < 1 || w > 1024 || h < 1 || h > 512) return 0;
    const RenderPassBackend* b = render_pass_backend();
    if (!b || !b->unavailable || b->unavailable(1)) return 0;
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    s_begin_pair = st.pairs ? st.last_pair_id : 0;
    return psx_openxr_begin(w, h, units);
}

extern "C" int psx_mod_openxr_view(unsigned first, void* second) { return psx_openxr_view(first, second); }

extern "C" int psx_mod_openxr_input(OpenXrInput* io) { return pass_open() ? 0 : psx_openxr_input(io); }

extern "C" int psx_mod_openxr_hands(OpenXrHands* io) { return psx_openxr_hands(io); }

extern "C" int psx_mod_openxr_end(int submit) {
    int meta = 0;
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    // Metadata goes only with a pair made since begin: if begin saw pair 7, an end that still sees
    // 7 sends none, while 8 is sent.
    if (submit && st.pairs && !pass_open() && st.last_pair_id != s_begin_pair) {
        psx_openxr_pair_metadata(st.last_pair_id, st.last_guest_cycle);
        meta = 1;
    }
    // Reached with submit 0 as well, so the layer's end call is made in every case, then without
    // metadata.
    return psx_openxr_end(meta, psx_openxr_copy_eye());
}

// Unset, empty and unrecognised values all mean 1. Only the first character is tested for zero, so
// "0x" also turns the mirror off.
extern "C" int xr_mirror_parse(const char* v) {
    if (!v || !v[0]) return 1;
    if (v[0] == '0') return 0;
    if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
    if (!std::strcmp(v, "right") || !std::strcmp(v, "3") || !std::strcmp(v, "r")) return 3;
    return 1;
}

extern "C" int xr_mirror_mode(void) {
    // Read once and kept, so later changes to the variable have no effect.
    if (s_mirror == -2) s_mirror = xr_mirror_parse(std::getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_mirror;
}

extern "C" int xr_mirror_active(void) { return xr_mirror_mode() != 0 && status().running != 0; }
