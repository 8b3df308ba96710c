// Software rasteriser: draws the console's primitives into the CPU copy of
// VRAM, its high-resolution shadow and the current native-wide surface.
// Serves one thread at a time (emulation thread or the OpenGL render thread).
#pragma once
#include <cstdint>

#include "gpu_sw/sw_blend.h"

// Drawing threads: primitives are drawn by n threads, each into its own rows,
// with the pixels one thread would draw: the calling thread and n - 1 workers
// that it queues primitives for; 1 draws on the calling thread alone. 0 picks
// the default: the cores the process may run on minus one, at most 8.
void sw_renderer_set_threads(int n);
// Waits until every queued primitive is drawn. Every operation below that
// reads or moves VRAM, the shadow or a wide surface outside a primitive does
// this first; code that writes the VRAM array directly, or hands it to code
// that may, must call it.
void sw_renderer_finish();
// The same wait, leaving the current wide surface's rows that take their
// displayed pixels from the reference picture as they are (the wide
// read-out reads them there): enough for code that only reads the VRAM
// array.
void sw_renderer_wait();

// State, scale and the one-shot triangle data.
void sw_renderer_init(uint16_t* vram);
void sw_renderer_rebind_vram(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
int sw_set_texture_filter(int mode);
int sw_texture_filter();
void sw_set_faithful_authority(int on);
int sw_faithful_authority();
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
int sw_perspective_triangle_count();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

// VRAM word movers (never clipped by the drawing area; coordinates wrap).
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

// Primitives (absolute VRAM coordinates; drawing offset already applied).
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// Per-pixel helpers, exposed for tests of the console's rules.
uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y);

// Native-wide surfaces and display read-out.
void sw_wide_configure(int width, int offset);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void* sw_wide_set_target(int key);
void sw_wide_disable_target();
void sw_wide_clear(int key, int y, int h, uint16_t colour);
// sw_fill_rect(x, y, w, h, colour), then sw_wide_clear(x, y, h, colour): the
// wide rows the clear overwrites are not first copied from the reference,
// nor the reference rows under the fill read back to find them of the
// colour.
void sw_fill_rect_wide(int x, int y, int w, int h, uint16_t colour);
void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides);
void sw_wide_feedback_rect(int src_key, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi_mode);
int sw_render_wide_display(uint32_t* out, int pitch, int key, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key);
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);


// Backdrop stretch switches read by the wide target (debug commands set them).
extern "C" {
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;
}
