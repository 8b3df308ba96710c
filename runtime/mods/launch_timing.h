// Nested timing scopes of the steps between program start and the first
// frame (mod commits, disc hashing, plan checks, plugin activation). Every
// finished scope leaves one record in a process-wide ring of 256; the debug
// server reads it. A parent's duration includes its children's.
#pragma once
#include <cstdint>
#include <mutex>
#include <utility>

extern "C" {

typedef enum HostLaunchStage : uint32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT = 1,
    HOST_LAUNCH_COMMIT = 2,
    HOST_LAUNCH_DISC_HASH = 3,
    HOST_LAUNCH_PREPARE_RESOURCES = 4,
    HOST_LAUNCH_MEDIA_PROVIDER = 5,
    HOST_LAUNCH_RESOLVE = 6,
    HOST_LAUNCH_OVERLAY_VERIFY = 7,
    HOST_LAUNCH_DERIVED_DISC = 8,
    HOST_LAUNCH_SAVE_STATE = 9,
    HOST_LAUNCH_BUILD_DISC_INDEX = 10,
    HOST_LAUNCH_OVERLAY_WORKER = 11,
    HOST_LAUNCH_OVERLAY_JOIN = 12,
    HOST_LAUNCH_PLUGIN_ACTIVATION = 13,
    HOST_LAUNCH_PLUGIN_CALLBACK = 14,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT = 15,
} HostLaunchStage;

typedef struct HostLaunchTimingRecord {
    uint64_t seq;  // the ring's written count when the record went in
    uint64_t id;
    uint64_t parent_id;
    int64_t start_us;
    int64_t elapsed_us;
    uint32_t stage;
    uint32_t ok;
    uint32_t truncated;  // a text was 64 characters or longer
    char label[64];
    char detail[64];
} HostLaunchTimingRecord;

unsigned host_launch_timing_snapshot(HostLaunchTimingRecord* out, unsigned max, uint64_t* total,
                                     uint64_t* overwritten);
const char* host_launch_timing_stage_name(unsigned stage);
}

namespace KestruneV4 {

struct HostLaunchTimingRing {
    static constexpr unsigned kSlots = 256;
    std::mutex mutex;
    HostLaunchTimingRecord slots[kSlots] = {};
    uint64_t last_scope_id = 0;
    uint64_t finished = 0;
};

HostLaunchTimingRing& host_launch_timing_ring();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* label = nullptr, const char* detail = nullptr,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    void set_ok(bool ok) { record.ok = ok ? 1 : 0; }
    uint64_t id() const { return record.id; }

private:
    HostLaunchTimingRing* ring;
    HostLaunchTimingRecord record;
    std::pair<HostLaunchTimingRing*, uint64_t> saved_current;
};

// Snapshot of one ring (the program's ring through the undecorated entry).
unsigned host_launch_timing_snapshot_of(HostLaunchTimingRing& ring, HostLaunchTimingRecord* out, unsigned max,
                                        uint64_t* total, uint64_t* overwritten);

}  // namespace KestruneV4
