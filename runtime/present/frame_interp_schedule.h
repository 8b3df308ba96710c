// The interpolation present schedule and the guest frame-flip tracker: plain
// records the caller owns, times in ticks of the host's high-resolution
// counter. Nothing here allocates, locks or logs.
#pragma once
#include <cstdint>

// One phase per captured guest frame; presents on a grid that runs on across
// phases. An all-zero record is idle.
struct FrameInterpolationSchedule {
    double anchor;            // end of the current phase: when the next source frame is expected
    double next_present;      // time of the next present slot
    double phase_start;
    double phase_end;
    double present_interval;  // ticks between presents; <= 0 is idle
    double blend_lo;          // weight at phase start, 0..1
    double blend_hi;          // weight at phase end, blend_lo..1
};

// Measures how many VBlanks a game frame lasts (1..4) and yields the part of
// the frame interval that the current VBlank covers.
struct FrameFlipTracker {
    uint32_t vblanks_since_flip;  // saturates at 65535
    uint32_t cadence;             // VBlanks per game frame, 1..4
    uint32_t flips;               // saturates at 2^32 - 1
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// Opens the phase of one captured source frame; 0 (record zeroed) when the
// rates cannot be scheduled.
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t ticks_per_second,
                                             double source_hz, double target_hz, double blend_lo, double blend_hi);
// The next present of the phase: its time and blend weight; 0 once the phase
// has no slot left.
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_weight);
// Whether a present slot is due at now, no later than limit; the slot stays
// current until consumed.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, uint64_t limit, uint64_t* out_time);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
// The phase end (0 when idle).
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

void frame_flip_tracker_reset(FrameFlipTracker* t);
// Feeds one VBlank; returns the VBlank's index within the current frame.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* phase_lo, double* phase_hi);
// A new frame: any change flag set, or the display origin moved.
int frame_flip_is_new_frame(int changed, int no_capture, int area_written, int x, int y, int last_x, int last_y);
