#include "host/input/press_latch.h"

#include "host/input/host_keymap.h"
#include "psx_frame_count.h"

namespace {

constexpr int kPads = 16, kKeys = 512, kButtons = 32;

constexpr uint64_t kNone = ~0ull;

// One key's or button's last press.
struct Press {
    uint64_t noted_frame = 0;      // the VBlank whose drain noted it
    uint64_t first_frame = kNone;  // the first VBlank the game was shown it
    uint64_t raw_frame = kNone;    // a read found the device down before its press was noted
    bool active = false, released = false;
};

struct Pad {
    int instance = -1;
    Press buttons[kButtons];
};

Press s_keys[kKeys];
Pad s_pads[kPads];
// Presses made before a state load whose events wait in the queue still:
// the drain takes them after the load, where they are not the loaded
// game's. How many downs of each key, and of each controller's buttons,
// are to pass unnoted.
uint8_t s_key_before_load[kKeys];
struct PadBeforeLoad {
    int instance = -1;
    uint8_t buttons[kButtons] = {};
} s_pads_before_load[kPads];
// Presses no read took for this many VBlanks (netplay feeds the pads
// itself, a menu holds the game) are no one's: dropped.
constexpr uint64_t kStaleFrames = 30;
// Whose a key is while it is down: the host's (a hotkey, or taken by a
// surface) or the game's, from its press to its release; kept through a
// clear of the presses.
enum Owner : uint8_t { NO_ONE, GAME, HOST };
Owner s_key_owner[kKeys];
// The same for the controllers' buttons.
struct PadOwners {
    int instance = -1;
    Owner owner[kButtons] = {};
} s_pad_owners[kPads];

void press(Press& p) {
    // A read after the pacing wait showed the device down before the drain
    // noted it: the event that follows at the next VBlank is that press.
    if (p.active && !p.released && p.raw_frame != kNone && s_frame_count - p.raw_frame <= 1) {
        p.raw_frame = kNone;
        return;
    }
    p = Press{};
    p.noted_frame = s_frame_count;
    p.active = true;
}

void release(Press& p) {
    if (p.active) p.released = true;
}

// What one read of this VBlank shows the game, given the device's own
// state: down while the device is down, and a press for its VBlanks from
// the first read that showed it; not once it has had them and the device
// is up, whether or not the drain has noted the release yet.
bool shown(Press& p, bool device_down) {
    const uint64_t now = s_frame_count;
    if (device_down) {
        if (!p.active || p.released) {
            p = Press{};
            p.active = true;
            p.noted_frame = p.first_frame = p.raw_frame = now;
        } else if (p.first_frame == kNone) {
            p.first_frame = now;
        }
        return true;
    }
    if (!p.active) return false;
    if (p.first_frame == kNone) {
        if (now - p.noted_frame > kStaleFrames) return p.active = false;
        p.first_frame = now;
    }
    if (now - p.first_frame < PRESS_LATCH_VBLANKS) return true;
    return p.active = false;
}

// Nothing of the key is down in the latch: never pressed, or let go.
bool let_go(const Press& p) { return !p.active || p.released; }

// A key a read finds down with no press of it noted: a hotkey by the
// modifiers its own event carries (the newest of its downs waiting in the
// queue, looked up once a read), or, with none waiting, by those held now.
bool unnoted_down_is_hotkey(int scancode, uint32_t mods, int& waiting) {
    // Off the stack: the read after a load may run on a guest thread's.
    static HostInputEvent events[256];
    if (waiting < 0) waiting = host_waiting_presses(events, 256);
    for (int i = waiting - 1; i >= 0; --i)
        if (events[i].kind == HOST_EV_KEY_DOWN && events[i].scancode == scancode)
            return host_keymap_hotkey(events[i].key, scancode, events[i].mods) != 0;
    return host_keymap_hotkey(host_key_from_scancode(scancode), scancode, mods) != 0;
}

// A key's press as the drain notes it: the host's when it makes a hotkey
// (a press a read found down before is this one, and is dropped), the
// game's otherwise.
void note_key_down(const HostInputEvent& e, bool before_load) {
    Owner& owner = s_key_owner[e.scancode];
    Press& p = s_keys[e.scancode];
    // A read claimed it for the host before the drain came to its event.
    if (owner == HOST) return;
    if (host_keymap_hotkey(e.key, e.scancode, e.mods)) {
        owner = HOST;
        if (!let_go(p)) p = Press{};
        return;
    }
    owner = GAME;
    if (!before_load) press(p);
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

Owner* button_owner(int instance, int button, bool add) {
    if (button < 0 || button >= kButtons) return nullptr;
    for (PadOwners& o : s_pad_owners)
        if (o.instance == instance) return &o.owner[button];
    if (!add) return nullptr;
    for (PadOwners& o : s_pad_owners) {
        // A free entry, or one of a controller whose buttons are all let go.
        bool held = false;
        for (Owner w : o.owner) held = held || w != NO_ONE;
        if (o.instance < 0 || !held) {
            o = PadOwners{};
            o.instance = instance;
            return &o.owner[button];
        }
    }
    return nullptr;
}

void forget_button_press(int instance, int button) {
    if (Pad* p = pad_of(instance, false)) p->buttons[button] = Press{};
}

// The count of a key's or a button's downs made before the last load.
uint8_t* before_load_count(const HostInputEvent& e, bool add) {
    if (e.kind == HOST_EV_KEY_DOWN && !e.repeat)
        return e.scancode > 0 && e.scancode < kKeys ? &s_key_before_load[e.scancode] : nullptr;
    if (e.kind != HOST_EV_PAD_BUTTON_DOWN || e.button < 0 || e.button >= kButtons) return nullptr;
    for (PadBeforeLoad& p : s_pads_before_load)
        if (p.instance == e.instance) return &p.buttons[e.button];
    if (!add) return nullptr;
    for (PadBeforeLoad& p : s_pads_before_load)
        if (p.instance < 0) {
            p = PadBeforeLoad{};
            p.instance = e.instance;
            return &p.buttons[e.button];
        }
    return nullptr;
}

// A down the queue held at the last load: taken off its count, not noted.
bool made_before_load(const HostInputEvent& e) {
    uint8_t* n = before_load_count(e, false);
    if (!n || !*n) return false;
    --*n;
    return true;
}

}  // namespace

void press_latch_note(const HostInputEvent& e) {
    const bool before_load = made_before_load(e);

    const bool key = (e.kind == HOST_EV_KEY_DOWN || e.kind == HOST_EV_KEY_UP) && e.scancode > 0 && e.scancode < kKeys;
    if (key && e.kind == HOST_EV_KEY_DOWN && !e.repeat) note_key_down(e, before_load);
    if (key && e.kind == HOST_EV_KEY_UP) {
        s_key_owner[e.scancode] = NO_ONE;
        release(s_keys[e.scancode]);
    }
    if (before_load) return;
    const bool button = (e.kind == HOST_EV_PAD_BUTTON_DOWN || e.kind == HOST_EV_PAD_BUTTON_UP) && e.button >= 0 &&
                        e.button < kButtons;
    if (!button) return;
    Owner* owner = button_owner(e.instance, e.button, e.kind == HOST_EV_PAD_BUTTON_DOWN);
    if (e.kind == HOST_EV_PAD_BUTTON_DOWN && owner && *owner == HOST) return;
    if (owner) *owner = e.kind == HOST_EV_PAD_BUTTON_DOWN ? GAME : NO_ONE;
    Pad* p = pad_of(e.instance, e.kind == HOST_EV_PAD_BUTTON_DOWN);
    if (!p) return;
    if (e.kind == HOST_EV_PAD_BUTTON_DOWN) press(p->buttons[e.button]);
    else release(p->buttons[e.button]);
}

void press_latch_host_takes(const HostInputEvent& e) {
    const bool key = (e.kind == HOST_EV_KEY_DOWN || e.kind == HOST_EV_KEY_UP) && e.scancode > 0 && e.scancode < kKeys;
    if (key && e.kind == HOST_EV_KEY_DOWN) {
        s_key_owner[e.scancode] = HOST;
        s_keys[e.scancode] = Press{};
    } else if (key) {
        s_key_owner[e.scancode] = NO_ONE;
        release(s_keys[e.scancode]);
    }
    const bool button = (e.kind == HOST_EV_PAD_BUTTON_DOWN || e.kind == HOST_EV_PAD_BUTTON_UP) && e.button >= 0 &&
                        e.button < kButtons;
    if (!button) return;
    if (Owner* owner = button_owner(e.instance, e.button, e.kind == HOST_EV_PAD_BUTTON_DOWN))
        *owner = e.kind == HOST_EV_PAD_BUTTON_DOWN ? HOST : NO_ONE;
    if (e.kind == HOST_EV_PAD_BUTTON_DOWN) forget_button_press(e.instance, e.button);
    else if (Pad* p = pad_of(e.instance, false)) release(p->buttons[e.button]);
}

void press_latch_host_takes_held() {
    // Off the stack: a blocking loop may run on a guest thread's.
    static bool keys[kKeys];
    host_keyboard_state(keys);
    for (int i = 1; i < kKeys; ++i) {
        Owner& owner = s_key_owner[i];
        // A key the game holds since before stays the game's; one that went
        // down with no one's drain noting it is the surface's.
        if (keys[i] && owner == NO_ONE) {
            owner = HOST;
            s_keys[i] = Press{};
        } else if (!keys[i]) {
            owner = NO_ONE;  // let go meanwhile, its release drained by no one
        }
    }
    for (int d = 0, n = host_pad_device_count(); d < n; ++d) {
        if (!host_pad_device_is_gamepad(d)) continue;
        const int instance = host_pad_device_instance(d);
        HostGamepad* gp = host_pad_from_instance(instance);
        if (!gp) continue;  // not opened: nothing of it reaches the game
        for (int b = 0; b < kButtons; ++b) {
            const bool down = host_pad_button(gp, b);
            Owner* owner = button_owner(instance, b, down);
            if (!owner) continue;
            if (down && *owner == NO_ONE) {
                *owner = HOST;
                forget_button_press(instance, b);
            } else if (!down) {
                *owner = NO_ONE;
            }
        }
    }
}

void press_latch_add_keys(bool keys[512], uint32_t mods) {
    int waiting = -1;
    for (int i = 1; i < kKeys; ++i) {
        Owner& owner = s_key_owner[i];
        Press& p = s_keys[i];
        if (!keys[i]) owner = NO_ONE;
        // A down no drain has noted, nor held as the game's through a clear.
        if (keys[i] && owner == NO_ONE && let_go(p))
            owner = unnoted_down_is_hotkey(i, mods, waiting) ? HOST : GAME;
        // The host's key: only an earlier press let go may still last.
        keys[i] = shown(p, keys[i] && owner != HOST);
    }
}

uint32_t press_latch_buttons(HostGamepad* gp, uint32_t* host_held) {
    if (host_held) *host_held = 0;
    if (!gp) return 0;
    const int instance = host_pad_instance(gp);
    Pad* p = pad_of(instance, true);
    if (!p) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < kButtons; ++b) {
        bool down = host_pad_button(gp, b);
        // What the game reads down is its own until let go.
        Owner* owner = button_owner(instance, b, down);
        if (owner && !down) *owner = NO_ONE;
        if (owner && down && *owner == NO_ONE) *owner = GAME;
        if (owner && *owner == HOST) {
            down = false;
            if (host_held) *host_held |= 1u << b;
        }
        if (shown(p->buttons[b], down)) bits |= 1u << b;
    }
    return bits;
}

void press_latch_clear() {
    for (Press& p : s_keys) p = Press{};
    for (Pad& p : s_pads) p = Pad{};
    press_latch_drained();
}

void press_latch_after_load(const HostInputEvent* waiting, int count) {
    press_latch_clear();
    for (int i = 0; i < count; ++i)
        if (uint8_t* n = before_load_count(waiting[i], true); n && *n < 255) ++*n;
}

void press_latch_drained() {
    for (uint8_t& n : s_key_before_load) n = 0;
    for (PadBeforeLoad& p : s_pads_before_load) p = PadBeforeLoad{};
}
