#include "host/input/press_latch.h"

#include <cmath>

#include "psx_frame_count.h"
#include "psx_irq.h"

namespace {

constexpr int kPads = 16, kKeys = 512, kButtons = 32;

// One key's or button's last press.
struct Press {
    uint64_t down_ns = 0;
    uint64_t noted_frame = 0;      // the VBlank whose drain noted it
    uint64_t first_frame = ~0ull;  // the VBlank that first read it
    uint32_t frames = 0;           // VBlanks it lasts once released
    bool active = false, released = false;
};

struct Pad {
    int instance = -1;
    Press buttons[kButtons];
};

Press s_keys[kKeys];
Pad s_pads[kPads];
// Presses no read took for this many VBlanks (netplay feeds the pads
// itself, a menu holds the game) are no one's: dropped.
constexpr uint64_t kStaleFrames = 30;

double console_vblank_hz() { return psx_video_timing_is_pal() ? 50.0 : 59.94; }

void press(Press& p, uint64_t at_ns) {
    p = Press{};
    p.down_ns = at_ns;
    p.noted_frame = s_frame_count;
    p.active = true;
}

void release(Press& p, uint64_t at_ns) {
    if (!p.active || p.released) return;
    const double seconds = at_ns > p.down_ns ? double(at_ns - p.down_ns) / 1e9 : 0.0;
    const double span = std::ceil(seconds * console_vblank_hz() - 1e-9);
    p.frames = span < 1 ? 1u : span > 1e6 ? 1000000u : uint32_t(span);
    p.released = true;
}

// Whether a released press still lasts at this VBlank; a press gone past
// its span (or never read) ends here.
bool lasts(Press& p) {
    if (!p.active || !p.released) return false;
    const uint64_t now = s_frame_count;
    if (p.first_frame == ~0ull) p.first_frame = now;
    if (now - p.first_frame >= p.frames) {
        p.active = false;
        return false;
    }
    return true;
}

Pad* pad_of(int instance, bool add) {
    for (Pad& p : s_pads)
        if (p.instance == instance) return &p;
    if (!add) return nullptr;
    for (Pad& p : s_pads)
        if (p.instance < 0) {
            p = Pad{};
            p.instance = instance;
            return &p;
        }
    return nullptr;
}

// A press counts from the first read; one no read took for long goes stale.
void mark_read(Press& p) {
    if (!p.active || p.first_frame != ~0ull) return;
    if (s_frame_count - p.noted_frame > kStaleFrames) p.active = false;
    else p.first_frame = s_frame_count;
}

}  // namespace

void press_latch_note(const HostInputEvent& e) {
    const bool key = (e.kind == HOST_EV_KEY_DOWN || e.kind == HOST_EV_KEY_UP) && e.scancode > 0 && e.scancode < kKeys;
    if (key && e.kind == HOST_EV_KEY_DOWN && !e.repeat) press(s_keys[e.scancode], e.time_ns);
    if (key && e.kind == HOST_EV_KEY_UP) release(s_keys[e.scancode], e.time_ns);
    const bool button = (e.kind == HOST_EV_PAD_BUTTON_DOWN || e.kind == HOST_EV_PAD_BUTTON_UP) && e.button >= 0 &&
                        e.button < kButtons;
    if (!button) return;
    Pad* p = pad_of(e.instance, e.kind == HOST_EV_PAD_BUTTON_DOWN);
    if (!p) return;
    if (e.kind == HOST_EV_PAD_BUTTON_DOWN) press(p->buttons[e.button], e.time_ns);
    else release(p->buttons[e.button], e.time_ns);
}

void press_latch_add_keys(bool keys[512]) {
    for (int i = 0; i < kKeys; ++i) {
        mark_read(s_keys[i]);
        if (lasts(s_keys[i])) keys[i] = true;
    }
}

uint32_t press_latch_buttons(HostGamepad* gp) {
    if (!gp) return 0;
    Pad* p = pad_of(host_pad_instance(gp), false);
    if (!p) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < kButtons; ++b) {
        mark_read(p->buttons[b]);
        if (lasts(p->buttons[b])) bits |= 1u << b;
    }
    return bits;
}
