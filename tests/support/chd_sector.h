// Raw CD sectors as a disc image holds them, for the fixtures and benchmarks
// that build images: sync, EDC and ECC written over a header and user data.
#pragma once
#include <cstdint>
#include <cstring>

#include "chd/cd_ecc.h"

namespace psx_test {

inline void put_sector_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Finishes a raw sector whose bytes 12..15 (header) and user data are set:
// writes the sync pattern, the EDC and the ECC. Mode 1 (byte 15 = 1) covers
// bytes 0..2063; Mode 2 Form 1 (subheader submode bit 5 clear) bytes 16..2071;
// Mode 2 Form 2 writes only the EDC over bytes 16..2347.
inline void finish_sector(uint8_t* s) {
    std::memcpy(s, psx::cd::kSyncPattern, 12);
    if (s[15] == 1) {
        put_sector_le32(s + 2064, psx::cd::edc_update(0, s, 2064));
        std::memset(s + 2068, 0, 8);
        psx::cd::ecc_generate(s);
    } else if (s[15] == 2) {
        if (s[18] & 0x20) {
            put_sector_le32(s + 2348, psx::cd::edc_update(0, s + 16, 2332));
        } else {
            put_sector_le32(s + 2072, psx::cd::edc_update(0, s + 16, 2056));
            psx::cd::ecc_generate(s);
        }
    }
}

}  // namespace psx_test
