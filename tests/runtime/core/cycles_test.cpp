#include <gtest/gtest.h>

#include "machine.h"

namespace {

using namespace enc;

// Runs hand-counted code at pc and returns the cycles it charged.
uint64_t cycles_of(Machine& m, uint32_t pc) {
    m.cpu.pc = pc;
    const uint64_t before = psx_get_cycle_count();
    m.run();
    EXPECT_EQ(m.cpu.pc, 0u);
    return psx_get_cycle_count() - before;
}

struct NoICache : ::testing::Test {
    Machine m;
    void SetUp() override { g_psx_icache_active = 0; }
};

}  // namespace

TEST_F(NoICache, PlainInstructionsCostOneCycle) {
    m.put(0x80010000u, {addiu(8, 0, 1), addiu(9, 0, 2), addu(10, 8, 9), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80010000u), 5u);
}

TEST_F(NoICache, LoadShadowMakesFollowingInstructionsFree) {
    // lui; lw r8 (1 + 7); delay slot (1, commits shadow 5); five free; the
    // sixth charged; jr; nop.
    m.put(0x80010000u, {lui(9, 0x8000), lw(8, 0x100, 9), addiu(10, 10, 1), addiu(10, 10, 1), addiu(10, 10, 1),
                        addiu(10, 10, 1), addiu(10, 10, 1), addiu(10, 10, 1), addiu(10, 10, 1), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80010000u), 1u + 8 + 1 + 0 + 1 + 1 + 1);
}

TEST_F(NoICache, ReadingTheLoadedRegisterEndsTheShadow) {
    m.put(0x80010000u, {lui(9, 0x8000), lw(8, 0x100, 9), addiu(10, 10, 1), addu(11, 8, 0), addiu(10, 10, 1),
                        jr(0), nop});
    // lui 1, lw 8, slot 1 (commits r8), addu reads r8: absorbs (free) but
    // clears the shadow, so the rest are charged.
    EXPECT_EQ(cycles_of(m, 0x80010000u), 1u + 8 + 1 + 0 + 1 + 1 + 1);
}

TEST_F(NoICache, BackToBackLoadsCostFive) {
    m.put(0x80010000u, {lui(9, 0x8000), lw(8, 0x100, 9), lw(10, 0x104, 9), jr(0), nop});
    // lw: 1 + 7; second lw: its step 1 + 5 (and it ends r8's shadow); jr
    // charged and commits r10 with shadow 5; the nop is free.
    EXPECT_EQ(cycles_of(m, 0x80010000u), 1u + 8 + 6 + 1);
}

TEST_F(NoICache, MultiplyAndDivideLatencies) {
    m.put(0x80010000u, {addiu(8, 0, 3), addiu(9, 0, 5), mult(8, 9), mflo(10), jr(0), nop});
    // 2 + mult (1, ready 7 later) + mflo (1, then stalls to ready) + 2.
    EXPECT_EQ(cycles_of(m, 0x80010000u), 2u + 1 + 7 + 2);
    EXPECT_EQ(m.cpu.r[10], 15u);
    m.put(0x80020000u, {addiu(8, 0, 3), addiu(9, 0, 5), divs(8, 9), mflo(10), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80020000u), 2u + 1 + 37 + 2);
    // A large multiplier takes 14.
    m.put(0x80030000u, {lui(8, 0x4000), addiu(9, 0, 5), mult(8, 9), mflo(10), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80030000u), 2u + 1 + 14 + 2);
}

TEST(Cycles, MultLatencyTable) {
    EXPECT_EQ(psx_mult_latency_s(0x7FF), 7u);
    EXPECT_EQ(psx_mult_latency_s(0x800), 10u);
    EXPECT_EQ(psx_mult_latency_s(-0x800), 7u);
    EXPECT_EQ(psx_mult_latency_s(0x100000), 14u);
    for (int z = 0; z < 32; ++z)
        EXPECT_EQ(PSX_MULT_TAB24[z], psx_mult_latency_u(z == 0 ? 0x80000000u : (0xFFFFFFFFu >> z))) << z;
}

TEST(Cycles, ICacheRefillsAndUncachedFetches) {
    Machine m;
    g_psx_icache_active = 1;
    // Two lines of code: each line's first fetch refills it (7 cycles).
    m.put(0x80010000u, {addiu(8, 0, 1), addiu(8, 0, 1), addiu(8, 0, 1), addiu(8, 0, 1), addiu(8, 0, 1),
                        addiu(8, 0, 1), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80010000u), 8u + 7 + 7);
    EXPECT_EQ(cycles_of(m, 0x80010000u), 8u) << "second run hits";
    // The same code through KSEG1 is uncached: 4 cycles per fetch.
    EXPECT_EQ(cycles_of(m, 0xA0010000u), 8u + 8 * 4);
}

TEST(Cycles, ICacheLineRulesAndIsolatedStores) {
    Machine m;
    g_psx_icache_active = 1;
    const uint64_t c0 = psx_get_cycle_count();
    psx_icache_fetch(&m.cpu, 0x80010004u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 6u);
    psx_icache_fetch(&m.cpu, 0x80010000u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 13u);
    psx_icache_fetch(&m.cpu, 0x80010008u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 13u);
    psx_icache_fetch(&m.cpu, 0x80011000u);  // 4 KiB apart: evicts
    psx_icache_fetch(&m.cpu, 0x80010000u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 13u + 7 + 7);
    psx_icache_fetch(&m.cpu, 0xBFC00000u);
    psx_icache_fetch(&m.cpu, 0xBFC00000u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 27u + 8);
    psx_icache_isc_store(0x804, 0x80010000u, 0x5);
    EXPECT_EQ(g_psx_icache_tv[(0x80010000u >> 2) & 0x3FF], 0x80010000u);
    EXPECT_NE(g_psx_icache_tv[(0x80010004u >> 2) & 0x3FF], 0x80010004u);
    EXPECT_EQ(g_psx_icache_tv[(0x80010008u >> 2) & 0x3FF], 0x80010008u);
    EXPECT_NE(g_psx_icache_tv[(0x8001000Cu >> 2) & 0x3FF], 0x8001000Cu);
}

TEST(Cycles, RomCodeRunsUncached) {
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    const uint32_t code[] = {addiu(8, 0, 1), addiu(8, 8, 1), jr(0), nop};
    std::memcpy(rom.data(), code, sizeof code);
    Machine m(rom);
    g_psx_icache_active = 1;
    EXPECT_EQ(cycles_of(m, 0xBFC00000u), 4u * (1 + 4));
    EXPECT_EQ(m.cpu.r[8], 2u);
}

TEST(Cycles, LoadDelaySwitchOffChargesNothingForLoads) {
    Machine m;
    g_psx_icache_active = 0;
    g_psx_load_delay = 0;
    m.put(0x80010000u, {lui(9, 0x8000), lw(8, 0x100, 9), jr(0), nop});
    EXPECT_EQ(cycles_of(m, 0x80010000u), 3u);
}

TEST(Cycles, ServiceSlicesAtTheEventCycle) {
    Machine m;
    // Devices synced at 1000; a VBlank due in 4 cycles; service to 1010.
    psx_cycle_count = 1000;
    psx_devices_service_to_now();
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 4);
    static std::vector<uint32_t> steps;
    steps.clear();
    PsxDeviceRow row{};
    row.advance = [](uint32_t n) { steps.push_back(n); };
    psx_mmio_set_device(PSX_DEV_TIMERS, &row);
    psx_cycle_count = 1010;
    psx_devices_service_to_now();
    EXPECT_EQ(steps, (std::vector<uint32_t>{3, 1, 6}));
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(psx_cycle_count, 1010u);
}

TEST(Cycles, ChargePastTheDeadlineServicesAtOnce) {
    Machine m;
    static int calls = 0;
    calls = 0;
    PsxDeviceRow row{};
    row.advance = [](uint32_t) { ++calls; };
    row.cycles_to_event = [](uint32_t) -> uint32_t { return 10; };
    psx_mmio_set_device(PSX_DEV_DMA, &row);
    psx_cyc_charge(1);  // deadline 0: serviced now, next deadline 10 ahead
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + 10);
    const int before = calls;
    for (int i = 0; i < 9; ++i) psx_cyc_charge(1);
    EXPECT_EQ(calls, before) << "batched below the deadline";
    psx_cyc_charge(1);
    EXPECT_GT(calls, before);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// A device counting down to its interrupt; its distance is its own state.
struct Countdown {
    static inline uint32_t left = 0;
    static inline std::vector<uint32_t> steps;
    static void advance(uint32_t n) {
        steps.push_back(n);
        left -= n;
        if (left == 0) {
            psx_irq_raise(PSX_IRQ_DMA, 0);
            left = 1000000;
        }
    }
    static uint32_t distance(uint32_t) { return left; }
    static void install(uint32_t cycles) {
        left = cycles;
        steps.clear();
        PsxDeviceRow row{};
        row.advance = advance;
        row.cycles_to_event = distance;
        psx_mmio_set_device(PSX_DEV_DMA, &row);
    }
};

// A loop polling I_STAT for the DMA interrupt sees it at the same poll and
// cycle whether each poll brings every device up to date (as it does while
// the serial port has work) or the devices wait for their deadline.
TEST(Cycles, PollingIStatSeesTheInterruptAtItsCycleWithoutSteppingTheDevices) {
    struct Run {
        uint64_t end;
        uint32_t polls;
        size_t steps;
    };
    auto run = [](bool serial_busy) {
        Machine m;
        g_psx_icache_active = 0;
        psx_cycle_count = 1000;
        psx_devices_service_to_now();
        Countdown::install(3000);
        PsxDeviceRow sio{};
        if (serial_busy) sio.cycles_to_event = [](uint32_t) -> uint32_t { return 0x7FFFFFFF; };
        psx_mmio_set_device(PSX_DEV_SIO, &sio);
        psx_devices_recompute_deadline();
        // loop: lw t0, I_STAT; andi t0, 8; beq t0, zero, loop; addiu t2, 1
        m.put(0x80010000u, {lui(9, 0x1F80), lw(8, 0x1070, 9), andi(8, 8, 8), beq(8, 0, -3), addiu(10, 10, 1), jr(0),
                            nop});
        m.cpu.pc = 0x80010000u;
        m.run();
        EXPECT_EQ(m.cpu.pc, 0u);
        return Run{psx_get_cycle_count(), m.cpu.r[10], Countdown::steps.size()};
    };
    const Run quiet = run(false), busy = run(true);
    EXPECT_GT(quiet.polls, 50u);
    EXPECT_EQ(quiet.polls, busy.polls);
    EXPECT_EQ(quiet.end, busy.end);
    EXPECT_GE(busy.steps, size_t(busy.polls));
    EXPECT_LE(quiet.steps, 4u) << "the devices were stepped at polls with nothing due";
}

// A poll takes the deadline from the devices' present state, as every I/O
// access does: an event that a write brought nearer is not missed, and one
// that came due since the devices' last step is seen.
TEST(Cycles, PollingIStatTakesTheDeadlineFromTheDevices) {
    Machine m;
    psx_cycle_count = 1000;
    psx_devices_service_to_now();
    Countdown::install(3000);
    psx_devices_recompute_deadline();
    EXPECT_EQ(psx_next_service_cycle, 4000u);
    Countdown::left = 10;  // as a write to the device would
    psx_cycle_count = 1002;
    EXPECT_EQ(mmio_read32(0x1F801070u) & 8u, 0u);
    EXPECT_EQ(psx_next_service_cycle, 1010u);
    EXPECT_TRUE(Countdown::steps.empty());
    psx_cycle_count = 1012;
    EXPECT_EQ(mmio_read16(0x1F801070u) & 8u, 8u);
    EXPECT_EQ(Countdown::steps, (std::vector<uint32_t>{9, 1, 2}));
    EXPECT_EQ(psx_cycle_count, 1012u);
}

TEST(Cycles, ConservativeSteppingStepsEachCycle) {
    Machine m;
    static int calls = 0;
    calls = 0;
    PsxDeviceRow row{};
    row.advance = [](uint32_t n) { calls += n == 1 ? 1 : 1000; };
    psx_mmio_set_device(PSX_DEV_SIO, &row);
    g_event_step_conservative = 1;
    psx_advance_cycles(5);
    g_event_step_conservative = 0;
    EXPECT_EQ(calls, 5);
}

TEST(Cycles, UnchargedWindowTakesCyclesBack) {
    Machine m;
    psx_cycle_count = 5000;
    CycleFreezeSave s{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&s, 1000), 1);
    psx_advance_cycles(100);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 100u);
    EXPECT_EQ(psx_cycle_uncharged_end(&s), 1);
    EXPECT_EQ(psx_cycle_count, 5000u);
    // Over its limit the window thaws and keeps its cycles.
    ASSERT_EQ(psx_cycle_uncharged_begin(&s, 1000), 1);
    psx_advance_cycles(0x5000);
    EXPECT_EQ(psx_cycle_uncharged_end(&s), 0);
    EXPECT_EQ(psx_cycle_count, 5000u + 0x5000);
}

TEST(Cycles, GuestCycleScale) {
    Machine m;
    psx_guest_cycle_scale_set(0);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    psx_guest_cycle_scale_set(100);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x400u);
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x5555u);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x8000u);
    const uint64_t c0 = psx_get_cycle_count();
    for (int i = 0; i < 10; ++i) psx_cpu_charge(1);
    EXPECT_EQ(psx_get_cycle_count() - c0, 5u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010001u, 3, 0xFF, 1), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1F800000u, 4, 0xFF, 1), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010002u, 4, 0xFF, 1), 0);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000u, 1, 0xFF, 0x5A), 1);
    // The live scale as the clock sees it: what ten one-cycle instructions charge.
    const auto charged_by_ten = [] {
        const uint64_t before = psx_get_cycle_count();
        for (int i = 0; i < 10; ++i) psx_cpu_charge(1);
        return psx_get_cycle_count() - before;
    };
    EXPECT_EQ(charged_by_ten(), 10u) << "RAM gate closed";
    EXPECT_EQ(psx_mod_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_set_ram_reader([](uint32_t a, uint32_t) -> uint32_t { return psx_read_byte(a); });
    psx_write_byte(0x80010000u, 0x5A);
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(charged_by_ten(), 5u);
    EXPECT_EQ(psx_mod_guest_cycle_scale(), 2u);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(0), 0);
    EXPECT_EQ(charged_by_ten(), 10u);
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_set(1);
    EXPECT_EQ(psx_cycle_replay_begin(123), 0);
    EXPECT_EQ(psx_cycle_replay_end(), psx_cycle_count);
}

// The header paths that generated code compiles in charge what the
// interpreter charges for the same sequence.
TEST(Cycles, HeaderTimedLoadsMatchTheModel) {
    Machine m;
    psx_write_word(0x80000100u, 0xABCDu);
    const uint64_t c0 = psx_get_cycle_count();
    EXPECT_EQ(psx_cyc_load_word(&m.cpu, 0x80000100u, 8, 1u << 9), 0xABCDu);
    EXPECT_EQ(psx_get_cycle_count() - c0, 8u) << "step 1 + latency 7";
    EXPECT_EQ(psx_cyc_load_half(&m.cpu, 0x80000100u, 10, 1u << 9), 0xABCDu);
    EXPECT_EQ(psx_get_cycle_count() - c0, 14u) << "a load after a load: step 1 + 5";
    psx_cyc_step(&m.cpu, 0);
    EXPECT_EQ(psx_get_cycle_count() - c0, 15u);
    for (int i = 0; i < 5; ++i) psx_cyc_step(&m.cpu, 0);
    EXPECT_EQ(psx_get_cycle_count() - c0, 15u) << "five free under r10's shadow";
    psx_cyc_step(&m.cpu, 0);
    EXPECT_EQ(psx_get_cycle_count() - c0, 16u);
    // I/O loads go through the bus with their region latency.
    const uint64_t c1 = psx_get_cycle_count();
    psx_cyc_load_word(&m.cpu, 0x1F801070u, 8, 0);
    EXPECT_EQ(psx_get_cycle_count() - c1, 1u + 2 + 1 + 2);
    // A scratchpad load charges only its step.
    const uint64_t c2 = psx_get_cycle_count();
    psx_cyc_load_word(&m.cpu, 0x1F800000u, 9, 0);
    EXPECT_EQ(psx_get_cycle_count() - c2, 1u);
    EXPECT_EQ(m.cpu.ld_pending_len, 0u);
}

TEST(Cycles, GteLatencyTable) {
    Machine m;
    EXPECT_EQ(psx_gte_cmd_latency(0x4A180001u), 14u);  // RTPS
    EXPECT_EQ(psx_gte_cmd_latency(0x30), 22u);          // RTPT
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
    psx_gte_set(&m.cpu, 14);
    const uint64_t ready = m.cpu.gte_ready;
    psx_gte_read(&m.cpu, 8);
    EXPECT_EQ(psx_get_cycle_count(), ready) << "MFC2 waits for the command";
    EXPECT_EQ(m.cpu.ld_pending, 8);
    EXPECT_EQ(m.cpu.ld_pending_len, 14u);
}
