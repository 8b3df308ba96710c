// How long a press lasts for the game: every press is counted by the reads
// of PRESS_LATCH_VBLANKS VBlanks at least from the first read that showed
// it, however short it was and whatever times its events carry, and by no
// read after its release once it had them; a press still down is the
// device's own state; a press no read took for half a second of frames is
// dropped; a cleared latch keeps only what the device holds.
#include <gtest/gtest.h>

#include <vector>

#include "host/input/press_latch.h"
#include "psx_frame_count.h"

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

bool read_key(int scancode, bool device_down = false) {
    bool keys[512] = {};
    keys[scancode] = device_down;
    press_latch_add_keys(keys);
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

std::vector<Step> repeat(std::vector<Step> steps, int times) {
    std::vector<Step> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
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

std::vector<bool> operator+(std::vector<bool> a, const std::vector<bool>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

}  // namespace
