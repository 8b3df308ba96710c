#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "psx_host_span.h"
#include "tests/support/patience.h"

TEST(HostTiming, SpansShorterThanFiftyMicrosecondsAreNotRecorded) {
    host_timing_record_rings();  // as the debug server starts them
    const uint64_t total = host_span_total();
    host_span_record(3, 100, 49, 7);
    EXPECT_EQ(host_span_total(), total) << "no span number is used";
    host_span_record(3, 100, 50, 7);
    ASSERT_EQ(host_span_total(), total + 1);
    HostSpan s{};
    ASSERT_EQ(host_span_get(total, &s), 1);
    EXPECT_EQ(s.begin, 100u);
    EXPECT_EQ(s.duration, 50u);
    EXPECT_EQ(s.arg, 7u);
    EXPECT_EQ(s.kind, 3u);
    EXPECT_EQ(host_span_get(total + 1, &s), 0) << "not recorded yet";
}

TEST(HostTiming, TheRingHoldsTheNewest65536Spans) {
    host_timing_record_rings();  // as the debug server starts them
    const uint64_t first = host_span_total();
    host_span_record(16, 0, 0x1'0000'0005ull, 1);
    host_span_record(16, 0, 60, 2);
    for (int i = 0; i < HOST_SPAN_RING - 1; ++i) host_span_record(1, 0, 60, 0);
    HostSpan s{};
    EXPECT_EQ(host_span_get(first, &s), 0) << "overwritten";
    ASSERT_EQ(host_span_get(first + 1, &s), 1);
    EXPECT_EQ(s.arg, 2u);
}

TEST(HostTiming, ConcurrentWritersGetDistinctNumbers) {
    host_timing_record_rings();  // as the debug server starts them
    const uint64_t first = host_span_total();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) host_span_record(2, 0, 100, uint32_t(t * 1000 + i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(host_span_total(), first + 4000);
    std::set<uint32_t> args;
    HostSpan s{};
    for (uint64_t n = first; n < first + 4000; ++n)
        if (host_span_get(n, &s)) args.insert(s.arg);
    EXPECT_EQ(args.size(), 4000u) << "each span in its own slot";
}

TEST(HostTiming, ClockGrowsAndKindNames) {
    const uint64_t a = host_clock_us();
    psx_test::pause_for(std::chrono::milliseconds(2));  // the clock's own measure of it
    EXPECT_GE(host_clock_us(), a + 2000);
    EXPECT_STREQ(host_span_kind_name(16), "disc_read");
    EXPECT_STREQ(host_span_kind_name(0), "none");
    EXPECT_STREQ(host_span_kind_name(17), "?");
}

TEST(HostTiming, FrameStampsCarryFrameAndCounters) {
    host_timing_record_rings();  // as the debug server starts them
    const uint64_t n = host_frame_stamp_total();
    host_frame_stamp(41, 5, 6);
    uint32_t frame = 0, a = 0, b = 0, faults = 0, kib = 0;
    uint64_t t = 0;
    ASSERT_EQ(host_frame_stamp_get(n, &frame, &t, &a, &b, &faults, &kib), 1);
    EXPECT_EQ(frame, 41u);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    EXPECT_GT(faults, 0u);
    // Spans recorded afterwards carry the stamp's frame and, on this thread,
    // the emulation-thread mark.
    host_span_record(4, 0, 80, 0);
    HostSpan s{};
    ASSERT_EQ(host_span_get(host_span_total() - 1, &s), 1);
    EXPECT_EQ(s.frame, 41u);
    EXPECT_EQ(s.emu, 1u);
    EXPECT_EQ(host_frame_stamp_get(n + 1, &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(HostTiming, HotTableProbesSixteenSlotsThenDrops) {
    std::vector<uint32_t> addrs(4096);
    std::vector<uint64_t> counts(4096);
    uint64_t drops = 0;
    phot_add_to(addrs.data(), counts.data(), &drops, 0);
    EXPECT_EQ(drops, 0u);
    // Addresses 4,096 * 4 apart hash to the same start slot: (a >> 2) * 2481
    // differs by a multiple of 4,096.
    for (uint32_t i = 0; i < 17; ++i) phot_add_to(addrs.data(), counts.data(), &drops, 0x80010000u + i * 0x4000u);
    EXPECT_EQ(drops, 1u);
    phot_add_to(addrs.data(), counts.data(), &drops, 0x80010000u);
    const uint32_t slot = ((0x80010000u >> 2) * 2481u) % 4096u;
    EXPECT_EQ(counts[slot], 2u);
}

// read_kib counts every byte the process read, whether the page cache held
// it or not: reading a cached file makes it grow.
TEST(HostTiming, FrameStampsCountEveryByteRead) {
    host_timing_record_rings();  // as the debug server starts them
    host_frame_stamp(1, 0, 0);
    uint32_t before = 0;
    ASSERT_EQ(host_frame_stamp_get(host_frame_stamp_total() - 1, nullptr, nullptr, nullptr, nullptr, nullptr, &before), 1);
    // At least 4 MiB from a file that is certainly cached (this test program
    // itself), read over and over until a stamp shows it: the counter is
    // sampled a few times a second.
    std::vector<char> buf(1 << 20);
    uint32_t after = before;
    for (int round = 0; round < 400 && after < before + 4096; ++round) {
        std::FILE* f = std::fopen("/proc/self/exe", "rb");
        ASSERT_NE(f, nullptr);
        for (int mib = 0; mib < 4 && std::fread(buf.data(), 1, buf.size(), f) == buf.size(); ++mib) {
        }
        std::fclose(f);
        psx_test::pause_for(std::chrono::milliseconds(25));  // a frame's length between stamps
        host_frame_stamp(2, 0, 0);
        host_frame_stamp_get(host_frame_stamp_total() - 1, nullptr, nullptr, nullptr, nullptr, nullptr, &after);
    }
    EXPECT_GE(after, before + 4096) << "KiB before " << before;
}
