// The overlay-and-swap step that ends every window picture of the OpenGL
// back end, and the swap itself.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>

namespace glr {

// Overlays, present shots, then the swap or the hand-over to the present
// thread (or, for frame generation, the kept real picture).
void gl_swap_with_osd();
// One opaque overlay image (B, G, R, A bytes, row 0 at the top) drawn at
// dw x dh, (x, y) from the top-left of a W x H window; cut at the edges.
// slot (0 to 3) names the overlay, each with a texture of its own.
void gl_draw_osd_image(int slot, const uint32_t* pixels, int iw, int ih, int dw, int dh, int x, int y, int W, int H);
void gl_swap_now();
// The present program's uniforms for a plain copy (with the present path).
void plain_uniforms();
// Draws the present program's triangle with the uniforms set on the full
// program, which stays in use; a plain form draws it instead when the
// uniforms ask for no chroma smoothing and no scanlines.
void present_draw();
// The present program's uniforms that its plain forms take over, set on the
// program in use and noted in State::present_v.
void present_set(GLint& value, GLint loc, GLint v);
void present_set(GLfloat& value, GLint loc, GLfloat v);
void present_set2(GLfloat (&value)[2], GLint loc, GLfloat a, GLfloat b);
void present_set4(GLfloat (&value)[4], GLint loc, GLfloat a, GLfloat b, GLfloat c, GLfloat d);
// Forgets the objects of a lost context.
void swap_context_reset();
void gl_window_swap();
// The real picture kept for frame generation: its framebuffer (0 when none
// is kept) and size; clearing forgets it, freeing deletes it.
GLuint swap_kept_real(int* w, int* h);
void swap_kept_clear();
void swap_kept_free();
// Running average of the render thread's swap time, seconds.
double swap_ema_s();
// A shot is waiting for the next executed present (taken from the host).
bool gl_present_shot_pending();

// Overlays grow with the window: scale H / 480 from 2 up (at most 8), else 1.
struct OverlayLayout {
    int scale, margin;
};
OverlayLayout overlay_layout(int W, int H);

}  // namespace glr
