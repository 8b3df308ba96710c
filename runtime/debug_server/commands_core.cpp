// The server's own commands: liveness, the frame counter and the runtime
// event ring. Other families live in files of their own (command_table.cpp
// lists them).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "psx_debug_server.h"
#include "exec/fntrace.h"
#include "psx_dispatch_recorders.h"
#include "psx_event_ring.h"
#include "psx_frame_count.h"

namespace {

// Reads counters without changing them, so a client can poll it freely.
void cmd_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          crash_trace_unknown_unique_count(),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

void cmd_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(s_frame_count));
}

void cmd_event_ring_dump(int id, const char* line) {
    // The default name is in place before the lookup and serves when the request gives no path.
    char path[256] = "event_ring.json";
    json_get_str(line, "path", path, sizeof path);
    const int n = event_ring_dump_file(path);
    // Only a negative result is a failure; an empty ring that was written reports 0 entries.
    if (n < 0) return send_error(id, "event_ring file open failed");
    // The path is the client's text and may hold quotes or backslashes. Doubling all of its 255
    // possible characters still fits in 600 bytes.
    char esc[600];
    json_escape(path, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, esc, n);
}

void cmd_event_ring_tail(int id, const char* line) {
    // Requests outside 1 to 4000 are clamped, which also bounds the allocation below.
    int n = json_get_int(line, "n", 64);
    if (n < 2) n = 1;
    if (n > 4000) n = 4000;
    std::vector<char> block;
    try {
        // Allows 256 bytes per event and 512 for the rest: 64 events give 16896 bytes. A failed
        // allocation becomes an error reply.
        block.resize(size_t(n) * 256 + 512);
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    int len = std::snprintf(block.data(), block.size(), "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The ring text is appended in place. Two bytes are held back for the closing brace and the
    // terminator, so the returned length must be the number of characters written.
    len += event_ring_dump_json(block.data() + len, int(block.size()) - len - 2, n);
    block[size_t(len)] = '}';
    block[size_t(len) + 1] = 0;
    debug_server_send_line(block.data());
}

void cmd_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

}  // namespace

// Handlers share one signature, the request id and the raw request line, and those that need no
// keys leave the line unnamed.
extern const DebugCommand kDebugCommandsCore[] = {
    {"ping", cmd_ping},
    {"frame", cmd_frame},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
    {nullptr, nullptr},
};
