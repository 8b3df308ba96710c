// State of the game window and the frame loop that several host units share
// (window, presentation, cadence, live video settings, the frame body).
#pragma once
#include <atomic>
#include <cstdint>

#include "host/gl_peer.h"
#include "host/sdl/sdl_host.h"
#include "psx_netplay.h"

extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern int sdl_texture_width, sdl_texture_height;
// Counts the textures made (and released): a picture uploaded under another
// serial is not in the texture.
extern uint32_t sdl_texture_serial;
extern uint32_t* sdl_pixel_buf;
extern size_t sdl_pixel_buf_capacity;
extern int g_logical_w;
extern int g_gl_active;
extern int g_video_hidpi_window;
extern int g_video_scale_applies;
extern HostWindowFullscreen s_window_fullscreen;
extern int g_fullscreen;  // the chosen fullscreen mode: 0 windowed, 1 borderless, 2 exclusive

// Frame loop.
extern int s_presentation_fast_forward;
extern uint8_t g_manual_turbo_latched;
extern uint8_t s_disabled_frame_presented, s_force_present_after_load;
extern uint64_t g_frame_report_wait_ticks;

// Values start-up fills from the configuration (defined with it).
extern int g_audio_spu_hq, g_auto_skip_fmv, g_turbo_audio_sink_enabled;
// The turbo-audio sink as the configuration chose it (a mod's load
// acceleration may switch the sink on for its session).
extern int g_turbo_audio_sink_config_enabled;
extern int32_t g_hotkey_pad_fast_forward;
extern int g_gl_fbo_present;
extern int g_ws_engaged;

// Quits from inside the frame loop: records the origin, writes the exit
// trace, stops the audio thread and the runtime, releases the window and
// SDL in order, then exits with status 0.
[[noreturn]] void host_quit_from_frame(const char* origin);
