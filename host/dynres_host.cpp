/*
 * Works out the range of internal scales the current settings allow and moves the renderer within
 * it. dynres_setup rebuilds the shared g_dynres and both controllers from nothing, so it must run
 * before a level is forced or applied. After that, levels reach the renderer through
 * dynres_apply_level, called by the VBlank sampler or by psx_dynres_force, and each step leaves
 * its cost in g_dynres for the next sample to read. The two reporting functions take the current
 * scale from the renderer's own stats rather than from g_dynres.
 */
#include "host/dynres_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/frame_state.h"
#include "host/internal_resolution.h"
#include "host/live_video.h"
#include "host/video_config.h"
#include "platform/written_file.h"

HostDynres g_dynres{};
int32_t g_video_dynres_min_env = 0;

int dynres_floor_level(int floor_request, int ir_request, int display_lines, int ref_lines, int ceiling) {
    if (ir_request == -2) ir_request = -1;
    // A floor request of -1 follows the internal-resolution request, unless that is 0. What is
    // still -1 or -2 afterwards means the display's height.
    int target = (floor_request == -1 && ir_request != 0) ? ir_request : floor_request;
    if (target == -1 || target == -2) target = display_lines;
    const int r = ref_lines > 0 ? ref_lines : 240;
    if (target < 2 || target <= r) return 1;
    // Rounds up, so the floor covers at least the target before the ceiling cuts it: 1080 lines
    // over 240 give (1080 + 239) / 240 = 5, and a ceiling of 4 makes that 4.
    int floor = (target + r - 1) / r;
    if (floor > ceiling) floor = ceiling;
    return floor < 1 ? 1 : floor;
}

void dynres_setup() {
    // Closed before the reset below, which clears the only pointer to the stream.
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    // The zeroed last_counter makes the next VBlank sample take baselines only, and the zeroed
    // rt_active_seen makes it start the render-thread controller afresh if that thread is running.
    g_dynres = HostDynres{};
    g_dynres.last_reason = "";
    if (!g_gl_active) return;
    const int ceiling = gl_renderer_dynamic_resolution_ceiling();
    // An environment value of 0 or more wins over the setting. Here the result only decides
    // whether the message is printed.
    const bool wanted = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
    if (ceiling <= 1) {
        if (wanted)
            std::printf("kestrune: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const int floor_request = g_video_dynres_min_env ? g_video_dynres_min_env : g_video_dynres_min;
    int display = match_display_px_h(nullptr);
    const int floor =
        dynres_floor_level(floor_request, internal_resolution_request(), display, g_video_ref_lines, ceiling);
    g_dynres.floor = floor;
    g_dynres.ceiling = ceiling;
    g_dynres.level = ceiling;
    // With floor and ceiling equal there is nothing to choose between, as with a floor cut to the
    // ceiling, so the feature stays inert.
    g_dynres.enabled = floor < ceiling;
    dynres_init(&g_dynres.load, nullptr, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, nullptr, floor, ceiling, ceiling);
    // Zero, negative or non-numeric text is ignored. A forced level is clamped to floor..ceiling
    // and turns the feature on even where the two are equal. Both controllers get it, after their
    // init, since either may be the one in charge later.
    if (const char* v = std::getenv("PSX_DYNRES_FORCE"); v && std::atoi(v) > 0) {
        int l = std::atoi(v);
        if (l < floor) l = floor;
        if (l > ceiling) l = ceiling;
        g_dynres.enabled = 1;
        g_dynres.forced = l;
        dynres_force(&g_dynres.load, l);
        dynrt_force(&g_dynres.rt, l);
        gl_renderer_step_internal_scale_now(l);
    }
    if (const char* v = std::getenv("PSX_DYNRES_TRACE"); v && *v) {
        std::string why;
        g_dynres.trace = psx::open_stream_for_writing(v, psx::WriteMode::Replace, &why);
        if (!g_dynres.trace) std::fprintf(stderr, "kestrune: the dynamic resolution trace %s is not written (%s)\n", v, why.c_str());
    }
    // These columns are those of the emulation-thread controller; the render-thread rows get a
    // header of their own when the first one is written.
    if (g_dynres.trace) std::fprintf(g_dynres.trace, "t_s,level,load,late,vblank_hz,decision\n");
    g_dynres.trace_start_s = double(host_sdl_perf_counter()) / double(host_sdl_perf_frequency());
    const int r = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    std::printf("kestrune: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.enabled ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * r, ceiling * r);
}

void dynres_apply_level(int level) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int32_t stats[2] = {st.scale, st.ceiling};
    // Compared with the scale the renderer really has, so the call made at every VBlank costs
    // nothing while the level stands.
    if (stats[0] == level) return;
    const uint64_t t0 = host_sdl_perf_counter();
    // A refused step is not booked. The scale still differs then, so a later call with the same
    // level tries again.
    if (!gl_renderer_step_internal_scale_now(level)) return;
    const uint64_t ticks = host_sdl_perf_counter() - t0;
    g_dynres.step_ticks_total += ticks;
    g_dynres.steps++;
    // Kept apart from the running total because the sampler clears it after each interval, so that
    // a step is charged once.
    g_dynres.level_change_ticks += ticks;
    g_dynres.step_from = stats[0];
    g_dynres.step_to = level;
    g_dynres.step_ms = double(ticks) * 1000.0 / double(host_sdl_perf_frequency());
    g_dynres.step_pending = 1;
    g_dynres.level = level;
    // The controller takes seconds: a step of 2 ms is passed as 0.002.
    dynres_note_step_cost(&g_dynres.load, g_dynres.step_ms / 1000.0);
}

// Returns -1 while the feature is off. A positive level is clamped, so 9 in a range of 2..5 forces
// 5; zero or less hands control back to the controllers.
int psx_dynres_force(int level) {
    if (!g_dynres.enabled) return -1;
    if (level > 0) {
        int l = level < g_dynres.floor ? g_dynres.floor : level;
        if (l > g_dynres.ceiling) l = g_dynres.ceiling;
        g_dynres.forced = l;
    } else {
        g_dynres.forced = 0;
    }
    dynres_force(&g_dynres.load, g_dynres.forced);
    dynrt_force(&g_dynres.rt, g_dynres.forced);
    // On release the last applied level stays until a controller picks another, so letting go
    // causes no jump by itself.
    const int l = g_dynres.forced ? g_dynres.forced : g_dynres.level;
    dynres_apply_level(l);
    return l;
}

void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int32_t stats[2] = {st.scale, st.ceiling};
    if (enabled) *enabled = g_dynres.enabled;
    // Each out pointer may be null. The floor reads 0 while the feature is off.
    if (level) *level = stats[0];
    if (floor) *floor = g_dynres.enabled ? g_dynres.floor : 0;
    if (ceiling) *ceiling = stats[1];
}

int psx_dynres_status_json(char* buf, int size) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int32_t stats[2] = {st.scale, st.ceiling};
    const HostDynres& d = g_dynres;
    const double now = double(host_sdl_perf_counter()) / double(host_sdl_perf_frequency());
    const bool wanted = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
    const int r = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    // Follows the state seen at the last sample, so the report describes the controller that
    // sample fed.
    const bool rt = d.rt_active_seen != 0;
    const int floor = rt ? d.rt.floor : d.load.floor, ceiling = rt ? d.rt.ceiling : d.load.ceiling;
    char blocked[256] = "";
    size_t used = 0;
    // Lists only levels with time left on their block, such as "3":12.0,"4":30.0. The loop ends
    // once 232 bytes are used, and the clamp below keeps the offset inside the buffer even if an
    // entry is cut.
    for (int l = floor; d.enabled && l <= ceiling && used < 232; ++l) {
        const double b = rt ? dynrt_up_blocked_s(&d.rt, l, now) : dynres_up_blocked_s(&d.load, l, now);
        if (b > 0) {
            const int n = std::snprintf(blocked + used, sizeof blocked - used, "%s\"%d\":%.1f", used ? "," : "", l, b);
            if (n > 0) used = std::min(sizeof blocked - 1, used + size_t(n));
        }
    }
    auto left = [&](double until) { return until > now ? until - now : 0.0; };
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const char* hold = d.last_reason ? d.last_reason : "";
    const int fl = d.enabled ? floor : 0;
    if (rt) {
        const DynrtController& c = d.rt;
        // Writes members without the enclosing braces, which the caller has to add. The result is
        // the length needed, so a value of size or more means the text was cut. Format and
        // arguments must be changed together, as they match by position only.
        return std::snprintf(
            buf, size_t(size > 0 ? size : 0),
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
            "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
            "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
            "\"descent_armed\":%d",
            d.enabled, wanted ? 1 : 0, stats[1], fl, stats[0], stats[0] * r, c.forced, c.load,
            1 - c.params.budget_headroom, c.bp_share, c.guest_hz, d.last_cpu_ms, d.last_gpu_ms, c.guest_bound, c.over,
            c.scaled_share, hold, left(c.hold_until), c.last_reason ? c.last_reason : "", u(c.downs), u(c.ups),
            u(c.undos), u(c.relapses), u(c.windows), u(c.held_windows), u(c.guest_bound_windows), u(c.thin_windows),
            u(d.steps), d.step_from, d.step_to, d.step_ms, u(d.prev_rt_costs[0]), u(d.prev_rt_costs[4]),
            u(d.prev_rt_costs[5]), left(c.down_blocked_until), blocked, u(c.fast_downs), c.descent_armed);
    }
    const DynresController& c = d.load;
    // Same form as above, for the emulation thread, with the renderer's timings of the step added.
    return std::snprintf(
        buf, size_t(size > 0 ? size : 0),
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,\"forced\":%d,"
        "\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
        "\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
        "\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
        "\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
        "\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
        "\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        d.enabled, wanted ? 1 : 0, stats[1], fl, stats[0], stats[0] * r, c.forced, c.load, c.late, c.vblank_hz,
        c.scaled_share, hold, left(c.hold_until), c.last_reason ? c.last_reason : "", u(c.downs), u(c.ups),
        u(c.undos), u(c.relapses), u(c.windows), u(c.held_windows), u(d.steps), u(st.deferred), d.step_from, d.step_to,
        d.step_ms, d.last_interval_ms, st.ms_drain, st.ms_copy, st.ms_rects, st.ms_wide, u(st.hr_allocs),
        u(st.wide_allocs), c.step_cost_s * 1000,
        left(c.down_blocked_until), blocked);
}
