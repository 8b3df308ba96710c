// The frame tick: one count per frame, history and fingerprint rings.
#include <gtest/gtest.h>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "runner.h"

TEST(FrameTick, CountsOncePerFrameAndKeepsTheNewestHistory) {
    static CPUState cpu{};
    ASSERT_TRUE(psx_runner::boot(cpu));
    debug_server_set_cpu(nullptr);
    frame_history_start();
    s_frame_count = 0;
    s_history_count = 0;
    EXPECT_EQ(frame_history_get(0), nullptr) << "nothing before a tick";
    EXPECT_EQ(debug_server_record_frame(), 0) << "no CPU: the caller counts";
    EXPECT_EQ(s_frame_count, 0u);

    cpu.r[4] = 0x1234;
    debug_server_set_cpu(&cpu);
    psx_write_word(0x80001000u, 0xA5A5A5A5u);
    s_snapshot_addrs[1] = 0x80001000u;
    s_snapshot_active[1] = 1;
    const uint64_t fps = frame_fingerprint_total();
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_EQ(s_frame_count, 1u);
    const FrameHistoryRecord* r = frame_history_get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frame, 0u);
    EXPECT_EQ(r->verify_pass, -1);
    EXPECT_EQ(r->gpr[4], 0x1234u);
    EXPECT_STREQ(r->last_func, "(no tracking)");
    EXPECT_EQ(r->snapshot_addrs[1], 0x80001000u);
    EXPECT_EQ(r->snapshot_bytes[1][0], 0xA5);
    EXPECT_EQ(r->snapshot_bytes[0][0], 0);
    ASSERT_EQ(frame_fingerprint_total(), fps + 1);
    EXPECT_EQ(frame_fingerprint_get(fps)->frame, 1u) << "the fingerprint carries the counter after the tick";
    EXPECT_EQ(frame_fingerprint_get(fps)->wr, 0x14650FB0739D0383ull);

    for (int i = 0; i < FRAME_HISTORY_RING; ++i) debug_server_record_frame();
    EXPECT_EQ(s_frame_count, uint64_t(FRAME_HISTORY_RING) + 1);
    EXPECT_EQ(frame_history_get(0), nullptr);
    ASSERT_NE(frame_history_get(1), nullptr);
    EXPECT_EQ(frame_history_get(1)->frame, 1u);

    frame_fingerprint_reset_on_load(0);
    debug_server_note_savestate_loaded();
    EXPECT_GT(frame_fingerprint_total(), 0u);
    frame_fingerprint_reset_on_load(1);
    debug_server_note_savestate_loaded();
    EXPECT_EQ(frame_fingerprint_total(), 0u);
    debug_server_record_frame();
    debug_server_note_savestate_loaded();
    EXPECT_EQ(frame_fingerprint_total(), 1u) << "the reset happens once";
    debug_server_set_cpu(nullptr);
}
