/*
 * Decides whether the driver's vsync or the wall-clock pacer times the presents, and derives the
 * swap interval and pacer period from the panel's refresh. The decisions are functions over
 * PresentCadenceInputs alone; live_inputs() fills that struct from the globals, so the live
 * wrappers, the log and the JSON weigh the same facts. refresh_host_display_cadence() probes the
 * panel, stores its rate and the pacer period, then applies the new interval to the outputs. The
 * slow-present rule stands apart: slow_vsync_note() updates the state it is handed and reports an
 * action for its caller to carry out.
 */
#include "host/present_cadence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/present_resources.h"
#include "host/present_worker.h"
#include "host/sdl/sdl_host.h"
#include "host/video_config.h"
#include "psx_irq.h"
#include "spu/spu_shadow.h"
#include "psx_latency_ring.h"

// Zero means the refresh is unknown, which keeps both vsync decisions at "no".
double g_host_refresh_hz = 0, g_host_refresh_max_hz = 0;
int g_host_refresh_display_idx = -1;
// Zero means never probed, so a probe made at tick 0 is stored as 1.
uint32_t g_host_refresh_last_probe_ms = 0;
uint8_t g_present_vsync_disabled = 0, g_netplay_vsync_forced_off = 0;
double g_fast_forward_preference = 4.0;
uint8_t g_fast_forward_toggle_mode = 0;
FramePacer s_frame_pacer{};

bool present_vsync_owns_cadence_of(const PresentCadenceInputs& in) {
    // Only plain (1) and adaptive (-1) vsync can own the clock; variable refresh (2) leaves it to
    // the pacer.
    if (in.vsync_requested != 1 && in.vsync_requested != -1) return false;
    if (in.vsync_disabled || in.distrust_driver_vsync || in.pacer_period_ms <= 0 || in.frame_interpolation ||
        in.netplay)
        return false;
    if (in.host_refresh_hz <= 0 || in.guest_period_ms <= 0) return false;
    const double guest_hz = 1000.0 / in.guest_period_ms;
    // At a guest rate of 59.94 Hz the tolerance is about 1.2 Hz: a 60 Hz panel may own the
    // cadence, a 75 Hz one may not.
    return std::fabs(in.host_refresh_hz - guest_hz) <= guest_hz * 0.02;
}

int present_swap_interval_of(const PresentCadenceInputs& in) {
    if (in.netplay || in.frame_interpolation || in.vsync_disabled || in.distrust_driver_vsync) return 0;
    const double pacer_hz = in.pacer_period_ms > 0 ? 1000.0 / in.pacer_period_ms : 0;
    // Looser than owning the cadence: a 120 Hz panel still gets synchronized swaps while the pacer
    // keeps time. A panel slower than the pacer gets 0, because waiting for its refresh would hold
    // the game back: at 59.94 Hz pacing the limit is about 58.7 Hz, so a 50 Hz panel swaps
    // unsynchronized.
    if ((in.vsync_requested == 1 || in.vsync_requested == -1) && in.host_refresh_hz > 0 && pacer_hz > 0)
        return in.host_refresh_hz >= pacer_hz * 0.98 ? in.vsync_requested : 0;
    return 0;
}

double present_panel_period_ms(double panel_hz, double guest_period_ms) {
    if (panel_hz > 0 && guest_period_ms > 0) {
        const double guest_hz = 1000.0 / guest_period_ms;
        // For a 59.94 Hz guest on a 60 Hz panel this gives 16.667 ms instead of 16.683 ms, so the
        // guest runs slightly fast to stay in step with the panel.
        if (std::fabs(panel_hz - guest_hz) <= guest_hz * 0.02) return 1000.0 / panel_hz;
    }
    return guest_period_ms;
}

double fast_forward_multiplier_of(const char* env, double preference) {
    if (env && *env) {
        if (!std::strcmp(env, "max") || !std::strcmp(env, "MAX") || !std::strcmp(env, "0")) return -1;
        char* end = nullptr;
        const double v = std::strtod(env, &end);
        // The whole text must be a number from 1 to 16, so "2.26" gives 2.3, while "4x", "inf" or
        // "20" falls through to the preference.
        if (end != env && !*end && std::isfinite(v) && v >= 1 && v <= 16) return std::floor(v * 10 + 0.5) / 10;
    }
    if (!std::isfinite(preference)) return 4;
    // The preference is held to 1..5, a narrower range than the variable's.
    const double p = preference < 1 ? 1 : preference > 5 ? 5 : preference;
    return std::floor(p * 10 + 0.5) / 10;
}

SlowVsyncAction slow_vsync_note(SlowVsyncState* st, double present_ms) {
    if (present_ms > 250) {
        st->fast_streak = 0;
        // The count is not cleared by fast presents in between, so the three slow ones need not
        // follow each other. Once vsync is off, a slow present only restarts the fast streak.
        if (!st->disabled && ++st->slow > 2) {
            st->disabled = true;
            st->slow = 0;
            return SlowVsyncAction::Disable;
        }
        return SlowVsyncAction::None;
    }
    if (st->disabled && ++st->fast_streak >= st->needed) {
        st->disabled = false;
        st->fast_streak = 0;
        // The streak needed goes 300, 600, 1200 and so on, and stops growing at 19200.
        if (st->needed < 300 * 64) st->needed *= 2;
        return SlowVsyncAction::Enable;
    }
    return SlowVsyncAction::None;
}

namespace {

// On Linux the driver's vsync is trusted; PSX_TRUST_DRIVER_VSYNC=0 brings
// back the rule that keeps vsync off for a vendor's render-thread path.
bool distrust_driver_vsync() {
    // The variable is read on the first call and kept, so a later change has no effect during the
    // run.
    static int env = -1;
    if (env < 0) {
        const char* v = std::getenv("PSX_TRUST_DRIVER_VSYNC");
        env = (v && v[0] == '0') ? 1 : 0;
    }
    return env && g_gl_active && g_video_renderer == 1 && s_window_fullscreen.mode != 2 && gl_renderer_render_thread_active() &&
           gl_renderer_vendor_is_nvidia();
}

PresentCadenceInputs live_inputs() {
    // A window with no driver vsync (SDL's software renderer) is paced as
    // one whose vsync is off.
    const bool no_vsync = g_present_vsync_disabled != 0 || (!g_gl_active && g_present_without_vsync);
    // The values are matched to PresentCadenceInputs by position, so the order here must follow
    // the order of its fields.
    return {g_video_vsync, no_vsync, distrust_driver_vsync(), g_frame_period_ms,
            g_frame_interpolation != 0, g_netplay_vsync_forced_off != 0 || psx_netplay_active() != 0,
            g_host_refresh_hz, g_guest_frame_period_ms};
}

}  // namespace

int present_vsync_owns_cadence() { return present_vsync_owns_cadence_of(live_inputs()) ? 1 : 0; }
extern "C" int psx_present_vsync_owns_cadence() { return present_vsync_owns_cadence(); }
int present_effective_swap_interval() { return present_swap_interval_of(live_inputs()); }

void apply_present_cadence() {
    const int i = present_effective_swap_interval();
    if (g_gl_active) gl_renderer_set_swap_interval(i);
    if (sdl_renderer) {
        // The worker may be presenting through this renderer, so its present has to end before the
        // vsync setting changes.
        present_worker_join();
        host_sdl_renderer_set_vsync(sdl_renderer, i != 0);
    }
    latency_ring_set_present_mode(i);
}

void log_present_cadence() {
    // The first matching line wins, so the order of the tests matters: a definite reason for
    // pacing by the clock is named before the general lines about the panel's rate.
    const PresentCadenceInputs in = live_inputs();
    if (present_vsync_owns_cadence_of(in))
        std::printf("kestrune: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    else if (g_frame_period_ms <= 0)
        std::printf("kestrune: present cadence: uncapped (no pacer, no vsync)\n");
    else if (g_video_vsync == 0 || in.frame_interpolation || g_netplay_vsync_forced_off)
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    else if (!g_gl_active && g_present_without_vsync)
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame); no driver vsync (the picture reaches "
                    "the window through SDL's software renderer)\n",
                    g_frame_period_ms);
    else if (in.distrust_driver_vsync)
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n",
                    g_frame_period_ms, "PSX_TRUST_DRIVER_VSYNC=0, vendor render thread");
    else if (present_swap_interval_of(in) != 0)
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    else if (g_host_refresh_hz > 0)
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    else
        std::printf("kestrune: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    g_frame_period_ms);
}

// Probes the window's display at most once a second unless it has moved to another display or
// force_probe is set. force applies the result even when nothing changed.
void refresh_host_display_cadence(int force, int force_probe) {
    if (!sdl_window) return;
    uint32_t now = host_sdl_ticks_ms();
    const int display = host_sdl_window_display(sdl_window);
    // The test that the last probe is not later than now lets a wrapped tick counter cause a new
    // probe.
    if (!force_probe && g_host_refresh_last_probe_ms && g_host_refresh_last_probe_ms <= now &&
        display == g_host_refresh_display_idx && now - g_host_refresh_last_probe_ms < 1000)
        return;
    g_host_refresh_last_probe_ms = now ? now : 1;
    int mw = 0, mh = 0, hz = 0;
    double current = 0, highest = 0;
    if (host_sdl_display_mode(display, &mw, &mh, &hz)) {
        current = hz;
        highest = host_sdl_display_max_refresh_at(display, mw, mh);
        if (highest < current) highest = current;
    }
    // Each variable replaces the probed value even when the probe failed; text that is not a
    // positive number is ignored.
    if (const char* v = std::getenv("PSX_HOST_REFRESH_HZ"); v && std::atof(v) > 0) current = std::atof(v);
    if (const char* v = std::getenv("PSX_HOST_REFRESH_MAX_HZ"); v && std::atof(v) > 0) highest = std::atof(v);
    g_host_refresh_max_hz = highest > current ? highest : current;
    // Differences up to 0.05 Hz on the same display count as no change, which avoids applying and
    // logging the same cadence again.
    if (!force && display == g_host_refresh_display_idx && std::fabs(current - g_host_refresh_hz) <= 0.05) return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = current;
    g_frame_period_ms = present_panel_period_ms(current, g_guest_frame_period_ms);
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0;
    if (g_frame_period_ms != g_guest_frame_period_ms)
        std::printf("kestrune: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", current,
                    g_frame_period_ms);
    else if (current > 0)
        std::printf("kestrune: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", current,
                    guest_hz);
    else
        std::printf("kestrune: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
    // This comes last because the interval is worked out from the refresh and pacer period stored
    // above.
    apply_present_cadence();
}

double manual_fast_forward_multiplier() {
    return fast_forward_multiplier_of(std::getenv("PSX_FAST_FORWARD_SPEED"), g_fast_forward_preference);
}

// Writes the members without enclosing braces, for the caller to place inside an object. The
// result is the full length wanted, so a value of size or more means the text was cut short; a
// size of 0 or less writes nothing and only measures.
int psx_display_timing_json(char* buf, int size) {
    char swaps[2048] = "";
    gl_renderer_swap_timing_json(swaps, int(sizeof swaps));
    const bool pal = psx_video_timing_is_pal() != 0;
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    return std::snprintf(
        buf, size_t(size > 0 ? size : 0),
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
        "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
        "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
        "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal ? 1 : 0, pal ? 50.0 : 59.94, g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
        g_video_vsync, present_effective_swap_interval(), present_vsync_owns_cadence(), s_presentation_fast_forward,
        int(hq.enabled), int(hq.in_use), static_cast<unsigned long long>(hq.fallbacks), double(hq.correlation),
        double(hq.level_ratio), double(hq.gain), manual_fast_forward_multiplier(), int(g_fast_forward_toggle_mode),
        swaps);
}
