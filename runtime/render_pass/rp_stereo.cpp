// Stereo pairs: two render passes of the same moment, one per eye, each
// starting from the same guest state; a complete pair is published to the
// back end together. The second eye reuses the first eye's full checkpoint
// save (the first eye's restore put the machine back exactly there). When
// pairs cost more than the host can spare, the shed policy skips some.
#include <cstdio>
#include <cstdlib>

#include "platform/host_clock.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_frame_trace.h"
#include "psx_irq.h"
#include "render_pass/rp_internal.h"

namespace rp {
namespace {

// Runs both eyes of a pair through render_transaction and publishes them only if both succeeded
// from identical state. psx_mod_render_stereo checks the request, sets the budget, asks the shed
// policy, renders, compares the eyes, publishes and feeds the measured time back to the policy.
// psx_mod_render_capture_rgba_pair takes the same two passes but reads the pixels back, without
// shedding or publishing. s_busy keeps pairs from nesting, and g_baseline_ready tells the second
// eye whether it can reuse the first eye's save.
StereoShedPolicy s_policy;
bool s_busy = false;
// The shape of the last request. A different one makes the measured average meaningless, so the
// policy starts again.
struct Geometry {
    uint32_t period, w, h;
    bool valid;
} s_geometry{};
double s_mod_budget = 0;
int s_env_budget_read = 0;
double s_env_budget = 0;
int s_baseline = -1;  // -1 not read
bool s_trace_prev_known = false;
uint64_t s_trace_prev_ms = 0;

struct EyeAdapter {
    PsxStereoCallback callback;
    void* user;
    uint32_t eye;
};

// Fits a stereo callback to the pass callback's signature, replacing the phase argument with the
// eye number.
int eye_adapter(CPUState* ctx, void* user, uint32_t) {
    const EyeAdapter* a = static_cast<const EyeAdapter*>(user);
    return a->callback(ctx, a->user, a->eye);
}

// The environment wins over the mod's value, and both win over the derived budget. The environment
// is read once and the result kept.
double pair_budget_ms(uint32_t period) {
    if (!s_env_budget_read) {
        s_env_budget_read = 1;
        if (const char* v = std::getenv("PSX_STEREO_SHED_BUDGET_MS")) {
            const double d = std::strtod(v, nullptr);
            if (d > 0 && d < 1000) s_env_budget = d;
        }
    }
    if (s_env_budget > 0) return g_stereo.budget_source = 2, s_env_budget;
    if (s_mod_budget > 0) return g_stereo.budget_source = 1, s_mod_budget;
    g_stereo.budget_source = 0;
    // 33868.8 is the number of CPU cycles in a millisecond, and a fifth of the time is left to the
    // rest of the host's work. With 564480 cycles per vblank and period 1 this is 16.67 * 0.8 =
    // 13.33 ms; period 2 gives 26.67 ms.
    return double(g_psx_vblank_cycles) * period / 33868.8 * 0.8;
}

void stage_reset() {
    const RenderPassBackend* b = render_pass_backend();
    if (b && b->stereo_stage_reset) b->stereo_stage_reset();
}

}  // namespace

void stereo_session_reset() {
    g_stereo = RenderStereoStats{};
    g_stereo.last_eye = -1;
    s_busy = false;
    // The order matters: init writes the defaults, the environment overrides them, and reset then
    // clears only the measurements.
    stereo_shed_policy_init(&s_policy);
    stereo_shed_policy_configure_from_env(&s_policy);
    stereo_shed_policy_reset(&s_policy);
    s_geometry = Geometry{};
    g_baseline_ready = false;
    // -1 makes baseline_reuse_enabled read the environment again, which also lifts a switch-off
    // from the previous session.
    s_baseline = -1;
    s_trace_prev_known = false;
}

void stereo_disable_baseline_reuse() {
    s_baseline = 0;
    std::fprintf(stderr, "kestrune: pair baseline reuse disabled after a restore-verify mismatch\n");
}

}  // namespace rp

using namespace rp;

extern "C" int baseline_reuse_enabled(void) {
    if (s_baseline < 0) {
        const char* v = std::getenv("PSX_STEREO_BASELINE");
        // Reuse is on unless the variable starts with 0.
        s_baseline = !(v && v[0] == '0');
    }
    return s_baseline;
}


// s_busy is tested first, because between the two eyes no transaction is open and
// transaction_status alone could report ready.
extern "C" int psx_mod_render_stereo_status(void) { return s_busy ? RENDER_PASS_BUSY : transaction_status(1); }

extern "C" int psx_mod_set_stereo_presentation(uint32_t mode) {
    const RenderPassBackend* b = render_pass_backend();
    if (mode > 1 || !b || !b->stereo_set_presentation) return 0;
    return b->stereo_set_presentation(mode);
}

// A value outside 0 to 1000 ms clears the mod's budget, so the derived one applies again.
extern "C" void psx_mod_stereo_set_budget_ms(double ms) { s_mod_budget = ms > 0 && ms < 1000 ? ms : 0; }

extern "C" void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(&s_policy);
    s_geometry = Geometry{};
    s_mod_budget = 0;
    ++g_stereo.budget_resets;
}

extern "C" void render_stereo_get_stats(RenderStereoStats* dst) {
    if (dst) *dst = g_stereo;
}

extern "C" int psx_mod_render_stereo(CPUState* ctx, const PSXModRenderPassRequest* request,
                                     PsxStereoCallback callback, void* user) {
    if (s_busy) return 0;
    ++g_stereo.attempts;
    g_stereo.last_eye = -1;
    // For a pair, alpha_q16 carries the period in vblanks, 1 to 8, and not a phase. It only feeds
    // the budget and the geometry check; the eyes get 0.
    if (!ctx || !request || !callback || request->struct_size < 16 || request->w < 1 || request->h < 1 ||
        request->alpha_q16 < 1 || request->alpha_q16 > 8 || request->x + request->w > 1024 ||
        request->y + request->h > 512) {
        ++g_stereo.refused;
        g_stereo.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(1)) {
        ++g_stereo.refused;
        g_stereo.last_failure = "status";
        return 0;
    }
    const uint64_t now = uint64_t(psx_host_mono_ms());
    // This call commits the trace record only when it opened it.
    bool traced = false;
    if (psx_frame_trace_enabled()) {
        traced = psx_frame_trace_open() != 0;
        if (s_trace_prev_known) psx_frame_trace_add(0, (now - s_trace_prev_ms) * 1000);
        s_trace_prev_known = true;
        s_trace_prev_ms = now;
        psx_frame_trace_attempt(g_stereo.attempts, 0, 0);
        psx_frame_trace_ids(s_frame_count, psx_cycle_count);
    }
    g_stereo.budget_ms = pair_budget_ms(request->alpha_q16);
    // Must run before the shed decision, so that a new size or period is not judged by the old
    // average.
    if (!(s_geometry.valid && s_geometry.period == request->alpha_q16 && s_geometry.w == request->w &&
          s_geometry.h == request->h)) {
        if (s_geometry.valid) ++g_stereo.budget_resets;
        s_geometry = {request->alpha_q16, request->w, request->h, true};
        stereo_shed_policy_reset(&s_policy);
    }
    stereo_shed_policy_set_budget(&s_policy, g_stereo.budget_ms);
    const bool was_shedding = s_policy.shedding != 0;
    // A skipped pair returns 0 with the last published pair untouched. It counts as stale and
    // shed, not as failed.
    if (stereo_shed_policy_should_shed(&s_policy, now)) {
        ++g_stereo.shed;
        ++g_stereo.stale_frames;
        g_stereo.shed_streak = stereo_shed_policy_streak_sheds(&s_policy);
        if (g_stereo.shed_streak > g_stereo.shed_streak_max) g_stereo.shed_streak_max = g_stereo.shed_streak;
        g_stereo.shed_streak_ms = stereo_shed_policy_streak_ms(&s_policy, now);
        g_stereo.shedding = 1;
        psx_frame_trace_attempt(g_stereo.attempts, uint32_t(g_stereo.shed_streak), g_stereo.shed_streak_ms);
        psx_frame_trace_flag(FRAME_TRACE_STALE | FRAME_TRACE_SHED);
        if (traced) psx_frame_trace_commit();
        return 0;
    }
    // Also printed when a probe interrupts the streak; the policy may still be shedding then.
    if (was_shedding)
        std::fprintf(stderr, "kestrune: stereo shed streak ended after %llu skipped, %u ms\n",
                     (unsigned long long)g_stereo.shed_streak, g_stereo.shed_streak_ms);
    g_stereo.shedding = int32_t(s_policy.shedding);
    // Cycles still pending must be counted before c0 is taken. render_transaction flushes too, and
    // cycles added there would make the state look changed before the second eye.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t c0 = psx_cycle_count, s0 = g_guest_store_count;
    const uint64_t mismatch0 = g_stats.verify_mismatch, aborted0 = g_stats.aborted;
    g_stereo.last_failure = nullptr;
    g_stereo.eye_cycles[0] = g_stereo.eye_cycles[1] = 0;
    g_stereo.eye_hashes[0] = g_stereo.eye_hashes[1] = 0;
    stage_reset();
    const PSXModRenderPassRequest eye_req{16, 0, request->x, request->y, request->w, request->h};
    s_busy = true;
    // A new serial keeps the first eye from being treated as a continuation of an earlier pass.
    // The second eye shares the serial and can be.
    ++g_plan_serial;
    // Forces a full checkpoint for the first eye. Its transaction sets the flag again if it
    // succeeds.
    g_baseline_ready = false;
    const uint64_t t0 = perf_ticks();
    bool ok = true;
    for (uint32_t eye = 0; eye < 2 && ok; ++eye) {
        g_stereo.last_eye = int32_t(eye);
        // The second eye may only start from the exact cycle and store count of the first;
        // otherwise the two images would show different moments and the saved baseline would not
        // match.
        if (psx_cycle_count != c0 || g_guest_store_count != s0) {
            g_stereo.last_failure = "checkpoint_changed";
            ok = false;
            break;
        }
        EyeAdapter a{callback, user, eye};
        if (!render_transaction(ctx, &eye_req, eye_adapter, &a, int(eye))) {
            // A reason already set inside the transaction, such as eye_capture, is more exact and
            // is kept. Otherwise an unchanged abort count means the eye was refused or discarded.
            if (!g_stereo.last_failure)
                g_stereo.last_failure = g_stats.aborted == aborted0 ? "eye_refused_or_discarded" : "eye_abort";
            ok = false;
        }
    }
    // Both eyes may have succeeded singly and still differ. The hashes are compared only under
    // verification, since without it they are 0.
    if (ok && (g_stats.verify_mismatch != mismatch0 || g_stereo.eye_cycles[0] != g_stereo.eye_cycles[1] ||
               (render_pass_verification_enabled() && g_stereo.eye_hashes[0] != g_stereo.eye_hashes[1]))) {
        if (!g_stereo.last_failure) g_stereo.last_failure = "eye_checkpoint_mismatch";
        ok = false;
    }
    g_stereo.last_pair_ms = perf_ms(perf_ticks() - t0);
    if (ok) {
        const RenderPassBackend* b = render_pass_backend();
        // The attempt number becomes the pair's id, so ids rise but skip numbers after shed or
        // failed attempts.
        if (b && b->stereo_publish && b->stereo_publish(g_stereo.attempts, c0, g_stereo.eye_view)) {
            ++g_stereo.pairs;
            g_stereo.last_pair_id = g_stereo.attempts;
            g_stereo.last_guest_cycle = c0;
        } else {
            g_stereo.last_failure = "pair_publish";
            ok = false;
        }
    }
    if (!ok) {
        ++g_stereo.failed;
        g_stereo.last_failed_attempt = g_stereo.attempts;
        g_stereo.last_failed_eye = g_stereo.last_eye;
        g_stereo.last_failed_reason = g_stereo.last_failure;
        g_stereo.retained_pair_id = g_stereo.last_pair_id;
        // Drops a finished first eye too, so that it cannot be combined with an eye from a later
        // attempt.
        stage_reset();
    }
    // Uses the time taken at the start of the call, so the pair age is 0 right after a success.
    // After a failure the age still refers to the last good pair.
    stereo_shed_policy_note_pair(&s_policy, g_stereo.last_pair_ms, now, ok);
    g_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_policy);
    g_stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_policy, now);
    g_stereo.shedding = int32_t(s_policy.shedding);
    if (!ok) ++g_stereo.stale_frames;
    psx_frame_trace_add(1, uint64_t(g_stereo.last_pair_ms * 1000.0));
    psx_frame_trace_result(ok, ok ? g_stereo.last_pair_id : 0, ok ? -1 : g_stereo.last_eye,
                           ok ? nullptr : g_stereo.last_failure);
    if (traced) psx_frame_trace_commit();
    s_busy = false;
    return ok ? 1 : 0;
}

extern "C" int psx_mod_render_capture_rgba_pair(CPUState* ctx, const PSXModRenderPassRequest* request,
                                                PsxRenderPassCallback callback, void* user_left, void* user_right,
                                                void* pixels, uint64_t pixels_size) {
    // Eight bytes per pixel make room for two four-byte images: 320 by 240 needs 614400 bytes.
    if (!ctx || !request || !callback || !user_left || !user_right || !pixels || s_busy ||
        request->struct_size < 16 || request->w < 1 || request->h < 1 || request->x + request->w > 1024 ||
        request->y + request->h > 512 || uint64_t(request->w) * request->h * 8 > pixels_size || transaction_status(1))
        return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_busy = true;
    ++g_plan_serial;
    stage_reset();
    const PSXModRenderPassRequest eye_req{16, 0, request->x, request->y, request->w, request->h};
    // g_capture_only turns off the projective setup and the trace for these eyes. g_capture_pair
    // is needed beside it, because a capture alone may not reuse the baseline.
    g_capture_only = g_capture_pair = true;
    g_baseline_ready = false;
    const uint64_t c0 = psx_cycle_count, s0 = g_guest_store_count;
    const int left = render_transaction(ctx, &eye_req, callback, user_left, 0);
    // Unlike the stereo call, a changed state does not end the capture here; the right eye just
    // makes a full save of its own.
    if (psx_cycle_count != c0 || g_guest_store_count != s0) g_baseline_ready = false;
    const int right = left ? render_transaction(ctx, &eye_req, callback, user_right, 1) : 0;
    g_capture_only = g_capture_pair = g_baseline_ready = false;
    int result = 0;
    const RenderPassBackend* b = render_pass_backend();
    if (left && right && b && b->stereo_stage_readback_pair)
        result = b->stereo_stage_readback_pair(request->w, request->h, pixels);
    stage_reset();
    s_busy = false;
    return result;
}
