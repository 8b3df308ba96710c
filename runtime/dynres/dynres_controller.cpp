// The VBlank-load controller: one sample per guest VBlank (nominal period,
// measured interval, busy part), decisions once per closed window.
#include <algorithm>

#include "dynres/dynres_common.h"
#include "dynres/dynres_controller.h"

using namespace dynres_detail;

namespace {

// Drops the open window together with evidence that must come from unbroken measurement: headroom,
// the step watch, the previous load and an armed up step. The level, the learned share, the blocks
// and a pending undo survive. held_windows rises only if samples were lost.
void discard_window(DynresController* c) {
    if (c->frames > 0) c->held_windows++;
    c->sum_period = c->sum_busy = c->sum_interval = 0;
    c->frames = c->late_count = 0;
    c->headroom = 0;
    c->watch_active = 0;
    c->prev_load = -1;
    c->up_armed = 0;
}

void step_up(DynresController* c, double now) {
    c->watch_active = 1;
    c->watch_from = c->level;
    c->watch_to = c->level + 1;
    c->watch_windows = 0;
    c->watch_down = 0;
    c->watch_load_before = c->load;
    c->watch_predicted = dynres_predict(c, c->load, c->watch_from, c->watch_to);
    c->level = c->watch_to;
    c->up_step_time[c->level] = now;
    c->last_step_time = now;
    c->last_step_up = 1;
    c->headroom = 0;
    c->up_armed = 0;
    c->prev_load = -1;
    c->ups++;
    c->last_reason = "headroom";
    c->last_decision = now;
}

// Searches downwards for the first level whose predicted load fits down_target_load, so one step
// can skip levels; the floor is taken if none fits. With share 0.6, target 0.8 and load 1.2 at
// level 4, level 3 predicts 0.885 and level 2 predicts 0.66, so the step goes to 2.
void step_down(DynresController* c, double now, double load, const char* reason) {
    const DynresParams& p = c->params;
    int target = c->floor;
    for (int t = c->level;; --t) {
        if (t <= c->floor) {
            target = c->floor;
            break;
        }
        if (dynres_predict(c, load, c->level, t - 1) <= p.down_target_load) {
            target = t - 1;
            break;
        }
    }
    // Passes the level being left, because up_step_time is filed under the level an up step
    // reached. This has to run before c->level changes.
    if (note_relapse(c->up_step_time, c->up_blocked_until, c->up_block_s, c->level, now, p.relapse_window_s,
                     p.up_block_cap_s))
        c->relapses++;
    c->watch_active = 1;
    c->watch_from = c->level;
    c->watch_to = target;
    c->watch_windows = 0;
    c->watch_down = 1;
    c->watch_load_before = load;
    c->watch_predicted = dynres_predict(c, load, c->level, target);
    c->level = target;
    c->last_down_time = c->last_step_time = now;
    c->last_step_up = 0;
    c->headroom = 0;
    c->up_armed = 0;
    c->prev_load = -1;
    c->downs++;
    c->last_reason = reason;
    c->last_decision = now;
}

// Copies the results out and clears the sums before any early return, then judges a watched step,
// carries out a due undo and only then considers a new step. The sample that closes the window has
// a positive period, so the division is defined.
void close_window(DynresController* c, double now) {
    const DynresParams& p = c->params;
    const double window_periods = c->sum_period;
    c->load = c->sum_busy / c->sum_period;
    c->vblank_hz = c->sum_interval > 0 ? c->frames / c->sum_interval : 0;
    c->late = c->late_count;
    c->window_closed = 1;
    c->windows++;
    c->sum_period = c->sum_busy = c->sum_interval = 0;
    c->frames = c->late_count = 0;

    bool decide = true;
    if (c->watch_active) {
        c->watch_windows++;
        if (c->watch_windows == 1) {
            decide = false;  // the settling window after a step
        } else {
            c->watch_active = 0;
            const double before = c->watch_load_before;
            const double reduction = before - c->watch_predicted;
            // The load must fall by at least min_removed_fraction of the predicted drop. From 1.2
            // with 0.66 predicted, the drop is 0.54, so at a fraction of 0.3 a fall below 0.162
            // counts as useless.
            if (c->watch_down && reduction > 0 && reduction * p.min_removed_fraction > before - c->load) {
                block_down(c->down_blocked_until, c->down_block_s, c->last_useless_down, now, p.down_block_base_s,
                           p.down_block_cap_s, p.down_block_reset_s);
                c->undo_target = c->watch_from;
                c->undo_time = now + p.undo_delay_s;
                c->last_reason = "down step did not lower the load (not resolution-bound)";
                c->last_decision = now;
            } else {
                learn_share(c->scaled_share, p.share_learning_rate, before, c->load, c->watch_from, c->watch_to);
            }
        }
    }
    // Levels start at 1, so 0 means that no undo is pending. Until undo_time is reached no other
    // step is decided.
    if (c->undo_target) {
        if (now < c->undo_time) {
            decide = false;
        } else {
            const int t = clamp_level(c->undo_target, c->floor, c->ceiling);
            c->undo_target = 0;
            if (t != c->level) {
                c->undos++;
                c->level = t;
                c->last_step_time = now;
                c->last_step_up = 1;
                c->prev_load = -1;
                c->headroom = 0;
                c->up_armed = 0;
                c->last_reason = "undo";
                c->last_decision = now;
                return;
            }
        }
    }
    // Stability and prev_load are updated even when no decision follows, so a settling window
    // still counts as the previous one.
    level_stability(c->up_step_time, c->up_block_s, c->level, now, p.level_stable_s, p.up_block_base_s);
    const double previous = c->prev_load;
    c->prev_load = c->load;
    if (!decide) return;

    const bool busy = (c->load >= p.busy_load && c->late >= p.busy_late_frames) ||
                      (c->load > p.sustained_load && previous > p.sustained_load);
    if (busy) {
        c->headroom = 0;
        c->up_armed = 0;
        // down_spacing_s is waived when late frames reach urgent_late_frames, but the block after
        // a useless step is not.
        if (c->level > c->floor && now >= c->down_blocked_until &&
            (now - c->last_down_time >= p.down_spacing_s || c->late >= p.urgent_late_frames))
            step_down(c, now, c->load, c->late >= p.busy_late_frames ? "busy with late frames" : "busy for two windows");
        return;
    }
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        c->up_armed = 0;
        return;
    }
    // Headroom adds up nominal seconds over consecutive good windows, and one late frame clears
    // it. With 0.5 s windows and headroom_s at 3, six such windows are needed.
    if (c->late == 0 && dynres_predict(c, c->load, c->level, c->level + 1) <= p.up_target_load)
        c->headroom += window_periods;
    else
        c->headroom = 0;
    const double spacing = c->last_step_up ? p.up_spacing_after_up_s : p.up_spacing_after_down_s;
    // Only arms the step; dynres_sample takes it on a later frame with enough spare time. The
    // ceiling check above keeps level + 1 inside the table.
    c->up_armed = c->headroom >= p.headroom_s - 1e-9 && now - c->last_step_time >= spacing &&
                  now >= c->up_blocked_until[c->level + 1];
}

}  // namespace

void dynres_default_params(DynresParams* out) {
    if (!out) return;
    *out = DynresParams{0.5, 1.1, 4.0, 1.0,  0.9,  2,    0.92, 0.8,  2.0,  6,    0.3,  1.0, 30.0,
                        480, 300, 0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

void dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start) {
    if (!c) return;
    // A local copy is needed because init_common clears *c first, which would wipe params if it
    // pointed into the controller.
    DynresParams p;
    if (params) p = *params;
    else dynres_default_params(&p);
    init_common(c, p, floor, ceiling, start);
    c->prev_load = -1;
    c->last_useless_down = kNever;
    c->step_cost_s = p.initial_step_cost_s;
}

double dynres_predict(const DynresController* c, double load, int from, int to) {
    return c ? predict(c->scaled_share, load, from, to) : load;
}

double dynres_up_blocked_s(const DynresController* c, int level, double now) {
    return c ? up_blocked_s(c->up_blocked_until, level, now) : 0;
}

void dynres_hold(DynresController* c, double now, double seconds) { hold_common(c, now, seconds, discard_window); }

int dynres_force(DynresController* c, int level) {
    if (c && level > 0) c->undo_target = 0;  // a forced level cancels a pending undo
    return force_common(c, level, discard_window);
}

void dynres_note_step_cost(DynresController* c, double seconds) {
    // Running average with weight 0.3: from 4 ms, a measured 10 ms gives 5.8 ms.
    if (c && seconds > 0) c->step_cost_s += (seconds - c->step_cost_s) * 0.3;
}

int dynres_sample(DynresController* c, double now, const DynresSample* s) {
    if (!c) return 0;
    const DynresParams& p = c->params;
    if (c->forced || !s || !(s->period_s > 0)) return c->level;
    if (s->discard) {
        discard_window(c);
        return c->level;
    }
    if (now < c->hold_until) {
        if (c->frames > 0) discard_window(c);
        return c->level;
    }
    if (s->interval_s > p.gap_factor * s->period_s) {
        dynres_hold(c, now, p.gap_hold_s);
        c->last_reason = "gap";
        return c->level;
    }
    const double busy = std::max(s->busy_s, 0.0);
    // A level change lands on a frame that has room for its cost.
    if (c->up_armed && s->period_s - busy >= c->step_cost_s && c->level < c->ceiling) {
        // The step leaves the sums alone, so a partly filled window mixes both levels; it becomes
        // the settling window, which is not judged.
        step_up(c, now);
        return c->level;
    }
    c->sum_period += s->period_s;
    c->sum_busy += busy;
    c->sum_interval += s->interval_s;
    c->frames++;
    if (s->interval_s > s->period_s * p.late_factor) c->late_count++;
    // The tolerance absorbs rounding, so thirty periods of 1/60 s close a 0.5 s window instead of
    // needing one more.
    if (c->sum_period >= p.window_s - 1e-9) close_window(c, now);
    return c->level;
}
