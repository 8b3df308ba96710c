// The cycle watch, the PC probes, the I/O traces (MMIO writes and reads,
// GP1) and the capture-freeze frame. The I/O traces have buffers but no
// recorder, so their dumps answer empty lists.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "debug_server/override_state.h"
#include "debug_server/reply_text.h"
#include "debug_server/trace_rings.h"
#include "psx_debug_overrides.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"

uint32_t g_capture_freeze_frame = 0;

namespace {

bool read_hex_text(const char* line, const char* key, uint32_t* out) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = uint32_t(std::strtoul(text, nullptr, 16));
    return true;
}

void cmd_cyc_watch(int id, const char* line) {
    uint32_t anchor = 0, end = 0;
    if (!read_hex_text(line, "pc", &anchor)) return send_error(id, "cyc_watch requires pc");
    read_hex_text(line, "end", &end);
    const int n = std::clamp(json_get_int(line, "n", 16), 1, 1024);
    DebugCycWatch& w = debug_cyc_watch();
    w.armed = false;
    w.anchor_raw = anchor;
    w.anchor_phys = anchor & 0x1FFFFFFFu;
    w.end_raw = end;
    w.end_phys = end & 0x1FFFFFFFu;
    w.in_region = false;
    w.region_start = 0;
    w.max_hits = uint32_t(n);
    w.hits = 0;
    w.last_phys = 0xFFFFFFFFu;
    w.last_cycle = ~0ull;
    std::memset(w.ring, 0, sizeof w.ring);
    w.armed = true;
    g_debug_dirty_break_armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
        id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.max_hits);
}

void cmd_cyc_watch_dump(int id, const char*) {
    const DebugCycWatch& w = debug_cyc_watch();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
        id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.armed ? 1 : 0, w.max_hits,
        w.hits);
    const uint32_t n = std::min<uint32_t>(w.hits, 1024);
    for (uint32_t i = 0; i < n; ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", w.ring[i].seq,
                              w.ring[i].pc, (unsigned long long)w.ring[i].cycles);
    debug_server_send_line("]}");
}

void cmd_cyc_watch_clear(int id, const char*) {
    DebugCycWatch& w = debug_cyc_watch();
    w.armed = false;
    w.hits = 0;
    w.anchor_raw = w.anchor_phys = w.end_raw = w.end_phys = 0;
    w.in_region = false;
    w.region_start = 0;
    std::memset(w.ring, 0, sizeof w.ring);
    send_ok(id);
}

void probes_empty() {
    DebugProbes& p = debug_probes();
    p.armed = false;
    p.count = 0;
    std::memset(p.slots, 0, sizeof p.slots);
}

void cmd_pc_probe_arm(int id, const char* line) {
    probes_empty();
    DebugProbes& p = debug_probes();
    p.sample_max = uint32_t(std::clamp(json_get_int(line, "n", 32), 1, 64));
    const int nd = json_get_int(line, "nd_intro", 0);
    switch (nd) {
        case 0:
            break;
        case 2:
            pc_probe_arm_nd_intro_ot_defaults();
            break;
        case 3:
            pc_probe_arm_nd_intro_wood_defaults();
            break;
        case 4:
            pc_probe_arm_nd_intro_depth_defaults();
            break;
        case 5:
            pc_probe_arm_nd_intro_wood_dl_defaults();
            break;
        default:
            pc_probe_arm_nd_intro_defaults();
            break;
    }
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
    if (p.count == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
    p.armed = true;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id,
                          p.count, p.sample_max, nd);
}

void cmd_pc_probe_dump(int id, const char*) {
    const DebugProbes& p = debug_probes();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", id,
        p.armed ? 1 : 0, p.count, p.sample_max, 0u);
    for (int i = 0; i < p.count; ++i) {
        const DebugPcProbe& s = p.slots[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
            "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
            "\"last_frame\":%u}",
            i ? "," : "", s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp, s.last_v0,
            s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

void cmd_pc_probe_clear(int id, const char*) {
    probes_empty();
    send_ok(id);
}

// The three I/O trace dumps read and check their keys, then answer empty.
void io_trace_dump(int id, const char* line, void* ring, const char* absent, bool has_addr) {
    if (!ring) return send_error(id, absent);
    if (has_addr) json_get_hex(line, "addr", 0);
    json_get_int(line, "frame_lo", -1);
    json_get_int(line, "frame_hi", -1);
    json_get_int(line, "newest", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[],\"emitted\":%u}", id,
                          0ull, 0u, 0u);
}

void cmd_mmio_dump(int id, const char* line) {
    io_trace_dump(id, line, debug_trace_rings().mmio, "mmio trace not initialized", true);
}
void cmd_rtrace_dump(int id, const char* line) {
    io_trace_dump(id, line, debug_trace_rings().mmio_read, "rtrace not initialized", true);
}
void cmd_gp1_dump(int id, const char* line) {
    io_trace_dump(id, line, debug_trace_rings().gp1, "gp1 trace not initialized", false);
}

void cmd_mmio_clear(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().mmio, kMmioRecords);
    send_ok(id);
}

void cmd_rtrace_clear(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().mmio_read, kMmioRecords);
    send_ok(id);
}

void cmd_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame >= 0) g_capture_freeze_frame = uint32_t(frame);
    const uint32_t cur = uint32_t(s_frame_count);
    const int frozen = g_capture_freeze_frame >= 1 && g_capture_freeze_frame <= cur ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur, frozen);
}

void cmd_rtrace_arm(int id, const char* line) {
    DebugTraceRings& r = debug_trace_rings();
    if (r.rtrace_range_count >= 8) return send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    char text[32];
    if (!json_get_str(line, "lo", text, sizeof text)) return send_error(id, "missing lo");
    lo = uint32_t(std::strtoul(text, nullptr, 16));
    if (!json_get_str(line, "hi", text, sizeof text)) return send_error(id, "missing hi");
    hi = uint32_t(std::strtoul(text, nullptr, 16));
    const int slot = r.rtrace_range_count++;
    r.rtrace_ranges[slot] = DebugRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          r.rtrace_ranges[slot].lo, r.rtrace_ranges[slot].hi);
}

void cmd_rtrace_ranges(int id, const char*) {
    const DebugTraceRings& r = debug_trace_rings();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, r.rtrace_range_count);
    for (int i = 0; i < r.rtrace_range_count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, r.rtrace_ranges[i].lo,
                              r.rtrace_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void cmd_rtrace_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d}",
        id, 0ull, 262144, 0ull, 0ull, debug_trace_rings().rtrace_range_count);
}

}  // namespace

extern const DebugCommand kDebugCommandsProbe[] = {
    {"cyc_watch", cmd_cyc_watch},
    {"cyc_watch_dump", cmd_cyc_watch_dump},
    {"cyc_watch_clear", cmd_cyc_watch_clear},
    {"pc_probe_arm", cmd_pc_probe_arm},
    {"pc_probe_dump", cmd_pc_probe_dump},
    {"pc_probe_clear", cmd_pc_probe_clear},
    {"mmio_dump", cmd_mmio_dump},
    {"mmio_clear", cmd_mmio_clear},
    {"capture_freeze", cmd_capture_freeze},
    {"rtrace_dump", cmd_rtrace_dump},
    {"rtrace_clear", cmd_rtrace_clear},
    {"rtrace_arm", cmd_rtrace_arm},
    {"rtrace_ranges", cmd_rtrace_ranges},
    {"rtrace_stats", cmd_rtrace_stats},
    {"gp1_dump", cmd_gp1_dump},
    {nullptr, nullptr},
};
