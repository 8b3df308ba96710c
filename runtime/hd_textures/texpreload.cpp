/*
 * Spreads a batch of calls over the calling thread and lower-priority helpers that draw indices
 * from one atomic counter, so a slow item holds up only its own thread and a throwing one is
 * counted while the rest still run.
 */
#include "hd_textures/texpreload.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

void hd_texture_lower_thread_priority() {
    // On Linux the nice value belongs to the thread; failure leaves it as is.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    (void)setpriority(PRIO_PROCESS, id_t(tid), std::min(now + 5, 19));
}

namespace psx_texpreload {

uint64_t run(uint64_t count, uint32_t max_threads, const std::function<void(uint64_t)>& f) {
    const uint32_t hw = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t threads = std::min(hw, std::max(max_threads, 1u));
    std::atomic<uint64_t> next{0}, errors{0};
    auto loop = [&] {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                f(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> extra;
    {
        // Its destructor runs at the inner closing brace, so no helper still uses next, errors or
        // f when the total is read.
        Joiner joiner{extra};
        if (threads >= 2 && count >= 2) {
            // The caller works too: 8 threads and 3 items start 2 helpers.
            const uint64_t want = std::min<uint64_t>(threads, count) - 1;
            for (uint64_t k = 0; k < want; ++k) {
                try {
                    extra.emplace_back([&] {
                        hd_texture_lower_thread_priority();
                        loop();
                    });
                } catch (...) {
                    // With fewer helpers, or none, the caller's own loop still drains the counter.
                    break;
                }
            }
        }
        loop();
    }
    return errors.load();
}

}  // namespace psx_texpreload
