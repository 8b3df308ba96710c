// quit, how guest control transfers were served, the memory-card manager
// trace this system does not keep, and the function entry/exit filters.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "debug_server/reply_text.h"
#include "debug_server/trace_rings.h"
#include "exec/fntrace.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_dispatch_recorders.h"
#include "psx_fatal.h"
#include "platform/process_end.h"

namespace {

// While this is null, quit shuts the server down and ends the process itself.
void (*s_quit_handler)(void) = nullptr;

// The order matters: the reply is queued, the exit origin is recorded, and the reply is pushed out
// before anything that may not return.
void cmd_quit(int id, const char*) {
    send_ok(id);
    psx_crash_trace_set_exit_origin("tcp_quit");
    // The reply goes to its client now: the session ends inside this call.
    debug_server_complete_reply();
    // A handler takes over the whole ending, so the shutdown and process end below do not run
    // after it, even if it returns.
    if (s_quit_handler) return s_quit_handler();
    debug_server_shutdown();
    psx_end_process(0);
}

void cmd_dispatch_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
        id, (unsigned long long)g_dispatch_static_hits, (unsigned long long)crash_trace_unknown_seq_get(),
        crash_trace_unknown_unique_count(), (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

// Answers in one of two forms. Without a positive tail it gives a summary with a count per miss;
// with one it lists the latest single misses, oldest first.
void cmd_segment_misses(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    ReplyText t(16384);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
          psx_segment_miss_unique());
    bool first = true;
    if (tail <= 0) {
        // Four parallel arrays: index i in each of them describes the same miss. At most 200 rows
        // are asked for.
        std::vector<uint32_t> pcs(200), homes(200), kinds(200);
        std::vector<uint64_t> counts(200);
        const uint32_t n = psx_segment_miss_summary(pcs.data(), homes.data(), counts.data(), kinds.data(), 200);
        t.add("\"summary\":[");
        // The size is tested before a row is added, so rows stay whole and the closing brackets
        // still follow.
        for (uint32_t i = 0; i < n && t.size() < 524176; ++i)
            t.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", t.sep(first), pcs[i],
                  homes[i], (unsigned long long)counts[i], psx_segment_miss_kind_name(kinds[i]));
    } else {
        // With total 10000 and tail 5000 the cap of 4096 wins, and records 5904 to 9999 are
        // listed. The reply's tail is this clamped number, not the requested one.
        const uint64_t n = std::min<uint64_t>({total, uint64_t(tail), 4096});
        t.add("\"tail\":%d,\"entries\":[", int(n));
        // Rows go out oldest first, so when the size limit ends the loop it is the newest records
        // that are left out.
        for (uint64_t s = total - n; s < total && t.size() < 524128; ++s) {
            PsxSegmentMiss m{};
            psx_segment_miss_get(&m, uint32_t(s));
            t.add(
                "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%"
                "u,"
                "\"kind\":\"%s\"}",
                t.sep(first), (unsigned long long)m.seq, m.pc, m.home, m.ra, m.sp, m.frame,
                psx_segment_miss_kind_name(m.kind));
        }
    }
    t.add("]}\n");
    debug_server_send_line(t.c_str());
}

void cmd_dispatch_check(int id, const char* line) {
    char text[32];
    // Base 0 takes both "0x80010000" and decimal text. A missing addr reads as 0.
    const uint32_t addr = json_get_str(line, "addr", text, sizeof text) ? uint32_t(std::strtoul(text, nullptr, 0)) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                          addr == 0 ? "true" : "false", (unsigned long long)crash_trace_dispatch_seq_get());
}

void cmd_dispatch_tail(int id, const char*) {
    // The total is the live dispatch counter, while the count is fixed at 0 and the list is empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id,
                          (unsigned long long)crash_trace_dispatch_seq_get(), 0);
    debug_server_send_line("]}\n");
}

void cmd_card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[]}", id, 0ull, 0ull);
}

void cmd_card_mgr_clear(int id, const char*) { send_ok(id); }

// Tells an absent key from one whose value equals the default, which a plain numeric lookup cannot
// do.
bool has_key(const char* line, const char* key) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) != nullptr;
}

// Changes just the bounds that are present and turns tracing on in every case. A request with lo
// alone keeps the earlier hi, and one with no keys resumes with the range already stored.
void cmd_fn_filter(int id, const char* line) {
    DebugTraceRings& r = debug_trace_rings();
    if (has_key(line, "lo")) r.fn_filter_lo = json_get_hex(line, "lo", 0);
    if (has_key(line, "hi")) r.fn_filter_hi = json_get_hex(line, "hi", 0xFFFFFFFFu);
    r.fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                          r.fn_filter_lo, r.fn_filter_hi, 1);
}

// The bounds stay as they are, so a later fn_filter without keys brings the same range back.
void cmd_fn_disable(int id, const char*) {
    debug_trace_rings().fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// Clears the records of both rings but leaves the filter and the active flag alone.
void cmd_fn_clear(int id, const char*) {
    DebugTraceRings& r = debug_trace_rings();
    debug_trace_ring_clear(r.fn_entry, kFnTraceRecords);
    debug_trace_ring_clear(r.fn_exit, kFnTraceRecords);
    send_ok(id);
}

// The filter bounds and the active flag are read from the shared state and the capacities are
// constants; the counters are fixed at zero.
void cmd_fn_stats(int id, const char*) {
    const DebugTraceRings& r = debug_trace_rings();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
        "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,"
        "\"exit_capacity\":%llu,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
        "\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
        id, 0ull, 0ull, 0, 0ull, 0ull, 0ull, (unsigned long long)kFnTraceRecords, (unsigned long long)kFnTraceRecords,
        r.fn_filter_lo, r.fn_filter_hi, r.fn_trace_active, 0ull, 0ull, 0ull);
}

// The keys of the entry and exit dumps; the count after its lower clamp.
int fn_dump_parse(const char* request, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                  int* count) {
    // This buffer is reused for both sequence numbers, so each must be converted before the next
    // lookup. They are read as text to keep all 64 bits.
    char text[32];
    *seq_lo = json_get_str(request, "seq_lo", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *seq_hi = json_get_str(request, "seq_hi", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *addr_lo = json_get_hex(request, "addr_lo", 0);
    *addr_hi = json_get_hex(request, "addr_hi", 0xFFFFFFFFu);
    int c = json_get_int(request, "count", 256);
    if (c < 2) c = 1;
    // The result and *count differ above the upper limit: a count of 5000 returns 5000 but stores
    // 2048.
    const int result = c;
    *count = std::min(c, 2048);
    return result;
}

// Shared by the entry and exit dumps. The ring is tested for null and not read, which separates a
// ring that does not exist, an error, from an empty one, a normal reply with no entries.
void fn_dump(int id, const char* line, void* ring) {
    if (!ring) return send_error(id, "not initialized");
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[],\"emitted\":%d}",
        id, 0ull, 0ull, (unsigned long long)seq_lo, 0ull, 0);
}

void cmd_fn_entry_dump(int id, const char* line) { fn_dump(id, line, debug_trace_rings().fn_entry); }
void cmd_fn_exit_dump(int id, const char* line) { fn_dump(id, line, debug_trace_rings().fn_exit); }

// Makes the same null test as the dumps, so a client gets the same error from all three commands.
void cmd_fn_entry_tail(int id, const char*) {
    if (!debug_trace_rings().fn_entry) return send_error(id, "not initialized");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":%d}", id, 0ull, 0);
}

}  // namespace

// Replaces any earlier handler; null brings the built-in ending back. The C linkage lets a host
// written in C call it.
extern "C" void debug_server_set_quit_handler(void (*handler)(void)) { s_quit_handler = handler; }

// The table is the last thing in the file because the handlers have internal linkage and must be
// declared above it.
extern const DebugCommand kDebugCommandsDispatch[] = {
    {"quit", cmd_quit},
    {"dispatch_stats", cmd_dispatch_stats},
    {"segment_misses", cmd_segment_misses},
    {"dispatch_check", cmd_dispatch_check},
    {"dispatch_tail", cmd_dispatch_tail},
    {"card_mgr_trace", cmd_card_mgr_trace},
    {"card_mgr_clear", cmd_card_mgr_clear},
    {"fn_filter", cmd_fn_filter},
    {"fn_disable", cmd_fn_disable},
    {"fn_clear", cmd_fn_clear},
    {"fn_stats", cmd_fn_stats},
    {"fn_entry_dump", cmd_fn_entry_dump},
    {"fn_entry_tail", cmd_fn_entry_tail},
    {"fn_exit_dump", cmd_fn_exit_dump},
    {nullptr, nullptr},
};
