// A program keeps a save file on the memory card through our BIOS's card
// device: create, write, close, open, read back, list, rename, delete, and
// the errors on the way; the card file on the host holds the directory
// frames and data the device wrote. Generated code and the interpreter agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "differential.h"
#include "psx_bus.h"
#include "sio/memcard.h"
#include "tests/support/temp_dir.h"
#include "zazerazi_image.h"
#include "zazerazi_program.h"

namespace card_files {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

enum {
    O_ADD, O_CREATE_FD, O_SIZE, O_FIRST_BLOCK, O_WRITE, O_WRITE_POS, O_CLOSE, O_OPEN, O_READ, O_SAME,
    O_READ_POS, O_BAD_POS, O_BAD_POS_ERR, O_EXISTS, O_EXISTS_ERR, O_MISSING, O_MISSING_ERR, O_FULL,
    O_FULL_ERR, O_NO_CARD, O_NO_CARD_ERR, O_LIST, O_LIST_NAME, O_LIST_NAME2, O_LIST_ATTR, O_LIST_SIZE, O_LIST_FRAME,
    O_LIST_NEXT, O_RENAME, O_RENAMED, O_RENAMED_LAST, O_DELETE, O_AFTER_DELETE, O_GETC_A, O_GETC_B, O_GETC_ERR,
    O_LOAD, O_LOAD_DIR0, O_LOAD_DIR1, O_LOAD_DIR2, O_LOAD_BUSY, O_ASYNC_WRITE, O_ASYNC_WRITE_POS, O_ASYNC_READ,
    O_ASYNC_READ_POS, O_ASYNC_SAME, O_ASYNC_BUSY, O_AUTO_OLD, O_AUTO_NOW,
    O_FORMAT, O_FORMAT_ERR, O_BUSY_TEST, O_LONG_RENAME, O_LONG_NEXT_STATE, O_LONG_LAST, O_LONG_BACK, O_LONG_PATTERN,
    O_PATH_KEPT, O_KEEP, O_LIST_SAVE, O_KEEP_NAME, O_KEEP_FRAME, O_R_OPEN, O_R_READ, O_R_SAME, O_R_LIST, O_R_NEXT,
    O_AFTER_DELETE_NEXT, O_ASYNC_OWN_WRITE, O_ASYNC_OWN_READ, O_REPLACE1, O_REPLACE2, O_MAP0, O_MAP1, O_DONE
};
constexpr int kFrames = 66;

uint32_t out(const codegen_test::RunOutcome& o, int i) { return word(o.ram, 0xF000u + 4u * uint32_t(i)); }

// The program with a card in port 1 (kept in `cards`) and none in port 2;
// `restart` runs it as after a restart, on the card an earlier run left.
codegen_test::RunOutcome run_program(const PsxBiosBackend* backend, const std::filesystem::path& cards,
                                     bool restart = false) {
    const auto plug = [&] {
        MemcardInitSpec only_port1{};
        only_port1.enable1 = 1;
        memcard_init_slots(cards.c_str(), &only_port1);
        if (restart) psx_write_word(0x8000EFF0u, 1);
    };
    auto o = zazerazi_test::run_program(backend, CARD_FILES_EXE, card_files::tables(), zazerazi_test::kMainReturn,
                                        plug);
    memcard_flush_all();
    memcard_init_slots(nullptr, nullptr);
    return o;
}

std::string card_file(const std::filesystem::path& dir) {
    std::string bytes;
    EXPECT_TRUE(psx::read_file(dir / "card1.mcd", bytes));
    return bytes;
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(ZazeRAZICardFiles, SaveFileThroughTheCardDevice) {
    psx_test::TempDir interp_cards("psx_bios_files_i"), gen_cards("psx_bios_files_g");
    const auto interp = run_program(nullptr, interp_cards.path);
    const auto gen = run_program(&zazerazi_test::ZazeRAZI_psx_bios_backend, gen_cards.path);
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    ASSERT_EQ(out(gen, O_DONE), 0x600Du);

    // The device's format and busy test on an idle port.
    EXPECT_EQ(out(gen, O_FORMAT), 0u);
    EXPECT_EQ(out(gen, O_FORMAT_ERR), 0u);
    EXPECT_EQ(out(gen, O_BUSY_TEST), 0u);

    // Created with two blocks in the first free entry, written and read
    // back whole (a chunk of 64 frames, then two through the chain).
    EXPECT_EQ(out(gen, O_ADD), 1u);  // the device came with the boot
    EXPECT_LT(out(gen, O_CREATE_FD), 16u);
    EXPECT_EQ(out(gen, O_SIZE), 16384u);
    EXPECT_EQ(out(gen, O_KEEP), 128u);
    EXPECT_EQ(out(gen, O_FIRST_BLOCK), 1u);
    EXPECT_EQ(out(gen, O_WRITE), kFrames * 128u);
    EXPECT_EQ(out(gen, O_WRITE_POS), kFrames * 128u);
    EXPECT_EQ(out(gen, O_CLOSE), out(gen, O_CREATE_FD));
    EXPECT_LT(out(gen, O_OPEN), 16u);
    EXPECT_EQ(out(gen, O_READ), kFrames * 128u);
    EXPECT_EQ(out(gen, O_SAME), 1u);
    EXPECT_EQ(out(gen, O_READ_POS), kFrames * 128u);

    // Without waiting: the directory load keeps the file's two blocks; a
    // write moves the position past both frames (the last in the final
    // check), a read past all but the last; the port is idle after each.
    EXPECT_EQ(out(gen, O_LOAD), 1u);
    EXPECT_EQ(out(gen, O_LOAD_DIR0), 0x51u);
    EXPECT_EQ(out(gen, O_LOAD_DIR1), 0x51u);
    EXPECT_EQ(out(gen, O_LOAD_DIR2), 0x53u);
    EXPECT_EQ(out(gen, O_LOAD_BUSY), 0u);
    EXPECT_EQ(out(gen, O_ASYNC_WRITE), 0u);
    EXPECT_EQ(out(gen, O_ASYNC_WRITE_POS), 256u);
    EXPECT_EQ(out(gen, O_ASYNC_READ), 0u);
    EXPECT_EQ(out(gen, O_ASYNC_READ_POS), 128u);
    EXPECT_EQ(out(gen, O_ASYNC_SAME), 1u);
    EXPECT_EQ(out(gen, O_ASYNC_OWN_WRITE), 1u);  // the file's own event, each time
    EXPECT_EQ(out(gen, O_ASYNC_OWN_READ), 1u);
    EXPECT_EQ(out(gen, O_ASYNC_BUSY), 0u);
    EXPECT_EQ(out(gen, O_AUTO_OLD), 0u);
    EXPECT_EQ(out(gen, O_AUTO_NOW), 1u);

    // Errors reach the program through the kernel's error word.
    const struct {
        int result, error;
        uint32_t code;
    } errors[] = {{O_BAD_POS, O_BAD_POS_ERR, 22}, {O_EXISTS, O_EXISTS_ERR, 17}, {O_MISSING, O_MISSING_ERR, 2},
                  {O_FULL, O_FULL_ERR, 28},       {O_NO_CARD, O_NO_CARD_ERR, 16}};
    for (const auto& e : errors) {
        EXPECT_EQ(out(gen, e.result), 0xFFFFFFFFu) << e.result;
        EXPECT_EQ(out(gen, e.error), e.code) << e.result;
    }

    // The listing: the two files in use, in entry order, with their sizes
    // and first frames (blocks 1 and 2).
    EXPECT_EQ(out(gen, O_LIST), 1u);
    EXPECT_EQ(out(gen, O_KEEP_NAME), 0x5045454Bu);  // "KEEP"
    EXPECT_EQ(out(gen, O_KEEP_FRAME), 64u);
    EXPECT_EQ(out(gen, O_LIST_SAVE), 1u);
    EXPECT_EQ(out(gen, O_LIST_NAME), 0x45564153u);   // "SAVE"
    EXPECT_EQ(out(gen, O_LIST_NAME2), 0x00003130u);  // "01"
    EXPECT_EQ(out(gen, O_LIST_ATTR), 0x50u);
    EXPECT_EQ(out(gen, O_LIST_SIZE), 16384u);
    EXPECT_EQ(out(gen, O_LIST_FRAME), 128u);
    EXPECT_EQ(out(gen, O_LIST_NEXT), 0u);
    // Names stay within their fields.
    EXPECT_EQ(out(gen, O_LONG_RENAME), 1u);
    EXPECT_EQ(out(gen, O_LONG_NEXT_STATE), 0x53u);
    EXPECT_EQ(out(gen, O_LONG_LAST), uint32_t('T'));
    EXPECT_EQ(out(gen, O_LONG_BACK), 1u);
    EXPECT_EQ(out(gen, O_LONG_PATTERN), 0u);
    EXPECT_EQ(out(gen, O_PATH_KEPT), 1u);
    EXPECT_EQ(out(gen, O_RENAME), 1u);
    EXPECT_EQ(out(gen, O_RENAMED), 1u);
    EXPECT_EQ(out(gen, O_RENAMED_LAST), uint32_t('2'));
    EXPECT_EQ(out(gen, O_DELETE), 1u);
    EXPECT_EQ(out(gen, O_AFTER_DELETE), 0x5045454Bu);
    EXPECT_EQ(out(gen, O_AFTER_DELETE_NEXT), 0u);
    // The character calls of the tables reach the handle layer.
    EXPECT_EQ(out(gen, O_GETC_A), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_GETC_B), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_GETC_ERR), 9u);

    // The card: directory frame 1 holds the kept file; frame 2 the renamed,
    // deleted first block; frame 3 the last block (a delete leaves it on the
    // card); each with its checksum. The data sits in blocks 1 to 3.
    const std::string file = card_file(gen_cards.path);
    ASSERT_EQ(file.size(), 128u * 1024u);
    const auto checksum_ok = [&](int f) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= uint8_t(file[size_t(128 * f + i)]);
        return x == uint8_t(file[size_t(128 * f + 127)]);
    };
    const struct {
        int frame;
        uint32_t state, size, next;
        const char* name;
    } dir[] = {{1, 0x51, 8192, 0xFFFF, "KEEP"},
               {2, 0xA1, 16384, 2, "SAVE02"},
               {3, 0x53, 0, 0xFFFF, ""},
               {4, 0xA0, 0, 0xFFFF, ""}};
    for (const auto& d : dir) {
        const size_t at = 128u * size_t(d.frame);
        EXPECT_EQ(le32(file, at), d.state) << d.frame;
        EXPECT_EQ(le32(file, at + 4), d.size) << d.frame;
        EXPECT_EQ(le32(file, at + 8) & 0xFFFF, d.next) << d.frame;
        EXPECT_STREQ(file.c_str() + at + 10, d.name) << d.frame;
        EXPECT_TRUE(checksum_ok(d.frame)) << d.frame;
    }
    for (int i = 0; i < 128; ++i) ASSERT_EQ(uint8_t(file[size_t(64 * 128 + i)]), uint8_t('K' + i)) << i;
    // Two failed frames replaced: the data in replacement frames 36 and 37,
    // the failed frame numbers in broken-sector frames 16 and 17 (the rest
    // of each 0, its checksum last), the first replacement kept.
    EXPECT_EQ(out(gen, O_REPLACE1), 1u);
    EXPECT_EQ(out(gen, O_REPLACE2), 1u);
    EXPECT_EQ(out(gen, O_MAP0), 200u);
    EXPECT_EQ(out(gen, O_MAP1), 201u);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(uint8_t(file[size_t(36 * 128 + i)]), uint8_t(0x30 + i)) << i;
        ASSERT_EQ(uint8_t(file[size_t(37 * 128 + i)]), uint8_t(0xC0 - i)) << i;
    }
    for (int f : {16, 17}) {
        EXPECT_EQ(le32(file, 128u * size_t(f)), uint32_t(200 + f - 16)) << f;
        for (int i = 4; i < 127; ++i) ASSERT_EQ(file[size_t(128 * f + i)], 0) << f << " " << i;
        EXPECT_TRUE(checksum_ok(f)) << f;
    }
    EXPECT_EQ(le32(file, 128u * 18), 0xFFFFFFFFu);  // the third broken-sector frame unused
    // The saved data: the first two frames as the later write left them.
    for (int i = 0; i < kFrames * 128; ++i)
        ASSERT_EQ(uint8_t(file[size_t(128 * 128 + i)]), i < 256 ? uint8_t(255 - i) : uint8_t(i * 13 + (i >> 7))) << i;
    EXPECT_EQ(file, card_file(interp_cards.path));

    // After a restart the program finds the kept file and its bytes, and no
    // other (the deleted file's orphaned last block is freed on loading).
    const auto again = run_program(&zazerazi_test::ZazeRAZI_psx_bios_backend, gen_cards.path, true);
    ASSERT_EQ(out(again, O_DONE), 0x600Du);
    EXPECT_LT(out(again, O_R_OPEN), 16u);
    EXPECT_EQ(out(again, O_R_READ), 128u);
    EXPECT_EQ(out(again, O_R_SAME), 1u);
    EXPECT_EQ(out(again, O_R_LIST), 0x5045454Bu);
    EXPECT_EQ(out(again, O_R_NEXT), 0u);
}

}  // namespace
