// The OpenGL back end as other subsystems, the host and tests use it.
#pragma once
#include <cstdint>

#include "gpu/gpu_renderer.h"

struct SDL_Window;

extern const GpuBackend GL_BACKEND;
// The recorder table the GPU core talks to while the render thread runs.
extern const GpuBackend GL_RT_BACKEND;

extern "C" {
int gl_renderer_init_context(SDL_Window* window);
void gl_renderer_shutdown(void);
int gl_renderer_vendor_is_nvidia(void);
// Compares the GPU's raw VRAM words with the CPU copy: the difference count,
// their bounding box {x0, y0, x1, y1} and up to 8 samples (positions as
// x, y pairs; values as GPU word, CPU word pairs). 1 + samples, 0 when down.
int gl_renderer_vram_diff(int32_t* count, int32_t* box, int32_t* positions, uint16_t* values);
// Reads raw VRAM words from the GPU surface; 1 on success.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dest);
// The displayed area at internal scale as 32-bit pixels (alpha 255);
// returns the pixel count written, 0 on a bad rectangle or short buffer.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dest, int pitch, int capacity, int* out_w,
                         int* out_h);
void gl_renderer_flush_cpu_uploads(void);
// Draws everything pending and waits until the GPU has finished it.
void gl_renderer_finish_gpu(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int keep_43);
// The native-wide picture; 0 when this back end has none to show.
int gl_renderer_present_wide_fbo(int x, int y, int h, int smooth);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int keep_43, int flags);
void gl_renderer_present_blank(void);
// Where executed presents ask for a pending shot path (take: 1 and the
// path when one is pending) and report whether it was written.
void gl_renderer_set_present_shot_source(int (*take)(char*, int), void (*done)(int));
int gl_renderer_present_hold_last(void);
// Present counters since the last take: skipped presents, swaps, dirty
// marks; forced presents still due. Null outputs are skipped.
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks, int* forced);
void gl_renderer_set_post_gamma(float gamma);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_swap_interval(int interval);

// The render thread: OpenGL work moves there, fed by a command ring; the
// game thread records, or borrows the context until the frame boundary.
int gl_renderer_render_thread_start(int frames_ahead);
void gl_renderer_render_thread_stop(void);
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_render_thread_sync(const char* reason);
int gl_renderer_render_thread_active(void);
void gl_renderer_render_thread_measure(int on);
// Frames, cost ns, CPU ns, GPU ns, GPU-measured frames, dropped frames.
void gl_renderer_render_thread_costs(uint64_t out[6]);
int gl_renderer_render_thread_json(char* buf, uint64_t size);
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
int gl_renderer_swap_timing_json(char* buf, int size);
}

// The internal scale for a requested scale under a dimension limit and a
// memory budget in bytes (0: none); reason bits 1 texture limit, 2 memory
// budget, 4 ceiling.
void gl_scale_decide(int requested, int max_dim, uint64_t budget, int* scale, int* reason);
// The scale in force and whether the surfaces are up.
int gl_renderer_scale(void);
int gl_renderer_ready(void);
