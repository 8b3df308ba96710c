// One render pass as a transaction: check that a pass may run, open the back
// end's capture, save the checkpoint, freeze guest time, run the mod's
// callback under the store and read guards and the watchdog, close the
// capture with commit or discard, restore, optionally verify, account.
//
// A refused device read or a watchdog overrun leaves guest code by a
// longjmp to the transaction's resume point, as the runtime's other guest
// escapes do: no frame between the callback and the guard may hold an
// object with a destructor, and this file keeps none live across setjmp.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dma/dma.h"
#include "exec/dirty_ram_exec.h"
#include "gpu/gpu_corrections.h"
#include "platform/host_clock.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_frame_trace.h"
#include "psx_gte_controls.h"
#include "psx_mmio.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "psx_ws.h"
#include "render_pass/rp_internal.h"

// Runs a mod's callback against the live guest and then puts the guest back as it was. All pass
// kinds go through render_transaction: -1 for an in-between frame, -2 for a local view, 0 and 1
// for the eyes. transaction_status is the gate in front of it, and the read guard and the watchdog
// leave the callback through abort_to_resume. Whatever the outcome, an opened capture is closed
// before the checkpoint is restored. Faults add up in g_stats and in the end disable passes for
// the session.
extern "C" int (*g_render_pass_mmio_read_allowed)(uint32_t phys, uint32_t size);

namespace rp {

RenderStereoStats g_stereo{};
uint64_t g_plan_serial = 0;
bool g_baseline_ready = false, g_capture_only = false, g_capture_pair = false;
RenderPassStats g_stats{};

namespace {

RenderPassAttempt s_attempt{};
// Set by a successful plan and cleared by the first pass the back end opens, so that only this
// pass begins a new generation.
bool s_open_generation = false;
uint32_t s_plan_frames = 2;
// Where the last pass left the guest. If serial, cycle and store count still match, the next pass
// can tell the back end that nothing has changed since.
struct Restored {
    bool valid;
    uint64_t plan, cycle, stores;
} s_restored{};
bool s_open = false;
// True only while the callback runs. Outside that span s_abort refers to no live resume point, and
// a longjmp to it would be undefined.
bool s_armed = false;
jmp_buf s_abort;
CPUState* s_running = nullptr;
bool s_local_scope = false;
bool s_device_fault = false;
CycleFreezeSave s_freeze{};
char s_detail[192];
uint64_t s_watchdog_limit = 0;

constexpr uint64_t kWatchdogDefault = 8000000;

// The installed back end, or an empty table that answers nothing.
const RenderPassBackend& be() {
    static const RenderPassBackend none{};
    const RenderPassBackend* b = render_pass_backend();
    return b ? *b : none;
}

// Disarms before the jump, so one setjmp is used at most once. When not armed it returns, and the
// caller has to cope with that.
void abort_to_resume() {
    if (!s_armed) return;
    s_armed = false;
    longjmp(s_abort, 1);
}

void watchdog_overrun(uint64_t) {
    ++g_stats.watchdog;
    // render_transaction reads this mark after the restore to name the fault, since the longjmp
    // carries no reason.
    g_stats.watchdog_mark = 1;
    if (g_stats.watchdog <= 4 && s_running)
        std::fprintf(stderr, "kestrune: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_running->pc, g_debug_current_func_addr, s_running->r[31], g_debug_last_store_pc);
    abort_to_resume();
}

void fail_early(const char* reason, uint32_t status) {
    g_trace_eye = -1;
    s_attempt.reason = reason;
    s_attempt.status = status;
    g_stats.last_failure = s_attempt;
}

void note_fault(const char* reason) {
    ++g_stats.aborted;
    if (g_stats.aborted <= 4)
        std::fprintf(stderr, "kestrune: render pass rolled back (%s%s%s)\n", reason,
                     s_detail[0] ? "; restored skipped exits: " : "", s_detail);
    // Clears the text once it is printed, so that a later fault does not repeat it.
    s_detail[0] = 0;
    // The three counters are added together: five leaks, two overruns and one device read reach 8.
    // Only render_pass_reset_session clears the disabled state.
    if (g_stats.vram_leaks + g_stats.watchdog + g_stats.device_reads >= 8 && !g_stats.disabled) {
        g_stats.disabled = 1;
        std::fprintf(stderr, "kestrune: render passes disabled for this session after %u faults\n", 8u);
    }
}

double average(double old, double sample) { return old > 0 ? 0.9 * old + 0.1 * sample : sample; }

// A missing end function counts as failure for eyes and local views, which need a finished
// capture, but not for an ordinary pass.
int backend_end(int kind, uint32_t alpha, int commit) {
    if (kind >= 0) return be().stereo_end ? be().stereo_end(unsigned(kind), commit) : 0;
    if (kind == -2) return be().local_view_end ? be().local_view_end(commit) : 0;
    if (be().pass_end) be().pass_end(alpha, commit);
    return 1;
}

uint64_t backend_leaks() { return be().leaks ? be().leaks() : 0; }

void fill_gl_diag() {
    if (be().begin_diag) be().begin_diag(&s_attempt.gl);
}

// Checks the raw bytes of a view before it is used. The values are read with memcpy because the
// mod's pointer need not be aligned.
bool valid_view(const uint8_t* v) {
    auto u32 = [&](int o) {
        uint32_t x;
        std::memcpy(&x, v + o, 4);
        return x;
    };
    auto i32 = [&](int o) { return int32_t(u32(o)); };
    // The last field read is the twelfth double, at 80 + 8 * 11 = 168, so the checks need 176
    // bytes.
    if (u32(0) < 176) return false;
    for (int i = 0; i < 9; ++i)
        if (i32(4 + 4 * i) < -4096 || i32(4 + 4 * i) > 4096) return false;
    for (int i = 0; i < 3; ++i)
        if (i32(40 + 4 * i) < -65536 || i32(40 + 4 * i) > 65536) return false;
    if (u32(52) > 1 || u32(56) > 65535) return false;
    if (u32(52) == 1 && (i32(60) <= 0 || i32(64) <= 0)) return false;
    if (u32(76) > 1) return false;
    if (u32(76) == 1) {
        for (int i = 0; i < 12; ++i) {
            double d;
            std::memcpy(&d, v + 80 + 8 * i, 8);
            const double lim = i < 9 ? 1.001 : 65536.0;
            // Written as a negated range test so that NaN is refused as well.
            if (!(d >= -lim && d <= lim)) return false;
        }
    }
    return true;
}

}  // namespace

// Maps a kind to the back end's type: both eyes give 1, -2 gives 2 and -1 gives 0.
int kind_type(int kind) { return kind >= 0 ? 1 : kind == -2 ? 2 : 0; }

uint64_t perf_ticks() { return uint64_t(psx_host_mono_ns()); }
double perf_ms(uint64_t ticks) { return double(ticks) / 1e6; }

}  // namespace rp

using namespace rp;


extern "C" uint64_t render_pass_watchdog_cycles(void) {
    if (!s_watchdog_limit) {
        s_watchdog_limit = kWatchdogDefault;
        if (const char* v = std::getenv("PSX_RENDER_PASS_WATCHDOG")) {
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            // The limit can only be lowered. Values from 1000 to 7999999 are taken, others leave
            // the default. The result is cached for the process, as 0 stands for not read yet.
            if (end != v && n >= 1000 && n <= 7999999) {
                s_watchdog_limit = uint64_t(n);
                std::fprintf(stderr, "kestrune: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                             (unsigned long long)n);
            }
        }
    }
    return s_watchdog_limit;
}

// Callers treat any nonzero result as a refusal, so RENDER_PASS_READY has to stay zero. The first
// matching reason is returned, and a disabled session hides the others.
extern "C" int transaction_status(int type) {
    if (g_stats.disabled) return RENDER_PASS_DISABLED;
    // Local views exist only during netplay. The other kinds run there only when netplay passes
    // are enabled.
    if (psx_netplay_active()) {
        if (type != 2 && !render_pass_netplay_enabled()) return RENDER_PASS_CONFLICT;
    } else if (type == 2) {
        return RENDER_PASS_CONFLICT;
    }
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || psx_rewind_is_open() || g_ls_mode ||
        g_ls_replay_active)
        return RENDER_PASS_CONFLICT;
    if (type == 2 && psx_netplay_local_view_shed()) return RENDER_PASS_SHED;
    if (!be().unavailable) return RENDER_PASS_NOT_SET_UP;
    if (const int r = be().unavailable(type)) return r;
    // Passes cannot nest: the checkpoint, the resume point and the freeze state each exist once.
    if (s_open || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active())
        return RENDER_PASS_BUSY;
    return RENDER_PASS_READY;
}

extern "C" int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    // With no pass open every read is allowed, so the hook can stay installed between passes.
    if (!s_open) return 1;
    // Each mask names an aligned block: 0x1F801DAA with the low ten bits cleared is 0x1F801C00 and
    // is refused. The address has to be physical already, since no segment bits are removed here.
    const bool refused = (address & ~0x1Fu) == 0x1F801040u || (address & ~0x7u) == 0x1F801800u ||
                         (address & ~0x3u) == 0x1F801820u || (address & ~0x3FFu) == 0x1F801C00u;
    if (!refused) return 1;
    // Everything has to be recorded before abort_to_resume, which does not return while the
    // callback is running.
    s_device_fault = true;
    ++g_stats.device_reads;
    g_stats.last_device_read = address;
    g_stats.last_device_read_width = width;
    if (g_stats.device_reads <= 4 && s_running)
        std::fprintf(stderr,
                     "kestrune: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     address, s_running->pc, g_debug_current_func_addr, s_running->r[31], g_debug_last_store_pc);
    s_attempt.reason = "device_read";
    g_stats.last_failure = s_attempt;
    abort_to_resume();
    return 0;
}

extern "C" int render_transaction(CPUState* ctx, const PSXModRenderPassRequest* request,
                                  PsxRenderPassCallback callback, void* user, int kind) {
    const int type = kind_type(kind);
    const bool eye = kind >= 0;
    s_attempt = RenderPassAttempt{};
    s_attempt.attempt = ++g_stats.pass_attempts;
    s_attempt.plan = g_plan_serial;
    s_attempt.guest_cycle = psx_cycle_count;
    g_trace_eye = -1;
    trace_stages_clear();
    if (request) {
        s_attempt.struct_size = request->struct_size;
        if (request->struct_size >= 16) {
            s_attempt.alpha_q16 = request->alpha_q16;
            s_attempt.rect[0] = request->x, s_attempt.rect[1] = request->y;
            s_attempt.rect[2] = request->w, s_attempt.rect[3] = request->h;
        }
    }
    // Only ordinary passes need a phase from 1 to 65535, the range render_pass_plan_phases
    // produces. Eyes and local views pass 0.
    if (!request || !ctx || !callback || request->struct_size < 16 || request->w < 1 || request->h < 1 ||
        (kind < 0 && kind != -2 && (request->alpha_q16 < 1 || request->alpha_q16 > 65535))) {
        ++g_stats.argument_refused;
        return fail_early("arguments", uint32_t(transaction_status(type))), 0;
    }
    if (const int st = transaction_status(type)) {
        ++g_stats.status_refused;
        return fail_early("status", uint32_t(st)), 0;
    }
    // Settles pending cycles before the cycle count is read, so that the comparison with
    // s_restored and the checkpoint see the true count.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_attempt.guest_cycle = psx_cycle_count;
    const uint64_t t0 = perf_ticks();
    const uint32_t alpha = request->alpha_q16;
    const int x = request->x, y = request->y, w = request->w, h = request->h;
    uint64_t prims0 = 0, tex_prims0 = 0, pixels0 = 0;
    if (eye && !g_capture_only && psx_frame_trace_enabled()) {
        if (be().scene_prim_counts) be().scene_prim_counts(&prims0, &tex_prims0);
        if (be().uploaded_pixels) pixels0 = be().uploaded_pixels();
        g_trace_eye = kind;
    }

    // Holds for the second eye and for later passes of one plan, provided the guest has neither
    // run nor stored since the last restore. The pass that opens a generation is excluded.
    const bool unchanged = (eye || (kind != -2 && !s_open_generation)) && s_restored.valid &&
                           s_restored.plan == g_plan_serial && s_restored.cycle == psx_cycle_count &&
                           s_restored.stores == g_guest_store_count;
    int opened = 0;
    if (eye)
        opened = be().stereo_begin ? be().stereo_begin(x, y, w, h, unchanged) : 0;
    else if (kind == -2)
        opened = be().local_view_begin ? be().local_view_begin(x, y, w, h) : 0;
    else
        opened = be().pass_begin ? be().pass_begin(x, y, w, h, s_open_generation, int(s_plan_frames), unchanged)
                                       : 0;
    // Nothing has been saved or changed in the guest yet, so a refused begin needs no restore.
    // s_open_generation stays set, and the next pass can open the generation instead.
    if (!opened) {
        fill_gl_diag();
        ++g_stats.begin_refused;
        return fail_early(s_attempt.gl.reason ? s_attempt.gl.reason : "gl_begin", s_attempt.gl.status), 0;
    }
    if (kind < 0 && kind != -2) s_open_generation = false;
    // The leak count only grows, so a higher value after the callback means that this pass wrote
    // outside its rectangle.
    const uint64_t leaks0 = backend_leaks();

    // Reuse needs a successful previous eye with the guest still in place. A single capture is
    // shut out even if a baseline is ready.
    const bool baseline =
        eye && g_baseline_ready && baseline_reuse_enabled() && !(g_capture_only && !g_capture_pair);
    if (!checkpoint_save(ctx, baseline)) {
        fill_gl_diag();
        ++g_stats.checkpoint_refused;
        // The capture is already open here and must be closed without commit, or the back end
        // would stay inside a pass.
        backend_end(kind, 0, 0);
        return fail_early(g_checkpoint_failure ? g_checkpoint_failure : "checkpoint", uint32_t(transaction_status(type))), 0;
    }
    const bool reused = g_checkpoint_reused;
    if (eye && !g_capture_only && !gpu_render_projective_begin()) {
        fill_gl_diag();
        backend_end(kind, 0, 0);
        // The checkpoint exists by now, so this path has to restore it, unlike the refusals above.
        checkpoint_restore(ctx);
        return fail_early("projective_pgxp", uint32_t(transaction_status(1))), 0;
    }
    if (reused) {
        ++g_stereo.checkpoint_reuses;
    } else {
        ++g_stereo.checkpoint_saves;
        g_stereo.checkpoint_ram_bytes += g_checkpoint_ram_bytes;
    }
    const bool verify = render_pass_verification_enabled();
    // Taken after the save and before the callback, as the reference for the hash after the
    // restore.
    const uint64_t h0 = verify ? state_hash(ctx) : 0;
    const uint64_t t1 = perf_ticks();
    s_open = true;
    s_device_fault = false;
    const uint64_t c0 = psx_cycle_count;
    if (eye) g_stereo.eye_cycles[kind & 1] = c0, g_stereo.eye_hashes[kind & 1] = h0;
    g_render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
    g_render_pass_store_to = render_pass_store_to;
    psx_cycle_freeze_begin(&s_freeze, render_pass_watchdog_cycles(), watchdog_overrun);
    if (kind == -2) s_local_scope = true, gpu_ws_set_local_view_scope(1);

    // Only trivially destructible state may live from here to the callback's
    // return: a guard may longjmp back to this point.
    static volatile int s_ok;
    // Static and volatile keeps the value defined after a longjmp. An ordinary local changed since
    // setjmp would be indeterminate.
    s_ok = 0;
    s_detail[0] = 0;
    s_running = ctx;
    if (setjmp(s_abort) == 0) {
        // Armed only once setjmp has filled s_abort, and disarmed as soon as the callback returns.
        s_armed = true;
        s_ok = callback(ctx, user, alpha) != 0;
        s_armed = false;
        // A callback that returns 0 has asked for a discard. That is no fault and does not count
        // towards disabling.
        if (!s_ok) ++g_stats.discarded;
        // Only a normal return is checked. After a longjmp unbalanced nesting is expected, and the
        // branch below describes it instead.
        if (verify && !nesting_balanced()) {
            ++g_stats.verify_mismatch;
            if (eye) s_ok = 0;
            std::fprintf(stderr, "kestrune: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
        }
    } else {
        s_ok = 0;
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        // The jump skipped the exit code of the guest frames. This records which nesting values
        // were left open for the fault message.
        if (nesting_describe(s_freeze.bb_defer, s_detail, sizeof s_detail)) ++g_stats.nesting_repairs;
        std::memcpy(g_stats.last_abort_detail, s_detail, sizeof s_detail);
    }
    bool ok = s_ok != 0;
    // Must be read before the restore, which puts the cycle count back.
    g_stats.guest_cycles_last = psx_cycle_count - c0;
    trace_stages_clear();
    if (eye) gte_render_view_get(g_stereo.eye_view[kind & 1]);
    const uint64_t t2 = perf_ticks();
    s_running = nullptr;
    const uint64_t leaks1 = backend_leaks();
    int result = 0;
    // A leak overrides the callback's success: the capture is discarded even if the callback
    // returned nonzero.
    if (leaks1 > leaks0) {
        g_stats.vram_leaks += leaks1 - leaks0;
        backend_end(kind, 0, 0);
    } else if (s_device_fault || !ok) {
        backend_end(kind, 0, 0);
    } else {
        const int closed = backend_end(kind, alpha, 1);
        result = closed != 0;
        if (eye && !closed) g_stereo.last_failure = "eye_capture", result = 0;
    }
    const uint64_t t3 = perf_ticks();
    // From here to the end of the freeze the steps run for every outcome, including a longjmp, so
    // an abort leaves no scope or guard switched on.
    s_local_scope = false;
    gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    checkpoint_restore(ctx);
    psx_cycle_freeze_end(&s_freeze);
    // Cleared only after the restore, so a request made before that still finds the pass busy.
    s_open = false;
    // The counters are read after the restore, because they describe the state the next pass would
    // start from. A committed local view leaves the record invalid.
    s_restored = {!(kind == -2 && result), g_plan_serial, psx_cycle_count, g_guest_store_count};
    const uint64_t t4 = perf_ticks();
    g_stats.avg_begin_ms = average(g_stats.avg_begin_ms, perf_ms(t1 - t0));
    g_stats.avg_guest_ms = average(g_stats.avg_guest_ms, perf_ms(t2 - t1));
    g_stats.avg_end_ms = average(g_stats.avg_end_ms, perf_ms(t3 - t2));
    g_stats.avg_restore_ms = average(g_stats.avg_restore_ms, perf_ms(t4 - t3));
    if (g_trace_eye >= 0) {
        // Entries 2 to 5 belong to eye 0 and 6 to 9 to eye 1; psx_mod_render_stereo itself uses 0
        // and 1.
        const unsigned base = g_trace_eye == 0 ? 2 : 6;
        psx_frame_trace_add(base + 0, trace_ticks_to_us(t1 - t0));
        psx_frame_trace_add(base + 1, trace_ticks_to_us(t2 - t1));
        psx_frame_trace_add(base + 2, trace_ticks_to_us(t3 - t2));
        psx_frame_trace_add(base + 3, trace_ticks_to_us(t4 - t3));
        // Starting from the old counts makes the differences 0 when the back end has no counters.
        uint64_t prims1 = prims0, tex_prims1 = tex_prims0;
        if (be().scene_prim_counts) be().scene_prim_counts(&prims1, &tex_prims1);
        const uint64_t pixels1 = be().uploaded_pixels ? be().uploaded_pixels() : pixels0;
        psx_frame_trace_draw(g_trace_eye, uint32_t(prims1 - prims0), uint32_t(tex_prims1 - tex_prims0));
        psx_frame_trace_eye_cycles(g_trace_eye, uint32_t(g_stats.guest_cycles_last));
        psx_frame_trace_gpu(2 * (pixels1 - pixels0), uint32_t(leaks1 - leaks0));
        g_trace_eye = -1;
        trace_stages_clear();
        if (reused) psx_frame_trace_flag(FRAME_TRACE_BASELINE_REUSED);
    }

    bool verify_failed = false;
    if (verify) {
        const uint64_t h1 = state_hash(ctx);
        ++g_stats.verify_checks;
        const int vram_ok = be().verify_vram ? be().verify_vram() : 1;
        // For an eye a mismatch fails the pair; for other kinds it is only counted and logged. If
        // the save was a reused one, reuse is switched off as the possible cause.
        if (h1 != h0 || !vram_ok) {
            verify_failed = true;
            ++g_stats.verify_mismatch;
            if (eye) g_stereo.last_failure = "restore_verify", result = 0;
            if (reused && baseline_reuse_enabled()) stereo_disable_baseline_reuse();
            if (g_stats.verify_mismatch <= 8)
                std::fprintf(stderr, "kestrune: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             (unsigned long long)h0, (unsigned long long)h1);
        }
    }
    // Only an eye that committed and passed any verification may serve as baseline, so any other
    // pass in between clears the flag.
    g_baseline_ready = !verify_failed && eye && result && (!g_capture_only || g_capture_pair);
    const uint64_t total = perf_ticks() - t0;
    g_stats.last_pass_ms = perf_ms(total);
    g_stats.avg_pass_ms = average(g_stats.avg_pass_ms, g_stats.last_pass_ms);
    // Only in-between frames feed the cost model. Eyes and local views do different work and would
    // distort the estimate.
    if (kind < 0 && kind != -2 && be().note_cost) be().note_cost(total);
    // A finished local view returns here, so it counts as a local view and not as a pass.
    if (kind == -2 && result) {
        ++g_stats.local_views;
        psx_netplay_local_view_clear();
        g_stats.watchdog_mark = 0;
        return 1;
    }
    if (result) {
        ++g_stats.passes;
    } else if (leaks1 > leaks0) {
        note_fault("VRAM write outside the pass rect");
    } else if (g_stats.watchdog_mark) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_fault) {
        note_fault("read from an uncheckpointed device");
    }
    g_stats.watchdog_mark = 0;
    if (kind < 0 && kind != -2 && be().service_presents) be().service_presents();
    return result;
}

extern "C" int psx_mod_render_pass(CPUState* ctx, const PSXModRenderPassRequest* request,
                                   PsxRenderPassCallback callback, void* user) {
    return render_transaction(ctx, request, callback, user, -1);
}

extern "C" int psx_mod_render_local_view(CPUState* ctx, const PSXModRenderPassRequest* request,
                                         PsxRenderPassCallback callback, void* user) {
    ++g_stats.local_attempts;
    // The bounds are checked here because render_transaction tests only for an empty rectangle.
    // The refusal is recorded by hand, as no transaction has started.
    if (!request || request->struct_size < 16 || request->x + request->w > 1024 || request->y + request->h > 512) {
        ++g_stats.argument_refused;
        s_attempt = RenderPassAttempt{};
        s_attempt.reason = "arguments";
        s_attempt.status = uint32_t(transaction_status(2));
        g_stats.last_failure = s_attempt;
        return 0;
    }
    PSXModRenderPassRequest copy = *request;
    copy.alpha_q16 = 0;
    return render_transaction(ctx, &copy, callback, user, -2);
}

extern "C" int psx_mod_render_pass_status(void) { return transaction_status(0); }
extern "C" int psx_mod_render_local_view_status(void) { return transaction_status(2); }
extern "C" int psx_mod_local_view_scope(void) { return s_local_scope ? 1 : 0; }

extern "C" int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop) {
    if (!g_psx_render_pass_active || !ctx) return 0;
    // Counts the span and returns 1; the comma keeps the running count from becoming the result.
    if (dirty_ram_run_span(ctx, start, stop, 1000000)) return ++g_stats.spans, 1;
    ++g_stats.span_failures;
    return 0;
}

extern "C" int psx_mod_render_view(const void* view) {
    // The view is accepted only while a pass is open, and it is checked before the copy so that
    // out-of-range values do not reach the GTE.
    if (!view || !s_open || !valid_view(static_cast<const uint8_t*>(view))) return 0;
    PSXModRenderView v;
    std::memcpy(&v, view, sizeof v);
    gte_render_pose_set(&v);
    return 1;
}

extern "C" int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!s_open) return 0;
    const int32_t v[3] = {x, y, z};
    gte_render_view_set(v);
    return 1;
}


extern "C" void render_pass_get_stats(RenderPassStats* dst) {
    if (!dst) return;
    *dst = g_stats;
    // Dropped stores are counted in a global array outside g_stats, so they are merged into the
    // caller's copy.
    for (int i = 0; i < 6; ++i) dst->dropped[i] = g_render_pass_dropped_writes[i];
}

extern "C" uint32_t psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, uint32_t* phases, uint32_t capacity) {
    // Cleared before the checks, so a refused plan also cancels a generation that an earlier plan
    // left unopened.
    s_open_generation = false;
    if (offset > 8 || frames < 1 || frames > 8 || !phases || capacity == 0 || transaction_status(0)) return 0;
    unsigned wanted = 0;
    const unsigned n = be().plan ? be().plan(frames, offset, phases, capacity, &wanted) : 0;
    g_stats.wanted += wanted;
    if (n > 0) {
        ++g_stats.plans;
        g_stats.planned += n;
        // The new serial makes s_restored stale, so passes of this plan are not taken as following
        // one from an older plan.
        ++g_plan_serial;
        s_open_generation = true;
        s_plan_frames = frames;
        return n;
    }
    // Counted as refused only if frames were wanted and none was granted. A plan that needed none
    // is not a refusal.
    if (wanted > 0) ++g_stats.refused;
    return 0;
}

extern "C" void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    psx_mod_set_render_pass_netplay(0);
    // Clearing the statistics also lifts the disabled state, so passes can run again in the new
    // session.
    g_stats = RenderPassStats{};
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    s_open_generation = false;
    s_device_fault = false;
    // The guest may hold entirely different state now, and matching counters must not make it look
    // unchanged.
    s_restored.valid = false;
    s_attempt = RenderPassAttempt{};
    stereo_session_reset();
    trace_session_reset();
    if (be().stereo_reset) be().stereo_reset();
    psx_mod_set_render_pass_flip(0);
}
