// The render thread and its command ring: one consumer thread fed by a
// single-producer, single-consumer ring of variable-size commands. It knows
// nothing of the graphics API; its client executes the commands and moves
// the graphics context between threads through callbacks.
#pragma once
#include <cstdint>

struct RtCmdHeader {
    uint32_t size;     // header plus payload, a multiple of 16
    uint16_t opcode;   // 0: wrap filler or frame marker
    uint16_t flags;    // bit 15 on an opcode-0 entry: frame end
    uint32_t payload;  // bytes the producer asked for
    uint32_t seq;      // running count of entries and markers; 0 on fillers
};
static_assert(sizeof(RtCmdHeader) == 16, "ring entry header");

struct RtConfig {
    uint64_t ring_bytes;  // a power of two, at least 1 MiB
    int32_t frames_ahead;
    void (*exec)(void* user, const RtCmdHeader* header, const void* payload);
    void (*ctx)(void* user, int32_t flag);  // 1 take the context, 0 release it
    void* user;
    uint64_t (*tick)(void* user, uint64_t now_ns);  // optional; next due time or 0
};

struct RtStats {
    uint64_t commands, bytes, frames_submitted, frames_executed, borrows, releases, oversize, frames_ahead_waits,
        ring_space_waits, frames_ahead_wait_ns, ring_space_wait_ns, borrow_wait_ns, busy_ns, idle_ns, high_water;
    int32_t frames_ahead_limit, running, held;
};

struct RtAcquireEvent {
    uint64_t frames_submitted;
    uint64_t wait_ns;
    const char* reason;
};

int32_t rt_start(const RtConfig* config);
void rt_stop();
int32_t rt_held();
int32_t rt_on_render_thread();
void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes);
void rt_cmd_commit();
void rt_frame_end();
int64_t rt_frames_ahead();
void rt_drain();
void rt_acquire(const char* reason);
void rt_release();
void rt_tick_at(uint64_t due_ns);
uint64_t rt_now_ns();
uint64_t rt_render_idle_ns();
uint64_t rt_backpressure_events();
// The producer's time waiting at the frames-ahead limit, the wait going on
// included.
uint64_t rt_frames_ahead_wait_ns();
void rt_get_stats(RtStats* out);
int32_t rt_acquire_events(RtAcquireEvent* out, int32_t max);

// Best-effort scheduling hints for the renderer's threads (nice value;
// failures such as EPERM are ignored).
void rt_thread_nice(int nice_value);
