// Watchpoints (a watched byte that changes sets the capture mark), the
// write-trace range table and rings, and the CD-ROM timing ring. Nothing in
// these programs records into the write-trace rings, so their dumps answer
// empty lists.
#include <algorithm>
#include <cstdio>

#include "debug_server/reply_text.h"
#include "debug_server/trace_rings.h"
#include "psx_bus.h"
#include "psx_cdrom_diag.h"
#include "psx_debug_hooks.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"

namespace {

bool has_key(const char* line, const char* key) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) != nullptr;
}

int dump_count(const char* line, int fallback, int max) {
    const int c = json_get_int(line, "count", fallback);
    return std::min(c < 2 ? 1 : c, max);
}

void cmd_watch(int id, const char* line) {
    if (!has_key(line, "addr")) return send_error(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    DebugTraceRings& r = debug_trace_rings();
    for (int i = 0; i < 8; ++i) {
        if (r.watchpoints[i].active) continue;
        r.watchpoints[i] = DebugWatchpoint{addr, uint8_t(psx_read_byte(addr)), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

}  // namespace

void debug_watchpoints_tick() {
    for (int i = 0; i < 8; ++i) {
        DebugWatchpoint& w = debug_trace_rings().watchpoints[i];
        if (!w.active) continue;
        const uint8_t now = uint8_t(psx_read_byte(w.address));
        if (now == w.value) continue;
        std::printf("kestrune: watchpoint %d at 0x%08X changed 0x%02X -> 0x%02X (frame %llu)\n", i, w.address,
                    w.value, now, static_cast<unsigned long long>(s_frame_count));
        std::fflush(stdout);
        w.value = now;
        debug_server_capture_mark();
    }
}

namespace {

void cmd_unwatch(int id, const char* line) {
    if (!has_key(line, "addr")) return send_error(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    for (DebugWatchpoint& w : debug_trace_rings().watchpoints) {
        if (w.active && w.address == addr) {
            w.active = 0;
            return send_ok(id);
        }
    }
    send_error(id, "watchpoint not found");
}

void cmd_wtrace_arm(int id, const char* line) {
    DebugTraceRings& r = debug_trace_rings();
    if (r.wtrace_range_count >= 64) return send_error(id, "max ranges reached (8)");
    if (!has_key(line, "lo")) return send_error(id, "missing lo");
    if (!has_key(line, "hi")) return send_error(id, "missing hi");
    const int slot = r.wtrace_range_count++;
    r.wtrace_ranges[slot] =
        DebugRange{json_get_hex(line, "lo", 0) & 0x1FFFFFFFu, json_get_hex(line, "hi", 0) & 0x1FFFFFFFu};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          r.wtrace_ranges[slot].lo, r.wtrace_ranges[slot].hi);
}

void cmd_wtrace_disarm(int id, const char* line) {
    DebugTraceRings& r = debug_trace_rings();
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= r.wtrace_range_count) return send_error(id, "invalid slot");
    std::copy(r.wtrace_ranges + slot + 1, r.wtrace_ranges + r.wtrace_range_count, r.wtrace_ranges + slot);
    --r.wtrace_range_count;
    send_ok(id);
}

void cmd_wtrace_disarm_all(int id, const char*) {
    debug_trace_rings().wtrace_range_count = 0;
    send_ok(id);
}

void cmd_wtrace_range(int id, const char* line) {
    if (!has_key(line, "lo")) return send_error(id, "missing lo");
    if (!has_key(line, "hi")) return send_error(id, "missing hi");
    DebugTraceRings& r = debug_trace_rings();
    const uint32_t lo = json_get_hex(line, "lo", 0) & 0x1FFFFFFFu, hi = json_get_hex(line, "hi", 0) & 0x1FFFFFFFu;
    r.wtrace_ranges[0] = DebugRange{lo, hi};
    r.wtrace_range_count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_wtrace_ranges(int id, const char*) {
    const DebugTraceRings& r = debug_trace_rings();
    ReplyText t(2048);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, r.wtrace_range_count);
    bool first = true;
    for (int i = 0; i < r.wtrace_range_count; ++i)
        t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", t.sep(first), i, r.wtrace_ranges[i].lo,
              r.wtrace_ranges[i].hi);
    t.add("]}");
    debug_server_send_line(t.c_str());
}

void cmd_wtrace_dump(int id, const char* line) {
    if (!debug_trace_rings().wtrace) return send_error(id, "trace not initialized");
    dump_count(line, 256, 2048);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"entries\":[],\"emitted\":%u}",
        id, 0ull, 0u, json_get_hex(line, "pc_lo", 0), json_get_hex(line, "pc_hi", 0xFFFFFFFFu), 0u);
}

void cmd_wtrace_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d}",
        id, 0ull, int(kWtraceRecords), 0ull, 0ull, debug_trace_rings().wtrace_range_count);
}

void cmd_wtrace_reset(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().wtrace, kWtraceRecords);
    send_ok(id);
}

void cmd_wtrace_boot_dump(int id, const char* line) {
    if (!debug_trace_rings().wtrace_boot) return send_error(id, "boot trace not initialized");
    dump_count(line, 256, 1024);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[],\"emitted\":%u}", id,
                          0ull, 0u, 0u);
}

void cmd_wtrace_boot_summary(int id, const char*) {
    if (!debug_trace_rings().wtrace_boot) return send_error(id, "boot trace not initialized");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,"
        "\"entries\":[]}",
        id, 0ull, 0u, 0, "false");
}

void cmd_wtrace_boot_stats(int id, const char*) {
    const DebugTraceRings& r = debug_trace_rings();
    char err[200];
    json_escape(r.wtrace_env_error, err, sizeof err);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, 0ull, 0u, int(kWtraceBootRecords), 0ull, r.wtrace_boot_range_count, "false", r.wtrace_env_ranges, err);
}

void cmd_wtrace_boot_reset(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().wtrace_boot, kWtraceBootRecords);
    send_ok(id);
}

void cmd_wtrace_all_dump(int id, const char* line) {
    if (!debug_trace_rings().wtrace_all) return send_error(id, "wtrace_all not initialized");
    dump_count(line, 256, 2048);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[],\"emitted\":%u}", id,
                          0ull, 0u, 0u);
}

void cmd_wtrace_all_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id, 0ull,
        int(kWtraceAllRecords), 0ull, 0ull);
}

void cmd_wtrace_all_reset(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().wtrace_all, kWtraceAllRecords);
    send_ok(id);
}

void cmd_wtrace_trans_dump(int id, const char* line) {
    if (!debug_trace_rings().wtrace_trans) return send_error(id, "wtrace_trans not initialized");
    dump_count(line, 256, 2048);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d}", id,
                          0ull, 0ull, 0);
}

void cmd_wtrace_trans_stats(int id, const char*) {
    const DebugTraceRings& r = debug_trace_rings();
    char err[200];
    json_escape(r.wtrace_env_error, err, sizeof err);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, 0ull, int(kWtraceTransRecords), 0ull, 0ull, r.wtrace_trans_range_count, r.wtrace_env_ranges, err);
}

void cmd_wtrace_trans_reset(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().wtrace_trans, kWtraceTransRecords);
    send_ok(id);
}

void cmd_call_focus_dump(int id, const char* line) {
    if (!debug_trace_rings().call_focus) return send_error(id, "call_focus not initialized");
    dump_count(line, 128, 512);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
        "\"seq_hi\":%llu,\"entries\":[],\"emitted\":%d}",
        id, 0ull, 0ull, 0ull, 0ull, 0ull, 0);
}

void cmd_call_focus_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id, 0ull,
        int(kCallFocusRecords), 0ull, 0ull);
}

void cmd_call_focus_reset(int id, const char*) {
    debug_trace_ring_clear(debug_trace_rings().call_focus, kCallFocusRecords);
    send_ok(id);
}

void cmd_cdrom_timing_dump(int id, const char* line) {
    const int tail = dump_count(line, 1024, 4096);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    const uint64_t n = std::min<uint64_t>(total, uint64_t(tail));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    bool first = true;
    for (uint64_t s = total - n; s < total; ++s) {
        CdromSectorTiming r{};
        if (!cdrom_timing_record(s, &r)) continue;
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
            "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
            "\"intc_seen\":%u}",
            first ? "" : ",", (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.scheduled,
            (unsigned long long)r.actual, (unsigned long long)r.armed, (unsigned long long)r.exposed, r.flags & 1u,
            (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        first = false;
    }
    debug_server_send_line("]}\n");
}

}  // namespace

extern const DebugCommand kDebugCommandsWatch[] = {
    {"watch", cmd_watch},
    {"unwatch", cmd_unwatch},
    {"wtrace_arm", cmd_wtrace_arm},
    {"wtrace_disarm", cmd_wtrace_disarm},
    {"wtrace_disarm_all", cmd_wtrace_disarm_all},
    {"wtrace_reset", cmd_wtrace_reset},
    {"wtrace_ranges", cmd_wtrace_ranges},
    {"wtrace_dump", cmd_wtrace_dump},
    {"cdrom_timing_dump", cmd_cdrom_timing_dump},
    {"wtrace_stats", cmd_wtrace_stats},
    {"wtrace_boot_dump", cmd_wtrace_boot_dump},
    {"wtrace_boot_summary", cmd_wtrace_boot_summary},
    {"wtrace_boot_stats", cmd_wtrace_boot_stats},
    {"wtrace_boot_reset", cmd_wtrace_boot_reset},
    {"wtrace_all_dump", cmd_wtrace_all_dump},
    {"wtrace_all_stats", cmd_wtrace_all_stats},
    {"wtrace_all_reset", cmd_wtrace_all_reset},
    {"wtrace_trans_dump", cmd_wtrace_trans_dump},
    {"wtrace_trans_stats", cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", cmd_wtrace_trans_reset},
    {"call_focus_dump", cmd_call_focus_dump},
    {"call_focus_stats", cmd_call_focus_stats},
    {"call_focus_reset", cmd_call_focus_reset},
    {"wtrace_range", cmd_wtrace_range},
    {"wtrace_add", cmd_wtrace_arm},
    {"wtrace_del", cmd_wtrace_disarm},
    {"wtrace_clear", cmd_wtrace_reset},
    {nullptr, nullptr},
};
