// The frame tick: one count per frame, history and fingerprint rings.
#include <gtest/gtest.h>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "runner.h"

TEST(FrameTick, CountsOncePerFrameAndKeepsTheNewestHistory) {
    static CPUState cpu{};
    ASSERT_TRUE(psx_runner::boot(cpu));
    debug_server_set_cpu(nullptr);
    frame_history_start();
    // Both counters are globals that outlive a test. The checks below use absolute frame numbers,
    // so they must start from zero.
    s_frame_count = 0;
    s_history_count = 0;
    EXPECT_EQ(frame_history_get(0), nullptr) << "nothing before a tick";
    // With no CPU set the tick reports 0 and leaves the frame counter alone, so a caller that sees
    // 0 has to do the counting.
    EXPECT_EQ(debug_server_record_frame(), 0) << "no CPU: the caller counts";
    EXPECT_EQ(s_frame_count, 0u);

    cpu.r[4] = 0x1234;
    debug_server_set_cpu(&cpu);
    psx_write_word(0x80001000u, 0xA5A5A5A5u);
    // Only slot 1 is switched on. Slot 0 stays inactive, and its bytes in the record are expected
    // to be zero.
    s_snapshot_addrs[1] = 0x80001000u;
    s_snapshot_active[1] = 1;
    // The total before the tick is also the index of the next fingerprint, so get(fps) below reads
    // the one this tick adds.
    const uint64_t fps = frame_fingerprint_total();
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_EQ(s_frame_count, 1u);
    const FrameHistoryRecord* r = frame_history_get(0);
    ASSERT_NE(r, nullptr);
    // The history record carries the counter from before the tick, 0 here, while the fingerprint
    // of the same tick carries 1.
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

    // These ticks record frames 1 to FRAME_HISTORY_RING. With frame 0 that is one record more than
    // the ring holds, so frame 0 is overwritten and frame 1 is the oldest left.
    for (int i = 0; i < FRAME_HISTORY_RING; ++i) debug_server_record_frame();
    EXPECT_EQ(s_frame_count, uint64_t(FRAME_HISTORY_RING) + 1);
    EXPECT_EQ(frame_history_get(0), nullptr);
    ASSERT_NE(frame_history_get(1), nullptr);
    EXPECT_EQ(frame_history_get(1)->frame, 1u);

    // Argument 0 keeps the fingerprints across a load. Argument 1 requests a clear, which the next
    // loaded note carries out and uses up.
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

// The display ring keeps each ticked frame's displayed VRAM, with a timeline
// event; a disabled display leaves the entry invalid and notes nothing.
TEST(FrameTick, DisplayRingKeepsTheDisplayedVram) {
    static CPUState cpu{};
    ASSERT_TRUE(psx_runner::boot(cpu));
    frame_history_start();
    gpu_timeline_record();  // as the debug server starts it
    debug_server_set_cpu(&cpu);
    // The GP1 writes set the mode, the horizontal and vertical ranges, the display start at 0 and
    // the display on. The horizontal range is 0xC60 - 0x260 = 2560 clocks, at 8 per pixel 320
    // pixels.
    for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    // VRAM is addressed as rows of 1024 halfwords, so this is column 7 of row 5, inside the
    // displayed area.
    gpu_get_vram()[5 * 1024 + 7] = 0x1234;
    // Taken before the tick, because the ring files a frame under the counter's value before it
    // goes up.
    const uint64_t f = s_frame_count, events = gpu_timeline_total();
    ASSERT_EQ(debug_server_record_frame(), 1);
    const DisplayRingEntry* e = display_ring_get(f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->info.width, 320);
    EXPECT_EQ(e->vram[5 * 1024 + 7], 0x1234);
    ASSERT_EQ(gpu_timeline_total(), events + 1);
    GpuTimelineEvent ev{};
    ASSERT_EQ(gpu_timeline_get(events, &ev), 1);
    EXPECT_EQ(ev.kind, 8);

    gpu_write_gp1(0x03000001);  // display off
    // The tick still counts with the display off, so this was frame f + 1 even though no entry is
    // kept for it.
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_EQ(display_ring_get(f + 1), nullptr);
    EXPECT_EQ(gpu_timeline_total(), events + 1);
    // A frame 64 ticks old is gone.
    gpu_write_gp1(0x03000000);
    for (int i = 0; i < DISPLAY_RING; ++i) debug_server_record_frame();
    EXPECT_EQ(display_ring_get(f), nullptr);
    // The newest entry sits one below the counter, which has already moved on.
    EXPECT_NE(display_ring_get(s_frame_count - 1), nullptr);
    // The server holds a pointer to this test's CPU, so it is released before another test ticks.
    debug_server_set_cpu(nullptr);
}
