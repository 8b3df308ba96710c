// GPU state and precise geometry: the GPU front end, the correction
// switches and counters, the PGXP recorder rings and shadows, NCLIP.
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "gpu/gpu_corrections.h"
#include "gpu_gl/gl_debug.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_pgxp.h"
#include "psx_pgxp_triangle.h"
#include "psx_ws.h"
#include "psx_ws_debug.h"

namespace {

using ull = unsigned long long;

// Takes a snapshot from several getters and sends it as one line; arguments on the command line
// are ignored.
void cmd_gpu_state(int id, const char*) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint32_t gpustat = gpu_read_gpustat();
    // The getter fills signed ints, which are cast to unsigned further down to match the %u
    // fields.
    int hs = 0, he = 0, vs = 0, ve = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hs, &he, &vs, &ve, &hres1, &hres2);
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    // These five counters split GP0 words by class; the overall count is fetched separately while
    // the reply is formatted.
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split_active = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split_active, &left_age, &right_age);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    // The format string and the argument list must be edited together, since a missing or swapped
    // argument shifts every later field. 64-bit counters go through ull to match %llu on each
    // platform. depth and depth24 both come from is_24bit: 24 and 1, or 15 and 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
        "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},"
        "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
        "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
        "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,"
        "\"ovh_prims\":%u,\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,"
        "\"ot_rank\":%u,\"candidates\":%llu,\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,"
        "\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,"
        "\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},"
        "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},"
        "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
        "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,\"evaluations\":%llu,"
        "\"short_frames\":%llu}}}",
        id, d.vram_x, d.vram_y, d.width, d.height, d.center_y, d.is_24bit ? 24 : 15, d.is_24bit ? 1 : 0,
        d.blanked ? 1 : 0, unsigned(hs), unsigned(he), unsigned(vs), unsigned(ve), unsigned(hres1), unsigned(hres2),
        gpustat, ull(gpu_get_gp0_count()), ull(nop), ull(fill), ull(draw), ull(env), ull(copy),
        unsigned(a.draw_area_left), unsigned(a.draw_area_top), unsigned(a.draw_area_right),
        unsigned(a.draw_area_bottom), a.draw_offset_x, a.draw_offset_y, split_active, left_age, right_age,
        w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash_num,
        w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift, w.view_pad_left,
        w.view_pad_right, w.bg2d_generations, ull(w.cur_frame), w.last_tag_frame, w.last_3d_frame, w.gte_verts,
        w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame, w.auto_ui_configured, w.auto_ui_in_place,
        w.auto_ui_dense, unsigned(w.auto_ui_ot_rank), ull(w.auto_ui_candidates), ull(w.auto_ui_transforms),
        ull(w.aspect_cone[0]), ull(w.aspect_cone[1]), ull(w.aspect_cone[2]), ull(w.aspect_cone[3]),
        ull(w.aspect_cone[4]), ull(w.aspect_cone[5]), ull(w.aspect_cone[6]), ull(w.aspect_cone[7]),
        w.queue_highwater[0], w.queue_highwater[1], w.queue_highwater[2], ull(w.angle_calls),
        ull(w.angle_identity_43), w.angle_max_vanilla, w.angle_max_widened, w.backdrop_veto, w.backdrop_eval_frame,
        w.backdrop_rects, w.backdrop_full, w.backdrop_short, w.backdrop_x_left, w.backdrop_x_right,
        w.backdrop_reveal, w.backdrop_canon_pct, w.backdrop_left_pct, w.backdrop_right_pct, w.backdrop_last_short,
        ull(w.backdrop_evaluations), ull(w.backdrop_short_frames));
}

// Reports the switches and counters without changing them; cmd_pgxp is the command that sets them.
void cmd_geom_correction(int id, const char*) {
    int lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    PgxpStats p{};
    pgxp_get_stats(&p);
    // Filled in the order attempts, armed, no_correction, no_source, no_depth, which is also the
    // order of the texcorr object.
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    // geometry_vertex_hits comes from hits of the first getter, and perspective_triangles from the
    // texture correction hit count. The pgxp object has its own lookups field, taken from
    // PgxpStats, which is separate from the outer one.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
        "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
        "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
        "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,"
        "\"native\":%llu,\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,"
        "\"depth_only\":%llu,\"w_valid\":%llu,\"produced\":%llu,\"swc2_stores\":%llu,\"ppp_produced\":%llu,"
        "\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,\"tri_mixed\":%llu,\"tri_native\":%llu,"
        "\"rect_bypass\":%llu,\"rect_partial\":%llu,\"nclip_precise\":%llu,\"nclip_disagree\":%llu,"
        "\"nclip_corrected\":%llu,\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,"
        "\"partial\":%llu,\"no_z\":%llu}}}",
        id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), unsigned(hits), unsigned(gpu_texture_correction_hits()),
        ull(tc[0]), ull(tc[1]), ull(tc[2]), ull(tc[3]), ull(tc[4]), unsigned(lookups), unsigned(unrecorded),
        unsigned(ambiguous), pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), ull(p.lookups), ull(p.dataflow_hit), ull(p.fallback_hit),
        ull(p.native), ull(p.value_mismatch), ull(p.trunc_reject), ull(p.tolerance_reject), ull(p.depth_only),
        ull(p.w_valid), ull(p.produced), ull(p.swc2_stores), ull(p.ppp_produced), ull(p.ppp_window_fallback),
        ull(p.tri_precise), ull(p.tri_mixed), ull(p.tri_native), ull(p.rect_bypass), ull(p.rect_partial),
        ull(p.nclip_precise), ull(p.nclip_disagree), ull(p.nclip_corrected), ull(p.word_lookups), ull(p.word_hit),
        ull(p.word_untracked), ull(p.word_mismatch), ull(p.word_partial), ull(p.word_no_z));
}

// The tolerance is a real number: read after the quoted key, stepping over
// blanks, quotes and colons.
bool real_key(const char* line, const char* key, double* out) {
    char pattern[64];
    // The quotes are part of the search text, so a longer key that merely contains this name does
    // not match. Keys of up to 61 characters fit with both quotes and the terminator.
    std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    // This is a plain text search that takes the first occurrence in the line, not a JSON parse.
    const char* p = std::strstr(line, pattern);
    if (!p) return false;
    // Because quotes are stepped over too, a number sent as a string, such as "0.5", is read like
    // a bare 0.5.
    p += std::strlen(pattern);
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    // The first character must be able to start a number. Text such as null or true returns false
    // and leaves *out as it was, where strtod alone would have given 0 for it.
    if (!(*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

// Changes the settings named in the line, then reports the state, so the reply already shows the
// new values. A line with no settings is a plain query.
void cmd_pgxp(int id, const char* line) {
    // One variable serves all integer switches. It is read only after cmd_int has succeeded, and a
    // negative value means leave the setting alone; 0 turns it off and a positive value turns it
    // on.
    int v;
    const bool geometry = cmd_int(line, "geometry", &v) && v >= 0;
    // Geometry is set before texture, because the texture call that follows is what derives the
    // PGXP state from the new geometry setting.
    if (geometry) gte_geometry_correction_set(v != 0);
    const bool texture = cmd_int(line, "texture", &v) && v >= 0;
    // If both are given, this call also does the deriving. With geometry alone, the branch below
    // writes the present texture setting back unchanged for the sake of that effect.
    if (texture) gpu_texture_correction_set(v != 0);
    // A new geometry setting derives the PGXP state again.
    else if (geometry) gpu_texture_correction_set(gpu_texture_correction_enabled());
    if (cmd_int(line, "cpu_mode", &v) && v >= 0) pgxp_set_cpu_mode(v != 0);
    if (cmd_int(line, "position_fallback", &v) && v >= 0) pgxp_set_position_fallback(v != 0);
    if (cmd_int(line, "preserve_projection", &v) && v >= 0) pgxp_set_preserve_projection(v != 0);
    if (cmd_int(line, "culling", &v) && v >= 0) pgxp_set_culling(v != 0);
    double t;
    // The sign rule of the integer switches does not apply here: a number that parses is passed
    // on, narrowed to float.
    if (real_key(line, "tolerance", &t)) pgxp_set_tolerance(float(t));
    // The five reasons are, in order, config, area, fill, threshold and present, as named in the
    // reply.
    uint64_t tris = 0, clears = 0, seams = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,"
        "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
        "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
        id, pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), unsigned(pgxp_test_suppress_depth()), pgxp_test_active(),
        gl_renderer_get_pgxp_depth(), ull(tris), ull(clears), ull(seams), ull(reasons[0]), ull(reasons[1]),
        ull(reasons[2]), ull(reasons[3]), ull(reasons[4]));
}

using TriRecord = PgxpTriangleRecord;

#pragma pack(push, 1)
// The bytes of the store ring are read through this type by a cast from void*, so field order and
// widths must match what the ring's writer stores. The field seq is what ring_at checks.
struct StoreRecord {
    uint64_t seq;
    uint32_t frame, pc, address, value;
    uint8_t opcode, reg, src_live, pad;
    uint16_t src_flags, dst_flags;
    int32_t x16, y16;
};
// 8 for seq, 16 for the four words, 4 for the single bytes, 4 for the flags and 8 for x16 and y16.
// A changed field fails the build here instead of misreading the ring.
static_assert(sizeof(StoreRecord) == 40, "store record is 40 bytes");

// Overlays the word-miss ring in the same way as StoreRecord does for stores, with the same need
// to match the writer.
struct MissRecord {
    uint64_t seq;
    uint32_t address, packet, shadow;
    uint8_t flags, live, reason, pad;
};
// 8 for seq, 12 for the three words and 4 for the single bytes.
static_assert(sizeof(MissRecord) == 24, "word-miss record is 24 bytes");

// Ring records carry the running total after their write: record n (from
// 0) sits in slot n modulo the capacity with sequence n + 1.
template <typename R>
const R* ring_at(const void* base, uint32_t cap, uint64_t n) {
    // Covers a ring that has not been allocated, and keeps the modulo below from dividing by zero.
    if (!base || !cap) return nullptr;
    const R* r = static_cast<const R*>(base) + n % cap;
    // With a capacity of 1024, record 2500 sits in slot 452 and must carry sequence 2501. If
    // record 3524 has since taken the slot, it carries 3525 and the caller gets null instead of
    // the wrong record. A zeroed slot fails the same test.
    return r->seq == n + 1 ? r : nullptr;
}

// Gathers matching triangles from the newest backwards, then prints them in reverse, so the reply
// holds the latest count matches in the order they were recorded. The list keeps pointers into the
// ring, not copies, so the ring must not be written until the reply is built.
void cmd_pgxp_tri_ring(int id, const char* line) {
    void* base = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_tri_ring(&base, &cap);
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = cmd_int_clamped(line, "count", 4096, 1, 16384);
    // The rectangle test is switched on by the presence of x0 alone. Corners that were not given
    // keep their defaults, which span -2048 to 2047 on each axis.
    const bool rect = std::strstr(line, "\"x0\"") != nullptr;
    std::vector<const TriRecord*> hits;
    try {
        // Reserving the full count up front means push_back never has to grow the vector, so the
        // only allocation that can throw is inside this try.
        hits.reserve(size_t(count));
    } catch (...) {
        return send_error(id, "oom");
    }
    // Only the last cap records can still be in the ring. An unallocated ring has a capacity of 0,
    // so the loop does not run and the reply is an empty list, not an error.
    const uint64_t held = total < cap ? total : cap;
    // k counts back from the newest record, total - 1. Stopping at count hits therefore drops the
    // older matches.
    for (uint64_t k = 0; k < held && int(hits.size()) < count; ++k) {
        const TriRecord* r = ring_at<TriRecord>(base, cap, total - 1 - k);
        if (!r) continue;
        if (frame >= 0 && r->frame != uint32_t(frame)) continue;
        if (pass >= 0 && r->pass != uint8_t(pass)) continue;
        if (rect) {
            bool inside = false;
            // One vertex inside, edges included, is enough to keep the triangle. A triangle that
            // covers the rectangle while all three vertices lie outside it is not listed.
            for (int v = 0; v < 3; ++v)
                inside |= r->x[v] >= x0 && r->x[v] <= x1 && r->y[v] >= y0 && r->y[v] <= y1;
            if (!inside) continue;
        }
        hits.push_back(r);
    }
    CmdText out;
    // Sized by the matches found, not by count, so a narrow filter needs only a small buffer.
    if (!out.alloc(hits.size() * 400 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, ull(total), int(hits.size()));
    // Runs from the last hit, the oldest, down to index 0. With three hits i takes 2, 1, 0, and
    // the comma is left out where i + 1 equals the size, on the first one printed.
    for (size_t i = hits.size(); i-- > 0;) {
        const TriRecord& r = *hits[i];
        out.add("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                i + 1 == hits.size() ? "" : ",", ull(r.seq), r.frame, r.packet, r.opcode, r.pass);
        for (int v = 0; v < 3; ++v)
            out.add("%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", r.word_index[v], r.word[v], r.x[v], r.y[v],
                    r.px[v], r.py[v], r.source[v], r.depth[v]);
        out.add("]}");
    }
    out.add("]}");
    out.send();
}

// Follows the same collect-then-reverse scheme as cmd_pgxp_tri_ring, with filters for address, pc
// and frame, and the same need for the ring to stay unchanged meanwhile.
void cmd_pgxp_store_ring(int id, const char* line) {
    void* base = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(&base, &cap);
    // Unlike the triangle ring, a missing store ring is reported as an error, so a client can tell
    // it from a ring without matches.
    if (!cap || !base) return send_error(id, "pgxp store ring not allocated (engine never armed)");
    // The range includes addr_lo and excludes addr_hi: 0x80010000 to 0x80010004 selects the stores
    // to the four byte addresses of one word.
    const uint32_t lo = json_get_hex(line, "addr_lo", 0), hi = json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    // Presence is kept apart from the value, so a search for pc 0 differs from no pc filter at
    // all.
    const bool by_pc = cmd_has(line, "pc");
    const uint32_t pc = json_get_hex(line, "pc", 0);
    const int frame = json_get_int(line, "frame", -1);
    const int count = cmd_int_clamped(line, "count", 1024, 1, 65536);
    std::vector<const StoreRecord*> hits;
    try {
        hits.reserve(size_t(count));
    } catch (...) {
        return send_error(id, "oom");
    }
    const uint64_t held = total < cap ? total : cap;
    for (uint64_t k = 0; k < held && int(hits.size()) < count; ++k) {
        const StoreRecord* r = ring_at<StoreRecord>(base, cap, total - 1 - k);
        // The null test has to come first, since the other conditions read through r.
        if (!r || (frame >= 0 && r->frame != uint32_t(frame)) || r->address < lo || r->address >= hi ||
            (by_pc && r->pc != pc))
            continue;
        hits.push_back(r);
    }
    CmdText out;
    if (!out.alloc(hits.size() * 200 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, ull(total), int(hits.size()));
    for (size_t i = hits.size(); i-- > 0;) {
        const StoreRecord& r = *hits[i];
        out.add("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
                "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                i + 1 == hits.size() ? "" : ",", ull(r.seq), r.frame, r.pc, r.address, r.value, r.opcode, r.reg,
                r.src_live, r.src_flags, r.dst_flags, r.x16, r.y16);
    }
    out.add("]}");
    out.send();
}

// Reads consecutive shadow entries from one of three spaces: 1 for "gpr", 2 for "gte" and 0 for
// memory. A missing or unknown space name falls back to memory.
void cmd_pgxp_shadow(int id, const char* line) {
    char space_text[16] = "";
    json_get_str(line, "space", space_text, sizeof space_text);
    const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : std::strcmp(space_text, "gte") == 0 ? 2 : 0;
    // Register spaces take a decimal index, memory takes a hexadecimal addr. Each defaults to 0.
    const uint32_t first = space ? uint32_t(json_get_int(line, "index", 0)) : json_get_hex(line, "addr", 0);
    const int count = cmd_int_clamped(line, "count", 1, 1, 256);
    // The static buffer is shared by all calls, so two of them must not overlap. Entries are added
    // only below 28672 bytes, which leaves at least 128 for an entry of at most 121 characters and
    // the ending.
    static char text[28800];
    size_t len = size_t(std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"slots\":[", id));
    for (int i = 0; i < count && len < 28672; ++i) {
        // Memory advances one 32-bit word per entry, registers one index. From addr 0x80010000 the
        // fourth entry is 0x8001000C.
        const uint32_t key = first + uint32_t(i) * (space ? 1u : 4u);
        PGXPValue v{};
        int live = 0;
        // The first key that cannot be read ends the list; entries gathered before it are still
        // sent.
        if (!pgxp_debug_shadow(space, key, &v, &live)) break;
        len += size_t(std::snprintf(text + len, sizeof text - len,
                                    "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,"
                                    "\"y16\":%d,\"z\":%u}",
                                    i ? "," : "", key, live, v.value, v.flags, v.x, v.y, v.z));
    }
    // Three bytes are copied because the terminator goes along with the two brackets, replacing
    // the one snprintf left at this position.
    if (len + 3 <= sizeof text) std::memcpy(text + len, "]}", 3);
    debug_server_send_line(text);
}

// Codes 1 to 4 have names; 0 and larger codes print as "?", so an unexpected byte in a record
// cannot index past the table.
const char* miss_reason(unsigned r) {
    static const char* const names[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return r >= 1 && r <= 4 ? names[r] : "?";
}

// Having no filter, it can work out the starting point directly and walk forward, where the other
// two rings must search backwards first.
void cmd_pgxp_miss_ring(int id, const char* line) {
    void* base = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_word_miss_ring(&base, &cap);
    int count = json_get_int(line, "count", 256);
    if (count < 0) count = 0;
    // n becomes the smaller of the records held and the count asked for. That is why count needs
    // no upper clamp: with 300 held, a count of 100000 lists 300. A negative count was raised to 0
    // and gives an empty list.
    uint64_t n = total < cap ? total : cap;
    if (uint64_t(count) < n) n = uint64_t(count);
    CmdText out;
    if (!out.alloc(size_t(n) * 160 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    bool first = true;
    // The subtraction cannot wrap, since n is never larger than total.
    for (uint64_t s = total - n; s < total; ++s) {
        const MissRecord* r = ring_at<MissRecord>(base, cap, s);
        if (!r) continue;
        out.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                "\"live\":%u,\"reason\":\"%s\"}",
                first ? "" : ",", ull(r->seq), r->address, r->packet, r->shadow, r->flags, r->live,
                miss_reason(r->reason));
        first = false;
    }
    out.add("]}");
    out.send();
}

// Scratch space for cmd_nclip_stats, refilled on each call, so calls must not overlap. The size of
// 256 is repeated in the getter calls and clamps there and must change with them.
GteNclipStatEntry s_nclip_funcs[256], s_nclip_sites[256];

// Reports the NCLIP counters with tables per function and per site, then handles the optional
// reset and exact arguments. If the reply buffer cannot be allocated, it returns early and neither
// change is made.
void cmd_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    int nf = gte_nclip_func_stats(s_nclip_funcs, 256), ns = gte_nclip_site_stats(s_nclip_sites, 256);
    // The returned counts size the buffer and bound the loops, so they are forced into 0 to 256. A
    // negative count would otherwise turn into a huge size_t in the allocation.
    nf = nf < 0 ? 0 : nf > 256 ? 256 : nf;
    ns = ns < 0 ? 0 : ns > 256 ? 256 : ns;
    CmdText out;
    if (!out.alloc(size_t(nf + ns) * 72 + 256)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu,"
            "\"funcs\":[",
            id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), ull(hits), ull(fallbacks),
            ull(disagreements));
    for (int i = 0; i < nf; ++i) {
        const GteNclipStatEntry& e = s_nclip_funcs[i];
        out.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e.key, e.count, e.counter_a, e.counter_b, e.last_frame);
    }
    out.add("],\"sites\":[");
    for (int i = 0; i < ns; ++i) {
        const GteNclipStatEntry& e = s_nclip_sites[i];
        out.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e.key, e.count, e.counter_a, e.counter_b, e.last_frame);
    }
    out.add("]}");
    // The reply shows the state before these changes.
    if (json_get_int(line, "reset", 0) != 0) gte_nclip_stats_reset();
    int exact;
    // Leaving exact out, or sending a negative value, keeps the present mode. The enabled and
    // exact fields in the reply were formatted earlier, so a second query is needed to see the new
    // mode.
    if (cmd_int(line, "exact", &exact) && exact >= 0) gte_nclip_exact_set_enabled(exact);
    out.send();
}

}  // namespace

// Pairs each command name with its handler. The null row ends the list, and extern makes the const
// table visible to other source files.
extern const DebugCommand kDebugCommandsGpuGeometry[] = {
    {"gpu_state", cmd_gpu_state},
    {"geom_correction", cmd_geom_correction},
    {"pgxp", cmd_pgxp},
    {"pgxp_tri_ring", cmd_pgxp_tri_ring},
    {"pgxp_store_ring", cmd_pgxp_store_ring},
    {"pgxp_shadow", cmd_pgxp_shadow},
    {"pgxp_miss_ring", cmd_pgxp_miss_ring},
    {"nclip_stats", cmd_nclip_stats},
    {nullptr, nullptr},
};
