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

// Planning of the last plan (times in milliseconds).
struct RenderPassPlanDiag {
    uint64_t plans, frame, starved;
    double idle_ms, present_ms, pass_ms, present_cost2_ms, available_ms, window_ms, cost_ms, budget_ms;
    uint32_t candidates, planned;
};
// Generations: promotions, presents, blended presents, expired, unmatched,
// early presents, the pass cost estimate in microseconds, the image count of
// the generation shown, late presents, cost re-warms.
struct RenderPassGenDiag {
    uint64_t promotions, presents, blends, expired, unmatched, early, cost_us, images, late, rewarms;
};

extern "C" {
unsigned gl_renderer_pass_plan(unsigned span, unsigned lead, uint32_t* phases, unsigned max, unsigned* candidates);
void gl_renderer_pass_note_cost(uint64_t ticks);
int gl_renderer_pass_set_flip_shown(int on);
// Presents the generation images that fell due while passes ran.
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out);
void gl_renderer_pass_diag(RenderPassGenDiag* out);
uint64_t gl_renderer_pass_image_textures(uint64_t* bytes);
// Arms a PNG dump of every image of the next count promoted generations into
// dir (below the state folder): g<dump>_<image>_a<phase>.png. A null or empty
// dir or a count below 1 disarms. Answers the count armed.
int gl_renderer_pass_dump_arm(const char* dir, int count);
// GL objects the transactions have made (a pass that made some measured
// warm-up cost).
uint64_t gl_renderer_pass_allocs(void);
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
// Generations (gl_pass_gen.cpp).
void pass_gen_clear();
void pass_gen_context_lost();
// A render pass opens (reason text on failure) and keeps its picture.
const char* pass_gen_begin(int new_generation, int span, int x, int y, int w, int h, uint64_t allocs);
void pass_gen_end(unsigned phase);
// A new guest frame of the capture size w x h on the given source path,
// displayed from (display_x, display_y): stale generations expire and the
// oldest one made for this frame is chosen for promotion; with none, the one
// shown is dropped.
void pass_gen_on_flip(int path, int w, int h, int display_x, int display_y);
// The interval of the new frame begins (ticks): the chosen generation is
// shown from its start and spans its frames.
void pass_gen_promote(double interval_start, double interval_end);
// Presents the shown generation for a present deadline; 1 when it did.
int pass_gen_present(uint64_t deadline);
// A generation image presented early, while passes ran (the diag's "early").
void pass_gen_count_early();
void pass_note_present_ticks(uint64_t ticks);
// The published pair the present path shows instead of the 4:3 picture.
bool stereo_present_source(int x, int y, int w, int h, unsigned* left, unsigned* right, int* ew, int* eh);
// The rows of the open transaction's rectangle (inclusive); false when none
// is open. Wide draws stay inside them.
bool pass_rows(int* top, int* bottom);
// An eye of the published pair (framebuffer, texture, size); false when none.
bool stereo_published_eye(unsigned eye, unsigned* fbo, unsigned* tex, int* w, int* h);
}  // namespace glr
