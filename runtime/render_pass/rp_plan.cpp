// How many in-between frames to render and at which phases, what one pass
// costs, and which of a generation's images to show at a present. Pure
// functions: the back end owns the plan input, the cost model and the
// generation slots.
#include <algorithm>
#include <cmath>

#include "psx_render_pass.h"

namespace {

// Holds the arithmetic behind in-between frames. render_pass_plan_phases turns a display grid and
// a budget into phases, written as fractions of 65536. The cost model collects pass times through
// render_pass_cost_add and drops them for fresh ones when render_pass_cost_note_plan finds them
// old. The generation functions choose which slot to overwrite or take next, and
// render_pass_gen_select_mode maps a position to one image or a blend of two.
constexpr uint32_t kMaxPhases = 16, kMaxCandidates = 64;

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Finds the neighbours of position among ascending phases. With phases 16384 and 49152, position
// 0.5 gives q 32768 and t 0.5, so images 0 and 1 are blended half and half. With hold set, image 0
// is shown alone.
int select_impl(const uint32_t* phases, uint32_t count, double position, bool hold, uint32_t* lo, uint32_t* hi,
                float* blend) {
    if (!phases || count == 0) return 0;
    if (std::isnan(position) || position > 4.0) return 0;
    const double q = position * 65536.0;
    uint32_t l, h;
    float b = 0.0f;
    if (q <= double(phases[0])) {
        l = h = 0;
    } else {
        uint32_t i = 0;
        while (i < count && double(phases[i]) <= q) ++i;
        if (i == count) {
            l = h = count - 1;
        } else {
            const double a = phases[i - 1], z = phases[i];
            const double t = z == a ? 0.0 : (q - a) / (z - a);
            // Within 1/256 of a neighbour that single image is used, which avoids a blend that
            // would hardly differ from it.
            if (t <= 1.0 / 256.0)
                l = h = i - 1;
            else if (t >= 255.0 / 256.0)
                l = h = i;
            else
                l = i - 1, h = i, b = float(t);
        }
    }
    if (hold) h = l, b = 0.0f;
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (blend) *blend = b;
    return 1;
}

}  // namespace

extern "C" uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, uint32_t* phases, uint32_t* candidates) {
    if (candidates) *candidates = 0;
    if (!in || !phases || in->max_phases == 0 || !(in->window_length > 0) || !(in->grid_step > 0)) return 0;
    if (!std::isfinite(in->grid_origin) || !std::isfinite(in->grid_step) || !std::isfinite(in->window_start) ||
        !std::isfinite(in->window_length))
        return 0;
    const double end = in->window_start + in->window_length;
    double t = in->grid_origin;
    // Moves to the first grid point strictly after the window start. With origin 0, step 4 and
    // start 10, t becomes (2 + 1) * 4 = 12; a start of 8 also gives 12, since 8 itself is
    // excluded.
    if (t <= in->window_start) t += (std::floor((in->window_start - t) / in->grid_step) + 1.0) * in->grid_step;
    if (t >= end) return 0;
    double cand[kMaxCandidates];
    uint32_t c = 0;
    for (; t < end && c < kMaxCandidates; t += in->grid_step) {
        const double f = (t - in->window_start) / in->window_length;
        if (f >= 1.0) break;
        // A phase this close to the window start would nearly repeat the image already there.
        if (f < 1.0 / 64.0) continue;
        cand[c++] = f;
    }
    if (c == 0) return 0;
    if (candidates) *candidates = c;
    int64_t n = std::min<int64_t>(std::min<int64_t>(c, in->max_phases), kMaxPhases);
    // A negative budget means no limit. Without a known cost, one pass is allowed as long as there
    // is any budget, so that a cost can be measured at all.
    if (in->budget >= 0) {
        double affordable;
        if (in->cost > 0)
            affordable = std::floor(in->budget / in->cost);
        else
            affordable = in->budget > 0 ? 1.0 : 0.0;
        if (!(affordable > 0)) affordable = 0;
        // The cap is applied while the value is still a double, because a huge quotient would not
        // fit the integer conversion.
        n = std::min<int64_t>(n, int64_t(std::min(affordable, double(kMaxPhases))));
    }
    if (n <= 0) return 0;
    auto phase_of = [](double f) {
        double v = std::floor(f * 65536.0 + 0.5);
        // Keeps the phase off 0 and 65536, which are the window's two ends. A fraction of 0.2
        // gives 13107.
        return uint32_t(std::clamp(v, 1.0, 65535.0));
    };
    uint32_t written = 0;
    if (uint32_t(n) == c) {
        for (uint32_t i = 0; i < c; ++i) phases[written++] = phase_of(cand[i]);
        return written;
    }
    int64_t prev = -1;
    for (int64_t k = 0; k < n; ++k) {
        // Takes the middle of n equal shares of the candidates. With c = 5 and n = 2 the indices
        // are floor(1.25) = 1 and floor(3.75) = 3, so the kept frames stay evenly spread.
        int64_t idx = int64_t(std::floor((double(k) + 0.5) * double(c) / double(n)));
        if (idx > int64_t(c) - 1) idx = c - 1;
        if (idx == prev) continue;
        prev = idx;
        phases[written++] = phase_of(cand[idx]);
    }
    return written;
}

extern "C" void render_pass_cost_add(RenderPassCostModel* m, double ticks, int warming) {
    if (!m || !(ticks >= 0) || !std::isfinite(ticks)) return;
    // Up to eight warming samples in a row are ignored; the ninth is accepted, so a back end that
    // keeps warming still yields an estimate.
    if (warming && m->skips <= 7) {
        ++m->skips;
        return;
    }
    m->skips = 0;
    m->plans_since_sample = 0;
    if (m->count >= 3) {
        m->estimate = m->estimate == 0 ? ticks : 0.75 * m->estimate + 0.25 * ticks;
        return;
    }
    m->samples[m->count++] = ticks;
    if (m->count < 3) return;
    // The median of the first three samples keeps one outlier from setting the starting estimate.
    m->estimate = median3(m->samples[0], m->samples[1], m->samples[2]);
    if (m->noted > 0) {
        // Compares the fresh estimate with the one it replaces. A drop of at least a quarter
        // restores the default interval of 30 plans; otherwise the wait grows through 60, 120, 240
        // and 480 to at most 960 plans.
        if (m->estimate <= 0.75 * m->noted)
            m->interval = 0;
        else
            m->interval = m->interval == 0 ? 60 : 2 * std::min<uint32_t>(m->interval, 480);
        m->noted = 0;
    }
}

extern "C" double render_pass_cost_estimate(const RenderPassCostModel* m) {
    return m && m->count >= 3 ? m->estimate : 0.0;
}

// Returns 1 when the samples were dropped for a new measurement. From then on
// render_pass_cost_estimate reports 0 until three new samples are in.
extern "C" int render_pass_cost_note_plan(RenderPassCostModel* m) {
    if (!m || m->count < 3) return 0;
    ++m->plans_since_sample;
    if (m->plans_since_sample < (m->interval ? m->interval : 30)) return 0;
    m->noted = m->estimate;
    m->count = m->skips = m->plans_since_sample = 0;
    return 1;
}

extern "C" double render_pass_budget(double idle, double reclaimable, double cap, double fraction) {
    if (!(cap > 0) || !(fraction > 0)) return 0.0;
    // With idle 6, reclaimable 2, fraction 0.5 and cap 5 the result is 4. Negative times count as
    // 0, so one cannot cancel the other.
    return std::min(cap, (std::max(idle, 0.0) + std::max(reclaimable, 0.0)) * std::min(fraction, 1.0));
}

extern "C" double render_pass_ema(double average, double sample) {
    if (!(sample >= 0) || !std::isfinite(sample)) return average;
    return average > 0 ? 0.75 * average + 0.25 * sample : sample;
}

// Prefers an unused slot, then the one with the smallest stamp. The current slot is never handed
// out, so the result is -1 when no other exists. The count is cut to 32 because the mask has 32
// bits.
extern "C" int render_pass_generation_write(int current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count) {
    const uint32_t n = std::min<uint32_t>(count, 32);
    for (uint32_t i = 0; i < n; ++i)
        if (int(i) != current && !(valid_mask & (1u << i))) return int(i);
    int best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (int(i) == current) continue;
        if (best < 0 || (stamps && stamps[i] < stamps[best])) best = int(i);
    }
    return best;
}

extern "C" int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count) {
    const uint32_t n = std::min<uint32_t>(count, 32);
    int best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (!(mask & (1u << i))) continue;
        if (best < 0 || (stamps && stamps[i] < stamps[best])) best = int(i);
    }
    return best;
}

extern "C" int render_pass_gen_flip_matches(int inverted, uint32_t a1, uint32_t a2, uint32_t g1, uint32_t g2,
                                            uint32_t g3, uint32_t b1, uint32_t b2, uint32_t h1, uint32_t h2,
                                            uint32_t h3) {
    if (g1 != h1 || g2 != h2 || g3 != h3) return 0;
    const bool same = a1 == b1 && a2 == b2;
    return (inverted ? !same : same) ? 1 : 0;
}

extern "C" int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double position, int hold,
                                           uint32_t* lo, uint32_t* hi, float* blend) {
    return select_impl(phases, count, position, hold != 0, lo, hi, blend);
}
