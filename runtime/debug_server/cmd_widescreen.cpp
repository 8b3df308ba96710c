// Widescreen: the aspect cone, margins, HUD tagging, native wide, the
// backdrop stretch and its debug gate, far depth, the dome, the census and
// the streamed-background refill fix.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "debug_server/cmd_text.h"
#include "gpu/gpu_corrections.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_sw/sw_renderer.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_report_file.h"
#include "psx_ws.h"
#include "psx_ws_bg2d.h"
#include "psx_ws_cull.h"
#include "psx_ws_debug.h"

// Backdrop phase controls of the OpenGL wide target.
extern int32_t g_ws_bd_phase_mode;
// In this family only ws_backdrop_stretch changes the threshold; ws_dbg_stretch forces the phase
// mode to 1 and leaves the threshold as it was.
extern int32_t g_ws_bd_phase_thresh;
// Native wide is a host video setting; absent without the host.
extern "C" void psx_ws_set_native_wide(int on);
extern "C" int psx_ws_get_native_wide(void);

namespace {

using ull = unsigned long long;
// A number that counts as not given: ws_backdrop_margin and ws_far_threshold skip their set step
// for it and only report. It lies far from the small negative margins, which carry meanings of
// their own.
constexpr int kNoValue = -123456789;
// The backdrop margin: -2 adaptive, other negative whole-row, 0 off,
// positive widen columns.
int32_t s_bd_margin = 0;

void cmd_ws_aspect_cone_site(int id, const char* line) {
    if (!cmd_has(line, "address")) return send_error(id, "missing address");
    // Layout filled by the getter: d[0] is the address, then eight 64-bit counters, each as a low
    // word followed by a high word, which makes 1 + 2 * 8 = 17.
    uint32_t d[17] = {};
    // The mask drops the top three address bits, so the cached and uncached mirrors name the same
    // site: 0x80012340 and 0xA0012340 both look up 0x00012340.
    if (!gpu_ws_get_aspect_cone_site_debug(json_get_hex(line, "address", 0) & 0x1FFFFFFFu, d))
        return send_error(id, "aspect-cone site not configured");
    ull c[8];
    // Counter 0 joins d[1] and d[2], counter 7 joins d[15] and d[16]. The high word is widened
    // before the shift, since shifting a 32-bit value by 32 is undefined.
    for (int i = 0; i < 8; ++i) c[i] = ull(d[1 + 2 * i]) | ull(d[2 + 2 * i]) << 32;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, d[0], c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

void cmd_ws_margin(int id, const char* line) {
    int v;
    // -1 passes through as the value that clears the override. Anything lower gets the same error
    // as a missing key, and the current override stays.
    if (!cmd_int(line, "value", &v) || v < -1) return send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(v);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                          "\"active\":%d}",
                          id, v, w.x_margin, w.activation_margin, w.active);
}

void cmd_ws_hud_mode(int id, const char* line) {
    int v;
    if (!cmd_int(line, "tag_rects", &v) || v < 0) return send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(v);
    // The setter receives the raw number while the reply folds it to 0 or 1, so tag_rects 5 is
    // answered with 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, v != 0);
}

// Writes one complete object, braces included, so the caller can place it as a value without
// quotes. The text is cut at size but stays terminated.
void tag_stats_json(const PsxWsTagStats& s, char* out, size_t size) {
    std::snprintf(out, size,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  ull(s.tag_calls), ull(s.tag_rejected), ull(s.hit), ull(s.stale), ull(s.guard_mismatch),
                  s.last_tag_frame, s.last_hit_frame);
}

void cmd_ws_tag_stats(int id, const char*) {
    PsxWsTagStats hud{}, bg{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &bg);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    // 256 bytes hold the longest object: about 100 characters of fixed text, five 20-digit
    // counters and two 10-digit frame numbers come to 220 and a terminator.
    char a[256], b[256], c[256], d[256];
    tag_stats_json(hud, a, sizeof a);
    tag_stats_json(bg, b, sizeof b);
    tag_stats_json(hud_roles, c, sizeof c);
    tag_stats_json(world_roles, d, sizeof d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,"
                          "\"world_roles\":%s}",
                          id, ull(s_frame_count), a, b, c, d);
}

void cmd_ws_aspect(int id, const char* line) {
    // A missing num arrives as -1 and fails the same test as a given 0 or a negative one, so
    // nothing reaches the GTE unless both numbers are positive.
    const int num = json_get_int(line, "num", -1);
    int den;
    if (!cmd_int(line, "den", &den) || num <= 0 || den <= 0)
        return send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// Both keys are optional and negative values are ignored, so the command without keys is a plain
// query. The sets come before the reads, so the reply describes the state after the change.
void cmd_ws_nw(int id, const char* line) {
    int v;
    if (cmd_int(line, "on", &v) && v >= 0) psx_ws_set_native_wide(v);
    if (cmd_int(line, "projection_correction", &v) && v >= 0) psx_mod_set_native_wide_projection_correction(v);
    uint64_t vertices = 0;
    const int correction = gpu_ws_native_wide_projection_correction(&vertices);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    // The reply carries what the host setting reports back, not the number the client asked for.
    const int native_wide = psx_ws_get_native_wide();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, native_wide, w.mode, w.nw_extra, correction,
                          ull(vertices), ull(gpu_ws_native_wide_nclip_rescues()),
                          ull(gl_renderer_wide_triangle_recovery_count()));
}

// Wraps a producer's text into one reply object. The prefix ends in a comma and the closing brace
// is added here, so the producer has to write bare members without braces of its own, and at least
// one of them for the result to be valid JSON.
void json_dump(int id, size_t size, int (*producer)(char*, int)) {
    CmdText out;
    if (!out.alloc(size)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,", id);
    // Holds back four bytes so that the closing brace and the terminator still fit after a
    // producer that used all it was given. With id 7 the prefix is 18 characters, so a size of
    // 65536 leaves the producer 65536 - 18 - 4 = 65514 bytes.
    const size_t room = out.room() > 4 ? out.room() - 4 : 0;
    if (room) {
        producer(out.tail(), int(room));
        // Puts a terminator in the last byte granted, so the scan in grew() ends inside the
        // producer's part even when that part is full.
        out.tail()[room - 1] = 0;
        // Without this the text length would still be that of the prefix, and the closing brace
        // would overwrite the producer's first character.
        out.grew();
    }
    out.add("}");
    out.send();
}

void cmd_ws_backdrop_ring(int id, const char*) { json_dump(id, 65536, psx_ws_backdrop_ring_json); }
void cmd_ws_ui_groups(int id, const char*) { json_dump(id, 524288, psx_ws_ui_groups_json); }

void cmd_ws_backdrop_margin(int id, const char* line) {
    int m;
    if (cmd_int(line, "m", &m) && m != kNoValue) s_bd_margin = m;
    // -2 has to be tested before the general negative case, or adaptive would be reported as
    // whole-row. So -2 gives adaptive, -1 whole-row, 0 off and 8 widen-cols.
    const char* mode = s_bd_margin == -2 ? "adaptive" : s_bd_margin < 0 ? "whole-row" : s_bd_margin == 0 ? "off"
                                                                                                         : "widen-cols";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, s_bd_margin, mode);
}

void stretch_reply(int id) {
    // The applied-stretch read-outs are not recorded by the renderers here.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                          "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, 0, 0,
                          0, 0, 0, 0, g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void cmd_ws_backdrop_stretch(int id, const char* line) {
    // -1 stands for a missing key, so a negative value can't be set, while 0 is a real value:
    // "on":0 switches the stretch off and leaves the other three alone.
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1),
              thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    stretch_reply(id);
}

// Tells a missing key from a given zero, which a reader with a fallback value can't. On false, out
// is left untouched. strtoul takes the digits with or without a 0x prefix and stops at the first
// character that is not a hex digit.
bool hex_key(const char* line, const char* key, uint32_t* out) {
    char v[40];
    if (!json_get_str(line, key, v, sizeof v)) return false;
    *out = uint32_t(std::strtoul(v, nullptr, 16));
    return true;
}

void cmd_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    // All three assignments hang on this one condition. Any mode from 0 up, 0 included, also
    // switches the stretch on and selects phase mode 1, overriding what ws_backdrop_stretch set
    // before.
    if (mode >= 0) g_dbg_mode = mode, g_ws_bd_stretch_on = 1, g_ws_bd_phase_mode = 1;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v;
    // Both bounds are stored without the top three address bits, so "80123456" becomes 00123456.
    // Each bound can be changed alone.
    if (hex_key(line, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex_key(line, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex_key(line, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                          int(g_dbg_match_n), int(g_dbg_match_tagged), 0);
}

void cmd_ws_far_threshold(int id, const char* line) {
    int t;
    if (cmd_int(line, "t", &t) && t != kNoValue) gte_ws_set_far_threshold(t);
    int mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    const int threshold = gte_ws_get_far_threshold();
    // With no samples counted the minimum is reported as 0, whatever the getter left in mn; the
    // maximum is passed on as it is.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                          id, threshold, n ? mn : 0, mx, unsigned(n), unsigned(far));
}

void cmd_ws_dome(int id, const char* line) {
    // There is no query form: a request without keys switches the expansion on at 16:9, because
    // the fallbacks are working values and the setter runs each time.
    const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void cmd_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
    // thr takes effect only together with on; sent alone it is ignored and the command just dumps.
    // When on comes without thr, the probe is handed -1.
    if (on >= 0) gte_dome_probe(on, thr);
    // Parallel arrays: index i describes the same site in all three.
    int sites[48], counts[48], maxes[48];
    int n = gte_dome_probe_dump(sites, counts, maxes, 48);
    // Keeps the returned count within the 48 slots, since it sizes the vector and bounds the loops
    // below.
    n = std::clamp(n, 0, 48);
    std::vector<int> order(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    // Sorts indices rather than the arrays, so a site keeps its count and maximum. The order is by
    // falling count, compared as unsigned so that a count past INT_MAX ranks high instead of
    // negative. Equal counts keep the dump order: 5, 9, 5 gives 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return unsigned(counts[a]) > unsigned(counts[b]); });
    CmdText out;
    out.alloc(4096);
    out.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry is at most 56 characters, so one started at length 4015 ends by 4071 and the
    // closing "]}" still fits in 4096.
    for (int k = 0; k < n && out.len() < 4016; ++k) {
        const int i = order[size_t(k)];
        out.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", k ? "," : "", uint32_t(sites[i]), unsigned(counts[i]),
                maxes[i]);
    }
    out.add("]}");
    out.send();
}

void cmd_ws_census(int id, const char* line) {
    char action[16] = "";
    json_get_str(line, "action", action, sizeof action);
    if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
        // The second letter is enough here, because the test above has let only "on" and "off"
        // through.
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     ull(gpu_ws_census_seq()));
    }
    const int start = json_get_int(line, "start", -1);
    int end;
    if (!cmd_int(line, "end", &end) || start < 0 || end < 0)
        return send_error(id, "missing start/end (or action on|off)");
    // The preset name serves when no out key is sent, which relies on the reader leaving the
    // buffer alone in that case.
    char path[256] = "psx_census.csv";
    json_get_str(line, "out", path, sizeof path);
    // A name a client sent: created below the diagnostics folder only.
    const int fd = psx_report_create_below(path);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        // fdopen takes over the descriptor only when it succeeds, so after a failure it has to be
        // closed here or it would leak.
        if (fd >= 0) close(fd);
        return send_error(id, "census dump: cannot open file");
    }
    const int rows = gpu_ws_census_write(start, end, f);
    if (rows < 0) return send_error(id, "census dump: cannot open file");
    // The path is client text placed between quotes, so it is escaped first. 600 bytes leave room
    // for 255 characters that each double to 510.
    char esc[600];
    json_escape(path, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc,
                          ull(gpu_ws_census_seq()));
}

void cmd_qorv_freshfix(int id, const char* line) {
    int v;
    if (cmd_int(line, "on", &v) && v >= 0) gpu_ws_qorv_set_freshfix(v);
    // These starting values are what the reply shows when no validation was asked for: total 0 and
    // bad -1.
    int total = 0, bad = -1;
    // Runs after the on key was applied, so one request can switch the fix and validate under the
    // new setting. Here 0 means no validation, while for on it is a real value.
    if (cmd_int(line, "validate", &v) && v > 0) total = gpu_ws_qorv_validate(&bad);
    const int freshfix = gpu_ws_qorv_freshfix_get();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, freshfix, long(gpu_ws_qorv_refill_cols()), total, bad);
}

}  // namespace

// extern is needed because a const array at namespace scope is otherwise private to its file, and
// the family list refers to this one by name. The null row marks the end.
extern const DebugCommand kDebugCommandsWidescreen[] = {
    {"ws_aspect_cone_site", cmd_ws_aspect_cone_site},
    {"ws_margin", cmd_ws_margin},
    {"ws_hud_mode", cmd_ws_hud_mode},
    {"ws_tag_stats", cmd_ws_tag_stats},
    {"ws_aspect", cmd_ws_aspect},
    {"ws_nw", cmd_ws_nw},
    {"ws_backdrop_ring", cmd_ws_backdrop_ring},
    {"ws_ui_groups", cmd_ws_ui_groups},
    {"ws_backdrop_margin", cmd_ws_backdrop_margin},
    {"ws_backdrop_stretch", cmd_ws_backdrop_stretch},
    {"ws_dbg_stretch", cmd_ws_dbg_stretch},
    {"ws_far_threshold", cmd_ws_far_threshold},
    {"ws_dome", cmd_ws_dome},
    {"ws_dome_probe", cmd_ws_dome_probe},
    {"ws_census", cmd_ws_census},
    {"qorv_freshfix", cmd_qorv_freshfix},
    {nullptr, nullptr},
};
