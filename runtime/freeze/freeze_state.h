// What the watchdog thread and the dump writer share.
#pragma once
#include <atomic>
#include <pthread.h>
#include <sys/types.h>

#include "psx_freeze.h"

struct FreezeState {
    char backend[32] = "psx-runtime";
    FreezeBeat ring[FREEZE_RING] = {};
    unsigned head = 0;   // slot of the next beat
    unsigned count = 0;  // beats counted since start or the last pause
    std::atomic<int> last_wedge_kind{0};
    std::atomic<pid_t> main_tid{0};
    pthread_t main_thread{};
    std::atomic<bool> have_main_thread{false};
};

FreezeState& freeze_state();
// Appends the counted beats, oldest first, each "    {beat}" and a comma
// unless last, one per line; stops when the next would not fit.
int freeze_format_ring(char* buf, int size);
int freeze_format_beat(char* buf, int size, const FreezeBeat& b);
