// How long a press lasts for the game: every press is counted by the reads
// of PRESS_LATCH_VBLANKS VBlanks at least from the first read that showed
// it, however short it was and whatever times its events carry, and by no
// read after its release once it had them; a press still down is the
// device's own state; a press no read took for half a second of frames is
// dropped; a cleared latch keeps only what the device holds; a press the
// host takes as a hotkey is shown to the game not at all.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "host/input/host_keymap.h"
#include "host/input/press_latch.h"
#include "psx_frame_count.h"
#include "tests/host/input/sdl_test_env.h"

namespace {

constexpr int K = int(PRESS_LATCH_VBLANKS);

HostInputEvent key(int kind, int scancode, uint64_t ms, bool repeat = false) {
    HostInputEvent e;
    e.kind = kind;
    e.scancode = scancode;
    e.time_ns = ms * 1000000ull;
    e.repeat = repeat;
    return e;
}

bool read_key(int scancode, bool device_down = false, uint32_t mods = 0) {
    bool keys[512] = {};
    keys[scancode] = device_down;
    press_latch_add_keys(keys, mods);
    return keys[scancode];
}

TEST(PressLatch, AReleasedPressLastsItsVBlanksWhateverItsLength) {
    ASSERT_GE(K, 3) << "a game on a 20 Hz tick polls every third VBlank";
    struct Case {
        const char* what;
        uint64_t length_ms;  // between the stamps of its two events
        uint64_t frames_before_read;
        bool repeat;
        int vblanks;  // reads of consecutive VBlanks that count it
    } cases[] = {
        {"a 3 ms tap", 3, 1, false, K},
        {"a press and its release stamped alike (drained in one frame)", 0, 1, false, K},
        {"a 40 ms tap", 40, 1, false, K},
        {"a 500 ms press released before a read: no longer for its length", 500, 1, false, K},
        {"frames without a read of the pad in between", 40, 5, false, K},
        {"a repeat is no new press", 40, 1, true, 0},
        {"a read 30 frames after the press still takes it", 40, 30, false, K},
        {"nobody read the pad for 31 frames", 40, 31, false, 0},
    };
    uint64_t ms = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_frame_count += 100;
        read_key(27);  // this frame's reads: nothing pressed yet
        press_latch_note(key(HOST_EV_KEY_DOWN, 27, ms, c.repeat));
        press_latch_note(key(HOST_EV_KEY_UP, 27, ms + c.length_ms));
        ms += 10000;
        s_frame_count += c.frames_before_read;
        int counted = 0;
        for (int v = 0; v < 40; ++v, ++s_frame_count) {
            const bool first = read_key(27);
            EXPECT_EQ(read_key(27), first) << "a VBlank's second read counts the same";
            if (!first) break;
            ++counted;
        }
        EXPECT_EQ(counted, c.vblanks);
    }
}

// The reads a frame makes (the one after the pacing wait with low latency
// input) and the drain that notes the events, in their order.
// LOAD: a state load with the key's down still waiting in the event queue;
// DRAINED: the queue drained to its end.
enum Step { READ_DOWN, READ_UP, NOTE_DOWN, NOTE_UP, NEXT_VBLANK, CLEAR, LOAD, DRAINED };

struct StepCase {
    const char* what;
    std::vector<Step> steps;  // from a VBlank with nothing pressed
    std::vector<bool> shown;  // what the reads show, in order
};

template <class T>
std::vector<T> repeat(std::initializer_list<T> steps, int times) {
    std::vector<T> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<bool> shown_steps(const std::vector<Step>& steps, uint64_t& ms) {
    s_frame_count += 100;
    read_key(28);
    std::vector<bool> shown;
    for (Step s : steps) {
        if (s == READ_DOWN || s == READ_UP) shown.push_back(read_key(28, s == READ_DOWN));
        if (s == NOTE_DOWN) press_latch_note(key(HOST_EV_KEY_DOWN, 28, ms));
        if (s == NOTE_UP) press_latch_note(key(HOST_EV_KEY_UP, 28, ms + 40));
        if (s == NEXT_VBLANK) ++s_frame_count;
        if (s == CLEAR) press_latch_clear();
        if (s == LOAD) {
            const HostInputEvent waiting = key(HOST_EV_KEY_DOWN, 28, ms);
            press_latch_after_load(&waiting, 1);
        }
        if (s == DRAINED) press_latch_drained();
    }
    ms += 10000;
    return shown;
}

std::vector<bool> shown_times(bool value, int times) { return std::vector<bool>(size_t(times), value); }

// A hold is the device's own state and ends at the first read after its
// release, at any speed; a read after the pacing wait may find the device
// before the drain has noted its events.
TEST(PressLatch, AHoldEndsAtTheFirstReadAfterItsRelease) {
    const StepCase cases[] = {
        {"a hold longer than the press's VBlanks: gone at the read after the release",
         std::vector<Step>{NOTE_DOWN} + repeat({READ_DOWN, NEXT_VBLANK}, 10) + std::vector<Step>{NOTE_UP, READ_UP},
         shown_times(true, 10) + shown_times(false, 1)},
        {"the device found up after the wait, before the drain notes the release: gone there",
         std::vector<Step>{NOTE_DOWN} + repeat({READ_DOWN, NEXT_VBLANK}, K) +
             std::vector<Step>{READ_DOWN, READ_UP, NEXT_VBLANK, NOTE_UP, READ_UP},
         shown_times(true, K + 1) + shown_times(false, 2)},
        {"a hold shorter than the press's VBlanks: shown up to them",
         std::vector<Step>{NOTE_DOWN, READ_DOWN, NEXT_VBLANK, READ_DOWN, READ_UP, NEXT_VBLANK, NOTE_UP} +
             repeat({READ_UP, NEXT_VBLANK}, K),
         shown_times(true, 3) + shown_times(true, K - 2) + shown_times(false, 2)},
        {"down before its press is noted: counted from that VBlank, the event that follows is that press",
         std::vector<Step>{READ_UP, READ_DOWN, NEXT_VBLANK, NOTE_DOWN, NOTE_UP} + repeat({READ_UP, NEXT_VBLANK}, K),
         shown_times(false, 1) + shown_times(true, K) + shown_times(false, 1)},
        {"a release no drain notes: gone once the press had its VBlanks",
         std::vector<Step>{NOTE_DOWN, READ_DOWN} + repeat({NEXT_VBLANK, READ_UP}, K),
         shown_times(true, K) + shown_times(false, 1)},
        {"a second tap while the first still lasts counts from its own read",
         std::vector<Step>{NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK, NOTE_DOWN, NOTE_UP} +
             repeat({READ_UP, NEXT_VBLANK}, K + 1),
         shown_times(true, 1 + K) + shown_times(false, 1)},
        {"released and pressed again in one drain: a new press",
         std::vector<Step>{NOTE_DOWN} + repeat({READ_DOWN, NEXT_VBLANK}, K) +
             std::vector<Step>{NOTE_UP, NOTE_DOWN, NOTE_UP} + repeat({READ_UP, NEXT_VBLANK}, K + 1),
         shown_times(true, K) + shown_times(true, K) + shown_times(false, 1)},
    };
    uint64_t ms = 500000;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_steps(c.steps, ms), c.shown);
    }
}

// What the latch holds belongs to the session's state (a state load, a new
// session, another pad): a cleared latch forgets every press, and a key
// still down stays down.
TEST(PressLatch, AClearedLatchKeepsOnlyWhatTheDeviceHolds) {
    const StepCase cases[] = {
        {"a tap not yet shown", {NOTE_DOWN, NOTE_UP, CLEAR, READ_UP}, {false}},
        {"a tap shown once", {NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK, CLEAR, READ_UP}, {true, false}},
        {"a hold released just before", {NOTE_DOWN, READ_DOWN, NEXT_VBLANK, NOTE_UP, CLEAR, READ_UP}, {true, false}},
        {"a key still down", {NOTE_DOWN, READ_DOWN, NEXT_VBLANK, CLEAR, READ_DOWN, NEXT_VBLANK, READ_DOWN}, {true, true, true}},
        {"a key pressed after it", {CLEAR, NOTE_DOWN, NOTE_UP, READ_UP}, {true}},
    };
    uint64_t ms = 900000;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_steps(c.steps, ms), c.shown);
    }
}

// A load that comes between two drains (the debug server's, the start's)
// finds the events of a press made before it still waiting: the drain after
// the load takes them, and they are not the loaded game's. Such a key is
// shown only while a read finds it down; a press made after the load is
// one as ever, and so is every press once the queue has been drained.
TEST(PressLatch, APressWaitingInTheQueueAtALoadIsNotTheLoadedGames) {
    const StepCase cases[] = {
        {"a tap drained after the load", {LOAD, NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK, READ_UP}, {false, false}},
        {"a key a read after the load finds down: a press from that read, for its VBlanks",
         std::vector<Step>{LOAD, NOTE_DOWN, READ_DOWN, NEXT_VBLANK, NOTE_UP} + repeat({READ_UP, NEXT_VBLANK}, K),
         shown_times(true, K) + shown_times(false, 1)},
        {"a key held through the load",
         std::vector<Step>{LOAD, NOTE_DOWN} + repeat({READ_DOWN, NEXT_VBLANK}, K + 2) +
             std::vector<Step>{NOTE_UP, READ_UP},
         shown_times(true, K + 2) + shown_times(false, 1)},
        {"a press after the one that waited", {LOAD, NOTE_DOWN, NOTE_UP, NOTE_DOWN, NOTE_UP, READ_UP}, {true}},
        {"the queue drained (by a menu's loop): the next press counts", {LOAD, DRAINED, NOTE_DOWN, NOTE_UP, READ_UP},
         {true}},
        {"a later load with nothing waiting forgets the earlier one's",
         {LOAD, CLEAR, NOTE_DOWN, NOTE_UP, READ_UP}, {true}},
    };
    uint64_t ms = 1300000;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_steps(c.steps, ms), c.shown);
        press_latch_drained();
    }
}

// A key's press that makes a host hotkey (with its modifiers, as the
// keymap has them) is the host's until the key goes up: the game is shown
// nothing of it, down or latched after a quick release, in whatever order
// the modifier and the key are let go, and also when a read after the
// pacing wait finds the key down before the drain has noted its event (its
// waiting event's modifiers, or the ones held now, decide). A key held
// before the modifier went down stays the game's, through a clear too; an
// earlier tap keeps its VBlanks; once the host's key is up, the next press
// is judged anew.
enum HotkeyStep {
    ALT, ALT_UP, CTRL, CTRL_UP, SHIFT, SHIFT_UP,  // a modifier's events, noted by the drain
    DOWN, UP,                                     // the case's key's events, noted by the drain
    DEVICE_DOWN, DEVICE_UP,                       // the device's state only: its event is not noted
    QUEUE_DOWN,                                   // the key down with its event waiting in the queue
    DRAIN,                                        // the queue's events noted
    READ, VBLANK, CLEARED                         // a read; the next VBlank; the latch cleared
};

struct HotkeyCase {
    const char* what;
    SDL_Scancode scancode;
    std::vector<HotkeyStep> steps;
    const char* shown;  // what the reads show the game, '1' for down
};

std::string hotkey_reads(const HotkeyCase& c) {
    s_frame_count += 100;
    const int sc = int(c.scancode), key = int(SDL_GetKeyFromScancode(c.scancode));
    uint32_t mods = 0;
    bool down = false;
    std::string shown;
    auto event = [&](int kind, SDL_Scancode code) {
        HostInputEvent e;
        e.kind = kind;
        e.scancode = int(code);
        e.key = int(SDL_GetKeyFromScancode(code));
        e.mods = mods;
        press_latch_note(e);
    };
    auto modifier = [&](SDL_Scancode code, uint32_t bit, bool on) {
        mods = on ? (mods | bit) : (mods & ~bit);
        event(on ? HOST_EV_KEY_DOWN : HOST_EV_KEY_UP, code);
    };
    for (HotkeyStep s : c.steps) {
        switch (s) {
        case ALT: modifier(SDL_SCANCODE_LALT, KMOD_LALT, true); break;
        case ALT_UP: modifier(SDL_SCANCODE_LALT, KMOD_LALT, false); break;
        case CTRL: modifier(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true); break;
        case CTRL_UP: modifier(SDL_SCANCODE_LCTRL, KMOD_LCTRL, false); break;
        case SHIFT: modifier(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true); break;
        case SHIFT_UP: modifier(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false); break;
        case DOWN: event(HOST_EV_KEY_DOWN, c.scancode), down = true; break;
        case UP: event(HOST_EV_KEY_UP, c.scancode), down = false; break;
        case DEVICE_DOWN: down = true; break;
        case DEVICE_UP: down = false; break;
        case QUEUE_DOWN: {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.state = SDL_PRESSED;
            e.key.keysym.scancode = c.scancode;
            e.key.keysym.sym = key;
            e.key.keysym.mod = Uint16(mods);
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
            down = true;
            break;
        }
        case DRAIN: {
            HostInputEvent e;
            while (host_poll_event(&e)) press_latch_note(e);
            press_latch_drained();
            break;
        }
        case READ: shown += read_key(sc, down, mods) ? '1' : '0'; break;
        case VBLANK: ++s_frame_count; break;
        case CLEARED: press_latch_clear(); break;
        }
    }
    // Everything let go, for the next case.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    mods = 0;
    for (SDL_Scancode m : {SDL_SCANCODE_LALT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT}) event(HOST_EV_KEY_UP, m);
    event(HOST_EV_KEY_UP, c.scancode);
    for (int i = 0; i < 2 * K; ++i, ++s_frame_count) read_key(sc);
    return shown;
}

TEST(PressLatch, AKeyTheHostTakesAsAHotkeyIsTheHostsUntilItGoesUp) {
    sdl_test_init();
    host_keymap_load(nullptr);  // Alt+Return and Ctrl+F full screen, F10 the menu
    const std::vector<HotkeyStep> reads = repeat({READ, VBLANK}, K);
    const std::string none(size_t(K), '0'), all(size_t(K), '1');
    const SDL_Scancode ret = SDL_SCANCODE_RETURN;
    const HotkeyCase cases[] = {
        {"Alt+Return drained in one frame, Alt let go last", ret, std::vector<HotkeyStep>{ALT, DOWN, UP, ALT_UP} + reads,
         none.c_str()},
        {"Alt+Return drained in one frame, Alt let go first", ret,
         std::vector<HotkeyStep>{ALT, DOWN, ALT_UP, UP} + reads, none.c_str()},
        {"Alt+Return held over reads, Alt let go first", ret,
         std::vector<HotkeyStep>{ALT, DOWN, READ, VBLANK, ALT_UP, READ, VBLANK, READ, UP} + reads, "000" "0000"},
        {"Ctrl+F", SDL_SCANCODE_F, std::vector<HotkeyStep>{CTRL, DOWN, READ, VBLANK, CTRL_UP, UP} + reads, "0" "0000"},
        {"Ctrl+C (the disc chord)", SDL_SCANCODE_C, std::vector<HotkeyStep>{CTRL, DOWN, UP, CTRL_UP} + reads,
         none.c_str()},
        {"F10 (no modifier)", SDL_SCANCODE_F10, std::vector<HotkeyStep>{DOWN, READ, UP} + reads, "0" "0000"},
        {"found down after the wait with Alt held, before the drain", ret,
         std::vector<HotkeyStep>{ALT, DEVICE_DOWN, READ, VBLANK, DOWN, UP, ALT_UP} + reads, "0" "0000"},
        {"found down after the wait with Alt let go, its event waiting with Alt", ret,
         std::vector<HotkeyStep>{ALT, QUEUE_DOWN, ALT_UP, READ, VBLANK, DRAIN, READ, UP} + reads, "00" "0000"},
        {"found down after the wait, its event waiting without Alt (Alt came after)", ret,
         std::vector<HotkeyStep>{QUEUE_DOWN, ALT, READ, VBLANK, DRAIN, READ, ALT_UP, UP} + reads, "11" "1110"},
        {"the host's key held through a clear", ret,
         std::vector<HotkeyStep>{ALT, DOWN, READ, VBLANK, ALT_UP, CLEARED, READ, VBLANK, READ, UP} + reads, "000" "0000"},
        {"a release only a read sees ends the host's hold; the next press is the game's", ret,
         std::vector<HotkeyStep>{ALT, DOWN, READ, VBLANK, ALT_UP, DEVICE_UP, READ, VBLANK, DEVICE_DOWN, READ, VBLANK,
                                 READ},
         "0011"},
        {"after the host's key went up, a tap is the game's", ret,
         std::vector<HotkeyStep>{ALT, DOWN, UP, ALT_UP, READ, VBLANK, DOWN, UP} + reads, "0" "1111"},
        {"a plain tap", ret, std::vector<HotkeyStep>{DOWN, UP} + reads + std::vector<HotkeyStep>{READ}, "1111" "0"},
        {"Shift+Return is no hotkey", ret, std::vector<HotkeyStep>{SHIFT, DOWN, UP, SHIFT_UP} + reads, all.c_str()},
        {"a tap let go just before Alt+Return keeps its VBlanks, no more", ret,
         std::vector<HotkeyStep>{DOWN, UP, ALT, DOWN, READ, VBLANK, UP, ALT_UP} + reads + std::vector<HotkeyStep>{READ},
         "1" "1110" "0"},
        {"Return held, then Alt pressed and let go: the game's throughout, up at its release", ret,
         std::vector<HotkeyStep>{DOWN, READ, VBLANK, ALT, READ, VBLANK, READ, ALT_UP, READ, VBLANK, READ, VBLANK, UP,
                                 READ},
         "111110"},
        {"Return held, then Alt pressed, through a clear: still the game's", ret,
         std::vector<HotkeyStep>{DOWN, READ, VBLANK, ALT, CLEARED} + repeat({READ, VBLANK}, K) +
             std::vector<HotkeyStep>{UP, ALT_UP, READ},
         "1" "1111" "0"},
    };
    for (const HotkeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hotkey_reads(c), c.shown);
    }
}


// A key a host surface took (its event drained by the surface) is the
// host's from its press until its release: up for the game however long it
// is held, through a clear or a load; let go, it is no one's, and its next
// press, or a tap, is the game's whole.
TEST(PressLatch, AKeyASurfaceTookIsTheHostsUntilItsRelease) {
    // HELD: a turn of a surface's loop takes what the keyboard holds (here
    // nothing: SDL's own state, no key down).
    enum TakeStep { TAKE_DOWN, TAKE_UP, HELD, DOWN, UP, READ_DOWN, READ_UP, VBLANK, CLEARED, LOADED };
    const struct {
        const char* what;
        std::vector<TakeStep> steps;
        const char* shown;
    } cases[] = {
        {"taken, held over reads, a clear and a load, then let go and pressed anew",
         {TAKE_DOWN, READ_DOWN, VBLANK, CLEARED, READ_DOWN, VBLANK, LOADED, READ_DOWN, VBLANK, UP, READ_UP, VBLANK, DOWN,
          READ_DOWN},
         "00001"},
        {"let go inside the surface (its release drained there), seen up by a read, then pressed",
         {TAKE_DOWN, READ_UP, VBLANK, DOWN, READ_DOWN}, "01"},
        {"let go inside the surface, its release taken there too", {TAKE_DOWN, TAKE_UP, DOWN, READ_DOWN}, "1"},
        {"let go inside the surface's loop (no event of it noted), pressed again once it closed",
         {TAKE_DOWN, HELD, DOWN, READ_DOWN}, "1"},
        {"the game's key held when a surface took it", {DOWN, READ_DOWN, VBLANK, TAKE_DOWN, READ_DOWN, VBLANK, UP,
                                                        READ_UP, VBLANK, DOWN, READ_DOWN},
         "1001"},
        {"a tap after the taken key was let go lasts its VBlanks",
         {TAKE_DOWN, READ_DOWN, VBLANK, UP, DOWN, UP, READ_UP, VBLANK, READ_UP, VBLANK, READ_UP, VBLANK, READ_UP, VBLANK,
          READ_UP},
         "011110"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_frame_count += 100;
        read_key(29);
        std::string shown;
        for (TakeStep s : c.steps) {
            switch (s) {
            case TAKE_DOWN: press_latch_host_takes(key(HOST_EV_KEY_DOWN, 29, 0)); break;
            case TAKE_UP: press_latch_host_takes(key(HOST_EV_KEY_UP, 29, 0)); break;
            case HELD: press_latch_host_takes_held(); break;
            case DOWN: press_latch_note(key(HOST_EV_KEY_DOWN, 29, 0)); break;
            case UP: press_latch_note(key(HOST_EV_KEY_UP, 29, 0)); break;
            case READ_DOWN: shown += read_key(29, true) ? '1' : '0'; break;
            case READ_UP: shown += read_key(29, false) ? '1' : '0'; break;
            case VBLANK: ++s_frame_count; break;
            case CLEARED: press_latch_clear(); break;
            case LOADED: press_latch_after_load(nullptr, 0); break;
            }
        }
        EXPECT_EQ(shown, c.shown);
        // Everything let go, for the next case.
        press_latch_note(key(HOST_EV_KEY_UP, 29, 0));
        for (int i = 0; i < 2 * K; ++i, ++s_frame_count) read_key(29);
    }
}

}  // namespace
