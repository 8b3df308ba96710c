/*
 * Checks interrupt raising and masking, vertical-blank scheduling and the SPU sample deadline by
 * calling the runtime directly on the host, with no guest program. The fixture detaches the
 * devices, resets the clock and lends its cause word to the interrupt code, so results show up in
 * i_stat and in bit 0x400 of that word. Tests move time either with interrupts_advance_cycles, or
 * by setting counters by hand and then calling a service function.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mmio.h"

namespace {

struct Irq : ::testing::Test {
    uint32_t cause = 0;
    void SetUp() override {
        for (int i = 0; i < PSX_DEV_COUNT; ++i) psx_mmio_set_device(PsxDeviceId(i), nullptr);
        psx_cycles_reset_for_boot();
        psx_video_timing_set_pal(0);
        psx_irq_set_cause_ptr(&cause);
        interrupts_init();
    }
    // The cause word is a fixture member, so the runtime must drop its pointer before the fixture
    // is destroyed.
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }
};

}  // namespace

TEST_F(Irq, MaskedLineSetsStatusButNotIp2) {
    psx_irq_raise(PSX_IRQ_DMA, 0x8000);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_DMA);
    EXPECT_EQ(cause & 0x400u, 0u);
    interrupt_write_mask_masked(1u << PSX_IRQ_DMA, 0xFFFFFFFFu, 32);
    EXPECT_EQ(cause & 0x400u, 0x400u);
    // Zero bits acknowledge and one bits leave a line alone, so the complement clears just the DMA
    // line.
    mmio_write32(0x1F801070u, ~(1u << PSX_IRQ_DMA));  // the guest acknowledges at I_STAT
    EXPECT_EQ(cause & 0x400u, 0u);
}

TEST_F(Irq, RaiseWithoutCauseWord) {
    psx_irq_set_cause_ptr(nullptr);
    psx_irq_raise(PSX_IRQ_SPU, 0);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
}

TEST_F(Irq, VideoTimingSwitch) {
    const uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(0), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen);
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    // 677376 / 314 is 2157 with 78 cycles left over, so lines times line length falls short of the
    // frame period.
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    interrupts_advance_cycles(677375);
    EXPECT_EQ(i_stat & 1u, 0u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    psx_video_timing_set_pal(0);
}

TEST_F(Irq, BacklogRaisesSeveralVBlanksAndKeepsTheRemainder) {
    const uint64_t before = g_vblank_raise_count;
    // Two and a half periods give two raises and leave half a period; the last two expectations
    // agree only for an even period.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles * 5 / 2);
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count - before, 2u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), g_psx_vblank_cycles / 2);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_psx_vblank_cycles / 2);
}

TEST_F(Irq, NoVBlankWhileAHandlerRuns) {
    in_exception = 1;
    interrupts_advance_cycles(g_psx_vblank_cycles * 3);
    EXPECT_EQ(i_stat & 1u, 0u);
    in_exception = 0;
    interrupts_service_scheduled_events();
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST_F(Irq, OpenCardTransactionWithholdsVBlankUntilItStalls) {
    // Static, because lambdas used as plain function pointers cannot capture locals.
    static int open = 1;
    static uint32_t seq = 0;
    PsxDeviceRow sio{};
    sio.transaction_active = []() -> int { return open; };
    sio.progress_seq = []() -> uint32_t { return seq; };
    psx_mmio_set_device(PSX_DEV_SIO, &sio);
    interrupts_init();
    psx_cycle_count = 1000;
    ++seq;  // progress now
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles);
    interrupts_service_scheduled_events();
    EXPECT_EQ(i_stat & 1u, 0u) << "withheld during a live transaction";
    psx_cycle_count += 10ull * g_psx_vblank_cycles;
    interrupts_service_scheduled_events();
    EXPECT_EQ(i_stat & 1u, 1u) << "raised after ten periods without progress";
}

TEST_F(Irq, SpuSampleEventDeadline) {
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no pump";
    static int pumps = 0;
    psx_set_midframe_audio_pump([] { ++pumps; });
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no SPU interrupt enable";
    PsxDeviceRow spu{};
    spu.read = [](uint32_t a) -> uint32_t { return a == 0x1F801DAAu ? 0x40u : 0u; };
    psx_mmio_set_device(PSX_DEV_SPU, &spu);
    // 1536 is twice 768, so an event is due now and the next is a full 768 cycles off; one cycle
    // later 767 remain and servicing pumps nothing.
    psx_cycle_count = 1536;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    psx_spu_sample_event_service();
    EXPECT_EQ(pumps, 1);
    psx_cycle_count = 1537;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 767u);
    psx_spu_sample_event_service();
    EXPECT_EQ(pumps, 1);
    psx_set_midframe_audio_pump(nullptr);
}
