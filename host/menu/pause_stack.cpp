// The pause-reason stack. The emulation thread owns it, but a pop from any
// thread wakes a waiting pause loop at once (no polling delay on resume).
#include "host/menu/pause_stack.h"
#include "host/menu/pause_stack_state.h"

#include <chrono>

#include "host/input/press_latch.h"
#include "psx_netplay.h"
#include "psx_stop_request.h"

namespace hpause {

std::mutex g_mu;
std::condition_variable g_cv;
int s_pause_depth = 0;
const char* s_pause_reason[8] = {};
int (*s_refuse)() = nullptr;
unsigned s_generation = 0;

}  // namespace hpause

using namespace hpause;

int psx_host_pause_push(const char* reason) {
    int (*probe)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        probe = s_refuse;
    }
    if (probe && probe()) return 0;
    std::lock_guard<std::mutex> lock(g_mu);
    if (s_pause_depth >= 8) return 0;
    s_pause_reason[s_pause_depth++] = reason ? reason : "host";
    ++s_generation;
    g_cv.notify_all();
    return 1;
}

void psx_host_pause_pop() {
    std::lock_guard<std::mutex> lock(g_mu);
    if (s_pause_depth <= 0) return;
    s_pause_reason[--s_pause_depth] = nullptr;
    ++s_generation;
    g_cv.notify_all();
}

int psx_host_pause_depth() {
    std::lock_guard<std::mutex> lock(g_mu);
    return s_pause_depth;
}

void psx_host_pause_set_refuse_probe(int (*probe)()) {
    std::lock_guard<std::mutex> lock(g_mu);
    s_refuse = probe;
}

int host_pause_refuse_netplay() { return psx_netplay_active() ? 1 : 0; }

void host_pause_wait(int ms) {
    // Each turn of a blocking loop is a safe point for a stop signal; the
    // game stands still and a surface has the keys: what is down now is the
    // host's until it is let go.
    psx_stop_poll();
    press_latch_host_takes_held();
    std::unique_lock<std::mutex> lock(g_mu);
    const unsigned seen = s_generation;
    g_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s_generation != seen; });
}
