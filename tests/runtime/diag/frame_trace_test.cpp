// The frame pipeline trace: switches, record rules, the window and the three
// documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "psx_frame_trace.h"
#include "tests/support/frame_trace_state.h"

namespace {

// Time in milliseconds as the trace sees it; tests move it by assignment, so ages and timestamps
// are exact.
uint64_t g_now = 0;
uint64_t clock_ms() { return g_now; }

// A fresh trace that is on (the environment is read once per process, so the
// switch is set directly).
void fresh() {
    frame_trace_switch(1);
    // The reset restarts numbering at 1 and empties the window, which the tests below rely on when
    // they expect fixed sequence numbers.
    psx_frame_trace_reset();
    psx_frame_trace_set_clock(clock_ms);
    g_now = 0;
}

std::string json(uint32_t max = 0) {
    // A null buffer with size 0 only measures. The second call gets one byte more for the
    // terminator and must answer the same length; the resize then drops that byte.
    const int n = psx_frame_trace_to_json(nullptr, 0, max);
    std::string s(size_t(n) + 1, '\0');
    EXPECT_EQ(psx_frame_trace_to_json(s.data(), n + 1, max), n);
    s.resize(size_t(n));
    return s;
}

}  // namespace

TEST(FrameTrace, OffIgnoresEverything) {
    frame_trace_switch(0);
    psx_frame_trace_reset();
    EXPECT_EQ(psx_frame_trace_open(), 0);
    // With the open refused there is no record to add to, so the add and the commit must both do
    // nothing.
    psx_frame_trace_add(0, 5);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
}

TEST(FrameTrace, OpenRefusedWhileOpenAndSeqCounts) {
    fresh();
    g_now = 100;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_add(3, 10);
    psx_frame_trace_commit();
    g_now = 50;  // the clock going back does not move open_ms back
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(3, 10);
    psx_frame_trace_commit();
    FrameTraceRecord r[4];
    ASSERT_EQ(frame_trace_records(r, 4), 2u);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[1].seq, 2u);
    EXPECT_EQ(r[0].open_ms, 100u);
    EXPECT_EQ(r[1].open_ms, 100u);
    EXPECT_EQ(r[0].eye_failed, -1);
}

TEST(FrameTrace, NoStagesIsMissingUnlessShed) {
    fresh();
    psx_frame_trace_open();
    psx_frame_trace_commit();
    psx_frame_trace_open();
    // This frame has no stage time either, but the attempt marks it as shed, which explains the
    // gap. Only the first frame counts as missing telemetry.
    psx_frame_trace_attempt(7, 1, 30);
    psx_frame_trace_commit();
    FrameTraceRecord r[2];
    ASSERT_EQ(frame_trace_records(r, 2), 2u);
    EXPECT_TRUE(r[0].flags & FRAME_TRACE_NO_TELEMETRY);
    EXPECT_FALSE(r[1].flags & FRAME_TRACE_NO_TELEMETRY);
    EXPECT_TRUE(r[1].flags & FRAME_TRACE_SHED);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
}

TEST(FrameTrace, StageSaturatesAndBadIndexIgnored) {
    fresh();
    psx_frame_trace_open();
    psx_frame_trace_add(5, 4000000000ull);
    // The sum, 8,000,000,000, does not fit in 32 bits. The stage stays at the largest value
    // instead of wrapping to 3,705,032,704.
    psx_frame_trace_add(5, 4000000000ull);
    psx_frame_trace_add(29, 1);
    psx_frame_trace_commit();
    FrameTraceRecord r;
    ASSERT_EQ(frame_trace_records(&r, 1), 1u);
    EXPECT_EQ(r.stages_us[5], 4294967295u);
}

TEST(FrameTrace, ResultFlagsAndPairAge) {
    // An unpublished frame is stale; it is also failed only when the reason is not empty. The last
    // case shows that a reason is cut to 23 characters.
    struct Case {
        int published;
        const char* reason;
        uint32_t flags;
        const char* failure;
    } cases[] = {
        {1, nullptr, FRAME_TRACE_PUBLISHED, ""},
        {0, "gpu lost", FRAME_TRACE_STALE | FRAME_TRACE_FAILED, "gpu lost"},
        {0, "", FRAME_TRACE_STALE, ""},
        {0, "a reason longer than twenty-three characters", FRAME_TRACE_STALE | FRAME_TRACE_FAILED,
         "a reason longer than tw"},
    };
    fresh();
    for (const Case& c : cases) {
        // The frames open at 10, 20, 30 and 40 ms and only the first publishes. The last one
        // therefore shows a pair 40 - 10 = 30 ms old.
        g_now += 10;
        psx_frame_trace_open();
        psx_frame_trace_add(1, 1);
        // The unpublished cases pass -5 as the eye, which is no valid index; the record must hold
        // -1, the value for no failed eye.
        psx_frame_trace_result(c.published, 9, c.published ? -1 : -5, c.reason);
        psx_frame_trace_commit();
    }
    FrameTraceRecord r[4];
    ASSERT_EQ(frame_trace_records(r, 4), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].flags, cases[i].flags);
        EXPECT_STREQ(r[i].failure, cases[i].failure);
        EXPECT_EQ(r[i].eye_failed, -1);
    }
    EXPECT_EQ(r[0].source, 1);
    EXPECT_EQ(r[0].pair_age_ms, 0u);
    EXPECT_EQ(r[3].pair_age_ms, 30u);
}

TEST(FrameTrace, WindowAfterOverwrite) {
    fresh();
    const uint32_t cap = psx_frame_trace_capacity();
    for (uint32_t i = 0; i < cap + 952; ++i) {
        psx_frame_trace_open();
        psx_frame_trace_add(0, 1);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_dropped(), 952u);
    std::vector<FrameTraceRecord> r(cap);
    // A limit of 0 asks for the whole window, not for nothing, so the vector must have room for
    // the full capacity. The oldest 952 records are gone and the window begins at 953.
    ASSERT_EQ(frame_trace_records(r.data(), 0), cap);
    EXPECT_EQ(r[0].seq, 953u);
    EXPECT_EQ(r[cap - 1].seq, uint64_t(cap) + 952);
    // The limit keeps the newest records: cap + 950 to cap + 952 are written and cap + 949 is not.
    // The count still covers every committed frame.
    const std::string j = json(3);
    EXPECT_NE(j.find("\"count\":" + std::to_string(cap + 952)), std::string::npos);
    EXPECT_NE(j.find("{\"seq\":" + std::to_string(cap + 950) + ","), std::string::npos);
    EXPECT_EQ(j.find("{\"seq\":" + std::to_string(cap + 949) + ","), std::string::npos);
}

TEST(FrameTrace, DocumentsEscapeAndMeasure) {
    fresh();
    psx_frame_trace_open();
    psx_frame_trace_add(2, 300);
    psx_frame_trace_add(4, 200);
    psx_frame_trace_note("say \"hi\"\n");
    psx_frame_trace_commit();
    const std::string j = json();
    EXPECT_EQ(j.rfind("{\"enabled\":1,", 0), 0u);
    EXPECT_NE(j.find("\"runtime\":\"\",\"target_period_us\":0,\"records\":["), std::string::npos);
    EXPECT_NE(j.find("\"note\":\"say \\\"hi\\\"\\n\""), std::string::npos);
    // Stages 2 and 4 were given times. Stage 3 between them is still written, as 0, so the keys do
    // not depend on what was measured.
    EXPECT_NE(j.find("\"eye_begin_l\":300,\"eye_guest_l\":0,\"eye_end_l\":200"), std::string::npos);
    EXPECT_EQ(j.substr(j.size() - 4), "}}]}");
    // A cut buffer is terminated and the full length is still answered.
    char small[16];
    EXPECT_EQ(psx_frame_trace_to_json(small, sizeof small, 0), int(j.size()));
    EXPECT_EQ(std::string(small), j.substr(0, 15));
    // Only a null buffer asks for the length. A real buffer with no room, or a negative size,
    // answers 0.
    EXPECT_EQ(psx_frame_trace_to_json(small, 0, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_json(small, -1, 0), 0);
}

TEST(FrameTrace, ChromeStagesLieEndToEnd) {
    fresh();
    g_now = 2;
    psx_frame_trace_open();
    psx_frame_trace_add(2, 300);
    psx_frame_trace_add(4, 200);
    psx_frame_trace_result(1, 4, -1, nullptr);
    psx_frame_trace_commit();
    const int n = psx_frame_trace_to_chrome_json(nullptr, 0, 0);
    std::string s(size_t(n) + 1, '\0');
    psx_frame_trace_to_chrome_json(s.data(), n + 1, 0);
    s.resize(size_t(n));
    // The open time of 2 ms becomes 2000 because the timestamps are in microseconds. Only
    // durations are recorded, so each stage starts where the one before ended: 2000 + 300 = 2300.
    EXPECT_NE(s.find("{\"name\":\"eye_begin_l\",\"ph\":\"X\",\"ts\":2000,\"dur\":300,"), std::string::npos);
    EXPECT_NE(s.find(",{\"name\":\"eye_end_l\",\"ph\":\"X\",\"ts\":2300,\"dur\":200,"), std::string::npos);
    EXPECT_NE(s.find("\"flags\":\"published\""), std::string::npos);
}

TEST(FrameTrace, FlagNames) {
    char buf[96];
    // The answer is the text length without the terminator: 9 + 1 + 4 = 14.
    EXPECT_EQ(psx_frame_trace_flag_names(FRAME_TRACE_PUBLISHED | FRAME_TRACE_SHED, buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "published|shed");
    psx_frame_trace_flag_names(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // Unlike the JSON writers, a null buffer does not measure here; it gives 0.
    EXPECT_EQ(psx_frame_trace_flag_names(1, nullptr, 4), 0);
}
