// Host profile, host spans, frame wall stamps and launch timings.
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "mods/launch_timing.h"
#include "psx_host_span.h"

namespace {

using ull = unsigned long long;

void cmd_host_profile(int id, const char* line) {
    // Nothing in this program takes host pc samples: the profile is empty.
    (void)cmd_int_clamped(line, "top", 60, 1, 400);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\","
                          "\"samples\":%llu,\"unbinned\":%llu,\"top\":[],\"modules\":[]}",
                          id, 0, 0ull, 0ull, 0ull, 0ull);
}

void cmd_host_span_ring(int id, const char* line) {
    const int n = cmd_int_clamped(line, "n", 4096, 1, 65536);
    const int from = json_get_int(line, "from", -1);
    const uint64_t total = host_span_total();
    const uint64_t oldest = total >= 65536 ? total - 65536 : 0;
    const uint64_t first = from >= 0 && uint64_t(from) > oldest ? uint64_t(from) : oldest;
    CmdText out;
    if (!out.alloc(size_t(n) * 96 + 160)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id, ull(total),
            ull(oldest), ull(host_clock_us()));
    int written = 0;
    for (uint64_t s = first; s < total && written < n && out.room() > 128; ++s) {
        HostSpan sp{};
        if (!host_span_get(s, &sp)) continue;
        out.add("%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", written ? "," : "", ull(s), host_span_kind_name(sp.kind),
                ull(sp.begin), sp.duration, sp.frame, unsigned(sp.emu), sp.arg);
        ++written;
    }
    out.add("]}");
    out.send();
}

void cmd_frame_wall_ring(int id, const char* line) {
    const int n = cmd_int_clamped(line, "n", 20000, 1, 131072);
    const int from_in = json_get_int(line, "from", -1);
    const uint64_t total = host_frame_stamp_total();
    const uint64_t oldest = total >= 131072 ? total - 131072 : 0;
    const uint64_t from = from_in >= 0 && uint64_t(from_in) > oldest ? uint64_t(from_in) : oldest;
    CmdText out;
    if (!out.alloc(size_t(n) * 64 + 192)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[",
            id, ull(total), ull(oldest), ull(from), ull(host_clock_us()));
    int written = 0;
    for (uint64_t s = from; s < total && written < n && out.room() > 96; ++s) {
        uint32_t frame = 0, a = 0, b = 0, pf = 0, kib = 0;
        uint64_t t = 0;
        if (!host_frame_stamp_get(s, &frame, &t, &a, &b, &pf, &kib)) continue;
        out.add("%s%u,%llu,%u,%u,%u,%u", written ? "," : "", frame, ull(t), a, b, pf, kib);
        ++written;
    }
    out.add("]}");
    out.send();
}

// Launch labels: quotes and backslashes escaped, control bytes as \u00XX,
// at most 384 characters, never cutting an escape.
void escape_label(const char* in, size_t in_size, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < in_size && in[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char piece[8];
        int n;
        if (c == '"' || c == '\\') n = std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20) n = std::snprintf(piece, sizeof piece, "\\u00%02X", c);
        else piece[0] = char(c), n = 1;
        if (o + size_t(n) > 384) break;
        std::memcpy(out + o, piece, size_t(n));
        o += size_t(n);
    }
    out[o] = 0;
}

void cmd_host_launch_timings(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, 256);
    std::vector<HostLaunchTimingRecord> rec;
    try {
        rec.resize(size_t(count));
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    uint64_t total = 0, overwritten = 0;
    const unsigned n = host_launch_timing_snapshot(rec.data(), unsigned(count), &total, &overwritten);
    CmdText out;
    if (!out.alloc(size_t(n) * 1536 + 512)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
            "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
            id, 256u, ull(total), ull(overwritten));
    for (unsigned i = 0; i < n; ++i) {
        const HostLaunchTimingRecord& r = rec[i];
        char package[392], feature[392];
        escape_label(r.package, sizeof r.package, package);
        escape_label(r.feature, sizeof r.feature, feature);
        out.add("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                i ? "," : "", ull(r.seq), ull(r.scope_id), ull(r.parent_id), host_launch_timing_stage_name(r.stage),
                ull(r.start_us), ull(r.duration_us), r.ok, package, feature, r.labels_truncated);
    }
    out.add("]}");
    out.send();
}

}  // namespace

extern const DebugCommand kDebugCommandsHostProfile[] = {
    {"host_profile", cmd_host_profile},
    {"host_span_ring", cmd_host_span_ring},
    {"frame_wall_ring", cmd_frame_wall_ring},
    {"host_launch_timings", cmd_host_launch_timings},
    {nullptr, nullptr},
};
