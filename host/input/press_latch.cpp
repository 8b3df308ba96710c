#include "host/input/press_latch.h"

#include <cmath>

#include "psx_frame_count.h"
#include "psx_irq.h"

namespace {

constexpr int kPads = 16, kKeys = 512, kButtons = 32;

constexpr uint64_t kNone = ~0ull;

// One key's or button's last press.
struct Press {
    uint64_t down_ns = 0;
    uint64_t noted_frame = 0;     // the VBlank whose drain noted it
    uint64_t first_frame = kNone;  // the first VBlank the game was shown it
    uint64_t raw_from = kNone;     // a read found the device down before its press was noted
    uint64_t up_since = kNone;     // a read found the device up before its release was noted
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
    // A read after the pacing wait may have shown the device down before
    // the drain noted its press: the press counts from that VBlank.
    const uint64_t shown = p.raw_from;
    p = Press{};
    p.down_ns = at_ns;
    p.noted_frame = s_frame_count;
    p.first_frame = shown;
    p.active = true;
}

void release(Press& p, uint64_t at_ns) {
    if (!p.active || p.released) return;
    const double seconds = at_ns > p.down_ns ? double(at_ns - p.down_ns) / 1e9 : 0.0;
    const double span = std::ceil(seconds * console_vblank_hz() - 1e-9);
    p.frames = span < 1 ? 1u : span > 1e6 ? 1000000u : uint32_t(span);
    p.released = true;
}

// What one read of this VBlank shows the game, given the device's own
// state. A press is shown from the first read that shows it, down or
// latched, for the VBlanks its length spans; the device may say up before
// the drain has noted the release (a read after the pacing wait), and the
// press stays shown until it has. Every read of one VBlank shows the same.
bool shown(Press& p, bool device_down) {
    const uint64_t now = s_frame_count;
    if (device_down) {
        p.up_since = kNone;
        if (p.active && p.first_frame == kNone) p.first_frame = now;
        if ((!p.active || p.released) && p.raw_from == kNone) p.raw_from = now;
        return true;
    }
    p.raw_from = kNone;
    if (!p.active) return false;
    if (p.first_frame == kNone) {
        if (now - p.noted_frame > kStaleFrames) return p.active = false;
        p.first_frame = now;
    }
    if (!p.released) {
        // The next VBlank's drain notes the release; one it does not note
        // went to someone else (a menu took the event).
        if (p.up_since == kNone) p.up_since = now;
        if (now != p.up_since) return p.active = false;
        return true;
    }
    if (now - p.first_frame >= p.frames) return p.active = false;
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
    for (int i = 1; i < kKeys; ++i) keys[i] = shown(s_keys[i], keys[i]);
}

uint32_t press_latch_buttons(HostGamepad* gp) {
    if (!gp) return 0;
    Pad* p = pad_of(host_pad_instance(gp), true);
    if (!p) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < kButtons; ++b)
        if (shown(p->buttons[b], host_pad_button(gp, b))) bits |= 1u << b;
    return bits;
}
