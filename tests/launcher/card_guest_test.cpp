// A blank card from the launcher's writer is taken by the memory-card store
// and read by a guest program through the serial port.
#include <gtest/gtest.h>

#include "launcher/launcher_model.h"
#include "sio/memcard.h"
#include "tests/runtime/dma/guest_runner.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
// Checks the launcher's blank card in two ways: byte by byte as a file on disk, then through the
// card store and a program run on the emulated CPU. The guest leaves its findings as 32-bit words
// from 0x80000200 on, and result(i) fetches word i, so result(12) reads 0x80000230. These words
// hold answers only once guest_run has returned.
uint32_t result(int i) { return guest_word(0x80000200 + 4 * i); }
}  // namespace

TEST(BlankCard, LayoutIsTheEmptyCardFormat) {
    psx_test::TempDir tmp("launcher_blank");
    const fs::path card = tmp.path / "new.mcd";
    ASSERT_EQ(recompui_memcard_format_file(card.c_str()), 0);
    std::string b;
    ASSERT_TRUE(psx::read_file(card, b));
    ASSERT_EQ(b.size(), 131072u);
    EXPECT_EQ(b.substr(0, 2), "MC");
    // The last byte of a 128-byte frame is the XOR of the 127 before it: with the rest zero, 0x4D
    // ('M') ^ 0x43 ('C') = 0x0E.
    EXPECT_EQ(uint8_t(b[127]), 0x0E);
    const std::string dir_frame = b.substr(128, 128);
    EXPECT_EQ(dir_frame.substr(0, 10), std::string("\xA0\0\0\0\0\0\0\0\xFF\xFF", 10));
    EXPECT_EQ(uint8_t(dir_frame[127]), 0xA0);
    // Frame 16 starts at byte 2048. Its six 0xFF bytes cancel out in pairs, so its checksum is
    // 0x00.
    const std::string broken = b.substr(16 * 128, 128);
    EXPECT_EQ(broken.substr(0, 10), std::string("\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF", 10));
    EXPECT_EQ(uint8_t(broken[127]), 0x00);
    EXPECT_EQ(b.substr(63 * 128, 128), b.substr(0, 128));
    EXPECT_EQ(b.substr(8192), std::string(131072 - 8192, '\xFF'));

    // Never over an existing card.
    std::string before = b;
    EXPECT_EQ(recompui_memcard_format_file(card.c_str()), -1);
    ASSERT_TRUE(psx::read_file(card, b));
    EXPECT_EQ(b, before);
    EXPECT_EQ(recompui_memcard_format_file(""), -1);
}

TEST(BlankCard, StoreLoadsItAndTheGuestReadsIt) {
    device_env_reset();
    psx_test::TempDir tmp("launcher_card_guest");
    ASSERT_EQ(recompui_memcard_format_file((tmp.path / "card1.mcd").c_str()), 0);
    MemcardSummary summary{};
    ASSERT_EQ(memcard_summary_path((tmp.path / "card1.mcd").c_str(), &summary), 0);
    EXPECT_EQ(summary.valid, 1);
    EXPECT_EQ(summary.used_blocks, 0);
    memcard_init_slots(tmp.path.c_str(), nullptr);
    CPUState cpu;
    guest_load(cpu, CARD_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 20000000), 1u);
    // The guest reads the two letters as a little-endian halfword, so 'M' (0x4D) is the low byte.
    EXPECT_EQ(result(1), 0x434Du);  // "MC"
    EXPECT_EQ(result(2), 0x0Eu);    // frame 0's checksum
    EXPECT_EQ(result(12), 0xFFu);   // block 1 of an empty card
    memcard_init_slots(nullptr, nullptr);
}
