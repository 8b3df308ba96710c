// A guest program loads a file from a disc image the way a loader without
// the BIOS does (Setloc, ReadN, DMA channel 3 into RAM), through the real
// run loop, bus, DMA controller and drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc/iso_reader.h"
#include "exec/vsync_shortcut.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "runner.h"
#include "tests/runtime/disc/disc_fixtures.h"
#include "tests/support/exec_state.h"

namespace {

// A disc holding DATA.BIN, the machine booted with it and the loader placed,
// asked to read the whole file to 0x80100000.
void start_loader(const disc_test::TempDir& dir, const disc_test::Bytes& data, CPUState& cpu) {
    const auto cooked = disc_test::build_iso(
        "MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_999.99;1\r\n")}, {"DATA.BIN", data}});
    const auto image = dir / "game.iso";
    disc_test::write_file(image, cooked);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(image.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));

    std::string error;
    ASSERT_TRUE(psx_runner::boot(cpu, nullptr, image.string(), &error)) << error;
    ASSERT_TRUE(psx_runner::load_exe(cpu, CD_LOADER_EXE, error)) << error;
    psx_host_write_word(0x80000200, entry.lba);
    psx_host_write_word(0x80000204, uint32_t(data.size() / 2048));
    psx_host_write_word(0x80000208, 0x80100000);
}

}  // namespace

TEST(CdGuestLoader, ReadsAFileFromAnIsoThroughDma) {
    disc_test::TempDir dir("cd_guest_loader");
    disc_test::Bytes data(5 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 11));

    CPUState cpu;
    start_loader(dir, data, cpu);
    if (HasFatalFailure()) return;

    psx_runner::Options opt;
    opt.max_cycles = 4000000;  // five sectors at double speed need about 1.4 million
    psx_runner::run(cpu, opt);
    EXPECT_EQ(psx_read_word(0x80000210), 0u) << std::hex << psx_read_word(0x80000210);
    ASSERT_EQ(psx_read_word(0x8000020C), 1u);
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(std::memcmp(ram + 0x100000, data.data(), data.size()), 0);
}

// While the loader waits for its sectors, a VSync query through the host
// shortcut jumps the clock to the drive's next event; the read still delivers
// every sector intact afterwards.
TEST(CdGuestLoader, VsyncShortcutJumpsTheClockDuringARead) {
    disc_test::TempDir dir("cd_guest_vsync_jump");
    disc_test::Bytes data(20 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 11) * 13);

    CPUState cpu;
    start_loader(dir, data, cpu);
    if (HasFatalFailure()) return;

    psx_runner::Options opt;
    opt.max_cycles = 800000;  // the read is under way, most sectors still to come
    psx_runner::run(cpu, opt);
    ASSERT_EQ(psx_read_word(0x8000020C), 0u);
    ASSERT_EQ(cdrom_load_in_progress(), 1);

    // The query's VBlank counter and its two register pointers.
    psx_host_write_word(0x80000300, 5);
    psx_host_write_word(0x80000304, 0x1F801814);
    psx_host_write_word(0x80000308, 0x1F801110);
    psx_vsync_query_hle_reset_for_tests();
    psx_vsync_query_hle_configure(0x80001000, 0x80000300, 0x80000304, 0x80000308, 0x8000030C);
    const uint32_t site = 0x80001100;
    psx_vsync_query_hle_add_event_horizon_site(site);
    const uint32_t saved_mask = i_mask;
    // One query with the CD-ROM line (and extra) unmasked: the clock must
    // land on the drive's next event, plus the query's own few dozen cycles.
    auto query_jumps_to_the_drive = [&](uint32_t extra, uint64_t hits) {
        CPUState q = cpu;
        q.r[4] = 0xFFFFFFFFu;
        q.r[29] = 0x80180000;
        q.r[31] = site;
        i_mask = saved_mask | 4 | extra;
        const uint32_t to_drive_event = cdrom_cycles_to_irq(i_mask);
        ASSERT_GE(to_drive_event, 65u);
        ASSERT_LE(to_drive_event, 1200000u);
        const uint64_t before = psx_get_cycle_count();
        ASSERT_EQ(psx_vsync_query_hle_try(&q, 0x80001000), 1);
        const uint64_t jumped = psx_get_cycle_count() - before;
        i_mask = saved_mask;
        EXPECT_EQ(q.r[2], 5u);
        char stats[512];
        psx_vsync_query_hle_stats_json(stats, sizeof stats);
        const std::string want = "\"horizon_hits\":" + std::to_string(hits) + ",";
        EXPECT_NE(std::string(stats).find(want), std::string::npos) << stats;
        EXPECT_GE(jumped, to_drive_event);
        EXPECT_LE(jumped, to_drive_event + 200u);
    };
    query_jumps_to_the_drive(0, 1);
    // Root counter 2 about to reach its target with its interrupt on leaves
    // too little to skip; the drive's own distance is taken instead.
    psx_write_half(0x1F801128, 40);
    psx_write_half(0x1F801124, 0x0018);
    i_mask = saved_mask | 4 | 0x40;
    ASSERT_LE(cycles_to_next_event(), 64u);
    i_mask = saved_mask;
    query_jumps_to_the_drive(0x40, 2);
    psx_write_half(0x1F801124, 0);
    psx_vsync_query_hle_reset_for_tests();

    opt.max_cycles = 12000000;
    psx_runner::run(cpu, opt);
    EXPECT_EQ(psx_read_word(0x80000210), 0u) << std::hex << psx_read_word(0x80000210);
    ASSERT_EQ(psx_read_word(0x8000020C), 1u);
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x100000, data.data(), data.size()), 0);
}
