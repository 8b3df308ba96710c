// Adaptive-rate resampling ring between the emulation thread (push) and the
// host audio thread (pull): a windowed-sinc polyphase filter whose step is
// corrected continuously so that the fill stays near its target.
#pragma once

#include <cstdint>

struct RabConfig {
    int32_t channels;
    double input_rate;
    double output_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double capacity_floor_ms;
    double kp;
    double ki;
    double max_correction;
    double error_tau_ms;
    double slew_pct_per_s;
    double deadband_ms;
    double low_bound_ms;
    double high_bound_ms;
};

struct RabBuffer {
    RabConfig cfg;
    int32_t half_taps;
    float* table;
    float* ring;
    int64_t capacity;
    uint64_t write_count;
    double read_pos;
    double step;
    double filtered_error;
    double correction;
    double integral;
    double gain;
    int32_t started;
    float last_l, last_r;
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_frames;
    double last_fill_ms;
    double last_correction;
};

struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_frames;
    double fill_ms;
    double correction;
};

void rab_config_defaults(RabConfig* cfg);
int32_t rab_init(RabBuffer* rb, const RabConfig* cfg);
void rab_free(RabBuffer* rb);
double rab_fill_ms(const RabBuffer* rb);
// Producer side: stores one frame (the oldest is dropped when full).
inline void rab_push_frame(RabBuffer* rb, const int16_t* frame) {
    if ((double)rb->write_count - rb->read_pos >= (double)(rb->capacity - 1)) {
        rb->read_pos += 1.0;
        rb->overflow_frames++;
    }
    float* dst = rb->ring + (int64_t)(rb->write_count % (uint64_t)rb->capacity) * rb->cfg.channels;
    for (int32_t c = 0; c < rb->cfg.channels; ++c) dst[c] = frame[c] * (1.0f / 32768.0f);
    rb->write_count++;
}
int32_t rab_push(RabBuffer* rb, const int16_t* frames, int32_t count);
int32_t rab_pull(RabBuffer* rb, int16_t* out, int32_t frames);
