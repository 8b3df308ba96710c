// Pieces both resolution controllers share: level clamping, the load
// prediction and the per-level and down-step blocking rules.
#pragma once
#include <algorithm>

namespace dynres_detail {

constexpr double kNever = -1e9;

inline int clamp_level(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Only the scaled share of the cost grows with pixel area.
inline double predict(double share, double load, int from, int to) {
    if (from <= 0 || to <= 0) return load;
    const double r = double(to) * double(to) / (double(from) * double(from));
    return load * (r * share + 1.0 - share);
}

inline double up_blocked_s(const double* until, int level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(until[level] - now, 0.0);
}

// A down step into `level` soon after the up step into it is a relapse: up
// steps into that level are blocked for a duration that doubles each time.
// Returns whether it was a relapse.
inline bool note_relapse(double* up_step_time, double* up_blocked_until, double* up_block_s, int level, double now,
                         double window, double cap) {
    bool relapse = false;
    if (now - up_step_time[level] < window) {
        up_blocked_until[level] = now + up_block_s[level];
        up_block_s[level] = std::min(2 * up_block_s[level], cap);
        relapse = true;
    }
    up_step_time[level] = kNever;
    return relapse;
}

// A useless down step blocks down steps; the blocking doubles up to the cap
// and starts again at the base once the previous one is old enough.
inline void block_down(double& until, double& duration, double& last, double now, double base, double cap,
                       double reset) {
    const double d = (now - last > reset) ? base : duration;
    until = now + d;
    duration = std::min(2 * d, cap);
    last = now;
}

// A level held long enough after its up step forgets its relapses.
inline void level_stability(double* up_step_time, double* up_block_s, int level, double now, double stable,
                            double base) {
    if (now - up_step_time[level] >= stable) {
        up_block_s[level] = base;
        up_step_time[level] = kNever;
    }
}

// Learns the share of the cost that scales with area from a judged step.
inline void learn_share(double& share, double rate, double before, double load, int from, int to) {
    if (!(before > 0.05) || from == to) return;
    const double r = double(to) * double(to) / (double(from) * double(from));
    double est = (load / before - 1.0) / (r - 1.0);
    est = std::clamp(est, 0.1, 0.95);
    share += (est - share) * rate;
}

template <class C, class P>
void init_common(C* c, const P& params, int floor, int ceiling, int start) {
    *c = C{};
    c->params = params;
    c->ceiling = clamp_level(ceiling, 1, 32);
    c->floor = clamp_level(floor, 1, c->ceiling);
    c->level = clamp_level(start, c->floor, c->ceiling);
    c->scaled_share = params.initial_scaled_share;
    c->last_step_time = kNever;
    c->last_down_time = kNever;
    for (int i = 0; i < 33; ++i) {
        c->up_step_time[i] = kNever;
        c->up_blocked_until[i] = 0;
        c->up_block_s[i] = params.up_block_base_s;
    }
    c->down_block_s = params.down_block_base_s;
    c->last_reason = "start";
}

// Holding extends the hold-until time and drops the open window.
template <class C, class Discard>
void hold_common(C* c, double now, double seconds, Discard discard) {
    if (!c) return;
    c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
    discard(c);
}

// A level above 0 is forced (within floor..ceiling); 0 or below releases.
template <class C, class Discard>
int force_common(C* c, int level, Discard discard) {
    if (!c) return 0;
    if (level > 0) {
        c->forced = c->level = clamp_level(level, c->floor, c->ceiling);
        c->last_reason = "forced";
    } else {
        c->forced = 0;
        c->last_reason = "force released";
    }
    discard(c);
    return c->level;
}

}  // namespace dynres_detail
