// The phase sampler: about once per millisecond, what the emulation thread
// is executing, counted in 64 one-second buckets, with hot-address tables for
// overlay shard code and compiled code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <thread>

#include "debug_server/phase_sampler.h"
#include "exec/dirty_ram_exec.h"
#include "psx_dispatch_recorders.h"
#include "psx_exceptions.h"
#include "psx_host_span.h"
#include "psx_overlay_status.h"

namespace {

// Counts what the emulation thread is doing from a detached thread that wakes about every
// millisecond, and sums the counts on request. The sampler loop fills the buckets, totals and hot
// tables; the window and hot-table functions read those same arrays. A bucket is stamped with its
// second, which tells the loop when to empty a reused slot and tells the window which slots to
// skip.
constexpr unsigned kBuckets = 64;
uint32_t s_phase_sec[kBuckets], s_phase_total[kBuckets], s_phase_interp[kBuckets], s_phase_native[kBuckets],
    s_phase_static[kBuckets], s_phase_gpu[kBuckets], s_phase_exc[kBuckets];
uint64_t s_phase_samples_all, s_phase_interp_all, s_phot_native_total, s_phot_static_total;
uint32_t s_phot_addr[4096], s_phots_addr[4096];
uint64_t s_phot_cnt[4096], s_phots_cnt[4096], s_phot_drops, s_phots_drops;
std::atomic<bool> s_started{false};

// The monotonic clock keeps a change of the wall clock from moving samples between buckets.
uint64_t boot_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace

void phase_sampler_main() {
    pthread_setname_np(pthread_self(), "psx-phase");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint32_t sec = uint32_t(boot_ms() / 1000u);
        const unsigned b = sec % kBuckets;
        // Second 130 falls in slot 2, last used by second 66; the stamps differ, so the old counts
        // are cleared first.
        if (s_phase_sec[b] != sec) {
            s_phase_sec[b] = sec;
            s_phase_total[b] = s_phase_interp[b] = s_phase_native[b] = s_phase_static[b] = s_phase_gpu[b] =
                s_phase_exc[b] = 0;
        }
        ++s_phase_total[b];
        ++s_phase_samples_all;
        // A phase outside 1 to 4 adds to the total alone, so the phase counts can sum to less than
        // the samples.
        switch (psx_exec_phase()) {
        case 1:
            ++s_phase_interp[b];
            ++s_phase_interp_all;
            break;
        case 2:
            ++s_phase_native[b];
            ++s_phot_native_total;
            phot_add_to(s_phot_addr, s_phot_cnt, &s_phot_drops, overlay_loader_get_inprogress());
            break;
        case 3:
            ++s_phase_static[b];
            ++s_phot_static_total;
            phot_add_to(s_phots_addr, s_phots_cnt, &s_phots_drops, g_psx_last_fn_entry);
            break;
        case 4: ++s_phase_gpu[b]; break;
        default: break;
        }
        // Counted on top of the phase above, so exc overlaps the other counts.
        if (psx_get_in_exception()) ++s_phase_exc[b];
    }
}

// Started with the debug server and never stopped.
void debug_server_start_phase_sampler() {
    // The exchange lets one caller through, even if two arrive together.
    if (s_started.exchange(true)) return;
    try {
        std::thread(phase_sampler_main).detach();
    } catch (...) {
        // No thread was made, so a later call may try again.
        s_started = false;
    }
}

PhaseWindow phase_sampler_window(int seconds) {
    if (seconds < 1) seconds = 1;
    // With the second in progress, 62 finished ones use 63 of the 64 slots, so the oldest one read
    // is not the next to be reused.
    if (seconds > 62) seconds = 62;
    PhaseWindow w{};
    const uint32_t now = uint32_t(boot_ms() / 1000u);
    for (int k = 1; k <= seconds; ++k) {
        const uint32_t sec = now - uint32_t(k);
        const unsigned b = sec % kBuckets;
        // Skips seconds without samples, and those before boot: at now = 0, k = 1 wraps to
        // 0xFFFFFFFF, which matches no stamp.
        if (s_phase_sec[b] != sec) continue;
        w.samples += s_phase_total[b];
        w.interp += s_phase_interp[b];
        w.native += s_phase_native[b];
        w.statics += s_phase_static[b];
        w.gpu += s_phase_gpu[b];
        w.exc += s_phase_exc[b];
    }
    return w;
}

uint64_t phase_sampler_samples_total() { return s_phase_samples_all; }
uint64_t phase_sampler_interp_total() { return s_phase_interp_all; }

// The tables are handed out uncopied, so their counts keep rising while the caller reads.
PhaseHotTable phase_sampler_hot(bool statics) {
    if (statics) return {s_phots_addr, s_phots_cnt, s_phot_static_total, s_phots_drops};
    return {s_phot_addr, s_phot_cnt, s_phot_native_total, s_phot_drops};
}
