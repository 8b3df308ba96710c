// The debug words whose state lives in the host: video settings, HD
// textures and dynamic resolution, present and on-screen-text shots, FMV
// skip, the disc tray and disc menu, turbo loads and load transitions. The
// session adds them to the server's lookup before it starts the server.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug_server/capture_file.h"
#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_dynres.h"
#include "gpu_gl/gl_renderer.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "host/dynres_host.h"
#include "host/frame_diag.h"
#include "host/frame_state.h"
#include "host/live_video.h"
#include "host/load_accel.h"
#include "host/menu/disc_tray.h"
#include "host/menu/osd.h"
#include "host/mod_setters.h"
#include "host/present_cadence.h"
#include "psx_cdrom.h"
#include "psx_debug_server.h"
#include "psx_gpu.h"
#include "psx_mdec.h"
#include "psx_report_file.h"
#include "sio/sio_pad.h"
#include "ui/menu_keys.h"
#include "exec/fntrace.h"
#include "host/host_session.h"

extern uint64_t g_turbo_audio_sink_frames;

namespace {

// For members sent as JSON true or false; many other flags in these replies go out as 0 or 1
// through %d.
const char* tf(bool v) { return v ? "true" : "false"; }

// The numbers are those --renderer stores; any other value reads as software.
const char* backend_name() {
    switch (gr_backend()) {
        case 1:
            return "opengl";
        case 2:
            return "vulkan";
        default:
            return "software";
    }
}

void cmd_fmv_state(int id, const char*) {
    int auto_skip = 0, movie_id = 0, no_xa_hold = 0, table = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&auto_skip, &movie_id, &no_xa_hold, &table, &path);
    char esc[1024];
    // The path can be null and is then sent as the text "(null)". Escaping keeps quotes and
    // backslashes in a path from breaking the reply.
    json_escape(path ? path : "(null)", esc, sizeof esc);
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, esc, auto_skip, no_xa_hold, uint32_t(table), uint32_t(movie_id), mdec_get_decode_count(),
        m.macroblocks_decoded, m.words_read, cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
        (unsigned long long)g_cdrom_deliver_count, unsigned(sio_get_pad_buttons() & 0xFFFFu));
}

// A present shot is written later by the present path, through a path the
// diagnostics folder vouches for.
void cmd_present_shot(int id, const char* line) {
    // The preset name serves a request that gives no path.
    char path[512] = "psx_present_shot.png";
    json_get_str(line, "path", path, sizeof path);
    char esc[1100];
    json_escape(path, esc, sizeof esc);
    char full[4096] = {};
    // The probe is closed at once: it only shows that the file can be opened, so a bad path fails
    // now and not later in the present path. The request is staged last, with the full name, and
    // only when both earlier checks passed. All three failures share one error text.
    std::FILE* probe = debug_capture_open(path);
    if (probe) std::fclose(probe);
    if (!probe || psx_report_path(path, full, sizeof full) != 0 || !present_shot_request(full))
        return send_error(id,
                          "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, esc,
                          int(present_shot_seq()));
}

// Sends the same counter that present_shot put in its reply, so a client can compare the two
// numbers, together with the result of present_shot_ok.
void cmd_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, int(present_shot_seq()),
                          present_shot_ok());
}

void cmd_host_osd_shot(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return send_error(id, "need path");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0) return send_error(id, "no host OSD text image");
    // Widened to size_t before multiplying, so that the size is not worked out in int.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte
        // is dropped. 0xFF204060 becomes the bytes 20, 40, 60 in hexadecimal.
        rgb[3 * i] = uint8_t(px[i] >> 16);
        rgb[3 * i + 1] = uint8_t(px[i] >> 8);
        rgb[3 * i + 2] = uint8_t(px[i]);
    }
    if (debug_capture_png(path, rgb.data(), unsigned(w), unsigned(h)) <= 0) return send_error(id, "png write failed");
    // With the picture, the text it was drawn from and the notices shown so far.
    auto quoted = [](const std::string& text) {
        std::vector<char> esc(text.size() * 6 + 3);
        json_escape(text.c_str(), esc.data(), esc.size());
        return std::string("\"") + esc.data() + "\"";
    };
    std::string notices;
    // An empty list marks the first entry, which takes no comma. This holds for an empty notice
    // too, because its two quotes already make the list non-empty.
    for (const std::string& n : host_osd_notices_shown()) notices += (notices.empty() ? "" : ",") + quoted(n);
    // Text and notices arrive with their own quotes, so the format puts none around them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d,\"text\":%s,\"notices\":[%s]}", id, w, h,
                          quoted(host_osd_image_text()).c_str(), notices.c_str());
}

void cmd_video_info(int id, const char*) {
    int ir = 0, ref_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    psx_video_resolution_info(&ir, &ref_lines, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    GlScaleInfo g{};
    // The flag is sent as "gl". When it is 0 the alloc_scale member is forced to 0, and the other
    // members taken from g go out as the struct stands, having started at zero.
    const int gl = gl_renderer_scale_info(&g) ? 1 : 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int dyn = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dyn, &level, &floor, &ceiling);
    // Sent as effective_scale and also used for internal_lines: scale 4 with a display height of
    // 240 gives 960. A scale below 1 counts as 1 and a negative height as 0, so the unsigned
    // result cannot wrap from a negative number.
    const int scale = gr_scale();
    int applied_ir = 0, applied_ss = 0, live_capable = 0, live_failed = 0;
    psx_video_resolution_applied(&applied_ir, &applied_ss, &live_capable, &live_failed);
    // More than forty values are matched to the format by position, so a member added to the text
    // needs its argument at the same place and of the matching type.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
        "\"live_failed\":%d,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,"
        "\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,\"internal_lines\":"
        "%u,"
        "\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,\"gl_clamp_reason\":%d,"
        "\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,\"hidpi_window\":%d,\"window_w\":%d,"
        "\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,"
        "\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%"
        "d,"
        "\"hires_fbo_h\":%d,\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, applied_ir, applied_ss, live_capable, live_failed, dyn, level, floor, gl ? g.alloc_scale : 0, backend_name(), ir, ref_lines, requested, scale,
        gr_texture_filter(), unsigned((scale > 1 ? scale : 1) * (d.height > 0 ? d.height : 0)), gl, g.gpu_limit,
        g.largest, gl_renderer_get_swap_interval(), g.clamp_reason, g.alloc_retries, g.budget_mib, g.surface_w,
        g.surface_h, hidpi, win_w, win_h, px_w, px_h, unsigned(d.vram_x), unsigned(d.vram_y), unsigned(d.width),
        unsigned(d.height), g.hr_scale, g.hires_window, g.tile_x0, g.tile_vram_w, g.tile_w, g.tile_h, g.tiles_created,
        g.tile_count, g.tiles_mib);
}

void cmd_video_set(int id, const char* line) {
    // Stands for "not in the request". It lies outside both accepted ranges, which -1 would not:
    // -1 is a valid internal_resolution.
    constexpr int kMissing = -1000000;
    const int ir = json_get_int(line, "internal_resolution", kMissing);
    const int ss = json_get_int(line, "supersample", kMissing);
    if (ir == kMissing && ss == kMissing)
        return send_error(id, "video_set needs internal_resolution and/or supersample");
    // 0 and anything below -2 are refused. Both values are checked before either is applied, so a
    // bad supersample cannot leave a new resolution behind.
    if (ir != kMissing && !(ir == -2 || ir == -1 || ir == 1 || (ir >= 2 && ir <= 8640)))
        return send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    if (ss != kMissing && (ss < 1000 || ss > 4000))
        return send_error(id, "invalid supersample (1000..4000 thousandths)");
    PsxHostVideoSettings v{};
    // Starts from the current settings, because the whole struct is applied: a value the request
    // leaves out, and every other setting, must keep what it has.
    psx_video_current(&v);
    if (ir != kMissing) v.internal_res = ir;
    if (ss != kMissing) v.supersample_milli = ss;
    // The raw result is sent as "restart", and any non-zero value also sets restart_pending to 1.
    const unsigned restart = psx_video_apply_live(&v);
    int air = 0, ass = 0, live = 0, failed = 0;
    // Read after applying, so the reply can show what is in force next to what was asked for.
    psx_video_resolution_applied(&air, &ass, &live, &failed);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
        "\"restart_pending\":%d}\n",
        id, restart, v.internal_res, v.supersample_milli, air, ass, live, restart ? 1 : 0);
}

void cmd_display_timing(int id, const char*) {
    char members[4096] = {};
    // The text has to be bare members without braces, because the format sets it after a comma
    // inside the reply's own object.
    psx_display_timing_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void cmd_dynres(int id, const char*) {
    char members[2048] = {};
    // Spliced into the reply in the same way as the display timing.
    psx_dynres_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void cmd_dynres_force(int id, const char* line) {
    // A missing scale reads as -1 and is refused, while 0 is a real request that releases the
    // forced level and is answered with "forced" 0.
    const int scale = json_get_int(line, "scale", -1);
    if (scale < 0) return send_error(id, "need scale (0 releases)");
    const int level = psx_dynres_force(scale);
    if (level < 0) return send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale ? 1 : 0);
}

// The value is only meant to be compared with others from this function. Each call walks all 1024
// by 512 words, so cmd_dynres_check pays for one full walk per step and two more around them.
uint64_t vram_hash() {
    // Brings the CPU's copy up to date first; without it the peeks could miss what the GL renderer
    // has drawn.
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650FB0739D0383ull;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            // Each word goes in low byte first, 0x1234 as 0x34 and then 0x12. XOR comes before the
            // multiplication, as in FNV-1a, so the result depends on the order of the pixels and
            // not just on their values.
            const uint16_t w = gpu_vram_peek(x, y);
            h = (h ^ (w & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ (w >> 8)) * 0x100000001B3ull;
        }
    return h;
}

void cmd_dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return send_error(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    // With a ceiling of 1 there is no other scale to step to, so the check ends before it has
    // changed anything.
    if (st.ceiling <= 1) return send_error(id, "runtime scale steps are not available");
    // The scale to return to has to be noted now, since st is overwritten after every step.
    const int restore = st.scale;
    // The reference for every comparison below, taken before the first step.
    const uint64_t hash0 = vram_hash();
    std::string steps = "[";
    int mismatches = 0;
    bool first = true;
    // strtok_r cuts up seq in place, which is fine for this local copy. The size test keeps the
    // list bounded: an entry starts at 3935 characters at most and adds up to 159, so with the
    // closing bracket the list ends at 4095 or less.
    for (char *save = nullptr, *tok = strtok_r(seq, ",", &save); tok && steps.size() < 3936;
         tok = strtok_r(nullptr, ",", &save)) {
        // A token that is no number becomes 0 and is still tried; the entry's "ok" shows whether
        // the step was taken.
        const int to = std::atoi(tok);
        const int ok = gl_renderer_step_internal_scale_now(to) ? 1 : 0;
        gl_renderer_dynres_stats(&st);
        // Compared with the first hash and not with the previous step's, so damage done by one
        // step also marks the later ones until the contents match again.
        const bool same = vram_hash() == hash0;
        mismatches += same ? 0 : 1;
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                      first ? "" : ",", to, ok, st.scale, same ? 1 : 0, st.ms_total, st.rects);
        steps += entry;
        first = false;
    }
    steps += "]";
    // Going back to the first scale is checked like a step and can add one more mismatch. For
    // "2,4,1" the count can therefore reach 4.
    gl_renderer_step_internal_scale_now(restore);
    if (vram_hash() != hash0) ++mismatches;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}", id,
        (unsigned long long)hash0, mismatches, restore, steps.c_str());
}

void cmd_hd_textures(int id, const char* line) {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    // -1 means "not given" for these two, while reload defaults to 0. A request with none of the
    // three changes nothing and only reports.
    const int replacements = json_get_int(line, "replacements", -1);
    const int dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return send_error(id, "replacements and dump must be 0 or 1");
        if (!d.root || !d.root[0])
            return send_error(id, "no texture pack is configured; enable the mod and click Play");
        char message[512] = {};
        // Copied because d.root is a pointer into the texture code's own data, and the call below
        // is about to configure that code.
        const std::string root = d.root;
        // Configuring sets both switches together, so a missing dump is filled in from the current
        // state. The else branch changes only what was asked for and passes on the reload's own
        // message if it fails.
        if (replacements != -1) {
            if (!gpu_hd_textures_configure(root.c_str(), replacements, dump == -1 ? d.dump : dump, message,
                                           sizeof message))
                return send_error(id, message);
        } else {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(message, sizeof message)) return send_error(id, message);
        }
        // Read again so that the reply shows the state after the change, with root and diagnostic
        // pointers that belong to it.
        gpu_hd_textures_get_diag(&d);
    }
    std::vector<char> root(8192), diag(4096);
    json_escape(d.root ? d.root : "", root.data(), root.size());
    json_escape(d.diagnostic ? d.diagnostic : "", diag.data(), diag.size());
    using u64 = unsigned long long;
    // replacement_backend_supported is worked out here from the backend number and is true for
    // OpenGL alone.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
        "\"backend\":\"%s\","
        "\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,"
        "\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,"
        "\"composition_hits\":%llu,\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,"
        "\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":"
        "\"%s\"}",
        id, root.data(), tf(d.active), tf(d.replacements), tf(d.dump), d.format, backend_name(), tf(gr_backend() == 1),
        u64(d.replacement_count), u64(d.draw_queries), u64(d.matched_draws), u64(d.ready_draws), u64(d.applied_draws),
        u64(d.dumped_textures), u64(d.pending_dump_sources), u64(d.composition_hits), u64(d.composition_builds),
        u64(d.composition_pixels), u64(d.gl_uploads), u64(d.gl_evictions), u64(d.decoded_images),
        u64(d.decode_evictions), u64(d.decoded_bytes), diag.data());
}

// The log is a ring of 32 entries and total counts all events so far, so the newest sits at (total
// - 1) % 32: after 33 events that is slot 0. Without any event the result is 0.
int last_tray_result() {
    const DiscTrayLogEntry* log = nullptr;
    const uint64_t total = psx_disc_tray_log(&log);
    return total && log ? log[(total - 1) % 32].result : 0;
}

void cmd_runtime_menu(int id, const char* line) {
    char op[32] = "";
    json_get_str(line, "op", op, sizeof op);
    // An unknown op leaves this at 0 and is answered with "ok" false, but the menu and tray state
    // is sent all the same. No op at all counts as "status". close and input always count as done,
    // as no result of theirs is looked at.
    int result = 0;
    if (std::strcmp(op, "open") == 0)
        result = psx_runtime_menu_open() ? 1 : 0;
    else if (std::strcmp(op, "close") == 0)
        psx_runtime_menu_close(), result = 1;
    else if (std::strcmp(op, "select") == 0)
        result = psx_runtime_menu_select_disc(json_get_int(line, "n", 0)) ? 1 : 0;
    else if (std::strcmp(op, "insert") == 0)
        result = psx_runtime_menu_insert() ? 1 : 0;
    else if (std::strcmp(op, "input") == 0)
        psx_runtime_menu_input(json_get_int(line, "button", -1), 0), result = 1;
    else if (std::strcmp(op, "status") == 0 || op[0] == 0)
        result = 1;
    // Read after the operation, so an event it caused is already counted in the reply.
    const DiscTrayLogEntry* log = nullptr;
    const uint64_t events = psx_disc_tray_log(&log);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
        "\"last_result\":%d}",
        id, tf(result == 1), tf(psx_runtime_menu_is_open()), psx_runtime_menu_selected_disc(),
        psx_disc_tray_mounted_disc(), (unsigned long long)events, last_tray_result());
}

void cmd_disc_tray_log(int id, const char*) {
    const DiscTrayLogEntry* log = nullptr;
    const uint64_t total = psx_disc_tray_log(&log);
    std::string t;
    char piece[400];
    std::snprintf(piece, sizeof piece, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                  (unsigned long long)total);
    t += piece;
    // Only the last 32 events are still held. With a total of 40 the loop runs from 8 to 39,
    // oldest first, and reads slots 8 to 31 and then 0 to 7.
    const uint64_t n = total < 32 ? total : 32;
    // A null log gives an empty list while the total is still reported.
    for (uint64_t s = total - n; log && s < total; ++s) {
        const DiscTrayLogEntry& e = log[s % 32];
        // Two member names differ from the fields behind them: "cycle" carries e.frame and
        // "rewind_dropped" carries e.discarded.
        std::snprintf(
            piece, sizeof piece,
            "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\","
            "\"rewind_dropped\":%d}",
            s == total - n ? "" : ",", (unsigned long long)e.seq, (unsigned long long)e.frame,
            psx_disc_tray_origin_name(e.origin), e.requested, e.before, e.after, psx_disc_tray_result_name(e.result),
            e.discarded);
        t += piece;
    }
    t += "]}";
    debug_server_send_line(t.c_str());
}

void cmd_disc_select(int id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count == 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"no multi-disc roster registered\"}", id);
    const int n = json_get_int(line, "n", 0);
    // With n missing or 0 the tray is not touched and the request only lists the discs. A failed
    // change sets "ok" to false but still sends the list.
    const bool ok = n == 0 || psx_disc_tray_cycle(n, DISC_ORIGIN_DEBUG_SELECT) == DISC_TRAY_OK;
    std::string t;
    char piece[256];
    std::snprintf(piece, sizeof piece, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok),
                  count, cdrom_disc_selected());
    t += piece;
    std::vector<char> esc(2048);
    // Discs are numbered from 1. The size test stands between entries, so a long roster is cut
    // after a whole path and the JSON stays well formed; "count" still gives the full number.
    for (int i = 1; i <= count && t.size() < 32704; ++i) {
        json_escape(psx_disc_tray_disc_path(i), esc.data(), esc.size());
        t += i > 1 ? ",\"" : "\"";
        t += esc.data();
        t += "\"";
    }
    // Asked after the tray has been worked, so these members describe the disc that is in now.
    std::snprintf(piece, sizeof piece, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc()),
                  cdrom_mounted_sector_count(), int(cdrom_mounted_track_count()));
    t += piece;
    debug_server_send_line(t.c_str());
}

void cmd_cd_reinsert(int id, const char*) {
    // Passes disc 0 with the reinsert origin, a number cmd_disc_select never hands to the tray.
    const int result = psx_disc_tray_cycle(0, DISC_ORIGIN_DEBUG_REINSERT);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(result == DISC_TRAY_OK),
                          tf(cdrom_has_disc()));
}

void cmd_turbo_loads(int id, const char* line) {
    const int n = json_get_int(line, "n", -1);
    // Only 0 and 1 change the switch. Any other number, like a missing n, makes the request a
    // plain query.
    if (n == 0 || n == 1) g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
        g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
        (unsigned long long)g_turbo_loads_frames);
}

void cmd_turbo_audio_sink(int id, const char* line) {
    const int n = json_get_int(line, "n", -1);
    // Same rule as for turbo_loads: other values only query. The switch and the sink's active flag
    // are reported separately.
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          g_turbo_audio_sink_enabled, g_turbo_audio_sink_active,
                          (unsigned long long)g_turbo_audio_sink_frames);
}

void cmd_load_transitions(int id, const char* line) {
    int count = json_get_int(line, "count", 128);
    // Held to 1..512: zero and negative counts become 1, and 1000 becomes 512.
    count = count < 2 ? 1 : count > 512 ? 512 : count;
    const uint64_t total = load_transition_total();
    // The reply goes out in pieces: this opening, one piece per edge, and the closing line after
    // the loop. Nothing may return in between, or the client would be left with an open array.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    // With 300 edges so far and a count of 128 the loop covers 172 to 299; with fewer edges than
    // asked for it starts at 0.
    const uint64_t n = total < uint64_t(count) ? total : uint64_t(count);
    bool first = true;
    for (uint64_t s = total - n; s < total; ++s) {
        LoadTransition r{};
        // An edge that cannot be fetched is left out. The comma therefore hangs on the first flag
        // and not on the index, so it stays right when the first edge is the one skipped.
        if (!load_transition_get(s, &r)) continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
            first ? "" : ",", (unsigned long long)s, r.frame, r.tick_ms, r.cd_read, r.loading, r.turbo, r.run);
        first = false;
    }
    debug_server_send_line("]}\n");
}

// The game window's menus, strips, questions and boxes, with the keys each
// shows and what the one rule of keys has answered them so far.
void cmd_menus(int id, const char*) {
    // Joined into one string because the list has no fixed length, and sent as a line and not as a
    // format, so a percent sign in a menu text does no harm. The temporary string lives until the
    // call has returned.
    debug_server_send_line(
        ("{\"id\":" + std::to_string(id) + ",\"ok\":true,\"menus\":" + psx_menu_surfaces_json("game", nullptr) + "}").c_str());
}

// Opens one of them by id, as the player's key for it would.
void cmd_menu_open(int id, const char* line) {
    char name[96] = "";
    json_get_str(line, "menu", name, sizeof name);
    PsxMenuSurface* s = psx_menu_surface(name);
    // An unknown id, a surface of another window and one without an open function all get the same
    // answer. The null test has to come first, as the other two read through s.
    if (!s || std::strcmp(s->window, "game") != 0 || !s->open) return send_error(id, "no such menu of the game window");
    std::string why;
    // The surface itself decides whether it can open now and gives the reason, which is passed on
    // to the client.
    if (!s->open(nullptr, &why)) return send_error(id, ("it cannot open in this run: " + why).c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The pair of nulls ends the table, since it is handed over without a length; new rows go above
// it.
const DebugCommand kHostDebugCommands[] = {
    {"menus", cmd_menus},
    {"menu_open", cmd_menu_open},
    {"fmv_state", cmd_fmv_state},
    {"present_shot", cmd_present_shot},
    {"present_shot_seq", cmd_present_shot_seq},
    {"host_osd_shot", cmd_host_osd_shot},
    {"video_info", cmd_video_info},
    {"video_set", cmd_video_set},
    {"display_timing", cmd_display_timing},
    {"hd_textures", cmd_hd_textures},
    {"dynres", cmd_dynres},
    {"dynres_force", cmd_dynres_force},
    {"dynres_check", cmd_dynres_check},
    {"runtime_menu", cmd_runtime_menu},
    {"disc_tray_log", cmd_disc_tray_log},
    {"disc_select", cmd_disc_select},
    {"cd_reinsert", cmd_cd_reinsert},
    {"turbo_loads", cmd_turbo_loads},
    {"turbo_audio_sink", cmd_turbo_audio_sink},
    {"load_transitions", cmd_load_transitions},
    {nullptr, nullptr},
};

// Fits host_quit_from_frame to the handler's signature without arguments and names the debug
// connection as the reason.
void quit_session() { host_quit_from_frame("tcp_quit"); }

}  // namespace

void host_debug_commands_register() {
    // Makes a second call do nothing, so the table is not added to the lookup twice.
    static bool added = false;
    if (added) return;
    added = true;
    debug_server_add_commands(kHostDebugCommands);
    debug_server_set_quit_handler(quit_session);
}
