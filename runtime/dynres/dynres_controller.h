// The two feedback controllers that choose the OpenGL renderer's internal
// resolution level (1..32) from per-VBlank samples: the VBlank-load
// controller (dynres_) while the renderer runs on the emulation thread, the
// render-thread-cost controller (dynrt_) while the render thread runs. Pure
// decision logic over caller-supplied numbers; times are seconds on the
// caller's monotonic clock, loads are fractions of the frame period.
#pragma once
#include <cstdint>

// The extra entry lets level 32 be a direct index; init_common loops over a literal 33, so the two
// change together.
constexpr int kDynresLevels = 33;  // per-level tables, indexed by level 1..32

// dynres_default_params fills this struct by position, so a field added or moved here needs the
// same change in its value list.
struct DynresParams {
    double window_s;
    // A sample is late when its interval exceeds the nominal period times this; at 1.1, a 16.7 ms
    // period allows about 18.4 ms.
    double late_factor;
    double gap_factor;
    double gap_hold_s;
    double busy_load;
    int32_t busy_late_frames;
    double sustained_load;
    double down_target_load;
    double down_spacing_s;
    int32_t urgent_late_frames;
    double min_removed_fraction;
    double undo_delay_s;
    double down_block_base_s;
    double down_block_cap_s;
    // Measured from the previous useless step: once more than this has passed, blocking starts
    // again at the base duration.
    double down_block_reset_s;
    double up_target_load;
    double headroom_s;
    double up_spacing_after_up_s;
    double up_spacing_after_down_s;
    double relapse_window_s;
    double up_block_base_s;
    double up_block_cap_s;
    double level_stable_s;
    double initial_scaled_share;
    double share_learning_rate;
    double initial_step_cost_s;
};

// Filled by position in dynrt_default_params, so field order matters here as well.
struct DynrtParams {
    double window_s;
    double budget_headroom;
    int32_t over_windows;
    // A load at or above this is severe and can trigger a down step without waiting for
    // over_windows.
    double interval_load;
    double queue_over_share;
    double queue_clear_share;
    double guest_bound_interval_factor;
    double guest_bound_cost_factor;
    double up_target_load;
    double headroom_s;
    double up_spacing_s;
    double min_removed_fraction;
    double down_block_base_s;
    double down_block_cap_s;
    double down_block_reset_s;
    double strike_expiry_s;
    double relapse_window_s;
    double up_block_base_s;
    double up_block_cap_s;
    double level_stable_s;
    double initial_scaled_share;
    double share_learning_rate;
    double gap_factor;
    double gap_hold_s;
    // A window is ignored when its frames fall below this fraction of its samples; at 0.5, 15
    // samples need at least 8 frames.
    double thin_factor;
    double descent_window_s;
    double descent_target_load;
};

struct DynresController {
    DynresParams params;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // open window
    double sum_period, sum_busy, sum_interval;
    int32_t frames, late_count;
    // last closed window
    double load, vblank_hz;
    int32_t late, window_closed;
    // prev_load is -1 after a step or a discard, so with a non-negative sustained_load it cannot
    // count as a busy window.
    double prev_load, hold_until, headroom;
    int32_t up_armed;
    double last_step_time, last_down_time;
    int32_t last_step_up;
    double up_step_time[kDynresLevels], up_blocked_until[kDynresLevels], up_block_s[kDynresLevels];
    double down_blocked_until, down_block_s, last_useless_down;
    // step watch
    int32_t watch_active, watch_from, watch_to, watch_windows, watch_down;
    double watch_load_before, watch_predicted;
    // Level to return to after a useless down step; 0 means none.
    int32_t undo_target;
    double undo_time;
    double step_cost_s;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    // Points at string literals, so the controller neither owns nor frees it.
    const char* last_reason;
    double last_decision;
};

struct DynrtController {
    DynrtParams params;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // open window
    double sum_period, sum_interval, sum_cost, sum_bp, sum_fg;
    // samples counts calls, while frames counts finished frames; the period is averaged over the
    // first and the cost over the second.
    int32_t samples, frames;
    // last closed window
    double load, bp_share, guest_hz, load_without_fg;
    int32_t window_closed, guest_bound, over, consecutive_over;
    double hold_until, headroom;
    double last_step_time, last_down_time;
    double up_step_time[kDynresLevels], up_blocked_until[kDynresLevels], up_block_s[kDynresLevels];
    double down_blocked_until, down_block_s, last_blocking;
    // step watch
    int32_t watch_active, watch_from, watch_to, watch_windows, watch_down;
    double watch_load_before, watch_predicted, watch_bp_before;
    // strike marks one failed down step, and strike_from is the level it left, kept so that a
    // second failure can undo both.
    int32_t strike, strike_from;
    double strike_time;
    int32_t descent_armed, descent_used;
    // 0 means the clock has not started; the first window that is not thin sets it.
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* last_reason;
    double last_decision;
};

struct DynresSample {
    double period_s;
    double interval_s;
    // Negative values count as 0.
    double busy_s;
    int32_t discard;
};

struct DynrtSample {
    double period_s;
    double interval_s;
    int32_t frames;
    double cost_s;  // frame generation included
    double backpressure_s;
    int32_t discard;
    // Part of cost_s, not an addition to it; the controller limits it to the range from 0 to
    // cost_s.
    double fg_cost_s;
};

void dynres_default_params(DynresParams* out);
void dynrt_default_params(DynrtParams* out);
void dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start);
void dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start);
int dynres_sample(DynresController* c, double now, const DynresSample* s);
int dynrt_sample(DynrtController* c, double now, const DynrtSample* s);
void dynres_hold(DynresController* c, double now, double seconds);
void dynrt_hold(DynrtController* c, double now, double seconds);
int dynres_force(DynresController* c, int level);
int dynrt_force(DynrtController* c, int level);
void dynres_note_step_cost(DynresController* c, double seconds);
double dynres_predict(const DynresController* c, double load, int from, int to);
double dynrt_predict(const DynrtController* c, double load, int from, int to);
double dynres_up_blocked_s(const DynresController* c, int level, double now);
double dynrt_up_blocked_s(const DynrtController* c, int level, double now);
void dynrt_arm_descent(DynrtController* c);
int dynrt_descent_target(const DynrtController* c, double load, int level);
