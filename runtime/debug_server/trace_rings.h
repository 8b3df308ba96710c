// The recorder rings and tables the debug tools allocate when the server
// starts (write traces, function traces, I/O traces, watchpoints), shared by
// the command families that arm, read and clear them.
#pragma once
#include <cstdint>

#include "psx_debug_hooks.h"

struct DebugWatchpoint {
    uint32_t address;
    uint8_t value;
    uint32_t active;
};

struct DebugTraceRings {
    // Zero-filled buffers; null when allocation failed or before the start.
    void* wtrace = nullptr;
    void* wtrace_boot = nullptr;
    void* wtrace_all = nullptr;
    void* wtrace_trans = nullptr;
    void* call_focus = nullptr;
    void* fn_entry = nullptr;
    void* fn_exit = nullptr;
    void* evcb = nullptr;
    void* mmio = nullptr;
    void* gp1 = nullptr;
    void* mmio_read = nullptr;

    DebugRange wtrace_ranges[64] = {};
    int wtrace_range_count = 0;
    int wtrace_boot_range_count = 0;
    int wtrace_trans_range_count = 0;
    int wtrace_env_ranges = 0;
    char wtrace_env_error[96] = {};

    DebugRange rtrace_ranges[8] = {};
    int rtrace_range_count = 0;

    DebugWatchpoint watchpoints[8] = {};

    int fn_trace_active = 0;
    uint32_t fn_filter_lo = 0, fn_filter_hi = 0xFFFFFFFFu;
};

enum : uint32_t {
    kWtraceRecords = 262144,
    kWtraceBootRecords = 262144,
    kWtraceAllRecords = 4194304,
    kWtraceTransRecords = 1048576,
    kCallFocusRecords = 1048576,
    kFnTraceRecords = 262144,
    kMmioRecords = 262144,
    kGp1Records = 524288,
    kRecordBytes = 80,
};

DebugTraceRings& debug_trace_rings();
// Allocates the rings (first start only) and resets the tables; reads
// PSX_FNTRACE_ARM, PSX_FN_FILTER and PSX_WTRACE_BOOT_RANGES.
void debug_trace_rings_start();
// Once per frame: a watched byte that differs from the value last seen is
// logged, becomes the value looked for next, and sets the capture mark, so
// that the recorder rings hold the frames up to the change.
void debug_watchpoints_tick();
// Zero-fills a ring of the given record count, when it exists (by handing
// back fresh zero pages, so that a large idle ring stays uncommitted).
void debug_trace_ring_clear(void*& ring, uint32_t records);
