// The OpenGL back end as other subsystems, the host and tests use it.
#pragma once
#include <cstdint>

#include "gpu/gpu_renderer.h"
#include "psx_exported.h"

struct SDL_Window;

extern const GpuBackend GL_BACKEND;
// The recorder table the GPU core talks to while the render thread runs.
extern const GpuBackend GL_RT_BACKEND;

// One executed present, as the diagnostics copy it out.
struct GlPresRecord {
    uint32_t frame;      // host frame counter (low 32 bits)
    uint32_t ticks;      // milliseconds since start
    uint8_t kind;        // 0 4:3 VRAM, 1 wide, 2 CPU frame, 3 blank, 4 interpolated, 5 stereo
    uint8_t window_rgb[3];
    uint16_t gl_error;
    int16_t src_x, src_y, src_w, src_h;
    int16_t dst_x, dst_y, dst_w, dst_h;  // window pixels, y from the bottom
    uint8_t hires_rgb[3];
    uint8_t hires_valid;
};

// One coherence event between the CPU copy and the GPU surfaces.
struct GlCohRecord {
    uint32_t frame;
    uint8_t kind;  // 1 upload, 2 fill, 3 copy source, 4 copy destination, 5 primitive, 6 pack,
                   // 7 read-back, 8 present, 9 transfer in, 10 peek, 11 difference scan
    uint8_t pad0;
    uint16_t x0, y0, x1, y1;
    uint16_t pad1;
};
static_assert(sizeof(GlCohRecord) == 16, "journal record layout");

// The scale report.
struct GlScaleInfo {
    int32_t requested, effective, largest, gpu_limit, clamp_reason, alloc_retries, budget_mib;
    int32_t surface_w, surface_h, window_w, window_h, hr_scale, hires_window;
    int32_t tile_x0, tile_vram_w, tile_w, tile_h, tiles_created, tile_count, tiles_mib, alloc_scale;
};

// Frame timing aggregate: n, total ms avg/max, emulation CPU ms, present
// wall ms, scene GPU ms avg/max, present GPU ms avg/max, primitives,
// mirror GPU ms avg/max, mirror passes, CPU flush ms, CPU wide ms, batches,
// wide target sets, framebuffer creations (averages per frame).
struct GlPerfAggregate {
    double n, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
        present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
        cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};

struct GlBloomDebug {
    float strength, threshold;
    uint64_t runs;
    uint64_t unused[4];
    uint64_t reused;
};

extern "C" {
int gl_renderer_init_context(SDL_Window* window);
void gl_renderer_shutdown(void);
int gl_renderer_vendor_is_nvidia(void);
// The renderer's OpenGL context (null while it is down): the one the
// in-game menu draws in.
void* gl_renderer_context(void);
// Compares the GPU's raw VRAM words with the CPU copy: the difference count,
// their bounding box {x0, y0, x1, y1} and up to 8 samples (positions as
// x, y pairs; values as GPU word, CPU word pairs). 1 + samples, 0 when down.
int gl_renderer_vram_diff(int32_t* count, int32_t* box, int32_t* positions, uint16_t* values);
// Reads raw VRAM words from the GPU surface; 1 on success.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dest);
// The same read-back without taking the context from the render thread:
// while it runs the read is queued behind the frame's drawing and done
// there (dest must stay valid until a sync); otherwise done now. 0 when the
// rectangle is invalid or the queue does not take it.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dest);
// The displayed area at internal scale as 32-bit pixels (alpha 255);
// returns the pixel count written, 0 on a bad rectangle or short buffer.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dest, int pitch, int capacity, int* out_w,
                         int* out_h);
void gl_renderer_flush_cpu_uploads(void);
// After a state load: while the CPU copy is the authority, all of it goes to
// the GPU surfaces again (non-zero); and every block presents anew.
int gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
void gl_renderer_sync_cpu(void);
// Nanoseconds the emulation thread spent reading the GPU's VRAM words back
// for the CPU side (the guest reading VRAM), waiting for the rasteriser
// included.
uint64_t gl_renderer_readback_wait_ns(void);
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int keep_43);
// The native-wide surface of a display buffer; 0 when it has none.
int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int keep_43, int flags);
void gl_renderer_present_blank(void);
// Where executed presents ask for a pending shot path (take: 1 and the
// path when one is pending) and report whether it was written.
void gl_renderer_set_present_shot_source(int (*take)(char*, int), void (*done)(int));
int gl_renderer_present_hold_last(void);
// Present counters since the last take: skipped presents, swaps, dirty
// marks; forced presents still due. Null outputs are skipped.
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks, int* forced);
void gl_renderer_present_probe_reset(void);
// Whether a block changed since it was presented overlaps the rectangle.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
// The swap interval in force: -2 without a context or when the driver
// cannot say.
int gl_renderer_get_swap_interval(void);
// GPU time of the anti-aliasing pass (not measured: 0).
double gl_renderer_post_aa_gpu_us(void);
void gl_renderer_set_scanlines(int on, float strength);
// The screen-colour model of VRAM pictures: the display readers' table
// (32768 R, G, B triples in colour-word order, as gpu_screen_lut_rgb gives
// it), or null for none.
void gl_renderer_set_screen_lut(const uint8_t* rgb);
void gl_renderer_set_display_aspect(int num, int den);
// The window was exposed or changed size: the next present draws, also a
// still picture.
void gl_renderer_present_again(void);
int gl_renderer_set_post_aa(unsigned mode);
// Bezel artwork drawn around the picture (RGBA8); null pixels remove it.
// 0 without a working pipeline or when no texture could be made.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
// Texture sampling and colour settings: footprint sampling and its
// anisotropy (1..16), accurate blending (colours in steps of 8/255 and the
// console's blend constants), dithering (0 off, 1 at VRAM pixels, 2 at
// surface pixels).
void gl_renderer_set_texture_lod(int lod, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
// Precise geometry in the renderer: depth buffering of opaque 3D
// triangles, perspective-correct colour, seams closed by widening (0 off,
// 1 fine, 2 wide) and the depth jump that clears the buffer; each switch
// answers whether the renderer now wants the precise vertices.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float t);
// Chroma smoothing of 24-bit (movie) pictures at present.
int gl_renderer_set_fmv_chroma_smoothing(int on);
// Post effects: the user chain file (none: off), bloom strength 0..2; both
// answer whether the glow mask is wanted.
int gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
int gl_renderer_post_shader_debug(char* buf, int cap);
int gl_renderer_set_bloom(float strength);
void gl_renderer_bloom_debug(float strength, float threshold, int unused, GlBloomDebug* out);
uint64_t gl_renderer_post_aa_passes(void);
PSX_EXPORTED void psx_host_set_post_uniform(const char* name, float a, float b, float c, float d);
// Fits a wider-than-4:3 aspect for a 4:3 picture `width` VRAM pixels wide
// into the GPU's size limit; 1 when the aspect was changed.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_renderer_scale_info(GlScaleInfo* info);
int gl_renderer_set_cpu_auth_dual(int on);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t n, GlPresRecord* out);
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t n, GlCohRecord* out);
// Primitives drawn into the scene since the context came up (all, textured).
void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);
// The same as one count with the textured share (0 when none).
uint64_t gl_renderer_perf_prim_split(double* textured_share);
// Frame timing aggregate of a class (-1 all, 1 wide, 0 4:3): the sampled
// frames; the record is zeroed and 0 returned here (no timer queries).
int gl_renderer_perf_aggregate(int frame_class, GlPerfAggregate* out);
// Upload flushes, rectangles, pixels and the conversion, texture-upload and
// drawing ticks of the CPU-upload path; they advance only while
// PSX_RUNTIME_PERF_DIAG is on.
void gl_renderer_runtime_diag(uint64_t out[6]);
void gl_renderer_set_swap_interval(int interval);

// The render thread: OpenGL work moves there, fed by a command ring; the
// game thread records, or borrows the context until the frame boundary.
int gl_renderer_render_thread_start(int frames_ahead);
void gl_renderer_render_thread_stop(void);
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_render_thread_sync(const char* reason);
// The GTE sources of the next precise triangle for frame generation: per
// vertex the source identity (0 none), view-space X, Y, Z and projection
// distance H, and the screen position; recorded only while frame generation
// is on and the render thread runs.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view_xyz[9], const int32_t view_h[3],
                           const int32_t xs[3], const int32_t ys[3]);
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
// The high-resolution-window scale for a request whose full-VRAM scale is
// full_scale (env: PSX_GL_HIRES_WINDOW, "0" never, "1" whenever possible);
// 0 when the window mode is not chosen.
int gl_hiw_decide(int requested, int full_scale, int max_dim, uint64_t budget, const char* env);
extern "C" {
// Mod texture banks: whether they can be used now, and the selection of
// one (low 16 bits; 0 deselects), optionally keeping the live VRAM CLUT.
int gl_renderer_texture_banks_supported(void);
/* Flush diagnostics: out[0] textured batch flushes, out[1..8] the textured
 * batch breaks by reason (0 texture bank, 1 blend class, 4 backdrop gate,
 * 7 depth mode; the others are not break reasons here); returns out[0]. */
uint64_t gl_renderer_batch_diag(uint64_t out[9]);
/* The places that flushed the flat (flat != 0) or textured batch, with
 * their counts, up to cap of them; returns how many were written. */
int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int cap);
int gl_renderer_select_texture_bank(uint64_t index);
int gl_renderer_select_texture_bank_live_clut(uint64_t index);
// The OpenXR bridge's callbacks: one eye of the published stereo pair, and
// the last presented picture, into a swapchain texture (1 on success); and
// a texture drawn into the bound framebuffer with gamma and optionally
// sRGB-to-linear conversion (flip: rows reversed).
int openxr_copy_eye(unsigned eye, unsigned target_texture, int w, int h);
int openxr_copy_native(void* user, unsigned target_texture, int w, int h);
int openxr_copy_eye_cb(void* eye, unsigned target_texture, int w, int h);
int openxr_color_draw(unsigned texture, int w, int h, int flip, float gamma, int to_linear);
// Projected triangles for native-wide 3D: whether they can be drawn now,
// and one drawn from three vertices of eight doubles (clip-space x, y with
// w times the drawing offset added, w, u, v, colour r, g, b in 0..1);
// semi: the semi-transparency mode, -1 opaque; perspective: correct the
// texture by w.
int gl_renderer_projective_supported(void);
void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x, int clut_y, int raw, int semi,
                                         int perspective);
// Native-wide triangle recoveries the GPU core reports (counted while a
// wide target is current) and their count.
void gl_renderer_note_wide_triangle_recovery(int n);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
}
