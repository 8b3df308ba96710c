// What the input code calls in other parts of the host: the on-screen
// display, the window and video settings, the menus, rewind and savestates,
// the self-check and the shutdown path. The game window defines them; test
// programs without it link fakes of their own.
#pragma once
#include <cstdint>

#include "platform/notice_text.h"

struct SDL_Window;
struct HostInputEvent;

struct HostWindowFullscreen;  // the window's fullscreen state, owned by the window code

extern SDL_Window* sdl_window;
extern HostWindowFullscreen s_window_fullscreen;
extern uint8_t g_manual_turbo_latched;
extern uint8_t g_fast_forward_toggle_mode;
extern int g_fullscreen;  // configured fullscreen mode: 0 windowed, 1 borderless, 2 exclusive
extern uint8_t g_video_scanlines;
extern float g_video_scanline_strength;

// On-screen display and volume.
void host_osd_show(const psx::NoticeText& text, int ms);
void host_osd_set_status(const char* text);
int host_volume_adjust(int delta);  // the new volume
// The FPS readout (frame diagnostics): its switch, -1 until read, and the
// flip that also clears its timing stamps and puts the window title back.
extern int s_fps_telemetry_enabled;
void fps_readout_toggle();
// Window and video.
int psx_window_fullscreen_set(SDL_Window* window, HostWindowFullscreen* state, int mode);  // 0 on success
void apply_present_cadence();
void log_present_cadence();
void psx_video_set_scanlines(int on, float strength);
// The window was exposed or resized (by anyone): its picture is drawn again.
void present_window_exposed();
double manual_fast_forward_multiplier();  // -1 for "max"
// Menus, disc tray, rewind and the savestate menu.
bool psx_runtime_menu_open();  // true when the menu opened
int psx_runtime_menu_is_open();
int psx_disc_tray_cycle(int disc, int origin);  // 0 when done (disc 0: reinsert)
bool psx_host_input_sink_dispatch(const HostInputEvent& event);
int psx_host_ui_capture_active();
void netplay_soft_exit(const char* origin);
void shutdown_runtime();
// Ends the program from inside the frame loop (exit trace, ordered shutdown).
[[noreturn]] void host_quit_from_frame(const char* origin);

// Rewind, the savestate menu, the self-check and netplay (runtime/savestate).
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
