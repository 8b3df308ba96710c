// The least behaviour of the input code's peers for programs that link the
// input code without the game window (the input tests); weak, so that in
// the game programs the window's own definitions win.
#include "host/input/input_peers.h"

#include <cstdio>
#include <cstdlib>

#include "psx_fatal.h"

#define PSX_WEAK __attribute__((weak))

PSX_WEAK SDL_Window* sdl_window = nullptr;
PSX_WEAK int g_fullscreen = 0;
PSX_WEAK uint8_t g_manual_turbo_latched = 0;
PSX_WEAK uint8_t g_fast_forward_toggle_mode = 0;
PSX_WEAK uint8_t g_video_scanlines = 0;
PSX_WEAK float g_video_scanline_strength = 0.5f;

// Without an on-screen display the messages go to the log.
PSX_WEAK int s_fps_telemetry_enabled = -1;
PSX_WEAK void fps_readout_toggle() {
    if (s_fps_telemetry_enabled < 0) {
        const char* v = std::getenv("PSX_FPS_TELEMETRY");
        s_fps_telemetry_enabled = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
}
PSX_WEAK int psx_window_fullscreen_set(SDL_Window*, HostWindowFullscreen*, int) { return -1; }
PSX_WEAK void apply_present_cadence() {}
PSX_WEAK void log_present_cadence() {}
PSX_WEAK void psx_video_set_scanlines(int on, float) { g_video_scanlines = on ? 1 : 0; }
PSX_WEAK double manual_fast_forward_multiplier() { return 4.0; }
PSX_WEAK void shutdown_runtime() {}
PSX_WEAK void host_quit_from_frame(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    std::exit(0);
}
// Netplay never runs in these programs.
PSX_WEAK void netplay_soft_exit(const char* origin) { host_quit_from_frame(origin); }
