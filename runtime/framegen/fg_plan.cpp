/*
 * Turns frame period, refresh rate and measured cost into a number of extra frames and their due
 * times, and keeps the state that holds such work back. The estimate from fg_cost_estimate suits
 * the cost argument G of fg_plan, where 0 means not known. Breaker, cost and ceiling state belongs
 * to the caller and must go through its init function first. Time is always passed in, so each
 * state needs one consistent clock.
 */
#include "framegen/fg_plan.h"

#include <algorithm>
#include <cmath>

// With T * F = 2.02, two slots cover 0.990 of the frame and suffice; with 2.1 they cover 0.952 and
// the result is 3.
int fg_slots(double T, double F) {
    if (T <= 0 || F <= 0) return 0;
    const double r = 1.0 / (T * F);
    // Refreshes one real frame spans, rounded up with a 1.5 % tolerance.
    for (int n = 1; n <= 63; ++n)
        if (!(n * r < 0.985)) return n;
    return 64;
}

// Rate at which a whole number of slots fills T: T = 0.04 and F = 60 need 3 slots, hence 75.
double fg_plan_hz(double T, double F) {
    if (T <= 0 || F <= 0) return F;
    return fg_slots(T, F) / T;
}

int fg_plan(double T, double H, double R, double G, double m, int C) {
    if (H <= 0 || T <= 0 || C <= 0) return 0;
    const double slots = std::floor(H * T + 0.5);
    if (slots < 2) return 0;
    // One slot belongs to the real frame, so at most slots - 1 can be filled.
    const int k = int(std::min(slots - 1, double(C)));
    // For T = 0.05, H = 60, m = 0.8, R = 0.01 and G = 0.012 the surplus is 0.03, room for 2 frames
    // in the 2 free slots.
    const double surplus = m * T - std::max(R, 0.0);
    if (surplus <= 0) return 0;
    // Cost unknown: try a single frame if a third of the allowance is left.
    if (G <= 0) return surplus >= m * T / 3 ? 1 : 0;
    const double f = std::floor(surplus / G);
    return f >= k ? k : int(std::max(f, 0.0));
}

double fg_step_s(double T, double F, int n) {
    if (F > 0) return 1.0 / F;
    if (T > 0 && n > 0) return T / (n + 1);
    return std::max(T, 0.0);
}

uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t step) {
    // Less than half a step late keeps the old grid, otherwise it restarts from now. With due 100
    // and step 10, now 104 gives 110 and now 105 gives 115.
    if (due != 0 && due <= now && now - due < step / 2) return due + step;
    return now + step;
}

double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t period) {
    if (period == 0) return 0;
    const double x = double(elapsed + step) / double(period);
    // A phase this near the next real frame returns 0, meaning no in-between frame.
    return x < 0.985 ? x : 0;
}

void fg_breaker_init(FgBreaker* b, double min_s, double max_s, double window_s) {
    if (!b) return;
    *b = FgBreaker{};
    b->min_s = min_s;
    b->max_s = max_s;
    b->window_s = window_s;
    b->open_until = -1e30;
    b->backoff_end = -1e30;
}

// Returns 1 only when a new backoff starts; trips during one are counted but do not extend it.
int fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
    if (!b) return 0;
    b->trips++;
    b->reason = reason;
    if (b->open_until > now) return 0;  // still backing off
    // A trip soon after the last backoff doubles it: limits 1 and 8 give 1, 2, 4, 8, 8.
    if (b->backoff > 0 && now - b->backoff_end <= b->window_s)
        b->backoff = std::min(2 * b->backoff, b->max_s);
    else
        b->backoff = b->min_s;
    b->open_until = b->backoff_end = now + b->backoff;
    return 1;
}

// True means work may run, that is, no backoff is pending.
bool fg_breaker_open(const FgBreaker* b, double now) { return !b || now >= b->open_until; }

void fg_cost_init(FgCost* c, double min_s, double max_s) {
    if (!c) return;
    *c = FgCost{};
    c->backoff = c->min_backoff = min_s;
    c->max_backoff = max_s;
    c->over_since = -1;
}

void fg_cost_cold(FgCost* c, int n) {
    if (c) c->cold_left = std::max(c->cold_left, n);
}

void fg_cost_add(FgCost* c, double sample, double budget) {
    if (!c || !(sample > 0)) return;
    if (c->cold_left > 0) {
        c->cold_left--;
        c->cold_skipped++;
        return;
    }
    c->accepted++;
    if (c->throttled) {
        c->estimate = sample;
        c->throttled = 0;
        // The first sample after a throttle replaces the estimate; still over budget, it doubles
        // the next wait.
        c->backoff = (budget > 0 && sample > budget) ? std::min(2 * c->backoff, c->max_backoff) : c->min_backoff;
    } else if (c->estimate > 0) {
        // Caps outliers: estimate 2 and sample 20 count as 8, giving 3.2.
        if (c->clamp) sample = std::min(sample, 4 * c->estimate);
        c->estimate = 0.2 * sample + 0.8 * c->estimate;
    } else {
        c->estimate = sample;
    }
    if (budget <= 0 || budget >= c->estimate) c->over_since = -1;
}

double fg_cost_estimate(FgCost* c, double now, double budget) {
    if (!c || !(c->estimate > 0)) return 0;
    if (c->throttled) {
        // The old estimate holds until a sample arrives or the backoff runs out.
        if (now - c->throttled_since < c->backoff) return c->estimate;
        c->throttled = 0;
        c->over_since = now;
    }
    if (budget > 0 && c->estimate > budget) {
        if (c->over_since < 0) {
            c->over_since = now;
            return c->estimate;
        }
        if (now - c->over_since >= c->backoff) {
            // Latch: the plan sees no known cost once, then re-measures.
            c->over_since = c->throttled_since = now;
            c->throttled = 1;
            c->throttles++;
            return 0;
        }
        return c->estimate;
    }
    c->over_since = -1;
    return c->estimate;
}

void fg_ceiling_init(FgCeiling* c, int max, double interval_s) {
    if (!c) return;
    c->current = c->max = max;
    c->last_change = -1e30;
    c->interval_s = interval_s;
}

void fg_ceiling_trip(FgCeiling* c, int n, double now) {
    if (!c || n <= 0) return;
    // The ceiling drops to one below the failing count but never under 1.
    const int v = n < 3 ? 2 : n;
    if (v <= c->current) c->current = v - 1;
    c->last_change = now;
}

int fg_ceiling_get(FgCeiling* c, double now) {
    if (!c) return 0;
    while (c->current < c->max && now - c->last_change >= c->interval_s) {
        c->current++;
        // Advancing by whole intervals lets a late call catch up: from 1, with interval 10 and
        // last change 0, now 25 gives 3.
        c->last_change = c->last_change < -1e29 ? now : c->last_change + c->interval_s;
    }
    return c->current;
}

bool fg_pace_note(FgPace* p, double now, double step, double tol) {
    if (!p || step <= 0) return false;
    if (!p->started) {
        p->started = 1;
        p->expected = now + step;
        return false;
    }
    const bool late = now > p->expected + tol;
    if (late) p->expected = now + step;
    else p->expected = now < p->expected - step ? now + step : p->expected + step;
    return late;
}
