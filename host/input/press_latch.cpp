#include "host/input/press_latch.h"

#include <cstring>

#include "psx_frame_count.h"

namespace {

constexpr int kPads = 16;

struct Presses {
    bool keys[512];
    int instance[kPads];
    uint32_t buttons[kPads];
    int pads;
};

// Noted by the event drain, and the ones the current frame counts.
Presses s_pending{}, s_taken{};
uint64_t s_taken_frame = ~0ull;
// Presses that waited this many frames without a read of the pad (netplay
// feeds the pads itself) are no one's: dropped.
constexpr uint64_t kStaleFrames = 30;

void take_for_this_frame() {
    if (s_taken_frame == s_frame_count) return;
    const bool stale = s_frame_count - s_taken_frame > kStaleFrames;
    s_taken = stale ? Presses{} : s_pending;
    std::memset(&s_pending, 0, sizeof s_pending);
    s_taken_frame = s_frame_count;
}

}  // namespace

void press_latch_note(const HostInputEvent& e) {
    if (e.kind == HOST_EV_KEY_DOWN && !e.repeat && e.scancode > 0 && e.scancode < 512) {
        s_pending.keys[e.scancode] = true;
    } else if (e.kind == HOST_EV_PAD_BUTTON_DOWN && e.button >= 0 && e.button < 32) {
        int i = 0;
        while (i < s_pending.pads && s_pending.instance[i] != e.instance) ++i;
        if (i == kPads) return;
        if (i == s_pending.pads) s_pending.instance[s_pending.pads++] = e.instance, s_pending.buttons[i] = 0;
        s_pending.buttons[i] |= 1u << e.button;
    }
}

void press_latch_add_keys(bool keys[512]) {
    take_for_this_frame();
    for (int i = 0; i < 512; ++i) keys[i] = keys[i] || s_taken.keys[i];
}

uint32_t press_latch_buttons(HostGamepad* gp) {
    take_for_this_frame();
    if (!gp || !s_taken.pads) return 0;
    const int instance = host_pad_instance(gp);
    for (int i = 0; i < s_taken.pads; ++i)
        if (s_taken.instance[i] == instance) return s_taken.buttons[i];
    return 0;
}
