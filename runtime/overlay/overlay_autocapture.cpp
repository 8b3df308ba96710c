// Autocapture: once per frame, when enough new guest code has been
// interpreted, the capture evidence is copied on the emulation thread and
// written by a writer thread; once on disk the autocompile is asked to build
// shards from it. A request that would only repeat the last one, with no new
// valid candidate since, is skipped and pushes the next capture back
// exponentially.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "exec/dirty_ram_exec.h"
#include "overlay_internal.h"
#include "psx_frame_count.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_autocompile.h"

// Optional; while it is null the disc counts as not busy.
extern "C" int (*g_overlay_disc_busy)(void) = nullptr;

namespace {

// The snapshot being written or waiting for a retry: its `result` is the
// content hash once written, 0 when the write failed.
using Job = overlay::CaptureSnapshot;

int s_enabled = 0;
std::atomic<int> s_write_state{0};  // 0 idle, 1 writer running, 2 writer finished
// Owned by the emulation thread's side. While the write state is 1 the writer is using it, so it
// must not be deleted before the join.
Job* s_job = nullptr;
std::thread& s_writer = *new std::thread;  // never destroyed (see the shutdown)
uint32_t s_gate = 0;
uint64_t s_last_check = 0, s_last_check_ms = 0, s_last_sample_ms = 0, s_last_disp = 0, s_last_insns = 0;
uint64_t s_last_delta = 0, s_last_insns_delta = 0, s_next_ok = 0, s_next_ok_ms = 0;
uint64_t s_sig_pending = 0, s_provider_retry_frame = 0, s_sig_at_req = 0;
uint32_t s_provider_attempts = 0, s_backoff = 1;
int32_t s_reg_at_req = -1, s_futile = 0, s_triggers = 0;

uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void writer_main(Job* job) {
    // The result must be stored before the state becomes 2, because the tick reads it as soon as
    // it sees that state.
    job->result = overlay::write_and_commit_snapshot(*job, "autocap");
    s_write_state = 2;
}

bool start_writer(Job* job) {
    // Set before the thread exists; done afterwards, it could overwrite the 2 of a writer that had
    // already finished.
    s_write_state = 1;
    try {
        s_writer = std::thread(writer_main, job);
    } catch (...) {
        s_write_state = 0;
        return false;
    }
    return true;
}

// The wait grows by 6 frames per attempt, so 6, 12, 18 and so on, and stays at 60 from the tenth.
void retry_later(Job* job, uint64_t f) {
    ++job->attempts;
    job->retry_frame = f + std::min<uint64_t>(6ull * job->attempts, 60);
}

}  // namespace

extern "C" {

void overlay_autocapture_set_enabled(int on) { s_enabled = on ? 1 : 0; }

// Settles the pending content hash in one of three ways: skipped as a repeat, refused and kept for
// another try, or accepted. Only a refusal leaves it pending.
void autocap_provider_request_try(uint64_t f) {
    if (!s_sig_pending || f < s_provider_retry_frame || autocompile_busy()) return;
    const int32_t n = overlay_loader_registered_count();
    // Same content and same registered count as at the last accepted request means that asking
    // again would bring nothing new.
    if (s_sig_pending == s_sig_at_req && n == s_reg_at_req) {
        ++s_futile;
        // Doubles up to 64. The first repeat gives 2, so a wait of 600 frames or 10 seconds; at 64
        // it is 19200 frames or 320 seconds.
        if (s_backoff <= 63) s_backoff *= 2;
        s_next_ok = f + uint64_t(s_backoff) * 300;
        s_next_ok_ms = now_ms() + uint64_t(s_backoff) * 5000;
    } else if (!autocompile_request()) {
        ++s_provider_attempts;
        s_provider_retry_frame = f + std::min<uint64_t>(6ull * s_provider_attempts, 60);
        return;
    } else {
        s_backoff = 1;
        s_sig_at_req = s_sig_pending;
        ++s_triggers;
        s_reg_at_req = n;
    }
    s_sig_pending = 0;
    s_provider_retry_frame = 0;
    s_provider_attempts = 0;
}

int autocap_write_start(void) {
    Job* job = overlay::capture_snapshot_create(0, g_psx_ram_size, true).release();
    // release hands the snapshot over to s_job as a raw pointer, so every path that drops the job
    // has to delete it.
    if (!job) return 0;
    s_job = job;
    if (!start_writer(job)) {
        s_job = nullptr;
        delete job;
        return 0;
    }
    return 1;
}

// Moves the cycle on by one stage per call: collect a finished write, retry a failed one, settle a
// pending request, or sample activity and perhaps start a capture. s_gate records where it
// stopped.
void overlay_autocapture_tick(void) {
    const uint64_t f = s_frame_count;
    if (s_write_state == 2) {
        s_gate = 1;
        // Without the join, assigning the next thread to s_writer would terminate the program, as
        // a std::thread that is still joinable must not be replaced.
        if (s_writer.joinable()) s_writer.join();
        s_write_state = 0;
        if (!s_job) return;
        if (s_job->result) {
            s_sig_pending = s_job->result;
            s_provider_retry_frame = f;
            s_provider_attempts = 0;
            delete s_job;
            s_job = nullptr;
            autocap_provider_request_try(f);
            return;
        }
        // The snapshot is kept after a failed write, since the evidence it was taken from has been
        // cleared.
        retry_later(s_job, f);
        return;
    }
    if (!s_job) {
        // No new snapshot is taken until the request for the last one is settled.
        if (s_sig_pending) {
            s_gate = 3;
            autocap_provider_request_try(f);
            return;
        }
        if (!s_enabled || !overlay::s_dma_active) {
            s_gate = 4;
            return;
        }
        if (s_write_state != 0) {
            s_gate = 5;
            return;
        }
        const uint64_t t = now_ms();
        // Skips only while both limits are unmet, so 120 frames or 2 seconds is enough, whichever
        // comes first.
        if (f - s_last_check < 120 && t - s_last_check_ms < 2000) {
            s_gate = 6;
            return;
        }
        s_gate = 0;
        s_last_check = f;
        s_last_check_ms = s_last_sample_ms = t;
        s_last_delta = g_dirty_window_dispatches - s_last_disp;
        s_last_insns_delta = g_dirty_ram_insns_run - s_last_insns;
        // The baselines move on even if no capture follows, so activity has to reach a threshold
        // within one sampling interval and does not add up over several.
        s_last_disp = g_dirty_window_dispatches;
        s_last_insns = g_dirty_ram_insns_run;
        // Either measure is enough to go on: 128 dispatches, or 100000 instructions from fewer,
        // longer runs.
        if ((s_last_delta < 128 && s_last_insns_delta < 100000) || (g_overlay_disc_busy && g_overlay_disc_busy()) || autocompile_busy()) return;
        if (f < s_next_ok && t < s_next_ok_ms) return;
        // Set before the attempt, so a capture that fails to start also waits. A repeat found
        // later replaces this with its longer wait.
        s_next_ok = f + 300;
        s_next_ok_ms = t + 5000;
        // Each snapshot holds what was gathered since the previous one.
        if (autocap_write_start()) overlay::capture_clear_evidence(0, 2047);
        return;
    }
    s_gate = 2;
    if (s_write_state != 0 || f < s_job->retry_frame) return;
    // Cleared so that the result of the failed attempt cannot be taken for that of the new one.
    s_job->result = 0;
    if (!start_writer(s_job)) retry_later(s_job, f);
}

// Blocks until a running writer is done, because it still reads the job deleted below. A pending
// request is dropped without being made; the enabled setting is kept.
void overlay_autocapture_shutdown(void) {
    if (s_write_state != 0) {
        if (s_writer.joinable()) s_writer.join();
        s_write_state = 0;
    }
    delete s_job;
    s_job = nullptr;
    s_sig_pending = s_sig_at_req = 0;
    s_reg_at_req = -1;
    s_backoff = 1;
    s_futile = s_triggers = 0;
    s_last_check = s_last_check_ms = s_last_sample_ms = s_last_disp = s_last_insns = 0;
    s_next_ok = s_next_ok_ms = s_provider_retry_frame = 0;
    s_provider_attempts = 0;
    s_gate = 0;
}

const char* overlay_autocapture_gate_name(void) {
    // Indexed by s_gate, so the order must follow the numbers set in the tick. "disabled" also
    // covers an inactive capture.
    static const char* const kNames[] = {"none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval"};
    return s_gate <= 6 ? kNames[s_gate] : "none";
}

void overlay_autocapture_get_status(int32_t* enabled, int32_t* triggers, uint64_t* last_dispatch_delta) {
    if (enabled) *enabled = s_enabled;
    if (triggers) *triggers = s_triggers;
    if (last_dispatch_delta) *last_dispatch_delta = s_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, int32_t* futile) {
    if (backoff) *backoff = s_backoff;
    if (futile) *futile = s_futile;
}

void overlay_autocapture_get_gates(int32_t* capture_active, int32_t* write_state, int32_t* write_job_pending,
                                   uint32_t* write_job_attempts, int32_t* provider_pending, uint32_t* provider_attempts) {
    if (capture_active) *capture_active = overlay::s_dma_active ? 1 : 0;
    if (write_state) *write_state = s_write_state.load();
    if (write_job_pending) *write_job_pending = s_job ? 1 : 0;
    if (write_job_attempts) *write_job_attempts = s_job ? s_job->attempts : 0;
    if (provider_pending) *provider_pending = s_sig_pending ? 1 : 0;
    if (provider_attempts) *provider_attempts = s_provider_attempts;
}

// Returns 0 when no sample has been taken yet, as well as right after one.
uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t t = now_ms();
    return s_last_sample_ms && t >= s_last_sample_ms ? t - s_last_sample_ms : 0;
}

}  // extern "C"
