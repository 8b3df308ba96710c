// What the frame loop calls of the OpenGL renderer (defined by the renderer).
#pragma once
#include <cstdint>

#include "gpu_gl/gl_dynres.h"

extern "C" {
// With C linkage the linker matches these functions by name alone. Change a parameter or return
// type here and in the renderer's definition together, since a mismatch still links and garbles
// the arguments at run time. Overloads are ruled out for the same reason.
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_render_thread_active(void);
int gl_renderer_vendor_is_nvidia(void);
// The caller owns buf and passes its capacity in size.
int gl_renderer_swap_timing_json(char* buf, int size);
void gl_renderer_set_present_thread(int enabled, int slots);
int gl_renderer_render_thread_start(int frames);
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
void gl_renderer_set_interpolation_suspended(int on);
int gl_renderer_interpolation_owns_cadence(void);
int gl_renderer_set_interpolation(int enabled, double host_hz, double requested_hz, double source_hz, int mode);
void gl_renderer_set_interpolation_source(int source);
int gl_renderer_set_cpu_auth_dual(int on);
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int keep_43);
int gl_renderer_present_wide_fbo(int x, int y, int h, int smooth);
void gl_renderer_sync_cpu(void);
void gl_renderer_set_fmv_filter(unsigned filter);
void gl_renderer_note_present_depth24(int on);
// Takes pixels from CPU memory, where gl_renderer_present_vram takes only a rectangle. No row
// pitch is passed, just w and h.
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int keep_43, int flags);
void gl_renderer_present_blank(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_set_scanlines(int on, float strength);
// No length goes with the pointer, so both sides must agree on the table's size.
void gl_renderer_set_screen_lut(const uint8_t* rgb);
void gl_renderer_set_display_aspect(int num, int den);
// The ratio comes back through num and den, unlike gl_renderer_set_display_aspect, which takes one
// by value.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_renderer_internal_scale_live_capable(void);
unsigned gl_renderer_set_internal_scale_live(unsigned scale);
}

extern "C" {
// Naming the type as struct SDL_Window declares it in place, so this header needs no SDL include.
int gl_renderer_init_context(struct SDL_Window* window);
void gl_renderer_set_present_shot_source(int (*take)(char*, int), void (*done)(int));
int gl_renderer_set_post_aa(unsigned mode);
void gl_renderer_set_texture_lod(int lod, int aniso);
void gl_renderer_set_accurate_blending(int on);
void gl_renderer_set_dithering(int mode);
int gl_renderer_set_bloom(float strength);
int gl_renderer_set_post_shader(const char* path);
void gl_renderer_shutdown(void);
void gl_renderer_render_thread_stop(void);
}
