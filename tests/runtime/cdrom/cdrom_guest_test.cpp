// A guest program loads a file from a disc image the way a loader without
// the BIOS does (Setloc, ReadN, DMA channel 3 into RAM), through the real
// run loop, bus, DMA controller and drive.
#include <gtest/gtest.h>

#include <cstring>

#include "disc/iso_reader.h"
#include "psx_bus.h"
#include "runner.h"
#include "tests/runtime/disc/disc_fixtures.h"

TEST(CdGuestLoader, ReadsAFileFromAnIsoThroughDma) {
    disc_test::TempDir dir("cd_guest_loader");
    disc_test::Bytes data(5 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 11));
    const auto cooked = disc_test::build_iso(
        "MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_999.99;1\r\n")}, {"DATA.BIN", data}});
    const auto image = dir / "game.iso";
    disc_test::write_file(image, cooked);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(image.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));

    CPUState cpu;
    std::string error;
    ASSERT_TRUE(psx_runner::boot(cpu, nullptr, image.string(), &error)) << error;
    ASSERT_TRUE(psx_runner::load_exe(cpu, CD_LOADER_EXE, error)) << error;
    psx_host_write_word(0x80000200, entry.lba);
    psx_host_write_word(0x80000204, 5);
    psx_host_write_word(0x80000208, 0x80100000);

    psx_runner::Options opt;
    opt.max_cycles = 4000000;  // five sectors at double speed need about 1.4 million
    psx_runner::run(cpu, opt);
    EXPECT_EQ(psx_read_word(0x80000210), 0u) << std::hex << psx_read_word(0x80000210);
    ASSERT_EQ(psx_read_word(0x8000020C), 1u);
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(std::memcmp(ram + 0x100000, data.data(), data.size()), 0);
}
