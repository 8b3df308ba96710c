/*
 * Times nested steps by object lifetime: a scope takes an id and a start time when constructed,
 * and its destructor writes one finished record into a ring. A per-thread current scope links each
 * new scope to the one around it, so scopes must end in reverse order on the thread that opened
 * them. The ring's mutex guards its ids, count and slots, and snapshots copy records out under the
 * same lock.
 */
#include "mods/launch_timing.h"

#include <chrono>
#include <cstring>

namespace KestruneV4 {
namespace {

// The thread's current scope (ring, id).
std::pair<HostLaunchTimingRing*, uint64_t>& current_scope() {
    // Being per thread, nesting does not cross threads: the first scope on a new thread has no
    // parent.
    thread_local std::pair<HostLaunchTimingRing*, uint64_t> current{nullptr, 0};
    return current;
}

int64_t now_us() {
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count()) /
           1000;
}

// Copies at most 63 characters; true when the label was longer.
bool copy_label(char (&dst)[64], const char* src) {
    // Null leaves the destination untouched, which reads as empty text because the constructor
    // zeroes the record first.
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

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* label, const char* detail,
                                             HostLaunchTimingRing& r)
    : ring(&r) {
    // This also sets ok to 0, so a scope counts as not ok unless set_ok(true) is called before it
    // ends.
    std::memset(&record, 0, sizeof record);
    saved_current = current_scope();
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        // Ids start at 1, which leaves 0 free to mean no parent.
        record.id = ++ring->last_scope_id;
    }
    // An enclosing scope of another ring is not recorded as parent, since ids are unique only
    // within one ring.
    record.parent_id = saved_current.first == ring ? saved_current.second : 0;
    record.stage = stage;
    const bool cut_label = copy_label(record.label, label);
    const bool cut_detail = copy_label(record.detail, detail);
    record.truncated = (cut_label || cut_detail) ? 1 : 0;
    record.start_us = now_us();
    current_scope() = {ring, record.id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Taken before the lock, so waiting for the mutex does not count towards the duration.
    record.elapsed_us = now_us() - record.start_us;
    current_scope() = saved_current;
    std::lock_guard<std::mutex> lock(ring->mutex);
    // The 257th record has n = 256 and goes to slot 0 with seq 257, replacing seq 1.
    const uint64_t n = ring->finished++;
    record.seq = n + 1;
    ring->slots[n % HostLaunchTimingRing::kSlots] = record;
}

// A null out still fills the totals, so a caller can ask for the counts alone.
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
    // Copies the newest records, oldest of them first. With 300 finished and max 10, the copy
    // starts at slot 290 % 256 = 34, which holds seq 291, and ends with seq 300.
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
    // Indexed by the HostLaunchStage value, so the order must follow the enum, and a new stage
    // needs both a name here and a higher bound below.
    static const char* const kNames[] = {"provider_commit",   "runtime_commit",     "commit",
                                         "disc_hash",         "prepare_resources",  "media_provider",
                                         "resolve",           "overlay_verify",     "derived_disc",
                                         "save_state",        "build_disc_index",   "overlay_worker",
                                         "overlay_join",      "plugin_activation",  "plugin_callback",
                                         "provider_netplay_commit"};
    return stage < 16 ? kNames[stage] : "unknown";
}
