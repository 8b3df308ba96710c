/*
 * Keeps the paths in a fixed static table whose slots go from free to being filled to noted and
 * back. The token is the slot's index, and removal looks only at noted slots.
 */
#include "platform/temporary_registry.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

// 0 free, 1 being filled, 2 noted.
struct Slot {
    std::atomic<int> state{0};
    char path[kPathMax];
};
Slot s_slots[kSlots];

}  // namespace

extern "C" int psx_temporary_begin(const char* path) {
    if (!path) return -1;
    const size_t n = std::strlen(path);
    // The final NUL needs room too, so 4095 bytes is the longest path.
    if (n >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free_slot = 0;
        // Claims the slot in one atomic step, so two writers never fill the same one.
        if (!s_slots[i].state.compare_exchange_strong(free_slot, 1, std::memory_order_acquire)) continue;
        std::memcpy(s_slots[i].path, path, n + 1);
        // Stored after the copy: whoever loads 2 with acquire sees the whole path.
        s_slots[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

extern "C" void psx_temporary_end(int token) {
    if (token >= 0 && token < kSlots) s_slots[token].state.store(0, std::memory_order_release);
}

extern "C" void psx_temporaries_remove_all(void) {
    for (Slot& s : s_slots)
        if (s.state.load(std::memory_order_acquire) == 2) ::unlink(s.path);
}
