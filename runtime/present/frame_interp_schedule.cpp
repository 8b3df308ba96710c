/*
 * Spreads presents over an even grid between captured source frames and weights each one by its
 * place in the phase. An idle record yields no slots, so a phase has to be opened first. From
 * there a caller either takes slots that advance the grid as they are handed out, or asks whether
 * one is due and consumes it separately. The grid position outlives the phase, which keeps the
 * spacing even across source frames. The flip tracker is a separate record that shares no state
 * with the schedule.
 */
#include "present/frame_interp_schedule.h"

#include <cmath>

namespace {

// Rounds half up; zero and below give 0, because converting a negative double to an unsigned
// integer is undefined.
uint64_t round_ticks(double t) { return t <= 0 ? 0 : uint64_t(t + 0.5); }

// NaN fails both comparisons below and would pass through, so it is caught first.
double clamp01(double v) {
    if (std::isnan(v)) return 0;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

bool idle(const FrameInterpolationSchedule* s) { return !s || !(s->present_interval > 0); }

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t tps,
                                             double source_hz, double target_hz, double lo, double hi) {
    if (!s) return 0;
    const double f = double(tps);
    if (tps == 0 || !std::isfinite(source_hz) || !std::isfinite(target_hz) || source_hz < 1 || source_hz > 1000 ||
        target_hz > 1000 || source_hz > target_hz || f / source_hz < 1 || f / target_hz < 1) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double src = f / source_hz;
    const double iv = f / target_hz;
    const double n = double(now);
    const double a = s->anchor;
    // The old phase end becomes the new start while now lies from one source interval before it to
    // four after. With an interval of 20 and an anchor of 100, now may be 80 to 180 and the phase
    // is 100 to 120; otherwise phase and grid restart from now.
    if (a > 0 && a <= n + src && n <= a + 4 * src) {
        s->phase_start = a;
        s->anchor = a + src;
    } else {
        s->phase_start = n;
        s->anchor = n + src;
        s->next_present = n + iv;
    }
    s->phase_end = s->anchor;
    s->present_interval = iv;
    s->blend_lo = clamp01(lo);
    const double h = clamp01(hi);
    s->blend_hi = h > s->blend_lo ? h : s->blend_lo;
    // Skips missed slots in whole intervals to stay on the grid: slot 100, interval 10 and now 137
    // give 130.
    if (n >= s->next_present + iv) s->next_present += std::floor((n - s->next_present) / iv) * iv;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_weight) {
    // The half tick keeps a slot that rounding pushed just past the phase end.
    if (idle(s) || s->next_present > s->phase_end + 0.5) return 0;
    const double slot = s->next_present;
    s->next_present = slot + s->present_interval;
    const double n = double(now);
    // A late slot is weighted for the time it is really shown: in a phase of 100 to 120, slot 110
    // taken at 115 gives a fraction of 0.75.
    double t = n > slot ? n : slot;
    if (t > s->phase_end) t = s->phase_end;
    const double span = s->phase_end - s->phase_start;
    const double f = span > 0 ? (t - s->phase_start) / span : 1.0;
    if (out_time) *out_time = round_ticks(t);
    if (out_weight) *out_weight = float(clamp01(s->blend_lo + (s->blend_hi - s->blend_lo) * f));
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, uint64_t limit, uint64_t* out_time) {
    if (idle(s) || !(s->next_present > 0)) return 0;
    const double iv = s->present_interval;
    const double n = double(now), lim = double(limit);
    // Moves to the newest slot that both now and limit have reached: slot 100, interval 10, now
    // 135 and limit 125 give 120.
    if (n >= s->next_present + iv && lim >= s->next_present + iv) {
        while (s->next_present + iv <= n && s->next_present + iv <= lim) s->next_present += iv;
    }
    if (s->next_present > n || s->next_present > lim) return 0;
    if (out_time) *out_time = round_ticks(s->next_present);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s && s->present_interval > 0) s->next_present += s->present_interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    return s && s->phase_end > 0 ? round_ticks(s->phase_end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* phase_lo, double* phase_hi) {
    if (!t) {
        if (phase_lo) *phase_lo = 0;
        if (phase_hi) *phase_hi = 1;
        return 0;
    }
    // An all-zero record is accepted too; its cadence would otherwise divide by zero below.
    if (t->cadence == 0) t->cadence = 1;
    uint32_t k;
    if (new_frame) {
        // The first flip has no earlier one to measure from, so the cadence stays as it was.
        if (t->flips > 0) {
            const uint32_t v = t->vblanks_since_flip < 1 ? 1 : t->vblanks_since_flip;
            t->cadence = v > 4 ? 4 : v;
        }
        if (t->flips != UINT32_MAX) t->flips++;
        k = 0;
        t->vblanks_since_flip = 0;
    } else {
        k = t->vblanks_since_flip;
    }
    // At cadence 2 the VBlanks cover 0 to 0.5, then 0.5 to 1; a frame that lasts longer stays at 1
    // to 1.
    if (phase_lo) *phase_lo = clamp01(double(k) / t->cadence);
    if (phase_hi) *phase_hi = clamp01(double(k + 1) / t->cadence);
    if (k <= 65534) t->vblanks_since_flip = k + 1;
    return k;
}

int frame_flip_is_new_frame(int changed, int no_capture, int area_written, int x, int y, int last_x, int last_y) {
    return (changed || no_capture || area_written || x != last_x || y != last_y) ? 1 : 0;
}
