/*
 * These tests drive the CD-ROM registers as a guest would and check when sectors arrive and which
 * bytes they bring. A typical test mounts a disc filled with a known pattern, sends Setmode
 * (0x0E), Setloc (0x02) and ReadN (0x06), then measures the cycles to each interrupt.
 * Acknowledging matters throughout: the next sector is held back while the last INT1 still stands.
 */
#include "tests/runtime/cdrom/cdrom_test_support.h"

using Bytes = std::vector<uint8_t>;

// One row: the Setmode byte, the divisor given to set_speed (0 is the instant mode), then the
// cycles expected before the first sector and between later ones.
struct Speed {
    uint8_t mode;
    int32_t divisor;
    uint32_t first, period;
};

class CdReadTiming : public CdDrive, public ::testing::WithParamInterface<Speed> {};

TEST_P(CdReadTiming, FirstSectorDelayAndPeriod) {
    const Speed s = GetParam();
    mount(cdtest::build_disc(dir.path, 60).cue);
    set_speed(s.divisor);
    exec(0x0E, {s.mode});
    exec(0x02, {0x00, 0x02, 0x16});  // LBA 16
    command(0x06);
    wait_irq();
    EXPECT_EQ(response()[0] & 0x20, 0x20);
    ack();
    EXPECT_EQ(wait_irq() , s.first);
    EXPECT_EQ(flag(), 1);
    response();
    EXPECT_EQ(read_data(2048), expected_user(16));
    ack();
    // Measured from the previous sector, because reading the data and acknowledging take no cycles
    // off the period.
    EXPECT_EQ(wait_irq(), s.period);
    EXPECT_EQ(read_data(2048), expected_user(17));
    ack();
}

// Single speed is 451,584 cycles a sector, with two periods before the first; mode bit 0x80 halves
// both. Divisor 4 gives 225792 / 4 = 56448, but mode 0xC0, with XA on, keeps the real pace despite
// the same divisor.
INSTANTIATE_TEST_SUITE_P(Speeds, CdReadTiming,
                         ::testing::Values(Speed{0x00, 1, 903168, 451584}, Speed{0x80, 1, 451584, 225792},
                                           Speed{0x80, 4, 112896, 56448}, Speed{0xC0, 4, 451584, 225792},
                                           Speed{0x80, 0, 17640, 17640}));

TEST_F(CdDrive, InstantModeBudgetFloorsAtFiveHundredCycles) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    set_speed(0);
    cdrom_set_instant_rate(4096);
    exec(0x0E, {0x80});
    exec(0x06);
    EXPECT_EQ(wait_irq(), 500u);
}

TEST_F(CdDrive, UnacknowledgedSectorsAreHeldBackAndTheNewestWins) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x05});
    exec(0x06);
    wait_irq();  // sector 5
    response();
    // Leave INT1 unacknowledged for three more periods.
    CdromDebugSnapshot before, snap;
    // Only differences are compared, since these counters outlive a reset.
    cdrom_debug_snapshot(&before);
    advance(3 * 225792);
    cdrom_debug_snapshot(&snap);
    // Sectors 6, 7 and 8 all fall due. Sector 7 replaces 6 and 8 replaces 7, so three are pended
    // and two are lost.
    EXPECT_EQ(snap.int1_pended - before.int1_pended, 3u);
    EXPECT_EQ(snap.int1_lost - before.int1_lost, 2u);
    ack();
    EXPECT_EQ(flag(), 0);
    // The acknowledge does not show the held sector at once: it follows 500 cycles later.
    EXPECT_EQ(wait_irq(), 500u);
    EXPECT_EQ(read_data(2048), expected_user(8));
}

TEST_F(CdDrive, WholeSectorModeFromARawImage) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x0E, {0xA0});
    exec(0x02, {0x00, 0x02, 0x03});
    exec(0x06);
    wait_irq();
    ack();
    // 585 words are 2340 bytes, a raw sector of 2352 without its 12 sync bytes.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    const Bytes d = read_data(2340);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{0x00, 0x02, 0x03, 0x02}));  // header
    EXPECT_EQ(Bytes(d.begin() + 12, d.begin() + 12 + 2048), expected_user(3));
}

TEST_F(CdDrive, CookedIsoInWholeSectorModeSynthesisesTheHeader) {
    std::vector<uint8_t> iso(60 * 2048);
    for (int32_t lba = 0; lba < 60; ++lba)
        for (int i = 0; i < 2048; ++i) iso[size_t(lba) * 2048 + size_t(i)] = cdtest::pattern(lba, i);
    const auto path = dir.path / "game.iso";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), std::streamsize(iso.size()));
    mount(path);
    exec(0x0E, {0xA0});
    exec(0x02, {0x00, 0x02, 0x07});
    exec(0x06);
    wait_irq();
    ack();
    cdrom_write(0x1F801800, 0);
    // Under index 0 this is the request register; bit 0x80 loads the sector into the data FIFO for
    // DMA to drain.
    cdrom_write(0x1F801803, 0x80);
    // 515 words are 2060 bytes: 4 of header, 8 of zeroed subheader and 2048 of data.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    ASSERT_EQ(cdrom_dma_ready(), 1);
    EXPECT_EQ(cdrom_dma_read(), 0x02070200u);  // 00:02:07, mode 2
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cdrom_dma_read(), 0u);
    const Bytes want = expected_user(7);
    for (int w = 0; w < 512; ++w) {
        const uint32_t word = cdrom_dma_read();
        for (int b = 0; b < 4; ++b) ASSERT_EQ(uint8_t(word >> (8 * b)), want[size_t(w * 4 + b)]) << w;
    }
    EXPECT_EQ(cdrom_dma_ready(), 0);
}

TEST_F(CdDrive, PauseDelayAtLbaZeroIgnoresTheSpeedDivisor) {
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        mount(cdtest::build_disc(dir.path, 40).cue);
        set_speed(4);
        exec(0x0E, {mode});
        exec(0x02, {0x00, 0x02, 0x00});
        exec(0x06);
        exec(0x09);
        const uint64_t want = mode & 0x80 ? 1124584 : 2 * 1124584;
        EXPECT_EQ(wait_irq(), want) << int(mode);
        EXPECT_EQ(flag(), 2);
        const uint64_t t = psx_cycle_count;
        // A bit left from an earlier response would end the loop at once. The flag is already up
        // here; the line follows 5,000 cycles later.
        i_stat = 0;
        while (!(i_stat & 4)) next_event();
        EXPECT_EQ(psx_cycle_count - t, 5000u);
        ack();
    }
}

TEST_F(CdDrive, GetlocLReportsTheLastSector) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x20});
    exec(0x06);
    wait_irq();
    ack();
    exec(0x09);
    // The header survives the Pause: 00:02:20, mode 2, then the subheader.
    EXPECT_EQ(exec(0x10), (Bytes{0x00, 0x02, 0x20, 0x02, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(CdDrive, SlowGuestWithDivisorWaitsAtMostOneRealPeriod) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    set_speed(2);
    exec(0x0E, {0x80});
    exec(0x06);
    wait_irq();  // first sector; never acknowledged
    const uint64_t t0 = psx_cycle_count;
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    const uint64_t pended = s.int1_pended;  // the counters outlive a reset
    while (true) {
        // The flag never drops, so the loop watches the counter in steps of 1,000 cycles, which is
        // also the tolerance below.
        advance(1000, 1000);
        cdrom_debug_snapshot(&s);
        if (s.int1_pended != pended) break;
    }
    // 225,792 cycles of counted waiting, then the accelerated 112,896.
    EXPECT_NEAR(double(psx_cycle_count - t0), 338688.0, 1000.0);
}
