#include "debug_server/trace_rings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/fntrace.h"
#include "psx_bus.h"
#include "psx_frame_count.h"
#include "psx_gpu_timeline.h"
#include "psx_host_span.h"
#include "psx_pgxp.h"
#include "spu/audio_trace.h"
#include "sio/sio_diag.h"

namespace {

const DebugRange kDefaultWtraceRanges[22] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

void alloc_once(void*& ring, uint32_t records) {
    if (!ring) ring = std::calloc(records, kRecordBytes);
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// "lo, hi" with one of , - : ; between them, both base 0; hi must exceed lo.
void read_fn_filter(DebugTraceRings& r) {
    const char* v = std::getenv("PSX_FN_FILTER");
    if (!v || !*v) return;
    char* end = nullptr;
    const unsigned long lo = std::strtoul(v, &end, 0);
    if (end == v) return;
    const char* p = skip_blanks(end);
    if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return;
    p = skip_blanks(p + 1);
    const unsigned long hi = std::strtoul(p, &end, 0);
    if (end == p || hi <= lo) return;
    r.fn_filter_lo = uint32_t(lo);
    r.fn_filter_hi = uint32_t(hi);
    r.fn_trace_active = 1;
}

// Up to 8 "lo-hi" hexadecimal pairs separated by commas; the first fault
// refuses the whole list.
void read_boot_ranges(DebugTraceRings& r) {
    const char* v = std::getenv("PSX_WTRACE_BOOT_RANGES");
    if (!v || !*v) return;
    int n = 0;
    const char* p = v;
    char error[96] = {};
    for (;;) {
        p = skip_blanks(p);
        if (n == 8) {
            std::snprintf(error, sizeof error, "more than %d ranges", 8);
            break;
        }
        char* end = nullptr;
        const unsigned long lo = std::strtoul(p, &end, 16);
        const char* q = skip_blanks(end);
        if (end == p || *q != '-') {
            std::snprintf(error, sizeof error, "range %d: expected hex lo-hi", n);
            break;
        }
        q = skip_blanks(q + 1);
        const unsigned long hi = std::strtoul(q, &end, 16);
        if (end == q) {
            std::snprintf(error, sizeof error, "range %d: expected hex lo-hi", n);
            break;
        }
        if ((hi & 0x1FFFFFFFu) <= (lo & 0x1FFFFFFFu)) {
            std::snprintf(error, sizeof error, "range %d: hi must exceed lo (physical)", n);
            break;
        }
        ++n;
        p = skip_blanks(end);
        if (!*p) break;
        if (*p != ',') {
            std::snprintf(error, sizeof error, "range %d: expected hex lo-hi", n);
            break;
        }
        ++p;
    }
    if (error[0]) {
        std::snprintf(r.wtrace_env_error, sizeof r.wtrace_env_error, "%s", error);
        std::printf("kestrune: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", error);
        std::fflush(stdout);
        return;
    }
    r.wtrace_boot_range_count += n;
    r.wtrace_trans_range_count += n;
    r.wtrace_env_ranges = n;
}

}  // namespace

DebugTraceRings& debug_trace_rings() {
    static DebugTraceRings r;
    return r;
}

void debug_trace_ring_clear(void*& ring, uint32_t records) {
    if (!ring) return;
    std::free(ring);
    ring = std::calloc(records, kRecordBytes);
}

void debug_trace_rings_start() {
    sio_diag_record_rings();
    host_timing_record_rings();
    gpu_timeline_record();
    audio_trace_record_events();
    DebugTraceRings& r = debug_trace_rings();
    alloc_once(r.wtrace, kWtraceRecords);
    alloc_once(r.wtrace_boot, kWtraceBootRecords);
    r.wtrace_boot_range_count = 0;
    alloc_once(r.wtrace_all, kWtraceAllRecords);
    alloc_once(r.wtrace_trans, kWtraceTransRecords);
    r.wtrace_trans_range_count = 0;
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    r.fn_trace_active = 0;
    r.fn_filter_lo = 0;
    r.fn_filter_hi = 0xFFFFFFFFu;
    read_fn_filter(r);
    alloc_once(r.fn_entry, kFnTraceRecords);
    alloc_once(r.fn_exit, kFnTraceRecords);
    alloc_once(r.call_focus, kCallFocusRecords);
    // The PGXP store ring stamps each record with the frame and the storing pc.
    pgxp_set_trace_sources(&g_debug_last_store_pc, &s_frame_count);
    alloc_once(r.evcb, 4096);
    std::memcpy(r.wtrace_ranges, kDefaultWtraceRanges, sizeof kDefaultWtraceRanges);
    r.wtrace_range_count = 22;
    r.wtrace_boot_range_count = 1;
    r.wtrace_trans_range_count = 1;
    r.wtrace_env_ranges = 0;
    r.wtrace_env_error[0] = 0;
    read_boot_ranges(r);
    alloc_once(r.mmio, kMmioRecords);
    alloc_once(r.gp1, kGp1Records);
    alloc_once(r.mmio_read, kMmioRecords);
    r.rtrace_ranges[0] = DebugRange{0x1F801800, 0x1F801804};
    r.rtrace_ranges[1] = DebugRange{0x1F801070, 0x1F801078};
    r.rtrace_range_count = 2;
    std::memset(r.watchpoints, 0, sizeof r.watchpoints);
}
