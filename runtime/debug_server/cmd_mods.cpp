// Mods, resident packs and netplay: plugin counters and commands, the
// resident disc packs and the netplay state.
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "psx_frame_count.h"
#include "psx_mod_memory.h"
#include "psx_mod_plugin.h"
#include "psx_resident.h"
#include "psx_netplay.h"

namespace {

using ull = unsigned long long;

// Takes one snapshot of up to 128 counters and lists it with the current frame number. A counter
// whose name pointer is null is still listed, with an empty name.
void cmd_mod_counters(int id, const char*) {
    const char* names[128] = {};
    uint64_t counts[128] = {}, frames[128] = {}, overflow = 0;
    const int total = psx_mod_counters_snapshot(names, counts, frames, 128, &overflow);
    // A negative total becomes zero and a larger one is cut to 128, because the loop below must
    // stay inside the three arrays.
    unsigned n = total > 0 ? unsigned(total) : 0;
    if (n > 128) n = 128;
    CmdText out;
    if (!out.alloc(size_t(n) * 160 + 256)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, ull(s_frame_count));
    for (unsigned i = 0; i < n; ++i) {
        // Names are the plugins' own: control bytes, quotes and backslashes
        // are left out.
        char name[95];
        // k counts the characters kept, not those read, so characters left out do not use up the
        // 94 places; the 95th byte holds the end mark.
        size_t k = 0;
        for (const char* p = names[i] ? names[i] : ""; *p && k < 94; ++p)
            if (static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') name[k++] = *p;
        name[k] = 0;
        out.add("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name, ull(counts[i]),
                ull(frames[i]));
    }
    out.add("],\"overflow\":%llu}", ull(overflow));
    out.send();
}

void cmd_mod_cmd(int id, const char* line) {
    char name[64];
    if (!json_get_str(line, "name", name, sizeof name)) return send_error(id, "name required");
    static char args[1024];
    // The buffer is static and may still hold the text of the previous command, so a command
    // without args has to be given an empty string explicitly.
    if (!json_get_str(line, "args", args, sizeof args)) args[0] = 0;
    char reply[1024];
    const int result = psx_mod_run_command(name, args, reply, sizeof reply);
    // Only -1 means that no command has this name. Other results, negative ones included, go back
    // to the client under "ok":true.
    if (result == -1) return send_error(id, "unknown mod command");
    // Control bytes other than a line feed are left out; at most 2,046
    // escaped characters.
    char esc[2048];
    size_t k = 0;
    // One character can take two places, so the last step may start at 2044 and end at 2046, which
    // leaves a byte for the end mark. A full reply of 1,023 characters that all need escaping
    // takes 2 * 1,023 = 2,046 and still fits.
    for (const char* p = reply; *p && k < 2045; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '"') {
            esc[k++] = '\\';
            esc[k++] = char(c);
        } else if (c == '\n') {
            esc[k++] = '\\';
            esc[k++] = 'n';
        } else if (c >= 0x20) {
            esc[k++] = char(c);
        }
    }
    esc[k] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}", id, result, esc);
}

// Asks a report writer with growing buffers (four times larger each time up
// to `most` bytes); false when the report never fit or memory ran out.
template <typename Fill>
bool grow_report(CmdText& text, uint32_t first, uint32_t most, Fill fill) {
    // Each round has its own vector, so the smaller buffer is released before the next is made.
    // From 4,096 up to 4,194,304 there are six tries.
    for (uint32_t size = first;; size *= 4) {
        std::vector<char> buf;
        try {
            buf.resize(size);
        } catch (...) {
            return false;
        }
        if (fill(buf.data(), size)) {
            if (!text.alloc(std::strlen(buf.data()) + 64)) return false;
            // The report passes through "%s" so that percent signs in it are not read as format
            // directives.
            return text.add("%s", buf.data());
        }
        // Tested after the try, so a buffer of `most` bytes is itself used once before giving up.
        if (size >= most) return false;
    }
}

// The report is built first and then wrapped in a second text, whose 64 extra bytes hold the id
// and the closing brace.
void cmd_resident_status(int id, const char*) {
    CmdText packs;
    if (!grow_report(packs, 4096, 4194304, [](char* b, uint32_t n) { return psx_resident_status_json(b, n) != 0; }))
        return send_error(id, "resident status too large");
    CmdText out;
    if (!out.alloc(packs.len() + 64)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, packs.c_str());
    out.send();
}

// With 5 as the id, a report {"a":1} turns into {"id":5,"ok":true,"a":1}: its opening brace is
// skipped and its closing brace ends the reply.
void cmd_resident_events(int id, const char* line) {
    int count = 4096;
    if (cmd_int(line, "count", &count) && count <= 0) return send_error(id, "count must be positive");
    int lo = 0, hi = -1;
    cmd_int(line, "frame_lo", &lo);
    cmd_int(line, "frame_hi", &hi);
    const uint64_t frame_lo = lo < 0 ? 0 : uint64_t(lo);
    // A missing or negative frame_hi becomes the largest 64-bit value, which leaves the range open
    // at the top.
    const uint64_t frame_hi = hi < 0 ? ~0ull : uint64_t(hi);
    CmdText events;
    if (!grow_report(events, 65536, 16777216, [&](char* b, uint32_t n) {
            return psx_resident_events_json(b, n, frame_lo, frame_hi, uint32_t(count)) != 0;
        }))
        return send_error(id, "resident events too large");
    CmdText out;
    if (!out.alloc(events.len() + 64)) return send_error(id, "alloc failed");
    // The events object's members become members of the reply.
    out.add("{\"id\":%d,\"ok\":true,%s", id, events.len() ? events.c_str() + 1 : "}");
    out.send();
}

void cmd_netplay_status(int id, const char*) {
    char arch[32] = "", stall[64] = "";
    uint32_t max_players = 0, players = 0, tick = 0, lead = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    char esc_arch[200], esc_stall[400];
    json_escape(arch, esc_arch, sizeof esc_arch);
    json_escape(stall, esc_stall, sizeof esc_stall);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                          "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                          "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                          id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), esc_arch,
                          int(max_players), int(players), tick, unsigned(psx_netplay_resolved_through()), esc_stall,
                          int(lead), psx_netplay_input_desync(nullptr, nullptr, nullptr), 0u, 0u, 0u);
}

}  // namespace

// The pair of null pointers marks the end, since no row count is exported; new rows go above it.
extern const DebugCommand kDebugCommandsMods[] = {
    {"mod_counters", cmd_mod_counters},
    {"mod_cmd", cmd_mod_cmd},
    {"resident_status", cmd_resident_status},
    {"netplay_status", cmd_netplay_status},
    {"resident_events", cmd_resident_events},
    {nullptr, nullptr},
};
