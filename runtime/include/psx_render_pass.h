/* Render passes: a mod has guest code draw the scene once more (an in-between
 * frame, another camera, one eye of a stereo pair) inside a transaction that
 * puts the machine back exactly as it was. The store and VRAM guards, the
 * planning and selection rules, the checkpoint, the transaction, stereo
 * pairs and their shed policy. Emulation thread only; no locks. */
#ifndef PSX_RENDER_PASS_H
#define PSX_RENDER_PASS_H

#include <stdint.h>

#include "psx_mod_arena.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* ---- requests ---- */
typedef struct PSXModRenderPassRequest {
    uint32_t struct_size; /* at least 16 */
    uint32_t alpha_q16;   /* pass phase 1..65535; the stereo entry point's frame period 1..8 */
    uint16_t x, y, w, h;  /* pass rectangle in VRAM pixels */
} PSXModRenderPassRequest;

typedef int (*PsxRenderPassCallback)(struct CPUState* ctx, void* user, uint32_t alpha_q16);

/* Availability codes. */
enum {
    RENDER_PASS_READY = 0,
    RENDER_PASS_NOT_SET_UP = 1,
    RENDER_PASS_REFUSED = 2,
    RENDER_PASS_DISABLED = 3,
    RENDER_PASS_CONFLICT = 4,
    RENDER_PASS_SHED = 5,
    RENDER_PASS_BUSY = 6,
};

/* ---- store and VRAM guards ---- */
typedef PsxRenderPassStoreCtx RenderPassStoreTarget;

/* Store classes: performed, or the dropped device. */
enum {
    STORE_PERFORMED = -1,
    STORE_DROPPED_SPU = 0,
    STORE_DROPPED_CD = 1,
    STORE_DROPPED_TIMER = 2,
    STORE_DROPPED_DMA = 3,
    STORE_DROPPED_GPU = 4,
    STORE_DROPPED_OTHER = 5,
};

int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, uint32_t width);
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);

#define RENDER_PASS_JOURNAL_MAX 64
typedef struct RenderPassJournal {
    int32_t count;
    int32_t x[RENDER_PASS_JOURNAL_MAX], y[RENDER_PASS_JOURNAL_MAX], w[RENDER_PASS_JOURNAL_MAX],
        h[RENDER_PASS_JOURNAL_MAX];
    uint16_t* data[RENDER_PASS_JOURNAL_MAX];
    uint64_t capacity[RENDER_PASS_JOURNAL_MAX];
} RenderPassJournal;

/* 0 let the write through, 1 journal the (clipped, maybe widened) rectangle
 * first, 2 refuse. */
int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int may_journal, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w, int h);
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

/* ---- planning, cost and selection (pure) ---- */
typedef struct RenderPassPlanInput {
    double grid_origin, grid_step, window_start, window_length;
    double cost;   /* <= 0 unknown */
    double budget; /* < 0 no limit */
    uint32_t max_phases;
} RenderPassPlanInput;

typedef struct RenderPassCostModel {
    double estimate;
    double samples[3];
    uint32_t count, skips, plans_since_sample, interval;
    double noted;
} RenderPassCostModel;

uint32_t render_pass_plan_phases(const RenderPassPlanInput* input, uint32_t* phases, uint32_t* candidates);
void render_pass_cost_add(RenderPassCostModel* model, double ticks, int warming);
double render_pass_cost_estimate(const RenderPassCostModel* model);
int render_pass_cost_note_plan(RenderPassCostModel* model);
double render_pass_budget(double idle, double reclaimable, double cap, double fraction);
double render_pass_ema(double average, double sample);
int render_pass_generation_write(int current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count);
int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count);
int render_pass_gen_flip_matches(int inverted, uint32_t a1, uint32_t a2, uint32_t g1, uint32_t g2, uint32_t g3,
                                 uint32_t b1, uint32_t b2, uint32_t h1, uint32_t h2, uint32_t h3);
int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double position, int hold, uint32_t* lo,
                                uint32_t* hi, float* blend);

/* ---- checkpoint ---- */
int render_pass_verification_enabled(void);

/* ---- transaction ---- */
/* The back end's begin diagnostics, as the statistics carry them. */
typedef struct RenderPassBeginDiag {
    const char* reason;   /* failure stage, null on success */
    const char* resource; /* step in progress */
    uint32_t status, fbo_status, gl_error_before, gl_error;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide, requested_w,
        requested_h, capture_w, capture_h;
    int32_t generation_rect[4];
} RenderPassBeginDiag;

typedef struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t rect[4];
    RenderPassBeginDiag gl;
} RenderPassAttempt;

typedef struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6]; /* spu, cd, timer, dma, gpu, other */
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_mark;
} RenderPassStats;

/* What the renderer does for a transaction. Installed by the renderer that
 * can run passes (the OpenGL back end, when its context is up); without one
 * every kind answers "not set up". Kind indices: 0 render pass, 1 stereo eye,
 * 2 local view. Installing one resets its stereo state and gives it the
 * flip mode in force. */
typedef struct RenderPassBackend {
    int (*unavailable)(int type);
    int (*pass_begin)(int x, int y, int w, int h, int new_generation, int span, int reuse);
    void (*pass_end)(unsigned phase, int keep_image);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_view_end)(int keep);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse);
    int (*stereo_end)(unsigned eye, int keep_image);
    void (*stereo_stage_reset)(void);
    int (*stereo_publish)(uint64_t pair_number, uint64_t guest_cycle, const void* view);
    int (*stereo_stage_readback_pair)(unsigned w, unsigned h, void* rgba);
    void (*stereo_reset)(void);
    int (*stereo_set_presentation)(unsigned mode);
    uint64_t (*leaks)(void);
    int (*verify_vram)(void);
    void (*begin_diag)(RenderPassBeginDiag* out);
    unsigned (*plan)(unsigned span, unsigned lead, uint32_t* phases, unsigned max, unsigned* candidates);
    void (*note_cost)(uint64_t ticks);
    void (*service_presents)(void);
    int (*set_flip_shown)(int on);
    /* Frame-trace figures (optional): primitives drawn so far (all and
     * textured) and VRAM pixels uploaded so far. */
    void (*scene_prim_counts)(uint64_t* all, uint64_t* textured);
    uint64_t (*uploaded_pixels)(void);
} RenderPassBackend;
void render_pass_set_backend(const RenderPassBackend* backend);
const RenderPassBackend* render_pass_backend(void);

int psx_mod_render_pass(struct CPUState* ctx, const PSXModRenderPassRequest* request, PsxRenderPassCallback callback,
                        void* user);
int psx_mod_render_local_view(struct CPUState* ctx, const PSXModRenderPassRequest* request,
                              PsxRenderPassCallback callback, void* user);
int psx_mod_render_pass_status(void);
int psx_mod_render_local_view_status(void);
int psx_mod_local_view_scope(void);
int psx_mod_run_guest_span(struct CPUState* ctx, uint32_t start, uint32_t stop);
int psx_mod_render_view(const void* view);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_set_render_pass_netplay(int allow);
int render_pass_netplay_enabled(void);
int psx_mod_set_render_pass_flip(uint32_t mode);
/* Frame trace from a mod: a note (marks the record "scene"), and stages the
 * mod times itself while a traced stereo eye runs (index 0..28). */
void psx_mod_frame_trace_note(const char* text);
void psx_mod_frame_trace_stage_begin(int index);
void psx_mod_frame_trace_stage_end(int index);

void render_pass_reset_session(void);
void render_pass_get_stats(RenderPassStats* dst);
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
int transaction_status(int type);
int render_transaction(struct CPUState* ctx, const PSXModRenderPassRequest* request, PsxRenderPassCallback callback,
                       void* user, int kind);
uint64_t render_pass_watchdog_cycles(void);

/* ---- planning (mod interface) ---- */
typedef struct PSXModRenderPassFrame {
    uint32_t struct_size; /* at least 20 */
    uint32_t frames, offset;
    uint16_t x, y, w, h;
} PSXModRenderPassFrame;
uint32_t psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, uint32_t* phases, uint32_t capacity);
uint32_t psx_mod_render_pass_frame(struct CPUState* ctx, const PSXModRenderPassFrame* frame,
                                   PsxRenderPassCallback callback, void* user);
/* Presents render passes as the in-between frames at the rate the option
 * package/feature/option gives ("display" or anything not a whole number:
 * the display's rate), following guest frame flips with the pass flip
 * mode; the answer of the last interpolation setter, or 0 when one refused. */
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, uint32_t flip);

/* ---- stereo pairs and shed policy ---- */
typedef int (*PsxStereoCallback)(struct CPUState* ctx, void* user, uint32_t eye);

typedef struct RenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

typedef struct StereoShedPolicy {
    uint32_t enabled;
    double budget, probe;
    uint32_t max_streak;
    double hysteresis, average;
    uint32_t shedding, probe_pending, streak;
    uint64_t streak_start, last_pair_time;
    uint32_t have_pair;
    uint64_t pairs_noted, total_sheds;
} StereoShedPolicy;

void stereo_shed_policy_init(StereoShedPolicy* p);
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms);
void stereo_shed_policy_reset(StereoShedPolicy* p);
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double ms, uint64_t now_ms, int ok);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);

int psx_mod_render_stereo(struct CPUState* ctx, const PSXModRenderPassRequest* request, PsxStereoCallback callback,
                          void* user);
int psx_mod_render_capture_rgba_pair(struct CPUState* ctx, const PSXModRenderPassRequest* request,
                                     PsxRenderPassCallback callback, void* user_left, void* user_right, void* pixels,
                                     uint64_t pixels_size);
int psx_mod_render_stereo_status(void);
int psx_mod_set_stereo_presentation(uint32_t mode);
void psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
void render_stereo_get_stats(RenderStereoStats* dst);
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles);
int baseline_reuse_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
