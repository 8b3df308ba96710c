#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/ps1_exe.h"
#include "tests/support/fifo_feeder.h"
#include "tests/support/temp_dir.h"

using Kestrune::PS1Executable;
using Kestrune::PS1ExeHeader;
using Kestrune::PS1ExeParser;

namespace {

void put32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}

// A header plus code of text_size bytes (filled with nops unless code given).
std::vector<uint8_t> make_exe(uint32_t load, uint32_t entry, uint32_t text_size, size_t code_bytes = SIZE_MAX) {
    if (code_bytes == SIZE_MAX) code_bytes = text_size;
    std::vector<uint8_t> b(2048 + code_bytes, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, entry);
    put32(b, 0x18, load);
    put32(b, 0x1C, text_size);
    put32(b, 0x30, 0x801FFFF0);
    return b;
}

std::string parse_error(const std::vector<uint8_t>& b) {
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(b, err);
    EXPECT_FALSE(exe.has_value());
    return err;
}

}  // namespace

TEST(Ps1Exe, FixtureFromCrossToolchainParses) {
    std::string err;
    auto exe = PS1ExeParser::parse_file(EXE_FIXTURE, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(exe->header.entry_pc(), 0x80010000u);
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->code.size(), exe->header.text_size());
    // lui t0, 0xCAFE
    EXPECT_EQ(exe->code[0] | exe->code[1] << 8 | exe->code[2] << 16 | uint32_t(exe->code[3]) << 24, 0x3C08CAFEu);
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
}

TEST(Ps1Exe, SmallestFileParsesAndOneByteLessIsRefused) {
    std::string err;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x80010000, 4), err)) << err;
    auto small = make_exe(0x80010000, 0x80010000, 4);
    small.pop_back();
    EXPECT_EQ(parse_error(small), "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    const psx_test::TempDir temp("ps1exe_test");
    const std::filesystem::path& dir = temp.path;
    std::ofstream(dir / "short.exe", std::ios::binary).write(reinterpret_cast<const char*>(small.data()), small.size());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "short.exe", err));
    EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "missing.exe", err));
    EXPECT_EQ(err, "Failed to open file: " + (dir / "missing.exe").string());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir, err));  // a folder used to ask for an absurd buffer
    EXPECT_EQ(err, "Failed to read file: it is a folder");
    auto big = make_exe(0x80010000, 0x80010000, 0x800, 0x1000);
    std::ofstream(dir / "big.exe", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), big.size());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "big.exe", err));
    EXPECT_EQ(err, "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 6144");
    auto ok = make_exe(0x80010000, 0x80010000, 0x800);
    std::ofstream(dir / "ok.exe", std::ios::binary).write(reinterpret_cast<const char*>(ok.data()), ok.size());
    err.clear();
    EXPECT_TRUE(PS1ExeParser::parse_file(dir / "ok.exe", err)) << err;
}

TEST(Ps1Exe, AFifoInPlaceOfTheExecutableIsRefusedWithoutBlocking) {
    psx_test::TempDir dir("ps1exe_fifo");
    const auto exe = make_exe(0x80010000, 0x80010000, 4);
    psx_test::FifoFeeder fifo(dir.path / "SLES_123.45", std::string(exe.begin(), exe.end()));
    ASSERT_TRUE(fifo.made());
    std::string err;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.path / "SLES_123.45", err));
    EXPECT_EQ(err, "Failed to read file: it is a FIFO");
    EXPECT_FALSE(fifo.opened());
}

TEST(Ps1Exe, ValidateChecksTheCodeLength) {
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x80010000, 8), err);
    ASSERT_TRUE(exe);
    exe->code.resize(4);
    EXPECT_FALSE(exe->validate(err));
    EXPECT_EQ(err, "Code data size mismatch: header specifies 8 bytes, got 4");
}

TEST(Ps1Exe, RefusalsCarryTheirTexts) {
    struct Case {
        std::vector<uint8_t> file;
        const char* text;
    };
    auto bad_magic = make_exe(0x80010000, 0x80010000, 4);
    std::memcpy(bad_magic.data(), "PS-Y EX\0", 8);
    // A file that is no program: an escape sequence and bytes of no text
    // are shown as hex, never as they are.
    auto garbage = make_exe(0x80010000, 0x80010000, 4);
    std::memcpy(garbage.data(), "\x1b[2J\xff\x11\r\n", 8);
    auto zero_text = make_exe(0x80010000, 0x80010000, 0, 4);
    auto huge = make_exe(0x80000000, 0x80000000, 0x800004, 4);
    const Case cases[] = {
        {bad_magic, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-Y EX'"},
        {garbage, "Invalid magic identifier. Expected 'PS-X EXE', got the bytes 1B 5B 32 4A FF 11 0D 0A"},
        {make_exe(0x80800000, 0x80800000, 4),
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {make_exe(0x1F000000, 0x1F000000, 4), "Invalid load address 0x1F000000. Must be in main RAM: KUSEG "
                                              "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 "
                                              "0xA0000000-0xA07FFFFF"},
        {zero_text, "Invalid file size: 0 bytes"},
        {huge, "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {make_exe(0x807FF000, 0x807FF000, 0x2000, 4),
         "Load region overflows RAM: 0x807FF000-0x80801000 (beyond 0x80800000)"},
        {make_exe(0x80010000, 0x90000000, 4),
         "Invalid entry point 0x90000000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {make_exe(0x80010000, 0x00010000, 4),
         "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {make_exe(0x80010000, 0x80010000, 0x800, 0x1000),
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 6144"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.file), c.text);
    // Text that ends on the last byte of RAM fits.
    std::string err;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(0x807FF000, 0x807FF000, 0x1000), err).has_value()) << err;
}

TEST(Ps1Exe, EntryOutsideCodeIsAWarningOnly) {
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x80020000, 0x800), err);
    ASSERT_TRUE(exe);
    EXPECT_EQ(err,
              "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010800). This may indicate "
              "overlay-based loading.");
}

TEST(Ps1Exe, BssPlacement) {
    auto file = make_exe(0x80010000, 0x80010000, 0x800);
    put32(file, 0x28, 0x80010400);
    put32(file, 0x2C, 0x100);
    std::string err;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(file, err)) << err;  // over zero bytes
    file[2048 + 0x500] = 1;
    EXPECT_EQ(parse_error(file),
              "BSS section [0x80010400, 0x80010500) overlaps non-zero code/data [0x80010000, 0x80010800)");
    put32(file, 0x28, 0x00010800);  // physical compare: just past the code
    EXPECT_TRUE(PS1ExeParser::parse_buffer(file, err));
    put32(file, 0x28, 0x8000F000);
    EXPECT_EQ(parse_error(file),
              "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)");
}

TEST(Ps1Exe, AnalysisGuardTag) {
    PS1ExeHeader h;
    std::memcpy(h.bytes.data() + 0x7E0, "KSTRGRD1", 8);
    struct Case {
        uint32_t size, code, want;
    };
    for (auto c : {Case{8, 12, 8}, Case{8, 8, 0}, Case{6, 64, 0}, Case{8192, 16384, 0}, Case{0, 64, 0},
                   Case{4096, 4100, 4096}}) {
        h.set_word(0x7E8, c.size);
        EXPECT_EQ(Kestrune::decode_analysis_guard_bytes(h, c.code), c.want) << c.size << " " << c.code;
    }
    h.bytes[0x7E0] = 'X';
    h.set_word(0x7E8, 8);
    EXPECT_EQ(Kestrune::decode_analysis_guard_bytes(h, 64), 0u);
}

TEST(Ps1Exe, StaticAnalysisBound) {
    auto file = make_exe(0x80010000, 0x80010000, 0x1800);
    std::memcpy(file.data() + 0x7E0, "KSTRGRD1", 8);
    put32(file, 0x7E8, 16);
    std::string err;
    auto parsed = PS1ExeParser::parse_buffer(file, err);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->analysis_guard_bytes, 16u);

    PS1Executable exe = *parsed;
    EXPECT_TRUE(Kestrune::apply_static_analysis_bound(exe, 0x2000, err));
    EXPECT_EQ(exe.header.text_size(), 0x1800u);
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(exe, 0x3000, err));
    EXPECT_EQ(err,
              "game.text_size 0x3000 exceeds PS-X EXE size 0x1800 and is not its canonical page-rounded reservation");
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(exe, 0x1400, err));
    EXPECT_EQ(err, "truncated game.text_size 0x1400 must be 4 KiB page-aligned");
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(exe, 0, err));
    EXPECT_EQ(err, "game.text_size must be nonzero");
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(exe, 0x1002, err));
    EXPECT_EQ(err, "game.text_size 0x1002 is not instruction-aligned");
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(exe, 0x800000, err));
    EXPECT_EQ(err, "game.text_size 0x800000 extends past PS1 RAM");

    EXPECT_TRUE(Kestrune::apply_static_analysis_bound(exe, 0x1000, err));
    EXPECT_EQ(exe.header.text_size(), 0x1000u);
    EXPECT_EQ(exe.code.size(), 0x1000u);
    EXPECT_EQ(exe.analysis_guard_bytes, 0u);

    PS1Executable late = *parsed;
    late.header.set_word(0x10, 0x80011400);
    EXPECT_FALSE(Kestrune::apply_static_analysis_bound(late, 0x1000, err));
    EXPECT_EQ(err, "game.text_size 0x1000 excludes entry_pc 0x80011400");
}
