// Dynamic resolution, renderer side: steps of the internal scale between 1
// and a ceiling while the game runs, keeping what is on screen; the host's
// controllers decide when.
#pragma once
#include <cstdint>

struct GlDynresStats {
    int32_t scale;    // the current internal scale; 0 when the surfaces are down
    int32_t ceiling;  // while dynamic resolution is on, else 0
    int32_t pending;
    uint64_t steps, deferred, refused;
    int32_t last_old, last_new;
    double ms_total, ms_drain, ms_copy, ms_rects, ms_wide;
    int32_t rects;
    uint64_t hr_allocs, wide_allocs;
};

// Performance-counter ticks (nanoseconds here), added while it is on.
struct GlHostLedger {
    uint64_t idle, render_pass, present_work, swap, measured_presents, swaps;
};

extern "C" {
void gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_step_internal_scale_now(int n);
int gl_renderer_internal_scale_live_capable(void);
unsigned gl_renderer_set_internal_scale_live(unsigned scale);
void gl_renderer_dynres_stats(GlDynresStats* out);
void gl_renderer_host_ledger(GlHostLedger* out);
}

namespace glr {
bool dyn_apply(int n);
// Render-thread command: scale, display-disabled flag, display x, y, w, h.
void gl_dyn_exec_step(const int32_t* payload);
// At the end of a present on the thread that owns the context.
void dyn_after_present();
void dyn_note_swap(uint64_t ns);
// Context creation and loss.
void dyn_context_reset();
}  // namespace glr
