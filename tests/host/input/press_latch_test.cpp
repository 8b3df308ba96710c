// Presses between pad polls: counted by every read of the frame after them,
// by no read of the frame after that, and dropped once no read took them
// for half a second of frames.
#include <gtest/gtest.h>

#include "host/input/press_latch.h"
#include "psx_frame_count.h"

namespace {

HostInputEvent key_down(int scancode, bool repeat = false) {
    HostInputEvent e;
    e.kind = HOST_EV_KEY_DOWN;
    e.scancode = scancode;
    e.repeat = repeat;
    return e;
}

bool read_key(int scancode) {
    bool keys[512] = {};
    press_latch_add_keys(keys);
    return keys[scancode];
}

TEST(PressLatch, APressCountsForTheReadsOfOneFrame) {
    struct Case {
        const char* what;
        uint64_t frames_before_read;
        bool repeat;
        bool counted;
    } cases[] = {
        {"read in the next frame", 1, false, true},
        {"frames without a read of the pad in between", 5, false, true},
        {"a repeat is no new press", 1, true, false},
        {"nobody read the pad for 31 frames", 31, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++s_frame_count;
        read_key(27);  // this frame's reads: nothing pressed yet
        press_latch_note(key_down(27, c.repeat));
        s_frame_count += c.frames_before_read;
        EXPECT_EQ(read_key(27), c.counted);
        EXPECT_EQ(read_key(27), c.counted) << "the frame's second read counts the same";
        ++s_frame_count;
        EXPECT_FALSE(read_key(27)) << "once only";
    }
}

}  // namespace
