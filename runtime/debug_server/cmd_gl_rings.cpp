// GL and present rings: the OpenGL coherence and present rings, the host
// present ring, the GPU timeline, frame timing and batch sites.
#include <SDL2/SDL_timer.h>

#include <algorithm>

#include "debug_server/cmd_text.h"
#include "gpu_gl/gl_debug.h"
#include "gpu_gl/gl_renderer.h"
#include "host/frame_present.h"
#include "psx_gpu_timeline.h"

// The host present ring; absent without the host frame loop.
uint64_t present_ring_total();
// A zero return tells cmd_present_ring to leave that sequence number out, so a reply can hold
// fewer events than were asked for.
int present_ring_get(uint64_t seq, PresentRecord* out);

namespace {

using ull = unsigned long long;

// The position in the table is the kind code, so the order must follow the codes stored in the
// ring. The twelve names cover 0 to 11; code 0 and codes above 11 both print as "?".
const char* coh_kind(unsigned k) {
    static const char* const names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",   "peek", "diff"};
    return k <= 11 ? names[k] : "?";
}

// Replies with events from the latest n sequence numbers, oldest first. The window is cut before
// frame_min is applied, so a filter that drops events does not reach further back to replace them.
void cmd_gl_coh_ring(int id, const char* line) {
    const int n = cmd_int_clamped(line, "n", 200, 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    CmdText out;
    // Each event is budgeted at 64 bytes. With n = 200 the buffer is 12864 bytes and the loop
    // below stops adding once 12736 are used, which leaves 128 bytes for the last event and the
    // closing brackets.
    if (!out.alloc(size_t(n) * 64 + 64)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    bool first = true;
    // With total = 1000 and n = 200 the walk covers 800 to 999. The test for total > n matters
    // because the values are unsigned: with total = 50 a plain subtraction would wrap to a huge
    // start.
    for (uint64_t s = total > uint64_t(n) ? total - uint64_t(n) : 0; s < total && out.len() < size_t(n) * 64 - 64;
         ++s) {
        GlCohRecord r{};
        if (!gl_renderer_coh_get(s, &r)) continue;
        // The default of -1 switches the filter off. The sign is tested first because a negative
        // value cast to uint32_t would become a very large frame number and drop nearly
        // everything.
        if (frame_min >= 0 && r.frame < uint32_t(frame_min)) continue;
        // The int16_t casts read the low 16 bits as signed, so a corner stored as 0xFFF0 is
        // printed as -16.
        out.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", ull(s), r.frame, coh_kind(r.kind), int16_t(r.x0),
                int16_t(r.y0), int16_t(r.x1), int16_t(r.y1));
        // Cleared only after an event is written, so skipped records at the start cannot leave a
        // leading comma in the array.
        first = false;
    }
    out.add("]}");
    out.send();
}

// Works like cmd_gl_coh_ring but has no frame filter. now_ms is the SDL millisecond clock at the
// time the reply is started.
void cmd_gl_present_ring(int id, const char* line) {
    static const char* const paths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const int n = cmd_int_clamped(line, "n", 300, 1, 4096);
    const uint64_t total = gl_renderer_pres_total();
    CmdText out;
    // For n = 300 this gives 33696 bytes. The loop stops adding at 33536, so 160 remain for one
    // more event and the closing text.
    if (!out.alloc(size_t(n) * 112 + 96)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, ull(total), unsigned(SDL_GetTicks()));
    bool first = true;
    for (uint64_t s = total > uint64_t(n) ? total - uint64_t(n) : 0; s < total && out.len() < size_t(n) * 112 - 64;
         ++s) {
        GlPresRecord r{};
        if (!gl_renderer_pres_get(s, &r)) continue;
        // Clients read these values by position, so a new one belongs at the end. A kind above 5
        // has no entry in paths and prints as "?".
        out.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",",
                ull(s), r.frame, r.kind <= 5 ? paths[r.kind] : "?", r.ticks, r.src_x, r.src_y, r.src_w, r.src_h,
                r.dst_x, r.dst_y, r.dst_w, r.dst_h, r.window_rgb[0], r.window_rgb[1], r.window_rgb[2], r.gl_error,
                r.hires_rgb[0], r.hires_rgb[1], r.hires_rgb[2], r.hires_valid);
        first = false;
    }
    out.add("]}");
    out.send();
}

// Same window and skip rules as the two GL rings, but the records come from the host's own ring.
void cmd_present_ring(int id, const char* line) {
    static const char* const kinds[] = {"blank", "native43", "wide", "canonical"};
    const int n = cmd_int_clamped(line, "n", 300, 1, 4096);
    const uint64_t total = present_ring_total();
    CmdText out;
    if (!out.alloc(size_t(n) * 128 + 96)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    bool first = true;
    for (uint64_t s = total > uint64_t(n) ? total - uint64_t(n) : 0; s < total && out.len() < size_t(n) * 128 - 32;
         ++s) {
        PresentRecord r{};
        if (!present_ring_get(s, &r)) continue;
        // The ninth value is a constant 0. It holds its place in the array, which keeps tag_age
        // tenth and the values after it where clients expect them.
        out.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", first ? "" : ",", ull(s), r.frame,
                r.kind <= 3 ? kinds[r.kind] : "?", r.out_width, r.width, r.height, r.ws_game_mode, r.native_43, 0u,
                long(r.tag_age), r.nw_extra, r.prev_verts, r.prev_overhead, r.bg_ext);
        first = false;
    }
    out.add("]}");
    out.send();
}

// Lists the events whose frame lies between from and to, both included. Without arguments that is
// the newest eight frames: with newest = 100 it lists 93 to 100.
void cmd_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent e{};
    // The test of total comes first because total - 1 would wrap on an empty timeline; in that
    // case newest is 0.
    const uint32_t newest = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    const int to = json_get_int(line, "to", int(newest));
    int from = json_get_int(line, "from", to - 7);
    // Early in a run the default can fall below zero: newest = 3 gives from = -4, which becomes 0.
    // A negative to therefore always ends in the error below.
    if (from < 0) from = 0;
    if (to < from) return send_error(id, "to < from");
    CmdText out;
    if (!out.alloc(328960)) return send_error(id, "alloc failed");
    // The lowest sequence number the ring can still hold. Until the ring has filled up, that is 0.
    const uint64_t first = total >= GPU_TIMELINE_RING ? total - GPU_TIMELINE_RING : 0;
    const uint32_t oldest = total && gpu_timeline_get(first, &e) ? e.frame : 0;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, ull(total), oldest, newest);
    int listed = 0;
    // Frames are filtered over the whole ring, oldest first, so when a limit stops the loop it is
    // the newest matching events that are left out. The length limit keeps at least 1153 bytes
    // free for the next event and the ending.
    for (uint64_t s = first; s < total && out.len() <= 327807 && listed < 4096; ++s) {
        if (!gpu_timeline_get(s, &e)) continue;
        if (int(e.frame) < from || int(e.frame) > to) continue;
        out.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", ull(s), ull(e.cycle), e.frame,
                gpu_timeline_kind_name(e.kind), e.a, e.b);
        ++listed;
    }
    // Reports that the 4096 event cap was reached, so it is also true when exactly 4096 events
    // matched.
    out.add("],\"truncated\":%s}", cmd_bool(listed == 4096));
    out.send();
}

// Builds three averages from the same samples: -1 selects all frames, 1 the wide ones and 0 the
// 4:3 ones. Only the count for all frames decides between a reply and an error.
void cmd_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, a43{};
    const int samples = gl_renderer_perf_aggregate(-1, &all);
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &a43);
    if (samples <= 0) return send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t bd[9] = {};
    gl_renderer_batch_diag(bd);
    // Turns milliseconds per frame into microseconds per item: 2.5 ms over 1000 primitives gives
    // 2.5. A count of zero yields 0, since a division would print inf or nan, which JSON does not
    // allow.
    auto per = [](double total, double count) { return count > 0 ? 1000.0 * total / count : 0.0; };
    // The arguments must keep the order of the format string. canon_gpu_ms_avg is derived as scene
    // time minus mirror time, for example 4.0 - 1.5 = 2.5, and is held at 0 when the mirror
    // average is the larger one.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
        "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, samples, int(wide.n), int(a43.n), tex_frac, gl_renderer_get_ws_ablate(), ull(bd[0]), ull(bd[1]), ull(bd[2]),
        ull(bd[3]), ull(bd[4]), ull(bd[5]), ull(bd[6]), ull(bd[7]), ull(bd[8]), all.total_ms_avg, all.total_ms_max,
        all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg,
        all.present_gpu_ms_max, all.prims_avg, int(wide.n), wide.total_ms_avg, wide.emu_cpu_ms_avg,
        wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg,
        per(wide.scene_gpu_ms_avg, wide.prims_avg), wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max,
        std::max(wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg, 0.0), wide.mirror_passes_avg,
        per(wide.mirror_gpu_ms_avg, wide.mirror_passes_avg), wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg,
        wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg, int(a43.n), a43.total_ms_avg, a43.emu_cpu_ms_avg,
        a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max, a43.present_gpu_ms_avg, a43.prims_avg,
        per(a43.scene_gpu_ms_avg, a43.prims_avg), a43.cpu_flush_ms_avg, a43.batches_avg);
}

// Sends two lists of site and count pairs, first "tex" (flat = 0), then "flat" (flat = 1).
void cmd_batch_sites(int id, const char*) {
    CmdText out;
    // Room for two lists of 128 pairs at 40 bytes each, 10304 bytes with the frame around them. A
    // pair needs at most 35 characters, so the loops carry no length check.
    if (!out.alloc(2 * 128 * 40 + 64)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true", id);
    for (int flat = 0; flat < 2; ++flat) {
        int32_t sites[128];
        uint64_t counts[128];
        // The last argument is the capacity of both arrays and must change together with their
        // size and the buffer above.
        const int n = gl_renderer_batch_sites(flat, sites, counts, 128);
        out.add(",\"%s\":[", flat ? "flat" : "tex");
        for (int i = 0; i < n; ++i) out.add("%s[%d,%llu]", i ? "," : "", sites[i], ull(counts[i]));
        out.add("]");
    }
    out.add("}");
    out.send();
}

}  // namespace

// The row of null pointers marks the end, so new commands go before it. The extern is needed
// because a const object at namespace scope is otherwise private to its source file in C++.
extern const DebugCommand kDebugCommandsGlRings[] = {
    {"gl_coh_ring", cmd_gl_coh_ring},
    {"gl_present_ring", cmd_gl_present_ring},
    {"present_ring", cmd_present_ring},
    {"gpu_timeline", cmd_gpu_timeline},
    {"frame_perf", cmd_frame_perf},
    {"batch_sites", cmd_batch_sites},
    {nullptr, nullptr},
};
