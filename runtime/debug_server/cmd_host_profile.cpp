// Host profile, host spans, frame wall stamps and launch timings.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "mods/launch_timing.h"
#include "psx_frame_count.h"
#include "psx_host_span.h"

namespace {

using ull = unsigned long long;

// One distinct sampled offset and the number of samples that hit it. The count is used up while
// the top list is printed.
struct ProfileBin {
    uint64_t offset;
    uint32_t count;
};
// Kept static so that 64 KiB stays off the stack. Calls share it, so cmd_host_profile must not run
// twice at once, and only the first `bins` rows mean anything during a call.
ProfileBin s_bins[4096];

// A row of the per-module sum. The name has the same size as the buffer module_name fills, so
// copying it cuts nothing further.
struct ProfileModule {
    char name[96];
    unsigned long long count;
};

// The module holding a sampled address, named as the profile lists it.
void module_name(const void* base, uint64_t offset, char* out, size_t size) {
    // Offset zero stands for a sample without an image address, so it must be caught before it is
    // added to the base and looked up as the image's own start.
    if (offset == 0) return (void)std::snprintf(out, size, "(non-image pc)");
    Dl_info info{};
    const void* pc = static_cast<const char*>(base) + offset;
    if (!dladdr(pc, &info)) return (void)std::snprintf(out, size, "(unknown)");
    Dl_info self{};
    // The module that contains this very function is recognised by its load address, so the result
    // does not depend on the file's name or path.
    if (dladdr(reinterpret_cast<const void*>(&module_name), &self) && self.dli_fbase == info.dli_fbase)
        return (void)std::snprintf(out, size, "(exe)");
    if (!info.dli_fname || !info.dli_fname[0]) return (void)std::snprintf(out, size, "(unknown)");
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::snprintf(out, size, "%s", slash ? slash + 1 : info.dli_fname);
}

// Works in three passes: count samples per offset, sum the offsets per module, then pick the
// largest offsets. The module pass has to come before the picking, which sets the counts to zero.
void cmd_host_profile(int id, const char* line) {
    const int since = json_get_int(line, "since", -1), frames = json_get_int(line, "frames", -1);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int pass = json_get_int(line, "pass", -1);
    const int top = cmd_int_clamped(line, "top", 60, 1, 400);
    const uint64_t seq = host_sampler_seq();
    // The oldest sequence number the ring can still hold: ten samples past a full ring, the floor
    // is 10.
    const uint64_t floor = seq >= HOST_SAMPLER_RING ? seq - HOST_SAMPLER_RING : 0;
    // A `since` older than the floor is raised to it; one at or beyond seq leaves an empty range
    // and a reply with zero samples.
    const uint64_t first = since >= 0 && uint64_t(since) > floor ? uint64_t(since) : floor;
    unsigned long long samples = 0, unbinned = 0;
    int bins = 0;
    for (uint64_t n = first; n < seq; ++n) {
        HostSample s{};
        if (!host_sampler_get(n, &s)) continue;
        // Unsigned arithmetic read as signed keeps this right when the frame counter wraps. At
        // frame 1000 with frames 60, a sample from 940 gives 0 and stays, while 939 gives -1 and
        // is dropped.
        if (frames > 0 && int32_t(s.frame + uint32_t(frames) - uint32_t(s_frame_count)) < 0) continue;
        // Both frame bounds are inclusive, and a negative value switches its filter off.
        if (frame_lo >= 0 && s.frame < uint32_t(frame_lo)) continue;
        if (frame_hi >= 0 && s.frame > uint32_t(frame_hi)) continue;
        if (pass >= 0 && s.pass != uint32_t(pass)) continue;
        ++samples;
        // A linear search, so the cost grows with samples times distinct offsets. Once 4096
        // offsets are known, a new one counts only as unbinned, though it is still part of
        // samples.
        int b = 0;
        while (b < bins && s_bins[b].offset != s.offset) ++b;
        if (b < bins) ++s_bins[b].count;
        else if (bins < 4096) s_bins[bins++] = ProfileBin{s.offset, 1};
        else ++unbinned;
    }
    const void* base = host_sampler_image_base();
    ProfileModule modules[24];
    int module_count = 0;
    for (int b = 0; b < bins; ++b) {
        char name[96];
        module_name(base, s_bins[b].offset, name, sizeof name);
        int m = 0;
        while (m < module_count && std::strcmp(modules[m].name, name) != 0) ++m;
        // The first 24 distinct names get rows of their own. Later ones are added to the last row,
        // so its count may cover more than the module it names, but the sum over all rows still
        // equals the binned samples.
        if (m == module_count) {
            if (module_count < 24) {
                std::snprintf(modules[m].name, sizeof modules[m].name, "%s", name);
                modules[m].count = 0;
                ++module_count;
            } else {
                m = 23;
            }
        }
        modules[m].count += s_bins[b].count;
    }
    const int supported = host_sampler_supported();
    CmdText out;
    // Each top row fits in 48 characters; the fixed part holds the header and 24 module rows with
    // names of up to 95 characters.
    if (!out.alloc(size_t(top) * 48 + 3328)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
            "\"unbinned\":%llu,\"top\":[",
            id, supported, ull(seq), ull(reinterpret_cast<uintptr_t>(base)), samples, unbinned);
    // Picks the largest remaining bin each round instead of sorting. Ties go to the offset seen
    // first: counts 5, 9, 9 print as the second, the third, then the first. It ends early when no
    // bin is left.
    for (int t = 0; t < top; ++t) {
        int best = -1;
        for (int b = 0; b < bins; ++b)
            if (s_bins[b].count && (best < 0 || s_bins[b].count > s_bins[best].count)) best = b;
        if (best < 0) break;
        out.add("%s[\"0x%llX\",%u]", t ? "," : "", ull(s_bins[best].offset), s_bins[best].count);
        // Takes the bin out of the following rounds; without this the same offset would be printed
        // every time.
        s_bins[best].count = 0;
    }
    out.add("],\"modules\":[");
    for (int m = 0; m < module_count; ++m) out.add("%s[\"%s\",%llu]", m ? "," : "", modules[m].name, modules[m].count);
    out.add("]}");
    out.send();
}

// Lists from the oldest span forward, so without `from` a full ring yields its oldest n spans, not
// its newest. A client continues by passing the last printed sequence number plus one.
void cmd_host_span_ring(int id, const char* line) {
    const int n = cmd_int_clamped(line, "n", 4096, 1, 65536);
    const int from = json_get_int(line, "from", -1);
    const uint64_t total = host_span_total();
    // With a total of 70000 the oldest span kept is 4464. Comparing this value with its own `from`
    // shows a client whether spans were lost in between.
    const uint64_t oldest = total >= 65536 ? total - 65536 : 0;
    const uint64_t first = from >= 0 && uint64_t(from) > oldest ? uint64_t(from) : oldest;
    CmdText out;
    if (!out.alloc(size_t(n) * 96 + 160)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id, ull(total),
            ull(oldest), ull(host_clock_us()));
    int written = 0;
    // The room test ends the list before a row could be cut, so the closing brackets still fit.
    // Spans the getter refuses do not count towards n.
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

// Pages through the stamps as cmd_host_span_ring does, and also returns the start it settled on
// after raising `from` to the oldest stamp.
void cmd_frame_wall_ring(int id, const char* line) {
    const int n = cmd_int_clamped(line, "n", 20000, 1, 131072);
    const int from_in = json_get_int(line, "from", -1);
    const uint64_t total = host_frame_stamp_total();
    const uint64_t oldest = total >= 131072 ? total - 131072 : 0;
    const uint64_t from = from_in >= 0 && uint64_t(from_in) > oldest ? uint64_t(from_in) : oldest;
    CmdText out;
    // A row with every number at its longest takes 76 characters, more than the 64 planned, so the
    // room test in the loop is what bounds the output.
    if (!out.alloc(size_t(n) * 64 + 192)) return send_error(id, "oom");
    // The values form one flat array to keep the reply small; stride tells the reader to split it
    // into groups of six.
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
    // The output needs 385 bytes: 384 characters and the terminator. Reading stops at a zero byte
    // or at in_size, so the input need not be terminated.
    size_t o = 0;
    for (size_t i = 0; i < in_size && in[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char piece[8];
        int n;
        if (c == '"' || c == '\\') n = std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20) n = std::snprintf(piece, sizeof piece, "\\u00%02X", c);
        else piece[0] = char(c), n = 1;
        // The whole piece must fit: at 380 characters a control byte needs six more, so the label
        // ends at 380 instead of with half an escape.
        if (o + size_t(n) > 384) break;
        std::memcpy(out + o, piece, size_t(n));
        o += size_t(n);
    }
    out[o] = 0;
}

void cmd_host_launch_timings(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, 256);
    std::vector<HostLaunchTimingRecord> rec;
    // The vector reports a failed allocation by throwing; catching it here turns that into an
    // ordinary error reply.
    try {
        rec.resize(size_t(count));
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    uint64_t total = 0, overwritten = 0;
    // The number of records filled in, not the number asked for, sizes the text and bounds the
    // loop.
    const unsigned n = host_launch_timing_snapshot(rec.data(), unsigned(count), &total, &overwritten);
    CmdText out;
    // The two labels can take 768 characters of a row; the rest is for the keys, the stage name
    // and the numbers.
    if (!out.alloc(size_t(n) * 1536 + 512)) return send_error(id, "alloc failed");
    // The overlap flag warns readers that a nested scope's time is also inside its parent's, so
    // durations cannot simply be added up. parent_id gives the nesting.
    out.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
            "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
            id, 256u, ull(total), ull(overwritten));
    for (unsigned i = 0; i < n; ++i) {
        const HostLaunchTimingRecord& r = rec[i];
        // Larger than the 385 bytes escape_label may write.
        char package[392], feature[392];
        escape_label(r.label, sizeof r.label, package);
        escape_label(r.detail, sizeof r.detail, feature);
        out.add("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                i ? "," : "", ull(r.seq), ull(r.id), ull(r.parent_id), host_launch_timing_stage_name(r.stage),
                ull(r.start_us), ull(r.elapsed_us), r.ok, package, feature, r.truncated);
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
