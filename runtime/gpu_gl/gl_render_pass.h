// The OpenGL side of render-pass transactions and stereo eyes, as the rest
// of the back end, the render-pass scheduler and tests call it.
#pragma once
#include <cstdint>

#include "psx_render_pass.h"

// The published pair for the debug server.
struct StereoDiag {
    uint64_t pair_number, guest_cycle, presents;
    uint32_t valid, staging_mask, mode;
    uint32_t eye_w, eye_h, zero;
};
// One dumped pair.
struct StereoCaptureRecord {
    uint64_t pair_number, guest_cycle;
    uint32_t eye_w, eye_h;
    int32_t view[6];
};

extern "C" {
void gl_renderer_stereo_diag(StereoDiag* out);
// Arms a PNG dump of the next count (at most 100) published pairs into dir:
// p<number>_left.png, p<number>_right.png and p<number>_sbs.png.
void gl_renderer_stereo_dump_arm(const char* dir, int count);
unsigned gl_renderer_stereo_capture_records(void* out, unsigned max);
int gl_renderer_pass_unavailable(void);
int gl_renderer_pass_ready(void);
int gl_renderer_pass_force_refuse(int on);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int span, int reuse);
void gl_renderer_pass_end(unsigned phase, int keep_image);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_local_view_end(int keep);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_stereo_end(unsigned eye, int keep_image);
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_publish(uint64_t pair_number, uint64_t guest_cycle, const void* view);
int gl_renderer_stereo_stage_readback_pair(unsigned w, unsigned h, void* rgba);
void gl_renderer_stereo_reset(void);
int gl_renderer_stereo_set_presentation(unsigned mode);
// Pairs the present path has shown; the published pair's eye size and pixels
// (RGBA, rows from the bottom).
uint64_t gl_renderer_stereo_presents(void);
int gl_renderer_stereo_eye_size(int* w, int* h);
int gl_renderer_stereo_read_eye(unsigned eye, uint32_t* rgba);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
uint64_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
}

namespace glr {
// Context lifecycle: the back-end table is offered while the context is up.
void render_pass_context_up();
void render_pass_context_lost();
// A change of the internal scale makes the kept backup useless.
void render_pass_scale_changed();
// Every VRAM write of the back end asks first: 1 drops the write.
int pass_refuse_write(const char* kind, int x, int y, int w, int h);
// The published pair the present path shows instead of the 4:3 picture.
bool stereo_present_source(int x, int y, int w, int h, unsigned* left, unsigned* right, int* ew, int* eh);
}  // namespace glr
