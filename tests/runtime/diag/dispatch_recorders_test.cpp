/*
 * Checks the recorders of unknown dispatch targets and BIOS calls, and the text of the call-entry
 * profile. Recorded data outlives a single test, so totals and unique counts are read first and
 * compared as differences. Entries are read back by sequence number, where the newest is the total
 * minus one.
 */
#include <gtest/gtest.h>

#include "psx_crash_sources.h"
#include "psx_dispatch_recorders.h"

TEST(DispatchRecorders, UnknownRingWrapsAndSummaryCounts) {
    const uint64_t frames = 77;
    PsxCrashSources src{};
    src.frame_count = &frames;
    psx_crash_trace_set_sources(&src);
    const uint64_t start = crash_trace_unknown_seq_get();
    const int unique = crash_trace_unknown_unique_count();
    for (uint32_t i = 0; i < 70000; ++i) psx_unknown_dispatch_record(0x80020000u + i, 0x00020000u, i, 1, 2);
    const uint64_t total = crash_trace_unknown_seq_get();
    EXPECT_EQ(total, start + 70000);
    UnknownDispatchEntry a{}, b{};
    crash_trace_unknown_get(&a, unsigned(total - 1));
    // The ring index is the number modulo 65536, so a number three laps ahead reads the same
    // entry. With a total of 70000, the newest is 69999, and 4463 + 196608 = 201071 finds it too.
    crash_trace_unknown_get(&b, unsigned((total - 1) % 65536 + 65536 * 3));
    EXPECT_EQ(a.seq, total - 1);
    EXPECT_EQ(b.seq, total - 1);
    EXPECT_EQ(a.ra, 69999u);
    EXPECT_EQ(a.frame, 77u);
    EXPECT_EQ(crash_trace_unknown_unique_count(), unique + 1) << "one target, one slot";

    // Two targets 4,096 apart start at the same slot; the second takes the next.
    psx_unknown_dispatch_record(0, 0x00100004u, 0, 0, 0);
    psx_unknown_dispatch_record(0, 0x00101004u, 0, 0, 0);
    const UnknownDispatchCount* u = crash_trace_unknown_unique();
    // Both addresses give slot 1: 0x40001 and 0x40401 modulo 1024. The target 0x00020000 recorded
    // above starts at slot 0, so it does not take their place.
    const uint32_t slot = (0x00100004u >> 2) % 1024;
    EXPECT_EQ(u[slot].phys, 0x00100004u);
    EXPECT_EQ(u[(slot + 1) % 1024].phys, 0x00101004u);
    // The registered frame counter is a local variable, so the sources are withdrawn before it
    // goes out of scope.
    psx_crash_trace_set_sources(nullptr);
}

TEST(DispatchRecorders, BiosCallsCountPerTableAndIndex) {
    const int unique = psx_bioscall_unique_count();
    psx_bioscall_record(0xA0, 0x3F, 0, 1, 2, 3, 4, 0x80010000u);
    psx_bioscall_record(0xB0, 0x3F, 0, 1, 2, 3, 4, 0x80010000u);
    psx_bioscall_record(0xA0, 0x3F, 0, 1, 2, 3, 4, 0x80010000u);
    EXPECT_EQ(psx_bioscall_unique_count(), unique + 2);
    BiosCallEntry e{};
    psx_bioscall_get(&e, unsigned(psx_bioscall_seq_get() - 1));
    EXPECT_EQ(e.table, 0xA0u);
    EXPECT_EQ(e.a3, 4u);
    const BiosCallCount* c = psx_bioscall_unique();
    // The slot of a pair is not assumed; the whole table is searched for it.
    uint64_t a0 = 0;
    for (int i = 0; i < BIOSCALL_UNIQUE_SLOTS; ++i)
        if (c[i].table == 0xA0 && c[i].index == 0x3F) a0 = c[i].count;
    EXPECT_EQ(a0, 2u);
}

TEST(DispatchRecorders, CallEntryProfileIsTheFixedEmptyDocument) {
    char buf[512];
    const int n = ce_profile_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(n)),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
              "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
}
