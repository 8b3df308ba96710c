/*
 * Turns the host's running counters into reports: printed rate lines, a benchmark window, the
 * window title and on-screen readout, a start-up receipt file, and two rings of past samples. The
 * VBlank frame body calls the tick functions once per frame; their first call reads the
 * environment, and later calls return early while their report is off or not yet due. The rate
 * reports share one scheme: keep a baseline of growing totals, print the difference over the
 * elapsed time, then move the baseline. Guest time in g_runtime_perf depends on
 * RuntimePerfFrameScope stamping the end of the previous frame body.
 */
#include "host/frame_diag.h"

#include "diag/signal_format.h"

#include <pthread.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "audio/host_audio.h"
#include "gpu_gl/gl_renderer.h"
#include "host/dynres_host.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/menu/osd.h"
#include "host/present_cadence.h"
#include "host/present_settings.h"
#include "host/video_config.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_dynres.h"
#include "exec/dirty_ram_exec.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_overlay.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_diag.h"
#include "psx_savestate.h"
#include "render_thread/rt_ring.h"
#include "spu/audio_trace.h"
#include "psx_video_telemetry.h"

// The totals in here grow for the whole run and are not cleared by a report; readers subtract a
// snapshot. pace_frame adds to pacer while enabled is set.
RuntimePerf g_runtime_perf{};
// -1 means the environment has not been read yet; fps_readout_tick settles it to 0 or 1.
int s_fps_telemetry_enabled = -1;
// Names the current run for the receipt: a load request counts only when it was recorded under the
// same value.
uint64_t g_openxr_ready_execution_generation = 0;

namespace {

// Start-up receipt. OpenXR is not part of these programs, so only failure
// receipts (an invalid or failed PSX_LOAD_SLOT) can be written.
struct Receipt {
    // initialized is set at the first tick even when the path is refused, so the environment is
    // read once. requested means a path was accepted, and published ends the work for good.
    bool initialized = false, requested = false, published = false;
    std::string path;
    uint64_t execution = 0;
    uint64_t seen_request = 0;
    // done starts true because no load is outstanding by default. A failure is wants_load with
    // done set and ok clear.
    bool wants_load = false, done = true, ok = false;
    int slot = -1;
    const char* error = nullptr;
    // Zero means no failed write is waiting to be tried again.
    uint32_t retry_at_ms = 0;
} s_receipt;

// A one-place mailbox: a newer request overwrites the last, and generation 0 means none was made.
// error is kept as a bare pointer, so the text passed in has to outlive the receipt, as a string
// literal does.
struct LoadRequest {
    uint64_t generation = 0, execution = 0;
    int slot = -1;
    const char* error = nullptr;
} g_openxr_ready_load_request;

// Load transitions.
LoadTransition s_load_transitions[512];
// Counts transitions ever noted, not those held; an entry's place in the ring is its sequence
// number modulo 512.
uint64_t s_load_transition_total = 0;
// The flags as last recorded. They start false, so the first entry appears when one of them first
// becomes true.
bool s_prev_read = false, s_prev_load = false, s_prev_turbo = false;

// Stack profile.
uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;
// One point of the stack history; the ring holds 512 of them, written by stack_profile_sample and
// read back by stack_profile_json.
struct StackSample {
    uint32_t frame, kb;
} g_stack_prof[512];
uint32_t g_stack_prof_seq = 0;

// FPS readout.
uint64_t s_fps_last_time = 0, s_fps_last_frame = 0;
// The emulation thread's waits on the OpenGL renderer as they stood at the
// last readout: reading VRAM back for the guest, taking the context from
// the render thread, and the render thread being frames behind.
struct RendererWaits {
    uint64_t readback_ns = 0, borrow_ns = 0, behind_ns = 0;
};
// Baseline for the waits on the [FPS] line, moved together with the last time and frame so that
// the three cover the same span.
RendererWaits s_fps_last_waits;

// Gives running totals in nanoseconds. Waiting for the render thread to catch up and waiting for
// ring space are added into one figure, since both mean the renderer is behind.
RendererWaits renderer_waits() {
    RtStats rt{};
    rt_get_stats(&rt);
    return {gl_renderer_readback_wait_ns(), rt.borrow_wait_ns, rt.frames_ahead_wait_ns + rt.ring_space_wait_ns};
}
// The window's title without the readout. Empty means it has not been captured, which lets the
// next measuring start take it.
std::string s_fps_base_title;

// Looks at the first character alone: unset, empty, "0" and "01" are off, while any other start,
// even "no", is on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

}  // namespace

// Reads "start:end" in decimal, such as "120:600". The outputs are written only on success, so a
// caller's defaults survive a bad text; "600:120", "0:5" and "120:" are refused.
bool bench_window_parse(const char* text, uint64_t* start, uint64_t* end) {
    if (!text) return false;
    char* p = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good window look bad in the check below.
    errno = 0;
    const unsigned long long a = std::strtoull(text, &p, 10);
    if (p == text || *p != ':') return false;
    char* q = nullptr;
    const unsigned long long b = std::strtoull(p + 1, &q, 10);
    // q == p + 1 catches a missing number after the colon, and *q catches trailing text. The end
    // must lie past the start, so a window spans at least one frame.
    if (q == p + 1 || *q || errno || a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

// Clamps the interval to 250..600000 ms: "100" gives 250 and "900000" gives 600000. Text after the
// number, as in "5s", is refused and leaves *ms as it was.
bool perf_interval_parse(const char* text, uint32_t* ms) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (*end) return false;
    *ms = uint32_t(v < 250 ? 250 : v > 600000 ? 600000 : v);
    return true;
}

void openxr_ready_record_load_request(int slot, const char* error) {
    LoadRequest& r = g_openxr_ready_load_request;
    // Zero is kept for "no request", so a counter that wraps goes on to 1.
    if (++r.generation == 0) r.generation = 1;
    r.execution = g_openxr_ready_execution_generation;
    r.slot = slot;
    r.error = error;
}

// Sets itself up once, then follows the mailbox until a failure has been written. A refused or
// absent path leaves requested clear, which makes later calls return at once.
void openxr_ready_report_tick(uint64_t frame) {
    Receipt& r = s_receipt;
    if (!r.initialized) {
        r.initialized = true;
        const char* p = std::getenv("PSX_OPENXR_READY_FILE");
        if (!p || !*p) return;
        struct stat st;
        // The path has to be free: an existing file is never overwritten, and a stat error other
        // than "no such entry" is refused too, because it does not show that nothing is there.
        const int rc = ::stat(p, &st);
        if (rc == 0 || errno != ENOENT) {
            std::fprintf(stderr, "kestrune: refusing %s OpenXR readiness path '%s'\n",
                         rc == 0 ? "existing" : "unreadable", p);
            return;
        }
        r.path = p;
        r.requested = true;
        const char* slot = std::getenv("PSX_LOAD_SLOT");
        r.wants_load = slot && *slot;
        r.execution = g_openxr_ready_execution_generation;
        // With a slot asked for, the outcome stays open until a request arrives through the
        // mailbox.
        r.done = !r.wants_load;
        if (r.wants_load) {
            char* end = nullptr;
            const long n = std::strtol(slot, &end, 10);
            const bool valid = !*end && savestate_slot_valid(n);
            // An invalid slot such as "3x" takes the same mailbox as a failed load, so the code
            // below picks it up and writes the receipt in this same call.
            if (!valid) openxr_ready_record_load_request(-1, "state_load_request_invalid");
        }
    }
    if (!r.requested || r.published) return;
    const LoadRequest& q = g_openxr_ready_load_request;
    // A new execution generation drops the outcome of the one before and waits for its load
    // afresh.
    if (r.execution != g_openxr_ready_execution_generation) {
        r.execution = g_openxr_ready_execution_generation;
        r.done = !r.wants_load, r.ok = false, r.error = nullptr;
    }
    // Takes a request once, and only from the current execution. A request without an error leaves
    // done clear, so nothing is written for it; one with an error counts as finished and failed.
    if (q.generation && q.generation != r.seen_request && q.execution == r.execution) {
        r.seen_request = q.generation;
        r.slot = q.slot, r.error = q.error, r.done = q.error != nullptr, r.ok = false;
    }
    const uint32_t now = host_sdl_ticks_ms();
    if (r.retry_at_ms && now < r.retry_at_ms) return;
    // Without OpenXR no session ever runs: only a failed load is reported.
    const bool failed = r.wants_load && r.done && !r.ok;
    if (!failed) return;
    char text[2048];
    std::snprintf(text, sizeof text,
                  "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":%llu,"
                  "\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,"
                  "\"failures\":%llu},\"savestate\":{%s}}\n",
                  0, r.error ? r.error : "state_load_failed", static_cast<unsigned long long>(frame), 0ull, 0ull, 0u,
                  0u, 0ull, 0ull, 0ull, "");
    std::string error;
    if (psx::atomic_write_file(r.path, text, &error)) {
        r.published = true;
    } else {
        std::fprintf(stderr, "kestrune: cannot publish OpenXR startup receipt '%s': %s\n", r.path.c_str(),
                     error.c_str());
        // A failed write leaves published clear, and the next attempt waits a second instead of
        // repeating the write and its message at each frame.
        r.retry_at_ms = now + 1000;
    }
}

// Prints a line each PSX_FRAME_REPORT_MS. interval is -1 before the variable is read and 0 when
// off, which covers an unset variable, text that is not a number, and values below 1.
void frame_report_tick(uint64_t frame) {
    static int interval = -1;
    static uint32_t last_tick = 0;
    static uint64_t start_counter = 0, last_counter = 0, start_frame = 0, last_frame = 0, last_wait = 0;
    static RtStats last_rt{};
    static uint64_t last_gen = 0, last_real = 0;
    if (interval < 0) {
        const char* v = std::getenv("PSX_FRAME_REPORT_MS");
        interval = v ? std::atoi(v) : 0;
        if (interval < 1) interval = 0;
        last_tick = host_sdl_ticks_ms();
        // The start values stay put for the run and serve the average; the last values move with
        // each report.
        start_counter = last_counter = host_sdl_perf_counter();
        start_frame = last_frame = frame;
        if (interval) std::printf("kestrune: frame report every %d ms\n", interval);
        rt_get_stats(&last_rt);
        gl_renderer_frame_gen_counts(&last_gen, &last_real);
    }
    if (!interval) return;
    const uint32_t now_tick = host_sdl_ticks_ms();
    // Unsigned subtraction keeps the elapsed time right when the 32-bit millisecond counter wraps.
    if (now_tick - last_tick < uint32_t(interval)) return;
    const uint64_t now = host_sdl_perf_counter();
    const double freq = double(host_sdl_perf_frequency());
    const double dt = double(now - last_counter) / freq;
    const double all = double(now - start_counter) / freq;
    const double fps = dt > 0 ? double(frame - last_frame) / dt : 0;
    const double avg = all > 0 ? double(frame - start_frame) / all : 0;
    const double wait = double(g_frame_report_wait_ticks - last_wait) / freq;
    // The emulation thread's waits on the render thread: frames ahead, ring
    // space and context borrows.
    RtStats rt{};
    rt_get_stats(&rt);
    const uint64_t rt_wait = (rt.frames_ahead_wait_ns - last_rt.frames_ahead_wait_ns) +
                             (rt.ring_space_wait_ns - last_rt.ring_space_wait_ns) +
                             (rt.borrow_wait_ns - last_rt.borrow_wait_ns);
    // The share of the time the emulation thread was not waiting. Over 1 s with 0.25 s in the
    // pacer and 150 ms on the render thread this gives 60%. The pacer's wait comes from
    // performance counter ticks and the renderer's from nanoseconds, so both are brought to
    // seconds first.
    const double busy = dt > 0 ? (1.0 - (double(rt_wait) * 1e-9 + wait) / dt) * 100.0 : 0;
    const double render_busy =
        dt > 0 && rt.running ? double(rt.busy_ns - last_rt.busy_ns) * 100.0 * 1e-9 / dt : 0.0;
    GlDynresStats dyn{};
    gl_renderer_dynres_stats(&dyn);
    uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    const double gen_fps = dt > 0 ? double(gen - last_gen) / dt : 0, real_fps = dt > 0 ? double(real - last_real) / dt : 0;
    std::printf("kestrune: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                static_cast<unsigned long long>(frame), static_cast<unsigned long long>(all * 1000), fps, avg, busy,
                render_busy, dyn.scale, g_dynres.rt.load, gen_fps, real_fps);
    // Redirected output is usually buffered in blocks; the flush lets a reader of the log see the
    // line at once.
    std::fflush(stdout);
    last_tick = now_tick, last_counter = now, last_frame = frame, last_wait = g_frame_report_wait_ticks;
    last_rt = rt, last_gen = gen, last_real = real;
}

// Gathers the overlay counters in one struct so that two calls can be subtracted. Not every field
// is a total: the first divergence, the longest and last load times and the last dispatch delta
// are printed as they stand.
OverlayFigures overlay_figures() {
    OverlayFigures o{};
    int32_t ndlls = 0;
    overlay_loader_get_counters(&ndlls, &o.invalidations, &o.unregistered, &o.native, &o.interp, &o.stale, nullptr,
                                nullptr, nullptr, nullptr, &o.revalidations);
    o.loads = uint32_t(ndlls);
    overlay_loader_get_shadow_summary(&o.shadow_calls, &o.divergences, &o.first_divergence);
    overlay_loader_get_load_timing(&o.load_total_us, &o.load_max_us, &o.load_last_us);
    int32_t enabled = 0;
    overlay_autocapture_get_status(&enabled, &o.triggers, &o.last_dispatch_delta);
    o.captures = overlay_capture_count();
    return o;
}

void runtime_perf_diag_frame(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.initialized) {
        p.initialized = 1;
        // Set before the variable is parsed: the parser writes nothing on failure, so a bad value
        // keeps these five seconds.
        p.interval_ms = 5000;
        p.freq = host_sdl_perf_frequency();
        p.enabled = env_on("PSX_RUNTIME_PERF_DIAG");
        if (!p.enabled) return;
        if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS"); v && !perf_interval_parse(v, &p.interval_ms))
            std::fprintf(stderr, "kestrune: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
        if (const char* v = std::getenv("PSX_BENCH_WINDOW")) {
            if (bench_window_parse(v, &p.bench_start, &p.bench_end))
                p.bench_on = 1;
            else
                std::fprintf(stderr,
                             "kestrune: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                             "start)\n",
                             v);
        }
        std::printf("kestrune: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
        if (p.bench_on)
            std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                        static_cast<unsigned long long>(p.bench_end));
        std::printf("\n");
    }
    if (!p.enabled) return;
    const uint64_t now = host_sdl_perf_counter();
    // Time from the end of the last frame body to this point counts as the guest's work. At the
    // first frame there is no end stamp yet, so nothing is added.
    if (p.frame_end && p.frame_end <= now) p.guest_work += now - p.frame_end;
    auto ms = [&](uint64_t ticks) { return double(ticks) * 1000.0 / double(p.freq); };
    // The window opens and closes on exact frame numbers. This block stands above the cadence
    // line's early returns, so its edges do not depend on when that line is due.
    if (p.bench_on && !p.bench_started && frame == p.bench_start) {
        p.bench_started = 1;
        p.snap_counter = now, p.snap_frame = frame, p.snap_guest_work = p.guest_work, p.snap_pacer = p.pacer;
        p.snap_autocapture = p.autocapture, p.snap_provider_poll = p.provider_poll;
        p.snap_dirty_insns = g_dirty_ram_insns_run, p.snap_dirty_dispatches = g_dirty_window_dispatches;
        overlay_loader_take_hot_native(nullptr, nullptr);
        p.snap_overlay = overlay_figures();
    } else if (p.bench_started && !p.bench_done && frame == p.bench_end) {
        p.bench_done = 1;
        // The figures are differences against the opening snapshot: a window of 100:400 reports
        // 300 frames.
        const OverlayFigures o = overlay_figures(), &b = p.snap_overlay;
        std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                    "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                    "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                    "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                    "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                    static_cast<unsigned long long>(p.bench_start), static_cast<unsigned long long>(p.bench_end),
                    static_cast<unsigned long long>(frame - p.snap_frame), ms(now - p.snap_counter),
                    ms(p.guest_work - p.snap_guest_work), ms(p.pacer - p.snap_pacer),
                    ms(p.autocapture - p.snap_autocapture), ms(p.provider_poll - p.snap_provider_poll),
                    static_cast<unsigned long long>(g_dirty_ram_insns_run - p.snap_dirty_insns),
                    static_cast<unsigned long long>(g_dirty_window_dispatches - p.snap_dirty_dispatches),
                    static_cast<unsigned long long>(o.native - b.native), static_cast<unsigned long long>(o.interp - b.interp),
                    o.loads - b.loads, o.invalidations - b.invalidations, o.unregistered - b.unregistered,
                    static_cast<unsigned long long>(o.stale - b.stale), o.revalidations - b.revalidations,
                    uint32_t(o.triggers - b.triggers), int(o.captures - b.captures),
                    static_cast<unsigned long long>(o.last_dispatch_delta));
    }
    // Cadence line.
    static uint64_t base_counter = 0, base_frame = 0, base_guest = 0, base_pacer = 0, base_auto = 0, base_poll = 0,
                    base_dirty = 0, base_dispatch = 0, base_under = 0, base_over = 0, base_spu = 0;
    // Upload totals in the order the line prints them: calls, rectangles, pixels, then three times
    // in performance counter ticks.
    static uint64_t base_up[6] = {};
    static OverlayFigures base_ov{};
    uint64_t up[6] = {};
    gl_renderer_runtime_diag(up);
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int32_t legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
    // Moves the baselines together, so the rates on the next line share one time span. A new rate
    // on that line needs its base moved here too.
    auto rebase = [&] {
        base_counter = now, base_frame = frame, base_guest = p.guest_work, base_pacer = p.pacer;
        base_auto = p.autocapture, base_poll = p.provider_poll, base_dirty = g_dirty_ram_insns_run;
        base_dispatch = g_dirty_window_dispatches, base_under = under, base_over = over;
        base_spu = audio_trace_tap_total(0);
        base_ov = overlay_figures();
        std::copy(up, up + 6, base_up);
    };
    // The first enabled frame has nothing to compare with; it sets the baselines and prints
    // nothing.
    if (!base_counter) {
        rebase();
        return;
    }
    if (ms(now - base_counter) < p.interval_ms) return;
    const double secs = double(now - base_counter) / double(p.freq);
    const OverlayFigures o = overlay_figures();
    uint32_t hot_owner = 0;
    uint64_t hot_count = 0;
    overlay_loader_take_hot_native(&hot_owner, &hot_count);
    // Counts are divided by the elapsed seconds for the rates, so 300 frames over 5 s show as
    // guest=60.00 Hz; figures with a plus sign and no "/s" are plain differences since the last
    // line.
    std::printf("kestrune: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
                "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
                "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                double(frame - base_frame) / secs, double(audio_trace_tap_total(0) - base_spu) / secs, fill, static_cast<unsigned long long>(under - base_under),
                static_cast<unsigned long long>(over - base_over), corr, double(up[0] - base_up[0]) / secs,
                double(up[1] - base_up[1]) / secs, double(up[2] - base_up[2]) / 1e6 / secs,
                ms(up[3] - base_up[3]) / secs, ms(up[4] - base_up[4]) / secs, ms(up[5] - base_up[5]) / secs,
                ms(p.guest_work - base_guest) / secs, ms(p.pacer - base_pacer) / secs,
                ms(p.autocapture - base_auto) / secs, ms(p.provider_poll - base_poll) / secs,
                double(g_dirty_ram_insns_run - base_dirty) / secs, double(g_dirty_window_dispatches - base_dispatch) / secs,
                static_cast<unsigned long long>(o.native - base_ov.native),
                static_cast<unsigned long long>(o.interp - base_ov.interp), hot_owner,
                static_cast<unsigned long long>(hot_count),
                static_cast<unsigned long long>(o.shadow_calls - base_ov.shadow_calls),
                static_cast<unsigned long long>(o.divergences - base_ov.divergences), o.first_divergence,
                o.loads - base_ov.loads, o.revalidations - base_ov.revalidations,
                double(o.load_total_us - base_ov.load_total_us) / 1000.0, double(o.load_max_us) / 1000.0,
                double(o.load_last_us) / 1000.0, uint32_t(o.triggers - base_ov.triggers),
                int(o.captures - base_ov.captures), static_cast<unsigned long long>(o.last_dispatch_delta));
    rebase();
}

// The frame body holds this as a local, so the stamp is taken on its early returns as well.
// Without it, the next frame would count from an older stamp and take host work for the guest's.
RuntimePerfFrameScope::~RuntimePerfFrameScope() {
    if (g_runtime_perf.enabled) g_runtime_perf.frame_end = host_sdl_perf_counter();
}

namespace {

// The on-screen display: the frame-rate readout (and the title's), the
// volume gauge and the notices, drawn by either renderer from the same
// images at the same places.
const PsxPictureWay kReadoutWays[] = {
    {"env", "PSX_FPS_TELEMETRY", "1"},
    {"key", "F", ""},
};
PsxPictureSetting s_readout{"fps_readout", "Frame-rate readout", kReadoutWays, 2};
const PsxPictureWay kGaugeWays[] = {
    {"key", "KP_Subtract", "brief"},
};
PsxPictureSetting s_gauge{"volume_gauge", "Volume gauge", kGaugeWays, 1};
PsxPictureSetting s_notices{"notices", "On-screen notices", nullptr, 0, nullptr, nullptr, nullptr,
                            "the program's own messages, not a choice: drawn from the same text image at the same "
                            "place as the frame-rate readout (its rows), for 6 s from the start, before a test's "
                            "picture has settled"};
// Registers the three settings during static initialisation. The chain stops at the first
// registration that returns false, and the constant exists just to run it.
[[maybe_unused]] const bool s_readout_listed = psx_picture_setting_register(&s_readout) &&
                                               psx_picture_setting_register(&s_gauge) &&
                                               psx_picture_setting_register(&s_notices);

}  // namespace

void fps_readout_toggle() {
    // Settles the flag from the environment before it is flipped; frame 0 makes the tick return
    // before measuring. Straight from -1 the negation would give 0, and the first press would not
    // turn the readout on.
    fps_readout_tick(0);
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    fps_readout_reset();
}

// Puts the plain title back and forgets the baseline, so an enabled readout starts a fresh
// measurement at its next tick.
void fps_readout_reset() {
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    if (sdl_window && !s_fps_base_title.empty()) host_sdl_set_window_title(sdl_window, s_fps_base_title.c_str());
    s_fps_base_title.clear();
    if (!s_fps_telemetry_enabled) host_osd_set_status(nullptr);
}

void fps_readout_tick(uint64_t frame) {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    if (!s_fps_telemetry_enabled || frame == 0) return;
    const uint64_t now = host_sdl_perf_counter();
    if (!s_fps_last_time) {
        s_fps_last_time = now;
        s_fps_last_frame = frame;
        s_fps_last_waits = renderer_waits();
        // Captured before the readout first writes to the title, and only while empty, so the
        // figures are never taken for part of the name.
        if (sdl_window && s_fps_base_title.empty()) s_fps_base_title = host_sdl_window_title(sdl_window);
        return;
    }
    const double secs = double(now - s_fps_last_time) / double(host_sdl_perf_frequency());
    if (secs < 1.0) return;
    const double game = double(frame - s_fps_last_frame) / secs;
    // Speed is measured against the guest's nominal rate: 120 fps is 2.40x with PAL timing and
    // about 2.00x with NTSC.
    const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // The display rate shows only while interpolation paces the window.
    const double display = g_frame_interpolation && g_gl_active
                               ? (g_frame_interpolation_fps > 0 ? double(g_frame_interpolation_fps) : g_host_refresh_hz)
                               : 0.0;
    if (sdl_window && !g_headless) {
        // The host's own presents over the last second: rate, hitches, worst gap.
        PsxVideoCadence present{};
        psx_video_telemetry_cadence(1000, 0, &present);
        char title[256];
        int n = display > 0 ? std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                                            s_fps_base_title.c_str(), game, speed, display)
                            : std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(),
                                            game, speed);
        // snprintf returns the length it wanted, which may exceed the buffer. The present figures
        // are appended only when the first part fitted, or title + n would point past the end.
        if (n >= 0 && size_t(n) < sizeof title)
            std::snprintf(title + n, sizeof title - size_t(n), " [Present %.1f fps, %u hitch, max %u ms]", present.fps,
                          present.hitches, unsigned(present.max_us / 1000));
        host_sdl_set_window_title(sdl_window, title);
    }
    if (!g_headless) {
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        host_osd_set_status(status);
    }
    // The pictures that reached the window beside the guest's frames: with a
    // slow rasteriser these fall behind while the guest keeps its pace.
    PsxVideoCadence shown{};
    // Without a window the struct stays zeroed, and the line below shows 0.0 presented.
    if (!g_headless) psx_video_telemetry_cadence(1000, 0, &shown);
    // Beside them, the emulation thread's milliseconds per second waiting on
    // the renderer: only a guest read of VRAM has to wait for the picture.
    const RendererWaits w = renderer_waits();
    // Nanoseconds to milliseconds, then per second: 30,000,000 ns over 2 s is 15 ms/s.
    const auto per_second = [&](uint64_t a, uint64_t b) { return double(a - b) / 1e6 / secs; };
    std::fprintf(stderr,
                 "[FPS] game: %.1f fps (%.2fx) | frames: %llu | presented: %.1f fps | renderer waits (ms/s): "
                 "read-back %.1f, borrow %.1f, behind %.1f\n",
                 game, speed, static_cast<unsigned long long>(frame), shown.fps,
                 per_second(w.readback_ns, s_fps_last_waits.readback_ns),
                 per_second(w.borrow_ns, s_fps_last_waits.borrow_ns), per_second(w.behind_ns, s_fps_last_waits.behind_ns));
    s_fps_last_time = now;
    s_fps_last_frame = frame;
    s_fps_last_waits = w;
}

// Takes the address of a caller's local as the current stack depth, so locals must point into the
// calling thread's stack. The base is looked up once and kept, so later calls have to come from
// the same thread.
void stack_profile_sample(uint64_t frame, const void* locals) {
    static uintptr_t base = 0;
    if (!base) {
        pthread_attr_t attr;
        void* addr = nullptr;
        size_t size = 0;
        // If the lookup fails, base stays zero: the usage reads as 0 KB and the next call tries
        // again.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        base = uintptr_t(addr) + size;  // stacks grow down from here
    }
    const intptr_t used = intptr_t(base) - intptr_t(reinterpret_cast<uintptr_t>(locals));
    g_stack_frame_now = uint32_t(frame);
    g_stack_used_now_kb = used > 0 ? uint32_t(used / 1024) : 0;
    if (g_stack_used_now_kb > g_stack_used_max_kb) g_stack_used_max_kb = g_stack_used_now_kb;
    // One sample per 128 frames in 512 places covers the last 65536 frames, about 18 minutes at 60
    // fps. The maximum above is updated at each call, so it also catches peaks between samples.
    if (frame % 128 == 0) g_stack_prof[g_stack_prof_seq++ % 512] = {uint32_t(frame), g_stack_used_now_kb};
}

int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint32_t count = g_stack_prof_seq < 512 ? g_stack_prof_seq : 512;
    int n = psx_sig_format(buf, size_t(size), "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, 128u, count);
    // Writes the oldest sample first and stops when fewer than 48 bytes remain. An entry takes at
    // most 33 characters, which leaves room for the closing brackets.
    for (uint32_t i = 0; i < count && n >= 0 && size - n >= 48; ++i) {
        // After 600 samples the oldest one held is number 88, so reading starts at place 88 and
        // wraps round to 87.
        const StackSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % 512];
        n += psx_sig_format(buf + n, size_t(size - n), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    if (n >= 0 && n < size) n += psx_sig_format(buf + n, size_t(size - n), "]}");
    return n;
}

// Adds an entry only when one of the three flags changes; a change in run alone records nothing.
// run is capped to fit 16 bits, so 70000 is stored as 65535.
void load_transition_note(uint64_t frame, bool cd_read, bool loading, bool turbo, int run) {
    if (cd_read == s_prev_read && loading == s_prev_load && turbo == s_prev_turbo) return;
    s_load_transitions[s_load_transition_total++ % 512] = {uint32_t(frame), host_sdl_ticks_ms(),
                                                           uint16_t(run > 0xFFFF ? 0xFFFF : run), uint8_t(cd_read),
                                                           uint8_t(loading), uint8_t(turbo)};
    s_prev_read = cd_read, s_prev_load = loading, s_prev_turbo = turbo;
}

uint64_t load_transition_total() { return s_load_transition_total; }

// seq is the absolute number of a transition. With 600 noted, 88 to 599 can still be read; older
// or future numbers give 0 and leave *out untouched.
int load_transition_get(uint64_t seq, LoadTransition* out) {
    if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > 512) return 0;
    *out = s_load_transitions[seq % 512];
    return 1;
}
