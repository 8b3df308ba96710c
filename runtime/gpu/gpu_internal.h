// GPU core state shared by the core's units (emulation thread only).
#pragma once
#include <cstdint>

#include "psx_gpu.h"

namespace gpu {

struct Regs {
    // drawing environment
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
    uint32_t set_mask_bit, check_mask_bit;
    uint32_t interlace_field, reverse_flag;
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    // display
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled;
    uint32_t irq1_flag, dma_direction, lcf;
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t gpuread_latch;
    // GP0 stream
    uint32_t gp0_state;
    uint32_t gp0_cmd_buf[16];
    uint32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    uint32_t polyline_semi_trans;
    uint32_t polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    uint32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    // 24-bit presentation
    int32_t d24_upload_x1, d24_present_hold, d24_present_skip, d24_prev_disp_h;
};

extern Regs r;
// Changes whenever the display registers may have changed (every GP1 write,
// reset, snapshot and checkpoint restores): what is worked out from them is
// kept until it moves.
extern uint32_t display_serial;
inline void display_changed() { ++display_serial; }
extern uint16_t vram[1024 * 512];
extern uint16_t vram_write_pixels[1024 * 512];

// counters
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern uint32_t gpustat_poll_count;

// per-frame statistics and split-screen trace
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;
struct SplitTrace {
    uint8_t left, right;
    uint16_t w, h;
};
extern SplitTrace split_trace_this;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;

// wide frame-buffer bases (GP1 05h)
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// colour model
extern int s_screen_kind_cfg;
extern int s_screen_lut_init;

inline uint16_t colour15(uint32_t c) {
    return uint16_t(((c & 0xFF) >> 3) | (((c >> 8) & 0xFF) >> 3) << 5 | (((c >> 16) & 0xFF) >> 3) << 10);
}

void gp0_execute_command();
void gp0_dispatch_command(int opcode);
void gp0_commit_cpu_to_vram();
void decode_vertex(uint32_t word, int* x, int* y);
// A rectangle outside the drawing area (widened by the native-wide margin).
bool gpu_rect_culled(int X, int Y, int W, int H);
void split_trace_note_draw_area();
int gpu_triangle_rejected(const int* xs, const int* ys, int a, int b);
int draw_area_out_bbox(const int* xs, const int* ys, int n);
void reset_polyline_and_env();

// Transfer histories (diagnostics).
void history_open_a0(int x, int y, int w, int h);
void history_a0_word(uint32_t word);
void history_close_a0();
void history_open_c0(int x, int y, int w, int h);
void history_c0_word(uint32_t word, bool ended);
// A machine start forgets the previous boot's transfers.
void history_reset();

}  // namespace gpu
