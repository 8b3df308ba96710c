// The BIOS library as a program calls it through the A table: formatted
// output (text on the debug port), string, block, number, sort and search
// routines; generated code and the interpreter must agree on all of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_guest_tty.h"
#include "tests/support/core_tty.h"
#include "zazerazi_program.h"

namespace lib_calls {
const PsxGameTables* tables();
}

namespace {

struct LibRun {
    codegen_test::RunOutcome o;
    std::string tty;
};

LibRun run(const PsxBiosBackend* backend) {
    LibRun r;
    psx_guest_tty_reset();
    r.o = zazerazi_test::run_program(backend, LIB_CALLS_EXE, lib_calls::tables(), zazerazi_test::kMainReturn);
    std::vector<uint8_t> buf(65536);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    r.tty.assign(buf.begin(), buf.begin() + long(n));
    return r;
}

const LibRun& generated() {
    static const LibRun r = run(&zazerazi_test::ZazeRAZI_psx_bios_backend);
    return r;
}

// The program's result words, from 0x8000C000 on.
std::vector<uint32_t> results(const LibRun& r) {
    std::vector<uint32_t> w;
    const uint32_t count = r.o.cpu.r[2];
    for (uint32_t i = 0; i < count && i < 1024; ++i) w.push_back(zazerazi_test::word(r.o.ram, 0xC000 + 4 * i));
    return w;
}

// The words between two section marks of the program.
std::vector<uint32_t> section(const std::vector<uint32_t>& all, uint32_t mark_before, uint32_t mark_after) {
    size_t b = 0, e = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (mark_before && all[i] == mark_before) b = i + 1;
        if (all[i] == mark_after) {
            e = i;
            break;
        }
    }
    return std::vector<uint32_t>(all.begin() + long(b), all.begin() + long(e));
}

constexpr uint32_t kNone = 0xFFFFFFFFu;

std::string long_text() {
    std::string s;
    for (int i = 0; i < 200; ++i) s += char('a' + i % 26);
    return s;
}

}  // namespace

TEST(ZazeRAZILibrary, GeneratedCodeAgreesWithTheInterpreter) {
    const LibRun interp = run(nullptr);
    codegen_test::expect_same(interp.o, generated().o, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp.tty, generated().tty);
    ASSERT_EQ(generated().o.result.reason, psx_runner::StopReason::Pc);
    const auto all = results(generated());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), 0x600Du);
}

TEST(ZazeRAZILibrary, FormattedOutputPrintsWhatTheDirectivesAsk) {
    // Each console print and the count it returned.
    const std::vector<std::pair<std::string, int32_t>> prints = {
        {"<<\n", 3},
        {"[-42|17|4294967295|beef|BEEF|10|Z|str]\n", -1},
        {"[   42|42   |-0042|+5| 5|  ab   |0xff|010|0XFF|0]\n", -1},
        {"[007||ab|     abc|abc     |-----|yyy|]\n", -1},
        {"[  0x1234|0x80010000|abc|-9|1st|12th|23rd|111th|102nd]\n", -1},
        {"[     1|1     |xy|005|" + std::string(89, ' ') + "3|" + std::string(59, '0') + "4]\n", -1},
        {"[a^A^[^_|(null)|(nu|1010]\n", -1},
        {"abc|    %|%  |\n", -1},
        {"<%?>\n", -1},
        {"[|7]\n", -1},
        {"[" + long_text() + "]\n", -1},
        {"[" + std::string(88, ' ') + "-1]\n", -1},
        {"[  12  |  12  ]\n", -1},
        {"end%", -1},  // a lone '%' at the end: -1
        {"", 0},
    };
    std::string expected;
    std::vector<uint32_t> counts;
    for (const auto& [text, count] : prints) {
        expected += text;
        counts.push_back(uint32_t(text == "end%" ? -1 : int32_t(text.size())));
        if (text == "abc|    %|%  |\n") counts.push_back(3);  // what %n stored
    }
    // The ROM's own debug-port print: widths only for 's', fixed hexadecimal
    // for 'p', its message for an unknown directive.
    expected +=
        "\n[-5|-2147483648|42|0|1f|0x0000001f|   ab|     |xyz|Q|%|7|<bad format directive q>]\n"
        "end%>>\n";

    const std::string& tty = generated().tty;
    const size_t start = tty.find("<<\n");
    const size_t end = tty.find(">>\n", start);
    ASSERT_NE(end, std::string::npos) << tty;
    EXPECT_EQ(tty.substr(start, end + 3 - start), expected);
    EXPECT_EQ(section(results(generated()), 0, 0xAAAA0001u), counts);
}

TEST(ZazeRAZILibrary, StringRoutines) {
    const std::vector<uint32_t> expected = {
        0x41, 0x7B, 0x161, 0x7A, 0xC1,         // upper and lower case
        2, kNone, kNone,                       // memchr: 0xFF found, -1 and a count of 0 not
        0, 0x00006261, 0x7A00, 0x7A7A6261,     // strncpy pads with NULs, or leaves no NUL
        kNone, 5, 1, 6, 0,                     // strchr of NUL, strrchr, strchr, strlen
        uint32_t(-98), uint32_t(-120), 0,      // strcmp: signed bytes
        0, uint32_t(-1), 0,                    // strncmp
        kNone, 0, 1, kNone,                    // strstr
        2, 2, 0, 3,                            // longest runs in and outside a set
        5, kNone,                              // strpbrk
        0, 1, 1, 0,                            // strtok and its kept place
        0x64636261, 0, 4,                      // strncat
        0, 0,                                  // strcat
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0001u, 0xAAAA0002u), expected);
}

TEST(ZazeRAZILibrary, BlockRoutines) {
    const std::vector<uint32_t> expected = {
        0x11111111,               // memcpy copies upward over its own output
        1, 0x33221111,            // memmove upward
        0x44443322,               // memmove downward
        uint32_t(-1), 1, 0,       // memcmp: unsigned bytes
        0, 0x34343434,            // memset takes the low byte
        0, 0x11111111, 1, 0,      // bcopy: source first; null source; negative count
        1, 1, 0, 0,               // bzero: counts of 0 and below give 0
        0, uint32_t(-1),          // bcmp: a null block gives 0
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0002u, 0xAAAA0003u), expected);
}

TEST(ZazeRAZILibrary, NumberRoutines) {
    const std::vector<uint32_t> expected = {
        123, 4,                          // end position one past the NUL
        uint32_t(-42),                   // white space and a sign
        0, 2,                            // "- 5"
        0,                               // "+-5"
        8, 1, 0, 12, 255, 1295,          // base prefixes, hexadecimal, base 36
        12, 3,                           // "12z": stops one past the 'z'
        0x7FFFFFFF, 34,                  // out of range
        0x7FFFFFFE, 0x7FFFFFFF, 0x80000000,
        0, 22, 0x1234,                   // base 37: error, no end position
        uint32_t(-77), 99,               // atoi, atol
        4, 123,                          // atob: the end position back, the number stored
        7, 11, 15, 9999999, 9999999,     // todigit
        5, 0x80000000, 0,                // abs
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0003u, 0xAAAA0004u), expected);
}

TEST(ZazeRAZILibrary, SortSearchAndRandomNumbers) {
    const std::vector<uint32_t> expected = {
        1, 2, 3, 4, 5, 10,               // five words by insertion, ten comparisons
        1, 2, 3,                         // three elements are sorted too
        1,                               // twenty elements
        12, kNone, kNone,                // bsearch: found, missing, empty
        2, 1, 0, 0,                      // callback loop: counts left, nobody said yes
        2, 1, 0x55,                      // the second call says yes: a1 back
        0,                               // a count of 0 calls nothing
        0, 0x53DC, 0x2704, 0xA70427DF,   // seed 0
        0x41C6,                          // seed 1
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0004u, 0xAAAA0005u), expected);
}

TEST(ZazeRAZILibrary, KnownCodeIsRecognisedAndPatched) {
    const std::vector<uint32_t> expected = {
        0x5810D659,                       // the hash of no words
        1, 1, 1,                          // masked bits do not count
        0x9D90A76E,                       // the test run the B table knows
        1,                                // rewritten, then A-function 0x44
        0, 0x10000009, 200,               // its first words blanked, a branch over, the value
        0,                                // a blank run is not looked at
        0xBFC07734, 0xBFC07744,           // the C table's test run: two routines planted
        0x1000000B, 1,                    // a branch over; the kernel flag
        1, 0x240A0001,                    // unknown code: left alone, the program goes on
        1, 0x10000000, 0, 0, 1,           // the card-status handler
        1, 0x000040B0, 0x1000000F, 1,     // a routine address planted
        2,                                // a handler that leaves the code alone
        1, 0,                             // the two flag routines
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0005u, 0xAAAA0006u), expected);
    // Each run is reported on the console.
    const std::string& tty = generated().tty;
    EXPECT_NE(tty.find("B0 code 9d90a76e (2) at "), std::string::npos);
    EXPECT_NE(tty.find("not known\ngoing on\n"), std::string::npos);
}

// Byte 127 of a card frame is the XOR of bytes 0 to 126, the last of them
// included.
TEST(ZazeRAZILibrary, CardFrameChecksums) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= uint8_t(i * 37 + 11);
    const std::vector<uint32_t> expected = {127, x, 1, 0};  // set, the byte it set, tested, tested after a change
    EXPECT_EQ(section(results(generated()), 0xAAAA000Au, 0x600Du), expected);
}

// A glyph's 15 rows as the image holds them: 16 pixels a row, leftmost in
// the first byte's bit 7.
static std::vector<uint16_t> glyph_rows(const std::vector<uint8_t>& rom, uint32_t addr) {
    std::vector<uint16_t> rows;
    for (uint32_t r = 0; r < 15; ++r) {
        const uint32_t o = (addr & 0x7FFFF) + 2 * r;
        rows.push_back(uint16_t(rom[o] << 8 | rom[o + 1]));
    }
    return rows;
}

TEST(ZazeRAZILibrary, ShiftJisGlyphsComeFromTheImagesFont) {
    const auto w = section(results(generated()), 0xAAAA0006u, 0xAAAA0007u);
    const std::vector<uint32_t> expected_addresses = {
        0xBFC66000, 0xBFC6601E,            // only the low 16 bits count; 30 bytes a glyph
        0xBFC66000 + 523 * 30, kNone,      // the last of the first block's 524 glyphs
        kNone, 0xBFC69D68,                 // the second block
        0xBFC69D68 + 2964 * 30, kNone,
    };
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 8), expected_addresses);
    EXPECT_EQ(w[9], 0u);   // out of range
    EXPECT_EQ(w[10], 0u);
    EXPECT_EQ(w[11], 1u);  // neighbours in a run

    // Hiragana 'a' (0x82A0) is GNU Unifont's U+3042 less its empty last row.
    const std::vector<uint16_t> unifont_3042 = {0x0000, 0x0100, 0x0100, 0x0160, 0x1F80, 0x0200, 0x0220, 0x03F8,
                                                0x0624, 0x0A42, 0x1282, 0x2102, 0x2204, 0x1C08, 0x0030};
    EXPECT_EQ(glyph_rows(zazerazi_test::image(), w[8]), unifont_3042);
}

TEST(ZazeRAZILibrary, GpuRoutinesUploadAndSend) {
    const auto w = section(results(generated()), 0xAAAA0007u, 0xAAAA0008u);
    const std::vector<uint32_t> expected = {
        0, 1,                  // ready
        0,                     // after the upload
        0x56781234, 0x04217FFF,  // the uploaded pixels read back from VRAM
        0,                     // a command word after the wait
    };
    EXPECT_EQ(w, expected);
    const std::string& tty = generated().tty;
    EXPECT_NE(tty.find("list "), std::string::npos);
    EXPECT_NE(tty.find("sent\n"), std::string::npos);
}

TEST(ZazeRAZILibrary, SerialConsoleDeviceFunctions) {
    const std::vector<uint32_t> expected = {
        0xAF40, 0x1F802000, 0x1F802030, 0, 0,  // init: the port recorded, no ring yet
        0, 6, 0,                               // open of unit 2: error 6, record untouched
        0, 0x1000, 0xAF4C, 0xAF4C,             // open of unit 0: polled, the ring empty
        0, 1, 0, 0,                            // ring flag set and cleared
        uint32_t(-1), 22,                      // an unknown command
        0,                                     // poll: nothing received
        0, 3,                                  // a non-blocking read of an empty ring
        0,                                     // a read of nothing
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0008u, 0xAAAA0009u), expected);
}

// The console's input ring as the kernel's character functions keep it: what
// goes in comes out of a read in order, the pointers wrap round the 256-byte
// buffer, a full ring drops what does not fit, and a read with nothing there
// waits until an interrupt handler puts characters in. An operation the device
// does not serve is reported on the console and fails. A write through the
// expansion port gets out at once and shows in the console output.
TEST(ZazeRAZILibrary, SerialConsoleReadsAndWritesThroughTheKernelRing) {
    const std::vector<uint32_t> expected = {
        0, 3,                            // three characters put in
        0, 0x00216948, 0, 3, 3,          // read back: "Hi!", the count used up
        uint32_t(-1), 3, 3,              // nothing left to take
        0xFE, 1,                         // two from the end: the write pointer wrapped
        'w', 'r', 0x90, 1, 1,            // and the reads follow it
        0, 255,                          // a full ring keeps 255
        0, 45, 0, 254, 255, 255,         // a non-blocking read of 300 takes those 255
        uint32_t(-0xAF4C), uint32_t(-0xAF4C),  // no buffer yet: nothing stored
        0, 0x006C6276, 1,                // a blocking read got "vbl" from the handler
        uint32_t(-1), uint32_t(-1),      // no such operation; a write the mode refuses
        0, '\n', 0x10, uint32_t(-1),     // "ok\n" through the port: its last byte last
        0, uint32_t(-1),                 // "port\n" through the expansion port: not a wait for ever
    };
    EXPECT_EQ(section(results(generated()), 0xAAAA0009u, 0xAAAA000Au), expected);
    const std::string& tty = generated().tty;
    const std::string report = "tty: no such transfer\n";
    const size_t first = tty.find(report);
    ASSERT_NE(first, std::string::npos) << tty;
    EXPECT_NE(tty.find(report, first + report.size()), std::string::npos) << tty;
    EXPECT_NE(tty.find("port\n"), std::string::npos) << tty;
}
