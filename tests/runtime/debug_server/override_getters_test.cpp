// The read side of injected input as the serial port sees it, call by call.
#include <gtest/gtest.h>

#include <cstdio>

#include "debug_server/override_state.h"
#include "psx_debug_overrides.h"
#include "psx_frame_count.h"

namespace {

// Drives the injected-input getters, the cycle watch and the probe list by writing their shared
// state directly, then checks what successive calls return. Reads have side effects: a timed word
// and a route are used up call by call, so the order of the calls matters. The state outlives a
// test, hence a reset before and after each one; the reset leaves out the watch and the probes,
// whose tests start them afresh themselves.
struct Overrides : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        debug_input_clear_port1();
        debug_input_clear_port2();
        DebugInputState& s = debug_input_state();
        s.route_count = 0;
        s.trigger_override = 0;
        s_frame_count = 0;
    }
};

}  // namespace

TEST_F(Overrides, NothingIsInjectedUntilACommandSaysSo) {
    // A sentinel: a getter that answers 0 must leave the caller's value as it was.
    uint32_t axes = 0x12345678;
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
    EXPECT_EQ(axes, 0x12345678u);
    EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(debug_server_get_pad_type_override(), -1);
    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
    EXPECT_EQ(debug_server_get_pad_connected_override(5), -1);
}

TEST_F(Overrides, ATimedWordLastsItsReadsAndAHeldOneStays) {
    DebugInputState& s = debug_input_state();
    s.input_override = 0xFFBF;
    // Counts reads, not frames: s_frame_count stands still here, yet the fourth read gives -1.
    s.input_frames = 3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(debug_server_get_input_override(), 0xFFBF) << i;
    EXPECT_EQ(debug_server_get_input_override(), -1);
    s.input_override = 0xFFEF;
    // Zero means no limit, so the word stays.
    s.input_frames = 0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(debug_server_get_input_override(), 0xFFEF);
}

TEST_F(Overrides, ARouteWaitsForItsFrameThenPlaysEachStep) {
    DebugInputState& s = debug_input_state();
    s.route[0] = DebugRouteStep{2, 0xFFBF};
    s.route[1] = DebugRouteStep{1, 0xFFFF};
    s.route_count = 2;
    s.route_index = 0;
    // Set by hand to the first step's count; the getter takes later counts from the route.
    s.route_remaining = 2;
    s.route_start_frame = 10;
    s.route_active = true;
    s_frame_count = 9;
    EXPECT_EQ(debug_server_get_input_override(), -1);
    // The early read at frame 9 used up nothing. From here each read spends one count with the
    // frame still at 10: two of 0xFFBF, then one of 0xFFFF, which also ends the route.
    s_frame_count = 10;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFF);
    EXPECT_FALSE(s.route_active);
    EXPECT_EQ(debug_server_get_input_override(), -1);
}

TEST_F(Overrides, TheCycleWatchTimesAnchorToEndAndDisarmsAtItsLimit) {
    DebugCycWatch& w = debug_cyc_watch();
    w = DebugCycWatch{};
    // The watch holds physical addresses; the calls below pass 0x8001xxxx and still match.
    w.anchor_phys = 0x00010000;
    w.end_phys = 0x00010100;
    w.max_hits = 2;
    w.armed = true;
    // One pass more than max_hits: the second completes the limit, the third must add nothing.
    for (int pass = 0; pass < 3; ++pass) {
        debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
        debug_server_dirty_break_maybe_pause(0x80010100, nullptr);
    }
    EXPECT_EQ(w.hits, 2u);
    EXPECT_FALSE(w.armed);
}

TEST_F(Overrides, ProbeListsSkipDuplicatesZeroAndASeventeenthPc) {
    DebugProbes& p = debug_probes();
    p = DebugProbes{};
    // Both spellings reduce to 0x00044580, so one slot is taken, and the 0 takes none.
    pc_probe_parse_list("0x80044580, 0x00044580 0");
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.slots[0].pc, 0x00044580u);
    // Sixteen new values join the one already stored, 17 in all, so the last, 0x10000, finds no
    // slot.
    for (uint32_t i = 1; i <= 16; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", 0x1000u * i);
        pc_probe_parse_list(text);
    }
    EXPECT_EQ(p.count, 16);
}
