// Idle skip, the VSync shortcut, traces, the load/store shadow and data shards.
#include <gtest/gtest.h>

#include <filesystem>

#include "exec/datashard.h"
#include "exec/fntrace.h"
#include "exec/idle_skip.h"
#include "exec/ls_shadow.h"
#include "exec/vsync_shortcut.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "exec/dirty_ram_exec.h"
#include "runner.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"
#include "tests/support/temp_dir.h"

using namespace exec_test;

namespace {

class Idle : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        set_rows({});
        boot(cpu);
        g_idle_skip_enabled = 1;
        g_idle_skip_ext = 0;
        psx_idle_skip_reset_observation();
        psx_advance_cycles(1000);  // settle device service
        skips0 = g_idle_skip_count;
        skip_cycles0 = g_idle_skip_cycles;
    }
    uint64_t skips() const { return g_idle_skip_count - skips0; }
    uint64_t skips0 = 0, skip_cycles0 = 0;
    // One loop iteration: `cost` cycles, then the check at the loop's branch.
    void iterate(uint32_t cost) {
        psx_advance_cycles(cost);
        psx_idle_note_check(&cpu, 0x80010040);
    }
};

TEST_F(Idle, PollingLoopSkipsToTheNextVBlank) {
    for (int i = 0; i < 5; ++i) iterate(20);
    EXPECT_EQ(skips(), 0u);
    psx_devices_mmio_sync();
    const uint32_t d = interrupts_cycles_to_vblank();
    const uint64_t before = psx_get_cycle_count();
    iterate(20);
    ASSERT_EQ(skips(), 1u);
    const uint64_t n = (uint64_t(d) - 20 + 19) / 20;
    EXPECT_EQ(g_idle_skip_cycles - skip_cycles0, n * 20);
    EXPECT_EQ(psx_get_cycle_count() - before, 20 + n * 20);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
}

TEST_F(Idle, CountdownRegisterLimitsTheSkip) {
    cpu.r[9] = 16;  // the loop counts it down by one per iteration
    for (int i = 0; i < 5; ++i) {
        iterate(20);
        cpu.r[9] -= 1;
    }
    iterate(20);
    ASSERT_EQ(skips(), 1u);
    EXPECT_EQ(cpu.r[9], 1u);
}

TEST_F(Idle, DeviceAccessOrSlowIterationsNeverSkip) {
    for (int i = 0; i < 10; ++i) {
        ++g_mmio_access_count;
        iterate(20);
    }
    EXPECT_EQ(skips(), 0u);
    for (int i = 0; i < 10; ++i) iterate(40000);
    EXPECT_EQ(skips(), 0u);
}

// A pending DMA completion ends the wait only when its interrupt can be
// delivered: with the channel's interrupt off in DICR the skip runs on to the
// VBlank, and the transfer still completes on the way.
TEST_F(Idle, ADmaCompletionBoundsTheSkipOnlyWhenItsInterruptIsEnabled) {
    struct Case {
        const char* what;
        uint32_t dicr;
        bool bounded_by_dma;
    } cases[] = {
        {"master and channel 4 enabled", 0x00900000u, true},
        {"channel 4 enabled, master off", 0x00100000u, false},
        {"master on, channel 4 off", 0x00800000u, false},
        {"nothing enabled", 0u, false},
    };
    constexpr uint32_t kSpuBlockCycles = 64 * 48;  // 64 words to the SPU
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mmio_write32(0x1F801074, 0x9);  // I_MASK: VBlank and DMA
        mmio_write32(0x1F8010F0, 0x0FFFFFFF);
        mmio_write32(0x1F8010F4, c.dicr);
        mmio_write32(0x1F8010C0, 0x3000);      // channel 4 from RAM
        mmio_write32(0x1F8010C4, 0x00100004);  // 16 blocks of 4 words
        mmio_write32(0x1F8010C8, 0x01000201);
        for (int i = 0; i < 5; ++i) iterate(20);
        ASSERT_EQ(skips(), 0u);
        iterate(20);
        ASSERT_EQ(skips(), 1u);
        const uint64_t skipped = g_idle_skip_cycles - skip_cycles0;
        if (c.bounded_by_dma) {
            EXPECT_LE(skipped, uint64_t(kSpuBlockCycles));
        } else {
            EXPECT_GT(skipped, uint64_t(kSpuBlockCycles));
            EXPECT_EQ(mmio_read32(0x1F8010C8) & 0x01000000u, 0u) << "the transfer never completed";
        }
    }
}

TEST_F(Idle, NetplayForbidsSkipping) {
    g_psx_netplay_active = 1;
    for (int i = 0; i < 10; ++i) iterate(20);
    EXPECT_EQ(skips(), 0u);
    g_psx_netplay_active = 0;
}

TEST(VsyncShortcut, InactiveUntilConfigured) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    psx_vsync_query_hle_reset_for_tests();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0x80012345), 0);
    psx_vsync_query_hle_configure(0x80012345, 0x80020000, 0x80020004, 0x80020008, 0x8002000C);
    cpu.r[4] = 0;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0x80012345), 0);  // a0 is not -1
    char buf[512];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"calls\":1,\"handled\":0,\"fallback_mode\":1"), std::string::npos) << buf;
    for (uint32_t i = 1; i <= 49; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80010000 + 4 * i);
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"horizon_sites\":48"), std::string::npos);
}

TEST(VsyncShortcut, PerformsTheQueryInHostCode) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    psx_vsync_query_hle_reset_for_tests();
    psx_write_word(0x80020000, 77);          // VBlank counter
    psx_write_word(0x80020004, 0x1F801814);  // -> GPUSTAT
    psx_write_word(0x80020008, 0x1F801110);  // -> root counter 1
    psx_vsync_query_hle_configure(0x80012345, 0x80020000, 0x80020004, 0x80020008, 0x8002000C);
    cpu.r[4] = 0xFFFFFFFF;
    cpu.r[16] = 0x1616;
    cpu.r[29] = 0x801FFF00;
    cpu.r[31] = 0x80010100;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, 0x80012345), 1);
    EXPECT_EQ(cpu.r[2], 77u);
    EXPECT_EQ(cpu.pc, 0x80010100u);
    EXPECT_EQ(cpu.r[29], 0x801FFF00u);
    EXPECT_EQ(cpu.r[16], 0x1616u);
}

TEST(SegmentMisses, AliasesOfCompiledEntries) {
    psx_segment_miss_reset();
    auto is_entry = [](uint32_t pc) { return int(pc == 0x80010774); };
    EXPECT_EQ(psx_segment_miss_note(0xA0010774, is_entry, 0, 0, 0), 0x80010774u);
    EXPECT_EQ(psx_segment_miss_note(0xA0010774, is_entry, 0, 0, 0), 0x80010774u);
    EXPECT_EQ(psx_segment_miss_note(0x00010774, is_entry, 0, 0, 0), 0x80010774u);
    EXPECT_EQ(psx_segment_miss_note(0x80010774, is_entry, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_total(), 3u);
    EXPECT_EQ(psx_segment_miss_unique(), 2u);
    uint32_t pcs[4];
    uint64_t counts[4];
    ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, nullptr, 4), 2u);
    EXPECT_EQ(pcs[0], 0xA0010774u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
}

TEST(FunctionTrace, ArmingAndGameStart) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    fntrace_arm(-1);
    const uint64_t s0 = g_fntrace_seq;
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(g_fntrace_seq, s0 + 1);
    fntrace_arm(0);
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(g_fntrace_seq, s0 + 1);
    setenv("PSX_FNTRACE_ARM_TEST", "0x80010000, all", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM_TEST");
    EXPECT_EQ(fntrace_arm_count(), 1u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    fntrace_arm(0);
    fntrace_set_game_range(0x80010000);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

// With nothing armed, no hook and the game started, a dispatch still fills
// the tail slot (cycle, pc, ra, sp) and notes a move of the stack to
// another 64 KiB region, with the thread word read from the guest.
TEST(FunctionTrace, UnarmedDispatchFillsTheTailAndFollowsTheStack) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    fntrace_arm(0);
    fntrace_set_game_range(0x80010000);
    cpu.r[29] = 0x801FFF00u;
    fntrace_record(&cpu, 0x80010000);  // starts the game
    ASSERT_EQ(fntrace_is_game_started(), 1);
    psx_write_word(0x108, 0x80000200u);
    psx_write_word(0x200, 0x80000300u);
    psx_advance_cycles(77);
    const uint64_t tail0 = g_disp_tail_seq, dom0 = g_spdom_seq, ring0 = g_fntrace_seq;
    const uint64_t now = psx_get_cycle_count();
    cpu.r[31] = 0x80010444u;
    cpu.r[29] = 0x801FFE00u;  // the same region
    fntrace_record(&cpu, 0x80010100);
    EXPECT_EQ(g_disp_tail_seq, tail0 + 1);
    EXPECT_EQ(g_spdom_seq, dom0);
    const PsxDispTail& t = g_disp_tail[tail0 & 127];
    EXPECT_EQ(t.cycle, now);
    EXPECT_EQ(t.pc, 0x80010100u);
    EXPECT_EQ(t.r31, 0x80010444u);
    EXPECT_EQ(t.r29, 0x801FFE00u);
    cpu.r[29] = 0x1F8003F0u;  // the scratchpad
    fntrace_record(&cpu, 0x80010200);
    EXPECT_EQ(g_disp_tail_seq, tail0 + 2);
    ASSERT_EQ(g_spdom_seq, dom0 + 1);
    const PsxSpdomRecord& d = g_spdom_ring[dom0 & 511];
    EXPECT_EQ(d.prev_sp, 0x801FFE00u);
    EXPECT_EQ(d.new_sp, 0x1F8003F0u);
    EXPECT_EQ(d.pc, 0x80010200u);
    EXPECT_EQ(d.thread_word, 0x80000300u);
    EXPECT_EQ(g_fntrace_seq, ring0);  // nothing armed: the big ring stays
}

TEST(LoadStoreShadow, ReplayAnswersFromTheRecording) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    ls_shadow_abort();  // no recording left open
    psx_write_word(0x80030000, 0x1111);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(cpu.read_word(0x80030000), 0x1111u);
    cpu.write_word(0x80030004, 0x2222);
    uint32_t count = 0, exc = 1;
    ASSERT_EQ(ls_shadow_record_end(&count, &exc), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(exc, 0u);
    psx_write_word(0x80030000, 0x9999);  // changed since the recording
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(cpu.read_word(0x80030000), 0x1111u);
    cpu.write_word(0x80030004, 0x2222);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(psx_read_word(0x80030004), 0x2222u);  // the recording's store, not the replay's

    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    cpu.read_word(0x80030000);
    cpu.write_word(0x80030004, 0x3333);
    uint32_t kind = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, &expected, &actual), 0);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(expected, 0x3333u);
    EXPECT_EQ(actual, 0x2222u);
}

TEST(DataShards, RecordThenReplay) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    const psx_test::TempDir temp("ds_test_root");
    const std::filesystem::path& root = temp.path;
    ds_init(root.c_str(), "GAME");
    ds_set_enabled(1);
    psx_write_word(0x80001000, 0xCAFEF00D);
    cpu.r[4] = 1;
    cpu.r[29] = 0x801FFF00;
    cpu.r[31] = 0x80010100;
    ASSERT_EQ(psx_datashard_enter(&cpu, 0x80040000), 0);  // recording starts
    const uint32_t v = cpu.read_word(0x80001000);
    cpu.write_word(0x1F800000, v);
    cpu.write_word(0x1F800004, v + 1);
    cpu.r[2] = v ^ 1;
    psx_advance_cycles(100);
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 0);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(root / "GAME" / "datashards"),
                            std::filesystem::directory_iterator{}),
              1);

    psx_write_word(0x1F800000, 0);
    psx_write_word(0x1F800004, 0);
    cpu.r[2] = 0;
    cpu.pc = 0;
    const uint64_t c0 = psx_get_cycle_count();
    ASSERT_EQ(psx_datashard_enter(&cpu, 0x80040000), 1);
    EXPECT_EQ(cpu.pc, 0x80010100u);
    EXPECT_EQ(cpu.r[2], 0xCAFEF00Cu);
    EXPECT_EQ(psx_read_word(0x1F800000), 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(0x1F800004), 0xCAFEF00Eu);
    EXPECT_GE(psx_get_cycle_count() - c0, 100u);

    // One input byte differs: no replay, a new recording instead.
    psx_write_byte(0x80001000, 0x0E);
    EXPECT_EQ(psx_datashard_enter(&cpu, 0x80040000), 0);
    EXPECT_EQ(g_ds_recording, 1);
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"verify_fail\":1"), std::string::npos) << buf;
    // A device register read poisons it: no file.
    cpu.read_word(0x1F801070);
    psx_datashard_ret(&cpu);
    ds_stats_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"poison_mmio\":1"), std::string::npos) << buf;
    ds_set_enabled(0);  // no other case records shards
    std::filesystem::remove_all(root);
}

// A store a DMA transfer makes while a function is recorded is not the
// function's own output: the recording is dropped, no shard written. The
// same store outside a transfer is recorded (the case above).
TEST(DataShards, AStoreDuringADmaTransferDropsTheRecording) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    const psx_test::TempDir temp("ds_dma_root");
    const std::filesystem::path& root = temp.path;
    ds_init(root.c_str(), "GAME");
    ds_set_enabled(1);
    cpu.r[29] = 0x801FFF00;
    cpu.r[31] = 0x80010100;
    char before[1024];
    ds_stats_json(before, sizeof before);
    ASSERT_EQ(psx_datashard_enter(&cpu, 0x80050000), 0);
    ASSERT_EQ(g_ds_recording, 1);
    ++g_dma_exec_depth;  // as while a channel's transfer runs
    cpu.write_word(0x80100000, 0x00FFFFFF);
    --g_dma_exec_depth;
    psx_advance_cycles(100);
    psx_datashard_ret(&cpu);
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    const std::string b(before), a(buf);
    const size_t at_b = b.find("\"poison_dma\":"), at_a = a.find("\"poison_dma\":");
    ASSERT_NE(at_a, std::string::npos) << a;
    EXPECT_EQ(std::atoi(a.c_str() + at_a + 13), std::atoi(b.c_str() + at_b + 13) + 1) << a;
    const std::filesystem::path shards = root / "GAME" / "datashards";
    EXPECT_TRUE(!std::filesystem::exists(shards) || std::filesystem::is_empty(shards));
    ds_set_enabled(0);
    std::filesystem::remove_all(root);
}

}  // namespace

namespace {

TEST(IdleSkip, SpinningGuestIsFastForwardedThroughTheInterruptCheck) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    std::string err;
    ASSERT_TRUE(psx_runner::load_exe(cpu, GUEST_SUM_EXE, err)) << err;
    g_idle_skip_enabled = 1;
    const uint64_t skips0 = g_idle_skip_count, insns0 = g_dirty_ram_insns_run;
    psx_runner::Options opt;
    opt.vblanks = 3;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    EXPECT_EQ(r.reason, psx_runner::StopReason::VBlanks);
    EXPECT_EQ(psx_read_word(0x80000100), 1240u);
    EXPECT_GT(g_idle_skip_count, skips0);
    // Three frames of spinning would take hundreds of thousands of steps.
    EXPECT_LT(g_dirty_ram_insns_run - insns0, 20000u);
    g_idle_skip_enabled = 0;
}

}  // namespace

namespace {

TEST(BoundaryProbe, RecordsWatchedCrossingsAndTrips) {
    CPUState cpu{};
    set_rows({});
    boot(cpu);
    const uint32_t watch[] = {0x8001A954};
    dirty_ram_xprobe_watch_set(watch, 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0), 0x1A954u);
    dirty_ram_xprobe_call_note(&cpu, 0x80012345, 0x80010008, "call");  // not watched
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, "call");
    char buf[4096];
    const int n = dirty_ram_xprobe_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string json(buf, size_t(n));
    EXPECT_NE(json.find("\"tgt\":\"0x8001A954\""), std::string::npos) << json;
    EXPECT_EQ(json.find("0x80012345"), std::string::npos);
    dirty_ram_xprobe_arm(1, 0, 0);
    EXPECT_DEATH(
        {
            dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, "call");
            dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, "call");
        },
        "xprobe");
}

}  // namespace
