// What the input code calls of the game window and the frame loop, for
// programs that link the input code without them (the input and menu
// tests): the least behaviour.
#include "host/input/input_peers.h"

#include <cstdlib>

#include "host/sdl/sdl_host.h"

SDL_Window* sdl_window = nullptr;
HostWindowFullscreen s_window_fullscreen;
int g_fullscreen = 0;
uint8_t g_manual_turbo_latched = 0;
uint8_t g_fast_forward_toggle_mode = 0;
uint8_t g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;

// Without an on-screen display the messages go to the log.
int s_fps_telemetry_enabled = -1;
void fps_readout_toggle() {
    if (s_fps_telemetry_enabled < 0) {
        const char* v = std::getenv("PSX_FPS_TELEMETRY");
        s_fps_telemetry_enabled = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
}
int psx_window_fullscreen_set(SDL_Window*, HostWindowFullscreen*, int) { return -1; }
void apply_present_cadence() {}
void log_present_cadence() {}
void psx_video_set_scanlines(int on, float) { g_video_scanlines = on ? 1 : 0; }
void present_window_exposed() {}
double manual_fast_forward_multiplier() { return 4.0; }
