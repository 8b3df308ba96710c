// When stereo pairs take longer than the host can spare, skip pairs (the
// last published one stays on screen) and probe now and then whether
// rendering has become cheap enough again.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "psx_render_pass.h"

// Decides before each pair whether to skip it, from a running average of pair times and a budget.
// The caller sets the budget, asks stereo_shed_policy_should_shed, and after a rendered pair
// reports its time to stereo_shed_policy_note_pair. A skipped pair brings no new time, so a streak
// ends in a probe whose time replaces the average. Init has to come before the environment is
// read, because it overwrites the whole policy.
extern "C" void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (!p) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

extern "C" void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (!p) return;
    if (const char* v = std::getenv("PSX_STEREO_SHED")) p->enabled = v[0] && v[0] != '0';
    if (const char* v = std::getenv("PSX_STEREO_SHED_PROBE_MS")) {
        const double d = std::strtod(v, nullptr);
        // NaN is tested separately because it fails the comparison with 10. Text that is not a
        // number parses as 0 and ends at the lower limit.
        p->probe = std::isnan(d) || d < 10.0 ? 10.0 : std::min(d, 5000.0);
    }
    if (const char* v = std::getenv("PSX_STEREO_SHED_MAX_STREAK")) {
        const long n = std::strtol(v, nullptr, 0);
        p->max_streak = n < 2 ? 1u : uint32_t(std::min(n, 240L));
    }
    if (const char* v = std::getenv("PSX_STEREO_SHED_HYSTERESIS")) {
        const double d = std::strtod(v, nullptr);
        p->hysteresis = std::isnan(d) || d < 0.5 ? 0.5 : std::min(d, 1.0);
    }
}

extern "C" void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms) {
    if (p) p->budget = ms > 0 ? ms : 0.0;
}

// Clears the measurements and the streak but keeps the settings, the budget, total_sheds and the
// time of the last good pair.
extern "C" void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (!p) return;
    p->average = 0;
    p->shedding = p->probe_pending = p->streak = 0;
    p->streak_start = 0;
    p->pairs_noted = 0;
}

extern "C" int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->enabled) return 0;
    if (p->average > p->budget) {
        // The two thresholds stop the state from flickering. With budget 10 and hysteresis 0.9,
        // skipping starts above 10 and ends below 9; in between the current state holds.
        if (!p->shedding) p->shedding = 1, p->streak = 0, p->streak_start = now;
    } else if (p->average < p->budget * p->hysteresis) {
        p->shedding = 0, p->streak = 0;
        return 0;
    } else if (!p->shedding) {
        return 0;
    }
    const uint64_t since = now >= p->streak_start ? now - p->streak_start : 0;
    // A streak ends at max_streak skips or once the probe time has passed, whichever comes first.
    // With max_streak 8, the ninth request is rendered as the probe.
    if (p->streak < p->max_streak && double(since) < std::floor(p->probe)) {
        ++p->streak;
        ++p->total_sheds;
        return 1;
    }
    p->probe_pending = 1, p->streak = 0, p->streak_start = now;
    return 0;
}

extern "C" void stereo_shed_policy_note_pair(StereoShedPolicy* p, double ms, uint64_t now, int ok) {
    if (!p) return;
    if (!(ms >= 0)) ms = 0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        // The probe's time replaces the average outright. Mixed in at one tenth, it would leave
        // the old high average in place for many more pairs.
        p->average = ms;
        if (ms <= p->budget) p->shedding = 0, p->streak = 0;
    } else {
        p->average = p->pairs_noted ? 0.9 * p->average + 0.1 * ms : ms;
    }
    ++p->pairs_noted;
    // Failed pairs count towards the cost, but only a good one renews the pair age.
    if (ok) p->last_pair_time = now, p->have_pair = 1;
}

extern "C" uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak : 0; }

extern "C" uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->shedding || now < p->streak_start) return 0;
    return uint32_t(std::min<uint64_t>(now - p->streak_start, 0xFFFFFFFFull));
}

extern "C" double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->average : 0.0; }

extern "C" uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->have_pair || now < p->last_pair_time) return 0;
    return now - p->last_pair_time;
}
