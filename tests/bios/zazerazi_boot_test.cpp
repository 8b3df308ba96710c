// The boot of the shipped image, from the reset vector to the executable
// loader, through generated code and through the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "differential.h"
#include "psx_checksum.h"
#include "psx_interp.h"
#include "zazerazi_image.h"

using zazerazi_test::word;
using zazerazi_test::ZazeRAZI_psx_bios_backend;

TEST(ZazeRAZIImage, IdentityComesFromTheBuiltImage) {
    const auto rom = zazerazi_test::image();
    ASSERT_EQ(rom.size(), 0x80000u);
    const PsxBiosImage* id = ZazeRAZI_psx_bios_backend.image;
    EXPECT_EQ(id->size, 0x80000u);
    EXPECT_EQ(id->crc32, crc32_compute(rom.data(), rom.size()));
    EXPECT_STREQ(id->image_id, "ZAZERAZI");
    EXPECT_EQ(id->bundled, 1u);
    EXPECT_EQ(psx_bios_bundled(), &ZazeRAZI_psx_bios_backend);
    // The kernel the boot copies: 0x46A0 bytes from ROM offset 0x1E4D4 to 0x500.
    EXPECT_EQ(id->kbless_ram_lo, 0x500u);
    EXPECT_EQ(id->kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(id->kbless_rom_off, 0x1E4D4u);
}

TEST(ZazeRAZIBoot, ReachesTheLoaderThroughGeneratedCodeAsInTheInterpreter) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunSetup s;
    s.stop_pc = zazerazi_test::kLoaderPc;
    s.skip_call = zazerazi_test::kShellEntry;
    s.max_cycles = 400000000;
    const auto interp = codegen_test::run_rom(rom, nullptr, s);
    const uint64_t interpreted = g_dirty_ram_insns_run;
    const auto gen = codegen_test::run_rom(rom, &ZazeRAZI_psx_bios_backend, s);
    EXPECT_EQ(g_dirty_ram_insns_run, interpreted);  // not one instruction left to the interpreter
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    const auto& ram = gen.ram;

    // The kernel's code and tables as the image holds them, its data cleared.
    EXPECT_EQ(std::memcmp(ram.data() + 0x500, rom.data() + 0x1E4D4, 0x2D00 - 0x500), 0);
    EXPECT_EQ(std::memcmp(ram.data() + 0x464C, rom.data() + 0x1E4D4 + 0x464C - 0x500, 0x4B4C - 0x464C), 0);
    EXPECT_EQ(word(ram, 0x60), 2u);
    // Vectors: the exception stub at 0x80, the three call stubs.
    EXPECT_EQ(std::memcmp(ram.data() + 0x80, rom.data() + 0x6950, 16), 0);
    EXPECT_EQ(std::memcmp(ram.data() + 0xA0, rom.data() + 0x6960, 48), 0);
    // A table: installed from the kernel's copy, then re-linked from the B table.
    EXPECT_EQ(word(ram, 0x200 + 4 * 0x33), 0x2580u);  // allocation
    EXPECT_EQ(word(ram, 0x200 + 4 * 0x3F), 0xBFC04F64u);  // formatted console output
    EXPECT_EQ(word(ram, 0x200 + 4 * 0x0B) & 1u, 1u);
    // Handler lists: the CD-ROM driver's DMA and drive records, then the
    // system-call record, at priority 0; the counters at priority 1, the
    // default interrupt record at priority 3.
    const uint32_t lists = word(ram, 0x100);
    EXPECT_EQ(word(ram, 0x104), 32u);
    EXPECT_EQ(word(ram, lists), 0x5EB8u);
    EXPECT_EQ(word(ram, 0x5EB8), 0x5EC8u);
    EXPECT_EQ(word(ram, 0x5EC8), 0x463Cu);
    EXPECT_EQ(word(ram, lists + 8), 0x461Cu);  // counter 3 first: each record goes in at the head
    EXPECT_EQ(word(ram, lists + 24), 0x462Cu);
    // Acknowledge flags: the four counters' set, the eleven lines' clear.
    for (uint32_t a = 0x64FC; a < 0x650C; a += 4) EXPECT_EQ(word(ram, a), 1u) << std::hex << a;
    for (uint32_t a = 0x650C; a < 0x6538; a += 4) EXPECT_EQ(word(ram, a), 0u) << std::hex << a;
    // Events (16 x 28 bytes) and threads (one entry, four blocks, block 0 running).
    EXPECT_EQ(word(ram, 0x124), 16u * 28u);
    EXPECT_EQ(word(ram, 0x10C), 4u);
    EXPECT_EQ(word(ram, 0x114), 4u * 192u);
    const uint32_t tcb = word(ram, 0x110);
    EXPECT_EQ(word(ram, word(ram, 0x108)), tcb);
    EXPECT_EQ(word(ram, tcb), 0x4000u);
    EXPECT_EQ(word(ram, tcb + 192), 0x1000u);
    // No disc: the configuration file could not be opened (the volume cannot
    // be read: 16), so the boot path is the default one and the configuration
    // words are the image's defaults.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram.data() + 0xADD8)), "cdrom:PSX.EXE;1");
    EXPECT_EQ(word(ram, 0x4BF0), 16u);
    EXPECT_EQ(word(ram, 0xAE88), 4u);
    EXPECT_EQ(word(ram, 0xAE8C), 16u);
    EXPECT_EQ(word(ram, 0xAE90), 0x801FFF00u);
    // User RAM cleared up to the boot's stack.
    EXPECT_EQ(word(ram, 0x10000), 0u);
    EXPECT_EQ(gen.cpu.r[4], 0xADD8u);
    EXPECT_EQ(gen.cpu.r[5], 0x8D98u);
}

TEST(ZazeRAZIBoot, LoaderFailureEndsInTheFatalBootError) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunSetup s;
    s.stop_pc = 0xBFC06A10u;  // the fatal boot error
    s.skip_call = zazerazi_test::kShellEntry;
    s.max_cycles = 400000000;
    const auto gen = codegen_test::run_rom(rom, &ZazeRAZI_psx_bios_backend, s);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(gen.cpu.r[4], 906u);  // the executable loader returned 0
}
