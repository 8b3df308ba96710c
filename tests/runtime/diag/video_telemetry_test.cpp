// Present cadence: percentiles and hitches against hand-worked values. The
// recorder is process-wide, so each test starts by asking for a reset and
// completing one present (which empties the ring and is the new origin).
#include <gtest/gtest.h>

#include <string>

#include "psx_video_telemetry.h"

namespace {

uint64_t g_t = 1000000;

void restart() {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(0, 1, &c);
    g_t += 1000000;
    psx_video_telemetry_present_at(1, g_t);
}

void present_after(uint64_t us) {
    g_t += us;
    psx_video_telemetry_present_at(1, g_t);
}

PsxVideoCadence cadence(int window_ms = 0) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, 0, &c);
    return c;
}

}  // namespace

TEST(VideoTelemetry, OneIntervalIsEveryStatistic) {
    restart();
    present_after(16667);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 1u);
    for (uint32_t v : {c.mean_us, c.p50_us, c.p95_us, c.p99_us, c.max_us}) EXPECT_EQ(v, 16667u);
    EXPECT_EQ(c.hitches, 0u);
    EXPECT_NEAR(c.span_ms, 16.667, 1e-9);
    EXPECT_NEAR(c.fps, 59.998, 0.001);
}

TEST(VideoTelemetry, PercentilesAndHitchesOverTwentyIntervals) {
    restart();
    // 16 frames of 16,000 us, then 20,000, 24,000 (exactly 1.5 medians: no
    // hitch), 24,001 and 50,000 (hitches). Sorted, the median is index 10
    // (16,000), p95 index (19*95)/100 = 18 (24,001), p99 index 18 as well.
    for (int i = 0; i < 16; ++i) present_after(16000);
    for (uint64_t us : {50000u, 20000u, 24001u, 24000u}) present_after(us);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.swaps, 20u);
    EXPECT_EQ(c.p50_us, 16000u);
    EXPECT_EQ(c.p95_us, 24001u);
    EXPECT_EQ(c.p99_us, 24001u);
    EXPECT_EQ(c.max_us, 50000u);
    EXPECT_EQ(c.hitches, 2u);
    EXPECT_EQ(c.mean_us, (16u * 16000 + 50000 + 20000 + 24001 + 24000) / 20);
}

TEST(VideoTelemetry, SmallIntervalsUseTheSameRule) {
    restart();
    for (uint64_t us : {10u, 16u, 10u, 10u}) present_after(us);
    PsxVideoCadence c = cadence();
    EXPECT_EQ(c.p50_us, 10u);
    EXPECT_EQ(c.hitches, 1u);  // 32 > 30
    restart();
    for (uint64_t us : {10u, 15u, 10u, 10u}) present_after(us);
    c = cadence();
    EXPECT_EQ(c.hitches, 0u);  // 30 is not above 30
}

TEST(VideoTelemetry, WindowTakesOnlyTheNewestIntervalsThatFit) {
    restart();
    for (int i = 0; i < 10; ++i) present_after(16667);
    EXPECT_EQ(cadence(50).swaps, 2u);  // a third would make 50,001 us
    const PsxVideoCadence none = cadence(1);
    EXPECT_EQ(none.valid, 1);
    EXPECT_EQ(none.swaps, 0u);
    EXPECT_EQ(none.p50_us, 0u);
}

TEST(VideoTelemetry, FailedPresentsAndStandingClocksRecordNoInterval) {
    restart();
    PsxVideoTelemetrySnapshot before;
    psx_video_telemetry_snapshot(&before);
    psx_video_telemetry_present_at(0, g_t + 5000);  // failed: errors only
    present_after(16000);                          // measured from the last completed one
    psx_video_telemetry_present_at(1, g_t);       // same time: nothing, but moves the origin
    present_after(0x1'0000'0000ull + 5);           // clamped
    PsxVideoTelemetrySnapshot after;
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors, before.errors + 1);
    EXPECT_EQ(after.presents, before.presents + 3);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.swaps, 2u);
    EXPECT_EQ(c.p50_us, 0xFFFFFFFFu);  // sorted [16000, max], index 1
    EXPECT_EQ(c.max_us, 0xFFFFFFFFu);
}

TEST(VideoTelemetry, RingKeepsTheNewest4096) {
    restart();
    for (int i = 0; i < 5000; ++i) present_after(i < 904 ? 99999 : 1000);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.swaps, 4096u);
    EXPECT_EQ(c.max_us, 1000u);  // the 904 long ones are gone
}

TEST(VideoTelemetry, ResetReportsWhatItReadThenEmptiesAtTheNextPresent) {
    restart();
    present_after(16000);
    PsxVideoCadence c;
    psx_video_telemetry_cadence(0, 1, &c);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(cadence().swaps, 0u);
    EXPECT_EQ(cadence().valid, 1);
    present_after(16000);  // performs the reset
    EXPECT_EQ(cadence().swaps, 0u);
    present_after(16000);
    EXPECT_EQ(cadence().swaps, 1u);
}

TEST(VideoTelemetry, JsonOfAnEmptyRingAndSnapshotOfComposition) {
    restart();
    char buf[512];
    const int n = psx_video_telemetry_cadence_json(0, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(n)),
              "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,\"span_ms\":0.0,\"fps\":0.00,"
              "\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,\"hitches\":0");
    psx_video_telemetry_compose(2, 3, 7, 8, 1920, 1080, 1440, 1080);
    PsxVideoTelemetrySnapshot s;
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.composed, 1);
    EXPECT_EQ(s.backend, 2);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.values[2], 1920);
    EXPECT_EQ(s.values[5], 1080);
}
