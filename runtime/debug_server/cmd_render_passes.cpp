// Render passes, stereo, OpenXR and the frame trace.
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "exec/dirty_ram_exec.h"
#include "gpu_gl/gl_render_pass.h"
#include "psx_frame_trace.h"
#include "psx_openxr.h"
#include "psx_render_pass.h"
#include "psx_report_file.h"

// Whether a mod controller source feeds a pad slot; absent without the host.
int mod_controller_source_present(int slot);

namespace {

using ull = unsigned long long;

// Quotes and backslashes escaped, other control bytes as \u00XX; at most
// limit characters, never cutting an escape.
void escape_text(const char* in, char* out, size_t limit) {
    // The caller's buffer must hold at least limit + 1 bytes, because limit counts characters and
    // the terminator comes on top. The callers in this file leave ten spare bytes, such as a limit
    // of 190 for a 200 byte array.
    size_t o = 0;
    // A null input is treated as an empty string, so optional text such as a failure reason can be
    // passed without a check first.
    for (const char* p = in ? in : ""; *p; ++p) {
        // The cast matters where plain char is signed: a byte of 0x80 or above would be negative,
        // pass the test for values below 0x20 and be escaped as a control character. As unsigned
        // it is copied through unchanged, which keeps UTF-8 text intact.
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        int n;
        if (c == '"' || c == '\\') n = std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20) n = std::snprintf(piece, sizeof piece, "\\u%04X", c);
        else piece[0] = char(c), n = 1;
        // Stops at the first piece that does not fit, rather than skipping it and trying shorter
        // ones. With limit 190 and 186 characters written, a control byte needs six more, 192 in
        // total, so the result ends at 186.
        if (o + size_t(n) > limit) break;
        std::memcpy(out + o, piece, size_t(n));
        o += size_t(n);
    }
    out[o] = 0;
}

// Collects snapshots from the pass scheduler, the span executor and the GL renderer, then builds
// one JSON object in several appends. Each append but the last ends in a comma and leaves the
// object open, so a new section has to keep that pattern and go before the last one.
void cmd_render_pass_stats(int id, const char*) {
    // The structures are zeroed first, so a field its getter leaves alone is reported as zero and
    // not as stack garbage.
    RenderPassStats s{};
    render_pass_get_stats(&s);
    DirtySpanFailure f{};
    dirty_ram_span_last_failure(&f);
    RenderPassGenDiag g{};
    gl_renderer_pass_diag(&g);
    RenderPassPlanDiag plan{};
    gl_renderer_pass_plan_diag(&plan);
    uint64_t image_bytes = 0;
    // The call returns the texture count and fills image_bytes on the side. It stands in its own
    // statement so that both values are settled before they are used as format arguments.
    const uint64_t images = gl_renderer_pass_image_textures(&image_bytes);
    // Besides the fixed keys this has to take the nested texts built below: up to 767 characters
    // of admission, 2047 of failure and 1152 of abort detail.
    CmdText out;
    if (!out.alloc(16384)) return send_error(id, "out of memory");
    // The six dropped counters are told apart by index alone: 0 spu, 1 cd, 2 timer, 3 dma, 4 gpu,
    // 5 other. The format string and the argument list must be changed together, since a shifted
    // argument puts every later value under the wrong key.
    out.add("{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
            "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
            "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,"
            "\"verify_checks\":%llu,\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,"
            "\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,"
            "\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,"
            "\"guest_cycles_last\":%llu,\"disabled\":%d,",
            id, ull(s.plans), ull(s.planned), ull(s.wanted), ull(s.refused), ull(s.passes), ull(s.aborted),
            ull(s.discarded), ull(s.watchdog), ull(s.vram_leaks), ull(s.nesting_repairs), ull(s.device_reads),
            s.last_device_read, s.last_device_read_width, ull(s.verify_checks), ull(s.verify_mismatch),
            ull(s.dropped[0]), ull(s.dropped[1]), ull(s.dropped[2]), ull(s.dropped[3]), ull(s.dropped[4]),
            ull(s.dropped[5]), s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms,
            s.avg_restore_ms, ull(s.guest_cycles_last), s.disabled);
    // The two status values, the journaled count and the reused backups are read while the
    // arguments are evaluated, not taken from the snapshots above, so they can be slightly newer
    // than the counters beside them.
    out.add("\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
            "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
            "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%llu,"
            "\"image_bytes\":%llu,\"status\":%d,\"backups_reused\":%llu,\"pass_attempts\":%llu,"
            "\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,\"checkpoint_refused\":%llu,"
            "\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,\"local_status\":%d,",
            ull(g.promotions), ull(g.presents), ull(g.blends), ull(g.expired), ull(g.late), ull(g.unmatched),
            ull(g.early), ull(g.cost_us), ull(g.rewarms), ull(g.images), ull(gl_renderer_pass_journaled()),
            ull(images), ull(image_bytes), psx_mod_render_pass_status(), ull(gl_renderer_pass_backups_reused()),
            ull(s.pass_attempts), ull(s.argument_refused), ull(s.status_refused), ull(s.begin_refused),
            ull(s.checkpoint_refused), ull(s.spans), ull(s.span_failures), ull(s.local_views),
            ull(s.local_attempts), psx_mod_render_local_view_status());
    // Several keys differ from the fields behind them: starved is sent as zero_credit_refusals,
    // pass_ms as prior_pass_ms, present_cost2_ms as present_reserve_ms, available_ms as spare_ms,
    // window_ms as frame_ms and candidates as wanted. Search for the field name, not the key, when
    // tracing a number back to the planner.
    char admission[768];
    std::snprintf(admission, sizeof admission,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                  "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                  "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  ull(plan.plans), ull(plan.frame), ull(plan.starved), plan.idle_ms, plan.present_ms, plan.pass_ms,
                  plan.present_cost2_ms, plan.available_ms, plan.window_ms, plan.cost_ms, plan.budget_ms,
                  plan.candidates, plan.planned);
    out.add("\"admission\":%s,", admission);
    // A null reason marks that no failure has been recorded. The key is still sent, with a JSON
    // null, so a client can test the value without checking whether the key exists.
    if (!s.last_failure.reason) {
        out.add("\"last_failure\":null,");
    } else {
        // Both references point into the local snapshot s, so the attempt and its GL details stay
        // consistent with each other while they are formatted.
        const RenderPassAttempt& a = s.last_failure;
        const RenderPassBeginDiag& d = a.gl;
        // Three escaped strings of at most 190 characters take up to 570 of the 2048 bytes in
        // failure, and the rest is left for the keys and numbers.
        char reason[200], gl_reason[200], resource[200], failure[2048];
        // The texts are escaped before formatting because %s inserts them as they are, and a quote
        // inside a reason would end the JSON string early.
        escape_text(a.reason, reason, 190);
        escape_text(d.reason, gl_reason, 190);
        escape_text(d.resource, resource, 190);
        std::snprintf(failure, sizeof failure,
                      "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
                      "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},"
                      "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,"
                      "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,"
                      "\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,"
                      "\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},"
                      "\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
                      reason, ull(a.attempt), ull(a.plan), ull(a.guest_cycle), a.status, a.alpha_q16, a.struct_size,
                      a.rect[0], a.rect[1], a.rect[2], a.rect[3], gl_reason, resource, d.status, d.active,
                      d.open_gen, d.generation, d.valid, d.promoted, d.hr_scale, d.out_scale, d.source_path, d.wide,
                      d.requested_w, d.requested_h, d.capture_w, d.capture_h, d.generation_rect[0],
                      d.generation_rect[1], d.generation_rect[2], d.generation_rect[3], d.fbo_status,
                      d.gl_error_before, d.gl_error);
        out.add("\"last_failure\":%s,", failure);
    }
    char detail[1160];
    // The detail array is copied whole into a buffer one byte longer and terminated there. That
    // way text that fills the array without a terminator of its own cannot make escape_text read
    // past the end.
    char raw[sizeof s.last_abort_detail + 1];
    std::memcpy(raw, s.last_abort_detail, sizeof s.last_abort_detail);
    raw[sizeof s.last_abort_detail] = 0;
    escape_text(raw, detail, 1152);
    // The first closing brace ends span_fail and the second ends the whole reply, so nothing can
    // be appended after this. The values come from f, with code sent as reason, end as stop and
    // pc_after_call as after.
    out.add("\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
            "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
            detail, f.code, f.pc, f.start, f.end, f.ra, f.pc_after_call, ull(f.insns));
    out.send();
}

// Leaving out "on" switches refusal on, because the default is 1; only an explicit 0 switches it
// off. Any other number is folded to 1.
void cmd_render_pass_refuse(int id, const char* line) {
    const int on = json_get_int(line, "on", 1) != 0;
    gl_renderer_pass_force_refuse(on);
    // The status is read after the switch has been set, so the reply describes the renderer under
    // the new setting.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          unsigned(psx_mod_render_pass_status()));
}

void cmd_render_pass_dump(int id, const char* line) {
    const int count = json_get_int(line, "count", 1);
    char path[400];
    // The path key is required even for disarming; a client that wants to disarm sends it empty or
    // with a count of 0.
    if (!json_get_str(line, "path", path, sizeof path)) return send_error(id, "missing path");
    // An empty path or a count below 1 disarms; any folder named lies below
    // the diagnostics folder.
    char folder[4096] = "";
    // The folder is resolved only when arming. For path "shots" and count 0 the check is skipped,
    // folder stays empty and the renderer is called with an empty folder and 0. A nonzero result
    // from the resolver means the path was rejected, and the renderer is then left as it was.
    if (path[0] && count >= 1 && psx_report_folder_below(path, folder, sizeof folder) != 0)
        return send_error(id, "bad path");
    gl_renderer_pass_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

// Unlike cmd_render_pass_dump, this has no way to disarm: a count below 1 is an error here.
void cmd_stereo_dump(int id, const char* line) {
    const int count = json_get_int(line, "count", 1);
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path)) return send_error(id, "missing path");
    // The upper bound equals the number of capture records that cmd_stereo_stats can list, so
    // raising one calls for raising the other.
    if (count < 1 || count > 100) return send_error(id, "count must be 1..100");
    // The images go into a folder below the diagnostics folder only.
    char folder[4096];
    if (psx_report_folder_below(path, folder, sizeof folder) != 0) return send_error(id, "bad path");
    // The renderer is handed the resolved folder, not the path the client sent, so the check above
    // also governs where the images are written.
    gl_renderer_stereo_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

// The capture list is built first in a buffer of its own, because its length decides how large the
// reply must be. The finished list is then inserted as the last value of the reply.
void cmd_stereo_stats(int id, const char*) {
    StereoCaptureRecord rec[100];
    const unsigned n = gl_renderer_stereo_capture_records(rec, 100);
    CmdText caps;
    caps.alloc(32768);
    caps.add("[");
    // The second condition keeps the loop inside rec even if the reported number of records is
    // larger than the array.
    for (unsigned i = 0; i < n && i < 100; ++i) {
        const StereoCaptureRecord& r = rec[i];
        // One flat array holds both view offsets: entries 0 to 2 belong to the left eye and 3 to 5
        // to the right. If an entry does not fit, or too little room is left for the closing
        // bracket, the whole command fails, since a cut list would make the reply invalid JSON.
        if (!caps.add("%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                      "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                      i ? "," : "", ull(r.pair_number), ull(r.guest_cycle), r.eye_w, r.eye_h, r.view[0], r.view[1],
                      r.view[2], r.view[3], r.view[4], r.view[5]) ||
            caps.room() < 2)
            return send_error(id, "capture metadata response overflow");
    }
    caps.add("]");
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    char failure[200], reason[200];
    escape_text(s.last_failure, failure, 190);
    escape_text(s.last_failed_reason, reason, 190);
    CmdText out;
    // The extra 4096 bytes are for everything around the list; a list of 10000 characters gives a
    // reply buffer of 14096.
    if (!out.alloc(caps.len() + 4096)) return send_error(id, "out of memory");
    // The eye hashes are sent as 16 digit hex strings because many JSON readers store numbers as
    // doubles, which lose exactness above 2^53. The capture list goes in without quotes, as it is
    // already JSON.
    out.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
            "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
            "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
            "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
            "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,"
            "\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
            "\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,"
            "\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,"
            "\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,"
            "\"presents\":%llu},\"captures\":%s}",
            id, ull(s.attempts), ull(s.pairs), ull(s.refused), ull(s.failed), ull(s.shed),
            unsigned(psx_mod_render_stereo_status()), ull(s.last_pair_id), ull(s.last_guest_cycle),
            ull(s.eye_cycles[0]), ull(s.eye_cycles[1]), ull(s.eye_hashes[0]), ull(s.eye_hashes[1]), s.eye_view[0][0],
            s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_eye,
            failure, ull(s.last_failed_attempt), s.last_failed_eye, reason, ull(s.retained_pair_id), s.shedding,
            ull(s.shed_streak), s.shed_streak_ms, ull(s.shed_streak_max), ull(s.stale_frames), ull(s.budget_resets),
            s.budget_ms, s.budget_source, ull(s.checkpoint_saves), ull(s.checkpoint_reuses),
            ull(s.checkpoint_ram_bytes), ull(s.last_pair_age_ms), s.last_pair_ms, s.avg_pair_ms, d.valid,
            ull(d.pair_number), ull(d.guest_cycle), d.eye_w, d.eye_h, d.staging_mask, d.mode, ull(d.presents),
            caps.c_str());
    out.send();
}

// Exports in two steps, first measuring and then writing, so the buffer fits the trace exactly
// whatever its length.
void cmd_frame_trace(int id, const char* line) {
    int max = json_get_int(line, "max", 240);
    // A negative number would turn into a huge count in the uint32_t cast below, so it is raised
    // to 0 first.
    if (max < 0) max = 0;
    // The buffer starts out as "json", which stays the format when the request does not name one.
    char format[16] = "json";
    json_get_str(line, "format", format, sizeof format);
    // Only the exact word "chrome" selects the other exporter. Any other text gets the plain
    // export, although the reply still repeats the format that was asked for.
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto export_trace = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // With a null buffer the exporter only reports how many characters it would write. Zero or
    // less counts as failure, which also keeps the size_t conversions below from seeing a negative
    // number.
    const int size = export_trace(nullptr, 0, uint32_t(max));
    if (size <= 0) return send_error(id, "frame trace export failed");
    std::vector<char> trace;
    // A trace can be large, so a failed allocation is caught here and answered as an error instead
    // of leaving the handler as an exception.
    try {
        trace.resize(size_t(size) + 1);
    } catch (...) {
        return send_error(id, "out of memory");
    }
    // The second call has to use the same max as the first, because size was measured for it. The
    // extra byte is for the terminator, which the %s below depends on.
    export_trace(trace.data(), size + 1, uint32_t(max));
    char fmt[40];
    // The format is text from the client, so it is escaped before being repeated in the reply.
    json_escape(format, fmt, sizeof fmt);
    CmdText out;
    // The reply needs the trace plus its surrounding keys, so a trace of 10000 characters gets a
    // buffer of 10512.
    if (!out.alloc(size_t(size) + 512)) return send_error(id, "out of memory");
    out.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
            "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
            id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), ull(psx_frame_trace_committed()),
            ull(psx_frame_trace_dropped()), ull(psx_frame_trace_missing()), fmt, max, trace.data());
    out.send();
}

// Shared by cmd_openxr_stats and cmd_openxr_control, so a control request is answered with the
// same full set of fields as a query.
void openxr_stats_reply(int id) {
    OpenXrStatus s{};
    psx_openxr_stats(&s);
    char stage[160], runtime[300], failure[300];
    // A null stage is reported as "off", while missing runtime or failure text would come out as
    // an empty string through escape_text.
    escape_text(s.stage ? s.stage : "off", stage, 150);
    escape_text(s.runtime, runtime, 290);
    escape_text(s.last_failure, failure, 290);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
        "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
        "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
        "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
        "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
        "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
        "\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result, stage,
        runtime, failure, s.last_failure_result, ull(s.view_flags), ull(s.waits), ull(s.submitted), ull(s.empty),
        ull(s.failures), ull(s.session_generation), ull(s.submitted_session_generation), ull(s.predicted_time),
        double(s.ipd_m), double(s.origin_up_dot), s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter,
        ull(s.gl_version), ull(s.min_gl_version), ull(s.max_gl_version), static_cast<long long>(s.swapchain_format),
        s.submitted_layer, ull(s.quad_submitted), s.submitted_source, ull(s.native_submitted),
        ull(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m, ull(s.losses),
        s.submitted_surfaces, ull(s.surface_uploads), ull(s.surface_failures));
}

void cmd_openxr_stats(int id, const char*) { openxr_stats_reply(id); }

void cmd_openxr_control(int id, const char* line) {
    // The recenter request is issued before enable is looked at, and it is not taken back if
    // enabling is then refused.
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    int enable;
    // A missing or negative enable leaves the setting alone. So -1 just returns the statistics, 0
    // asks to disable and 5 counts as enable. The refusal is detected last, after the range check,
    // so the OpenXR call is made only for a value of 0 or more.
    if (cmd_int(line, "enable", &enable) && enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return send_error(id, "OpenXR enable refused (not compiled or rendering)");
    // The statistics are fetched after the changes, so the client sees the state they led to.
    openxr_stats_reply(id);
}

// The reply goes out in four sends: a header that leaves the eyes array open, one object for each
// eye, and the closing brackets. An early return between them would leave the client with
// unfinished JSON.
void cmd_openxr_views(int id, const char*) {
    OpenXrStatus s{};
    // One snapshot serves the header and both eyes, so the poses are not mixed from separate
    // queries.
    psx_openxr_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, ull(s.predicted_time), ull(s.submitted_pair_id), ull(s.submitted_guest_cycle),
                          ull(s.submitted_predicted_time));
    for (int e = 0; e < 2; ++e) {
        // Pose, field of view and converted view are parallel arrays with the same eye index. The
        // first two are printed as floating point values, and the view as the raw integers it
        // holds, without scaling.
        const auto& p = s.eye_pose[e];
        const float* f = s.fov_lrud[e];
        const OpenXrView& v = s.view[e];
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
            "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
            e ? "," : "", e, double(p.position_m[0]), double(p.position_m[1]), double(p.position_m[2]),
            double(p.orientation_xyzw[0]), double(p.orientation_xyzw[1]), double(p.orientation_xyzw[2]),
            double(p.orientation_xyzw[3]), double(f[0]), double(f[1]), double(f[2]), double(f[3]), v.rotation_q12[0],
            v.rotation_q12[1], v.rotation_q12[2], v.rotation_q12[3], v.rotation_q12[4], v.rotation_q12[5],
            v.rotation_q12[6], v.rotation_q12[7], v.rotation_q12[8], v.translation[0], v.translation[1],
            v.translation[2], v.projection_q16[0], v.projection_q16[1], v.projection_q16[2], v.projection_q16[3]);
    }
    debug_server_send_line("]}");
}

void cmd_openxr_input(int id, const char*) {
    OpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
        "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
        "\"p1_source\":%d}",
        id, ull(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1], double(in.stick[0][0]),
        double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]), double(in.trigger[0]),
        double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]), in.hand[0].trigger_active,
        in.hand[1].trigger_active, in.hand[0].squeeze_active, in.hand[1].squeeze_active, in.hand[0].buttons,
        in.hand[1].buttons, in.hand[0].buttons_active, in.hand[1].buttons_active,
        mod_controller_source_present ? (mod_controller_source_present(0) ? 1 : 0) : 0);
}

void cmd_openxr_hands(int id, const char*) {
    OpenXrHands h{};
    // The size travels into the call inside the structure, so it must be set after the zeroing and
    // before psx_openxr_hands runs.
    h.size = sizeof h;
    // A failed snapshot is answered as an error, so zeroed poses are not mistaken for real hand
    // positions.
    if (!psx_openxr_hands(&h)) return send_error(id, "hand snapshot unavailable");
    CmdText out;
    out.alloc(4096);
    out.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
            "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
            "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
            id, ull(h.sequence), h.synthetic, h.focused, h.origin_valid, ull(h.predicted_time), h.age_ms,
            double(h.origin_position_m[0]), double(h.origin_position_m[1]), double(h.origin_position_m[2]),
            double(h.origin_orientation_xyzw[0]), double(h.origin_orientation_xyzw[1]),
            double(h.origin_orientation_xyzw[2]), double(h.origin_orientation_xyzw[3]));
    for (int hand = 0; hand < 2; ++hand) {
        out.add("%s[", hand ? "," : "");
        for (int k = 0; k < 2; ++k) {
            // The four poses lie in one flat array, two for each hand, and are sent as nested
            // arrays. Hand 1 with k 0 reads entry 2, which the client finds at pose[1][0].
            const OpenXrPose& p = h.pose[hand * 2 + k];
            out.add("%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                    "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                    k ? "," : "", p.active, p.flags, double(p.position_m[0]), double(p.position_m[1]),
                    double(p.position_m[2]), double(p.orientation_xyzw[0]), double(p.orientation_xyzw[1]),
                    double(p.orientation_xyzw[2]), double(p.orientation_xyzw[3]));
        }
        out.add("]");
    }
    // Closes the outer pose array and then the reply object; each hand's own array was closed
    // inside the loop.
    out.add("]}");
    out.send();
}

}  // namespace

// The handlers have internal linkage, so this table is how other source files reach them. The
// explicit extern is needed because a const object at namespace scope is otherwise private to its
// source file. The null pair marks the end for readers that cannot see the array's length, so new
// commands must go above it.
extern const DebugCommand kDebugCommandsRenderPasses[] = {
    {"render_pass_stats", cmd_render_pass_stats},
    {"openxr_stats", cmd_openxr_stats},
    {"openxr_views", cmd_openxr_views},
    {"openxr_control", cmd_openxr_control},
    {"openxr_input", cmd_openxr_input},
    {"openxr_hands", cmd_openxr_hands},
    {"stereo_stats", cmd_stereo_stats},
    {"frame_trace", cmd_frame_trace},
    {"stereo_dump", cmd_stereo_dump},
    {"render_pass_dump", cmd_render_pass_dump},
    {"render_pass_refuse", cmd_render_pass_refuse},
    {nullptr, nullptr},
};
