#include <cstring>

#include "tests/runtime/cdrom/cdrom_test_support.h"

using Bytes = std::vector<uint8_t>;

TEST_F(CdDrive, GetStatRaisesTheLineFiveThousandCyclesLater) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    command(0x01);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(cdrom_read(0x1F801800) & 0x20, 0x20);  // response readable at once
    advance(4999, 1);
    EXPECT_EQ(i_stat & 4, 0u);
    advance(1, 1);
    EXPECT_EQ(i_stat & 4, 4u);
    EXPECT_EQ(response(), Bytes{0x02});
    EXPECT_EQ(cdrom_read(0x1F801801), 0);  // exhausted FIFO reads 0
}

TEST_F(CdDrive, MaskedFlagNeverReachesTheLine) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    cdrom_write(0x1F801800, 1);
    cdrom_write(0x1F801802, 0x00);  // interrupt enable 0
    command(0x01);
    advance(100000);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(i_stat & 4, 0u);
}

TEST_F(CdDrive, AcknowledgeClearsTypeBitsAndHighBitsReadAsOne) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    command(0x01);
    cdrom_write(0x1F801800, 1);
    EXPECT_EQ(cdrom_read(0x1F801803), 0xE3);
    cdrom_write(0x1F801803, 0x07);
    EXPECT_EQ(cdrom_read(0x1F801803), 0xE0);
}

TEST_F(CdDrive, FirstResponses) {
    mount(cdtest::build_disc(dir.path, 40, {12}).cue);
    struct Case {
        uint8_t cmd;
        std::vector<uint8_t> params;
        Bytes want;
        uint8_t type;
        uint64_t then = 0;  // guest cycles run after the row
    };
    const Case cases[] = {
        {0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3},
        {0x19, {0x04}, {0x02}, 3},
        {0x0F, {}, {0x02, 0x00, 0x00, 0x00, 0x00}, 3},
        {0x02, {0x00, 0x02}, {0x02}, 3},               // too few parameters: nothing changes
        {0x02, {0x00, 0x1A, 0x00}, {0x03, 0x10}, 5},   // bad BCD
        {0x02, {0x00, 0x60, 0x00}, {0x03, 0x10}, 5},   // second past 59
        {0x02, {0x00, 0x02, 0x75}, {0x03, 0x10}, 5},   // sector past 74
        {0x07, {}, {0x03, 0x20}, 5},                   // Standby with the motor on
        {0x12, {}, {0x03}, 5},                         // unknown command
        {0x0B, {}, {0x02}, 3},
        {0x0C, {}, {0x02}, 3},
        // Track 2 starts at LBA 40; ten sectors of 451,584 cycles play.
        {0x03, {0x02}, {0x82}, 3, 10 * 451584},
        // Relative: 10 sectors = 00:00:10. Absolute: LBA 50 + 150 of lead-in
        // = 200 = 00:02:50. In BCD.
        {0x11, {}, {0x02, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x50}, 3},
        {0x09, {}, {0x02}, 3},
    };
    for (const Case& c : cases) {
        cdrom_write(0x1F801800, 0);
        for (uint8_t p : c.params) cdrom_write(0x1F801802, p);
        cdrom_write(0x1F801801, c.cmd);
        EXPECT_EQ(flag(), c.type) << int(c.cmd);
        EXPECT_EQ(response(), c.want) << int(c.cmd);
        ack();
        advance(c.then);
    }
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(exec(0x02, {0x00, 0x02, 0x74}), Bytes{0x02});  // the last sector of a second
    EXPECT_EQ(cdrom_get_setloc_lba(), 74);
}

TEST_F(CdDrive, QueuedCommandRunsWhenTheFlagClearsAndTheLastOneWins) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    command(0x01);
    command(0x0F);
    EXPECT_EQ(cdrom_read(0x1F801800) & 0x80, 0x80);
    command(0x19, {0x20});
    response();
    ack();
    EXPECT_EQ(cdrom_read(0x1F801800) & 0x80, 0);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdDrive, NoDiscAnswers) {
    eject();
    ASSERT_FALSE(cdrom_has_disc());
    EXPECT_EQ(exec(0x01), Bytes{0x10});
    EXPECT_EQ(exec(0x06), Bytes{0x11});
    EXPECT_EQ(exec(0x15), Bytes{0x15});
    EXPECT_EQ(exec(0x14, {0x01}), (Bytes{0x11, 0x80}));
    EXPECT_EQ(exec(0x13), (Bytes{0x10, 0x01, 0x01}));
    command(0x1A);
    wait_irq();
    EXPECT_EQ(response(), Bytes{0x10});
    ack();
    EXPECT_EQ(wait_irq(), 33868u);
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (Bytes{0x18, 0x80}));
}

TEST_F(CdDrive, AStartWithoutADiscFindsTheDriveEmpty) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    cdrom_init(nullptr);  // the next machine start names no disc
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
    EXPECT_EQ(exec(0x01), Bytes{0x10});
}

TEST_F(CdDrive, GetIdAnswersALicensedDisc) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    exec(0x1A);
    EXPECT_EQ(wait_irq(), 33868u);
    EXPECT_EQ(flag(), 2);
    const Bytes r = response();
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{0x02, 0x00, 0x20, 0x00}));
    EXPECT_EQ(std::string(r.begin() + 4, r.end()).substr(0, 3), "SCE");
}

// GetTN gives the first and the last track, GetTD a track's start (the
// lead-out for 0 and 0xAA) as minute and second, all in BCD: with one track,
// with the last a single digit (9), with two digits from the first one (10)
// and with the most a disc holds (99).
TEST_F(CdDrive, TrackQueries) {
    auto bcd = cdtest::bcd;
    for (const int tracks : {1, 9, 10, 99}) {
        SCOPED_TRACE(std::to_string(tracks) + " tracks");
        const psx_test::TempDir folder("psx_cd_tracks");
        const auto disc = cdtest::build_disc(folder.path, 60, std::vector<int32_t>(size_t(tracks - 1), 20));
        mount(disc.cue);
        EXPECT_EQ(exec(0x13), (Bytes{0x02, 0x01, bcd(tracks)}));
        auto at = [&](int32_t lba) { return Bytes{0x02, bcd((lba + 150) / 4500), bcd((lba + 150) / 75 % 60)}; };
        EXPECT_EQ(exec(0x14, {0x00}), at(disc.total)) << "the lead-out";
        EXPECT_EQ(exec(0x14, {0xAA}), at(disc.total)) << "the lead-out";
        for (const int track : {1, 2, 9, 10, tracks}) {
            if (track > tracks) continue;
            EXPECT_EQ(exec(0x14, {bcd(track)}), at(track == 1 ? 0 : disc.audio_starts[size_t(track - 2)]))
                << "track " << track;
        }
        eject();
    }
    const auto disc = cdtest::build_disc(dir.path, 60, {30, 20});
    mount(disc.cue);
    // GetlocP before any read: track 1, the head still at 00:00:00.
    EXPECT_EQ(exec(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Seeked to LBA 10 and idle: still track 1, the relative time the head's
    // LBA itself (00:00:10), the absolute 10 + 150 = 160 = 00:02:10.
    exec(0x02, {0x00, 0x02, 0x10});
    exec(0x15);
    wait_irq();
    ack();
    EXPECT_EQ(exec(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}));
}

TEST_F(CdDrive, StopSecondResponseCancelledByANewCommand) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    exec(0x08);
    exec(0x01);
    advance(5000000);
    EXPECT_EQ(flag(), 0);
}

TEST_F(CdDrive, InitAndReadTocSecondResponses) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    exec(0x0A);
    EXPECT_EQ(wait_irq(), 0x20000u);
    EXPECT_EQ(flag(), 2);
    ack();
    exec(0x1E);
    EXPECT_EQ(wait_irq(), 30000000u);
    EXPECT_EQ(flag(), 2);
}

TEST_F(CdDrive, SeekTakesTheNearOrFarDelay) {
    mount(cdtest::build_disc(dir.path, 400).cue);
    exec(0x02, {0x00, 0x02, 0x00});
    exec(0x02, {0x00, 0x02, 0x10});  // 10 sectors from the previous target: near
    const Bytes first = exec(0x15);
    EXPECT_EQ(first, Bytes{0x42});
    EXPECT_EQ(wait_irq(), 2048u);
    EXPECT_EQ(response(), Bytes{0x22});
    ack();
    exec(0x02, {0x00, 0x05, 0x00});  // far
    exec(0x15);
    EXPECT_EQ(wait_irq(), 0x1B9000u);
}
