// The mouse policy's state machine, driven by a script of timed steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/local_mouse.h"

namespace {

using psx::LocalMouseHost;
using psx::LocalMousePolicy;

// Scripts are written in milliseconds and the policy counts in nanoseconds.
constexpr uint64_t MS = 1000000ull;

// Plays the mod's side of the policy. The callbacks are plain function pointers with no user
// pointer to reach an object, so their state is static and shared by all tests; the Harness
// constructor resets it.
struct Plugin {
    static inline std::vector<uint32_t> events;
    static inline int allow = 1;
    static inline PSXModMouseSample reply{16, 1, 200, 60};
    static int allowed(uint32_t) { return allow; }
    // Only the kind is recorded. In the scripts below 1 is a capture, 2 a motion, 3 and 4 the
    // press and release of the hold control, and 0 the end or suspension of mouse control.
    static void event(const PSXModMouseEvent* e) { events.push_back(e->kind); }
    static void sample(uint64_t, PSXModMouseSample* s) { *s = reply; }
};

// Plays the host's side: it owns the policy, answers its callbacks and holds the facts given to it
// on each update. The policy keeps a pointer to this object, so a Harness must stay where it was
// built.
struct Harness {
    LocalMousePolicy p;
    // relative mirrors what the capture callback was last told. With capture_ok off, turning
    // capture on is refused, but turning it off still works.
    bool relative = false, capture_ok = true;
    std::vector<uint32_t> suppressed;
    std::vector<std::string> notices;
    LocalMouseHost host;

    explicit Harness(uint32_t hold_mode = 0) {
        Plugin::events.clear();
        Plugin::allow = 1;
        Plugin::reply = {16, 1, 200, 60};
        p.user = this;
        p.capture = [](void* u, bool on) {
            auto* h = static_cast<Harness*>(u);
            if (on && !h->capture_ok) return false;
            h->relative = on;
            return true;
        };
        p.suppress = [](void* u, uint32_t c) { static_cast<Harness*>(u)->suppressed.push_back(c); };
        p.notice = [](void* u, const char* t) { static_cast<Harness*>(u)->notices.push_back(t); };
        const PSXModMousePolicy pol{32, hold_mode, Plugin::allowed, Plugin::event, Plugin::sample};
        EXPECT_TRUE(p.install(&pol));
        // Every condition for a capture starts out met. The policy learns of these facts only
        // through update, which is why the scripts open with one.
        host.live = host.focused = host.connected = host.analog = 1;
        // Installing a policy can send an event of its own; it is dropped so that the first step
        // starts clean.
        Plugin::events.clear();
    }
};

enum Op { UPDATE, PRESS, RELEASE, HOLD_PRESS, HOLD_RELEASE, ESCAPE, MOVE, SAMPLE, ALLOW, START, FOCUS };

struct Step {
    Op op;
    // t is when the input happened and now is when it is handled, so the difference is how late it
    // arrives.
    uint64_t t, now;  // ms
    int arg;          // MOVE: dx; ALLOW/START/FOCUS: value
    int result;       // expected return of a control (-1: not checked)
    std::vector<uint32_t> events;  // events sent by this step
    bool captured;
};

// Plays the steps in order and checks the return value, the exact events and the capture state
// after each one. State stays in the Harness between calls, so a second script continues from the
// first and its times must go on rising.
void run(Harness& h, const std::vector<Step>& script, const char* name) {
    for (size_t i = 0; i < script.size(); ++i) {
        const Step& s = script[i];
        Plugin::events.clear();
        int r = -1;
        const uint64_t t = s.t * MS, now = s.now * MS;
        switch (s.op) {
        case UPDATE: h.p.update(now, h.host); break;
        case PRESS: r = h.p.control(t, now, psx::MOUSE_LEFT, true, false); break;
        case RELEASE: r = h.p.control(t, now, psx::MOUSE_LEFT, false, false); break;
        case HOLD_PRESS: r = h.p.control(t, now, h.p.hold_control(), true, false); break;
        case HOLD_RELEASE: r = h.p.control(t, now, h.p.hold_control(), false, false); break;
        case ESCAPE: r = h.p.control(t, now, psx::MOUSE_ESCAPE, true, false); break;
        case MOVE: h.p.motion(t, now, s.arg, 0); break;
        case SAMPLE: {
            // 0x80 is a centred stick, so a result of 0x80 means the policy left it alone. Only x
            // is compared.
            uint8_t x = 0x80, y = 0x80;
            h.p.sample(now, x, y);
            r = x;
            break;
        }
        // The changed answer shows its effect in the update that follows, so both belong to one
        // step.
        case ALLOW: Plugin::allow = s.arg; h.p.update(now, h.host); break;
        case START: h.host.start_pressed = uint8_t(s.arg); h.p.update(now, h.host); break;
        case FOCUS: h.host.focused = uint8_t(s.arg); h.p.update(now, h.host); break;
        }
        if (s.result >= 0) {
            EXPECT_EQ(r, s.result) << name << " step " << i;
        }
        EXPECT_EQ(Plugin::events, s.events) << name << " step " << i;
        EXPECT_EQ(h.p.captured(), s.captured) << name << " step " << i;
        // The host's relative mode and the policy's own view must agree after every step,
        // including failed captures.
        EXPECT_EQ(h.relative, h.p.captured()) << name << " step " << i;
    }
}

// A result of 1 means the control is kept from the game. The release of a capturing click returns
// 1 even when the capture has already ended, since the game never saw the press that goes with it.
TEST(LocalMouse, ClickCaptureMotionAndRelease) {
    Harness h;
    run(h,
        {
            {UPDATE, 0, 1000, 0, -1, {}, false},
            {PRESS, 1000, 1001, 0, 1, {1}, true},        // the capturing click is swallowed
            {MOVE, 1005, 1006, 3, -1, {2}, true},
            {MOVE, 1006, 1007, 0, -1, {}, true},         // zero motion is dropped
            {MOVE, 1004, 1008, 2, -1, {0}, false},       // out of order: released
            {PRESS, 1010, 1011, 0, -1, {}, false},       // still down from before: ignored
            {RELEASE, 1012, 1013, 0, 1, {0}, false},     // still the capturing click's release
            {PRESS, 1020, 1021, 0, 1, {1}, true},
            {MOVE, 1100, 1400, 5, -1, {0}, false},       // 300 ms late: stale
            {RELEASE, 1401, 1402, 0, 1, {0}, false},     // the release of the capturing click is swallowed
            {PRESS, 1500, 1501, 0, 1, {1}, true},
            {ESCAPE, 1502, 1503, 0, 1, {0}, false},      // Escape leaves the capture and is kept from the game
        },
        "click");
    // There is one entry for each of the three capturing presses and one for Escape; the press
    // ignored at 1010 adds none.
    EXPECT_EQ(h.suppressed, (std::vector<uint32_t>{psx::MOUSE_LEFT, psx::MOUSE_LEFT, psx::MOUSE_LEFT, psx::MOUSE_ESCAPE}));
}

// A click refused because START is held returns 0 for both press and release, so the game gets the
// pair. Regaining the focus does not bring a capture back: it takes a new press.
TEST(LocalMouse, ConditionsGateTheCapture) {
    Harness h;
    run(h,
        {
            {START, 0, 1000, 1, -1, {}, false},
            {PRESS, 1000, 1001, 0, 0, {}, false},      // START held: no capture
            {RELEASE, 1002, 1003, 0, 0, {}, false},
            {START, 0, 1004, 0, -1, {}, false},
            {PRESS, 1005, 1006, 0, 1, {1}, true},
            {FOCUS, 0, 1007, 0, -1, {0}, false},       // focus lost releases
            {FOCUS, 0, 1008, 1, -1, {}, false},
            {RELEASE, 1009, 1010, 0, 1, {0}, false},
            {PRESS, 1011, 1012, 0, 1, {1}, true},
            {UPDATE, 0, 1400, 0, -1, {0}, false},      // a 388 ms gap between frames releases
        },
        "conditions");
}

TEST(LocalMouse, SampleReplies) {
    Harness h;
    run(h,
        {
            {UPDATE, 0, 1000, 0, -1, {}, false},
            {SAMPLE, 0, 1000, 0, 0x80, {}, false},     // not captured: stick untouched
            {PRESS, 1000, 1001, 0, 1, {1}, true},
            {SAMPLE, 0, 1002, 0, 200, {}, true},
        },
        "sample");
    // A stick value has to fit in a byte, so 300 is refused: x stays 0x80, a 0 event goes out and
    // the capture ends.
    Plugin::reply = {16, 1, 300, 60};  // x out of range releases
    run(h, {{SAMPLE, 0, 1003, 0, 0x80, {0}, false}}, "bad sample");
}

TEST(LocalMouse, PersistentCaptureSuspends) {
    Harness h;
    // Both calls need an installed policy, which the Harness has provided.
    ASSERT_TRUE(h.p.persistent_capture(1));
    ASSERT_TRUE(h.p.capture_across_transitions(1));
    // While suspended, the capture is still held but motion is dropped. After the resume at 1020
    // the input's own time decides: the move stamped 1019 is dropped although it is handled at
    // 1021, and the one stamped 1022 passes.
    run(h,
        {
            {UPDATE, 0, 1000, 0, -1, {}, false},
            {PRESS, 1000, 1001, 0, 1, {1}, true},
            {RELEASE, 1002, 1003, 0, 1, {}, true},     // the capture stays over the release
            {ALLOW, 0, 1010, 0, -1, {0}, true},        // a menu: suspended, still captured
            {MOVE, 1011, 1012, 4, -1, {}, true},
            {ALLOW, 0, 1020, 1, -1, {}, true},         // resumed
            {MOVE, 1019, 1021, 4, -1, {}, true},       // from before the resume: ignored
            {MOVE, 1022, 1023, 4, -1, {2}, true},
        },
        "persistent");
    EXPECT_FALSE(h.p.suspended());
}

TEST(LocalMouse, HoldControl) {
    // With this hold mode the hold control sends 3 and 4 during a capture, yet returns 0, so it is
    // not kept from the game.
    Harness h(2);
    run(h,
        {
            {UPDATE, 0, 1000, 0, -1, {}, false},
            {PRESS, 1000, 1001, 0, 1, {1}, true},
            {HOLD_PRESS, 1002, 1003, 0, 0, {3}, true},
            {HOLD_RELEASE, 1004, 1005, 0, 0, {4}, true},
        },
        "hold");
    // The new fact takes effect with the UPDATE that opens the next script.
    h.host.hold_bound = 1;
    run(h,
        {
            {UPDATE, 0, 1006, 0, -1, {}, true},
            {HOLD_PRESS, 1007, 1008, 0, 0, {}, true},  // bound to a pad button: never starts
            {UPDATE, 0, 1009, 0, -1, {}, true},
        },
        "hold bound");
    // Two updates ran with the control bound, but the notice appears once.
    EXPECT_EQ(h.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
}

TEST(LocalMouse, FailedCaptureAndRefusedPolicies) {
    Harness h;
    // The press is still swallowed when the capture fails, but its release returns 0. Two failed
    // attempts give a single notice.
    h.capture_ok = false;
    run(h,
        {
            {UPDATE, 0, 1000, 0, -1, {}, false},
            {PRESS, 1000, 1001, 0, 1, {0}, false},
            {RELEASE, 1002, 1003, 0, 0, {}, false},
            {UPDATE, 0, 1004, 0, -1, {}, false},       // the next frame's facts
            {PRESS, 1004, 1005, 0, 1, {0}, false},
        },
        "failed");
    EXPECT_EQ(h.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));

    const PSXModMousePolicy again{32, 0, Plugin::allowed, Plugin::event, Plugin::sample};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.p.install(&again));  // one is installed already
    // Nothing is installed here, so these refusals come from the arguments themselves: a wrong
    // size, an unknown hold mode and a null pointer.
    LocalMousePolicy fresh;
    const PSXModMousePolicy bad_size{24, 0, Plugin::allowed, Plugin::event, Plugin::sample};
    const PSXModMousePolicy bad_hold{32, 3, Plugin::allowed, Plugin::event, Plugin::sample};
    EXPECT_FALSE(fresh.install(&bad_size));
    EXPECT_FALSE(fresh.install(&bad_hold));
    EXPECT_FALSE(fresh.install(nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("struct_size 24 expected 32"), std::string::npos) << err;
    EXPECT_FALSE(fresh.persistent_capture(1));  // nothing installed
}

}  // namespace
