#include "mods/launch_timing.h"

#include <chrono>
#include <cstring>

namespace KestruneV4 {
namespace {

struct ParentLink {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t id = 0;
};

ParentLink& host_launch_timing_parent() {
    thread_local ParentLink parent;
    return parent;
}

uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) /
           1000u;
}

// Copies at most 63 characters; true when the label was longer.
bool copy_label(char (&dst)[64], const char* src) {
    if (!src) return false;
    const size_t n = strnlen(src, 64);
    const size_t keep = n > 63 ? 63 : n;
    std::memcpy(dst, src, keep);
    dst[keep] = 0;
    return n > 63;
}

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& r)
    : ring(&r) {
    std::memset(&record, 0, sizeof record);
    const ParentLink saved = host_launch_timing_parent();
    saved_ring = saved.ring;
    saved_id = saved.id;
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        record.scope_id = ++ring->last_scope_id;
    }
    record.parent_id = saved.ring == ring ? saved.id : 0;
    record.stage = stage;
    const bool cut_package = copy_label(record.package, package);
    const bool cut_feature = copy_label(record.feature, feature);
    record.labels_truncated = (cut_package || cut_feature) ? 1 : 0;
    record.start_us = now_us();
    host_launch_timing_parent() = ParentLink{ring, record.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    record.duration_us = now_us() - record.start_us;
    host_launch_timing_parent() = ParentLink{saved_ring, saved_id};
    std::lock_guard<std::mutex> lock(ring->mutex);
    const uint64_t n = ring->finished++;
    record.seq = n + 1;
    ring->slots[n % HostLaunchTimingRing::kSlots] = record;
}

unsigned host_launch_timing_snapshot_of(HostLaunchTimingRing& ring, HostLaunchTimingRecord* out, unsigned max,
                                        uint64_t* total, uint64_t* overwritten) {
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t finished = ring.finished;
    if (total) *total = finished;
    if (overwritten) *overwritten = finished > HostLaunchTimingRing::kSlots ? finished - HostLaunchTimingRing::kSlots : 0;
    if (!out) return 0;
    uint64_t count = max;
    if (count > HostLaunchTimingRing::kSlots) count = HostLaunchTimingRing::kSlots;
    if (count > finished) count = finished;
    for (uint64_t i = 0; i < count; ++i) out[i] = ring.slots[(finished - count + i) % HostLaunchTimingRing::kSlots];
    return unsigned(count);
}

}  // namespace KestruneV4

extern "C" unsigned host_launch_timing_snapshot(HostLaunchTimingRecord* out, unsigned max, uint64_t* total,
                                                uint64_t* overwritten) {
    return KestruneV4::host_launch_timing_snapshot_of(KestruneV4::host_launch_timing_ring(), out, max, total,
                                                      overwritten);
}

extern "C" const char* host_launch_timing_stage_name(unsigned stage) {
    static const char* const kNames[] = {"provider_commit",   "runtime_commit",     "commit",
                                         "disc_hash",         "prepare_resources",  "media_provider",
                                         "resolve",           "overlay_verify",     "derived_disc",
                                         "save_state",        "build_disc_index",   "overlay_worker",
                                         "overlay_join",      "plugin_activation",  "plugin_callback",
                                         "provider_netplay_commit"};
    return stage < 16 ? kNames[stage] : "unknown";
}
