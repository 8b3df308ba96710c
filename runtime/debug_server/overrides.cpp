// The debug tools' side of the runtime: FMV quiet, the read watch feeding the
// frame record buffer, two request parsers shared by commands, the start-up
// switches and the trace points of the core. The overrides themselves (pad
// injection, cycle watch, dirty-RAM break, probes) live in the override
// library the devices read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_debug_hooks.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"
#include "debug_server/frame_record.h"
#include "debug_server/override_state.h"
#include "psx_debug_overrides.h"

// The bus's word-read observer (raw guest address).
extern "C" void (*g_ram_read_watch)(uint32_t addr, uint32_t value);

DebugRecord* s_rec_buf = nullptr;
uint32_t s_rec_count = 0, s_rec_overflow = 0;
int64_t s_rec_frame = -1;
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
int g_ram_read_watch_active = 0;

namespace {

bool env_set(const char* name, const char** out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    *out = v;
    return true;
}

void read_watch_hook(uint32_t addr, uint32_t value) {
    debug_server_trace_ram_read_watch(addr & 0x1FFFFFFFu, value);
}

}  // namespace

extern "C" {

void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value) {
    if (address < s_rwatch_lo || address >= s_rwatch_hi || s_rec_frame < 0 || s_frame_count != uint64_t(s_rec_frame))
        return;
    if (!s_rec_buf) s_rec_buf = new (std::nothrow) DebugRecord[DEBUG_REC_CAPACITY];
    if (!s_rec_buf || s_rec_count >= DEBUG_REC_CAPACITY) {
        ++s_rec_overflow;
        return;
    }
    s_rec_buf[s_rec_count++] = DebugRecord{4, address, value, 0, 0, psx_get_cycle_count()};
}

int fn_dump_parse(const char* request, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                  int* count) {
    uint64_t slo = 0, shi = 0;
    char text[32];
    if (json_get_str(request, "seq_lo", text, sizeof text)) slo = std::strtoull(text, nullptr, 0);
    if (json_get_str(request, "seq_hi", text, sizeof text)) shi = std::strtoull(text, nullptr, 0);
    const uint32_t alo = json_get_hex(request, "addr_lo", 0);
    const uint32_t ahi = json_get_hex(request, "addr_hi", 0xFFFFFFFFu);
    int n = json_get_int(request, "count", 256);
    if (n < 2) n = 1;
    const int result = n;
    if (n > 2048) n = 2048;
    if (seq_lo) *seq_lo = slo;
    if (seq_hi) *seq_hi = shi;
    if (addr_lo) *addr_lo = alo;
    if (addr_hi) *addr_hi = ahi;
    if (count) *count = n;
    return result;
}

void debug_server_overrides_start(void) {
    const char* v = nullptr;
    if (env_set("PSX_DEBUG_INITIAL_PAD_TYPE", &v)) {
        char* end = nullptr;
        const long t = std::strtol(v, &end, 0);
        if (end != v && !*end && t >= 0 && t <= 2) {
            DebugInputState& in = debug_input_state();
            in.input_override = 0xFFFF;
            in.input_frames = 0;
            in.axis_override = 1;
            std::memset(in.axis, 0x80, sizeof in.axis);
            in.pad_type_override = int(t);
            std::printf("kestrune: debug cold-boot pad type=%ld\n", t);
        } else {
            std::fprintf(stderr, "kestrune: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        }
    }
    // The frame's RAM reads are recorded from the start: all of them, or
    // those in the read watch's range.
    if (env_set("PSX_RECORD_FRAME", &v)) frame_record_arm(std::strtoll(v, nullptr, 0));
    if (env_set("PSX_READ_WATCH", &v)) {
        char buf[64];
        std::strncpy(buf, v, sizeof buf - 1);
        buf[sizeof buf - 1] = 0;
        if (char* comma = std::strchr(buf, ',')) {
            *comma = 0;
            // Bounds are compared with physical addresses: the guest's
            // 0x80.../0xA0... forms name the same RAM.
            s_rwatch_lo = uint32_t(std::strtoul(buf, nullptr, 0)) & 0x1FFFFFFFu;
            s_rwatch_hi = uint32_t(std::strtoul(comma + 1, nullptr, 0)) & 0x1FFFFFFFu;
            g_ram_read_watch_active = s_rwatch_hi > s_rwatch_lo;
            // Installed before the guest runs: generated code caches whether
            // word loads may bypass the bus.
            if (g_ram_read_watch_active) g_ram_read_watch = read_watch_hook;
        }
        if (!g_ram_read_watch_active)
            std::fprintf(stderr, "kestrune: PSX_READ_WATCH=%s ignored (expected lo,hi with hi above lo)\n", v);
        else if (frame_record_frame() < 0)
            std::fprintf(stderr, "kestrune: PSX_READ_WATCH=%s records nothing without PSX_RECORD_FRAME (the frame to "
                                 "record)\n", v);
    }
    const char* nd = nullptr;
    const char* list = nullptr;
    const bool nd_on = env_set("PSX_ND_INTRO_PROBE", &nd) && nd[0] != '0';
    const bool list_on = env_set("PSX_PC_PROBE", &list);
    if (nd_on || list_on) {
        DebugProbes& probes = debug_probes();
        probes = DebugProbes{};
        probes.sample_max = 48;
        if (nd_on) {
            switch (std::strtol(nd, nullptr, 0)) {
                case 2: pc_probe_arm_nd_intro_ot_defaults(); break;
                case 3: pc_probe_arm_nd_intro_wood_defaults(); break;
                case 4: pc_probe_arm_nd_intro_depth_defaults(); break;
                case 5: pc_probe_arm_nd_intro_wood_dl_defaults(); break;
                default: pc_probe_arm_nd_intro_defaults(); break;
            }
        }
        if (list_on) pc_probe_parse_list(list);
        if (probes.count > 0) {
            probes.armed = true;
            std::printf("kestrune: pc_probe armed (%d pcs)\n", probes.count);
        }
    }
    if (env_set("PSX_CYC_WATCH", &v)) {
        char* end = nullptr;
        const uint32_t anchor = uint32_t(std::strtoul(v, &end, 0));
        uint32_t stop = 0;
        if (end && *end == '-') stop = uint32_t(std::strtoul(end + 1, nullptr, 0));
        uint32_t n = 16;
        const char* nv = nullptr;
        if (env_set("PSX_CYC_WATCH_N", &nv)) {
            const long long x = std::strtoll(nv, nullptr, 0);
            n = x < 2 ? 1u : x > 1024 ? 1024u : uint32_t(x);
        }
        DebugCycWatch& w = debug_cyc_watch();
        w = DebugCycWatch{};
        w.anchor_raw = anchor;
        w.anchor_phys = anchor & 0x1FFFFFFFu;
        w.end_raw = stop;
        w.end_phys = stop & 0x1FFFFFFFu;
        w.max_hits = n;
        w.armed = true;
        g_debug_dirty_break_armed = 1;
        std::printf("kestrune: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop, w.max_hits);
    }
    std::fflush(stdout);
}

// Trace points of the core that record nothing in this system; BIOS modules
// receive them in their callback table.
void debug_server_log_probe(void) {}
void debug_server_trace_dispatch(uint32_t) {}

}  // extern "C"
