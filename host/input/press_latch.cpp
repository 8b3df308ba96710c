#include "host/input/press_latch.h"

#include <cstring>

namespace {

constexpr int kPads = 16;

struct Presses {
    bool keys[512];
    int instance[kPads];
    uint32_t buttons[kPads];
    int pads;
};

// Noted by the event drain, and the ones the current poll counts.
Presses s_pending{}, s_taken{};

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

void press_latch_take() {
    s_taken = s_pending;
    std::memset(&s_pending, 0, sizeof s_pending);
}

void press_latch_add_keys(bool keys[512]) {
    for (int i = 0; i < 512; ++i) keys[i] = keys[i] || s_taken.keys[i];
}

uint32_t press_latch_buttons(HostGamepad* gp) {
    if (!gp || !s_taken.pads) return 0;
    const int instance = host_pad_instance(gp);
    for (int i = 0; i < s_taken.pads; ++i)
        if (s_taken.instance[i] == instance) return s_taken.buttons[i];
    return 0;
}
