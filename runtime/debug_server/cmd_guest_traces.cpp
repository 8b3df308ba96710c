// Guest execution traces: of these recorders only the thread context ring
// is kept; the others answer with empty results in their own shapes.
#include "debug_server/cmd_text.h"
#include "exec/scheduler.h"

namespace {

using ull = unsigned long long;

// The arguments are dropped and the reply is fixed, so a client that sends filters still gets a
// well-formed empty list.
void cmd_restore_trace(int id, const char*) {
    // The zeros are written 0ull because %llu needs an unsigned long long; a plain 0 in a variadic
    // call would not match the format.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
}

// The default of -1 doubles as the mark for an absent key, so an explicit negative byte_seq gets
// the same error. Zero is accepted and echoed back.
void cmd_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[],"
                          "\"emitted\":%d}",
                          id, 0ull, 0ull, byte_seq, 0);
}

void cmd_thread_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d,"
                          "\"oldest_seq\":%llu}",
                          id, 0ull, 0ull, 0, 0ull);
}

// Lists the newest records, oldest of them first. The sequence counter is read once, so the totals
// and the range walked agree with each other.
void cmd_thread_ctx_ring(int id, const char* line) {
    int count = json_get_int(line, "count", 64);
    // Zero stays legal here and gives the totals with an empty list.
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    const uint64_t total = g_thread_ctx_ring_seq;
    const uint64_t available = total < 256 ? total : 256;
    // With total 300 and count 64, available is 256 and n is 64, so the loop runs over 236 to 299:
    // slots 236 to 255, then 0 to 43.
    const uint64_t n = available < uint64_t(count) ? available : uint64_t(count);
    CmdText out;
    // A row needs at most about 170 characters, so 240 each leaves slack, and the 256 covers the
    // header and the closing text.
    if (!out.alloc(size_t(n) * 240 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(available));
    for (uint64_t s = total - n; s < total; ++s) {
        const ThreadCtxRecord& r = g_thread_ctx_ring[s % 256];
        out.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                s == total - n ? "" : ",", r.seq, r.frame, r.kind ? "restore" : "save", r.tcb, r.resume_pc, r.sp, r.ra,
                r.sr, r.epc);
    }
    out.add("]}\n");
    out.send();
}

void cmd_sreg_trace_dump(int id, const char* line) {
    (void)cmd_int_clamped(line, "count", 256, 1, 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[],"
                          "\"emitted\":%d}",
                          id, 0ull, 0ull, 0ull, 0);
}

void cmd_sreg_trace_find(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

// The capacity is a constant in the reply, not the size of a buffer held here.
void cmd_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, 0ull, 0ull,
                          262144u);
}

void cmd_probe_trace(int id, const char*) {
    // The reply goes out in two pieces: this one leaves the array open and the next call closes
    // it, so nothing may be sent in between.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_line("]}\n");
}

// Shared by the clear commands in the table below; it acknowledges and changes no state.
void cmd_plain_ok(int id, const char*) { send_ok(id); }

}  // namespace

// A const array at namespace scope has internal linkage by default, so extern is what lets other
// units link to it. The null row marks the end, as no length is exported.
extern const DebugCommand kDebugCommandsGuestTraces[] = {
    {"restore_trace", cmd_restore_trace},
    {"restore_trace_window", cmd_restore_trace_window},
    {"restore_trace_clear", cmd_plain_ok},
    {"thread_trace", cmd_thread_trace},
    {"thread_trace_clear", cmd_plain_ok},
    {"thread_ctx_ring", cmd_thread_ctx_ring},
    {"sreg_trace_dump", cmd_sreg_trace_dump},
    {"sreg_trace_find", cmd_sreg_trace_find},
    {"sreg_trace_stats", cmd_sreg_trace_stats},
    {"sreg_trace_clear", cmd_plain_ok},
    {"probe_trace", cmd_probe_trace},
    {"probe_clear", cmd_plain_ok},
    {nullptr, nullptr},
};
