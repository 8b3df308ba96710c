// How long a press lasts for the game: a released press is counted by the
// reads of as many VBlanks as its length spans at the console's rate (one
// at least), from the first read that showed it; a press still down is the
// device's own state; a press no read took for half a second of frames is
// dropped.
#include <gtest/gtest.h>

#include <vector>

#include "host/input/press_latch.h"
#include "psx_frame_count.h"
#include "psx_irq.h"

namespace {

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

TEST(PressLatch, AReleasedPressLastsTheVBlanksItsLengthSpans) {
    ASSERT_EQ(psx_video_timing_is_pal(), 0u) << "the console's rate here is NTSC's 59.94 Hz";
    struct Case {
        const char* what;
        uint64_t length_ms;
        uint64_t frames_before_read;
        bool repeat;
        int vblanks;  // reads of consecutive VBlanks that count it
    } cases[] = {
        {"a 3 ms tap", 3, 1, false, 1},
        {"a 40 ms tap spans three VBlanks", 40, 1, false, 3},
        {"exactly two VBlanks' time", 33, 1, false, 2},
        {"a 500 ms press, whatever the game ran meanwhile", 500, 1, false, 30},
        {"frames without a read of the pad in between", 40, 5, false, 3},
        {"a repeat is no new press", 40, 1, true, 0},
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

// A low-latency frame reads the pads again after the pacing wait, when the
// device may already say what the drain notes only at the next VBlank.
TEST(PressLatch, AReadAfterTheWaitCountsWithTheDrainThatFollows) {
    ASSERT_EQ(psx_video_timing_is_pal(), 0u) << "the console's rate here is NTSC's 59.94 Hz";
    enum Step { READ_DOWN, READ_UP, NOTE_DOWN, NOTE_UP, NEXT_VBLANK };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // from a VBlank with nothing pressed
        std::vector<bool> shown;  // what the reads show, in order
    } cases[] = {
        {"down before its press is noted: counted from that VBlank",
         {READ_UP, READ_DOWN, NEXT_VBLANK, NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK, READ_UP, NEXT_VBLANK, READ_UP},
         {false, true, true, true, false}},
        {"up before its release is noted: still shown",
         {NOTE_DOWN, READ_DOWN, READ_UP, NEXT_VBLANK, NOTE_UP, READ_UP, READ_UP, NEXT_VBLANK, READ_UP, NEXT_VBLANK,
          READ_UP},
         {true, true, true, true, true, false}},
        {"a release no drain notes: gone at the next VBlank",
         {NOTE_DOWN, READ_DOWN, NEXT_VBLANK, READ_UP, NEXT_VBLANK, READ_UP},
         {true, true, false}},
        {"a second tap while the first still lasts counts from its own read",
         {NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK, READ_DOWN, NEXT_VBLANK, NOTE_DOWN, NOTE_UP, READ_UP, NEXT_VBLANK,
          READ_UP, NEXT_VBLANK, READ_UP},
         {true, true, true, true, false}},
    };
    uint64_t ms = 500000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_frame_count += 100;
        read_key(28);
        std::vector<bool> shown;
        for (Step s : c.steps) {
            if (s == READ_DOWN || s == READ_UP) shown.push_back(read_key(28, s == READ_DOWN));
            if (s == NOTE_DOWN) press_latch_note(key(HOST_EV_KEY_DOWN, 28, ms));
            if (s == NOTE_UP) press_latch_note(key(HOST_EV_KEY_UP, 28, ms + 40));  // three VBlanks
            if (s == NEXT_VBLANK) ++s_frame_count;
        }
        ms += 10000;
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
