// Frame generation on the render thread: the capture of each real frame's
// commands and triangles, the present hook that keeps the real picture and
// arms an interval of generated frames, the tick that presents them, and
// the command replay that draws them. Render thread only (the reset runs on
// the game thread before the render thread starts).
#pragma once
#include <epoxy/gl.h>

#include <cstdint>

#include "framegen/fg_camera.h"
#include "gpu_gl/gl_internal.h"

namespace glr {

enum : uint16_t { FG_OP_PRECISE = 5, FG_OP_SOURCE = 38, FG_OP_DEPTH = 39 };

// The live render state a capture starts from, in this order: semi
// enable, mode, mask set, check, texture window mask x, y, offset x, y,
// modulation r, g, b, raw, draw area x1, y1, x2, y2, draw offset x, y,
// wide target current, its base, view enabled, shift, pad left, pad right,
// and three widescreen flags this back end does not keep (0).
constexpr int kFgStateWords = 27;

// One captured real frame.
struct FgCapture {
    uint8_t* bytes = nullptr;  // records: u16 opcode, u16 flags, u32 length, payload, padding to 4
    uint64_t used = 0, cap = 0;
    uint32_t* offs = nullptr;
    uint32_t count = 0, offcap = 0;
    FgPrimList prims{};
    int32_t* srcmap = nullptr;  // per record: index of its prim, -1 none
    uint32_t srcmap_cap = 0;
    int32_t state[kFgStateWords] = {};
    int32_t valid = 0, wide = 0;
    int32_t disp[4] = {};  // x, y, w, h
    int32_t wide_w = 0, wide_off = 0, scale = 0;
    int32_t linear = 0, force43 = 0;
    uint16_t opcode(uint32_t i) const;
    uint16_t flags(uint32_t i) const;
    const int32_t* payload(uint32_t i, uint32_t* bytes_out = nullptr) const;
};

// What the tick and the replay share with the hooks.
struct FgRt {
    FgCapture l[4];
    int cur = 2, newer = 1, older = 0;
    // armed interval
    bool pending = false;
    int n = 0, k = 1, pa = -1, pb = -1;
    uint64_t t0 = 0, step_ns = 0, flip_ns = 0, due = 0, bp_seen = 0;
    int src_older = 0;
    int32_t* real_p = nullptr;  // the real present's payload (overlay header and images)
    uint32_t real_bytes = 0, real_cap = 0;
    FgPlace* verts = nullptr;  // the fit's per-vertex records of the source list
    uint32_t verts_cap = 0, verts_n = 0;
    float* px = nullptr;  // moved positions, 3 per source prim
    float* py = nullptr;
    uint32_t pos_cap = 0;
    // generation scratch
    float margin[16] = {};
    int replay_objects_only = 0;
    bool drawing = false, presenting = false, capture_real = false;
    // frame-generation surfaces
    GLuint hr_fbo = 0, hr_tex = 0, hr_rb = 0, w_fbo = 0, w_tex = 0, w_rb = 0;
    int hr_S = 0, w_S = 0, w_w = 0;
    // the tick's GPU timing ring
    int qok = -1;
    GLuint q[4] = {};
    uint64_t q_cpu[4] = {};
    uint32_t qh = 0, qt = 0;
    double max_unplaced = -1;
    uint64_t last_gen_ns = 0;
};
FgRt& FR();

// Ends the capture of the current record (it becomes the newer one).
void fg_rotate();
// Shows the kept real picture and ends the interval.
void fg_present_real();
void fg_trip(const char* reason);
int fg_surfaces_ensure(int wide);
void fg_blit2(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h);
void fg_state_take(int32_t out[kFgStateWords]);
void fg_state_apply(const int32_t snapshot[kFgStateWords], GLuint wide_cur);
void fg_replay(const FgCapture* other, const FgCapture* source, double phase, GLuint wide_fbo);
// The live state a generated frame changes, put back afterwards.
struct FgDraw {
    const FgCapture *newer, *older, *source, *other;
    double phase;
    int slot;  // wide surface slot, -1 none
    int y0n, y1n, y0s, y1s;
    int32_t state[kFgStateWords];
    GLuint wide_cur;
    int wide_cur_base;
    bool pc, pq, pz;
    uint8_t need_clear, used;
    float last_avg;
    uint64_t tris, clears, clear_reason[5];
    uint32_t need_reason;
    Box pack_dirty, cpu_dirty;
    bool stencil_stale;
    uint64_t present_dirty[32];
    GLuint hr_tex, hr_fbo, hr_rb, w_tex, w_fbo, w_rb;
    int w_as;
    GLuint wide_fbo, wide_tex;
    bool reprojected;
};
// Draws the generated frame at phase between records pa and pb into the
// frame-generation surface (the redirect stays in place when *redirected);
// false when the slot is skipped. fg_generated_end puts the live surfaces
// and state back.
bool fg_generated_draw(double phase, FgDraw** out);
void fg_generated_compose(FgDraw* d);
void fg_generated_end(FgDraw* d);
// Frees the frame-generation surfaces (frame generation switched off).
void fg_surfaces_free();

// Reprojection (gl_fg_reproject.cpp): its programs (1 ready; a failure
// switches the method to replay), their release, the scene copy of a real
// frame kept at its present, the moved-HUD marks of the newer frame, and
// the warp of the kept pictures into target (1 done, 0 declined).
int rp_resources();
void rp_free();
bool rp_scene_copy_of(int record);
void rp_keep_scene(const FgCapture& newer, int record, GLuint src_fbo, int src_x, int width);
const uint8_t* rp_needles(uint32_t* count);
int fg_reproject(const FgCapture* newer, const FgCapture* older, double phase, GLuint target, int x, int y, int w,
                 int h, float ox, int S);

}  // namespace glr
