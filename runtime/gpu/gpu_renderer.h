// Renderer interface: the GPU core reaches a back end only through these
// gr_ functions and the current GpuBackend table.
#pragma once
#include <cstdint>

// One back end's entry points, so that the same calls can drive the software renderer or OpenGL.
// Much of the drawing state (semi-transparency, mask bits, texture window, modulation, draw area
// and offset) has slots of its own and is not an argument of the draw slots, so it must be in
// place before the primitive it applies to. Slot order matters to a table that is filled by
// position, and slots an initialiser leaves out are null.
struct GpuBackend {
    const char* name;
    // VRAM arrives as a bare pointer without a size, so the array has to cover the PlayStation
    // GPU's full 1024 by 512 pixels of 16 bits. A back end that keeps the pointer needs the array
    // to outlive it.
    void (*init)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*scale)();
    int (*set_texture_filter)(int mode);
    int (*texture_filter)();
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_bit, int check_bit);
    void (*set_texture_window)(uint32_t word);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    // The draw slots take plain int corners and nothing more exact, so this data has to be set
    // ahead of the triangle it describes; valid tells whether the six coordinates count.
    void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    int (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*set_dither)(int mode);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, int clut_x, int clut_y, int texpage);
    // Corner colours are 32-bit here but 16-bit in draw_gouraud_triangle, so values cannot move
    // between the two without conversion. The raw flag comes with the call, whereas for
    // draw_textured_triangle it can only come from set_color_modulation.
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                          uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                          int clut_y, int texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
    // Texture coordinates are given for both ends, so the texture span may differ from w by h;
    // draw_textured_rect gives only where it starts.
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                      int clut_y, int texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    // No gr_ function is declared for this slot, so code that needs the area back has to go
    // through the table.
    void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int offset);
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    void* (*wide_set_target)(int key);
    void (*wide_disable_target)();
    void (*wide_clear)(int key, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int key, int y, int h, uint16_t colour, int sides);
    int (*render_wide_display)(uint32_t* out, int pitch, int key, int y, int h);
    // The caller learns the picture's size only from out_width and out_height, so capacity has to
    // bound what is written to out.
    int (*wide_dump_full)(uint32_t* out, int capacity, int* out_width, int* out_height, int key);
    void (*set_depth_triangle)(int valid, float z0, float z1, float z2);
    void (*hd_texture_note)(int op, int a, int b, int c, int d, int e, int f);
    int (*vram_upload_open)(int open);
    void (*wide_feedback_rect)(int src_key, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                               int b, int raw, int semi_mode);
};

// The extern matters: a const object at namespace scope is otherwise local to its source file in
// C++, so the file that defines the table must see this declaration or repeat the keyword.
extern const GpuBackend SW_BACKEND;

// The OpenGL back end's table (the render thread's recorder while it runs).
const GpuBackend* gl_backend_get();

void gr_set_backend(int id);
int gr_backend();
void gr_refresh_backend();
void gr_init(uint16_t* vram);
/* Waits until everything queued for drawing is in VRAM; code that reads the
 * VRAM array itself calls this first. */
void gr_finish(void);
/* The same for code that writes the VRAM array itself, or hands it to code
 * that may: the software renderer's wide surface first takes its own copy
 * of the rows it shares with VRAM. */
void gr_finish_for_write(void);
/* Threads that draw the software rasteriser's primitives (0: the default,
 * the machine's cores minus one, at most 8). */
void gr_set_draw_threads(int n);

void gr_set_scale(int scale);
int gr_scale();
int gr_set_texture_filter(int mode);
int gr_texture_filter();
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_bit, int check_bit);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_set_depth_triangle(int valid, float z0, float z1, float z2);
// The snapshot code passes only 0 or 1 here, the range it accepts for the dither register.
void gr_set_dither(int mode);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
// gr_fill_rect, then gr_wide_clear(x, y, h, colour) of the display buffer at
// x: the software back end neither reads the filled rows back nor copies
// the wide rows the clear overwrites.
void gr_fill_rect_wide(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* data);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* data);
// An upload has two steps: begin names the rectangle before its pixels are at hand, and commit
// repeats the rectangle together with the pixels.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* data);
// Snapshot loading opens this when the restored command state is 2, a VRAM write still waiting for
// words, and closes it for the other states, so that the renderer agrees with the command in
// progress.
void gr_vram_upload_set_open(int open);
// Takes two corners, not a corner and a size. The snapshot code passes the left, top, right and
// bottom registers as they stand; on the PlayStation the right and bottom limits are inclusive, so
// 0, 0, 319, 239 is an area of 320 by 240 pixels.
void gr_set_draw_area(int x1, int y1, int x2, int y2);
// Signed, unlike the area registers, because an offset may also move drawing left or up.
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int offset);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void* gr_wide_set_target(int key);
void gr_wide_disable_target();
// The key is the VRAM x of the display buffer, as the note on gr_fill_rect_wide shows by passing x
// for it. Only rows are chosen, by y and h; gr_wide_clear_margins adds a choice of sides.
void gr_wide_clear(int key, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides);
int gr_render_wide_display(uint32_t* out, int pitch, int key, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key);
// The source surface is named by key but the destination only by coordinates, so the target has to
// be settled before the call. Modulation and blend mode come as arguments here, not from the
// setters.
void gr_wide_feedback_rect(int src_key, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi_mode);
int gr_wide_supported();
