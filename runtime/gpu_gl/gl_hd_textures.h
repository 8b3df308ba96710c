// The OpenGL back end's side of HD texture replacement.
#pragma once
#include "hd_textures/hd_texture_types.h"

namespace glr {

// The replacement image the pending textured batch samples (0 none), and
// its coverage and mode for the vertices of the primitive being emitted.
unsigned hd_draw_texture();
// HD texture mode is on.
bool hd_mode_on();
int hd_draw_source(float rect[4]);
// Asks for a replacement for a textured primitive; when one applies, the
// pending batch is drawn and the next batch samples the image until
// hd_end_draw, which draws it and releases the image.
bool hd_begin_draw(int texpage, int clut_x, int clut_y, int u_min, int v_min, int u_max, int v_max,
                   GpuHdTextureImage* img);
void hd_end_draw(GpuHdTextureImage* img);
void hd_uv_extent_triangle(const int x[3], const int y[3], const int u[3], const int v[3], int ext[4]);
void hd_uv_extent_rect(int u0, int v0, int u1, int v1, int ext[4]);

}  // namespace glr

// The table's hd_texture_note: one VRAM change for the HD texture session.
void gl_hd_texture_note(int op, int a, int b, int c, int d, int e, int f);
