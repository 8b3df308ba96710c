// The interpolation present schedule and the flip tracker on an injected
// clock: alpha sequences at common display rates, phase chaining and restart,
// due slots, and the flip cadence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "present/frame_interp_schedule.h"

namespace {

constexpr uint64_t kTps = 1000000000ull;  // nanosecond ticks

// Runs the blender's loop for `frames` source frames opened back to back at
// their phase starts, each present issued exactly on its slot.
std::vector<float> alpha_sequence(double source_hz, double target_hz, int frames) {
    FrameInterpolationSchedule s{};
    std::vector<float> out;
    const double src = double(kTps) / source_hz;
    const double t0 = 1e9;
    for (int f = 0; f < frames; ++f) {
        const uint64_t open = uint64_t(t0 + f * src + 0.5);
        EXPECT_EQ(frame_interpolation_schedule_begin_phase(&s, open, kTps, source_hz, target_hz, 0.0, 1.0), 1);
        uint64_t t = 0;
        float w = 0;
        uint64_t now = open;
        while (frame_interpolation_schedule_next(&s, now, &t, &w)) {
            out.push_back(w);
            now = t;  // the blender waits until the slot, then presents
        }
        EXPECT_EQ(frame_interpolation_schedule_end(&s), uint64_t(t0 + (f + 1) * src + 0.5));
    }
    return out;
}

TEST(InterpSchedule, AlphaSequenceFor60FpsContent) {
    struct Case {
        double target;
        int frames;
        std::vector<float> alphas;
    };
    const Case cases[] = {
        {120, 3, {0.5f, 1.f, 0.5f, 1.f, 0.5f, 1.f}},
        {240, 2, {0.25f, 0.5f, 0.75f, 1.f, 0.25f, 0.5f, 0.75f, 1.f}},
        // 2.4 presents per frame: the present grid runs on across phases
        // (present i at i x 5/12 of a source frame).
        {144, 5, {5.f / 12, 10.f / 12, 3.f / 12, 8.f / 12, 1.f / 12, 6.f / 12, 11.f / 12, 4.f / 12, 9.f / 12, 2.f / 12, 7.f / 12, 1.f}},
    };
    for (const Case& c : cases) {
        const auto got = alpha_sequence(60.0, c.target, c.frames);
        ASSERT_EQ(got.size(), c.alphas.size()) << c.target;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.alphas[i], 1e-5) << c.target << " #" << i;
    }
}

TEST(InterpSchedule, RejectsRatesItCannotSchedule) {
    struct Case {
        double src, dst;
        uint64_t tps;
        int ok;
    };
    const Case cases[] = {
        {0.5, 60, kTps, 0},      {1000.5, 1000, kTps, 0}, {61, 60, kTps, 0},      {NAN, 60, kTps, 0},
        {60, INFINITY, kTps, 0}, {60, 1001, kTps, 0},     {60, 120, 0, 0},        {60, 120, 100, 0},
        {1000, 1000, kTps, 1},   {1, 1, kTps, 1},         {59.94, 60, kTps, 1},
    };
    for (const Case& c : cases) {
        FrameInterpolationSchedule s{1, 2, 3, 4, 5, 0, 1};
        EXPECT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000, c.tps, c.src, c.dst, 0.0, 1.0), c.ok) << c.src << "/" << c.dst;
        if (!c.ok) {
            EXPECT_EQ(s.present_interval, 0);
            EXPECT_EQ(s.anchor, 0);
            EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000, nullptr, nullptr), 0);
        }
    }
}

TEST(InterpSchedule, PhasesChainOrRestart) {
    FrameInterpolationSchedule s{};
    const uint64_t src = kTps / 50;
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, 1000, kTps, 50, 100, 0.0, 1.0));
    EXPECT_EQ(s.phase_start, 1000);
    // One source period later: continues from the previous anchor.
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, 1000 + src + 7, kTps, 50, 100, 0.0, 1.0));
    EXPECT_EQ(s.phase_start, 1000 + src);
    EXPECT_EQ(s.phase_end, 1000 + 2 * src);
    // More than four source periods after the anchor: restarts at now.
    const uint64_t late = 1000 + 2 * src + 4 * src + 1;
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, late, kTps, 50, 100, 0.0, 1.0));
    EXPECT_EQ(s.phase_start, late);
    EXPECT_EQ(s.next_present, late + kTps / 100);
    // An anchor more than one source period ahead of now restarts too.
    FrameInterpolationSchedule ahead{};
    ahead.anchor = 1e9;
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&ahead, 1000, kTps, 50, 100, 0.0, 1.0));
    EXPECT_EQ(ahead.phase_start, 1000);
}

TEST(InterpSchedule, BlendRangeAndLateSlots) {
    FrameInterpolationSchedule s{};
    // Phase range 0.5..1 as the flip tracker gives for the second of two VBlanks.
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, 1000, kTps, 50, 100, 0.5, 2.0));
    EXPECT_EQ(s.blend_lo, 0.5);
    EXPECT_EQ(s.blend_hi, 1.0);
    uint64_t t;
    float w;
    ASSERT_TRUE(frame_interpolation_schedule_next(&s, 1000, &t, &w));
    EXPECT_FLOAT_EQ(w, 0.75f);
    // Past the phase end: the end is issued with the high weight, once.
    const uint64_t end = frame_interpolation_schedule_end(&s);
    ASSERT_TRUE(frame_interpolation_schedule_next(&s, end + 5000000, &t, &w));
    EXPECT_EQ(t, end);
    EXPECT_FLOAT_EQ(w, 1.0f);
    EXPECT_FALSE(frame_interpolation_schedule_next(&s, end + 5000000, &t, &w));
    // A low above the high is raised; NaN gives 0.
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, 1000, kTps, 50, 100, NAN, 0.3));
    EXPECT_EQ(s.blend_lo, 0);
    EXPECT_DOUBLE_EQ(s.blend_hi, 0.3);
}

TEST(InterpSchedule, DueSlotsStayUntilConsumed) {
    FrameInterpolationSchedule s{};
    const uint64_t iv = kTps / 100;
    ASSERT_TRUE(frame_interpolation_schedule_begin_phase(&s, 1000, kTps, 50, 100, 0.0, 1.0));
    uint64_t t = 0;
    EXPECT_FALSE(frame_interpolation_schedule_due(&s, 1000, 1000 + 2 * iv, &t));  // not yet
    EXPECT_FALSE(frame_interpolation_schedule_due(&s, 1000 + iv, 1000, &t));      // limit below the slot
    EXPECT_EQ(s.next_present, 1000 + iv);
    ASSERT_TRUE(frame_interpolation_schedule_due(&s, 1000 + iv, 1000 + 4 * iv, &t));
    EXPECT_EQ(t, 1000 + iv);
    ASSERT_TRUE(frame_interpolation_schedule_due(&s, 1000 + iv, 1000 + 4 * iv, &t));  // same slot again
    EXPECT_EQ(t, 1000 + iv);
    frame_interpolation_schedule_consume(&s);
    // Missed slots are skipped up to now, within the limit.
    ASSERT_TRUE(frame_interpolation_schedule_due(&s, 1000 + 5 * iv + 3, 1000 + 4 * iv, &t));
    EXPECT_EQ(t, 1000 + 4 * iv);
    FrameInterpolationSchedule idle{};
    EXPECT_FALSE(frame_interpolation_schedule_due(&idle, 1000, 2000, &t));
    EXPECT_FALSE(frame_interpolation_schedule_due(nullptr, 1000, 2000, &t));
    EXPECT_EQ(frame_interpolation_schedule_end(&idle), 0u);
}

TEST(FlipTracker, SettlesOnTheGameCadence) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    double lo, hi;
    // First flip after a reset keeps cadence 1; flips every third VBlank.
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    EXPECT_EQ(t.cadence, 1u);
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    struct Step {
        int flip;
        double lo, hi;
    };
    const Step steps[] = {{1, 0, 1. / 3}, {0, 1. / 3, 2. / 3}, {0, 2. / 3, 1}, {1, 0, 1. / 3}};
    for (const Step& s : steps) {
        frame_flip_tracker_vblank(&t, s.flip, &lo, &hi);
        EXPECT_EQ(t.cadence, 3u);
        EXPECT_NEAR(lo, s.lo, 1e-12);
        EXPECT_NEAR(hi, s.hi, 1e-12);
    }
    // A frame of six VBlanks: cadence 4, and phases stay at 1 past the cadence.
    for (int i = 0; i < 5; ++i) frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &lo, &hi), 0u);
    EXPECT_EQ(t.cadence, 4u);
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &lo, &hi), 0u);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
}

TEST(FlipTracker, NewFrameTest) {
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 240, 0, 240), 0);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 0, 0, 240), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 320, 0, 0, 0), 1);
    EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 1, 0, 0, 0, 0), 1);
}

}  // namespace
