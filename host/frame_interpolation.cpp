/*
 * Registers frame interpolation as a picture setting during static initialization, and passes the
 * current globals to the OpenGL renderer whenever the apply function runs; it keeps no copy, so a
 * global changed later needs another call.
 */
#include "host/frame_interpolation.h"

#include <cstdio>

#include "host/frame_state.h"
#include "host/gl_peer.h"
#include "host/host_session.h"
#include "host/mod_setters.h"
#include "host/present_cadence.h"
#include "host/present_settings.h"
#include "host/video_config.h"

namespace {

// Frames blended in time at the display's rate: the OpenGL renderer's.
const PsxPictureWay kInterpolationWays[] = {
    {"env", "PSX_FRAME_INTERPOLATION", "1"},
    {"env", "PSX_FRAME_INTERPOLATION_FPS", "240", "PSX_FRAME_INTERPOLATION=1"},
};
// The 2 is the length of kInterpolationWays and must change with it.
PsxPictureSetting s_interpolation{"frame_interpolation", "Frame interpolation", kInterpolationWays, 2,
                                  "frame interpolation (PSX_FRAME_INTERPOLATION) is drawn by the OpenGL renderer "
                                  "only; the software renderer shows each frame as the game drew it",
                                  nullptr, [] { return g_frame_interpolation != 0; },
                                  "its frames between the game's own are blends at the display's rate: how many of "
                                  "a window's reads catch one depends on the machine's speed (a game at the "
                                  "display's rate shows its own frames); the screen-colour model's row with it "
                                  "shows its frames are the game's picture"};
// The bool exists for its initializer's side effect; s_interpolation is defined above it so that
// it is constructed first.
[[maybe_unused]] const bool s_listed = psx_picture_setting_register(&s_interpolation);

}  // namespace

void host_apply_frame_interpolation() {
    // A call made before OpenGL is active does nothing and is not remembered.
    if (!g_gl_active) return;
    // A 20 ms period gives 50 Hz; zero or less falls back to NTSC's 59.94, which also avoids
    // dividing by zero.
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 59.94;
    // The blend and the source are what a mod chose (linear, every VBlank
    // unless one did).
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, double(g_frame_interpolation_fps),
                                  guest_hz, g_frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    std::fflush(stdout);
}
