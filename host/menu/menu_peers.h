// What the pause loops, the menu host and the disc tray call in other parts
// of the host (window, presentation, input, video settings, savestates,
// watchdog). Their owners define them in the game programs; the menu tests,
// which link the menus without the game window, get fakes of their own.
#pragma once
#include <cstdint>

#include "psx_menu_provider.h"
#include "psx_starvation.h"

struct SDL_Window;

// Events: drains pending host events (quit, hotkeys, the input sink).
bool drain_host_events();
// Presentation: forget pacing and smoothing after a pause; re-present the
// last image while paused.
void present_session_reset();
void host_present_hold_last();
// After a state load: drop presentation state that no longer matches the
// guest (pacing, smoothing, the 24-bit cutover, the renderers' VRAM copy);
// force = present the next frame even while the display stays disabled.
void present_after_state_load(int force);
// Input: the guard that keeps the button that closed a menu from the game.
void savestate_input_guard_arm(uint32_t min_ms, uint32_t max_ms);
void psx_local_mouse_reset();
// After a state load: presses made before it are forgotten.
void pad_after_state_load();
void load_input_config(const char* argv0);
// Dynamic resolution holds its controllers off for a while after a pause.
void dynres_set_pending_hold(double seconds);
// Video settings of the running game.
void psx_video_current(PsxHostVideoSettings* out);
unsigned psx_video_apply_live(const PsxHostVideoSettings* req);
void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed);
unsigned psx_host_video_live_changes(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b);
unsigned psx_host_video_restart_bits(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b);
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings& applied, const PsxHostVideoSettings& requested,
                                             int live_ok);
// Savestates and rewind: a disc change drops history that no longer fits.
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_freeze.h"
// Frame number for logs.
uint64_t host_frame_number();
// Window and the OpenGL path for the menu provider.
SDL_Window* host_menu_window();
void* host_menu_gl_context();
int host_menu_gl_active();
// Leaving the game.
void shutdown_runtime();
#include "exec/scheduler.h"  // psx_request_return_to_lobby
extern unsigned char g_netplay_from_lobby;
void netplay_soft_exit(const char* origin);
