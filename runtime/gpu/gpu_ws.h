// Widescreen hooks that the GPU core calls at fixed points of each command.
// The widescreen machinery is a later subsystem; until it lands these answer
// "widescreen off" (gpu_ws_off.cpp).
#pragma once
#include <cstdint>

extern "C" {
int psx_ws_prim_in_backdrop(void);
int psx_ws_prim_is_tagged(void);
}

int ws_native_wide_active();           // native-wide mode and not shown at native 4:3
int ws_squeeze_active();               // a squeeze ratio is in force
int ws_extended_x_active();            // the extended-x rule applies to the current packet
int draw_area_wide_x_margin();         // extra columns per side drawable in native-wide mode
int ws_view_packet_shift();            // view value u of the current packet
int ws_disp_w();                       // visible width used by the full-screen tests
void gpu_ws_command_prologue(uint32_t w0);  // per-command bookkeeping before decoding
void gpu_ws_reset_frame_state();       // scene latch, stamps and per-frame tag tables
void ws_nw_sync_target();
void ws_auto_ui_transform_part(int* xs, int* ys, int n);
void ws_auto_ui_transform_quad(int* xs, int* ys);
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);
void ws_nw_hud_shift_vertices(int* xs, int n);
int ws_nw_hud_shift(int x, int w);
void ws_screen_transform_quad(int* xs);
void ws_nw_backdrop_stretch_quad(int* xs, int* ys);
int ws_nw_radial_mask_transform(int* xs, int* ys);
int ws_tagged_anchor(int* anchor);
void ws_squeeze_ratio(int* num, int* den);  // x scale about an anchor (1/1 when none)
int ws_axis_aligned_quad(const int* xs, const int* ys);
void ws_expand_fullscreen_rect(int* x, int y, int* w, int h);
int ws_sprt_fixed_transform(int* x, int* y, int size, int* h);
int ws_clear_reveal_active();          // native-wide with the clear-reveal switch on
