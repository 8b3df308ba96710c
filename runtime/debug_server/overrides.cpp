// The debug tools' side of the runtime: overrides that commands set and the
// runtime reads, the read watch, the cycle watch and dirty-RAM break, the
// guest-pc probes and two request parsers shared by commands.
#include <cerrno>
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

// The bus's word-read observer (raw guest address).
extern "C" void (*g_ram_read_watch)(uint32_t addr, uint32_t value);

int32_t s_input_override = -1, s_input_frames = 0;
DebugRouteStep s_input_route[DEBUG_ROUTE_STEPS];
uint32_t s_input_route_count = 0, s_input_route_index = 0, s_input_route_remaining = 0;
uint64_t s_input_route_start_frame = 0;
uint8_t s_input_route_active = 0;
int32_t s_input_override_p2 = -1, s_input_frames_p2 = 0;
int32_t s_axis_override = 0;
uint32_t s_axis_st = 0x80808080u;
uint8_t s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint32_t s_host_axes = 0x80808080u;
uint8_t s_host_lt = 0, s_host_rt = 0;
int32_t s_pad_type_override = -1;
int32_t s_pad_connected_override[2] = {-1, -1};
int32_t s_turbo_enabled = 0;
int32_t s_trigger_override = 0, s_trigger_lt = 0, s_trigger_rt = 0;

DebugRecord* s_rec_buf = nullptr;
uint32_t s_rec_count = 0, s_rec_overflow = 0;
int64_t s_rec_frame = -1;
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
int g_ram_read_watch_active = 0;

int s_cyc_watch_armed = 0;
uint32_t s_cyc_watch_anchor_raw = 0, s_cyc_watch_anchor_phys = 0, s_cyc_watch_end_raw = 0, s_cyc_watch_end_phys = 0;
int s_cyc_watch_in_region = 0;
uint64_t s_cyc_watch_region_start = 0;
uint32_t s_cyc_watch_max_hits = 16, s_cyc_watch_hits = 0;
uint32_t s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = ~0ull;
CycWatchHit s_cyc_watch_ring[DEBUG_CYC_WATCH_RING];

int s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0;
uint64_t s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a0 = 0, s_dirty_break_a1 = 0,
         s_dirty_break_a2 = 0, s_dirty_break_a3 = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;

PcProbe s_pc_probe[DEBUG_PC_PROBES];
int s_pc_probe_n = 0, s_pc_probe_armed = 0;
uint32_t s_pc_probe_sample_max = 32;

namespace {

int32_t s_fmv_quiet = 0;
int s_fmv_quiet_allowed = -1;  // -1 not read

// One frame of a timed override used up; the last frame still answers.
int take_timed(int32_t* word, int32_t* frames) {
    const int32_t v = *word;
    if (v >= 0 && *frames > 0 && --*frames == 0) *word = -1;
    return v;
}

void probe_add(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    if (!pc) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].pc == pc) return;
    if (s_pc_probe_n >= DEBUG_PC_PROBES) return;
    s_pc_probe[s_pc_probe_n] = PcProbe{pc, 0, 0};
    ++s_pc_probe_n;
}

template <size_t N>
void probe_add_all(const uint32_t (&pcs)[N]) {
    for (uint32_t pc : pcs) probe_add(pc);
}

bool env_set(const char* name, const char** out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    *out = v;
    return true;
}

// Base-0 unsigned 32-bit conversion with the range rules of the range parser.
bool parse_u32(const char*& p, uint32_t* out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p == '-' || *p == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    p = end;
    return true;
}

void read_watch_hook(uint32_t addr, uint32_t value) {
    debug_server_trace_ram_read_watch(addr & 0x1FFFFFFFu, value);
}

void skip_blank(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
}

}  // namespace

extern "C" {

int debug_server_get_input_override(void) {
    if (s_input_route_active && s_input_route_index < s_input_route_count &&
        s_frame_count >= s_input_route_start_frame) {
        const int word = s_input_route[s_input_route_index].buttons;
        if (s_input_route_remaining) --s_input_route_remaining;
        if (s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = 0;
        }
        return word;
    }
    return take_timed(&s_input_override, &s_input_frames);
}

int debug_server_get_input_override_port2(void) { return take_timed(&s_input_override_p2, &s_input_frames_p2); }

int debug_server_get_axis_override(uint32_t* axes) {
    if (!s_axis_override) return 0;
    if (axes) *axes = s_axis_st;
    return 1;
}

int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    if (s_host_layer != 1) return 0;
    if (buttons) *buttons = s_host_buttons;
    if (axes) *axes = s_host_axes;
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad_type_override; }

int debug_server_get_pad_connected_override(unsigned port) {
    return port > 1 ? -1 : s_pad_connected_override[port];
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

void debug_server_set_fmv_quiet(int on) {
    if (s_fmv_quiet_allowed < 0) {
        const char* v = std::getenv("PSX_DEBUG_FMV_QUIET");
        s_fmv_quiet_allowed = !(v && v[0] == '0');
    }
    s_fmv_quiet = on && s_fmv_quiet_allowed ? 1 : 0;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }
int debug_server_check_watchpoints(void) { return s_fmv_quiet; }

uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->r[29] : 0; }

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

void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    s_cyc_watch_anchor_raw = anchor;
    s_cyc_watch_anchor_phys = anchor & 0x1FFFFFFFu;
    s_cyc_watch_end_raw = end;
    s_cyc_watch_end_phys = end & 0x1FFFFFFFu;
    s_cyc_watch_max_hits = max_hits < 2 ? 1u : max_hits > DEBUG_CYC_WATCH_RING ? uint32_t(DEBUG_CYC_WATCH_RING) : max_hits;
    s_cyc_watch_hits = 0;
    s_cyc_watch_in_region = 0;
    s_cyc_watch_region_start = 0;
    s_cyc_watch_last_phys = 0xFFFFFFFFu;
    s_cyc_watch_last_cycle = ~0ull;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    s_cyc_watch_armed = 1;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu) {
    if (s_cyc_watch_armed) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        const uint64_t now = psx_get_cycle_count();
        if (phys != s_cyc_watch_last_phys || now != s_cyc_watch_last_cycle) {
            s_cyc_watch_last_phys = phys;
            s_cyc_watch_last_cycle = now;
            if (s_cyc_watch_end_phys) {
                if (!s_cyc_watch_in_region) {
                    if (phys == s_cyc_watch_anchor_phys) s_cyc_watch_in_region = 1, s_cyc_watch_region_start = now;
                } else if (phys == s_cyc_watch_end_phys) {
                    s_cyc_watch_ring[s_cyc_watch_hits % DEBUG_CYC_WATCH_RING] =
                        CycWatchHit{s_cyc_watch_hits, s_cyc_watch_end_phys, now - s_cyc_watch_region_start};
                    ++s_cyc_watch_hits;
                    s_cyc_watch_in_region = 0;
                    if (s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
                }
            } else if (phys == s_cyc_watch_anchor_phys) {
                if (s_cyc_watch_hits < s_cyc_watch_max_hits) {
                    s_cyc_watch_ring[s_cyc_watch_hits % DEBUG_CYC_WATCH_RING] = CycWatchHit{s_cyc_watch_hits, phys, now};
                    ++s_cyc_watch_hits;
                }
                if (s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
            }
        }
    }
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    s_dirty_break_active = 0;
    ++s_dirty_break_hits;
    s_dirty_break_target = pc;
    s_dirty_break_ra = cpu ? cpu->r[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->r[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->r[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->r[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->r[7] : 0;
    s_dirty_break_sp = cpu ? cpu->r[29] : 0;
    s_dirty_break_frame = uint32_t(s_frame_count);
    return 1;
}

void pc_probe_parse_list(const char* text) {
    if (!text || !*text) return;
    char buf[512];
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
}

void pc_probe_arm_nd_intro_defaults(void) {
    static const uint32_t k[] = {0x00044580, 0x00044C80, 0x00044CB0, 0x00044CDC, 0x00044D10,
                                 0x00044D18, 0x00044DA4, 0x00044E58, 0x00044EC8};
    probe_add_all(k);
}
void pc_probe_arm_nd_intro_ot_defaults(void) {
    static const uint32_t k[] = {0x00044580, 0x000440A0, 0x00044120, 0x00044154,
                                 0x000441A8, 0x000441C0, 0x00044268, 0x00044DA4};
    probe_add_all(k);
}
void pc_probe_arm_nd_intro_wood_defaults(void) {
    static const uint32_t k[] = {0x0006A52C, 0x0006A564, 0x0006A57C, 0x0006A590,
                                 0x0006A5B4, 0x0006A610, 0x0006A69C, 0x0006A6B8};
    probe_add_all(k);
}
void pc_probe_arm_nd_intro_depth_defaults(void) {
    static const uint32_t k[] = {0x0006A608, 0x00023094, 0x00053E10, 0x000440A0, 0x00044580,
                                 0x000441A8, 0x00052F98, 0x000444EC, 0x00044DA4};
    probe_add_all(k);
}
void pc_probe_arm_nd_intro_wood_dl_defaults(void) {
    static const uint32_t k[] = {0x0006AAF0, 0x0006AB58, 0x0006ACE0, 0x0006A52C,
                                 0x0006A608, 0x0006AE90, 0x0006AD20, 0x00044580};
    probe_add_all(k);
}

int psx_debug_parse_trace_ranges(const char* text, DebugRange* out, int capacity) {
    if (!text || !out || capacity < 0) return -1;
    const char* p = text;
    skip_blank(p);
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!parse_u32(p, &lo)) return -1;
        skip_blank(p);
        if (*p != ',') return -1;
        ++p;
        if (!parse_u32(p, &hi)) return -1;
        lo &= 0x1FFFFFFFu, hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (n >= capacity) return -2;
        out[n++] = DebugRange{lo, hi};
        skip_blank(p);
        if (!*p) return n;
        if (*p != ';') return -1;
        ++p;
        skip_blank(p);
        if (!*p) return -1;
    }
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
            s_input_override = 0xFFFF;
            s_input_frames = 0;
            s_axis_override = 1;
            s_axis_st = 0x80808080u;
            s_pad_type_override = int32_t(t);
            std::printf("kestrune: debug cold-boot pad type=%ld\n", t);
        } else {
            std::fprintf(stderr, "kestrune: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        }
    }
    if (env_set("PSX_RECORD_FRAME", &v)) {
        s_rec_frame = std::strtoll(v, nullptr, 0);
        s_rec_count = s_rec_overflow = 0;
    }
    if (env_set("PSX_READ_WATCH", &v)) {
        char buf[64];
        std::strncpy(buf, v, sizeof buf - 1);
        buf[sizeof buf - 1] = 0;
        if (char* comma = std::strchr(buf, ',')) {
            *comma = 0;
            s_rwatch_lo = uint32_t(std::strtoul(buf, nullptr, 0));
            s_rwatch_hi = uint32_t(std::strtoul(comma + 1, nullptr, 0));
            g_ram_read_watch_active = s_rwatch_hi > s_rwatch_lo;
            // Installed before the guest runs: generated code caches whether
            // word loads may bypass the bus.
            if (g_ram_read_watch_active) g_ram_read_watch = read_watch_hook;
        }
    }
    const char* nd = nullptr;
    const char* list = nullptr;
    const bool nd_on = env_set("PSX_ND_INTRO_PROBE", &nd) && nd[0] != '0';
    const bool list_on = env_set("PSX_PC_PROBE", &list);
    if (nd_on || list_on) {
        s_pc_probe_n = 0;
        std::memset(s_pc_probe, 0, sizeof s_pc_probe);
        s_pc_probe_sample_max = 48;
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
        if (s_pc_probe_n > 0) {
            s_pc_probe_armed = 1;
            std::printf("kestrune: pc_probe armed (%d pcs)\n", s_pc_probe_n);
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
            n = x < 2 ? 1u : x > DEBUG_CYC_WATCH_RING ? uint32_t(DEBUG_CYC_WATCH_RING) : uint32_t(x);
        }
        debug_cyc_watch_arm(anchor, stop, n);
        std::printf("kestrune: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop,
                    s_cyc_watch_max_hits);
    }
    std::fflush(stdout);
}

// Trace points of the core that record nothing in this system.
void debug_server_log_probe(void) {}
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, const CPUState*, uint32_t, uint32_t) {}
void debug_server_log_sio_write(void) {}
void debug_server_cyc_observe(void) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_call_entry_cpu(void) {}
void debug_server_trace_write_check(void) {}
void debug_server_trace_mmio_write(uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, int) {}
void debug_server_wait_if_paused(void) {}

}  // extern "C"
