// The render-thread-cost controller: one sample per guest VBlank with the
// frames the render thread finished, their cost, the back-pressure wait and
// the frame-generation share; decisions once per closed window.
#include <algorithm>

#include "dynres/dynres_common.h"
#include "dynres/dynres_controller.h"

using namespace dynres_detail;

namespace {

// A pending strike, the descent state and the blocks outlive a discarded window; headroom, the
// step watch and the run of over-budget windows do not.
void discard_window(DynrtController* c) {
    if (c->samples > 0) c->held_windows++;
    c->sum_period = c->sum_interval = c->sum_cost = c->sum_bp = c->sum_fg = 0;
    c->samples = c->frames = 0;
    c->headroom = 0;
    c->watch_active = 0;
    c->consecutive_over = 0;
}

// Starts the watch and makes the move for both directions. The prediction and the relapse check
// read c->level as the level being left, so both must come before the assignment. Only up steps
// stamp up_step_time, which is what a later down step is compared with.
void rt_step(DynrtController* c, double now, int target, bool down, double load, double bp, const char* reason) {
    const DynrtParams& p = c->params;
    c->watch_active = 1;
    c->watch_from = c->level;
    c->watch_to = target;
    c->watch_windows = 0;
    c->watch_down = down ? 1 : 0;
    c->watch_load_before = load;
    c->watch_bp_before = bp;
    c->watch_predicted = dynrt_predict(c, load, c->level, target);
    if (down) {
        if (note_relapse(c->up_step_time, c->up_blocked_until, c->up_block_s, c->level, now, p.relapse_window_s,
                         p.up_block_cap_s))
            c->relapses++;
        c->last_down_time = now;
        c->downs++;
    } else {
        c->up_step_time[target] = now;
        c->ups++;
    }
    c->level = target;
    c->last_step_time = now;
    c->consecutive_over = 0;
    c->headroom = 0;
    c->last_reason = reason;
    c->last_decision = now;
}

void rt_close_window(DynrtController* c, double now) {
    const DynrtParams& p = c->params;
    const double sp = c->sum_period, si = c->sum_interval, sc = c->sum_cost, sbp = c->sum_bp, sfg = c->sum_fg;
    const int samples = c->samples, frames = c->frames;
    c->sum_period = c->sum_interval = c->sum_cost = c->sum_bp = c->sum_fg = 0;
    c->samples = c->frames = 0;
    c->windows++;

    // Too few finished frames give no reliable cost, so the window is dropped before load is
    // updated: the last good figures stay, and the watch and headroom start over. Testing for zero
    // frames first also protects the division below.
    if (frames == 0 || p.thin_factor * samples > frames) {
        c->thin_windows++;
        c->consecutive_over = 0;
        c->headroom = 0;
        c->watch_active = 0;
        return;
    }
    const double period = sp / samples;
    const double cost = sc / frames;
    // Cost per finished frame over the mean nominal period: 15 samples covering 0.25 s with 10
    // frames costing 0.15 s give 0.015 / 0.01667 = 0.9.
    c->load = cost / period;
    c->load_without_fg = (sc - sfg) / frames / period;
    c->bp_share = si > 0 ? sbp / si : 0;
    c->guest_hz = si > 0 ? samples / si : 0;
    c->window_closed = 1;

    // The descent time limit starts at the first usable window, not at init or arming, so time
    // without frames does not use it up.
    if (c->descent_armed && c->descent_deadline == 0) c->descent_deadline = now + p.descent_window_s;
    if (c->descent_armed && now > c->descent_deadline) c->descent_armed = 0;

    const double mean_interval = si / samples;
    // The guest itself is slow: the queue is clear, intervals run long and the cost fits within
    // them. With a 16.7 ms period, 33.3 ms intervals and a 20 ms cost, load is 1.2, yet 20 is
    // below 0.9 * 33.3, so lowering the level would not help.
    c->guest_bound = c->bp_share < p.queue_clear_share && mean_interval > p.guest_bound_interval_factor * period &&
                     p.guest_bound_cost_factor * mean_interval > cost;
    if (c->guest_bound) c->guest_bound_windows++;

    bool decide = true;
    if (c->watch_active) {
        c->watch_windows++;
        if (c->watch_windows == 1) {
            decide = false;  // the settling window after a step
        } else {
            c->watch_active = 0;
            const double before = c->watch_load_before;
            const double reduction = before - c->watch_predicted;
            // A queue that was full and is now clear counts as helped.
            const bool queue_cleared =
                c->watch_bp_before >= p.queue_over_share && c->bp_share < p.queue_clear_share;
            if (c->watch_down && reduction > 0 && reduction * p.min_removed_fraction > before - c->load &&
                !queue_cleared) {
                // The descent relies on cost following area, which this step has just
                // contradicted.
                c->descent_armed = 0;
                if (!c->strike) {
                    c->strike = 1;
                    c->strike_from = c->watch_from;
                    c->strike_time = now;
                    c->last_reason = "down step removed less than predicted (one strike)";
                    c->last_decision = now;
                } else {
                    c->strike = 0;
                    block_down(c->down_blocked_until, c->down_block_s, c->last_blocking, now, p.down_block_base_s,
                               p.down_block_cap_s, p.down_block_reset_s);
                    // Goes back to the higher starting level of the two failed steps, so 8 to 7
                    // and then 7 to 6 returns to 8. The clamp keeps the result within the
                    // configured range.
                    const int l = clamp_level(std::max(c->strike_from, c->watch_from), c->floor, c->ceiling);
                    if (l != c->level) {
                        c->undos++;
                        c->last_step_time = now;
                        c->level = l;
                    }
                    c->consecutive_over = 0;
                    c->headroom = 0;
                    c->last_reason = "two down steps did not lower the cost: undone, down steps blocked";
                    c->last_decision = now;
                    return;
                }
            } else {
                // Only a down step that helped clears the strike; a judged up step leaves it,
                // though both teach the share.
                if (c->watch_down) c->strike = 0;
                learn_share(c->scaled_share, p.share_learning_rate, before, c->load, c->watch_from, c->watch_to);
            }
        }
    }
    if (decide && c->strike && now - c->strike_time > p.strike_expiry_s) c->strike = 0;
    level_stability(c->up_step_time, c->up_block_s, c->level, now, p.level_stable_s, p.up_block_base_s);
    if (!decide) return;

    const double budget = 1.0 - p.budget_headroom;
    const bool over = !c->guest_bound && (c->bp_share >= p.queue_over_share || c->load >= budget);
    if (over) {
        // c->over reports the state of the latest decided window, while consecutive_over measures
        // how long it has lasted. The count grows even while down steps are blocked, so a step can
        // follow as soon as the block ends.
        c->over = 1;
        c->consecutive_over++;
        c->headroom = 0;
        // A full queue or a load at interval_load acts on the first window; a load merely over
        // budget has to persist for over_windows.
        const bool severe = c->bp_share >= p.queue_over_share || c->load >= p.interval_load;
        if (c->level <= c->floor) {
            c->last_reason = "over budget at the floor";
            return;
        }
        if (now < c->down_blocked_until || (!severe && c->consecutive_over < p.over_windows)) return;
        int target = c->level - 1;
        const char* reason = c->bp_share >= p.queue_over_share ? "queue full (render thread behind)"
                             : severe                          ? "render cost over the interval"
                                                               : "render cost over budget";
        if (c->descent_armed) {
            // Set even if the step turns out to be a single level; the first decided window that
            // is not over budget then ends the descent.
            c->descent_used = 1;
            if (c->load >= p.interval_load || c->consecutive_over >= p.over_windows) {
                const int t = dynrt_descent_target(c, c->load, c->level);
                // The prediction is used only when it goes further than the ordinary single-level
                // step.
                if (t < c->level - 1) {
                    target = t;
                    c->fast_downs++;
                    reason = "fast descent (predicted from area)";
                }
            }
        }
        rt_step(c, now, target, true, c->load, c->bp_share, reason);
        return;
    }
    c->over = 0;
    c->consecutive_over = 0;
    if (c->descent_used) c->descent_armed = 0;
    if (c->guest_bound) c->last_reason = "guest-bound (no step)";
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        return;
    }
    // Headroom grows by the window's nominal seconds only while the queue is clear and the next
    // level is predicted to fit; otherwise it restarts from zero.
    if (c->bp_share < p.queue_clear_share && dynrt_predict(c, c->load, c->level, c->level + 1) <= p.up_target_load)
        c->headroom += sp;
    else
        c->headroom = 0;
    if (c->headroom >= p.headroom_s - 1e-9 && now - c->last_step_time >= p.up_spacing_s &&
        now >= c->up_blocked_until[c->level + 1]) {
        // Climbing ends the fast descent, so later down steps go one level at a time until
        // dynrt_arm_descent is called.
        c->descent_armed = 0;
        rt_step(c, now, c->level + 1, false, c->load, c->bp_share, "headroom");
    }
}

}  // namespace

void dynrt_default_params(DynrtParams* out) {
    if (!out) return;
    *out = DynrtParams{0.25, 0.15, 2,    1.0,  0.05, 0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                       300,  2.0,  10.0, 10.0, 160,  60,   0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start) {
    if (!c) return;
    DynrtParams p;
    if (params) p = *params;
    else dynrt_default_params(&p);
    init_common(c, p, floor, ceiling, start);
    c->last_blocking = kNever;
    // A window length of zero or less turns the fast descent off, here and in dynrt_arm_descent.
    if (p.descent_window_s > 0) c->descent_armed = 1;
}

double dynrt_predict(const DynrtController* c, double load, int from, int to) {
    return c ? predict(c->scaled_share, load, from, to) : load;
}

double dynrt_up_blocked_s(const DynrtController* c, int level, double now) {
    return c ? up_blocked_s(c->up_blocked_until, level, now) : 0;
}

void dynrt_hold(DynrtController* c, double now, double seconds) { hold_common(c, now, seconds, discard_window); }

int dynrt_force(DynrtController* c, int level) { return force_common(c, level, discard_window); }

void dynrt_arm_descent(DynrtController* c) {
    if (!c || !(c->params.descent_window_s > 0)) return;
    c->descent_armed = 1;
    c->descent_used = 0;
    c->descent_deadline = 0;
}

// Scales the whole load with area, ignoring the learned share, and returns the highest lower level
// that fits. From level 8 at load 1.5 with a 0.78 target, level 6 gives 0.84 and level 5 gives
// 0.59, so 5 is chosen. If none fits the floor is returned, or level itself when it is not above
// the floor.
int dynrt_descent_target(const DynrtController* c, double load, int level) {
    if (!c) return level;
    for (int t = level - 1; t > c->floor; --t)
        if (load * double(t) * t / (double(level) * level) <= c->params.descent_target_load) return t;
    return c->floor < level ? c->floor : level;
}

// Adds one sample and returns the level to use. A forced level, a missing sample or a non-positive
// period leaves all state untouched; a discard, a hold or a gap throws away the open window
// instead of mixing in broken timing.
int dynrt_sample(DynrtController* c, double now, const DynrtSample* s) {
    if (!c) return 0;
    const DynrtParams& p = c->params;
    if (c->forced || !s || !(s->period_s > 0)) return c->level;
    if (s->discard) {
        discard_window(c);
        return c->level;
    }
    if (now < c->hold_until) {
        if (c->samples > 0) discard_window(c);
        return c->level;
    }
    // Time spent waiting on the full queue is not a gap.
    if (s->interval_s - std::max(s->backpressure_s, 0.0) > p.gap_factor * s->period_s) {
        dynrt_hold(c, now, p.gap_hold_s);
        c->last_reason = "gap";
        return c->level;
    }
    c->sum_period += s->period_s;
    c->sum_interval += s->interval_s;
    c->samples++;
    // Samples without finished frames still add their period and interval, so the window closes on
    // time even when rendering is slow.
    if (s->frames > 0 && s->cost_s >= 0) {
        c->frames += s->frames;
        c->sum_cost += s->cost_s;
        // Capping the share at cost_s keeps load_without_fg from going negative.
        c->sum_fg += std::min(s->cost_s, std::max(s->fg_cost_s, 0.0));
    }
    if (s->backpressure_s > 0) c->sum_bp += s->backpressure_s;
    if (c->sum_period >= p.window_s - 1e-9) rt_close_window(c, now);
    return c->level;
}
