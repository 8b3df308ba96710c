/*
 * Checks the executables built by the guest toolchain by reading their header words and first
 * instructions straight from the file bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/atomic_file.h"

namespace {

// The casts to uint8_t stop a signed char from smearing its sign over the higher bytes.
uint32_t word(const std::string& b, size_t o) {
    return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
           uint32_t(uint8_t(b[o + 3])) << 24;
}

}  // namespace

TEST(GuestToolchain, AssemblyProgramBecomesAPsxExe) {
    std::string exe;
    ASSERT_TRUE(psx::read_file(GUEST_HELLO_EXE, exe));
    ASSERT_EQ(exe.size() % 2048, 0u);
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    EXPECT_EQ(word(exe, 0x10), 0x80010000u);  // entry
    EXPECT_EQ(word(exe, 0x18), 0x80010000u);  // text address
    // The text size leaves out the 2048-byte header, after which the first instruction stands.
    EXPECT_EQ(word(exe, 0x1C), exe.size() - 2048);
    EXPECT_EQ(word(exe, 2048), 0x3C081234u);      // lui t0, 0x1234
    EXPECT_EQ(word(exe, 2048 + 4), 0x35085678u);  // ori t0, t0, 0x5678
}

TEST(GuestToolchain, CProgramHasBssAndEntry) {
    std::string exe;
    ASSERT_TRUE(psx::read_file(GUEST_SUM_EXE, exe));
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    EXPECT_EQ(word(exe, 0x10), 0x80010000u);
    EXPECT_GE(word(exe, 0x28), 0x80010000u);  // bss follows the text
    // 16 entries of 4 bytes.
    EXPECT_EQ(word(exe, 0x2C), 64u);          // table[16]
}
