/*
 * Runs registered functions once each, last registered first, on either way out of the process. A
 * normal exit reaches them through atexit; after a lost display psx_end_process calls them itself.
 */
#include "platform/process_end.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "platform/display_loss.h"

namespace {

constexpr int kMaxWork = 16;
void (*s_work[kMaxWork])() = {};
std::atomic<bool> s_ran[kMaxWork] = {};
std::atomic<int> s_count{0};
std::mutex s_mu;

void run_one(int i) {
    // The exchange lets only the first caller through, so a slot run by one route is skipped by
    // the other.
    if (!s_ran[i].exchange(true)) s_work[i]();
}

// Each function keeps its own place among atexit's, so that what was made
// after it (a static it uses) still stands when it runs.
template <int I>
void run_at_exit() {
    run_one(I);
}
// atexit passes no argument, so every slot needs a function of its own with its index built in.
template <int... I>
constexpr auto make_table(std::integer_sequence<int, I...>) {
    return std::array<void (*)(), sizeof...(I)>{run_at_exit<I>...};
}

}  // namespace

void psx_at_end(void (*fn)()) {
    if (!fn) return;
    static constexpr auto kAtExit = make_table(std::make_integer_sequence<int, kMaxWork>{});
    std::lock_guard<std::mutex> lock(s_mu);
    const int n = s_count.load();
    for (int i = 0; i < n; ++i)
        if (s_work[i] == fn) return;
    if (n >= kMaxWork) {
        std::fprintf(stderr, "kestrune: too many end-of-process functions; one is not registered\n");
        return;
    }
    s_work[n] = fn;
    s_count.store(n + 1);
    std::atexit(kAtExit[size_t(n)]);
}

void psx_end_process(int status) {
    if (!psx_display_lost()) std::exit(status);
    for (int i = s_count.load() - 1; i >= 0; --i) run_one(i);
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    ::_exit(status);
}
