// Settings and read-outs of the OpenGL renderer that the debug commands
// reach (those not declared in gl_renderer.h).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gl_renderer_post_aa(void);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_set_ws_ablate(unsigned n);
int gl_renderer_get_ws_ablate(void);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
/* The draw queue of the wide surfaces and tiles, and whole-surface stencil
 * rebuilds, as the environment set them. */
void gl_renderer_wide_queue_switches(int* queue, int* full_stencil);
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
/* GPU-dirty flag; pending uploads [count, left, top, right, bottom]; pack
 * region [valid, left, top, right, bottom]. */
void gl_renderer_diag(int* gpu_dirty, int32_t* uploads, int32_t* pack);
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out);
void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams);

#ifdef __cplusplus
}
#endif
