// Mouse aiming for title plugins: a click in the game window captures the
// mouse (relative mode); motion and a hold control go to the plugin as
// events, and each frame the plugin may set the right stick. The policy
// object holds the capture rules; times are nanoseconds.
#pragma once
#include <cstdint>

#include "psx_mod_input.h"

namespace psx {

enum MouseControl : uint32_t {
    MOUSE_LEFT = 1,
    MOUSE_MIDDLE = 2,
    MOUSE_RIGHT = 3,
    MOUSE_X1 = 4,
    MOUSE_X2 = 5,
    MOUSE_ESCAPE = 6,
    MOUSE_LEFT_ALT = 7,
};

struct LocalMouseHost {
    uint32_t pad_word = 0xFFFF;
    uint8_t live = 0, focused = 0, connected = 0, analog = 0;  // all four must be 1
    uint8_t stick_deflected = 0, start_pressed = 0, hold_bound = 0;
};

class LocalMousePolicy {
public:
    void* user = nullptr;
    bool (*capture)(void* user, bool on) = nullptr;
    void (*suppress)(void* user, uint32_t control) = nullptr;
    void (*notice)(void* user, const char* text) = nullptr;

    bool install(const PSXModMousePolicy* p);
    void reset();
    void clear();
    bool persistent_capture(unsigned on);
    bool capture_across_transitions(unsigned on);
    void dispatch(uint32_t kind, uint64_t t, double dx, double dy);
    uint32_t hold_control() const;
    bool installed() const { return policy_.event != nullptr; }
    bool allowed() const;
    bool capture_allowed() const;
    void suspend(uint64_t from);
    void update(uint64_t now, const LocalMouseHost& host);
    bool valid_time(uint64_t t, uint64_t now);
    bool control(uint64_t t, uint64_t now, uint32_t control, bool pressed, bool repeat);
    void sync_left(uint64_t now, bool held);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t& x, uint8_t& y);

    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }
    const LocalMouseHost& host() const { return host_; }

private:
    bool conditions() const;
    void release();

    PSXModMousePolicy policy_{};
    LocalMouseHost host_{};
    uint64_t last_update_ = 0, last_event_ = 0, valid_from_ = 0;
    bool has_update_ = false, has_event_ = false, captured_ = false, hold_key_down_ = false, hold_latch_ = false,
         left_down_ = false, captured_by_press_ = false, hold_active_ = false, bound_notice_ = false,
         failed_notice_ = false, persistent_ = false, across_ = false, suspended_ = false;
};

}  // namespace psx
