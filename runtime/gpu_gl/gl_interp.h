// Frame interpolation (temporal frame blending) on the OpenGL back end: each
// guest frame the present path would show is captured into a small ring of
// textures, and between two captures blends of the previous and the current
// one are presented at the display rate, with a weight that follows each
// present's place in the guest frame interval. No motion vectors.
#pragma once
#include <cstdint>

extern "C" {
// Settings (emulation thread). Mode 0 linear, 1 change-adaptive, 2 hold.
// requested_hz 0 means the display refresh. Returns the printed count.
int gl_renderer_set_interpolation(int enabled, double host_hz, double requested_hz, double source_hz, int mode);
int gl_renderer_set_interpolation_blend(int mode);
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_set_interpolation_suspended(int suspended);
// 1 when the blender decides when frames are presented.
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_source_diag(int* source, int* vblanks_per_flip, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz, double* target_hz,
                                    uint64_t* swaps);
// The time base of interpolation and the render-pass scheduler.
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
}

namespace glr {

// Present-path hooks (context current). interp_capture returns 1 when
// interpolation takes this VBlank: the caller then presents the interval
// with interp_present_source_interval instead of the frame itself.
int interp_capture(unsigned read_fbo, int x, int y, int w, int h, int linear, int force_4_3, int path, int display_x,
                   int display_y, int area_written);
void interp_present_source_interval();
int interp_present_pair(unsigned prev_tex, unsigned curr_tex, float alpha, int blend_mode);
// Forgets the blend history (new picture source, blank, CPU picture).
void interp_reset_history();
// The context went away: the textures, framebuffer and program with it.
void interp_context_lost();

// What render-pass generations need of interpolation: its settings, the
// capture size and source, the present schedule, and the time the interval
// presenter spent waiting and presenting since the last take.
struct InterpView {
    int enabled, suspended, source, valid, w, h, path, hold, blend_mode;
    double source_hz;
    double anchor, next_present, present_interval;
};
InterpView interp_view();
void interp_take_ticks(uint64_t* idle, uint64_t* present, uint64_t* intervals);
// A present of the schedule due now (missed ones skipped), no later than
// one guest frame past the interval's end; consumed once shown.
bool interp_schedule_due(uint64_t* deadline);
void interp_schedule_consume();

// Present steps shared with the interpolation presents (gl_present.cpp).
void present_window_size(int* W, int* H);
// The picture's viewport in a W x H window (y from the bottom).
void present_fit(int W, int H, bool force_43, int* x, int* y, int* w, int* h);
void present_clear_and_bezel(int W, int H, int x, int y, int w, int h);
// Shots, hold picture and the swap: the end of every executed present.
void present_finish(int W, int H);
// The screen-colour model's table bound on its unit (kScreenLutUnit), as the
// present path samples it; false when there is none.
bool present_screen_lut_bind();
// The picture quad of the present path: a source rectangle of a tw x th
// texture into the viewport (x, y, w, h; y from the bottom), with gamma.
void present_picture(unsigned tex, float tw, float th, int sx, int sy, int sw, int sh, bool linear, int x, int y,
                     int w, int h, int scale);

}  // namespace glr
