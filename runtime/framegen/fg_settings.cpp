/*
 * Holds the frame generation state and the switches, holds and reports that work on it. The
 * setters store into atomics and tell the renderer when generation or its method changes, while
 * the guards are set up lazily with limits that depend on the chosen method. Measured costs pass
 * from writer to reader under a sequence counter. The JSON report gathers all of this into one
 * text fragment for diagnostics.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framegen/fg_state.h"
#include "platform/host_clock.h"

FgState g_fg;

// Whether commands are being recorded for the render thread; a program
// without the threaded renderer never records.
extern "C" int gl_renderer_render_thread_active(void);
// The renderer's side of a switch: surfaces freed when turned off, the
// frame captures started afresh (absent in programs without the renderer).
extern "C" void gl_renderer_fg_switched(int on);

namespace {

bool recording() { return gl_renderer_render_thread_active(); }

}  // namespace

uint64_t fg_now_ns() { return uint64_t(psx_host_mono_ns()); }

void fg_breaker_for_method() {
    const int m = g_fg.reproject.load();
    // Method 0 is stored as 1 and method 1 as 2, which leaves 0 to mean never set up. A repeated
    // call for the same method returns here and keeps the current back-off and trip count.
    if (g_fg.breaker_init == m + 1) return;
    // Arguments are shortest back-off, longest back-off and window in seconds; reprojection gets
    // much shorter ones than the other method.
    if (m) fg_breaker_init(&g_fg.breaker, 0.1, 1.0, 1.0);
    else fg_breaker_init(&g_fg.breaker, 0.5, 8.0, 2.0);
    g_fg.breaker_init = m + 1;
}

void fg_guards_ready() {
    if (!g_fg.cost_init) {
        fg_cost_init(&g_fg.cost, 2.0, 16.0);
        g_fg.cost_init = true;
    }
    if (!g_fg.ceiling_init) {
        fg_ceiling_init(&g_fg.ceiling, 15, 2.0);
        g_fg.ceiling_init = true;
    }
    // Copied on every call, not just at set-up, so sample clamping follows a later change of
    // method.
    g_fg.cost.clamp = g_fg.reproject.load();
}

void fg_note_generated_cost(uint64_t ns) {
    // The counter goes from 4 to 5 before the two fields change and to 6 afterwards. The scheme
    // relies on a single writer: two at once could make the count even while a write is still
    // going on.
    g_fg.cost_seq.fetch_add(1, std::memory_order_acq_rel);
    g_fg.cost_measured++;
    g_fg.cost_ns += ns;
    g_fg.cost_seq.fetch_add(1, std::memory_order_acq_rel);
}

extern "C" {

void gl_renderer_set_frame_generation(int on) {
    // The renderer borrows its context first, so the render thread sees
    // the switch between two commands.
    gl_renderer_fg_switched(on != 0);
    g_fg.on = on != 0;
    const char* f = std::getenv("PSX_FRAME_GEN_FORCE");
    // Only the first character counts, and the variable is read again at each call, so a change to
    // it takes effect at the next switch.
    g_fg.force = f && f[0] == '1';
}

int gl_renderer_frame_generation(void) { return g_fg.on.load(); }

void gl_renderer_set_frame_generation_method(int method) {
    const int m = method == 1 ? 1 : 0;
    // exchange returns the previous method, so the renderer is told only about a real change;
    // setting the same method twice does not start its captures afresh.
    if (g_fg.reproject.exchange(m) != m) gl_renderer_fg_switched(g_fg.on.load());
}


void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
    g_fg.refresh_hz.exchange(refresh_hz);
    // A guest rate of 1 or less, such as 0 for unknown, keeps the earlier value, which starts at
    // 59.94. The refresh rate is stored as given, zero included.
    if (guest_hz > 1) g_fg.guest_hz.exchange(guest_hz);
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
    // Holds are dropped while generation is off, and a hold of kind 1 is also dropped under
    // reprojection.
    if (!g_fg.on.load() || (kind == 1 && g_fg.reproject.load())) return;
    g_fg.hold_reason.exchange(kind == 1 ? "dynres over budget" : "dynres stepped down");
    double hold = seconds;
    // Reprojection waits at most 50 ms, so a request for 2 s ends after 0.05 s. A zero or negative
    // request becomes 0.1 s under either method.
    if (g_fg.reproject.load()) hold = std::min(hold, 0.05);
    if (hold <= 0) hold = 0.1;
    const uint64_t until = fg_now_ns() + uint64_t(hold * 1e9);
    uint64_t cur = g_fg.hold_until_ns.load();
    // A failed exchange reloads cur, so the loop ends either with this deadline stored or with one
    // at least as late already there. A shorter hold therefore never cuts a longer one.
    while (until > cur && !g_fg.hold_until_ns.compare_exchange_weak(cur, until)) {
    }
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated) *generated = g_fg.generated;
    if (real) *real = g_fg.real.load();
}

void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
    if (generated) *generated = g_fg.generated;
    uint64_t m, c;
    uint32_t s0, s1;
    // Retries while the counter is odd or has moved between the two loads, so that the sample
    // count and the total come from the same update; reading 5, or 4 and then 6, means another
    // pass.
    do {
        s0 = g_fg.cost_seq.load(std::memory_order_acquire);
        m = g_fg.cost_measured;
        c = g_fg.cost_ns;
        s1 = g_fg.cost_seq.load(std::memory_order_acquire);
    } while ((s0 & 1) || s0 != s1);
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

// Writes JSON members without enclosing braces, which the caller supplies. The result is
// snprintf's: the full length needed, which can exceed size when the text was cut, or a negative
// value on error.
int gl_renderer_frame_gen_json(char* buf, int size) {
    fg_guards_ready();
    const double now = double(fg_now_ns()) / 1e9;
    const FgCamFit& f = g_fg.fit;
    // A true result from fg_breaker_open is taken as permission to generate, and a breaker never
    // set up permits it too.
    const bool brk_allows = !g_fg.breaker_init || fg_breaker_open(&g_fg.breaker, now);
    const double breaker_s = brk_allows ? 0 : g_fg.breaker.open_until - now;
    const double hold_until = double(g_fg.hold_until_ns.load()) / 1e9;
    const double held_s = hold_until > now ? hold_until - now : 0;
    // Without a fitted view, the scalar part 1 and shift 0 report a camera that did not move.
    const double w = f.views ? f.view[0].q[0] : 1.0;
    const double shift = f.views ? std::sqrt(f.view[0].t[0] * f.view[0].t[0] + f.view[0].t[1] * f.view[0].t[1] +
                                             f.view[0].t[2] * f.view[0].t[2])
                                 : 0.0;
    const int active = recording() && g_fg.on.load() && brk_allows;
    // Reasons are null until something sets them, and passing null to %s is undefined.
    auto txt = [](const char* s) { return s ? s : ""; };
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // The camera angle is twice the arc cosine of |w|, in degrees: w = 0.9659 gives about 30. The
    // absolute value makes q and -q, the same rotation, report alike, and the limit of 1 keeps
    // rounding from producing NaN. Arguments must stay in step with the format string when a
    // member is added.
    return std::snprintf(
        buf, size_t(size > 0 ? size : 0),
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,\"breaker_s\":%.2f,\"trips\":%u,"
        "\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,"
        "\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,"
        "\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,\"place_camera\":%u,"
        "\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,\"skip_unplaced\":%llu,\"rp_older\":%llu,"
        "\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,"
        "\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,"
        "\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],"
        "\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        g_fg.on.load(), active, g_fg.force.load(), u(g_fg.generated), u(g_fg.real.load()), u(g_fg.flips),
        u(g_fg.dups), u(g_fg.flushed), u(g_fg.not_planned), g_fg.last_n, g_fg.slots, g_fg.flip_vb,
        g_fg.refresh_hz.load(), g_fg.real_cost_s.load() * 1000, g_fg.cost.estimate * 1000, g_fg.gen_cpu_ms,
        g_fg.gen_gpu_ms, g_fg.swap_s.load() * 1000, g_fg.last_match_ms, f.prims, f.views, f.view[0].pairs,
        f.view[0].inliers, g_fg.src_triangles, breaker_s, unsigned(g_fg.breaker.trips), txt(g_fg.breaker.reason),
        held_s, txt(g_fg.last_hold), u(g_fg.swaps), unsigned(g_fg.cost.accepted), unsigned(g_fg.cost.cold_skipped),
        unsigned(g_fg.cost.throttles), u(g_fg.ignored_late), u(g_fg.ignored_bp), g_fg.real_cost_s.load() * 1000,
        g_fg.real_gpu_s.load() * 1000, g_fg.ceiling.current, unsigned(g_fg.trips_late),
        unsigned(g_fg.trips_backed_up), unsigned(g_fg.trips_behind), f.place_camera, f.place_object,
        f.place_neighbour, f.place_unchanged, u(g_fg.skip_unplaced), u(g_fg.rp_older), g_fg.pz_scale,
        2 * std::acos(std::min(std::fabs(w), 1.0)) * 57.29578, shift, f.clamped, f.guessed, f.ok, u(g_fg.rejected),
        txt(g_fg.reject_why), txt(g_fg.noplan_why), 0.0, g_fg.rp_ms[0], g_fg.rp_ms[1], g_fg.rp_zn,
        u(g_fg.reprojected), u(g_fg.reproject_fallback), g_fg.reproject.load(), u(g_fg.np[0]), u(g_fg.np[1]),
        u(g_fg.np[2]), u(g_fg.np[3]), u(g_fg.end_ahead), u(g_fg.end_bp), u(g_fg.end_phase));
}

}  // extern "C"
