#include "host/frame_interpolation.h"

#include <cstdio>

#include "host/frame_state.h"
#include "host/gl_peer.h"
#include "host/host_session.h"
#include "host/mod_setters.h"
#include "host/present_cadence.h"
#include "host/video_config.h"

void host_apply_frame_interpolation() {
    if (!g_gl_active) return;
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 59.94;
    // The blend and the source are what a mod chose (linear, every VBlank
    // unless one did).
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, double(g_frame_interpolation_fps),
                                  guest_hz, g_frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    std::fflush(stdout);
}
