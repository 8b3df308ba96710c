// Correction switches of the GPU core (projective rendering, native-wide
// projection correction, texture correction) and the precise-triangle
// preparation the decoder runs before each triangle.
#pragma once
#include <cstdint>

#include "psx_exported.h"

extern "C" {
int gpu_texture_correction_enabled(void);
// Perspective-correct triangles the software rasteriser has drawn.
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth);
int gpu_render_projective_enabled(void);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
void psx_mod_set_render_projective(int on);
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t* count);
PSX_EXPORTED void psx_mod_set_native_wide_near_clip(void);
}

// Texture-correction counters: calls, corrected, off, no source, no depth.
extern uint64_t g_texcorr[5];
void gpu_note_native_wide_projection_vertex();
int gpu_native_wide_projection_correction_on();

namespace gpu {
// i0..i2: command-buffer indices of the triangle's vertex words; xs, ys the
// final screen positions (after the widescreen transforms and the offset).
void prepare_precise_triangle(int i0, int i1, int i2, const int* xs, const int* ys);
void prepare_texture_triangle(int i0, int i1, int i2);
// A sprite-like textured quad (vertex words at command-buffer indices vidx)
// whose four corners all carry precise positions stays two triangles, so
// that the corrections reach it: true then. Counts the decision.
bool sprite_quad_keeps_triangles(const int* vidx);
// The current textured polygon drawn from its projection records by the
// OpenGL back end: 1 when drawn whole, 0 when the decoder draws it.
int native_wide_projective_draw();
}  // namespace gpu
