// The display aspect and the widescreen projection handed to the GTE and
// the GPU's widescreen unit (emulation thread).
#pragma once
#include <cstdint>
#include <string>

extern uint8_t g_ws_adaptive_view;
extern uint32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int g_ws_engaged;

// Recomputes the projection mode and aspect and hands them over when they
// changed; called after every change and by the frame body every frame.
void refresh_widescreen_projection();
// The adaptive view's aspect for a window of w x h points: 4:3 up to that
// shape; wider windows take their own reduced shape, or the maximum when
// one is set (both terms positive) and the window reaches it.
void ws_adaptive_aspect(int w, int h, uint32_t max_num, uint32_t max_den, uint32_t* num, uint32_t* den);
// The frame body's step: with the adaptive view on, the display aspect
// follows the window's shape; then the boot hold and the projection.
void ws_window_aspect_upkeep();
// Ends the boot 4:3 hold once the game has started.
void ws_release_boot_hold();
// Gives the OpenGL renderer the display aspect when it changed (again: in
// any case, as for a new context).
void ws_tell_renderer_aspect(bool again);
// Accepts num:den for a display aspect: terms 1..99, from 4:3 up to 32:9.
bool ws_aspect_acceptable(long num, long den);
// Why a wide aspect cannot be shown when nothing tells the game's scenes
// from its 2D screens (gpu_ws_game_scenes_known is 0), with what to do.
std::string ws_scenes_unknown_reason();

extern "C" {
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
}
