// The per-VBlank dynamic-resolution sample: measures the interval and the
// busy part of it, holds the controllers around frames that do not show the
// renderer's load (boot, movies, fast-forward, resizes, loads), feeds the
// controller of the thread that renders and applies the level it returns.
#include <cstdio>
#include <cstring>

#include "exec/fntrace.h"
#include "framegen/fg_state.h"
#include "host/dynres_host.h"
#include "host/frame_state.h"
#include "host/gl_peer.h"
#include "host/host_session.h"
#include "host/sdl/sdl_host.h"
#include "psx_gpu.h"
#include "psx_mdec.h"
#include "psx_netplay.h"
#include "psx_overlay_autocompile.h"
#include "render_thread/rt_ring.h"

extern "C" {
// Render-thread costs: frames, cost ns, CPU ns, GPU ns, GPU-timed frames, dropped.
void gl_renderer_render_thread_costs(uint64_t* out6);
// Switched by dynres_vblank_sample each time it sees the render thread start or stop.
void gl_renderer_render_thread_measure(int on);
}

namespace {

// Compares text, since equal literals need not share an address. Null matches nothing, so a sample
// without a reason can be passed in.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Nanoseconds the emulation thread has waited on the render thread: at the
// frame end (frames ahead) and for room in the ring.
uint64_t render_thread_wait_ns() {
    // A running total; callers subtract their previous reading.
    RtStats st{};
    rt_get_stats(&st);
    return st.frames_ahead_wait_ns + st.ring_space_wait_ns;
}

// Turns the running totals of the render thread into one sample: frames finished, their cost, the
// emulation thread's stall and the cost of generated frames. The hold is set before the sample is
// fed, and the level the controller returns goes back through the out parameter for the caller to
// apply.
void sample_render_thread(double now_s, double period, double interval, const char* reason, double hold, bool held,
                          bool cap_half, int* level) {
    HostDynres& d = g_dynres;
    if (same(reason, "savestate load") || same(reason, "game entry") || same(reason, "window resize"))
        dynrt_arm_descent(&d.rt);
    // A capped hold lasts at most half a second here: the 5 s of a game entry become 0.5 s, while
    // the emulation-thread controller would get them in full.
    const double h = cap_half && hold > 0.5 ? 0.5 : hold;
    if (h > 0) dynrt_hold(&d.rt, now_s, h);
    // Only the pointer is kept, so a reason must be a string that outlives the call, as the
    // literals are. It is cleared once the hold has run out.
    if (reason) d.last_reason = reason;
    else if (now_s >= d.rt.hold_until) d.last_reason = "";
    uint64_t c[6] = {};
    gl_renderer_render_thread_costs(c);
    const int frames = int(c[0] - d.prev_rt_costs[0]);
    // Cost is in seconds for the controller, the two sums below in milliseconds for the report:
    // 4,000,000 ns count as 0.004 s or 4 ms.
    const double cost_s = double(c[1] - d.prev_rt_costs[1]) * 1e-9;
    d.cpu_ms_acc += double(c[2] - d.prev_rt_costs[2]) * 1e-6;
    d.gpu_ms_acc += double(c[3] - d.prev_rt_costs[3]) * 1e-6;
    d.cpu_frames += uint64_t(frames > 0 ? frames : 0);
    d.gpu_frames += c[4] - d.prev_rt_costs[4];
    std::memcpy(d.prev_rt_costs, c, sizeof c);
    // The emulation thread's waits on the render thread: back-pressure.
    const uint64_t bp = render_thread_wait_ns();
    const double stall_s = double(bp - d.prev_bp_ns) * 1e-9;
    d.prev_bp_ns = bp;
    uint64_t g[3] = {};
    gl_renderer_frame_gen_costs(&g[0], &g[1], &g[2]);
    // Average cost over the newly timed frames, then charged to all new ones: two timed at
    // 3,000,000 ns together give 0.0015 s each, so three new ones add 0.0045 s. With none timed,
    // the former average stands.
    if (g[1] > d.prev_fg[1]) d.fg_avg_cost_s = double(g[2] - d.prev_fg[2]) * 1e-9 / double(g[1] - d.prev_fg[1]);
    if (g[0] >= d.prev_fg[0]) d.fg_extra_s += double(g[0] - d.prev_fg[0]) * d.fg_avg_cost_s;
    std::memcpy(d.prev_fg, g, sizeof g);
    double extra = 0;
    // An interval without a finished frame has nothing to charge the extra cost to, so it is
    // carried to the next sample that has one. A held sample drops it.
    if (held || frames <= 0) {
        if (held) d.fg_extra_s = 0;
    } else {
        extra = d.fg_extra_s;
        d.fg_extra_s = 0;
    }
    // Read before the sample is fed, because the controller moves its own level.
    const int before = d.rt.level;
    const DynrtSample s{period, interval, frames, cost_s + extra, stall_s, held ? 1 : 0, extra};
    *level = dynrt_sample(&d.rt, now_s, &s);
    if (*level < before) gl_renderer_frame_gen_hold(0, 0.25);
    else if (d.rt.consecutive_over > 0 && d.rt.load_without_fg >= 1 - d.rt.params.budget_headroom)
        gl_renderer_frame_gen_hold(1, 0.1);
    // A new window has closed. The averages cover its frames only and are needed without a trace
    // too, for the status report. The GPU sum has its own divisor, as not every frame need be
    // GPU-timed.
    if (d.rt.windows != d.last_logged_window) {
        d.last_logged_window = d.rt.windows;
        const double cpu = d.cpu_frames ? d.cpu_ms_acc / double(d.cpu_frames) : 0;
        const double gpu = d.gpu_frames ? d.gpu_ms_acc / double(d.gpu_frames) : 0;
        d.cpu_ms_acc = d.gpu_ms_acc = 0;
        d.cpu_frames = d.gpu_frames = 0;
        d.last_cpu_ms = cpu, d.last_gpu_ms = gpu;
        if (d.trace) {
            if (!d.rt_header_written)
                std::fprintf(d.trace, "# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n");
            d.rt_header_written = 1;
            // The decision column is filled only if the controller decided at this very time
            // stamp; otherwise it stays empty, so an old reason is not repeated on each row.
            std::fprintf(d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now_s - d.trace_start_s, d.rt.level,
                         d.rt.load, d.rt.bp_share, d.rt.guest_hz, cpu, gpu, d.rt.guest_bound,
                         d.rt.last_decision == now_s ? d.rt.last_reason : "");
            std::fflush(d.trace);
        }
    }
}

}  // namespace

// Runs once per VBlank, in a fixed order: measure the interval, move the baselines on, find a
// reason to hold, swap controllers if the rendering thread changed, feed the active one and apply
// its level.
void dynres_vblank_sample() {
    HostDynres& d = g_dynres;
    const uint64_t now = host_sdl_perf_counter();
    const double freq = double(host_sdl_perf_frequency());
    // Idle, render-pass, present and swap ticks, measured presents, swaps.
    GlHostLedger gl{};
    gl_renderer_host_ledger(&gl);
    const uint64_t ledger[6] = {gl.idle, gl.render_pass, gl.present_work, gl.swap, gl.measured_presents, gl.swaps};
    // Without an earlier reading the interval would reach back to the counter's origin, so the
    // first call after a setup only records baselines.
    if (d.last_counter == 0) {
        d.last_counter = now;
        std::memcpy(d.prev_ledger, ledger, sizeof ledger);
        d.prev_pacer_wait = d.pacer_wait_ticks;
        return;
    }
    const double interval = double(now - d.last_counter) / freq;
    const double now_s = double(now) / freq;
    const double period = g_frame_period_ms / 1000.0;
    // Valid only until prev_ledger is overwritten below, so every share of the interval is taken
    // before that.
    auto delta = [&](int i) { return double(ledger[i] - d.prev_ledger[i]) / freq; };
    const double pass = delta(1);
    const uint64_t pairs = ledger[4] - d.prev_ledger[4];
    // Leaves the cost of one present in the load and takes out the rest: three presents of 6 ms in
    // total give 2 * 6 / 3 = 4 ms to subtract.
    const double extra_pairs = pairs >= 2 ? double(pairs - 1) * delta(2) / double(pairs) : 0;
    // On a late frame with no render-pass work, the swap counts as load.
    const double swap = pass <= 0 && interval > d.load.params.late_factor * period ? 0 : delta(3);
    const double pacer = double(d.pacer_wait_ticks - d.prev_pacer_wait) / freq;
    const double interp_wait = delta(0);
    const double level_change = double(d.level_change_ticks) / freq;
    d.last_counter = now;
    std::memcpy(d.prev_ledger, ledger, sizeof ledger);
    d.prev_pacer_wait = d.pacer_wait_ticks;
    d.level_change_ticks = 0;

    // The step ran at the end of an earlier sample or was forced since, after that sample read the
    // clock, so its cost lies in the interval just measured. The row leaves the load, late and
    // rate columns empty.
    if (d.step_pending) {
        d.step_pending = 0;
        d.last_interval_ms = interval * 1000;
        if (d.trace)
            std::fprintf(d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now_s - d.trace_start_s,
                         d.step_to, d.step_from, d.step_to, d.step_ms, d.last_interval_ms);
    }

    // hold is a time in seconds during which the controller should wait; held marks this one
    // sample as unfit. Later checks overwrite earlier ones, so a game entry during a movie is
    // reported as the movie and holds for 1 s, not 5. Lasting conditions ask again at each VBlank.
    const char* reason = nullptr;
    double hold = 0;
    bool held = false;
    const bool started = fntrace_is_game_started() != 0;
    if (!started) {
        reason = "boot", held = true;
    } else if (!d.game_started_seen) {
        reason = "game entry", hold = 5.0;
    }
    d.game_started_seen = started ? 1 : 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.is_24bit || info.blanked) reason = "FMV or no display", hold = 1.0, held = true;
    else if (s_presentation_fast_forward) reason = "fast-forward", hold = 1.0, held = true;
    if (mdec_recently_active(2)) reason = "FMV or no display", hold = 1.0, held = true;
    if (autocompile_busy()) reason = "overlay compile", hold = 1.0, held = true;
    if (psx_netplay_is_resimulating()) reason = "resim", hold = 1.0, held = true;
    int ww = 0, wh = 0;
    if (sdl_window) host_sdl_window_size_in_pixels(sdl_window, &ww, &wh);
    if (ww != d.window_w || wh != d.window_h) {
        // The first size seen is only recorded: going from 0 to 1280 holds nothing, from 1280 to
        // 1920 holds for 1 s.
        if (d.window_w != 0) reason = "window resize", hold = 1.0;
        d.window_w = ww, d.window_h = wh;
    }
    bool cap_half = !held && hold > 0 && same(reason, "game entry");
    // Consumed once. The load always gives the reason but only lengthens the hold: 2 s pending
    // replaces the 1 s of a resize, yet leaves the 5 s of a game entry alone.
    if (d.pending_load_hold > 0) {
        const double pending = d.pending_load_hold;
        d.pending_load_hold = 0;
        reason = "savestate load";
        if (pending > hold) {
            hold = pending;
            cap_half = !held;
        }
    }

    // The controller taking over starts from the scale in use, not from the ceiling. Its
    // parameters and forced level are copied out first, because init writes to the struct that
    // holds them.
    const int active = gl_renderer_render_thread_active() ? 1 : 0;
    if (active != d.rt_active_seen) {
        d.rt_active_seen = uint8_t(active);
        gl_renderer_render_thread_measure(active);
        GlDynresStats st{};
        gl_renderer_dynres_stats(&st);
        const int32_t stats[2] = {st.scale, st.ceiling};
        if (active) {
            const DynrtParams p = d.rt.params;
            const int forced = d.rt.forced;
            dynrt_init(&d.rt, &p, d.floor, d.ceiling, stats[0]);
            if (forced) dynrt_force(&d.rt, forced);
            // Fresh baselines, so that costs and waits from before the switch do not land in the
            // first sample.
            gl_renderer_render_thread_costs(d.prev_rt_costs);
            d.prev_bp_ns = render_thread_wait_ns();
        } else {
            const DynresParams p = d.load.params;
            const int forced = d.load.forced;
            dynres_init(&d.load, &p, d.floor, d.ceiling, stats[0]);
            if (forced) dynres_force(&d.load, forced);
        }
        if (!reason) reason = active ? "render thread started" : "render thread stopped";
        if (hold < 1.0) hold = 1.0;
    }

    int level;
    if (active) {
        sample_render_thread(now_s, period, interval, reason, hold, held, cap_half, &level);
    } else {
        // What remains is the thread's own work: an interval of 16.7 ms with 9 ms of pacing and 1
        // ms of swap leaves 6.7 ms busy.
        const double busy = interval - pacer - interp_wait - swap - pass - extra_pairs - level_change;
        if (hold > 0) dynres_hold(&d.load, now_s, hold);
        if (reason) d.last_reason = reason;
        else if (now_s >= d.load.hold_until) d.last_reason = "";
        const DynresSample s{period, interval, busy, held ? 1 : 0};
        level = dynres_sample(&d.load, now_s, &s);
        if (d.load.windows != d.last_logged_window) {
            d.last_logged_window = d.load.windows;
            if (d.trace) {
                std::fprintf(d.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now_s - d.trace_start_s, d.load.level, d.load.load,
                             d.load.late, d.load.vblank_hz, d.load.last_decision == now_s ? d.load.last_reason : "");
                std::fflush(d.trace);
            }
        }
    }
    // Comes last, so the time a step takes falls into the next interval, where level_change_ticks
    // accounts for it.
    dynres_apply_level(level);
}
