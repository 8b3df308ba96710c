// Video present telemetry (see psx_video_telemetry.h).
#include "psx_video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Sequence counter guarding s_fields: compose raises it once before and once after its writes, so
// an odd value marks a write in progress and 0 means nothing was composed yet. The parity holds
// only while one thread composes at a time.
std::atomic<uint32_t> s_generation{0};
std::atomic<int32_t> s_fields[8];
std::atomic<int32_t> s_status_available{0};
std::atomic<uint64_t> s_presents{0}, s_errors{0};
std::atomic<uint32_t> s_intervals[PSX_VIDEO_CADENCE_RING];
// Intervals stored since the last reset, not capped at the ring size: the next one goes to slot
// count % PSX_VIDEO_CADENCE_RING, and readers walk back from there.
std::atomic<uint64_t> s_cadence_count{0};
std::atomic<uint64_t> s_cadence_version{0};
// Set by a reader and consumed by the next successful present, so the ring and its count are
// written from the presenting side alone.
std::atomic<uint8_t> s_cadence_reset{0};
// This flag and the time below are plain variables because present_at alone touches them; presents
// must therefore not run concurrently.
bool s_have_last_present = false;
uint64_t s_last_present_us = 0;

uint64_t steady_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec)) / 1000u;
}

}  // namespace

extern "C" void psx_video_telemetry_compose(int backend, int scale, int v2, int v3, int drawable_w, int drawable_h,
                                            int viewport_w, int viewport_h) {
    const int32_t v[8] = {backend, scale, v2, v3, drawable_w, drawable_h, viewport_w, viewport_h};
    s_generation.fetch_add(1);
    for (int i = 0; i < 8; ++i) s_fields[i].exchange(v[i]);
    s_generation.fetch_add(1);
}

extern "C" void psx_video_telemetry_present_at(int result, uint64_t t) {
    s_status_available.store(result >= 0 ? 1 : 0);
    // A failed present leaves the last time alone, so the next good interval spans the failure. A
    // negative result counts as a present but clears the status flag.
    if (result == 0) {
        s_errors.fetch_add(1);
        return;
    }
    s_presents.fetch_add(1);
    s_cadence_version.fetch_add(1);
    // The present that consumes a reset stores no interval: it becomes the starting point of the
    // first new one.
    if (s_cadence_reset.exchange(0)) {
        s_cadence_count.store(0);
    } else if (s_have_last_present && t > s_last_present_us) {
        const uint64_t d = t - s_last_present_us;
        const uint64_t n = s_cadence_count.load();
        // Intervals above 32 bits of microseconds, about 71 minutes, are clamped rather than
        // wrapped to a small value.
        s_intervals[n % PSX_VIDEO_CADENCE_RING].store(d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d));
        s_cadence_count.fetch_add(1);
    }
    s_last_present_us = t;
    s_have_last_present = true;
    s_cadence_version.fetch_add(1);
}

extern "C" void psx_video_telemetry_present(int result) { psx_video_telemetry_present_at(result, steady_us()); }

extern "C" void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence* out) {
    if (!out) return;
    *out = PsxVideoCadence{};
    // Zero or a negative window means no limit but the ring's size.
    const uint64_t window = window_ms >= 1 ? uint64_t(window_ms) * 1000u : 0;
    uint32_t list[PSX_VIDEO_CADENCE_RING];
    uint64_t sum = 0;
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        out->swaps = 0;
        sum = 0;
        const uint64_t v = s_cadence_version.load();
        if (v & 1) continue;
        // Until the next present consumes a reset, the ring still holds the old intervals, so the
        // answer is a valid but empty one.
        if (s_cadence_reset.load()) {
            out->valid = 1;
            if (reset) s_cadence_reset.store(1);
            return;
        }
        const uint64_t count = s_cadence_count.load();
        const uint64_t take = std::min<uint64_t>(count, PSX_VIDEO_CADENCE_RING);
        for (uint64_t i = 0; i < take; ++i) {
            const uint32_t d = s_intervals[(count - 1 - i) % PSX_VIDEO_CADENCE_RING].load();
            // Walking from newest to oldest, it stops before the window would be exceeded: with 50
            // ms and intervals of 16667 us, the third would make 50001, so two are taken.
            if (window && sum + d > window) break;
            list[out->swaps++] = d;
            sum += d;
        }
        // The list counts only if no present began or ended while it was copied; otherwise the
        // next attempt starts over.
        ok = s_cadence_version.load() == v;
    }
    if (reset) s_cadence_reset.store(1);
    if (!ok) {
        *out = PsxVideoCadence{};
        return;
    }
    out->valid = 1;
    const uint32_t n = out->swaps;
    if (n == 0) return;
    std::sort(list, list + n);
    out->mean_us = uint32_t(sum / n);
    out->p50_us = list[n / 2];
    // Ranks are rounded down: for n = 100 the p95 is list[94], the p99 list[98] and the p50
    // list[50].
    out->p95_us = list[(uint64_t(n - 1) * 95) / 100];
    out->p99_us = list[(uint64_t(n - 1) * 99) / 100];
    out->max_us = list[n - 1];
    // A hitch is longer than one and a half medians, compared in integers: with a median of 16667
    // us, 25001 counts and 25000 does not.
    for (uint32_t i = 0; i < n; ++i)
        if (2ull * list[i] > 3ull * out->p50_us) ++out->hitches;
    out->span_ms = double(sum) / 1000.0;
    out->fps = sum ? double(n) * 1000000.0 / double(sum) : 0.0;
}

extern "C" int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    // Writes the members without enclosing braces. A null buffer or a size below 1 writes nothing,
    // and the result is still the full text's length, so a result of size or more means it was
    // cut.
    return std::snprintf(buffer, buffer && size > 0 ? size_t(size) : 0,
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                         "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                         "\"hitches\":%u",
                         c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                         c.p99_us, c.max_us, c.hitches);
}

extern "C" void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot* out) {
    if (!out) return;
    *out = PsxVideoTelemetrySnapshot{};
    out->presents = s_presents.load();
    out->errors = s_errors.load();
    out->status_available = s_status_available.load();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t g = s_generation.load();
        // Nothing composed yet, or a write in progress, uses up an attempt; after three the
        // snapshot keeps composed at 0 with its counters filled in.
        if (g == 0 || (g & 1)) continue;
        int32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = s_fields[i].load();
        if (s_generation.load() != g) continue;
        out->composed = 1;
        out->backend = v[0];
        out->scale = v[1];
        for (int i = 0; i < 6; ++i) out->values[i] = v[2 + i];
        return;
    }
}
