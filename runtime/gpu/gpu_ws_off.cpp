// Widescreen off: every hook leaves the primitive as the guest sent it.
#include "gpu/gpu_ws.h"

#include "psx_gpu.h"

extern "C" {
int psx_ws_prim_in_backdrop(void) { return 0; }
int psx_ws_prim_is_tagged(void) { return 0; }
}

int ws_native_wide_active() { return 0; }
int ws_squeeze_active() { return 0; }
int ws_extended_x_active() { return 0; }
int draw_area_wide_x_margin() { return 0; }
int ws_view_packet_shift() { return 0; }
int ws_disp_w() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}
void gpu_ws_command_prologue(uint32_t) {}
void gpu_ws_reset_frame_state() {}
void ws_nw_sync_target() {}
void ws_auto_ui_transform_part(int*, int*, int) {}
void ws_auto_ui_transform_quad(int*, int*) {}
int ws_auto_ui_transform_rect(int*, int*, int*, int*) { return 0; }
void ws_nw_hud_shift_vertices(int*, int) {}
int ws_nw_hud_shift(int, int) { return 0; }
void ws_screen_transform_quad(int*) {}
void ws_nw_backdrop_stretch_quad(int*, int*) {}
int ws_nw_radial_mask_transform(int*, int*) { return 0; }
int ws_tagged_anchor(int*) { return 0; }
void ws_squeeze_ratio(int* num, int* den) { *num = 1, *den = 1; }
int ws_axis_aligned_quad(const int*, const int*) { return 0; }
void ws_expand_fullscreen_rect(int*, int, int*, int) {}
int ws_sprt_fixed_transform(int*, int*, int, int*) { return 0; }
int ws_clear_reveal_active() { return 0; }
