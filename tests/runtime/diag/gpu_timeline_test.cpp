/*
 * Checks that GPU events take their cycle and frame from the registered sources, and that events
 * are found by a running number until the ring overwrites them. Recording has to be started first,
 * and numbers are taken relative to the total at that point.
 */
#include <gtest/gtest.h>

#include "psx_crash_sources.h"
#include "psx_gpu_timeline.h"

TEST(GpuTimeline, EventsCarryClockAndFrameAndTheRingWraps) {
    const uint64_t cycles = 123456789, frames = 42;
    PsxCrashSources src{};
    src.cycle_count = &cycles;
    src.frame_count = &frames;
    psx_crash_trace_set_sources(&src);
    gpu_timeline_record();  // as the debug server starts it
    const uint64_t first = gpu_timeline_total();
    gpu_timeline_note(4, 0x80100000, 0);
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(first, &e), 1);
    EXPECT_EQ(e.cycle, cycles);
    EXPECT_EQ(e.frame, 42u);
    EXPECT_EQ(e.a, 0x80100000u);
    EXPECT_EQ(e.kind, 4);
    EXPECT_EQ(gpu_timeline_get(first + 1, &e), 0);

    gpu_timeline_set_frozen(1);
    gpu_timeline_note(1, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), first + 1) << "frozen: nothing counted";
    gpu_timeline_set_frozen(0);
    // The note made while frozen used no number, so these 32,768 events are first + 1 onwards.
    // They fill the ring exactly and push out only the event at first.
    for (int i = 0; i < GPU_TIMELINE_RING; ++i) gpu_timeline_note(9, i, 0);
    EXPECT_EQ(gpu_timeline_get(first, &e), 0) << "32,769 behind";
    ASSERT_EQ(gpu_timeline_get(first + 1, &e), 1);
    EXPECT_EQ(e.a, 0u);
    psx_crash_trace_set_sources(nullptr);
}

TEST(GpuTimeline, KindNames) {
    EXPECT_STREQ(gpu_timeline_kind_name(1), "vblank");
    EXPECT_STREQ(gpu_timeline_kind_name(9), "fill");
    EXPECT_STREQ(gpu_timeline_kind_name(0), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
}
