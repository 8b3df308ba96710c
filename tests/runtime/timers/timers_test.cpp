/*
 * Programs the three root counters directly through their registers and checks when they raise
 * interrupts. A test sets a target and a mode, moves time on with run_cycles or timers_advance,
 * then compares the cycles logged for an interrupt line, the register contents, or the forecast of
 * timers_cycles_to_irq. The counters and the log are shared by all tests, so the fixture resets
 * the device environment before each one.
 */
#include <gtest/gtest.h>

#include "tests/runtime/dma/device_env.h"

namespace {

// Register blocks lie 0x10 apart, each with the count at +0, the mode at +4 and the target at +8.
constexpr uint32_t kT0 = 0x1F801100, kT1 = 0x1F801110, kT2 = 0x1F801120;

// The counters' state as a machine-state snapshot takes and restores it.
struct TimerState {
    uint16_t value[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    // The snapshot calls take mode ahead of target, unlike the order of the fields.
    void take() { timers_get_snapshot(value, mode, target, toggle, frac); }
    void restore() const { timers_set_snapshot(value, mode, target, toggle, frac); }
    bool operator==(const TimerState& o) const {
        for (int i = 0; i < 3; ++i)
            if (value[i] != o.value[i] || target[i] != o.target[i] || mode[i] != o.mode[i] ||
                toggle[i] != o.toggle[i] || frac[i] != o.frac[i])
                return false;
        return true;
    }
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override { device_env_reset(); }
};

TEST_F(Timers, RepeatPulseRaisesEveryTargetAndResets) {
    timers_write(kT2 + 8, 100);
    timers_write(kT2 + 4, 0x0058);
    run_cycles(100);
    ASSERT_EQ(irq_cycles(6).size(), 1u);
    EXPECT_EQ(irq_cycles(6)[0], 100u);
    EXPECT_EQ(timers_read(kT2), 0u);
    // Read once and kept, because reading the mode clears the reached bit 0x800.
    const uint32_t mode = timers_read(kT2 + 4);
    EXPECT_TRUE(mode & 0x800);
    EXPECT_TRUE(mode & 0x400);
    run_cycles(100);
    ASSERT_EQ(irq_cycles(6).size(), 2u);
    EXPECT_EQ(irq_cycles(6)[1], 200u);
}

TEST_F(Timers, OneShotRaisesOnceAndClearsEnables) {
    timers_write(kT2 + 8, 100);
    timers_write(kT2 + 4, 0x0018);
    run_cycles(1000);
    EXPECT_EQ(irq_cycles(6).size(), 1u);
    EXPECT_EQ(timers_read(kT2 + 4) & 0x70, 0u);
}

TEST_F(Timers, ToggleModeRaisesOnOddHits) {
    timers_write(kT1 + 8, 10);
    timers_write(kT1 + 4, 0x00D8);  // toggle, repeat, irq on target, reset
    std::vector<uint32_t> bit10;
    for (int hit = 1; hit <= 4; ++hit) {
        run_cycles(10);
        // Bit 0x400 flips at each hit: low after hits 1 and 3, high after 2 and 4. Only the fall
        // raises, so four hits make two interrupts.
        bit10.push_back(timers_read(kT1 + 4) & 0x400);
    }
    EXPECT_EQ(irq_cycles(5).size(), 2u);
    EXPECT_EQ(bit10, (std::vector<uint32_t>{0, 0x400, 0, 0x400}));
}

TEST_F(Timers, ModeReadClearsReachedBits) {
    timers_write(kT0 + 8, 5);
    timers_write(kT0 + 4, 0x0008);
    run_cycles(5);
    EXPECT_TRUE(timers_read(kT0 + 4) & 0x800);
    EXPECT_FALSE(timers_read(kT0 + 4) & 0x800);
}

TEST_F(Timers, DotClockRemainderSurvivesSnapshot) {
    timers_write(kT0 + 4, 0x0100);
    // The dot clock counts once per 5 cycles. These 4 leave the count at 0 and a remainder of 4;
    // one more after the restore completes the count only if frac came back too.
    timers_advance(4);
    EXPECT_EQ(timers_read(kT0), 0u);
    TimerState snap;
    snap.take();
    timers_init();
    snap.restore();
    timers_advance(1);
    EXPECT_EQ(timers_read(kT0), 1u);
}

TEST_F(Timers, ClockSourcesAndDeadlines) {
    struct Case {
        uint32_t base, mode, target, cycles_per_count;
    } cases[] = {
        {kT0, 0x0158, 50, 5},     // dot clock
        {kT1, 0x0158, 3, 2146},   // scan lines (NTSC)
        {kT2, 0x0258, 100, 8},    // system clock / 8
        {kT2, 0x0058, 100, 1},    // system clock
        {kT0, 0x0058, 7, 1},
    };
    for (const Case& c : cases) {
        // Reset per case, so raise times count from cycle 0 and no earlier case's raises are in
        // the list.
        device_env_reset();
        timers_write(c.base + 8, c.target);
        timers_write(c.base + 4, c.mode);
        const int line = 4 + int((c.base - kT0) >> 4);
        // Asked before time moves. For scan lines it is 3 * 2146 = 6438 cycles, and the raises
        // come at 6438, 12876 and 19314.
        EXPECT_EQ(timers_cycles_to_irq(0xFF), c.target * c.cycles_per_count);
        run_cycles(uint64_t(c.target) * c.cycles_per_count * 3);
        const auto at = irq_cycles(line);
        ASSERT_EQ(at.size(), 3u) << std::hex << c.mode;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(at[k], uint64_t(k + 1) * c.target * c.cycles_per_count);
    }
}

TEST_F(Timers, TargetEqualToValueTakesFullWrap) {
    timers_write(kT2 + 4, 0x0050);  // irq on target, repeat, no reset
    timers_write(kT2 + 8, 0);
    // The count already equals the target, but only arriving there is a hit, so a full wrap is due
    // first.
    EXPECT_EQ(timers_cycles_to_irq(0xFF), 0x10000u);
    run_cycles(0x10000);
    EXPECT_EQ(irq_cycles(6).size(), 1u);
}

TEST_F(Timers, TargetZeroWithResetReachesBothTogether) {
    timers_write(kT2 + 8, 0);
    timers_write(kT2 + 4, 0x0008);
    timers_advance(0xFFFF);
    EXPECT_EQ(timers_read(kT2 + 4) & 0x1800, 0u);
    // Count 0x10000 is both the wrap (0x1000) and the arrival at target 0 (0x800).
    timers_advance(1);
    EXPECT_EQ(timers_read(kT2 + 4) & 0x1800, 0x1800u);
}

TEST_F(Timers, WrapInterrupt) {
    timers_write(kT2 + 4, 0x0060);
    timers_write(kT2, 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(0xFF), 0x10u);
    run_cycles(0x10);
    EXPECT_EQ(irq_cycles(6).size(), 1u);
    EXPECT_TRUE(timers_read(kT2 + 4) & 0x1000);
}

TEST_F(Timers, DeadlineMaskAndNoEnables) {
    timers_write(kT2 + 8, 100);
    timers_write(kT2 + 4, 0x0058);
    // The mask has one bit per interrupt line. Without bit 6 counter 2 is left out, and 0xFFFFFFFF
    // says that no raise is due.
    EXPECT_EQ(timers_cycles_to_irq(0xFF & ~0x40u), 0xFFFFFFFFu);
    timers_write(kT2 + 4, 0);
    EXPECT_EQ(timers_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(Timers, SnapshotRestoresEveryCounter) {
    timers_write(kT1 + 8, 0x1234);
    timers_write(kT1 + 4, 0x01DF);
    timers_write(kT1, 0x0042);
    TimerState a, b;
    a.take();
    // Wipes the counters between the two takes, so a and b agree only if restore brought the state
    // back.
    timers_init();
    a.restore();
    b.take();
    EXPECT_TRUE(a == b);
    EXPECT_EQ(timers_read(kT1 + 8), 0x1234u);
}

TEST_F(Timers, ThroughMmioRouting) {
    mmio_write16(kT2 + 8, 40);
    mmio_write16(kT2 + 4, 0x0058);
    run_cycles(40);
    EXPECT_EQ(irq_cycles(6).size(), 1u);
    EXPECT_EQ(mmio_read16(kT2 + 8), 40u);
}

}  // namespace
