// The native surface: the ordinary game picture shown on a virtual screen in
// the headset. A mod sets it; each executed picture marks it pending and the
// renderer hands it to the layer at the end of the picture.
#include <cmath>

#include "psx_cycles.h"
#include "psx_openxr.h"

namespace {
OpenXrNativeSurface s_native{};
}

extern "C" int psx_mod_openxr_native_surface(double distance, double width, double units) {
    OpenXrStatus st;
    psx_openxr_stats(&st);
    if (g_psx_render_pass_active || st.frame_open || !st.compiled) return 0;
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
    if (distance != 0 && (distance < 0.25 || distance > 20 || !(width > 0) || width > 10 || units < 1 ||
                          units > 65536))
        return 0;
    s_native = {distance != 0, 0, distance, width, units};
    return 1;
}

extern "C" OpenXrNativeSurface psx_mod_openxr_native_state(void) { return s_native; }

extern "C" void psx_mod_openxr_native_set_pending(int pending) { s_native.pending = pending && s_native.enabled; }
