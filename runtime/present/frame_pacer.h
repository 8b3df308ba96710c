// The wall-clock frame pacer: one due time on the monotonic clock, moved on
// by one period per presented frame.
#pragma once
#include <cstdint>

struct FramePacer {
    uint64_t due;  // next due time in ticks; 0 = not started
};

// Milliseconds to sleep before the due time, leaving the last one to a
// spin: min(due - now, cap) in ms, minus one; 0 when due or less than 2 ms.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t due, uint64_t ticks_per_second, uint64_t cap);

// Waits until the pacer is due, then moves the due time one period on. The
// first call, and a call twelve or more periods late, restart the schedule
// from now without waiting; a call less late keeps the grid and returns.
void frame_pacer_wait(FramePacer* pacer, double period_ms);

// The clock the pacer runs on (nanoseconds; CLOCK_MONOTONIC).
uint64_t frame_pacer_now();
constexpr uint64_t kFramePacerTicksPerSecond = 1000000000ull;
