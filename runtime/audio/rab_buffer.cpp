/*
 * Stores pushed 16-bit frames as floats and plays them back at a rate nudged until the queued time
 * settles near the target. rab_init builds one filter row per fractional position and the ring.
 * Each rab_pull first measures the fill, then steers the step, then filters a window around
 * read_pos. No lock is taken here, and a push into a full ring moves read_pos, so callers must
 * keep push and pull from overlapping.
 */
#include "audio/rab_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

void rab_config_defaults(RabConfig* c) {
    if (!c) return;
    *c = RabConfig{2, 48000.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0, 12.0, 235.0};
}

// Each refusal has its own nonzero code. The struct is zeroed without freeing, so a buffer already
// in use must go through rab_free first.
int32_t rab_init(RabBuffer* rb, const RabConfig* cfg) {
    if (!rb || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    if (!(cfg->input_rate > 0) || !(cfg->output_rate > 0)) return 5;
    std::memset(rb, 0, sizeof *rb);
    rb->cfg = *cfg;
    const int32_t taps = cfg->taps, phases = cfg->phases, half = taps / 2;
    rb->half_taps = half;
    rb->table = static_cast<float*>(std::malloc(sizeof(float) * (size_t)taps * (size_t)phases));
    if (!rb->table) return 6;
    // The cutoff follows the slower rate to limit aliasing: 48000 in and 44100 out gives 0.92 *
    // 0.91875, about 0.845.
    const double fc = cfg->output_rate < cfg->input_rate ? 0.92 * cfg->output_rate / cfg->input_rate : 0.92;
    for (int32_t p = 0; p < phases; ++p) {
        double row[4096];
        double* r = taps <= 4096 ? row : nullptr;
        std::vector<double> big;
        if (!r) {
            big.resize((size_t)taps);
            r = big.data();
        }
        double sum = 0;
        for (int32_t j = 0; j < taps; ++j) {
            // With 32 taps and phase 0, x runs from -15 to 16, so tap 15 sits on the read position
            // itself.
            double x = j - half + 1 - (double)p / phases;
            double xr = x / half;
            double w = std::fabs(xr) < 1 ? 0.42 - 0.5 * std::cos(M_PI * (xr + 1)) + 0.08 * std::cos(2 * M_PI * (xr + 1)) : 0.0;
            double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(M_PI * x * fc) / (M_PI * x * fc);
            r[j] = (double)(float)(w * sinc * fc);
            sum += r[j];
        }
        // Each row is scaled to sum to 1; otherwise loudness would ripple as the fractional
        // position changes.
        for (int32_t j = 0; j < taps; ++j)
            rb->table[(size_t)p * taps + j] = (float)(sum > 1e-12 ? r[j] / sum : r[j]);
    }
    // The defaults give max(220, 280) ms, which is 13440 frames, plus 32 taps and 2 spare: 13474.
    rb->capacity = (int64_t)std::floor(std::max(cfg->target_ms + 40.0, cfg->capacity_floor_ms) * cfg->input_rate / 1000.0) + taps + 2;
    rb->ring = static_cast<float*>(std::calloc((size_t)rb->capacity * (size_t)cfg->channels, sizeof(float)));
    if (!rb->ring) {
        std::free(rb->table);
        rb->table = nullptr;
        return 7;
    }
    // The first filter window then starts at frame 0. Until enough is pushed write_count trails
    // read_pos, which is why rab_fill_ms clamps at zero.
    rb->read_pos = half - 1;
    rb->step = cfg->input_rate / cfg->output_rate;
    return 0;
}

void rab_free(RabBuffer* rb) {
    if (!rb) return;
    std::free(rb->table);
    std::free(rb->ring);
    rb->table = nullptr;
    rb->ring = nullptr;
}

double rab_fill_ms(const RabBuffer* rb) {
    double fill = (double)rb->write_count - rb->read_pos;
    return std::max(0.0, fill) * 1000.0 / rb->cfg.input_rate;
}

int32_t rab_push(RabBuffer* rb, const int16_t* frames, int32_t count) {
    for (int32_t i = 0; i < count; ++i) rab_push_frame(rb, frames + (size_t)i * rb->cfg.channels);
    rb->frames_pushed += (uint64_t)std::max(count, 0);
    return count;
}

int32_t rab_pull(RabBuffer* rb, int16_t* out, int32_t n) {
    const RabConfig& c = rb->cfg;
    const double fill = rab_fill_ms(rb);
    rb->last_fill_ms = fill;
    // Playback waits for a full target's worth of audio once; an underrun does not clear the flag.
    if (!rb->started && fill >= c.target_ms) rb->started = 1;

    const double dt = std::clamp(n * 1000.0 / c.output_rate, 0.1, 100.0);
    // With a 180 ms target and a 1 ms deadband, a fill of 210 gives 30 / 180, about 0.167, and
    // 180.5 gives 0.
    const double err = (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms) ? 0.0 : (fill - c.target_ms) / c.target_ms;
    rb->filtered_error += (err - rb->filtered_error) * dt / (c.error_tau_ms + dt);
    const double f = rb->filtered_error, lim = c.max_correction;
    const double u = c.kp * f + rb->integral;
    // The integral freezes while the output is past its limit and the error pushes further out, so
    // it cannot wind up.
    if (!((u > lim && f >= 0) || (u < -lim && f <= 0)))
        rb->integral = std::clamp(rb->integral + f * c.ki * dt / 1000.0, -lim, lim);
    const double wanted = std::clamp(u, -lim, lim);
    const double max_move = (c.slew_pct_per_s / 100.0) * dt / 1000.0;
    rb->correction += std::clamp(wanted - rb->correction, -max_move, max_move);
    rb->last_correction = rb->correction;
    rb->step = (1.0 + rb->correction) * c.input_rate / c.output_rate;

    const int32_t ch = c.channels, taps = c.taps, half = rb->half_taps, phases = c.phases;
    const double gain_step = 1.0 / (c.output_rate * 0.003);
    const int64_t cap = rb->capacity;
    for (int32_t i = 0; i < n; ++i) {
        const double base_d = std::floor(rb->read_pos);
        const int64_t base = (int64_t)base_d;
        float v[2] = {rb->last_l, rb->last_r};
        // The window covers base - half + 1 to base + half; both ends must exist before filtering.
        if (rb->started && (double)(base + half) < (double)rb->write_count && base - half >= -1) {
            int32_t phase = std::min((int32_t)std::floor(phases * (rb->read_pos - base_d)), phases - 1);
            const float* coef = rb->table + (size_t)phase * taps;
            int64_t start = base - half + 1;
            int64_t idx = ((start % cap) + cap) % cap;
            double acc[2] = {0, 0};
            for (int32_t j = 0; j < taps; ++j) {
                const float* s = rb->ring + idx * ch;
                acc[0] += coef[j] * s[0];
                if (ch == 2) acc[1] += coef[j] * s[1];
                if (++idx == cap) idx = 0;
            }
            v[0] = (float)acc[0];
            v[1] = ch == 2 ? (float)acc[1] : v[0];
            rb->last_l = v[0];
            rb->last_r = v[1];
            rb->read_pos += rb->step;
            rb->gain = std::min(1.0, rb->gain + gain_step);
        } else {
            // A starved frame repeats the last sample while the gain falls to zero over 3 ms,
            // avoiding a click. read_pos stays put.
            rb->gain = std::max(0.0, rb->gain - gain_step);
            if (rb->started) rb->underrun_frames++;
        }
        for (int32_t k = 0; k < ch; ++k) {
            double s = std::clamp(v[k] * rb->gain * 32768.0, -32768.0, 32767.0);
            out[(size_t)i * ch + k] = (int16_t)std::lround(s);
        }
    }
    rb->frames_pulled += (uint64_t)std::max(n, 0);
    return n;
}
