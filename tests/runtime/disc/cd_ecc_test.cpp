/*
 * Checks the parity regeneration and the EDC helper on sectors built by the fixtures.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "chd/cd_ecc.h"
#include "disc_fixtures.h"
#include "tests/support/chd_sector.h"

using namespace disc_test;

TEST(CdEcc, RegenerationRestoresStrippedParity) {
    Bytes again = raw_mode1_sector(16, 3);
    // The 276 bytes from 0x81C to the end of the 2352-byte sector are its P and Q parity.
    std::memset(&again[0x81C], 0, 276);
    psx::cd::ecc_generate(again.data());
    EXPECT_EQ(again, raw_mode1_sector(16, 3));
}

TEST(CdEcc, EdcCoversSubheaderAndData) {
    Bytes raw = to_raw_mode2(build_iso("E", {}, 20));
    const uint8_t* s = &raw[5 * 2352];
    // Summing 2056 bytes from offset 16 stops just before byte 2072, where the stored EDC starts,
    // low byte first.
    const uint32_t edc = psx_test::edc_update(0, s + 16, 2056);
    EXPECT_EQ(edc, uint32_t(s[2072]) | (uint32_t(s[2073]) << 8) | (uint32_t(s[2074]) << 16) | (uint32_t(s[2075]) << 24));
    EXPECT_EQ(psx_test::edc_update(0, s, 0), 0u);
    // Reflected 0x8001801B: one set bit gives the table entry for 0x01.
    const uint8_t one = 1;
    EXPECT_EQ(psx_test::edc_update(0, &one, 1), 0x90910101u);
}
