// Frame generation's switches, holds, counters and guards: the state the
// host sets from the emulation thread and the render thread's generation
// loop keeps (planning, tick, replay), reported by the diagnostics.
#pragma once
#include <atomic>
#include <cstdint>

#include "framegen/fg_camera.h"
#include "framegen/fg_plan.h"

struct FgState {
    std::atomic<int> on{0}, force{0}, reproject{0};
    std::atomic<double> refresh_hz{0}, guest_hz{59.94};
    int flip_vb = 1;  // VBlanks per guest flip, kept by the present hook
    // Holds only extend; the frame boundary takes the reason.
    std::atomic<const char*> hold_reason{nullptr};
    std::atomic<uint64_t> hold_until_ns{0};
    const char* last_hold = nullptr;
    // counters
    uint64_t generated = 0;
    std::atomic<uint64_t> real{0};
    uint64_t flips = 0, dups = 0, flushed = 0, not_planned = 0;
    int32_t last_n = 0, slots = 0;
    uint64_t ignored_late = 0, ignored_bp = 0;
    int32_t trips_late = 0, trips_backed_up = 0, trips_behind = 0;
    uint64_t skip_unplaced = 0, rejected = 0;
    const char* reject_why = nullptr;
    const char* noplan_why = nullptr;
    uint64_t np[4] = {};  // breaker, stale, held, room
    uint64_t end_ahead = 0, end_bp = 0, end_phase = 0;
    uint32_t src_triangles = 0;
    // reprojection and tick statistics
    uint64_t rp_older = 0, reprojected = 0, reproject_fallback = 0;
    double pz_scale = 1.0, rp_ms[2] = {};
    uint32_t rp_zn = 0;
    // generated-frame cost samples (sequence-locked: odd while written)
    std::atomic<uint32_t> cost_seq{0};
    uint64_t cost_measured = 0, cost_ns = 0;
    // published costs (seconds)
    std::atomic<double> estimate_s{0}, real_cost_s{0}, real_gpu_s{0}, swap_s{0};
    double gen_cpu_ms = 0, gen_gpu_ms = 0, last_match_ms = 0;
    uint64_t swaps = 0;
    // guards
    FgBreaker breaker{};
    int breaker_init = 0;  // method + 1 it was set up for; 0 = never
    FgCost cost{};
    bool cost_init = false;
    FgCeiling ceiling{};
    bool ceiling_init = false;
    FgCamFit fit{};
};

extern FgState g_fg;

// Nanoseconds on the monotonic clock the generation loop runs on.
uint64_t fg_now_ns();
// Sets the breaker up for the current method when it was set up for another.
void fg_breaker_for_method();
// The cost estimator and the ceiling, set up on first use.
void fg_guards_ready();
// Adds one measured generated frame's cost (writer side of the sequence lock).
void fg_note_generated_cost(uint64_t ns);

extern "C" {
void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_frame_gen_hold(int kind, double seconds);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);
int gl_renderer_frame_gen_json(char* buf, int size);
}
