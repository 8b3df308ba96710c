/*
 * Holds frames to an absolute due time by sleeping in whole milliseconds and spinning through the
 * rest, so a small delay does not shift later frames.
 */
#include "present/frame_pacer.h"

#include "platform/host_clock.h"

uint64_t frame_pacer_now() { return uint64_t(psx_host_mono_ns()); }

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t due, uint64_t ticks_per_second, uint64_t cap) {
    if (now >= due || ticks_per_second == 0) return 0;
    uint64_t left = due - now;
    if (left > cap) left = cap;
    // 16.7 ms left gives 16, so 15 are slept and the spin absorbs the remainder.
    const uint64_t m = left * 1000 / ticks_per_second;
    return m >= 2 ? uint32_t(m - 1) : 0;
}

void frame_pacer_wait(FramePacer* pacer, double period_ms) {
    if (!pacer) return;
    const uint64_t tps = kFramePacerTicksPerSecond;
    const uint64_t period = period_ms > 0 ? uint64_t(period_ms / 1000.0 * double(tps)) : 0;
    uint64_t now = frame_pacer_now();
    if (pacer->due == 0 || now >= pacer->due + 12 * period) {
        pacer->due = now + period;
        return;
    }
    if (now >= pacer->due) {
        pacer->due += period;
        return;
    }
    // The clock is read again after each sleep, because a sleep may end early or late.
    for (;;) {
        now = frame_pacer_now();
        if (now >= pacer->due) break;
        const uint32_t s = frame_pacing_sleep_ms(now, pacer->due, tps, period);
        if (s == 0) break;
        psx_host_sleep_ms(s);
    }
    while (frame_pacer_now() < pacer->due) {
    }
    pacer->due += period;
}
